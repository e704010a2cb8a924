// The editing panels: "edit", "font", "find" and "menu".
#include "ZBPrefPanels.h"

#include "PrefShared.h"
#include "ZAttrString.h"
#include "ZBAlert.h"
#include "ZBAppDelegate.h"
#include "ZBBiFont.h"
#include "ZBColorWell.h"
#include "ZBDocDefaults.h"
#include "ZBEditPaletteSettings.h"
#include "ZBFindPanel.h"
#include "ZBFont.h"
#include "ZBInputDlog.h"
#include "ZBLayoutManager.h"
#include "ZBToolbarControls.h"
#include "ZFindEngine.h"
#include "ZIconImages.h"
#include "ZMainPrefs.h"
#include "ZSpellChecker.h"
#include "ZTeXCSHash.h"
#include "ZTag.h"
#include "ZTextPrefLists.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QListView>

#include <cmath>

namespace {

const QString kDialogGroup = QStringLiteral("Edit.Dialog");
// The menu panel reads and stores its held values under this group, so the constructor and the
// action cases must use the same one.
const QString kMenuGroup = QStringLiteral("Edit.Menu");

// A value that is missing or not a boolean reads as false, which shows as an unticked box.
bool heldBool(const QString& group, const QString& key)
{
    return heldPrefValue(group, key).boolean().value_or(false);
}

// Real and integer values are both tried because both are stored below: takeCount holds an
// int64_t, the timing field 622 a double. The fallback comes back for a value that is neither,
// which includes a missing one.
double heldNumber(const QString& group, const QString& key, double fallback)
{
    const PlistValue v = heldPrefValue(group, key);
    if (const std::optional<double> d = v.real())
        return *d;
    if (const std::optional<int64_t> i = v.integer())
        return double(*i);
    return fallback;
}

// "%.1f" without a trailing ".0".
QString trimmedNumber(double value)
{
    // The rounding to one decimal comes first, so 12.04 becomes "12.0" and then "12", while 10.5
    // stays "10.5".
    QString s = QString::asprintf("%.1f", value);
    if (s.endsWith(QLatin1String(".0")))
        s.chop(2);
    return s;
}

// Selects the item tagged with the value; without one the extra item 9998 shows the value.
void refreshValuePopup(QComboBox* popUp, long tag, const QString& extraTitle)
{
    // The callers pass the result of a cast, which is null when the page has no pop-up with that
    // tag.
    if (!popUp)
        return;
    const int extra = menuItemWithTag(popUp, 9998);
    const int found = menuItemWithTag(popUp, tag);
    auto* view = qobject_cast<QListView*>(popUp->view());
    // 9998 and 9999 mark special items, not values, so a value that happens to round to one of
    // them must not select it as a match. A size of 999.8 pt, for instance, gives the tag 9998 and
    // is shown through the extra item instead.
    if (found >= 0 && tag != 9998 && tag != 9999) {
        popUp->setCurrentIndex(found);
        // The extra row is hidden in the list view but stays in the model, so item indexes don't
        // shift and the row can be shown again later.
        if (extra >= 0 && view)
            view->setRowHidden(extra, true);
    } else if (extra >= 0) {
        // The title is rewritten on each pass through here, since the item may still carry the
        // text of an earlier unlisted value.
        popUp->setItemText(extra, extraTitle);
        if (view)
            view->setRowHidden(extra, false);
        popUp->setCurrentIndex(extra);
    }
}

// A missing colour becomes black, so a colour well is given a valid colour in either case. No
// alpha is passed, which leaves the result opaque.
QColor qcolorOf(const std::shared_ptr<const ZColor>& c)
{
    return c ? QColor::fromRgbF(float(c->red), float(c->green), float(c->blue)) : QColor(Qt::black);
}

// ---- "edit"

class ZBEditPrefPanel : public ZBPrefPanel {
public:
    // Fills the controls from the settings in force. The tags are the link to panelAction, which
    // stores a changed control under the same number, so a new option needs a line in both places.
    ZBEditPrefPanel(ZBPrefWindow* owner, QWidget* view) : ZBPrefPanel(owner, view)
    {
        setBool_forTag(dd().wrapsLine(), 210);
        setBool_forTag(dd().autoIndents(), 212);
        setFloatDecimals_forTag(1, 220);
        setDouble_forTag(dd().tabNumChars(), 220);
        setBool_forTag(dd().smartInsertsDeletes(), 230);
        setBool_forTag(dd().smartInsertsDeletesAll(), 231);
        setBool_forTag(dd().checksBracket(), 250);
        setText_forTag(dd().balanceChars(), 251);
        // The timing gets two decimals, as its range in panelAction is just 0 to 1.
        setFloatDecimals_forTag(2, 252);
        setDouble_forTag(dd().bracketTiming(), 252);
        setBool_forTag(ZCloseSymbolPref::closeSymbolsEnabled(), 260);
        setBool_forTag(ZBEditPaletteSettings::shared().restores, 270);
        setBool_forTag(ZBEditPaletteSettings::shared().multiple, 271);
    }

