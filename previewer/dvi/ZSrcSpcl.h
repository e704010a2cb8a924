// Source specials ("src:<line> <file>") that TeX writes with -src-specials: per page, the
// source positions with the place in the page text where each stands.
#pragma once

#include "ZSpclReader.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <limits>
#include <vector>

class ZDVIPort;
struct SDVISpclInfo;

// "None" for lines, positions and ends.
constexpr int64_t kSrcNone = std::numeric_limits<int64_t>::max();

struct SSrcSpclRec {
    int64_t fileIndex = 0;
    uint64_t line = 0;
    uint64_t textPosition = 0;
    bool operator==(const SSrcSpclRec&) const = default;
};

// A record gathered over all pages.
struct SSrcSpclXRec {
    int64_t fileIndex = 0;
    int64_t line = 0;
    int64_t pageIndex = 0;
    int64_t textPosition = 0;
};

// The source range around a place of a page's text.
struct SSrcInfo {
    int64_t fileIndex = 0;
    int64_t line = 0;
    int64_t start = 0;
    int64_t nextLine = kSrcNone;
    int64_t end = kSrcNone;
    bool operator==(const SSrcInfo&) const = default;
};

struct ZSrcSpclList {
    std::vector<SSrcSpclRec> records;
    // Set once a source-position parse gave the records their text positions.
    bool positionsComputed = false;
    uint64_t count() const { return records.size(); }
};

struct ZSrcSpclState {
    void setFile(const QString& name);
    void addSpecial(const QString& name, uint64_t line);

    uint32_t mode = 0;
    ZDVIPort* port = nullptr;
    SDVISpclInfo* pageInfo = nullptr;
    // The book's source files; a name's index is its file index.
    QStringList fileNames;
    int64_t currentFileIndex = -1;
};

bool doSrcSpecial(ZSrcSpclState& state, ZSpclReader& reader);
bool getSrcInfo(const ZSrcSpclList& list, uint64_t textLocation, SSrcInfo* result);
bool getLastSrcLine(const ZSrcSpclList& list, int64_t* fileIndex, int64_t* line);
void addSrcSpcls(const ZSrcSpclList& list, std::vector<SSrcSpclXRec>& array, int64_t pageIndex);
