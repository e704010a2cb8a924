/*
 * Lays out an edit view's text for paper and draws up to three header and three footer notes
 * around each page. The print call first widens the margins by the height of the notes, then
 * builds the view, colours its text and hands it to the base class, whose overridden steps adjust
 * the settings, prepare the panel and draw the notes. The note formats, clock and locale are
 * process-wide, so a change to them reaches later pages and jobs. The header and footer switches
 * live in the settings' dictionary, where the panel's tab writes them and the drawing code reads
 * them.
 */
#include "ZBPrintEditView.h"

#include "ZBGraphicsCell.h"

#include "ZBDocDefaults.h"
#include "ZBDocTextView.h"
#include "ZBDocument.h"
#include "ZBLayoutManager.h"
#include "ZBQDStyle.h"
#include "ZError.h"
#include "ZFontTable.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

std::function<QDateTime()>& noteClock()
{
    static std::function<QDateTime()> clock;
    return clock;
}

QString& noteLocaleName()
{
    static QString name;
    return name;
}

QDateTime noteNow()
{
    return noteClock() ? noteClock()() : QDateTime::currentDateTime();
}

// A missing style letter arrives as a null QChar and takes the fallback, which is long for dates
// and short for times. Both 'm' and 'a' give the medium style.
icu::DateFormat::EStyle icuStyleForNoteLetter(QChar letter, icu::DateFormat::EStyle fallback)
{
    switch (letter.unicode()) {
    case 's': return icu::DateFormat::kShort;
    case 'm':
    case 'a': return icu::DateFormat::kMedium;
    case 'l': return icu::DateFormat::kLong;
    case 'f': return icu::DateFormat::kFull;
    default: return fallback;
    }
}

bool isNoteStyleLetter(QChar c)
{
    return c == u's' || c == u'm' || c == u'a' || c == u'l' || c == u'f';
}

QString formatNoteDateTime(const QDateTime& when, QChar style, const QString& localeName, bool date)
{
    const QByteArray name = (localeName.isEmpty() ? noteLocaleName() : localeName).toUtf8();
    const icu::Locale locale = name.isEmpty() ? icu::Locale::getDefault() : icu::Locale(name.constData());
    std::unique_ptr<icu::DateFormat> f(
        date ? icu::DateFormat::createDateInstance(icuStyleForNoteLetter(style, icu::DateFormat::kLong), locale)
             : icu::DateFormat::createTimeInstance(icuStyleForNoteLetter(style, icu::DateFormat::kShort), locale));
    if (!f)
        return date ? when.date().toString(Qt::ISODate) : when.time().toString(QStringLiteral("HH:mm"));
    icu::UnicodeString out;
    f->format(UDate(when.toMSecsSinceEpoch()), out);
    // ICU's buffer is UTF-16 but need not end in a null, so the length is passed; the QString
    // copies the characters before out is destroyed.
    return QString(reinterpret_cast<const QChar*>(out.getBuffer()), out.length());
}

// Measures at 72 dots per inch: sizes in points.
QImage& noteMeasureDevice()
{
    static QImage image = [] {
        QImage i(1, 1, QImage::Format_RGB32);
        // 72 / 0.0254 is 2834.6, rounded to 2835 dots per metre, which makes one pixel one point.
        const int dpm = int(std::lround(72.0 / 0.0254));
        i.setDotsPerMeterX(dpm);
        i.setDotsPerMeterY(dpm);
        return i;
    }();
    return image;
}

QSizeF noteTextSize(const QString& text, const QFont& font)
{
    const QFontMetricsF fm(font, &noteMeasureDevice());
    return QSizeF(fm.horizontalAdvance(text), fm.height());
}

}  // namespace

// ---- the switches of the print settings

void setPrintsHeader(ZPrintInfo* info, bool flag)
{
    if (info)
        info->dictionary().set(kZBPrintsHeaderKey, flag);
}

bool printsHeader(const ZPrintInfo& info)
{
    // A stored false is an answer and is kept; the defaults are asked only when the dictionary
    // yields no boolean.
    const std::optional<bool> v = info.dictionary().value(kZBPrintsHeaderKey).boolean();
    return v ? *v : ZBDocDefaults::sharedDocDefaults().printsHeader();
}

