// What the editing view puts on the clipboard and in drags, and what it takes from them:
// styled text with the editor's own style list, RTF, HTML and plain text, graphics cells,
// file paths; dragging the selection and dropping onto the view.
#include "ZBEditView.h"

#include "PlistCodec.h"
#include "StringUtils.h"
#include "ZBCaretOverlay.h"
#include "ZBEditViewDelegate.h"
#include "ZBFileTypes.h"
#include "ZBGraphicsCell.h"
#include "ZBGraphicsSource.h"
#include "ZBQDAttributes.h"
#include "ZBStyleAttributes.h"
#include "ZBStylePlist.h"
#include "ZEditTextStorage.h"
#include "ZStyledExchange.h"

#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QUrl>

namespace {

// The pointer is borrowed, so callers keep the result of docFRef() in a local variable for as long
// as they use it.
ZBFileRef* rawDocRef(const ZBFileRefPtr& doc)
{
    return doc.get();
}

// Yen signs become backslashes and every line break a line feed; the characters that stay
// keep their attributes.
void normalisePastedAttributedText(ZAttrString* text)
{
    // The scan reads this copy, which keeps the original characters, and goes from the end to the
    // start. A deletion therefore shifts only positions already dealt with.
    const QString s = text->string();
    for (qsizetype i = s.size() - 1; i >= 0; --i) {
        const QChar c = s[i];
        if (c == QChar(0x00A5)) {
            text->replaceCharacters({uint64_t(i), 1}, QStringLiteral("\\"));
        } else if (c == u'\r') {
            // In a CR LF pair the CR is dropped and the LF stays, so "a\r\nb" becomes "a\nb" with
            // one break, not two. A lone CR is replaced.
            if (i + 1 < s.size() && s[i + 1] == u'\n')
                text->deleteCharacters({uint64_t(i), 1});
            else
                text->replaceCharacters({uint64_t(i), 1}, QStringLiteral("\n"));
        } else if (c == u'\x0B' || c == u'\x0C' || c == QChar(0x85) || c == QChar(0x2028) || c == QChar(0x2029)) {
            text->replaceCharacters({uint64_t(i), 1}, QStringLiteral("\n"));
        }
    }
}

// Runs that another program sent without a font we have take the pair's members (kanji for
// Japanese characters), keeping the size and the face they came with.
void giveFontlessRunsThePair(ZAttrString* text, const ZBBiFont& pair)
{
    // The runs are collected first and changed afterwards, because giving them fonts alters the
    // very runs being enumerated.
    std::vector<std::pair<ZRange, PlistDict>> runs;
    text->enumerateRuns({0, uint64_t(text->length())}, [&](const PlistDict& d, ZRange r) {
        if (!fontOfAttributes(d))
            runs.emplace_back(r, d);
    });
    for (const auto& [r, d] : runs) {
        const PlistValue* size = d.number_ForKey(ZAttr::FontSize);
        const double pointSize = size ? size->real().value_or(pair.fontSize()) : pair.fontSize();
        applyBiFontToRange(text, r, pair, qdFaceFromAttributes(d));
        // The size goes on after the pair, so that the run's own size is the one that stays: a run
        // sent at 18 with a pair of 12 ends at 18. A run that brought no size gets the pair's.
        text->addAttribute(ZAttr::FontSize, PlistValue(pointSize), r);
    }
}

// A missing format, unreadable data and a plist that is no dictionary all give no value, so
// callers treat damaged data as if no style list had come.
std::optional<PlistDict> stylePlistOfPasteboard(const QMimeData* pasteboard)
{
    if (!pasteboard || !pasteboard->hasFormat(kZMimeStyles))
        return std::nullopt;
    const PlistReadResult read = readPlist(pasteboard->data(kZMimeStyles));
    if (!read.ok() || !read.value.dict())
        return std::nullopt;
    return *read.value.dict();
}

// Follows the same rules as the style list, for the record that describes a single graphic.
std::optional<PlistDict> graphicsPlistOfPasteboard(const QMimeData* pasteboard)
{
    if (!pasteboard || !pasteboard->hasFormat(kZMimeGraphics))
        return std::nullopt;
    const PlistReadResult read = readPlist(pasteboard->data(kZMimeGraphics));
    if (!read.ok() || !read.value.dict())
        return std::nullopt;
    return *read.value.dict();
}

// Drag operations in the terms of the drop rules: copy 1, link 2, generic 4, move 16.
int dragOperationsOfActions(Qt::DropActions actions)
{
    // The results add up: a source that offers copy and move gives 1 + 16 = 17. A test such as ops
    // == 1 therefore means that copy is the only thing offered.
    int ops = 0;
    if (actions & Qt::CopyAction)
        ops |= 1;
    if (actions & Qt::LinkAction)
        ops |= 2;
    if (actions & Qt::MoveAction)
        ops |= 16;
    return ops;
}

}  // namespace

