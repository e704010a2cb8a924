// One-pass expansion of escapes introduced by a marker: the marker followed by "n" or "r" is a
// line feed, by "t" a tab, by the marker itself one marker, by "#" the given value; other
// letters are left as written unless a subclass gives them a meaning. A marker at the very end
// is dropped.
#pragma once

#include <QString>

class ZSubsStr {
public:
    explicit ZSubsStr(const QString& marker);
    virtual ~ZSubsStr();
    ZSubsStr(const ZSubsStr&) = delete;
    ZSubsStr& operator=(const ZSubsStr&) = delete;

    QString expand(const QString& text, const QString& given = QString());

protected:
    // Appends the replacement of the marker followed by the letter.
    virtual void substitute(QChar letter);
    QString& result() { return mResult; }
    const QString& given() const { return mGiven; }
    const QString& marker() const { return mMarker; }

private:
    QString mResult;
    QString mMarker;
    QChar mMarkerChar;
    QString mGiven;
};

// The given value is a file name or path: the marker followed by "." is the value without its
// last extension.
class ZSrcFileSubsStr : public ZSubsStr {
public:
    explicit ZSrcFileSubsStr(const QString& marker) : ZSubsStr(marker) {}

protected:
    void substitute(QChar letter) override;
};