void setPrintsFooter(ZPrintInfo* info, bool flag)
{
    if (info)
        info->dictionary().set(kZBPrintsFooterKey, flag);
}

bool printsFooter(const ZPrintInfo& info)
{
    const std::optional<bool> v = info.dictionary().value(kZBPrintsFooterKey).boolean();
    return v ? *v : ZBDocDefaults::sharedDocDefaults().printsFooter();
}

// ---- note formats

ZBPrintNoteFormat::ZBPrintNoteFormat()
{
    // Monaco through the suite's font table (its stand-in here), else whatever fixed face answers.
    if (std::optional<QFont> monaco = fontForName(QStringLiteral("Monaco"), 9)) {
        mFont = monaco;
        return;
    }
    QFont f(QStringLiteral("Monaco"));
    f.setStyleHint(QFont::TypeWriter);
    f.setPointSizeF(9);
    mFont = f;
}

namespace {

ZBPrintNoteFormat makeSharedHeaderFormat()
{
    ZBPrintNoteFormat f;
    // For page 3 of /tmp/a.tex the left note reads "a.tex" with the quotes, and the right one ends
    // in [3]; face 2 makes both italic.
    f.setFormatAtPos_text_face(ZBPrintNoteFormat::kLeft, QStringLiteral("\"$F\""), 2);
    f.setFormatAtPos_text_face(ZBPrintNoteFormat::kRight, QStringLiteral("($D, $T), [$P]"), 2);
    return f;
}

ZBPrintNoteFormat makeSharedFooterFormat()
{
    ZBPrintNoteFormat f;
    f.setFormatAtPos_text_face(ZBPrintNoteFormat::kCentre, QStringLiteral("- $P -"), 1);
    return f;
}

}  // namespace

ZBPrintNoteFormat& ZBPrintNoteFormat::headerFormat()
{
    // Allocated once and not deleted, so the reference stays valid even while other static objects
    // are destroyed at exit.
    static ZBPrintNoteFormat* shared = new ZBPrintNoteFormat(makeSharedHeaderFormat());
    return *shared;
}

ZBPrintNoteFormat& ZBPrintNoteFormat::footerFormat()
{
    static ZBPrintNoteFormat* shared = new ZBPrintNoteFormat(makeSharedFooterFormat());
    return *shared;
}

void ZBPrintNoteFormat::resetSharedFormats()
{
    headerFormat() = makeSharedHeaderFormat();
    footerFormat() = makeSharedFooterFormat();
}

void ZBPrintNoteFormat::setFormatAtPos_text_face(int position, const QString& text, int16_t face)
{
    if (position < 0 || position > 2)
        return;
    mPositions[size_t(position)].text = text.isNull() ? QStringLiteral("") : text;
    mPositions[size_t(position)].face = face;
}

QString ZBPrintNoteFormat::formatAtPos_face(int position, int16_t* outFace) const
{
    if (position < 0 || position > 2) {
        if (outFace)
            *outFace = 0;
        return QStringLiteral("");
    }
    if (outFace)
        *outFace = mPositions[size_t(position)].face;
    return mPositions[size_t(position)].text;
}

// Takes a list of exactly three dictionaries in the order left, centre, right; a list of another
// length changes nothing. An entry that is not a dictionary ends the loop, so positions before it
// are replaced and those from it on keep their old text.
void ZBPrintNoteFormat::setFormatSpecs(const PlistValue& specs)
{
    const PlistArray* list = specs.array();
    if (!list || list->size() != 3)
        return;
    for (int pos = 0; pos < 3; ++pos) {
        const PlistDict* d = (*list)[size_t(pos)].dict();
        if (!d)
            break;
        const QString* t = d->string_ForKey(QStringLiteral("text"));
        const QString text = t ? *t : QString();
        const QString* letters = d->string_ForKey(QStringLiteral("face"));
        bool valid = true;
        uint8_t face = 0;
        if (letters) {
            face = faceFlagsFromLetters(letters, true, &valid);
            if (!valid)
                face = 0;
        }
        setFormatAtPos_text_face(pos, text, int16_t(face));
    }
}

