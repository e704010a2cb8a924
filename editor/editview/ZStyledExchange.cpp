/*
 * Turns attributed text into HTML and RTF and reads both forms back. A small look record stands
 * between the two sides: writers fill it from a run's attributes and emit CSS or control words,
 * readers fill it from what they parse and turn it into attributes again. Reading HTML walks the
 * frame tree of a QTextDocument, while reading RTF runs a hand-written parser with a stack of
 * group states. Both readers send their text through one flattener, which writes table rows as
 * tab-separated lines. The readers return nullopt when no text comes out.
 */
#include "ZStyledExchange.h"

#include "ZBFont.h"
#include "ZBStyleAttributes.h"

#include <QStringDecoder>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QVariant>

#include <cmath>
#include <map>
#include <vector>

// ---- fonts and runs

ZBFont* fontForExchangeName(const QString& name)
{
    // The name is trimmed before the lookup, and a blank one stops here. An unknown or invalid
    // font also gives null, so callers test the result and leave the font attribute out.
    const QString n = name.trimmed();
    if (n.isEmpty())
        return nullptr;
    ZBFont* font = ZBFont::findFontFromName(n);
    return font && font->isValid() ? font : nullptr;
}

// Prefers the first family name made up wholly of ASCII, then the first family name, then the
// PostScript name. A font listed first under a Japanese spelling and then under a Latin one is
// written with the Latin spelling. A null font gives an empty string, which the writers take as no
// font.
QString exchangeNameOfFont(const ZBFont* font)
{
    if (!font)
        return QString();
    for (const QString& family : font->info().familyNames) {
        // Starting from false for an empty name keeps an empty string from passing as ASCII.
        bool ascii = !family.isEmpty();
        for (QChar c : family)
            ascii = ascii && c.unicode() < 0x80;
        if (ascii)
            return family;
    }
    if (!font->info().familyNames.isEmpty())
        return font->info().familyNames.front();
    return font->postscriptName();
}

namespace {

// What a run of either form says of its look.
struct ZExchangeLook {
    QString fontName;
    // Zero means the source gave no size; likewise an empty name or a null colour means that part
    // was not stated.
    double size = 0;
    uint8_t face = 0;
    ZColorPtr color;
    ZColorPtr back;
};

// Sets just the attributes the look states. A font name that finds no font is dropped while its
// size and colours are kept.
PlistDict exchangeLookAttributes(const ZExchangeLook& look)
{
    PlistDict attrs;
    if (ZBFont* font = fontForExchangeName(look.fontName))
        attrs.set(ZAttr::Font, fontAttrValue(font));
    if (look.size > 0)
        attrs.set(ZAttr::FontSize, PlistValue(look.size));
    // This must come after the font is set, because the call is told whether the attributes hold a
    // font.
    if (look.face)
        applyQDFaceToAttributes(look.face, attrs, fontOfAttributes(attrs) != nullptr);
    if (look.color)
        attrs.set(ZAttr::ForegroundColor, PlistValue(std::shared_ptr<const PlistObject>(look.color)));
    if (look.back)
        attrs.set(ZAttr::BackgroundColor, PlistValue(std::shared_ptr<const PlistObject>(look.back)));
    return attrs;
}

// The reverse of exchangeLookAttributes, used by both writers. Size is read only along with a
// font, so a run without one states neither name nor size.
ZExchangeLook exchangeLookOfAttributes(const PlistDict& attrs)
{
    ZExchangeLook look;
    if (ZBFont* font = fontOfAttributes(attrs)) {
        look.fontName = exchangeNameOfFont(font);
        look.size = fontSizeOfAttributes(attrs);
    }
    look.face = qdFaceFromAttributes(attrs);
    look.color = colorOfAttributes(attrs, ZAttr::ForegroundColor);
    look.back = colorOfAttributes(attrs, ZAttr::BackgroundColor);
    return look;
}

// Scales a 0 to 1 component to a byte, rounding first: 0.5 gives 127.5 and so 128. Components out
// of range are clamped, so 1.2 gives 255.
int exchangeByte(double component)
{
    return std::clamp(int(std::lround(component * 255)), 0, 255);
}

// Gives #rrggbb with two zero-padded hex digits for each component; alpha is left out. Red 1,
// green 0.5, blue 0 becomes #ff8000.
QString cssColor(const ZColorPtr& c)
{
    double r, g, b, a;
    getRGBAOfColor(c, &r, &g, &b, &a);
    return QStringLiteral("#%1%2%3")
        .arg(exchangeByte(r), 2, 16, QLatin1Char('0'))
        .arg(exchangeByte(g), 2, 16, QLatin1Char('0'))
        .arg(exchangeByte(b), 2, 16, QLatin1Char('0'));
}

// Tables in what is read: rows on lines of their own, cells split by tabs, the cells' own line
// feeds and tabs taken out. Empty cells at the end of a row add nothing.
class ZTableFlattener {
public:
    // The flattener keeps the pointer and does not own the text, which must outlive it.
    explicit ZTableFlattener(ZAttrString* out) : mOut(out) {}
    // For text outside tables. If a row is still open it is closed first, so the text starts on a
    // line of its own.
    void append(const QString& s, const PlistDict& attrs)
    {
        if (s.isEmpty())
            return;
        if (mInRow) {
            endRow();
            mAfterTable = true;
        }
        mOut->append(ZAttrString(s, attrs));
    }
    // Adds one run of a cell; a cell with several runs calls this repeatedly with the same column.
    // Breaks and tabs inside the text are removed because they would read as row and cell borders.
    // A run left empty returns before it can open a row or add tabs.
    void cellText(int column, const QString& s, const PlistDict& attrs)
    {
        QString clean = s;
        clean.remove(QLatin1Char('\n'));
        clean.remove(QLatin1Char('\t'));
        clean.remove(QChar(0x2029));
        clean.remove(QChar(0x2028));
        if (clean.isEmpty())
            return;
        if (!mInRow) {
            // A row has to start at the beginning of a line, so a break is added when the text
            // before it does not end with one.
            if (mOut->length() > 0 && mOut->string().back() != QLatin1Char('\n'))
                mOut->append(ZAttrString(QStringLiteral("\n"), mLastAttrs));
            mInRow = true;
            mTabs = 0;
        }
        // mTabs counts the tabs already written in this row, and only the missing ones are added.
        // With "a" in column 0, nothing in column 1 and "c" in column 2, the last call adds two
        // tabs and the line reads a, tab, tab, c. Further runs in column 2 find the counts equal
        // and add none.
        if (column > mTabs) {
            mOut->append(ZAttrString(QString(column - mTabs, QLatin1Char('\t')), attrs));
            mTabs = column;
        }
        mOut->append(ZAttrString(clean, attrs));
        mLastAttrs = attrs;
    }
    // A row ends; one that held nothing leaves no line.
    void endRow()
    {
        if (mInRow)
            mOut->append(ZAttrString(QStringLiteral("\n"), mLastAttrs));
        mInRow = false;
        mTabs = 0;
    }
    bool sawTable() const { return mAfterTable; }
    void noteTable() { mAfterTable = true; }

private:
    ZAttrString* mOut;
    bool mInRow = false;
    bool mAfterTable = false;
    int mTabs = 0;
    // Attributes of the last cell text written, reused for line breaks so that these carry a look
    // too.
    PlistDict mLastAttrs;
};

}  // namespace