// ---- writing

QStringList ZBEditView::writablePasteboardTypes() const
{
    // Plain text is always offered, and the other types depend on what the selection holds.
    // writeSelectionToPasteboard_type produces the data for each type listed here, so a type added
    // in one place needs its branch in the other.
    const ZRange sel = selectedRange();
    const ZAttrString text = textStorage(sel);
    QStringList types{QStringLiteral("text/plain")};
    uint64_t cellAt = 0;
    const bool hasCell = findAttachmentInRange(text, 0, uint64_t(text.length()), &cellAt) != nullptr;
    // The editor's own style list is added only for what the common formats cannot carry, namely
    // graphics cells and frame colours.
    if (hasCell || findFrameColorInRange(text, 0, uint64_t(text.length())))
        types << kZMimeStyles;
    if (hasCell || !isMonoStyled())
        types << kZMimeRTF << kZMimeHTML;
    // A graphic is offered as such only if it is the whole selection. One with text around it
    // travels in the style list.
    if (hasCell && text.length() == 1) {
        types << kZMimeGraphics;
        // The graphic's own type carries the contents of its file.
        if (ZBGraphicsCell* cell = graphicsCellOfAttachment_(attachmentOfAttributes(text.attributesAtIndex(0))))
            if (const QString own = cell->pboardType(); !own.isEmpty() && !types.contains(own))
                types << own;
    }
    return types;
}

// Writes the selection in one type and returns whether data was put on the pasteboard. A type that
// none of the fixed branches knows is compared with the own type of a single selected graphic.
bool ZBEditView::writeSelectionToPasteboard_type(QMimeData* pasteboard, const QString& type) const
{
    const ZRange sel = selectedRange();
    const ZAttrString text = textStorage(sel);
    if (type == QLatin1String("text/plain")) {
        pasteboard->setText(text.string());
        return true;
    }
    if (type == kZMimeStyles) {
        ZBQDAttributes model;
        const bool mono = isMonoStyled();
        model.storeAttributesOfString_range_fontBaseSize_requiredStyles_monoStyled(text, {0, uint64_t(text.length())},
                                                                                   0, mono ? 64 : 96, mono);
        const ZBFileRefPtr doc = docFRef();
        const bool backups = mDelegate && mDelegate->backupsGraphicsLocs();
        const PlistDict plist =
            attributesPlistForDocFRef_biFont_backupsGraphicsLocs(model, rawDocRef(doc), nullptr, backups);
        const QByteArray bytes = writePlist(PlistValue(plist), PlistFormat::XML);
        // Empty output counts as failure, so no empty style list is offered that a reader would
        // then try to use.
        if (bytes.isEmpty())
            return false;
        pasteboard->setData(kZMimeStyles, bytes);
        return true;
    }
    if (type == kZMimeRTF) {
        pasteboard->setData(kZMimeRTF, rtfFromAttributedText(text));
        return true;
    }
    if (type == kZMimeHTML) {
        pasteboard->setHtml(htmlFromAttributedText(text));
        return true;
    }
    if (type == kZMimeGraphics) {
        // Needs a selection of exactly one character that carries an attachment, and a hook that
        // can describe it.
        const ZAttachmentPtr cell = text.length() == 1 ? attachmentOfAttributes(text.attributesAtIndex(0)) : nullptr;
        if (!cell || !styleGraphicsHooks().plistOfAttachment)
            return false;
        const ZBFileRefPtr doc = docFRef();
        const bool backups = mDelegate && mDelegate->backupsGraphicsLocs();
        const std::optional<PlistDict> plist = styleGraphicsHooks().plistOfAttachment(cell, rawDocRef(doc), backups);
        if (!plist)
            return false;
        pasteboard->setData(kZMimeGraphics, writePlist(PlistValue(*plist), PlistFormat::XML));
        return true;
    }
    // Last resort: the contents of the graphic's file, if the requested type is the graphic's own
    // and the file can be read.
    if (text.length() == 1)
        if (ZBGraphicsCell* cell = graphicsCellOfAttachment_(attachmentOfAttributes(text.attributesAtIndex(0))))
            if (cell->pboardType() == type)
                if (const std::optional<QByteArray> data = cell->readGraphicsData()) {
                    pasteboard->setData(type, *data);
                    return true;
                }
    return false;
}

