/*
 * Translates between uniform type identifiers, file extensions, four-character type codes and MIME
 * types, using one constant table. Each lookup scans the rows in order and takes the first match,
 * so row order decides when two rows share a value. Only MIME types the table lacks, and existing
 * files whose suffix it lacks, go on to Qt's MIME database, whose answer is then looked up in the
 * table again.
 */
#include "TypeIdentifiers.h"

#include <QFileInfo>
#include <QMimeDatabase>

namespace {

// The first character lands in the highest byte. A literal must have exactly four characters, so
// shorter codes are padded with a space, as in "RTF ".
constexpr uint32_t typeCode(const char (&s)[5])
{
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
           uint32_t(uint8_t(s[3]));
}

// The match is exact, including case. The pointer leads into the static table, so it stays valid
// and is not to be freed.
const ZTypeIdentifier* rowForUTI(const QString& uti)
{
    for (const ZTypeIdentifier& t : typeIdentifierTable())
        if (uti == QLatin1String(t.uti))
            return &t;
    return nullptr;
}

// Skipping empty parts makes an empty column an empty list, not a list holding one empty word, so
// such a row has no first word to return.
QStringList words(const char* s)
{
    return QString::fromLatin1(s).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

}  // namespace

const QList<ZTypeIdentifier>& typeIdentifierTable()
{
    // Extensions and MIME types are lists separated by spaces, in lower case because lookups lower
    // their input. The first word is the one given back for an identifier: "public.jpeg" yields
    // "jpeg", while "jpg" and "jpe" are only recognised. An empty string or a code of 0 means that
    // the type has none.
    static const QList<ZTypeIdentifier> table = {
        {"public.plain-text", "txt text", typeCode("TEXT"), "text/plain"},
        {"public.utf8-plain-text", "", typeCode("utf8"), "text/plain;charset=utf-8"},
        {"public.utf16-plain-text", "", typeCode("utxt"), "text/plain;charset=utf-16"},
        {"com.apple.traditional-mac-plain-text", "", 0, ""},
        {"public.rtf", "rtf", typeCode("RTF "), "text/rtf application/rtf"},
        {"public.html", "html htm", typeCode("HTML"), "text/html"},
        {"public.xml", "xml", 0, "text/xml application/xml"},
        {"com.apple.property-list", "plist", 0, "application/x-plist"},
        {"com.apple.log", "log", 0, "text/x-log"},
        {"com.adobe.pdf", "pdf", typeCode("PDF "), "application/pdf"},
        {"com.adobe.postscript", "ps", 0, "application/postscript"},
        {"com.adobe.encapsulated-postscript", "eps epsf epsi", typeCode("EPSF"), "image/x-eps application/eps"},
        {"public.png", "png", typeCode("PNGf"), "image/png"},
        {"public.jpeg", "jpeg jpg jpe", typeCode("JPEG"), "image/jpeg"},
        {"public.tiff", "tiff tif", typeCode("TIFF"), "image/tiff"},
        {"com.compuserve.gif", "gif", typeCode("GIFf"), "image/gif"},
        {"com.microsoft.bmp", "bmp", typeCode("BMPf"), "image/bmp"},
        {"com.apple.pict", "pict pct pic", typeCode("PICT"), "image/x-pict"},
        {"com.apple.macpaint-image", "pntg mac", typeCode("PNTG"), ""},
        {"com.microsoft.word.doc", "doc", typeCode("W8BN"), "application/msword"},
        {"com.microsoft.word.wordml", "", 0, ""},
        {"org.openxmlformats.wordprocessingml.document", "docx", 0,
         "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {"org.oasis-open.opendocument.text", "odt", 0, "application/vnd.oasis.opendocument.text"},
    };
    return table;
}

QString utiForExtensionInTable(const QString& extension)
{
    if (extension.isEmpty())
        return {};
    const QString ext = extension.toLower();
    // Whole words are compared, without a leading dot: "JPG" is lowered to "jpg" and finds
    // "public.jpeg", but "jp" finds nothing.
    for (const ZTypeIdentifier& t : typeIdentifierTable())
        if (words(t.extensions).contains(ext))
            return QString::fromLatin1(t.uti);
    return {};
}

QString utiForOSTypeInTable(uint32_t osType)
{
    // Rows without a code hold 0, so without this test 0 would return the first of them.
    if (osType == 0)
        return {};
    for (const ZTypeIdentifier& t : typeIdentifierTable())
        if (t.osType == osType)
            return QString::fromLatin1(t.uti);
    return {};
}

QString utiForMimeType(const QString& mimeType)
{
    if (mimeType.isEmpty())
        return {};
    // Parameters are part of the word, so "text/plain;charset=utf-8" finds the UTF-8 row while
    // plain "text/plain" finds the first one.
    const QString m = mimeType.toLower();
    for (const ZTypeIdentifier& t : typeIdentifierTable())
        if (words(t.mimeType).contains(m))
            return QString::fromLatin1(t.uti);
    // Aliases and parents the MIME database knows (application/x-pdf, text/x-tex, ...).
    const QMimeType type = QMimeDatabase().mimeTypeForName(mimeType);
    if (type.isValid()) {
        // The names go from closest to loosest: the database's own name, its aliases, then direct
        // parents. They form the outer loop, so a closer name wins even if a looser one matches an
        // earlier row. A type known only by its parent "text/plain" ends as "public.plain-text".
        const QStringList names = QStringList(type.name()) + type.aliases() + type.parentMimeTypes();
        for (const QString& name : names)
            for (const ZTypeIdentifier& t : typeIdentifierTable())
                if (words(t.mimeType).contains(name))
                    return QString::fromLatin1(t.uti);
    }
    return {};
}

uint32_t osTypeForUTIInTable(const QString& uti)
{
    const ZTypeIdentifier* t = rowForUTI(uti);
    // 0 stands both for an unknown identifier and for a known one without a code.
    return t ? t->osType : 0;
}

QString extensionForUTIInTable(const QString& uti)
{
    const ZTypeIdentifier* t = rowForUTI(uti);
    const QStringList e = t ? words(t->extensions) : QStringList();
    // Null covers an unknown identifier as well as a row without extensions, such as
    // "public.utf8-plain-text".
    return e.isEmpty() ? QString() : e.first();
}

QString mimeTypeForUTI(const QString& uti)
{
    const ZTypeIdentifier* t = rowForUTI(uti);
    const QStringList m = t ? words(t->mimeType) : QStringList();
    return m.isEmpty() ? QString() : m.first();
}

QString utiForFilePath(const QString& path)
{
    const QFileInfo info(path);
    // A path that does not exist gives null even when its suffix is in the table.
    if (!info.exists())
        return {};
    if (QString uti = utiForExtensionInTable(info.suffix()); !uti.isNull())
        return uti;
    // Reached only when the suffix had no match, so a directory with a listed suffix has already
    // received that row's identifier.
    if (info.isDir())
        return QStringLiteral("public.folder");
    // The suffix has told nothing by now, so the type is judged by content alone. Content the
    // database cannot place ends as null, because the table has no row for the generic binary
    // type.
    return utiForMimeType(QMimeDatabase().mimeTypeForFile(info, QMimeDatabase::MatchContent).name());
}
