/*
 * Keeps a text and its attribute runs in step through edits. Attribute changes go through
 * modifyRuns, which splits runs at the edges of the range and then edits whole runs; text changes
 * go through splice, which rebuilds the run list around the replaced part. Both end in changed(),
 * which joins equal neighbours at once, or leaves that to the outermost endEditing while a batch
 * is open. Lookups search the runs by their start and depend on the starts ascending from 0.
 */
#include "ZAttrString.h"

#include <algorithm>

QString ZColor::description() const
{
    return QStringLiteral("RGBA %1 %2 %3 %4").arg(red).arg(green).arg(blue).arg(alpha);
}

bool ZColor::isEqual(const PlistObject& other) const
{
    const auto* c = dynamic_cast<const ZColor*>(&other);
    return c && c->red == red && c->green == green && c->blue == blue && c->alpha == alpha;
}

QString ZShadow::description() const
{
    return QStringLiteral("Shadow {%1, %2} blur %3").arg(offsetX).arg(offsetY).arg(blurRadius);
}

bool ZShadow::isEqual(const PlistObject& other) const
{
    const auto* s = dynamic_cast<const ZShadow*>(&other);
    if (!s || s->offsetX != offsetX || s->offsetY != offsetY || s->blurRadius != blurRadius)
        return false;
    // Two shadows without a colour are equal, but one without never equals one with a colour, even
    // if that colour looks like the default.
    if (!color || !s->color)
        return !color && !s->color;
    return color->isEqual(*s->color);
}

ZAttrString::ZAttrString(const QString& text, const PlistDict& attributes) : mText(text)
{
    // An empty text gets no run, so attributes given with it are dropped.
    if (!mText.isEmpty())
        mRuns.push_back({0, attributes});
}

ZRange ZAttrString::clip(ZRange r) const
{
    const auto len = uint64_t(length());
    // The length is compared with what is left after the location, so location plus length is
    // never added up and cannot overflow. With 10 units, {8, 5} becomes {8, 2} and {12, 3} becomes
    // {10, 0}.
    const uint64_t loc = std::min(r.location, len);
    return {loc, std::min(r.length, len - loc)};
}

size_t ZAttrString::runIndexAt(int64_t index) const
{
    // Finds the first run that starts behind the index and steps back one: with starts 0, 3 and 7,
    // index 5 finds the run at 7 and gives run 1. There must be at least one run and the index
    // must not be negative, or the step back wraps around.
    auto it = std::upper_bound(mRuns.begin(), mRuns.end(), index, [](int64_t i, const Run& r) { return i < r.start; });
    return size_t(it - mRuns.begin()) - 1;
}

int64_t ZAttrString::runEnd(size_t i) const
{
    return i + 1 < mRuns.size() ? mRuns[i + 1].start : length();
}

PlistDict ZAttrString::attributesAtIndex(int64_t index, ZRange* effectiveRange) const
{
    if (index < 0 || index >= length()) {
        if (effectiveRange)
            *effectiveRange = {uint64_t(length()), 0};
        return {};
    }
    const size_t i = runIndexAt(index);
    // While a batch is open the runs may still be split, so this range can be shorter than the
    // stretch of equal attributes.
    if (effectiveRange)
        *effectiveRange = {uint64_t(mRuns[i].start), uint64_t(runEnd(i) - mRuns[i].start)};
    return mRuns[i].attributes;
}

PlistValue ZAttrString::attributeAtIndex(const QString& key, int64_t index, ZRange* effectiveRange) const
{
    if (index < 0 || index >= length()) {
        if (effectiveRange)
            *effectiveRange = {uint64_t(length()), 0};
        return {};
    }
    size_t i = runIndexAt(index);
    const PlistValue value = mRuns[i].attributes.value(key);
    if (effectiveRange) {
        // The range over which this one attribute stays the same, across runs.
        size_t first = i, last = i;
        // Null values compare too, so for a missing key the range covers the neighbouring runs
        // that also lack it.
        while (first > 0 && mRuns[first - 1].attributes.value(key) == value)
            --first;
        while (last + 1 < mRuns.size() && mRuns[last + 1].attributes.value(key) == value)
            ++last;
        *effectiveRange = {uint64_t(mRuns[first].start), uint64_t(runEnd(last) - mRuns[first].start)};
    }
    return value;
}

// The function receives a reference to the stored attributes, so it must not change this string
// while the loop runs.
void ZAttrString::enumerateRuns(ZRange range, const std::function<void(const PlistDict&, ZRange)>& f) const
{
    const ZRange r = clip(range);
    if (r.length == 0)
        return;
    for (size_t i = runIndexAt(int64_t(r.location)); i < mRuns.size(); ++i) {
        // Only the first run can begin before the range and only the last can reach past it; max
        // and min cut those two.
        const auto start = std::max<uint64_t>(uint64_t(mRuns[i].start), r.location);
        if (start >= r.end())
            break;
        const auto end = std::min<uint64_t>(uint64_t(runEnd(i)), r.end());
        f(mRuns[i].attributes, {start, end - start});
    }
}

void ZAttrString::splitAt(int64_t index)
{
    if (index <= 0 || index >= length())
        return;
    const size_t i = runIndexAt(index);
    if (mRuns[i].start == index)
        return;
    // The new run carries the same attributes, so a split alone changes no character's look, only
    // the run count until the next coalesce.
    mRuns.insert(mRuns.begin() + i + 1, Run{index, mRuns[i].attributes});
}