// The caller owns the result and passes it on to the clipboard or to a drag, which take it over. A
// type that cannot be written is simply left out.
QMimeData* ZBEditView::mimeDataForSelection() const
{
    auto* data = new QMimeData;
    for (const QString& type : writablePasteboardTypes())
        writeSelectionToPasteboard_type(data, type);
    return data;
}

// Qt's text edit asks here for the data of its own copy and cut, so these carry the same types as
// copySelection.
QMimeData* ZBEditView::createMimeDataFromSelection() const
{
    return mimeDataForSelection();
}

void ZBEditView::copySelection()
{
    // An empty selection leaves the clipboard as it is instead of clearing it.
    if (selectedRange().length == 0)
        return;
    QApplication::clipboard()->setMimeData(mimeDataForSelection());
}

void ZBEditView::copyAsPlainText()
{
    const ZRange sel = selectedRange();
    if (sel.length == 0)
        return;
    auto* data = new QMimeData;
    data->setText(textStorage(sel).string());
    QApplication::clipboard()->setMimeData(data);
}

// ---- reading

std::optional<ZBText> ZBEditView::text_FromPboard_forDocFRef(const QMimeData* pasteboard, const ZBFileRef* doc) const
{
    // The sources are tried from rich to plain: RTF, then HTML, then plain text. No value means
    // that the pasteboard holds no usable text, and the callers then go on to graphics or files.
    if (!pasteboard)
        return std::nullopt;
    const std::optional<PlistDict> styles = stylePlistOfPasteboard(pasteboard);
    std::optional<ZAttrString> text;
    bool styledSource = false;
    if (pasteboard->hasFormat(kZMimeRTF))
        text = attributedTextFromRTF(pasteboard->data(kZMimeRTF));
    if (!text && pasteboard->hasHtml())
        text = attributedTextFromHTML(pasteboard->html());
    // Notes whether the text came with styles of its own, which decides below how much of the
    // style list is used.
    styledSource = text.has_value();
    if (!text && pasteboard->hasText() && !pasteboard->text().isEmpty()) {
        // Plain text without a style list has no attributes to look after and takes the short way.
        // With a list it must become an attributed string that the styles can be laid on.
        if (!styles)
            return normalizedPastedText(pasteboard->text());
        text = ZAttrString(pasteboard->text());
    }
    if (!text)
        return std::nullopt;
    // Comes before the style list is applied, so that the styles are laid over the characters as
    // they will be inserted.
    normalisePastedAttributedText(&*text);
    ZBQDAttributes model;
    ZBBiFontPtr pair;
    const bool readStyles = styles && readPlist_forDocFRef_biFont(&model, *styles, doc, &pair);
    // Plain text takes everything from the style list, with the fonts of the view's own pair. Text
    // from RTF or HTML keeps its styles, and only runs without a font are given the pair.
    if (readStyles && !styledSource) {
        model.addToString_range_biFont(&*text, {0, uint64_t(text->length())}, mBiFont.get());
    } else {
        if (mBiFont)
            giveFontlessRunsThePair(&*text, *mBiFont);
        // Over RTF or HTML the style list adds what they cannot carry: the frame colours.
        if (readStyles) {
            // The list is applied to an unstyled copy with the same characters, and only the frame
            // colours are carried over, at the same positions. Applied to text directly, it could
            // replace the styles that the RTF or HTML brought.
            ZAttrString styledList(text->string());
            model.addToString_range_biFont(&styledList, {0, uint64_t(styledList.length())}, mBiFont.get());
            std::vector<std::pair<ZRange, ZColorPtr>> frames;
            styledList.enumerateRuns({0, uint64_t(styledList.length())}, [&](const PlistDict& d, ZRange r) {
                if (ZColorPtr c = colorOfAttributes(d, ZNSQDFrameColor))
                    frames.emplace_back(r, c);
            });
            for (const auto& [r, c] : frames)
                text->addAttribute(ZNSQDFrameColor, PlistValue(std::shared_ptr<const PlistObject>(c)), r);
        }
    }
    return ZBText::textWithStr_isMutable(*text, true);
}