    // Stores the changed control at once; there is no separate apply step. The result tells
    // whether the tag belongs to this panel, so a tag without a case must give false.
    bool panelAction(QWidget* sender) override
    {
        switch (tagOf(sender)) {
        case 210: dd().setWrapsLine(read_Bool(sender)); return true;
        case 212: dd().setAutoIndents(read_Bool(sender)); return true;
        case 220: dd().setTabNumChars(verifiedValueForItem_min_max(sender, 1, 255)); return true;
        case 230:
            dd().setSmartInsertsDeletes(read_Bool(sender));
            // The two smart insert settings are followed by an adjustment of the documents; the
            // other cases here change the setting alone.
            ZBAppDelegate::adjustAllDocumentsToEnvironment();
            return true;
        case 231:
            dd().setSmartInsertsDeletesAll(read_Bool(sender));
            ZBAppDelegate::adjustAllDocumentsToEnvironment();
            return true;
        case 250: dd().setChecksBracket(read_Bool(sender)); return true;
        case 251:
            dd().setBalanceChars(read_Text(sender));
            // The field is rewritten from the defaults after the store, so it shows the characters
            // actually held even if they differ from the typed ones.
            write_Text(sender, dd().balanceChars());
            return true;
        case 252: dd().setBracketTiming(verifiedValueForItem_min_max(sender, 0, 1)); return true;
        case 260: ZCloseSymbolPref::setCloseSymbolsEnabled(read_Bool(sender)); return true;
        case 262: ZCloseSymbolPref::shared().openEditor(); return true;
        // These two settings are plain members of the shared object, so the assignment is the
        // whole store.
        case 270: ZBEditPaletteSettings::shared().restores = read_Bool(sender); return true;
        case 271: ZBEditPaletteSettings::shared().multiple = read_Bool(sender); return true;
        default: return false;
        }
    }
};

// ---- "font"

class ZBCharPrefPanel : public ZBPrefPanel {
public:
    // The font buttons and both pop-ups are filled through helpers because they are refreshed
    // again, or need a substitute, outside a plain value copy. The remaining controls take their
    // value directly.
    ZBCharPrefPanel(ZBPrefWindow* owner, QWidget* view) : ZBPrefPanel(owner, view)
    {
        setBool_forTag(dd().isMonoStyled(), 300);
        const ZBDocFontPair& pair = dd().biFont();
        setButtonFont(305, pair.romanName);
        setButtonFont(306, pair.kanjiName);
        refreshSizePopup();
        refreshScalePopup();
        selectSubTag_forTag(dd().fontSizeAdjustMode(), 319);
        setBool_forTag(dd().showsTeXColor(), 320);
        setBool_forTag(dd().printsTeXColor(), 321);
        setText_forTag(ZBLayoutManager::texSpecialCharacters(), 322);
        // Categories 1 to 5 belong to the wells 331 to 335. The colour cases in panelAction undo
        // this with tag - 330, so the two must change together.
        for (int category = 1; category <= 5; ++category)
            if (auto* well = dynamic_cast<ZBColorWell*>(ctrlWithTag(330 + category)))
                well->setColor(qcolorOf(dd().colorForTeX(category)));
    }

