// Printing a document: the text of its edit view laid out for the paper with TeX colouring,
// and on every page a header and a footer. Each note has a text for the left, centre and
// right, each with a face, in one note font at a separation from the page body; the texts
// hold placeholders for the file name, the date, the time and the page number. Whether the
// header and the footer print is a switch of the print settings, offered on a tab of the
// print panel and preset from the document defaults for every new panel.
#pragma once

#include "PlistValue.h"
#include "ZBPrintTextView.h"

#include <QDateTime>
#include <QFont>
#include <QObject>
#include <QPointer>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

class QCheckBox;
class QPrintDialog;
class QTextDocument;
class ZBDocTextView;
class ZBDocument;

// The two switches in the print settings' dictionary; absent, the document defaults answer.
inline const QString kZBPrintsHeaderKey = QStringLiteral("ZBPrintsHeader");
inline const QString kZBPrintsFooterKey = QStringLiteral("ZBPrintsFooter");
void setPrintsHeader(ZPrintInfo* info, bool flag);
bool printsHeader(const ZPrintInfo& info);
void setPrintsFooter(ZPrintInfo* info, bool flag);
bool printsFooter(const ZPrintInfo& info);

struct SNoteFormatPosSpec {
    QString text;      // never null
    int16_t face = 0;  // 1 bold, 2 italic, 4 underline
};

class ZBPrintNoteFormat {
public:
    enum Position { kLeft = 0, kCentre = 1, kRight = 2 };

    ZBPrintNoteFormat();  // empty texts, Monaco 9 pt, separation 5

    // The shared formats, made on first use.
    static ZBPrintNoteFormat& headerFormat();
    static ZBPrintNoteFormat& footerFormat();
    // Both shared formats as they are at start (tests, and a preference file without them).
    static void resetSharedFormats();

    void setFormatAtPos_text_face(int position, const QString& text, int16_t face);
    QString formatAtPos_face(int position, int16_t* outFace) const;
    void setFormatSpecs(const PlistValue& specs);
    PlistArray formatSpecs() const;
    void setFormatString_old(const QString* text);
    QString formatString_old() const;
    void setNoteFont(const std::optional<QFont>& font);
    QFont noteFont() const;
    void setNoteSeparation(double separation) { mSeparation = separation; }
    double noteSeparation() const { return mSeparation; }

    // The position's text with its placeholders replaced, and its face.
    QString parse_ForPosition_filename_pageNum_face(int position, const QString& filename, int64_t pageNum,
                                                    int16_t* outFace) const;
    // The font of a position: the note font with the position's face.
    QFont fontForPosition(int position) const;
    // The greatest height of the non-empty notes, plus the separation, times the settings'
    // scale; the separation alone when all are empty.
    double noteHeight_ForPrintInfo_filename(const ZPrintInfo& info, const QString& filename) const;

    // The clock and the locale of dates and times (the user's locale when empty).
    static void setClock(std::function<QDateTime()> clock);
    static void setLocaleName(const QString& name);
    static QString formatDate(const QDateTime& when, QChar style, const QString& localeName);
    static QString formatTime(const QDateTime& when, QChar style, const QString& localeName);

private:
    std::array<SNoteFormatPosSpec, 3> mPositions;
    std::optional<QFont> mFont;
    double mSeparation = 5.0;
};

// The height and unit kept with each note's settings of the preferences (25 and 15 pt at start).
struct ZBNoteHeights {
    double headerHeight = 25;
    QString headerUnit = QStringLiteral("pt");
    double footerHeight = 15;
    QString footerUnit = QStringLiteral("pt");
    static ZBNoteHeights& shared();
};

// Margins of the defaults within the paper, no centring, clipped across and paged down; the
// top and bottom grow by the notes printed.
void adjustPrintInfoForNotes(ZPrintInfo* info, const QString& filename);

class ZBPrintEditView : public ZBPrintTextView, public ZBFinishPrintDelegate {
public:
    static ZBPrintEditView* initWithKSEditView_filename(ZBDocTextView* editView, const QString& filename);
    // Prints with the print panel as a sheet on the view's window; the document of the view
    // takes the settings when it printed.
    static ZBPrintEditView* printEditView_withFilename_printInfo(ZBDocTextView* editView, const QString& filename,
                                                                 const ZPrintInfo& info, ZBDocument* document);

    void adjustPrintInfo(ZPrintInfo* info) override;
    void didFinishPrintOperation_withSuccess(const ZPrintInfo& used, bool success) override;
    QDialog* preparePrintPanel(QPrinter* printer) override;
    // Format 0 the header, 1 the footer.
    void draw_WithSize_forFormatIdx_position(QPainter* painter, const QSizeF& pageSize, int formatIdx, int position);
    const QString& filename() const { return mFilename; }

protected:
    void drawPageBorderWithSize(QPainter* painter, const QSizeF& pageSize) override;

private:
    ZBPrintEditView(QWidget* source, const QTextDocument* document, const QFont& font, double tabInterval,
                    const QString& filename);
    void colorTeXText(const QString& commentMark);

    QString mFilename;
    QPointer<ZBDocument> mDocument;
};

// The print panel's tab with the header and footer check boxes over the represented settings.
class ZBPrintPanelAccessory : public QObject {
    Q_OBJECT
public:
    static ZBPrintPanelAccessory* prepareForPrintPanel(QPrintDialog* panel, ZPrintInfo* settings);
    // Takes the settings and sets their switches and the check boxes to the defaults'.
    void setRepresentedObject(ZPrintInfo* settings);
    void setPrintsHeader(bool flag);
    bool printsHeader() const;
    void setPrintsFooter(bool flag);
    bool printsFooter() const;
    void myAction(QObject* sender);
    QString title() const;
    QWidget* view() const;

private:
    explicit ZBPrintPanelAccessory(QWidget* parent);
    QPointer<QWidget> mView;
    QPointer<QCheckBox> mHeaderCheck;
    QPointer<QCheckBox> mFooterCheck;
    ZPrintInfo* mSettings = nullptr;
};
