// The window and print panels: "window" and "print".
#include "ZBPrefPanels.h"

#include "PrefShared.h"
#include "ZBDocDefaults.h"
#include "ZBEditView.h"
#include "ZBFont.h"
#include "ZBGeometry.h"
#include "ZBLengthIO.h"
#include "ZBLineNumView.h"
#include "ZBMorvWindowStates.h"
#include "ZBPrintEditView.h"
#include "ZBPrintTextView.h"
#include "ZBToolbarControls.h"
#include "ZBTypesetter.h"
#include "ZDocument.h"
#include "ZDocumentController.h"
#include "ZFontTable.h"
#include "ZMainPrefs.h"
#include "ZTag.h"

#include <QLineEdit>

#include <cmath>

namespace {

// The unit is stored as a keyword and turned into its index in lengthUnitKeywords(). A missing
// value, one that is not a string or an unknown keyword gives -1 from the lookup and so index 0.
int rememberedUnit(const QString& group, const QString& key)
{
    const PlistValue v = heldPrefValue(group, key);
    const int i = v.string() ? keywordIndex(lengthUnitKeywords(), *v.string()) : -1;
    return i < 0 ? 0 : i;
}

// The counterpart of rememberedUnit. An index outside the keyword list is not written, and the
// earlier stored unit stays.
void rememberUnit(const QString& group, const QString& key, int unit)
{
    if (unit >= 0 && unit < lengthUnitKeywords().size())
        setHeldPrefValue(group, key, PlistValue(lengthUnitKeywords()[unit]));
}

// Gives the window of the first document in window order, or null when no document is open.
// Callers must test for null.
QWidget* frontDocumentWindow()
{
    const std::vector<ZDocument*> front = ZDocumentController::sharedDocumentController()->documentsInWindowOrder();
    return front.empty() ? nullptr : front.front()->windowForSheet();
}

// ---- "window"

class ZBWindPrefPanel : public ZBPrefPanel {
public:
    ZBWindPrefPanel(ZBPrefWindow* owner, QWidget* view) : ZBPrefPanel(owner, view)
    {
        const ZAppSettings& app = ZAppSettings::shared();
        setBool_forTag(app.newAtStartup, 530);
        setBool_forTag(app.newAtReopen, 531);
        // The helper starts with the unit remembered from last time and serves two fields from tag
        // 514 on, in the order x, y. It must exist before writePts and before the unit control 516
        // is used.
        mWindOffsetIO = std::make_unique<ZBLengthIO>(view, 516, rememberedUnit(kDialog, kUnitKey), 514, 2);
        mWindOffsetIO->writePts({dd().windowOffset().x(), dd().windowOffset().y()});
        for (long tag = 510; tag <= 513; ++tag)
            setFloatDecimals_percent_forTag(2, true, tag);
        write_WindowFrameRatio(dd().windowFrameRatio());
        bool manual = false;
        double dpi = 0;
        getManualScreenResolution(&manual, &dpi);
        // Tags 526 and 528 show opposite states of a single flag, so they are always written as a
        // pair, here and in setManual.
        setBool_forTag(!manual, 526);
        setBool_forTag(manual, 528);
        setFloatDecimals_forTag(0, 527);
        setDouble_forTag(mainDisplayDotsPerInch(), 527);
        setFloatDecimals_forTag(2, 529);
        setDouble_forTag(dpi, 529);
        setBool_forTag(dd().showsToolbar(), 551);
        setBool_forTag(ZBMorvWindowStates::shared()->restoresLastWindows(), 540);
        setBool_forTag(ZBMorvWindowStates::shared()->defaultPreservesWindowState(), 541);
        setBool_forTag(dd().showsLineNum(), 552);
        setFloatDecimals_forTag(0, 553);
        setDouble_forTag(std::round(ZBLineNumView::defaultDigits()), 553);
        setBool_forTag(thinScrollersPreference(), 560);
        const QFont font = ZBLineNumView::lineNumFont();
        if (auto* button = dynamic_cast<ZBFontButton*>(ctrlWithTag(554))) {
            // The button shows only the typeface, since the size has its own field, 555.
            button->setShowsFontSize(false);
            button->setCurrentNSFont(font);
        }
        setFloatDecimals_forTag(1, 555);
        setDouble_forTag(font.pointSizeF(), 555);
        // Sets the first state of button 520. Although updatePanel is virtual, a call from this
        // constructor reaches this class's own version.
        updatePanel();
    }