// Returns false before touching the document if the pasteboard has no usable text, so that the
// caller can try another kind of content.
bool ZBEditView::paste_PboardText_forDocFRef(const QMimeData* pasteboard, const ZBFileRef* doc)
{
    std::optional<ZBText> text = text_FromPboard_forDocFRef(pasteboard, doc);
    if (!text)
        return false;
    smartReplaceRange_withText_smartFlag(selectedRange(), *text, mSmartInsertDelete);
    setActionNameWithUndoKey(QStringLiteral("Replace"));
    return true;
}

bool ZBEditView::paste_PboadGraphics_forDocFRef(const QMimeData* pasteboard, const ZBFileRef* doc)
{
    // The editor's own record of a graphic goes first, as it describes the cell itself. If no cell
    // can be made from it, the raw image data is tried.
    const std::optional<PlistDict> plist = graphicsPlistOfPasteboard(pasteboard);
    if (plist && styleGraphicsHooks().attachmentWithPlist)
        if (const ZAttachmentPtr cell = styleGraphicsHooks().attachmentWithPlist(*plist, doc))
            return insertGraphicsAttachment(PlistValue(std::shared_ptr<const PlistObject>(cell)));
    // Graphics data: each readable type of the pasteboard, in its order, tried once.
    QStringList tried;
    for (const QString& format : pasteboard->formats()) {
        // Types are remembered by the readable type and not by the format name, so two formats
        // that lead to the same type count as one.
        const QString uti = readableGraphicsType(format);
        if (uti.isEmpty() || tried.contains(uti))
            continue;
        tried << uti;
        if (pasteGraphicsData_forUTI_docFRef(pasteboard->data(format), uti, doc))
            return true;
    }
    return false;
}

// False means that no cell could be made of the file. paste_PboadFile_forDocFRef then inserts the
// path as text instead.
bool ZBEditView::pasteGraphicsFRef_forDocFRef(const QString& path, const ZBFileRef* doc)
{
    if (!styleGraphicsHooks().attachmentWithFile)
        return false;
    const ZAttachmentPtr cell = styleGraphicsHooks().attachmentWithFile(path, QString(), doc);
    if (!cell)
        return false;
    return insertGraphicsAttachment(PlistValue(std::shared_ptr<const PlistObject>(cell)));
}

// Each file becomes a graphics cell if possible, otherwise its path is inserted as text. Without
// doc the graphics are not tried at all, which is how perform_Drop_drop_type asks for bare paths.
bool ZBEditView::paste_PboadFile_forDocFRef(const QMimeData* pasteboard, const ZBFileRef* doc)
{
    const std::optional<QStringList> paths = filePathsFromPasteboard(pasteboard, true);
    if (!paths || paths->isEmpty())
        return false;
    if (paths->size() == 1) {
        if (doc && pasteGraphicsFRef_forDocFRef(paths->front(), doc))
            return true;
        smartReplaceRange_withText_smartFlag(selectedRange(), ZBText::textWithStr_isMutable(paths->front(), false),
                                             mSmartInsertDelete);
        setActionNameWithUndoKey(QStringLiteral("Replace"));
        return true;
    }
    // Several files: each path on a line of its own, as one undo step.
    beginUndoGroup(QStringLiteral("Replace"));
    for (const QString& path : *paths) {
        if (doc && pasteGraphicsFRef_forDocFRef(path, doc))
            continue;
        // A path starts on a line of its own unless it is at the start of the text or already
        // follows a line feed. The selection is read again after the line feed, because that
        // insertion has used it up.
        ZRange sel = selectedRange();
        if (sel.location > 0 && characterAt(sel.location - 1) != u'\n') {
            replaceRange_withText(sel, ZBText::textWithStr_isMutable(QStringLiteral("\n"), false));
            sel = selectedRange();
        }
        replaceRange_withText(sel, ZBText::textWithStr_isMutable(path, false));
        const uint64_t caret = selectedRange().location;
        // Text that follows on the same line is pushed to the next one. With the caret in
        // "abc|def", a path p that cannot become a graphic ends up as "abc\np\ndef". If only the
        // paragraph's own line break follows the caret, no second one is added.
        const ZRange line = paragraphRangeAtCharIndex(caret);
        if (line.location + line.length > caret + 1) {
            replaceRange_withText({caret, 0}, ZBText::textWithStr_isMutable(QStringLiteral("\n"), false));
        }
    }
    endUndoGroup();
    return true;
}

