// The platform's encoding sniffer: examines bytes as text in each of a list of candidate
// encodings and orders the candidates by how well the bytes fit them.
//
// For each candidate it counts the byte sequences that are invalid in it (errors) and the valid
// characters of more than one byte that are not ASCII (features), on strict conversion. A
// candidate stops being examined once it reaches the error limit or the feature limit given to
// `sniff`. The results are ordered by fewest errors, then most features; candidates that tie
// keep their order in the list.
//
// A sniffer keeps context between calls: the counts add up and a character cut by the end of
// one call is completed by the next, until `clear`. A sequence still cut at the end of the last
// call is neither an error nor a feature. Not shareable between threads; make one per user.
#pragma once

#include "TextEncoding.h"

#include <cstdint>
#include <memory>
#include <vector>

struct SniffResult {
    CFStringEncoding encoding;
    uint32_t errors = 0;
    uint32_t features = 0;
};

class EncodingSniffer {
public:
    // Null when the list is empty or a candidate has no converter here.
    static std::unique_ptr<EncodingSniffer> create(const std::vector<CFStringEncoding>& candidates);
    ~EncodingSniffer();
    EncodingSniffer(const EncodingSniffer&) = delete;
    EncodingSniffer& operator=(const EncodingSniffer&) = delete;

    void sniff(const char* bytes, int64_t length, uint32_t maxErrors, uint32_t maxFeatures);
    // Forgets the counts and any character cut by the end of the last call.
    void clear();
    // One entry per candidate, most likely first.
    const std::vector<SniffResult>& results() const { return mResults; }

private:
    struct Candidate;
    EncodingSniffer() = default;
    void order();

    std::vector<std::unique_ptr<Candidate>> mCandidates;
    std::vector<SniffResult> mResults;
};