// ---- HTML

QString htmlFromAttributedText(const ZAttrString& text)
{
    QString body;
    text.enumerateRuns({0, uint64_t(text.length())}, [&](const PlistDict& attrs, ZRange r) {
        QString s = text.string().mid(qsizetype(r.location), qsizetype(r.length));
        // Attachment placeholders have no text form here. A run that held nothing else is dropped
        // as a whole.
        s.remove(QChar(kZAttachmentChar));
        if (s.isEmpty())
            return;
        const ZExchangeLook look = exchangeLookOfAttributes(attrs);
        QStringList css;
        if (!look.fontName.isEmpty())
            css << QStringLiteral("font-family:'%1'").arg(look.fontName.toHtmlEscaped());
        if (look.size > 0)
            css << QStringLiteral("font-size:%1pt").arg(look.size);
        // Bold, italic and underline are the face bits written to HTML; other bits of the face
        // have no CSS here.
        if (look.face & kQDBold)
            css << QStringLiteral("font-weight:bold");
        if (look.face & kQDItalic)
            css << QStringLiteral("font-style:italic");
        if (look.face & kQDUnderline)
            css << QStringLiteral("text-decoration:underline");
        if (look.color)
            css << QStringLiteral("color:%1").arg(cssColor(look.color));
        if (look.back)
            css << QStringLiteral("background-color:%1").arg(cssColor(look.back));
        // Escaping comes before the line feeds are replaced; the other way round would escape the
        // br tags themselves.
        QString escaped = s.toHtmlEscaped();
        escaped.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
        // A run without any stated look is written bare. The two-argument form of arg fills both
        // places in one pass, so a "%2" inside the style or the text is not taken for a
        // placeholder.
        if (css.isEmpty())
            body += escaped;
        else
            body += QStringLiteral("<span style=\"%1\">%2</span>").arg(css.join(QLatin1Char(';')), escaped);
    });
    // The pre-wrap style keeps runs of spaces and tabs, which HTML would otherwise collapse into
    // one space.
    return QStringLiteral("<html><head><meta charset=\"utf-8\"></head><body>"
                          "<p style=\"white-space:pre-wrap;margin:0\">%1</p></body></html>")
        .arg(body);
}