PlistArray ZBPrintNoteFormat::formatSpecs() const
{
    PlistArray list;
    for (const SNoteFormatPosSpec& p : mPositions) {
        PlistDict d;
        // An empty text still adds an empty dictionary, because setFormatSpecs accepts a list only
        // when it has three entries. A plain face is left out and reads back as 0.
        if (!p.text.isEmpty()) {
            d.set(QStringLiteral("text"), p.text);
            if (p.face != 0)
                d.set(QStringLiteral("face"), faceLettersFromFlags(uint8_t(p.face), false));
        }
        list.append(PlistValue(d));
    }
    return list;
}

// Reads all three notes from one string in two passes. The first splits at $l, $c and $r, with
// text before the first mark going to the right note; the second takes the face marks $b, $i and
// $u out of each part. Other $ pairs stay for the parser. For example, $l$b$F$cx gives left the
// text $F in bold and centre the text x, and empties the right note. A null pointer leaves the
// format alone.
void ZBPrintNoteFormat::setFormatString_old(const QString* text)
{
    if (!text)
        return;
    std::array<QString, 3> texts{QStringLiteral(""), QStringLiteral(""), QStringLiteral("")};
    int current = kRight;
    const QString& s = *text;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c == QChar(0))
            break;
        if (c != u'$') {
            texts[size_t(current)].append(c);
            continue;
        }
        if (i + 1 >= s.size())
            break;  // a final "$" is dropped
        // Both characters of a pair are consumed together, so in $$l the l is plain text and not a
        // position mark.
        const QChar n = s[++i];
        if (n == u'l')
            current = kLeft;
        else if (n == u'c')
            current = kCentre;
        else if (n == u'r')
            current = kRight;
        else if (n == QChar(0))
            continue;
        else
            texts[size_t(current)].append(c).append(n);
    }
    for (int pos = 0; pos < 3; ++pos) {
        const QString& t = texts[size_t(pos)];
        QString kept(u""_qs);
        int16_t face = 0;
        for (qsizetype i = 0; i < t.size(); ++i) {
            if (t[i] != u'$') {
                kept.append(t[i]);
                continue;
            }
            if (i + 1 >= t.size())
                break;
            const QChar n = t[++i];
            if (n == u'b')
                face |= 1;
            else if (n == u'i')
                face |= 2;
            else if (n == u'u')
                face |= 4;
            else
                kept.append(u'$').append(n);
        }
        setFormatAtPos_text_face(pos, kept, face);
    }
}

// Writes what setFormatString_old reads: the position mark, the face marks, then the text. The
// starting footer comes out as $c$b- $P -. An empty note is skipped, and its face is lost with it.
QString ZBPrintNoteFormat::formatString_old() const
{
    static const char kLetters[] = {'l', 'c', 'r'};
    QString out(u""_qs);
    for (int pos = 0; pos < 3; ++pos) {
        const SNoteFormatPosSpec& p = mPositions[size_t(pos)];
        if (p.text.isEmpty())
            continue;
        out += u'$';
        out += QLatin1Char(kLetters[pos]);
        if (p.face & 1)
            out += QStringLiteral("$b");
        if (p.face & 2)
            out += QStringLiteral("$i");
        if (p.face & 4)
            out += QStringLiteral("$u");
        out += p.text;
    }
    return out;
}

void ZBPrintNoteFormat::setNoteFont(const std::optional<QFont>& font)
{
    if (font)
        mFont = font;
}

QFont ZBPrintNoteFormat::noteFont() const
{
    if (mFont)
        return *mFont;
    QFont f;
    f.setPointSizeF(12);
    return f;
}

QFont ZBPrintNoteFormat::fontForPosition(int position) const
{
    int16_t face = 0;
    formatAtPos_face(position, &face);
    QFont f = noteFont();
    // The face replaces the note font's own weight, slant and underline: a bold note font with
    // face 0 is drawn plain.
    f.setBold(face & 1);
    f.setItalic(face & 2);
    f.setUnderline(face & 4);
    return f;
}