bool ZBEditView::pasteFromPasteboard(const QMimeData* pasteboard)
{
    // Ends the current run of typing, so that undoing the paste does not take the typed text with
    // it.
    breakUndoCoalescing();
    const ZBFileRefPtr doc = docFRef();
    // Text wins over graphics, and graphics over files. Each helper returns false when it has
    // inserted nothing, which lets the next one try.
    bool done = paste_PboardText_forDocFRef(pasteboard, rawDocRef(doc));
    if (!done)
        done = paste_PboadGraphics_forDocFRef(pasteboard, rawDocRef(doc));
    if (!done)
        done = paste_PboadFile_forDocFRef(pasteboard, rawDocRef(doc));
    if (done) {
        scrollToRange_display(selectedRange(), false);
        // The helpers have already named the step "Replace", so this name must come after them.
        setActionNameWithUndoKey(QStringLiteral("Paste"));
        breakUndoCoalescing();
    }
    return done;
}

void ZBEditView::do_paste()
{
    pasteFromPasteboard(QApplication::clipboard()->mimeData());
}

// Looks only at which formats are present and decodes nothing, so it is a quick test. The formats
// are the sources that pasteAsPlainText draws on.
bool ZBEditView::pasteboardOffersPlainText(const QMimeData* pasteboard)
{
    if (!pasteboard)
        return false;
    return pasteboard->hasText() || pasteboard->hasFormat(kZMimeRTF) || pasteboard->hasFormat(kZMimeGraphics) ||
           pasteboard->hasUrls();
}

// Tries plain text, the text of the RTF, the path of a graphic's file and file paths, in that
// order. If none of them yields anything, the selection is left alone.
void ZBEditView::pasteAsPlainText()
{
    const QMimeData* pasteboard = QApplication::clipboard()->mimeData();
    if (!pasteboard)
        return;
    QString text;
    bool found = false;
    // Text that comes together with URLs is held back, so that files are pasted as paths and not
    // in the form in which their URLs are written.
    if (pasteboard->hasText() && !pasteboard->hasUrls()) {
        text = pasteboard->text();
        found = true;
    } else if (pasteboard->hasFormat(kZMimeRTF)) {
        // RTF that cannot be read leaves found false, and the sources below get their turn.
        if (std::optional<ZAttrString> rtf = attributedTextFromRTF(pasteboard->data(kZMimeRTF))) {
            text = rtf->string();
            found = true;
        }
    }
    if (!found) {
        if (const std::optional<PlistDict> plist = graphicsPlistOfPasteboard(pasteboard);
            plist && styleGraphicsHooks().attachmentWithPlist && styleGraphicsHooks().pathAndOptions) {
            const ZBFileRefPtr doc = docFRef();
            if (const ZAttachmentPtr cell = styleGraphicsHooks().attachmentWithPlist(*plist, rawDocRef(doc))) {
                QString path, options;
                styleGraphicsHooks().pathAndOptions(cell, &path, &options);
                // A graphic without a file path has nothing to offer as text, so the search goes
                // on.
                if (!path.isEmpty()) {
                    text = path;
                    found = true;
                }
            }
        }
    }
    if (!found) {
        // Files: their paths, one a line (whether or not they exist).
        if (const std::optional<QStringList> paths = filePathsFromPasteboard(pasteboard, false);
            paths && !paths->isEmpty()) {
            text = paths->join(QLatin1Char('\n'));
            found = true;
        }
    }
    // No path came out of the URLs, so the text that was held back is used after all.
    if (!found && pasteboard->hasText()) {
        text = pasteboard->text();
        found = true;
    }
    // Placeholder characters stand for graphics cells, and bare text brings no cell to go with
    // them.
    text.remove(QChar(kZAttachmentChar));
    if (!found)
        return;
    insertString_atRange_smartFlag_undoKey(text, selectedRange(), false, QStringLiteral("Paste"));
}

// ---- dragging out