void ZAttrString::coalesce()
{
    if (mRuns.size() < 2)
        return;
    // Joins in place: out is the last run kept, and a run equal to it is skipped, which extends
    // the kept one because a run ends where the next starts. Attributes A A B A become A B A.
    size_t out = 0;
    for (size_t i = 1; i < mRuns.size(); ++i) {
        if (mRuns[i].attributes == mRuns[out].attributes)
            continue;
        // When nothing has been skipped yet the run already sits in its place, and moving it onto
        // itself could empty it.
        if (++out != i)
            mRuns[out] = std::move(mRuns[i]);
    }
    mRuns.resize(out + 1);
}

void ZAttrString::endEditing()
{
    // Nested batches join once, when the outermost ends. An endEditing without a beginEditing is
    // ignored.
    if (mEditDepth > 0 && --mEditDepth == 0)
        coalesce();
}

template <class F>
void ZAttrString::modifyRuns(ZRange range, F f)
{
    const ZRange r = clip(range);
    if (r.length == 0)
        return;
    // After both splits the range is made of whole runs, so the function cannot touch characters
    // outside it. One run over 10 units with the range {3, 4} becomes runs at 0, 3 and 7, and only
    // the one at 3 is edited.
    splitAt(int64_t(r.location));
    splitAt(int64_t(r.end()));
    // The index is looked up after the splits, because they insert runs and shift the positions.
    for (size_t i = runIndexAt(int64_t(r.location)); i < mRuns.size() && uint64_t(mRuns[i].start) < r.end(); ++i)
        f(mRuns[i].attributes);
    changed();
}

void ZAttrString::setAttributes(const PlistDict& attributes, ZRange range)
{
    modifyRuns(range, [&](PlistDict& d) { d = attributes; });
}

void ZAttrString::addAttribute(const QString& key, const PlistValue& value, ZRange range)
{
    // A null value is not stored; it takes the key away instead.
    if (value.isNull())
        return removeAttribute(key, range);
    modifyRuns(range, [&](PlistDict& d) { d.set(key, value); });
}

void ZAttrString::addAttributes(const PlistDict& attributes, ZRange range)
{
    modifyRuns(range, [&](PlistDict& d) {
        for (const auto& [k, v] : attributes)
            d.set(k, v);
    });
}

void ZAttrString::removeAttribute(const QString& key, ZRange range)
{
    modifyRuns(range, [&](PlistDict& d) { d.remove(key); });
}

void ZAttrString::splice(ZRange range, const QString& text, const std::vector<Run>& runs)
{
    const ZRange r = clip(range);
    const auto loc = int64_t(r.location);
    const auto oldEnd = int64_t(r.end());
    // How far the text behind the range moves. With runs A at 0 and B at 3 over "abcdef",
    // replacing {2, 2} by three units gives 1: A stays at 0, the new run starts at 2 and B goes on
    // at 5.
    const int64_t delta = text.size() - int64_t(r.length);

    // Runs before the range, the new runs, then the runs behind it shifted.
    std::vector<Run> result;
    result.reserve(mRuns.size() + runs.size() + 1);
    for (size_t i = 0; i < mRuns.size() && mRuns[i].start < loc; ++i)
        result.push_back(mRuns[i]);
    for (const Run& run : runs)
        if (run.start < text.size())
            result.push_back({loc + run.start, run.attributes});
    // The run holding the first unit behind the range may have begun inside or before it, so it is
    // started anew there. When the range reaches the end nothing follows, and deleting the whole
    // text leaves no runs.
    if (oldEnd < length()) {
        const size_t i = runIndexAt(oldEnd);
        result.push_back({oldEnd + delta, mRuns[i].attributes});
        for (size_t k = i + 1; k < mRuns.size(); ++k)
            result.push_back({mRuns[k].start + delta, mRuns[k].attributes});
    }
    mText.replace(loc, qsizetype(r.length), text);
    // Drop runs that became empty: keep the last of equal starts.
    std::vector<Run> clean;
    clean.reserve(result.size());
    for (Run& run : result) {
        if (!clean.empty() && clean.back().start == run.start)
            clean.back() = std::move(run);
        else
            clean.push_back(std::move(run));
    }
    mRuns = std::move(clean);
    if (!mRuns.empty())
        mRuns.front().start = 0;
    changed();
}

void ZAttrString::replaceCharacters(ZRange range, const QString& text)
{
    const ZRange r = clip(range);
    std::vector<Run> runs;
    if (!text.isEmpty()) {
        // The index of the character whose attributes the new text takes; -1 stays only when the
        // string is empty, where there is no run to look up and the text starts plain.
        int64_t source = -1;
        if (r.length > 0)
            source = int64_t(r.location);
        else if (r.location > 0)
            source = int64_t(r.location) - 1;
        else if (length() > 0)
            source = 0;
        runs.push_back({0, source >= 0 ? mRuns[runIndexAt(source)].attributes : PlistDict()});
    }
    splice(r, text, runs);
}

void ZAttrString::replaceCharacters(ZRange range, const ZAttrString& text)
{
    splice(range, text.mText, text.mRuns);
}

ZAttrString ZAttrString::substring(ZRange range) const
{
    const ZRange r = clip(range);
    ZAttrString out;
    out.mText = mText.mid(qsizetype(r.location), qsizetype(r.length));
    // Run starts are counted from the start of the substring: for the range {4, 6}, a run at 7
    // becomes 3. The first run is cut to the range and so lands on 0.
    enumerateRuns(r, [&](const PlistDict& d, ZRange run) {
        out.mRuns.push_back({int64_t(run.location - r.location), d});
    });
    return out;
}

bool ZAttrString::operator==(const ZAttrString& o) const
{
    if (mText != o.mText)
        return false;
    // Compare run by run after joining, so that split but equal runs are equal.
    ZAttrString a = *this, b = o;
    a.coalesce();
    b.coalesce();
    return a.mRuns == b.mRuns;
}
