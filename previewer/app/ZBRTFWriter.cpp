/*
 * Turns styled text into one self-contained RTF document. The runs are walked once: each adds its
 * font family and colour to lists that hold one entry per distinct value, while its escaped text
 * goes into a separate body. The header is put together afterwards, because the font and colour
 * tables stand before the text that refers to them but are complete only when the last run has
 * been seen.
 */
#include "ZBRTFWriter.h"

#include "ZAttrString.h"
#include "ZBFont.h"

#include <QStringList>

#include <cmath>

namespace {

// A character beyond the 16-bit range takes two escapes, one for each surrogate. Units from 0x8000
// up come out negative: U+FF21 is 65313, so it is written as 65313 - 65536 = -223.
QByteArray rtfEscapedText(const QString& text)
{
    QByteArray out;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == '\\' || u == '{' || u == '}') {
            out += '\\';
            out += char(u);
        } else if (u == '\n' || u == 0x2029) {
            out += "\\par\n";
        } else if (u == 0x2028) {
            // The space ends the control word and is not shown; without it the letters that follow
            // would be read as part of the word.
            out += "\\line ";
        } else if (u == '\t') {
            out += "\\tab ";
        } else if (u == '\r') {
            // Dropped so that a CR LF pair makes one paragraph, from its newline, and not two.
            continue;
        } else if (u >= 0x20 && u < 0x80) {
            out += char(u);
        } else if (u < 0x20) {
            continue;
        } else {
            // Each UTF-16 unit as a signed 16-bit number, no fallback characters.
            out += "\\u" + QByteArray::number(int(int16_t(u))) + ' ';
        }
    }
    return out;
}

QByteArray rtfFontName(const QString& name)
{
    QByteArray out;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        // A semicolon would end the font table entry early, and the others would open a group or a
        // control word, so they are left out of the name.
        if (u == ';' || u == '\\' || u == '{' || u == '}')
            continue;
        out += u < 0x80 ? QByteArray(1, char(u)) : "\\u" + QByteArray::number(int(int16_t(u))) + ' ';
    }
    return out;
}

}  // namespace

QByteArray rtfFromAttributedString(const ZAttrString& text)
{
    QStringList fonts;
    QList<QByteArray> colors;
    QByteArray body;
    text.enumerateRuns(ZRange{0, uint64_t(text.length())}, [&](const PlistDict& attrs, ZRange range) {
        QString family;
        if (ZBFont* font = zfont::fontOfAttributes(attrs)) {
            const ZBFontInfo& info = font->info();
            family = !info.familyNames.isEmpty() ? info.familyNames.first() : font->postscriptName();
        }
        if (family.isEmpty())
            family = QStringLiteral("Helvetica");
        // The position in the list is the font number that the run writes and the table repeats.
        qsizetype f = fonts.indexOf(family);
        if (f < 0) {
            fonts.append(family);
            f = fonts.size() - 1;
        }
        QByteArray color = "\\red0\\green0\\blue0;";
        const PlistValue* colorValue = attrs.find(ZAttr::ForegroundColor);
        if (const ZColor* c = colorValue ? colorValue->objectAs<ZColor>() : nullptr)
            color = "\\red" + QByteArray::number(std::lround(c->red * 255)) + "\\green" +
                    QByteArray::number(std::lround(c->green * 255)) + "\\blue" +
                    QByteArray::number(std::lround(c->blue * 255)) + ';';
        qsizetype k = colors.indexOf(color);
        if (k < 0) {
            colors.append(color);
            k = colors.size() - 1;
        }
        double size = 12;
        if (const PlistValue* v = attrs.find(ZAttr::FontSize))
            size = v->real().value_or(12);
        // A negative stroke width counts as bold; zero, a positive width or none does not.
        const PlistValue* stroke = attrs.find(ZAttr::StrokeWidth);
        const bool bold = stroke && stroke->real().value_or(0) < 0;
        const PlistValue* slant = attrs.find(ZAttr::Obliqueness);
        const bool italic = slant && slant->real().value_or(0) != 0;
        const PlistValue* underline = attrs.find(ZAttr::Underline);
        const bool under = underline && underline->integer().value_or(0) != 0;
        // Sizes are in half points, so 12 becomes 24, and never less than 1. Colours count from 1
        // because the table opens with an empty entry 0: the first colour found is number 1.
        body += "{\\f" + QByteArray::number(f) + "\\fs" + QByteArray::number(std::max(1L, std::lround(size * 2))) +
                "\\cf" + QByteArray::number(k + 1) + (bold ? "\\b" : "") + (italic ? "\\i" : "") +
                (under ? "\\ul" : "") + ' ';
        body += rtfEscapedText(text.string().mid(qsizetype(range.location), qsizetype(range.length)));
        body += '}';
    });
    // The zero after "uc" tells the reader that no substitute characters follow a Unicode escape;
    // otherwise it would swallow the next character of the text.
    QByteArray out = "{\\rtf1\\ansi\\ansicpg1252\\uc0\\deff0{\\fonttbl";
    for (qsizetype i = 0; i < fonts.size(); ++i)
        out += "{\\f" + QByteArray::number(i) + "\\fnil " + rtfFontName(fonts[i]) + ";}";
    out += "}{\\colortbl;";
    for (const QByteArray& c : colors)
        out += c;
    out += "}\n";
    out += body;
    out += "}";
    return out;
}