    void write_WindowFrameRatio(const QRectF& r)
    {
        setDouble_forTag(r.x(), 510);
        setDouble_forTag(r.y(), 511);
        setDouble_forTag(r.width(), 512);
        setDouble_forTag(r.height(), 513);
    }

    // Button 520 copies the frame of the front document window, so it is enabled only while there
    // is one.
    void updatePanel() override { setEnabled_forTag(frontDocumentWindow() != nullptr, 520); }

    // The fitting call gets the ratio by pointer and may change it, so what is stored is the value
    // after the call. If it returns false, the fields are written again to show that value.
    void setRatio(QRectF ratio)
    {
        if (!fitFrameOnBestScreen(&ratio))
            write_WindowFrameRatio(ratio);
        dd().setWindowFrameRatio(ratio);
    }

    // Switches between automatic and manual resolution without losing the manual number: the
    // stored dpi is read first and passed back unchanged.
    void setManual(bool manual)
    {
        bool flag = false;
        double dpi = 0;
        getManualScreenResolution(&flag, &dpi);
        setManualScreenResolution(manual, dpi);
        setBool_forTag(!manual, 526);
        setBool_forTag(manual, 528);
    }

    bool panelAction(QWidget* sender) override
    {
        const long tag = tagOf(sender);
        switch (tag) {
        case 510:
        case 511:
        case 512:
        case 513: {
            // All four parts are stored as one rectangle, so it is read, changed in one part and
            // stored whole. moveLeft and moveTop keep the size: with x 0.1 and width 0.5, entering
            // 0.2 moves the right edge to 0.7 and leaves the width at 0.5.
            QRectF r = dd().windowFrameRatio();
            const double v = read_Double(sender);
            if (tag == 510)
                r.moveLeft(v);
            else if (tag == 511)
                r.moveTop(v);
            else if (tag == 512)
                r.setWidth(v);
            else
                r.setHeight(v);
            setRatio(r);
            return true;
        }
        case 514:
        case 515: {
            const double v = verifiedValueForItem_min_max(sender, -1000, 1000);
            // Only the coordinate that belongs to the edited field is replaced; the other keeps
            // its stored value.
            QPointF offset = dd().windowOffset();
            (tag == 514 ? offset.rx() : offset.ry()) = v;
            dd().setWindowOffset(offset);
            return true;
        }
        case 516:
            mWindOffsetIO->swapValues();
            // The unit is read after the swap, so the newly chosen one is remembered for the next
            // time the panel is built.
            rememberUnit(kDialog, kUnitKey, mWindOffsetIO->currentUnit());
            return true;
        case 520:
            if (QWidget* window = frontDocumentWindow()) {
                QRectF r = relativeWindowFrame(window);
                // The frame is fitted before it is shown and stored, so the fields and the
                // defaults receive the same rectangle.
                fitFrameOnBestScreen(&r);
                write_WindowFrameRatio(r);
                dd().setWindowFrameRatio(r);
            }
            return true;
        case 526: setManual(false); return true;
        // This field only shows the resolution of the main display, so there is nothing to store,
        // but the tag still counts as handled.
        case 527: return true;
        case 528: setManual(true); return true;
        case 529: {
            bool manual = false;
            double dpi = 0;
            // The reverse of setManual: the flag is read and passed back unchanged, and only the
            // dpi is replaced. Editing the number does not switch to manual resolution.
            getManualScreenResolution(&manual, &dpi);
            setManualScreenResolution(manual, verifiedValueForItem_min_max(sender, 10, 1000));
            return true;
        }
        case 530: ZAppSettings::shared().newAtStartup = read_Bool(sender); return true;
        case 531: ZAppSettings::shared().newAtReopen = read_Bool(sender); return true;
        case 540: ZBMorvWindowStates::shared()->setRestoresLastWindows(read_Bool(sender)); return true;
        case 541: ZBMorvWindowStates::shared()->setDefaultPreservesWindowState(read_Bool(sender)); return true;
        case 551: dd().setShowsToolbar(read_Bool(sender)); return true;
        case 552: dd().setShowsLineNum(read_Bool(sender)); return true;
        case 553: ZBLineNumView::setDefaultDigits(verifiedValueForItem_min_max(sender, 1, 10)); return true;
        case 554:
            // Typeface and size come from separate controls. This call carries a name with size 0,
            // and the one for tag 555 carries a size with an empty name.
            if (auto* button = dynamic_cast<ZBFontButton*>(sender); button && button->currentFont())
                ZBLineNumView::setLineNumFontName_size(button->currentFont()->postscriptName(), 0);
            return true;
        case 555: {
            const double v = read_Double(sender);
            // A size outside 1 to 100 is not stored; the field returns to the size in use.
            // Entering 250, for example, brings back the old number.
            if (v >= 1 && v <= 100)
                ZBLineNumView::setLineNumFontName_size(QString(), v);
            else
                write_Double(sender, ZBLineNumView::lineNumFont().pointSizeF());
            return true;
        }
        case 560: setThinScrollersPreference(read_Bool(sender)); return true;
        default: return false;
        }
    }

private:
    // Both strings are initialised before the constructor body runs, which already needs them to
    // look up the unit.
    const QString kDialog = QStringLiteral("Edit.Dialog");
    const QString kUnitKey = QStringLiteral("pref dialog window panel unit");
    std::unique_ptr<ZBLengthIO> mWindOffsetIO;
};

// ---- "print"

class ZBPrintPrefPanel : public ZBPrefPanel {
public:
    ZBPrintPrefPanel(ZBPrefWindow* owner, QWidget* view) : ZBPrefPanel(owner, view)
    {
        mMarginIO = std::make_unique<ZBLengthIO>(view, 715, rememberedUnit(kPrint, kUnitKey), 711, 4);
        const QMarginsF& m = dd().printMargin();
        // The order left, top, right, bottom must match tags 711 to 714, because panelAction
        // assigns the sides by tag.
        mMarginIO->writePts({m.left(), m.top(), m.right(), m.bottom()});
        setup_NoteFormat_withOnTag_showsFlag(ZBPrintNoteFormat::headerFormat(), 721, dd().printsHeader());
        setup_NoteFormat_withOnTag_showsFlag(ZBPrintNoteFormat::footerFormat(), 731, dd().printsFooter());
        setBool_forTag(ZBPrintTextView::printPanelShowsPreview(), 750);
    }