namespace {

// A document that loads nothing an HTML text names: no image, no style sheet, no file.
class ZNoResourceDocument : public QTextDocument {
public:
    ZNoResourceDocument()
    {
        setResourceProvider([](const QUrl&) { return QVariant(); });
    }

protected:
    // The base class can read local files named by the HTML; the invalid QVariant returned here
    // means "not found", and parsing goes on without the resource.
    QVariant loadResource(int, const QUrl&) override { return QVariant(); }
};

// Reads just the properties the HTML really set, so a default of the document does not turn into
// an attribute of the text.
ZExchangeLook exchangeLookOfFormat(const QTextCharFormat& f)
{
    ZExchangeLook look;
    // The list holds the font-family fallbacks in order; the first is taken.
    const QVariant families = f.property(QTextFormat::FontFamilies);
    if (families.isValid() && !families.toStringList().isEmpty())
        look.fontName = families.toStringList().front();
    // Point sizes are taken as they are. Pixels are converted at 96 to the inch against 72 points,
    // so 16 pixels give 12 points.
    if (f.hasProperty(QTextFormat::FontPointSize))
        look.size = f.fontPointSize();
    else if (f.hasProperty(QTextFormat::FontPixelSize))
        look.size = f.intProperty(QTextFormat::FontPixelSize) * 0.75;
    // Weights from DemiBold (600) upwards count as bold, since the face has a single bit for it.
    if (f.hasProperty(QTextFormat::FontWeight) && f.fontWeight() >= QFont::DemiBold)
        look.face |= kQDBold;
    if (f.fontItalic())
        look.face |= kQDItalic;
    if (f.fontUnderline())
        look.face |= kQDUnderline;
    // An empty brush means no colour was given. The alpha of a colour is dropped and the result is
    // opaque.
    auto colorOf = [](const QBrush& b) -> ZColorPtr {
        if (b.style() == Qt::NoBrush)
            return nullptr;
        const QColor c = b.color().toRgb();
        return ZColor::make(c.redF(), c.greenF(), c.blueF(), 1.0);
    };
    if (f.hasProperty(QTextFormat::ForegroundBrush))
        look.color = colorOf(f.foreground());
    if (f.hasProperty(QTextFormat::BackgroundBrush))
        look.back = colorOf(f.background());
    return look;
}

// The characters of a block with their looks; inline objects (pictures) left out.
void collectHTMLBlock(const QTextBlock& block, std::vector<std::pair<QString, PlistDict>>* runs)
{
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (!fragment.isValid())
            continue;
        QString s = fragment.text();
        s.remove(QChar::ObjectReplacementCharacter);
        // Qt stores a br inside a paragraph as U+2028, which becomes a plain line feed here.
        s.replace(QChar::LineSeparator, QLatin1Char('\n'));
        s.replace(QChar::Nbsp, QChar::Nbsp);
        if (!s.isEmpty())
            runs->emplace_back(s, exchangeLookAttributes(exchangeLookOfFormat(fragment.charFormat())));
    }
}

// Walks a frame in document order and calls itself for nested frames that are not tables. The two
// flags are passed by pointer so that they hold across those calls. For a paragraph "a", a table
// row with "b" and "c" and a paragraph "d", the result is the lines a, b tab c, and d.
void flattenHTMLFrame(QTextFrame* frame, ZTableFlattener* out, bool* firstBlock, bool* afterTable)
{
    for (auto it = frame->begin(); !it.atEnd(); ++it) {
        if (QTextFrame* child = it.currentFrame()) {
            if (auto* table = qobject_cast<QTextTable*>(child)) {
                out->noteTable();
                for (int row = 0; row < table->rows(); ++row) {
                    for (int column = 0; column < table->columns(); ++column) {
                        const QTextTableCell cell = table->cellAt(row, column);
                        // cellAt returns the same cell for each grid place a spanning cell covers,
                        // so it is taken only at its top left corner. A cell spanning columns 0
                        // and 1 is skipped at column 1, and the next cell, at column 2, is set off
                        // by two tabs.
                        if (cell.row() != row || cell.column() != column)
                            continue;
                        // The paragraphs of a cell are joined without a break, as they all go to
                        // one column.
                        for (auto c = cell.begin(); !c.atEnd(); ++c) {
                            std::vector<std::pair<QString, PlistDict>> runs;
                            if (c.currentBlock().isValid())
                                collectHTMLBlock(c.currentBlock(), &runs);
                            for (const auto& [s, attrs] : runs)
                                out->cellText(column, s, attrs);
                        }
                    }
                    // Rows end in their own line feed. That is why firstBlock is set again after
                    // the table: another feed before the next paragraph would leave a blank line.
                    out->endRow();
                }
                *afterTable = true;
                *firstBlock = true;
            } else {
                flattenHTMLFrame(child, out, firstBlock, afterTable);
            }
            continue;
        }
        const QTextBlock block = it.currentBlock();
        if (!block.isValid())
            continue;
        std::vector<std::pair<QString, PlistDict>> runs;
        collectHTMLBlock(block, &runs);
        // The empty paragraph that follows a table holds nothing of the text.
        if (*afterTable && runs.empty()) {
            *afterTable = false;
            continue;
        }
        *afterTable = false;
        // Line feeds separate paragraphs rather than end them, so the last one gets none. The feed
        // takes the look of the first run of the paragraph it introduces, or none if that
        // paragraph is empty.
        if (!*firstBlock)
            out->append(QStringLiteral("\n"), runs.empty() ? PlistDict() : runs.front().second);
        *firstBlock = false;
        for (const auto& [s, attrs] : runs)
            out->append(s, attrs);
    }
}

}  // namespace