// Walks the text once and replaces each $ pair. $F gives the file name without its folder and $Fl
// the name as passed in; $D and $T may be followed by a style letter. A pair that is not known
// stays as written, and a single $ at the end is dropped.
QString ZBPrintNoteFormat::parse_ForPosition_filename_pageNum_face(int position, const QString& filename,
                                                                   int64_t pageNum, int16_t* outFace) const
{
    const QString s = formatAtPos_face(position, outFace);
    QString out(u""_qs);
    // Read once, so a date and a time in the same note describe the same moment.
    const QDateTime now = noteNow();
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c == QChar(0))
            break;
        if (c != u'$') {
            out += c;
            continue;
        }
        if (i + 1 >= s.size())
            break;
        const QChar n = s[++i];
        // A letter directly after $F, $D or $T may be swallowed as its style: $Day gives a medium
        // date followed by y. The pair of $ and a space prints nothing and so keeps them apart:
        // $D$ ay gives a long date followed by ay.
        const QChar next = i + 1 < s.size() ? s[i + 1] : QChar();
        switch (n.unicode()) {
        case 'P': out += QString::number(pageNum); break;
        case 'F':
            if (next == u'l') {
                out += filename;
                ++i;
            } else {
                out += QFileInfo(filename).fileName();
                if (next == u's')
                    ++i;
            }
            break;
        case 'D':
        case 'T': {
            QChar style;
            if (isNoteStyleLetter(next)) {
                style = next;
                ++i;
            }
            out += n == u'D' ? formatDate(now, style, QString()) : formatTime(now, style, QString());
            break;
        }
        case '$': out += u'$'; break;
        case ' ':
        case 0: break;
        default:
            out += c;
            out += n;
            break;
        }
    }
    return out;
}

double ZBPrintNoteFormat::noteHeight_ForPrintInfo_filename(const ZPrintInfo& info, const QString& filename) const
{
    double height = 0;
    bool any = false;
    for (int pos = 0; pos < 3; ++pos) {
        int16_t face = 0;
        const QString text = parse_ForPosition_filename_pageNum_face(pos, filename, 0, &face);
        if (text.isEmpty())
            continue;
        any = true;
        height = std::max(height, noteTextSize(text, fontForPosition(pos)).height());
    }
    if (!any)
        return mSeparation;
    // With notes 11 and 12 points high, a separation of 5 and a scale of 0.5, the result is (12 +
    // 5) * 0.5 = 8.5 points of paper.
    const double s = info.printScalingFactor() > 0 ? info.printScalingFactor() : 1.0;
    return (height + mSeparation) * s;
}

void ZBPrintNoteFormat::setClock(std::function<QDateTime()> clock)
{
    noteClock() = std::move(clock);
}

void ZBPrintNoteFormat::setLocaleName(const QString& name)
{
    noteLocaleName() = name;
}

QString ZBPrintNoteFormat::formatDate(const QDateTime& when, QChar style, const QString& localeName)
{
    return formatNoteDateTime(when, style, localeName, true);
}

QString ZBPrintNoteFormat::formatTime(const QDateTime& when, QChar style, const QString& localeName)
{
    return formatNoteDateTime(when, style, localeName, false);
}

// ---- preferences

ZBNoteHeights& ZBNoteHeights::shared()
{
    static ZBNoteHeights heights;
    return heights;
}

// ---- print settings for notes

void adjustPrintInfoForNotes(ZPrintInfo* info, const QString& filename)
{
    if (!info)
        return;
    const ZPrintMargin& m = ZBDocDefaults::sharedDocDefaults().printMargin();
    // Margins are set from the defaults before the notes are added to them. This function can run
    // more than once for one print, here and through adjustPrintInfo, and starting afresh keeps
    // the note heights from piling up.
    fitMarginsToImageableArea(info, m.left(), m.top(), m.right(), m.bottom());
    PlistDict& d = info->dictionary();
    d.set(ZPrintKey::HorizontallyCentered, false);
    d.set(ZPrintKey::VerticallyCentered, false);
    d.set(ZPrintKey::HorizontalPagination, int64_t(2));
    d.set(ZPrintKey::VerticalPagination, int64_t(0));
    const bool header = printsHeader(*info);
    const bool footer = printsFooter(*info);
    d.set(QStringLiteral("NSPrintHeaderAndFooter"), header || footer);
    if (!header && !footer)
        return;
    // A top margin of 50 with a 12 point note, separation 5 and scale 1 becomes 67; the drawing
    // code then puts the note between 50 and 62.
    if (header)
        info->set_TopMargin(info->top_Margin() +
                            ZBPrintNoteFormat::headerFormat().noteHeight_ForPrintInfo_filename(*info, filename));
    if (footer)
        info->set_BottomMargin(info->bottom_Margin() +
                               ZBPrintNoteFormat::footerFormat().noteHeight_ForPrintInfo_filename(*info, filename));
}