    // Fills one block of note controls. With onTag 731, for example, the texts go to 732 to 734,
    // the separation to 735, the font button is 736 and the size field 737.
    void setup_NoteFormat_withOnTag_showsFlag(ZBPrintNoteFormat& format, long onTag, bool flag)
    {
        if (auto* button = dynamic_cast<ZBFontButton*>(ctrlWithTag(onTag + 5))) {
            button->setShowsFontSize(false);
            button->setCurrentNSFont(format.noteFont());
        }
        setBool_forTag(flag, onTag);
        for (int pos = 0; pos < 3; ++pos) {
            auto* field = dynamic_cast<ZBStyledTextField*>(ctrlWithTag(onTag + 1 + pos));
            if (!field)
                continue;
            int16_t face = 0;
            // The call returns the text and fills in the face as well, so it must come before
            // setFontFace.
            field->setText(format.formatAtPos_face(pos, &face));
            field->setFontFace(uint16_t(face));
            // A change of face is sent through panelAction as if the text had been edited, so text
            // and face are stored together.
            field->setOnFaceChange([this](ZBStyledTextField* f) { panelAction(f); });
        }
        setFloatDecimals_forTag(1, onTag + 6);
        setDouble_forTag(format.noteFont().pointSizeF(), onTag + 6);
        setFloatDecimals_forTag(1, onTag + 4);
        setDouble_forTag(format.noteSeparation(), onTag + 4);
    }

