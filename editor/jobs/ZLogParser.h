// The TeX log of a pass: read with TeX's line wrapping undone and decoded, then scanned on
// demand for the files TeX opened and for the lines the TeXErrorMark entries classify.
#pragma once

#include "PlistValue.h"
#include "TextEncoding.h"
#include "ZBFileRef.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class ZBTeXJob;

// One classified log line.
class ZBTeXError {
public:
    static std::shared_ptr<ZBTeXError> texErrorWithPrefInfo_texLine_logPos_title_inputPath(
        const PlistDict& prefInfo, int64_t texLine, int64_t logPos, const QString& title, const QString& inputPath);

    const PlistDict& prefInfo() const { return mPrefInfo; }
    int64_t errTeXLine() const { return mErrTeXLine; }
    int64_t logTextPos() const { return mLogTextPos; }
    const QString& menuTitle() const { return mMenuTitle; }
    const QString& inputPath() const { return mInputPath; }  // null when none
    void replaceInputPath(const QString& path);
    QString type() const;  // the entry's "type"
    QString description() const;

private:
    PlistDict mPrefInfo;
    int64_t mErrTeXLine = 0;
    int64_t mLogTextPos = 0;
    QString mMenuTitle;
    QString mInputPath;
};
using ZBTeXErrorPtr = std::shared_ptr<ZBTeXError>;
using ZBTeXErrorList = std::vector<ZBTeXErrorPtr>;

// The TeXErrorMark entries in force (dictionaries with "key", "line" and "type"). The
// application installs the source of its text preferences; without one there are none.
void setTeXErrorMarkSource(std::function<PlistArray()> source);
PlistArray texErrorMarks();

class ZLogParser {
public:
    ZLogParser();

    // Reads and joins the log; "File.Read" is thrown (the record unchanged) when it cannot be read.
    void readLog(const ZBFileRefPtr& logFile, CFStringEncoding encoding);
    // The same from bytes, for a log whose file is given only for its name.
    void readLogData(const QByteArray& bytes, const ZBFileRefPtr& logFile, CFStringEncoding encoding);

    const QString& logText() const { return mLogText; }
    const ZBFileRefPtr& logFile() const { return mLogFile; }

    const ZBTeXErrorList& texErrorList();
    void parseErrors();
    // Scans the lines; a stop position of -1 means none. NO without lines, or when the scan
    // stopped at the position before finding an error.
    bool scanErrors(const QStringList* lines, QStringList* inputList, ZBTeXErrorList* errorList, int64_t stopPos) const;

    // The input files a book lists (the main file's own siblings left out); none when the scan
    // found no input file.
    std::optional<QStringList> inputPathList();
    void setInputPathList(const QStringList& list);
    bool hasRerunWarnings();
    ZBTeXErrorPtr firstMarkedError();

private:
    QString logBaseName() const;

    QString mLogText;
    std::optional<ZBTeXErrorList> mErrorList;
    std::optional<QStringList> mInputPathList;
    ZBFileRefPtr mLogFile;
};

// Fills the item's submenu with the job's errors; the enabled state.
bool updateTeXErrorSubmenu(QAction* item, ZBTeXJob* job);

namespace zlog {
// The physical-line join of TeX's wrapped output, for tests: the logical lines of the bytes.
std::vector<QByteArray> joinLogLines(const QByteArray& bytes, bool* outFileLineError, QByteArray* outExtension);
// The EUC-JP bytes as Shift-JIS, in place; false when a lead byte has no trail byte.
bool eucToShiftJIS(QByteArray& bytes);
}  // namespace zlog