// ---- the print view

ZBPrintEditView::ZBPrintEditView(QWidget* source, const QTextDocument* document, const QFont& font, double tabInterval,
                                 const QString& filename)
    : ZBPrintTextView(source, document, font, tabInterval), mFilename(filename)
{
}

// Builds the print view from the first plain or rich text editor found, trying the widget itself
// before its children and plain before rich. Returns null when there is no widget or no such
// editor, so callers must check.
ZBPrintEditView* ZBPrintEditView::initWithKSEditView_filename(ZBDocTextView* editView, const QString& filename)
{
    if (!editView || !editView->widget())
        return nullptr;
    QWidget* widget = editView->widget();
    const QTextDocument* document = nullptr;
    QWidget* view = widget;
    if (auto* plain = qobject_cast<QPlainTextEdit*>(widget) ? qobject_cast<QPlainTextEdit*>(widget)
                                                            : widget->findChild<QPlainTextEdit*>()) {
        document = plain->document();
        view = plain;
    } else if (auto* rich = qobject_cast<QTextEdit*>(widget) ? qobject_cast<QTextEdit*>(widget)
                                                             : widget->findChild<QTextEdit*>()) {
        document = rich->document();
        view = rich;
    }
    if (!document)
        return nullptr;
    // The text at its own size, not the window's zoom.
    QFont font = document->defaultFont();
    // A 24 point font in a window zoomed to 2 prints at 12 points. A font sized in pixels reports
    // a point size of -1 and is left as it is.
    const double scale = editView->sizingScale() > 0 ? editView->sizingScale() : 1.0;
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() / scale);
    const double space = noteTextSize(QStringLiteral(" "), font).width();
    auto* printView = new ZBPrintEditView(view, document, font, space * editView->tabNumChars(), filename);
    // Graphics cells of the text: laid out at the layout's 720 dpi, drawn as pages (vector).
    installGraphicsCellHandler(printView->printDocument(),
                               ZGraphicsCellDrawing{[] { return 10.0; }, [] { return 0.0; }, false});
    if (ZBDocDefaults::sharedDocDefaults().printsTeXColor())
        printView->colorTeXText(editView->commentMark());
    return printView;
}

void ZBPrintEditView::colorTeXText(const QString& commentMark)
{
    QTextDocument* doc = printDocument();
    ZBLayoutManager manager;
    manager.setCommentStr(commentMark.isEmpty() ? QStringLiteral("%") : commentMark);
    QTextCursor cursor(doc);
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        QString text = block.text();
        // The line end is given to the segmenter but not counted in length, which leaves out the
        // block's separator.
        if (block.next().isValid())
            text.append(u'\n');
        const int length = block.length() - 1;
        if (length <= 0)
            continue;
        // Runs with a colour of their own keep it. The stretches to colour are collected first:
        // colouring one splits the block's fragments, which ends a walk over them.
        struct Stretch {
            int from, to;
            QColor colour;
        };
        std::vector<Stretch> stretches;
        for (const ZTeXColorSegment& s : manager.texColorSegments(text, 0, uint64_t(length))) {
            if (s.category == 0)
                continue;
            const QColor colour = colorForTeXCategory(s.category);
            if (!colour.isValid())
                continue;
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment f = it.fragment();
                // Fragment positions count from the start of the document and segments from the
                // start of the block, so both are brought to block offsets and intersected. A
                // segment 4 to 10 over fragments 0 to 6 and 6 to 12 gives 4 to 6 and 6 to 10; a
                // fragment with its own colour drops out.
                const int fs = f.position() - block.position(), fe = fs + f.length();
                const int a = std::max(fs, int(s.location)), b = std::min(fe, int(s.location + s.length));
                if (a < b && !f.charFormat().hasProperty(QTextFormat::ForegroundBrush))
                    stretches.push_back({block.position() + a, block.position() + b, colour});
            }
        }
        for (const Stretch& st : stretches) {
            cursor.setPosition(st.from);
            cursor.setPosition(st.to, QTextCursor::KeepAnchor);
            QTextCharFormat cf;
            cf.setForeground(st.colour);
            cursor.mergeCharFormat(cf);
        }
    }
}

