/*
 * Keeps three parallel vectors in step with the platform sniffer: each sniff writes its results
 * back over the candidates and their counts.
 */
#include "ZEncodingSniffer.h"

#include "EncodingSniffer.h"

ZEncodingSniffer::ZEncodingSniffer(uint64_t count, const CFStringEncoding* candidates)
{
    if (candidates) {
        mCandidates.assign(candidates, candidates + count);
    }
    mSniffer = EncodingSniffer::create(mCandidates);
    if (mSniffer) {
        mErrorCounts.assign(mCandidates.size(), 0);
        mFeatureCounts.assign(mCandidates.size(), 0);
    } else {
        // Emptied so that candidates() matches the two empty count vectors when there is no
        // sniffer.
        mCandidates.clear();
    }
}

ZEncodingSniffer::~ZEncodingSniffer() = default;

bool ZEncodingSniffer::sniff(const char* bytes, uint64_t length)
{
    if (!mSniffer) {
        return false;
    }
    mSniffer->sniff(bytes, static_cast<int64_t>(length), static_cast<uint32_t>(mMaxErrors),
                    static_cast<uint32_t>(mMaxFeatures));
    const auto& results = mSniffer->results();
    for (size_t i = 0; i < results.size(); ++i) {
        // The constructor's order is overwritten here, so an index into the candidates holds only
        // until the next sniff.
        mCandidates[i] = results[i].encoding;
        mErrorCounts[i] = results[i].errors;
        mFeatureCounts[i] = results[i].features;
    }
    return true;
}

void ZEncodingSniffer::clear()
{
    // The vectors keep the result of the last sniff.
    if (mSniffer) {
        mSniffer->clear();
    }
}
