/*
 * Expands marker escapes in one pass: expand copies the text between markers, handles the fixed
 * letters itself and hands the others to the virtual substitute, which appends to the shared
 * result. Inserted values are not scanned again, so a marker inside the given value stays as it
 * is.
 */
#include "ZSubsStr.h"

ZSubsStr::ZSubsStr(const QString& marker) : mMarker(marker), mMarkerChar(marker.isEmpty() ? QChar() : marker.at(0)) {}

ZSubsStr::~ZSubsStr() = default;

QString ZSubsStr::expand(const QString& text, const QString& given)
{
    mGiven = given;
    mResult.clear();
    // An empty marker would be found at every position, so the text is returned unchanged.
    if (mMarker.isEmpty())
        return mResult = text;
    qsizetype from = 0;
    while (from < text.size()) {
        const qsizetype at = text.indexOf(mMarker, from);
        if (at < 0) {
            mResult += QStringView(text).mid(from);
            break;
        }
        mResult += QStringView(text).mid(from, at - from);
        const qsizetype letterAt = at + mMarker.size();
        if (letterAt >= text.size())
            break;  // a marker at the very end is dropped
        const QChar letter = text.at(letterAt);
        if (letter == u'n' || letter == u'r')
            mResult += u'\n';
        else if (letter == u't')
            mResult += u'\t';
        else if (letter == mMarkerChar)
            mResult += mMarker;
        else
            substitute(letter);
        from = letterAt + 1;
    }
    return mResult;
}

void ZSubsStr::substitute(QChar letter)
{
    if (letter == u'#') {
        mResult += mGiven;
        return;
    }
    mResult += mMarker;
    mResult += letter;
}

void ZSrcFileSubsStr::substitute(QChar letter)
{
    if (letter != u'.') {
        ZSubsStr::substitute(letter);
        return;
    }
    // The last extension goes, with its dot; a dot that begins the last component is no
    // extension.
    const qsizetype slash = given().lastIndexOf(u'/');
    const qsizetype dot = given().lastIndexOf(u'.');
    // "/a/b.tar.gz" gives "/a/b.tar"; ".profile" (dot 0, slash -1) and "/a.b/c" (dot 2, slash 4)
    // stay whole.
    result() += dot > slash + 1 ? given().left(dot) : given();
}