ZBPrintEditView* ZBPrintEditView::printEditView_withFilename_printInfo(ZBDocTextView* editView, const QString& filename,
                                                                       const ZPrintInfo& info, ZBDocument* document)
{
    ZPrintInfo settings = info;
    adjustPrintInfoForNotes(&settings, filename);
    ZBPrintEditView* view = initWithKSEditView_filename(editView, filename);
    if (!view)
        return nullptr;
    // Set before printing starts, because the end of the print is reported to the view itself,
    // which passes the used settings on to this document.
    view->mDocument = document;
    view->printWithPrintInfo_delegate(settings, view);
    return view;
}

void ZBPrintEditView::adjustPrintInfo(ZPrintInfo* info)
{
    adjustPrintInfoForNotes(info, mFilename);
    ZBPrintTextView::adjustPrintInfo(info);
}

void ZBPrintEditView::didFinishPrintOperation_withSuccess(const ZPrintInfo& used, bool success)
{
    // The pointer is null once the document is destroyed, so a print that outlives its document
    // ends quietly. A print without success leaves the document's settings alone.
    if (success && mDocument)
        mDocument->shouldChangePrintInfo(used);
}

QDialog* ZBPrintEditView::preparePrintPanel(QPrinter* printer)
{
    QDialog* panel = ZBPrintTextView::preparePrintPanel(printer);
    // The tab writes straight into currentPrintInfo(), which the note drawing reads for its
    // switches. A panel that is not a QPrintDialog goes back without the tab.
    if (auto* dialog = qobject_cast<QPrintDialog*>(panel))
        ZBPrintPanelAccessory::prepareForPrintPanel(dialog, &currentPrintInfo());
    return panel;
}

void ZBPrintEditView::drawPageBorderWithSize(QPainter* painter, const QSizeF& pageSize)
{
    for (int pos = 0; pos < 3; ++pos)
        draw_WithSize_forFormatIdx_position(painter, pageSize, 0, pos);
    for (int pos = 0; pos < 3; ++pos)
        draw_WithSize_forFormatIdx_position(painter, pageSize, 1, pos);
}

void ZBPrintEditView::draw_WithSize_forFormatIdx_position(QPainter* painter, const QSizeF& pageSize, int formatIdx,
                                                          int position)
{
    ZPrintInfo& info = currentPrintInfo();
    const ZBPrintNoteFormat* format = nullptr;
    if (formatIdx == 0 && printsHeader(info))
        format = &ZBPrintNoteFormat::headerFormat();
    else if (formatIdx == 1 && printsFooter(info))
        format = &ZBPrintNoteFormat::footerFormat();
    if (!format || !painter)
        return;
    int16_t face = 0;
    const QString text =
        format->parse_ForPosition_filename_pageNum_face(position, mFilename, currentPageNumber(), &face);
    if (text.isEmpty())
        return;
    const QFont font = format->fontForPosition(position);
    const double s = info.printScalingFactor() > 0 ? info.printScalingFactor() : 1.0;
    // The painter is scaled by s further down, so page and margins are divided by it first. At
    // scale 0.5 a top margin of 58.5 becomes 117; less a separation of 5 and a height of 12 that
    // is 100, which the painter puts back at 50.
    const double W = pageSize.width() / s, H = pageSize.height() / s;
    const double L = info.leftMargin() / s, T = info.top_Margin() / s, R = info.rightMargin() / s,
                 B = info.bottom_Margin() / s;
    const QSizeF size = noteTextSize(text, font);
    const double sep = format->noteSeparation();
    // From the top of the paper: a header ends the separation above the body, a footer
    // starts the separation below it.
    const double y = formatIdx == 0 ? T - sep - size.height() : H - B + sep;
    double x = L;
    // Centres between the margins, not on the paper: width 600, left 100 and right 50 give a
    // middle of 325, so a note 50 wide starts at 300.
    if (position == ZBPrintNoteFormat::kCentre)
        x = (W + L - R) / 2 - size.width() / 2;
    else if (position == ZBPrintNoteFormat::kRight)
        x = W - R - size.width();
    // Without the save and restore the scale would multiply from note to note, and the font and
    // pen would leak into later drawing.
    painter->save();
    painter->scale(s, s);
    // The painter's units are points: the font is sized for them, not for the device.
    QFont drawn = font;
    // On a 720 dpi device a 9 point font is set to 0.9 points, which is 9 device dots and so 9
    // painter units.
    const double dpi = painter->device() ? painter->device()->logicalDpiY() : 72.0;
    if (dpi > 0)
        drawn.setPointSizeF(font.pointSizeF() * 72.0 / dpi);
    painter->setFont(drawn);
    painter->setPen(Qt::black);
    // Measured with the unreduced font at 72 dpi, in the same units as y; drawText wants the
    // baseline, so the ascent is added to the top.
    const QFontMetricsF fm(font, &noteMeasureDevice());
    painter->drawText(QPointF(x, y + fm.ascent()), text);
    painter->restore();
}

