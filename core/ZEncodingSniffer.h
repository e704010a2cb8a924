// The holder of the platform's encoding sniffer over a fixed list of candidate encodings, used
// by the encoding detection and by the decoder of child-process output.
#pragma once

#include "TextEncoding.h"

#include <cstdint>
#include <memory>
#include <vector>

class EncodingSniffer;

class ZEncodingSniffer {
public:
    ZEncodingSniffer(uint64_t count, const CFStringEncoding* candidates);
    ~ZEncodingSniffer();
    ZEncodingSniffer(const ZEncodingSniffer&) = delete;
    ZEncodingSniffer& operator=(const ZEncodingSniffer&) = delete;

    // Whether the sniffing could be done; the candidates are then in order of likelihood with
    // their counts at the same indexes.
    bool sniff(const char* bytes, uint64_t length);
    // Forgets what earlier calls saw.
    void clear();

    bool hasSniffer() const { return mSniffer != nullptr; }
    const std::vector<CFStringEncoding>& candidates() const { return mCandidates; }
    const std::vector<uint64_t>& errorCounts() const { return mErrorCounts; }
    const std::vector<uint64_t>& featureCounts() const { return mFeatureCounts; }
    uint64_t maximumErrors() const { return mMaxErrors; }
    uint64_t maximumFeatures() const { return mMaxFeatures; }

private:
    std::unique_ptr<EncodingSniffer> mSniffer;
    std::vector<CFStringEncoding> mCandidates;
    std::vector<uint64_t> mErrorCounts;
    std::vector<uint64_t> mFeatureCounts;
    uint64_t mMaxErrors = 1;  // a candidate is dropped at its first error
    uint64_t mMaxFeatures = 0x7FFFFFFF;
};