    // Shows a stored font name on a font button. If neither the named font nor its substitute is
    // valid, the button keeps what it showed; the stored name is not changed in any case.
    void setButtonFont(long tag, const QString& name)
    {
        auto* button = dynamic_cast<ZBFontButton*>(ctrlWithTag(tag));
        if (!button)
            return;
        button->setShowsFontSize(false);
        // A stored font that is not installed shows as the font the documents use instead.
        ZBFont* font = ZBFont::findFontFromName(name);
        if (!font || !font->isValid())
            font = findSuiteFont(name);
        if (font && font->isValid())
            button->setCurrentFont_size(font, dd().biFont().size);
    }

    void refreshSizePopup()
    {
        // Size items are tagged in tenths of a point: 10.5 pt looks for the tag 105, and case 310
        // divides by 10 to get back to 10.5. Rounding keeps a product such as 104.9999 from
        // missing its item.
        const double size = dd().biFont().size;
        refreshValuePopup(qobject_cast<QComboBox*>(ctrlWithTag(310)), std::lround(size * 10),
                          QStringLiteral("%1 pt").arg(trimmedNumber(size)));
    }

    void refreshScalePopup()
    {
        // Scale items are tagged in whole percent, so 1.25 looks for the tag 125. A scale of 0.333
        // looks for 33, and without such an item the extra one reads "33.3%".
        const double scale = dd().sizingScale();
        refreshValuePopup(qobject_cast<QComboBox*>(ctrlWithTag(315)), std::lround(scale * 100),
                          QStringLiteral("%1%").arg(trimmedNumber(scale * 100)));
    }

    // The roman (305) or kanji (306) half from its button; a font with a face is first
    // replaced by its plain member, also on the button.
    void applyFontButton(ZBFontButton* button, bool roman)
    {
        ZBFont* font = button->currentFont();
        if (!font)
            return;
        // If the plain member is missing or invalid, the font with its face is stored as it is.
        if (font->qdFace() != 0) {
            if (ZBFont* plain = font->fontWithQDFace(0); plain && plain->isValid()) {
                font = plain;
                button->setCurrentFont_size(font, 0);
            }
        }
        // One half is named per call and the other is passed as a null string, so a press on one
        // button hands over no name for the other script.
        if (roman)
            dd().setBiFontNameBase_kanji(font->postscriptName(), QString());
        else
            dd().setBiFontNameBase_kanji(QString(), font->postscriptName());
    }

    // Asks for a size or a scale in a sheet. The value arrives in a callback that uses this panel,
    // so the panel has to exist until the sheet has reported.
    void askValue(bool size)
    {
        std::shared_ptr<ZBInputDlog> input = ZBInputDlog::inputDialogWithKey(
            size ? QStringLiteral("Input_FontSize") : QStringLiteral("Input_ViewScaling"));
        if (!input)
            return;
        // A size is entered with one decimal between 1 and 100 points. A scale is entered as a
        // percentage but kept as a factor, so its limits 0.1 and 10 stand for 10% and 1000%.
        input->setPrecision_withPercent(size ? 1 : 2, !size);
        input->setMinValue_maxValue(size ? 1 : 0.1, size ? 100 : 10);
        const double current = size ? dd().biFont().size : dd().sizingScale();
        input->beginSheetForReceiver_window_value(
            [this, size](const QVariant& result) {
                // An invalid result means that no value was given, and the setting stays as it
                // was.
                if (result.isValid()) {
                    if (size)
                        dd().setFontSize(result.toDouble());
                    else
                        dd().setSizingScale(result.toDouble());
                }
                // Runs with or without a new value: the pop-up may need a new title in its extra
                // item, or must return from the item that opened the sheet.
                size ? refreshSizePopup() : refreshScalePopup();
            },
            window(), QVariant(current));
    }

