// The parameters of one editor document that its edit view does not keep, and the "res"
// values: what was last read from or written to the file's stored settings. Comparing the two
// tells the document that its settings changed although its text did not.
#pragma once

#include "ZRange.h"

#include <QPointF>
#include <QString>

#include <cstdint>
#include <memory>

class ZBEncoding;
class ZBTeXFormat;

// What a new document starts from where other parts of the editor own the value; those parts
// set these at launch.
struct ZBDocParamsStart {
    bool defaultPreservesWindowState = false;  // the window states' default
    uint16_t defaultJobFlags = 0x2B;           // the main preferences' default job flags
    QString defaultTeXFormat;                  // the title of the TeX job's default format
    QString defaultViewerName = QStringLiteral("Galvora");
    static ZBDocParamsStart& shared();
};

class ZBDocParams {
public:
    // From the shared document defaults and ZBDocParamsStart; the mouse location is the one
    // given (the window code reads it from the screen).
    explicit ZBDocParams(QPointF mouseLocation = {});

    // Whether the settings to store differ from those last read or written.
    bool needsToSave() const;

    const QString& filePath() const { return mFilePath; }
    void setFilePath(const QString& v) { mFilePath = v; }
    const ZBEncoding* encoding() const { return mEncoding; }
    void setEncoding(const ZBEncoding* v) { mEncoding = v; }
    bool isScriptDoc() const { return mIsScriptDoc; }
    void setIsScriptDoc(bool v) { mIsScriptDoc = v; }
    bool performsAtDrop() const { return mPerformsAtDrop; }
    void setPerformsAtDrop(bool v) { mPerformsAtDrop = v; }
    bool preservesWindowState() const { return mPreservesWindowState; }
    void setPreservesWindowState(bool v) { mPreservesWindowState = v; }
    bool backupsGraphicsLocs() const { return mBackupsGraphicsLocs; }
    void setBackupsGraphicsLocs(bool v) { mBackupsGraphicsLocs = v; }
    uint8_t eolType() const { return mEolType; }
    void setEolType(uint8_t v) { mEolType = v; }
    uint8_t texStatus() const { return mTexStatus; }
    void setTexStatus(uint8_t v) { mTexStatus = v; }
    double lastInputTime() const { return mLastInputTime; }
    void setLastInputTime(double v) { mLastInputTime = v; }
    double lastMouseTime() const { return mLastMouseTime; }
    void setLastMouseTime(double v) { mLastMouseTime = v; }
    const QPointF& lastMousePosition() const { return mLastMousePosition; }
    void setLastMousePosition(const QPointF& v) { mLastMousePosition = v; }
    uint64_t lastModifiedLocation() const { return mLastModifiedLocation; }
    void setLastModifiedLocation(uint64_t v) { mLastModifiedLocation = v; }
    double lastTypesetTime() const { return mLastTypesetTime; }
    void setLastTypesetTime(double v) { mLastTypesetTime = v; }
    bool wasModifiedAfterTypeset() const { return mWasModifiedAfterTypeset; }
    void setWasModifiedAfterTypeset(bool v) { mWasModifiedAfterTypeset = v; }
    uint8_t flashDelay() const { return mFlashDelay; }
    void setFlashDelay(uint8_t v) { mFlashDelay = v; }

    const ZBEncoding* resEncoding() const { return mResEncoding; }
    void setResEncoding(const ZBEncoding* v) { mResEncoding = v; }
    bool resIsMonoStyled() const { return mResIsMonoStyled; }
    void setResIsMonoStyled(bool v) { mResIsMonoStyled = v; }
    bool resIsScriptDoc() const { return mResIsScriptDoc; }
    void setResIsScriptDoc(bool v) { mResIsScriptDoc = v; }
    bool resPerformsAtDrop() const { return mResPerformsAtDrop; }
    void setResPerformsAtDrop(bool v) { mResPerformsAtDrop = v; }
    bool resBackupsGraphicsLocs() const { return mResBackupsGraphicsLocs; }
    void setResBackupsGraphicsLocs(bool v) { mResBackupsGraphicsLocs = v; }
    uint8_t resEOLType() const { return mResEOLType; }
    void setResEOLType(uint8_t v) { mResEOLType = v; }
    uint16_t resJobFlag() const { return mResJobFlag; }
    void setResJobFlag(uint16_t v) { mResJobFlag = v; }
    const QString& resCommentMark() const { return mResCommentMark; }
    void setResCommentMark(const QString& v) { mResCommentMark = v; }
    // Null until the document's TeX job gives its default format.
    const std::shared_ptr<const ZBTeXFormat>& resTeXFormat() const { return mResTeXFormat; }
    void setResTeXFormat(const std::shared_ptr<const ZBTeXFormat>& v) { mResTeXFormat = v; }
    const QString& resViewer() const { return mResViewer; }
    void setResViewer(const QString& v) { mResViewer = v; }
    double resTabNumChars() const { return mResTabNumChars; }
    void setResTabNumChars(double v) { mResTabNumChars = v; }
    double resSizingScale() const { return mResSizingScale; }
    void setResSizingScale(double v) { mResSizingScale = v; }
    double resLineSpaceMultiple() const { return mResLineSpaceMultiple; }
    void setResLineSpaceMultiple(double v) { mResLineSpaceMultiple = v; }

private:
    QString mFilePath;
    const ZBEncoding* mEncoding;
    bool mIsScriptDoc;
    bool mPerformsAtDrop = true;
    bool mPreservesWindowState;
    bool mBackupsGraphicsLocs = false;
    uint8_t mEolType;
    uint8_t mTexStatus = 0;
    double mLastInputTime = 0;
    double mLastMouseTime = 0;
    QPointF mLastMousePosition;
    uint64_t mLastModifiedLocation = NSNotFound;
    double mLastTypesetTime = 0;
    bool mWasModifiedAfterTypeset = false;
    uint8_t mFlashDelay = 0;

    const ZBEncoding* mResEncoding;
    bool mResIsMonoStyled;
    bool mResIsScriptDoc;
    bool mResPerformsAtDrop = true;
    bool mResBackupsGraphicsLocs = false;
    uint8_t mResEOLType;
    uint16_t mResJobFlag;
    QString mResCommentMark;
    std::shared_ptr<const ZBTeXFormat> mResTeXFormat;
    QString mResViewer;
    double mResTabNumChars;
    double mResSizingScale;
    double mResLineSpaceMultiple = 1.0;
};
