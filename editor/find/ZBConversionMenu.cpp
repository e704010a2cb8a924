#include "ZBConversionMenu.h"

#include "ZBBookMenu.h"
#include "ZBEditView.h"
#include "ZBTextConversion.h"

#include <QAction>
#include <QStringList>

namespace {

// Made on first use and kept: its temporary files serve every later run.
ZBTextConversion& menuConversion()
{
    static ZBTextConversion* conversion = new ZBTextConversion(QStringLiteral("Conversion"));
    return *conversion;
}

}  // namespace

void applyConversionMenuItem(QAction* item, ZBEditView* view)
{
    if (!item || !view)
        return;
    const QVariant content = menuItemInfoValue(item, QStringLiteral("@HierMenuItemContent"));
    if (content.typeId() != QMetaType::QString)
        return;
    applyConversionCommand(content.toString(), view, view->selectedRanges());
}

bool applyConversionCommand(const QString& command, ZBEditView* view, const std::vector<ZRange>& selectedRanges)
{
    if (!view || command.isEmpty() || selectedRanges.empty())
        return false;
    ZBTextConversion& conversion = menuConversion();
    if (conversion.setConversionCommand_opts(command, kConvRepeat) < kConvSubstitute)
        return false;
    const QString text = view->plainString();
    const uint64_t length = uint64_t(text.size());
    std::vector<ZRange> selection;
    for (ZRange r : selectedRanges) {
        r.location = std::min(r.location, length);
        r.length = std::min(r.length, length - r.location);
        selection.push_back(r);
    }
    const ZRange covering{selection.front().location, selection.back().end() - selection.front().location};
    const std::optional<ZConversionResult> result = conversion.convertText_range_viaTop(text, covering, false);
    if (!result || result->empty())
        return false;
    // Only results lying wholly inside one selected range: a match that starts inside one and
    // runs into the text between the ranges is left alone, as is all text between them.
    std::vector<ZRange> ranges;
    QStringList strings;
    std::vector<ZRange> after = selection;
    int64_t growth = 0;
    size_t hit = 0;
    for (size_t s = 0; s < selection.size(); ++s) {
        const ZRange sel = selection[s];
        after[s].location = uint64_t(int64_t(sel.location) + growth);
        int64_t grown = 0;
        for (; hit < result->size() && result->at(hit).range.location < sel.end(); ++hit) {
            const ZConversionHit& h = result->at(hit);
            if (h.range.location < sel.location || h.range.end() > sel.end())
                continue;
            ranges.push_back(h.range);
            strings << h.replacement;
            grown += int64_t(h.replacement.size()) - int64_t(h.range.length);
        }
        after[s].length = uint64_t(int64_t(sel.length) + grown);
        growth += grown;
    }
    if (ranges.empty())
        return false;
    // The view holds one selection: the first adjusted range that is not empty (or the start
    // of the first when all are), spanning to the last when several remain.
    ZRange select{after.front().location, 0};
    std::vector<ZRange> kept;
    for (const ZRange& r : after)
        if (r.length > 0)
            kept.push_back(r);
    if (kept.size() == 1)
        select = kept.front();
    else if (kept.size() > 1)
        select = {kept.front().location, kept.back().end() - kept.front().location};
    if (!view->replaceRanges_withStrings_undoKey(ranges, strings, select, QStringLiteral("Replace")))
        return false;
    view->private_scrollRangeToVisibleForUndo_selectedRanges(select, nullptr);
    return true;
}