// Blank input and HTML that yields no characters both give nullopt.
std::optional<ZAttrString> attributedTextFromHTML(const QString& html)
{
    if (html.trimmed().isEmpty())
        return std::nullopt;
    ZNoResourceDocument document;
    document.setHtml(html);
    ZAttrString text;
    ZTableFlattener out(&text);
    bool first = true;
    bool afterTable = false;
    flattenHTMLFrame(document.rootFrame(), &out, &first, &afterTable);
    out.endRow();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// ---- RTF

namespace {

// Writes text as 7-bit RTF. Braces and backslashes are escaped, and the feed after \par and the
// space after \tab end the control word, so a letter or digit that follows is not read as part of
// it. Attachment placeholders are left out.
void appendRTFEscaped(QByteArray* out, const QString& s)
{
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        if (c == u'\\' || c == u'{' || c == u'}') {
            out->append('\\');
            out->append(char(c));
        } else if (c == u'\n') {
            out->append("\\par\n");
        } else if (c == u'\t') {
            out->append("\\tab ");
        } else if (c == kZAttachmentChar) {
        } else if (c >= 0x20 && c < 0x80) {
            out->append(char(c));
        } else {
            out->append("\\u");
            out->append(QByteArray::number(int(int16_t(c))));
            out->append('?');
        }
    }
}

bool nameIsJapaneseFont(const ZBFont* font)
{
    return font && font->info().langs.contains(QStringLiteral("ja"));
}

}  // namespace

QByteArray rtfFromAttributedText(const ZAttrString& text)
{
    std::vector<QString> fonts;
    std::vector<bool> japanese;
    std::vector<ZColorPtr> colors;
    // Returns the number of a font in the table, adding it on first use. The Japanese flag is
    // taken from that first use, and fonts and japanese must stay the same length.
    auto fontIndex = [&](const QString& name, bool ja) {
        for (size_t i = 0; i < fonts.size(); ++i)
            if (fonts[i] == name)
                return int(i);
        fonts.push_back(name);
        japanese.push_back(ja);
        return int(fonts.size() - 1);
    };
    // Numbers start at 1 because entry 0 of the colour table is the empty, automatic one. Equal
    // colours share an entry, whether used for text or background.
    auto colorIndex = [&](const ZColorPtr& c) {
        for (size_t i = 0; i < colors.size(); ++i)
            if (colorsAreEqual(colors[i], c))
                return int(i + 1);
        colors.push_back(c);
        return int(colors.size());
    };
    // The body is built before the header, since walking the runs is what fills the font and
    // colour lists the header has to declare.
    QByteArray body;
    text.enumerateRuns({0, uint64_t(text.length())}, [&](const PlistDict& attrs, ZRange r) {
        const QString s = text.string().mid(qsizetype(r.location), qsizetype(r.length));
        const ZExchangeLook look = exchangeLookOfAttributes(attrs);
        // \plain resets the character look, so a run states only what it has and inherits nothing
        // from the run before.
        body.append("\\plain");
        if (!look.fontName.isEmpty()) {
            body.append("\\f");
            body.append(QByteArray::number(fontIndex(look.fontName, nameIsJapaneseFont(fontOfAttributes(attrs)))));
        }
        if (look.size > 0) {
            body.append("\\fs");
            // \fs counts half points: 12.5 points are written as 25.
            body.append(QByteArray::number(int(std::lround(look.size * 2))));
        }
        if (look.face & kQDBold)
            body.append("\\b");
        if (look.face & kQDItalic)
            body.append("\\i");
        if (look.face & kQDUnderline)
            body.append("\\ul");
        if (look.face & kQDOutline)
            body.append("\\outl");
        if (look.face & kQDShadow)
            body.append("\\shad");
        // The spacing is in twips, 20 to the point. The reader looks only at the sign to tell
        // condensed from extended.
        if (look.face & kQDCondense)
            body.append("\\expndtw-20");
        if (look.face & kQDExtend)
            body.append("\\expndtw20");
        if (look.color) {
            body.append("\\cf");
            body.append(QByteArray::number(colorIndex(look.color)));
        }
        if (look.back) {
            const QByteArray n = QByteArray::number(colorIndex(look.back));
            // The background is written in two ways with the same number, for readers that know
            // just one of the control words.
            body.append("\\cb" + n + "\\highlight" + n);
        }
        body.append(' ');
        appendRTFEscaped(&body, s);
    });
    QByteArray out("{\\rtf1\\ansi\\ansicpg1252\\uc1\\deff0\n{\\fonttbl");
    // \deff0 in the header names font 0, so an entry is written even when no run had a font.
    if (fonts.empty())
        out.append("{\\f0\\fnil\\fcharset0 ;}");
    for (size_t i = 0; i < fonts.size(); ++i) {
        out.append("{\\f" + QByteArray::number(int(i)) + "\\fnil\\fcharset" + (japanese[i] ? "128 " : "0 "));
        appendRTFEscaped(&out, fonts[i]);
        out.append(";}");
    }
    // The semicolon right after colortbl closes the empty entry 0, which matches the numbering
    // from 1 in colorIndex.
    out.append("}\n{\\colortbl;");
    for (const ZColorPtr& c : colors) {
        double r, g, b, a;
        getRGBAOfColor(c, &r, &g, &b, &a);
        out.append("\\red" + QByteArray::number(exchangeByte(r)) + "\\green" + QByteArray::number(exchangeByte(g)) +
                   "\\blue" + QByteArray::number(exchangeByte(b)) + ";");
    }
    out.append("}\n\\pard ");
    out.append(body);
    out.append("}");
    return out;
}