    bool panelAction(QWidget* sender) override
    {
        const long tag = tagOf(sender);
        switch (tag) {
        case 300: dd().setIsMonoStyled(read_Bool(sender)); return true;
        case 305:
        case 306:
            if (auto* button = dynamic_cast<ZBFontButton*>(sender))
                applyFontButton(button, tag == 305);
            return true;
        case 310: {
            const long item = selected_Tag(sender);
            // 9999 opens the sheet. 9998 merely displays the value in use, and taking it as a size
            // would store 999.8 pt. Tags of zero or below carry no size and are ignored too.
            if (item == 9999)
                askValue(true);
            else if (item > 0 && item != 9998)
                dd().setFontSize(double(item) / 10.0);
            // Needed after each choice: a listed size hides the extra item, and after 9999 the
            // pop-up goes back to the size in force rather than staying on the command.
            refreshSizePopup();
            return true;
        }
        case 315: {
            // Works like the size pop-up, but the tag is a percentage: 125 is stored as 1.25.
            const long item = selected_Tag(sender);
            if (item == 9999)
                askValue(false);
            else if (item > 0 && item != 9998)
                dd().setSizingScale(double(item) / 100.0);
            refreshScalePopup();
            return true;
        }
        case 319: dd().setFontSizeAdjustMode(int32_t(selected_Tag(sender))); return true;
        case 320:
            // The setting is stored before the hash is rebuilt, and the documents are adjusted
            // last, so that both steps run with the new value in place.
            dd().setShowsTeXColor(read_Bool(sender));
            rebuildTeXCSNameHash(sharedTeXCSHash());
            ZBAppDelegate::adjustAllDocumentsToEnvironment();
            return true;
        case 321: dd().setPrintsTeXColor(read_Bool(sender)); return true;
        case 322: {
            const QString text = read_Text(sender);
            // The layout manager takes the text first. Its own version is then read back for the
            // settings and the field, so all three agree even if it keeps something other than
            // what was typed.
            ZBLayoutManager::setTeXSpecialCharacters(&text);
            ZAppSettings::shared().texSpecialCharacters = ZBLayoutManager::texSpecialCharacters();
            write_Text(sender, ZBLayoutManager::texSpecialCharacters());
            ZBAppDelegate::adjustAllDocumentsToEnvironment();
            return true;
        }
        case 331:
        case 332:
        case 333:
        case 334:
        case 335:
            if (auto* well = dynamic_cast<ZBColorWell*>(sender)) {
                // The conversion makes the components red, green and blue whatever colour model
                // the well returned. Alpha is not carried over.
                const QColor c = well->color().toRgb();
                // The well's tag gives the category: 333 stores category 3.
                dd().setColor_forTeX(ZColor::make(c.redF(), c.greenF(), c.blueF()), int(tag - 330));
                ZBAppDelegate::adjustAllDocumentsToEnvironment();
            }
            return true;
        default: return false;
        }
    }
};

// ---- "find"

class ZBDeleteFindHistory_Controller {
public:
    static void beginSheet_ForWindow(QWidget* window)
    {
        std::unique_ptr<ZBAlert> alert = ZBAlert::alertWithTemplateName(QStringLiteral("Alert_DeleteHistory"));
        // The callback captures nothing, so it does not depend on the panel that opened the sheet.
        alert->beginSheetModalForWindow(window, [](int response) { deleteHistorySheet_DidEnd_response(response); });
        alert.release();  // deletes itself after the callback
    }
    static void deleteHistorySheet_DidEnd_response(int response)
    {
        // Just the response 1000 deletes the history; with another response the sheet closes
        // without effect.
        if (response == 1000)
            ZBFindPanel::deleteFindHistory();
    }
};

// Unlike the edit and font panels, this one keeps nothing in the document defaults: its options go
// through free functions for searching and spelling, and two of its buttons lead to a sheet and an
// editor of their own.
class ZBFindPrefPanel : public ZBPrefPanel {
public:
    ZBFindPrefPanel(ZBPrefWindow* owner, QWidget* view) : ZBPrefPanel(owner, view)
    {
        setBool_forTag(findEntersSelection(), 410);
        setLong_forTag(findHistoryMaxCount(), 411);
        // The boxes show the opposite of the setting: ticked means that math or command names are
        // checked, not skipped. The cases 421 and 422 negate again when they store.
        setBool_forTag(!spellSkipsMath(), 421);
        setBool_forTag(!spellSkipsCSNames(), 422);
    }