QPixmap ZBEditView::dragImageForSelection(QPoint* origin) const
{
    // Builds a translucent picture of the visible part of the selection. Where nothing of it
    // shows, the result is a null pixmap, and the drag then starts without a picture.
    const ZRange sel = selectedRange();
    const QRectF visible = visibleViewRect();
    QRegion pieces;
    // Each line's piece of the selection, clipped to what shows.
    uint64_t at = sel.location;
    while (at < sel.location + sel.length) {
        const ZRange line = paragraphRangeAtCharIndex(at);
        // An empty paragraph counts as one character, so that the loop moves past it. The check on
        // end below stops the loop should it still not advance.
        const uint64_t end = std::min(sel.location + sel.length, line.location + std::max<uint64_t>(line.length, 1));
        const QRectF r = rectForCharRange({at, end - at}).intersected(visible);
        if (!r.isEmpty())
            pieces += QRectF(viewToViewport(r.topLeft()), r.size()).toAlignedRect();
        if (end <= at)
            break;
        at = end;
    }
    const QRect bounds = pieces.boundingRect();
    if (bounds.width() <= 0 || bounds.height() <= 0)
        return QPixmap();
    // The pixmap is sized in device pixels: bounds of 200 by 40 at a ratio of 2 give 400 by 80.
    // The painter goes on working in logical units.
    const qreal dpr = devicePixelRatioF();
    QPixmap image(bounds.size() * dpr);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    {
        QPixmap shot = viewport()->grab(bounds);
        QPainter painter(&image);
        painter.setOpacity(0.7);
        // The grab covers the whole bounding rectangle, including text beside the selection. The
        // clip lets only the selected pieces through, moved from viewport to image coordinates.
        painter.setClipRegion(pieces.translated(-bounds.topLeft()));
        painter.drawPixmap(0, 0, shot);
    }
    // The picture's corner in the viewport, from which startSelectionDrag works out the hot spot.
    if (origin)
        *origin = bounds.topLeft();
    return image;
}

void ZBEditView::startSelectionDrag()
{
    QPoint origin;
    const QPixmap image = dragImageForSelection(&origin);
    // Qt deletes the drag object once the drag is over, and the drag owns the mime data, so
    // nothing is freed here.
    auto* drag = new QDrag(this);
    drag->setMimeData(mimeDataForSelection());
    if (!image.isNull()) {
        drag->setPixmap(image);
        // Keeps the picture under the pointer where the text was grabbed. With the press at (130,
        // 75) and the picture's corner at (100, 60), the hot spot is (30, 15).
        drag->setHotSpot(mDragStartPoint - origin);
    }
    // exec returns only when the drag has ended, so the flag holds for the whole of it, including
    // a drop on this same view.
    mDraggingSelection = true;
    drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::MoveAction);
    mDraggingSelection = false;
}

// ---- dropping

int ZBEditView::dropKindFor(const ZDropInfo& drop) const
{
    // Kind 1 hands the drop to the delegate as arguments for a script document, 0 is an ordinary
    // drop, and 2 is one in which files are inserted as paths instead of graphics.
    int kind = 0;
    if (mDelegate && mDelegate->isScriptDocument() && !drop.fromThisView)
        kind = 1;
    const int ops = dragOperationsOfActions(drop.offered);
    // Kind 2 overrides kind 1. On a script document a drop from outside that offers copy and move
    // (17) is kind 1, but with Shift or Control held, or with copy alone on offer (1), it is kind
    // 2.
    const bool held = drop.modifiers & (Qt::ShiftModifier | Qt::ControlModifier);
    if (held || ops == 1 || ops == 2 || ops == 4)
        kind = 2;
    return kind;
}

// Gives the kind even when the answer is no. For kind 1 the delegate alone decides; otherwise the
// presence of a format is enough, and perform_Drop_drop_type looks at the contents.
bool ZBEditView::drag_IsAcceptable_drop(const ZDropInfo& drop, int* kind) const
{
    const int k = dropKindFor(drop);
    if (kind)
        *kind = k;
    const QMimeData* data = drop.data;
    if (!data)
        return false;
    if (k == 1)
        return mDelegate && mDelegate->acceptsArgumentDrop(data);
    return data->hasText() || data->hasFormat(kZMimeRTF) || data->hasUrls() || data->hasFormat(kZMimeGraphics) ||
           data->hasHtml() || data->hasFormat(kZMimeStyles);
}

// Returns the operation to carry out, or 0 if the drop would be pointless at that place. index is
// filled in either case and never lies past the end of the text.
int ZBEditView::test_DragOperation_toPerform_location(const ZDropInfo& drop, uint64_t* index) const
{
    const uint64_t at = std::min(charIndexForPoint(drop.viewPoint), textLength());
    if (index)
        *index = at;
    const int ops = dragOperationsOfActions(drop.offered);
    if (drop.fromThisView) {
        // Within the view a drag moves the text unless copy is the only action offered.
        const int op = ops == 1 ? 1 : 16;
        for (const ZRange& r : selectedRanges()) {
            if (r.length == 0)
                continue;
            // Moving text to its own edge changes nothing, so for a move the edges count as
            // inside, whereas a copy may land there. For the selection {10, 5} a move is refused
            // from 10 to 15, a copy from 11 to 14.
            const bool inside = op == 16 ? (at >= r.location && at <= r.location + r.length)
                                         : (at > r.location && at < r.location + r.length);
            if (inside)
                return 0;
        }
        return op;
    }
    // A drop from elsewhere is never treated as a move, even if the source offers one.
    return ops == 4 ? 4 : 1;
}