namespace {

// The code page of an RTF charset number; 0 for the document's own.
int rtfCodePageOfCharset(int charset)
{
    switch (charset) {
    case 128: return 932;
    case 129: return 949;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 238: return 1250;
    default: return 0;
    }
}

// Decodes with the codec of the code page and takes unknown pages as windows-1252. If Qt lacks the
// codec or the bytes do not fit it, they are read as Latin-1, so the text is kept in some form.
QString decodeRTFBytes(const QByteArray& bytes, int codePage)
{
    const char* name = nullptr;
    switch (codePage) {
    case 932: name = "Shift_JIS"; break;
    case 936: name = "GBK"; break;
    case 949: name = "EUC-KR"; break;
    case 950: name = "Big5"; break;
    case 10001: name = "Shift_JIS"; break;
    case 65001: name = "UTF-8"; break;
    case 1250: name = "windows-1250"; break;
    case 1251: name = "windows-1251"; break;
    case 1253: name = "windows-1253"; break;
    case 1254: name = "windows-1254"; break;
    case 1255: name = "windows-1255"; break;
    case 1256: name = "windows-1256"; break;
    case 1257: name = "windows-1257"; break;
    default: name = "windows-1252"; break;
    }
    QStringDecoder decoder(name);
    if (decoder.isValid()) {
        // The result must be a QString before hasError is asked: decode does its work only when
        // its return value is converted.
        QString s = decoder.decode(bytes);
        if (!decoder.hasError())
            return s;
    }
    return QString::fromLatin1(bytes);
}

// Where characters of the current group go: into the text, nowhere, or into one of the two tables.
enum class ZRTFDest { Text, Skip, FontTable, ColorTable };

// What an RTF group inherits and gives back at its end. An opening brace copies the state and a
// closing brace drops the copy, which restores the earlier look, destination and uc count. The
// value -1 stands for no font or colour.
struct ZRTFState {
    ZRTFDest dest = ZRTFDest::Text;
    int font = -1;
    double size = 12;
    uint8_t face = 0;
    int color = -1;
    int back = -1;
    int uc = 1;
    bool inTable = false;
};

struct ZRTFFont {
    QString name;
    int charset = 0;
};

// Reads RTF in one pass. Characters pass through textChar, which sends them to the destination of
// the current group and gathers text of one look into a run; flushRun then hands the run to the
// open cell or to the flattener. Hex escapes wait in mBytes until something else follows, because
// one character may take several of them.
class ZRTFReader {
public:
    explicit ZRTFReader(const QByteArray& data) : mData(data), mFlat(&mText) {}

    std::optional<ZAttrString> read()
    {
        // Input without the RTF signature is refused before the state stack is set up; from here
        // on state() relies on a stack that is not empty.
        if (!mData.startsWith("{\\rtf"))
            return std::nullopt;
        mStack.push_back(ZRTFState());
        while (mPos < mData.size()) {
            const char c = mData[mPos];
            if (c == '{') {
                flushBytes();
                ++mPos;
                ZRTFState s = mStack.back();
                mStack.push_back(s);
                mGroupStart = true;
                continue;
            }
            if (c == '}') {
                // The pending bytes need the font of the closing group for their code page, so
                // they are decoded before its state is popped.
                flushBytes();
                flushRun();
                ++mPos;
                // A group that inherited the font table destination from its parent is one entry,
                // such as {\f0 Name;}. The closing brace of the table itself has a parent with
                // another destination and finishes nothing.
                if (mStack.back().dest == ZRTFDest::FontTable && mStack.size() >= 2 &&
                    mStack[mStack.size() - 2].dest == ZRTFDest::FontTable)
                    finishFontEntry();
                mStack.pop_back();
                // The outermost group has closed; whatever follows it is ignored.
                if (mStack.empty())
                    break;
                mGroupStart = false;
                continue;
            }
            if (c == '\\') {
                readControl();
                mGroupStart = false;
                continue;
            }
            ++mPos;
            mGroupStart = false;
            // Raw line ends in RTF are only layout of the source and neither add text nor count as
            // fallback characters.
            if (c == '\r' || c == '\n')
                continue;
            if (mSkipChars > 0) {
                --mSkipChars;
                continue;
            }
            flushBytes();
            textChar(QChar(uchar(c)));
        }
        // After a regular end the stack is empty, but the last brace has already emptied mBytes,
        // so this call returns before it needs state().
        flushBytes();
        flushRun();
        mFlat.endRow();
        // Groups left open by truncated input are tolerated as long as some text was read.
        if (mStack.size() > 1 && mText.isEmpty())
            return std::nullopt;
        return mText;
    }

private:
    ZRTFState& state() { return mStack.back(); }