    bool panelAction(QWidget* sender) override
    {
        switch (tagOf(sender)) {
        case 410: setFindEntersSelection(read_Bool(sender)); return true;
        case 411: {
            // The fraction is dropped after the range check, so 12.7 becomes 12. With the minimum
            // at 1, the result cannot fall to 0. The field is then rewritten to show the whole
            // number that is stored.
            const double v = std::trunc(verifiedValueForItem_min_max(sender, 1, 1000));
            write_Long(sender, long(v));
            setFindHistoryMaxCount(int(v));
            return true;
        }
        case 412: ZBDeleteFindHistory_Controller::beginSheet_ForWindow(window()); return true;
        case 421: setSpellSkipsMath(!read_Bool(sender)); return true;
        case 422: setSpellSkipsCSNames(!read_Bool(sender)); return true;
        case 430: ZMathRangePref::shared().openEditor(); return true;
        default: return false;
        }
    }
};

// ---- "menu"

class ZBMenuPrefPanel : public ZBPrefPanel {
public:
    // The numbers given here are shown while no usable value is held; showing them does not store
    // them. Values for whole-number fields are cut, not rounded, by the cast to long.
    ZBMenuPrefPanel(ZBPrefWindow* owner, QWidget* view) : ZBPrefPanel(owner, view)
    {
        setIcon(610, QStringLiteral("Image_IndexMenu"));
        setIcon(612, QStringLiteral("Image_IndexMenu"));
        setIcon(615, QStringLiteral("Image_Reference"));
        setIcon(616, QStringLiteral("Image_PullDown"));
        setLong_forTag(long(heldNumber(kMenuGroup, QStringLiteral("auto menus width"), 50)), 617);
        setLong_forTag(long(heldNumber(kMenuGroup, QStringLiteral("index menu max count"), 50)), 611);
        setLong_forTag(long(heldNumber(kMenuGroup, QStringLiteral("reference menu max count"), 100)), 613);
        setLong_forTag(long(heldNumber(kMenuGroup, QStringLiteral("reference menu left width"), 6)), 614);
        setFloatDecimals_forTag(2, 622);
        setDouble_forTag(heldNumber(kMenuGroup, QStringLiteral("contextual menu timing"), 0.8), 622);
        setLong_forTag(long(heldNumber(kMenuGroup, QStringLiteral("color palette accuracy"), 2)), 632);
        setBool_forTag(heldBool(kMenuGroup, QStringLiteral("prefers morvane menukeys")), 650);
    }

    // A tag without a button on the page is passed over, so a page may leave one out.
    void setIcon(long tag, const QString& name)
    {
        if (auto* button = qobject_cast<QAbstractButton*>(ctrlWithTag(tag)))
            setButtonIcon(button, name, 12);
    }

    // A whole-number field in the range, stored under the key; true when the value changed.
    bool takeCount(QWidget* sender, const char* key, double minimum, double maximum)
    {
        const QString k = QString::fromLatin1(key);
        // The old value has to be read before the store below. Here a missing value counts as 0,
        // not as the number the constructor shows: with nothing held, confirming a displayed 50
        // compares 50 with 0 and reports a change.
        const double old = heldNumber(kMenuGroup, k, 0);
        const double v = std::trunc(verifiedValueForItem_min_max(sender, minimum, maximum));
        write_Long(sender, long(v));
        // The value is stored even when it is unchanged; the result just tells the caller whether
        // to pass the change on.
        setHeldPrefValue(kMenuGroup, k, PlistValue(int64_t(v)));
        return v != old;
    }