// Inserts the dropped content at the drop point and, for a move, then removes the dragged text,
// all as one undo group. Returns the operation done, or 0 if nothing was inserted.
int ZBEditView::perform_Drop_drop_type(const ZDropInfo& drop, int kind)
{
    uint64_t index = 0;
    const int op = test_DragOperation_toPerform_location(drop, &index);
    if (op == 0)
        return 0;
    // The selection and the length are noted now, because the insertion changes both and the
    // removal of the dragged text needs them.
    const std::vector<ZRange> noted = selectedRanges();
    const uint64_t oldLength = textLength();
    const ZBFileRefPtr doc = docFRef();
    // Decides whether dropped files may become graphics: without the document,
    // paste_PboadFile_forDocFRef inserts their paths.
    const bool withDoc = !(kind & 2) && op != 4;
    // A drop that would insert nothing leaves no undo step.
    const std::optional<QStringList> files = filePathsFromPasteboard(drop.data, true);
    if ((!files || files->isEmpty()) && !text_FromPboard_forDocFRef(drop.data, rawDocRef(doc)) &&
        !(graphicsPlistOfPasteboard(drop.data) && styleGraphicsHooks().attachmentWithPlist) &&
        !hasReadableGraphicsData(drop.data))
        return 0;
    beginUndoGroup(QStringLiteral("Drag"));
    // Undo ends with the selection the drop found.
    {
        // Pushed as the first step of the group. Undo runs a group backwards, so this one comes
        // last, when the text is whole again and the old positions fit. The guarded pointer covers
        // a view that is gone by then.
        QPointer<ZBEditView> self(this);
        const ZRange old = noted.empty() ? ZRange{index, 0} : noted.front();
        pushUndoStep(
            [self, old] {
                if (self)
                    self->selectAndShowRange(old);
            },
            [] {});
    }
    private_scrollRangeToVisibleForUndo_selectedRanges({index, 0}, &noted);
    // The helpers below replace the selection, so it is first reduced to a caret at the drop
    // point. Otherwise they would overwrite the text being dragged.
    setSelectedRange({index, 0});
    // Files are tried first here, whereas a paste starts with text.
    bool done = paste_PboadFile_forDocFRef(drop.data, withDoc ? rawDocRef(doc) : nullptr);
    if (!done)
        done = paste_PboardText_forDocFRef(drop.data, rawDocRef(doc));
    if (!done)
        done = paste_PboadGraphics_forDocFRef(drop.data, rawDocRef(doc));
    if (!done) {
        // The group must be closed on this path too, and the selection from before the drop is put
        // back.
        endUndoGroup();
        if (!noted.empty())
            setSelectedRange(noted.front());
        return 0;
    }
    if (op == 16) {
        // Measured by the growth of the text, since the helpers may insert more than was dropped,
        // such as line breaks around paths.
        const uint64_t inserted = textLength() - oldLength;
        uint64_t at = index;
        // Removal runs from the last range to the first, so that it does not shift the ranges
        // still to come. This relies on the ranges being in ascending order.
        for (auto it = noted.rbegin(); it != noted.rend(); ++it) {
            ZRange r = *it;
            if (r.length == 0)
                continue;
            // Text behind the drop point has been pushed back by the insertion. With a drop at 10
            // that inserted 3 characters, the range {15, 3} is now found at 18.
            if (r.location >= index)
                r.location += inserted;
            replaceRange_withText(r, ZBText::textWithStr_isMutable(QString(""), false));
            // Text removed in front of the drop point pulls it forward. Moving {2, 3} to 10 lowers
            // at to 7, and the caret is set to 7 + 3 = 10, just behind the moved text.
            if (r.location <= at)
                at -= std::min(at, r.length);
        }
        setSelectedRange({at + inserted, 0});
    }
    // Replaces the name that the paste helpers gave the step.
    setActionNameWithUndoKey(QStringLiteral("Drag"));
    endUndoGroup();
    breakUndoCoalescing();
    return op;
}

