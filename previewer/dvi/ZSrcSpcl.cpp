/*
 * Turns src specials into records of file index, line and text position, and finds the source
 * range around a place of the text. doSrcSpecial parses one special and hands it to addSpecial,
 * which picks the file through setFile and appends to the current page's list. The file stays
 * current in ZSrcSpclState, so a special without a name belongs to the file named last. The range
 * search expects the records in order of textPosition.
 */
#include "ZSrcSpcl.h"

#include "TextEncoding.h"
#include "ZDVIPort.h"
#include "ZDVISpclBuff.h"
#include "ZDVIStatePort.h"

#include <cmath>

void ZSrcSpclState::setFile(const QString& name)
{
    if (name.isEmpty())
        return;
    qsizetype i = fileNames.indexOf(name);
    if (i < 0) {
        fileNames.append(name);
        i = fileNames.size() - 1;
    }
    currentFileIndex = i;
}

void ZSrcSpclState::addSpecial(const QString& name, uint64_t line)
{
    // Runs before the checks, so a name gets its file index even when no record is made.
    setFile(name);
    if (!(mode & (kDVIPrescan | kDVISrc)) || currentFileIndex < 0 || !pageInfo)
        return;
    const uint64_t position = port ? portTextPosition(*port) : 0;
    pageInfo->srcSpecials.records.push_back({currentFileIndex, line, position});
}

bool doSrcSpecial(ZSrcSpclState& state, ZSpclReader& reader)
{
    if (!(state.mode & (kDVIPrescan | kDVISrc)))
        return false;
    reader.expectChar(':');
    double number = 0;
    if (!reader.readNumber(&number))
        return false;
    number = std::trunc(number);
    // No line is that far; beyond it the number would not fit the record.
    if (!(number >= 0 && number < 9.0e18))
        return false;
    reader.expectChar(':');
    const auto [bytes, length] = reader.remainder();
    const QByteArray rest(reinterpret_cast<const char*>(bytes), qsizetype(length));
    QString name;
    if (!rest.isEmpty()) {
        // UTF-8 first, else Shift JIS as TeX wrote the name.
        DecodeResult decoded = decodeBytes(rest, kCFStringEncodingUTF8);
        if (!decoded.ok)
            decoded = decodeBytes(rest, kCFStringEncodingDOSJapanese);
        if (!decoded.ok)
            return false;
        name = decoded.text;
    }
    state.addSpecial(name, uint64_t(number));
    return true;
}

bool getSrcInfo(const ZSrcSpclList& list, uint64_t textLocation, SSrcInfo* result)
{
    const std::vector<SSrcSpclRec>& r = list.records;
    if (r.empty())
        return false;
    size_t i = 0;
    // Stops after the last record at or before the location; of several at one position the last
    // wins. Positions 0, 10, 10, 25 and location 10 give i = 3, a range from 10 to 25.
    while (i < r.size() && r[i].textPosition <= textLocation)
        ++i;
    SSrcInfo info;
    if (i == 0) {
        info = {r[0].fileIndex, 0, 0, int64_t(r[0].line), int64_t(r[0].textPosition)};
        *result = info;
        return true;
    }
    const SSrcSpclRec& p = r[i - 1];
    info = {p.fileIndex, int64_t(p.line), int64_t(p.textPosition), kSrcNone, kSrcNone};
    if (i == r.size()) {
        *result = info;
        return true;
    }
    if (i == 1 && r[1].line < r[0].line) {
        // The first record does not belong to the page's flow.
        info.line = kSrcNone;
        info.start = 0;
        info.nextLine = kSrcNone;
        *result = info;
        return true;
    }
    info.end = int64_t(r[i].textPosition);
    // Other files and steps back to earlier lines are passed over; with no match nextLine stays
    // kSrcNone.
    for (size_t j = i; j < r.size(); ++j) {
        if (r[j].fileIndex == p.fileIndex && r[j].line > p.line) {
            info.nextLine = int64_t(r[j].line);
            break;
        }
    }
    *result = info;
    return true;
}

bool getLastSrcLine(const ZSrcSpclList& list, int64_t* fileIndex, int64_t* line)
{
    if (list.records.empty())
        return false;
    *fileIndex = list.records.back().fileIndex;
    *line = int64_t(list.records.back().line);
    return true;
}

void addSrcSpcls(const ZSrcSpclList& list, std::vector<SSrcSpclXRec>& array, int64_t pageIndex)
{
    for (const SSrcSpclRec& r : list.records)
        array.push_back({r.fileIndex, int64_t(r.line), pageIndex, int64_t(r.textPosition)});
}