    bool panelAction(QWidget* sender) override
    {
        // clang-format off
        switch (tagOf(sender)) {
        case 610: ZIndexMenuPref::shared().openEditor(); return true;
        case 611:
            // The index menu is told of a change in its count or in the common width (case 617),
            // and not when the same number is entered again.
            if (takeCount(sender, "index menu max count", 0, 1000))
                ZIndexMenuPref::shared().noteChange();
            return true;
        // These buttons get an icon but have no work to do here. Returning true still claims their
        // action for this panel.
        case 612:
        case 615: return true;
        case 613: takeCount(sender, "reference menu max count", 0, 1000); return true;
        // The left part can be no wider than the whole, so its upper limit is the number now in
        // field 617: with 50 there, the range is 0 to 50.
        case 614: takeCount(sender, "reference menu left width", 0, double(longForTag(617))); return true;
        case 616: varietyMenuPref().openEditor(); return true;
        case 617:
            if (takeCount(sender, "auto menus width", 10, 255))
                ZIndexMenuPref::shared().noteChange();
            return true;
        case 621: contextEditMenuPref().openEditor(); return true;
        case 622:
            // Stored as a real number, unlike the counts, so that fractions of the range 0 to 60
            // survive.
            setHeldPrefValue(kMenuGroup, QStringLiteral("contextual menu timing"),
                             PlistValue(verifiedValueForItem_min_max(sender, 0, 60)));
            return true;
        case 632: setHeldPrefValue(kMenuGroup, QStringLiteral("color palette accuracy"), PlistValue(int64_t(read_Long(sender)))); return true;
        case 640: ZMenuKeyPref::shared().openEditor(); return true;
        case 650: setHeldPrefValue(kMenuGroup, QStringLiteral("prefers morvane menukeys"), PlistValue(read_Bool(sender))); return true;
        default: return false;
        }
        // clang-format on
    }
};

}  // namespace

// The panel classes are local to this file, so these makers are the way for other files to create
// them. Ownership passes to the caller.
std::unique_ptr<ZBPrefPanel> makeEditPrefPanel(ZBPrefWindow* owner, QWidget* view)
{
    return std::make_unique<ZBEditPrefPanel>(owner, view);
}
std::unique_ptr<ZBPrefPanel> makeCharPrefPanel(ZBPrefWindow* owner, QWidget* view)
{
    return std::make_unique<ZBCharPrefPanel>(owner, view);
}
std::unique_ptr<ZBPrefPanel> makeFindPrefPanel(ZBPrefWindow* owner, QWidget* view)
{
    return std::make_unique<ZBFindPrefPanel>(owner, view);
}
std::unique_ptr<ZBPrefPanel> makeMenuPrefPanel(ZBPrefWindow* owner, QWidget* view)
{
    return std::make_unique<ZBMenuPrefPanel>(owner, view);
}

// The order of this list matters, and it differs from that of the table in makePrefPanel. A new
// panel needs its identifier in both, or it is either not listed or comes back as null.
const QStringList& prefPanelIdentifiers()
{
    static const QStringList list = {"file",  "edit", "font",       "find",   "window", "menu",
                                     "print", "tex",  "tex-detail", "script", "environ"};
    return list;
}

// Looks the identifier up by an exact, case-sensitive comparison. The table is built once, on the
// first call, and its order has no effect because the names are distinct.
std::unique_ptr<ZBPrefPanel> makePrefPanel(const QString& identifier, ZBPrefWindow* owner, QWidget* view)
{
    using Maker = std::unique_ptr<ZBPrefPanel> (*)(ZBPrefWindow*, QWidget*);
    // clang-format off
    static const std::vector<std::pair<QString, Maker>> makers = {
        {"edit", makeEditPrefPanel}, {"font", makeCharPrefPanel}, {"find", makeFindPrefPanel}, {"menu", makeMenuPrefPanel},
        {"window", makeWindPrefPanel}, {"print", makePrintPrefPanel}, {"file", makeFilePrefPanel},
        {"environ", makeEnvPrefPanel}, {"script", makeScriptPrefPanel}, {"tex", makeTeXPrefPanel},
        {"tex-detail", makeTeXDetailPrefPanel}};
    // clang-format on
    for (const auto& [name, maker] : makers)
        if (name == identifier)
            return maker(owner, view);
    // Callers must be ready for null, the answer to an identifier that is not in the table.
    return nullptr;
}