    void readControl()
    {
        ++mPos;  // the backslash
        if (mPos >= mData.size())
            return;
        const char c = mData[mPos];
        if (c == '\'') {
            const QByteArray hex = mData.mid(mPos + 1, 2);
            // Steps over the quote and two hex digits. At the end of the data this can pass the
            // size, which the loop in read() ends on.
            mPos += 3;
            // A hex escape counts as one fallback character.
            if (mSkipChars > 0) {
                --mSkipChars;
                return;
            }
            bool ok = false;
            const int byte = hex.toInt(&ok, 16);
            if (ok)
                mBytes.append(char(byte));
            return;
        }
        if (!std::isalpha(uchar(c))) {
            ++mPos;
            flushBytes();
            // \* marks a destination that a reader may ignore, and it is honoured just at the
            // start of a group. The skip lasts until that group closes.
            if (c == '*' && mGroupStart) {
                state().dest = ZRTFDest::Skip;
            } else if (c == '\\' || c == '{' || c == '}') {
                textChar(QChar(c));
            } else if (c == '~') {
                textChar(QChar(0xA0));
            } else if (c == '_') {
                textChar(QChar(0x2011));
            } else if (c == '\n' || c == '\r') {
                textChar(QChar('\n'));
            }
            return;
        }
        qsizetype start = mPos;
        while (mPos < mData.size() && std::isalpha(uchar(mData[mPos])))
            ++mPos;
        const QByteArray word = mData.mid(start, mPos - start);
        bool hasParam = false;
        int param = 0;
        start = mPos;
        if (mPos < mData.size() && (mData[mPos] == '-' || std::isdigit(uchar(mData[mPos])))) {
            ++mPos;
            while (mPos < mData.size() && std::isdigit(uchar(mData[mPos])))
                ++mPos;
            // A lone minus or a number too large for an int gives 0, while hasParam still becomes
            // true.
            param = mData.mid(start, mPos - start).toInt();
            hasParam = true;
        }
        // One space ends a control word and is swallowed; a second one is text.
        if (mPos < mData.size() && mData[mPos] == ' ')
            ++mPos;
        const bool groupStart = mGroupStart;
        mGroupStart = false;
        // The word may change the font and with it the code page, so bytes gathered so far are
        // decoded first.
        if (word != "u")
            flushBytes();
        controlWord(word, hasParam, param, groupStart);
    }

