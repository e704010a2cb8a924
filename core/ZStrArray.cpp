/*
 * Packs strings into one byte buffer and finds them by an offset list that holds one entry more
 * than there are strings. "ab", "" and "cde" give the offsets 0, 2, 2, 5, so a length is the
 * difference of two neighbours. Inserting must keep both buffers in step.
 */
#include "ZStrArray.h"

namespace {

const uint8_t kEmptyString = 0;

}  // namespace

ZStrArray::ZStrArray()
{
    // Without the leading offset the list simply stays empty until an insert adds it.
    mOffsets.setCount(1);
}

ZStrArray::~ZStrArray() = default;

uint64_t ZStrArray::count() const
{
    // The offset list is empty if the constructor could not get storage; subtracting 1 would then
    // wrap around.
    return mOffsets.count() ? mOffsets.count() - 1 : 0;
}

const void* ZStrArray::stringAt(uint64_t index, uint64_t& length) const
{
    if (index >= count()) {
        length = 0;
        return nullptr;
    }
    const uint64_t start = mOffsets[index];
    length = mOffsets[index + 1] - start;
    const auto* base = static_cast<const uint8_t*>(mBytes.bytes());
    // The buffer may have no storage while only empty strings are held, so a static byte supplies
    // the non-null pointer.
    return base ? base + start : &kEmptyString;
}

bool ZStrArray::insertString(uint64_t index, const void* bytes, uint64_t n)
{
    // Makes up for a leading offset the constructor could not allocate.
    if (mOffsets.count() == 0 && !mOffsets.setCount(1))
        return false;
    if (index > count())
        return false;
    const uint64_t at = mOffsets[index];
    if (!mBytes.insertBytes(at, bytes, n))
        return false;
    // If the offset cannot be added, the bytes just inserted are taken out again, so the two
    // buffers still agree.
    if (!mOffsets.insertElements(index + 1, &at, 1)) {
        mBytes.deleteBytes(at, n);
        return false;
    }
    // Fetched after the insert, which may move the storage. Inserting "xy" at 1 into offsets 0, 2,
    // 5 first gives 0, 2, 2, 5; adding 2 from position 2 on gives 0, 2, 4, 7.
    uint64_t* offsets = mOffsets.data();
    for (uint64_t i = index + 1; i < mOffsets.count(); ++i)
        offsets[i] += n;
    return true;
}

void ZStrArray::compact()
{
    mOffsets.compact();
    mBytes.compact();
}

void ZStrArray::removeAll(bool compactToo)
{
    // Shrinking the count never reallocates, so the leading offset always survives.
    if (mOffsets.count() > 1)
        mOffsets.setCount(1);
    mBytes.clear(false);
    if (compactToo)
        compact();
}