// ---- the print panel's tab

ZBPrintPanelAccessory::ZBPrintPanelAccessory(QWidget* parent) : QObject(parent)
{
    auto* view = new QWidget(parent);
    // prepareForPrintPanel finds tabs by this name, so the two strings must match.
    view->setObjectName(QStringLiteral("PrintPanelAccessory"));
    auto* layout = new QVBoxLayout(view);
    mHeaderCheck = new QCheckBox(tr("Print header"), view);
    mHeaderCheck->setObjectName(QStringLiteral("header"));
    mFooterCheck = new QCheckBox(tr("Print footer"), view);
    mFooterCheck->setObjectName(QStringLiteral("footer"));
    layout->addWidget(mHeaderCheck);
    layout->addWidget(mFooterCheck);
    layout->addStretch();
    mView = view;
    view->setWindowTitle(title());
    connect(mHeaderCheck, &QCheckBox::toggled, this, [this] { myAction(mHeaderCheck); });
    connect(mFooterCheck, &QCheckBox::toggled, this, [this] { myAction(mFooterCheck); });
}

QWidget* ZBPrintPanelAccessory::view() const
{
    return mView;
}

ZBPrintPanelAccessory* ZBPrintPanelAccessory::prepareForPrintPanel(QPrintDialog* panel, ZPrintInfo* settings)
{
    if (!panel)
        return nullptr;
    auto* accessory = new ZBPrintPanelAccessory(panel);
    // The settings are held by bare pointer and must outlive the panel.
    accessory->setRepresentedObject(settings);
    // The search also finds the view just made, as it is a child of the panel; it is removed and
    // added again so that it appears once and last.
    QList<QWidget*> tabs = panel->findChildren<QWidget*>(QStringLiteral("PrintPanelAccessory"));
    tabs.removeAll(accessory->view());
    tabs.append(accessory->view());
    panel->setOptionTabs(tabs);
    return accessory;
}

void ZBPrintPanelAccessory::setRepresentedObject(ZPrintInfo* settings)
{
    mSettings = settings;
    const ZBDocDefaults& d = ZBDocDefaults::sharedDocDefaults();
    // Written directly and not left to the boxes: setting a box to the state it already has emits
    // no signal, so the switch would stay unset.
    setPrintsHeader(d.printsHeader());
    setPrintsFooter(d.printsFooter());
    if (mHeaderCheck)
        mHeaderCheck->setChecked(d.printsHeader());
    if (mFooterCheck)
        mFooterCheck->setChecked(d.printsFooter());
}

void ZBPrintPanelAccessory::setPrintsHeader(bool flag)
{
    ::setPrintsHeader(mSettings, flag);
}

bool ZBPrintPanelAccessory::printsHeader() const
{
    return mSettings && ::printsHeader(*mSettings);
}

void ZBPrintPanelAccessory::setPrintsFooter(bool flag)
{
    ::setPrintsFooter(mSettings, flag);
}

bool ZBPrintPanelAccessory::printsFooter() const
{
    return mSettings && ::printsFooter(*mSettings);
}

// Each box writes only its own switch, and another sender is ignored. setRepresentedObject also
// gets here when it changes a box, which writes the same value again.
void ZBPrintPanelAccessory::myAction(QObject* sender)
{
    if (sender == mHeaderCheck)
        setPrintsHeader(mHeaderCheck->isChecked());
    else if (sender == mFooterCheck)
        setPrintsFooter(mFooterCheck->isChecked());
}

QString ZBPrintPanelAccessory::title() const
{
    const QString t = localizedString(QStringLiteral("PrintPanel"), QStringLiteral("title"));
    return t.isEmpty() ? tr("Header and Footer") : t;
}