    // Words that open a destination are tested first, then the current destination decides what
    // the rest may do. Inside a skipped group they have no effect, and inside the tables only the
    // words describing entries count.
    void controlWord(const QByteArray& w, bool hasParam, int p, bool groupStart)
    {
        ZRTFState& s = state();
        static const char* const skipped[] = {
            "info",         "stylesheet",
            "pict",         "object",
            "header",       "headerl",
            "headerr",      "headerf",
            "footer",       "footerl",
            "footerr",      "footerf",
            "footnote",     "fldinst",
            "listtable",    "listoverridetable",
            "revtbl",       "rsidtbl",
            "generator",    "xmlnstbl",
            "themedata",    "colorschememapping",
            "latentstyles", "datastore",
            "filetbl",      "pgdsctbl",
            "shppict",      "nonshppict",
            "bkmkstart",    "bkmkend",
            "annotation",
        };
        // The destination is set on the current group, so its content and its nested groups vanish
        // until the brace closes.
        for (const char* name : skipped)
            if (w == name) {
                s.dest = ZRTFDest::Skip;
                return;
            }
        if (w == "fonttbl") {
            s.dest = ZRTFDest::FontTable;
            return;
        }
        if (w == "colortbl") {
            s.dest = ZRTFDest::ColorTable;
            mColors.clear();
            mColorOpen = false;
            return;
        }
        (void)groupStart;
        if (s.dest == ZRTFDest::Skip)
            return;
        if (s.dest == ZRTFDest::FontTable) {
            if (w == "f" && hasParam)
                mFontId = p;
            else if (w == "fcharset" && hasParam)
                mFontCharset = p;
            return;
        }
        if (s.dest == ZRTFDest::ColorTable) {
            // Any component marks the entry as a real colour. This tells black, with three zeros,
            // from the empty automatic entry.
            if (w == "red")
                mRed = p, mColorOpen = true;
            else if (w == "green")
                mGreen = p, mColorOpen = true;
            else if (w == "blue")
                mBlue = p, mColorOpen = true;
            return;
        }
        // Toggles are on without a number or with one other than 0: \b and \b1 set bold, \b0
        // clears it.
        const bool on = !hasParam || p != 0;
        if (w == "ansicpg" && hasParam) {
            mCodePage = p;
        } else if (w == "uc" && hasParam) {
            s.uc = std::max(0, p);
        } else if (w == "u" && hasParam) {
            flushBytes();
            // Undoes the signed form, so -255 becomes 65281, U+FF01. The number of fallback
            // characters to drop comes from the uc count of the current group.
            textChar(QChar(char16_t(p < 0 ? p + 65536 : p)));
            mSkipChars = s.uc;
        } else if (w == "par" || w == "line" || w == "sect" || w == "page") {
            textChar(QChar('\n'));
        } else if (w == "tab") {
            textChar(QChar('\t'));
        } else if (w == "emdash") {
            textChar(QChar(0x2014));
        } else if (w == "endash") {
            textChar(QChar(0x2013));
        } else if (w == "bullet") {
            textChar(QChar(0x2022));
        } else if (w == "lquote") {
            textChar(QChar(0x2018));
        } else if (w == "rquote") {
            textChar(QChar(0x2019));
        } else if (w == "ldblquote") {
            textChar(QChar(0x201C));
        } else if (w == "rdblquote") {
            textChar(QChar(0x201D));
        } else if (w == "plain") {
            // Ends the run in the old look, then goes back to the default font and 12 points, the
            // RTF default of 24 half points.
            flushRun();
            s.font = mDefaultFont;
            s.size = 12;
            s.face = 0;
            s.color = -1;
            s.back = -1;
        } else if (w == "pard") {
            flushRun();
            s.inTable = false;
        } else if (w == "intbl") {
            flushRun();
            s.inTable = true;
        } else if (w == "cell" || w == "nestcell") {
            endCell();
        } else if (w == "row" || w == "nestrow") {
            // Text after the last \cell is taken as one more cell. After a regular \cell there is
            // nothing pending, so the call adds no text and the column is reset anyway.
            endCell();
            mFlat.endRow();
            mColumn = 0;
        } else if (w == "trowd") {
            mColumn = 0;
        } else if (w == "deff" && hasParam) {
            mDefaultFont = p;
            s.font = p;
        } else {
            uint8_t bit = 0;
            if (w == "b")
                bit = kQDBold;
            else if (w == "i")
                bit = kQDItalic;
            else if (w == "ul" || w == "uld" || w == "uldb" || w == "ulw")
                bit = kQDUnderline;
            else if (w == "outl")
                bit = kQDOutline;
            else if (w == "shad")
                bit = kQDShadow;
            if (bit) {
                flushRun();
                s.face = on ? uint8_t(s.face | bit) : uint8_t(s.face & ~bit);
                return;
            }
            if (w == "ulnone") {
                flushRun();
                s.face &= uint8_t(~kQDUnderline);
            } else if (w == "expndtw" || w == "expnd") {
                flushRun();
                s.face &= uint8_t(~(kQDCondense | kQDExtend));
                if (hasParam && p < 0)
                    s.face |= kQDCondense;
                else if (hasParam && p > 0)
                    s.face |= kQDExtend;
            } else if (w == "f" && hasParam) {
                flushRun();
                s.font = p;
            } else if (w == "fs" && hasParam) {
                flushRun();
                s.size = p / 2.0;
            } else if (w == "cf" && hasParam) {
                flushRun();
                s.color = p;
            } else if ((w == "cb" || w == "highlight" || w == "chcbpat") && hasParam) {
                flushRun();
                s.back = p;
            }
        }
    }

    // Stores the entry gathered in the mFont fields and resets them for the next one. The closing
    // semicolon is cut off here, as it is part of the name when the entry has a group of its own.
    // Without an \f number the entry is dropped.
    void finishFontEntry()
    {
        QString name = mFontName.trimmed();
        if (name.endsWith(QLatin1Char(';')))
            name.chop(1);
        if (mFontId >= 0)
            mFonts[mFontId] = ZRTFFont{name.trimmed(), mFontCharset};
        mFontName.clear();
        mFontId = -1;
        mFontCharset = 0;
    }

    // The charset of the current font wins over the code page of the document: \fcharset128 leads
    // to 932 and so to Shift_JIS. Charsets not in the list, and fonts not in the table, fall back
    // to \ansicpg or 1252.
    int currentCodePage()
    {
        const auto it = mFonts.find(state().font);
        if (it != mFonts.end())
            if (const int cp = rtfCodePageOfCharset(it->second.charset))
                return cp;
        return mCodePage;
    }