    void updatePanel() override
    {
        ZBStyledTextField::checkUpdateForWindow(window());
        // The two switches are read again from the defaults at each update, so the boxes follow
        // the stored state.
        setBool_forTag(dd().printsHeader(), 721);
        setBool_forTag(dd().printsFooter(), 731);
    }

    bool panelAction(QWidget* sender) override
    {
        const long tag = tagOf(sender);
        if (tag >= 711 && tag <= 714) {
            const double v = verifiedValueForItem_min_max(sender, 0, 1000);
            // The margins are stored as a whole, so the other three sides are carried over from
            // the current value.
            QMarginsF m = dd().printMargin();
            if (tag == 711)
                m.setLeft(v);
            else if (tag == 712)
                m.setTop(v);
            else if (tag == 713)
                m.setRight(v);
            else
                m.setBottom(v);
            dd().setPrintMargin(m);
            return true;
        }
        if (tag == 715) {
            mMarginIO->swapValues();
            rememberUnit(kPrint, kUnitKey, mMarginIO->currentUnit());
            return true;
        }
        if (tag == 750) {
            ZBPrintTextView::setPrintPanelShowsPreview(read_Bool(sender));
            return true;
        }
        // Lets through only the two note blocks, 721 to 727 and 731 to 737. The tags between them,
        // 728 to 730, belong to neither, and without this test they would be taken for header
        // offsets 7 to 9 or for the footer's range.
        if (tag < 721 || tag > 737 || tag == 728 || tag == 729 || tag == 730)
            return false;
        const bool header = tag < 731;
        ZBPrintNoteFormat& format = header ? ZBPrintNoteFormat::headerFormat() : ZBPrintNoteFormat::footerFormat();
        // The offset in the block picks the setting for header and footer alike: tag 734 gives 734
        // - 731 = 3, a text field, and its position is then 734 - 732 = 2, the last of the three.
        switch (tag - (header ? 721 : 731)) {
        case 0: header ? dd().setPrintsHeader(read_Bool(sender)) : dd().setPrintsFooter(read_Bool(sender)); return true;
        case 1:
        case 2:
        case 3:
            if (auto* field = dynamic_cast<ZBStyledTextField*>(sender))
                format.setFormatAtPos_text_face(int(tag - (header ? 722 : 732)), field->text(),
                                                int16_t(field->fontFace()));
            return true;
        case 4: format.setNoteSeparation(verifiedValueForItem_min_max(sender, 0, 1000)); return true;
        case 5:
            if (auto* button = dynamic_cast<ZBFontButton*>(sender); button && button->currentFont())
                if (std::optional<QFont> font =
                        fontForName(button->currentFont()->postscriptName(), format.noteFont().pointSizeF()))
                    format.setNoteFont(*font);
            return true;
        case 6: {
            const double v = read_Double(sender);
            // A font needs a point size above zero. For zero or a negative number, the field is
            // set back to the current size.
            if (v > 0) {
                QFont font = format.noteFont();
                font.setPointSizeF(v);
                format.setNoteFont(font);
            } else {
                write_Double(sender, format.noteFont().pointSizeF());
            }
            return true;
        }
        default: return false;
        }
    }

private:
    const QString kPrint = QStringLiteral("Edit.Print");
    const QString kUnitKey = QStringLiteral("margin unit");
    // Converts between the stored points and the unit shown in the four margin fields. It is made
    // in the constructor, and panelAction uses it without a null test.
    std::unique_ptr<ZBLengthIO> mMarginIO;
};

}  // namespace

std::unique_ptr<ZBPrefPanel> makeWindPrefPanel(ZBPrefWindow* owner, QWidget* view)
{
    return std::make_unique<ZBWindPrefPanel>(owner, view);
}
std::unique_ptr<ZBPrefPanel> makePrintPrefPanel(ZBPrefWindow* owner, QWidget* view)
{
    return std::make_unique<ZBPrintPrefPanel>(owner, view);
}