ZBEditView::ZDropInfo ZBEditView::dropInfoOfEvent(const QDropEvent* event) const
{
    // The data pointer is borrowed from the event, so the record must not be kept beyond the
    // handler. The point is converted from viewport to view coordinates, which charIndexForPoint
    // is given later.
    ZDropInfo info;
    info.data = event->mimeData();
    info.viewPoint = viewportToView(event->position());
    info.offered = event->possibleActions();
    info.fromThisView = event->source() == this || event->source() == viewport();
    info.modifiers = event->modifiers();
    return info;
}

void ZBEditView::showDropCaret(bool show, uint64_t index)
{
    if (!show) {
        // An empty rectangle hides the caret. If none was ever shown, there is no overlay yet and
        // nothing to hide.
        if (mDropCaret)
            mDropCaret->showCareRect_inView(QRectF(), viewport());
        return;
    }
    if (!mDropCaret)
        mDropCaret = ZBCaretOverlay::initForView(viewport());
    const QRectF r = rectForCharIndex(index);
    mDropCaret->showCareRect_inView(QRectF(viewToViewport(r.topLeft()), QSizeF(1, r.height())), viewport());
}

void ZBEditView::dragFeedback(QDragMoveEvent* event)
{
    const ZDropInfo info = dropInfoOfEvent(event);
    int kind = 0;
    // Nothing is dropped while a sheet asks something.
    if (QApplication::activeModalWidget()) {
        event->ignore();
        return;
    }
    if (!drag_IsAcceptable_drop(info, &kind)) {
        showDropCaret(false, 0);
        attachFocusRing(false);
        event->ignore();
        return;
    }
    // Arguments go to the script and not to a place in the text, so the whole view is tinted and
    // no caret is drawn.
    if (kind == 1) {
        attachFocusRing(true);
        showDropCaret(false, 0);
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    attachFocusRing(false);
    uint64_t index = 0;
    const int op = test_DragOperation_toPerform_location(info, &index);
    if (op == 0) {
        showDropCaret(false, 0);
        event->ignore();
        return;
    }
    showDropCaret(true, index);
    // Only a drag within this view yields 16; for anything else the pointer shows a copy.
    event->setDropAction(op == 16 ? Qt::MoveAction : Qt::CopyAction);
    event->accept();
}

// Entering and moving are answered alike, and the base class is not called, so its own drop
// handling stays out of the way.
void ZBEditView::dragEnterEvent(QDragEnterEvent* event)
{
    dragFeedback(event);
}
void ZBEditView::dragMoveEvent(QDragMoveEvent* event)
{
    dragFeedback(event);
}

void ZBEditView::dragLeaveEvent(QDragLeaveEvent* event)
{
    attachFocusRing(false);
    showDropCaret(false, 0);
    event->accept();
}

void ZBEditView::dropEvent(QDropEvent* event)
{
    // Qt sends no leave event when a drop takes place, so the caret, and further down the tint,
    // have to be removed here.
    showDropCaret(false, 0);
    const ZDropInfo info = dropInfoOfEvent(event);
    int kind = 0;
    int op = 0;
    breakUndoCoalescing();
    // Judged afresh from this event, since the kind depends on the keys held at the moment of
    // release.
    if (drag_IsAcceptable_drop(info, &kind)) {
        if (kind == 1)
            op = mDelegate && mDelegate->receiveArgumentDrop(info.data) ? 1 : 0;
        else
            op = perform_Drop_drop_type(info, kind);
    }
    attachFocusRing(false);
    breakUndoCoalescing();
    if (op == 0) {
        event->ignore();
        return;
    }
    // A move inside the view has removed the source already: the drag must not remove it again.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    setFocus();
}

// Marks the view as the target of an argument drop by tinting its background. The early return
// matters because this is called on every drag move and would otherwise set the palette and
// repaint each time.
void ZBEditView::attachFocusRing(bool flag)
{
    if (mArgumetsAreDragging == flag)
        return;
    mArgumetsAreDragging = flag;
    QPalette p = viewport()->palette();
    if (flag) {
        const QColor focus = palette().color(QPalette::Highlight);
        // Mixes 5 percent of the highlight colour with 95 percent white, so the text stays
        // readable: a channel of 0.2 becomes 0.2 * 0.05 + 0.95 = 0.96.
        const QColor tint =
            QColor::fromRgbF(focus.redF() * 0.05 + 0.95, focus.greenF() * 0.05 + 0.95, focus.blueF() * 0.05 + 0.95);
        p.setColor(QPalette::Base, tint);
    } else {
        p.setColor(QPalette::Base, Qt::white);
    }
    viewport()->setPalette(p);
    viewport()->update();
}