    void flushBytes()
    {
        if (mBytes.isEmpty())
            return;
        const QByteArray bytes = mBytes;
        mBytes.clear();
        const QString s = decodeRTFBytes(bytes, currentCodePage());
        for (QChar c : s)
            textChar(c);
    }

    void textChar(QChar c)
    {
        ZRTFState& s = state();
        switch (s.dest) {
        case ZRTFDest::Skip: return;
        case ZRTFDest::FontTable:
            // The parent test tells the two ways of writing the table apart: in {\fonttbl\f0
            // Name;} the semicolon has to end the entry, since no brace of its own will.
            if (c == QLatin1Char(';') && mFontId >= 0 && mStack.size() >= 2 &&
                mStack[mStack.size() - 2].dest != ZRTFDest::FontTable) {
                // Entries written without groups of their own.
                finishFontEntry();
                return;
            }
            mFontName += c;
            return;
        case ZRTFDest::ColorTable:
            if (c == QLatin1Char(';')) {
                // An entry without components is the automatic colour.
                mColors.push_back(mColorOpen ? ZColor::make(mRed / 255.0, mGreen / 255.0, mBlue / 255.0, 1.0)
                                             : nullptr);
                mRed = mGreen = mBlue = 0;
                mColorOpen = false;
            }
            return;
        case ZRTFDest::Text: break;
        }
        // A run holds characters of one look. A closing group can change the state without a
        // control word, so the look is compared for each character as well.
        if (!mRunText.isEmpty() &&
            (mRunLook.font != s.font || mRunLook.size != s.size || mRunLook.face != s.face ||
             mRunLook.color != s.color || mRunLook.back != s.back || mRunLook.inTable != s.inTable))
            flushRun();
        if (mRunText.isEmpty())
            mRunLook = s;
        mRunText += c;
    }

    PlistDict runAttributes(const ZRTFState& look)
    {
        ZExchangeLook l;
        // A font number missing from the table leaves the name empty, and a colour number outside
        // the table gives null. Neither then sets an attribute.
        if (const auto it = mFonts.find(look.font); it != mFonts.end())
            l.fontName = it->second.name;
        l.size = look.size;
        l.face = look.face;
        auto color = [&](int i) -> ZColorPtr {
            return i >= 0 && size_t(i) < mColors.size() ? mColors[size_t(i)] : nullptr;
        };
        l.color = color(look.color);
        l.back = color(look.back);
        return exchangeLookAttributes(l);
    }

    // Uses the look saved with the first character of the run, not the current state, so it can be
    // called after that state has changed or its group has gone.
    void flushRun()
    {
        if (mRunText.isEmpty())
            return;
        const PlistDict attrs = runAttributes(mRunLook);
        // Table text waits in mCell until \cell tells that the cell is complete; other text goes
        // out at once.
        if (mRunLook.inTable)
            mCell.emplace_back(mRunText, attrs);
        else
            mFlat.append(mRunText, attrs);
        mRunText.clear();
    }

    // Writes the gathered runs at the current column and moves on, also for an empty cell, so that
    // later cells keep their place. A and B, each ended by \cell, go to columns 0 and 1, and \row
    // makes them the line A, tab, B.
    void endCell()
    {
        flushRun();
        for (const auto& [s, attrs] : mCell)
            mFlat.cellText(mColumn, s, attrs);
        mCell.clear();
        ++mColumn;
    }

    // A reference, so the caller's bytes have to outlive the reader.
    const QByteArray& mData;
    qsizetype mPos = 0;
    std::vector<ZRTFState> mStack;
    bool mGroupStart = false;
    int mSkipChars = 0;
    QByteArray mBytes;
    int mCodePage = 1252;
    int mDefaultFont = -1;
    std::map<int, ZRTFFont> mFonts;
    int mFontId = -1;
    int mFontCharset = 0;
    QString mFontName;
    std::vector<ZColorPtr> mColors;
    bool mColorOpen = false;
    int mRed = 0, mGreen = 0, mBlue = 0;
    QString mRunText;
    ZRTFState mRunLook;
    std::vector<std::pair<QString, PlistDict>> mCell;
    int mColumn = 0;
    ZAttrString mText;
    // Holds a pointer to mText of the same object, so a copied reader would write into the text of
    // the original.
    ZTableFlattener mFlat;
};

}  // namespace

std::optional<ZAttrString> attributedTextFromRTF(const QByteArray& rtf)
{
    if (rtf.isEmpty())
        return std::nullopt;
    ZRTFReader reader(rtf);
    std::optional<ZAttrString> text = reader.read();
    // RTF that parses but holds no text is reported like input that is not RTF.
    if (!text || text->isEmpty())
        return std::nullopt;
    return text;
}
