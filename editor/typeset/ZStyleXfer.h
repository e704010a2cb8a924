// The styled-text side of the transfer: style runs become the editor's TeX macros, graphics
// cells boxes with a PSfile special, and plain text the transfer encoding's bytes with the
// character substitutions.
#pragma once

#include "ZBXferDirectives.h"
#include "ZBTeXDocument.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

class ZFileBuff;

// One style run of the text being walked.
struct SXferRun {
    uint64_t start = 0;
    uint8_t bits = 0;  // the style bits the run carries (face 0x02 ... graphics 0x40)
    ZBQDStylePtr style;
};

class ZXferText {
public:
    // Without styles the text has no runs.
    ZXferText(const ZStyledText& source, bool withStyles);
    const QString& text() const { return mText; }
    const std::vector<SXferRun>& runs() const { return mRuns; }
    double baseFontSize() const { return mBaseFontSize; }
    uint64_t runEnd(size_t i) const { return i + 1 < mRuns.size() ? mRuns[i + 1].start : uint64_t(mText.size()); }
    size_t& lastRun() { return mLastRun; }

private:
    QString mText;
    std::vector<SXferRun> mRuns;
    double mBaseFontSize = 0;
    size_t mLastRun = 0;
    ZStyledText mSource;
};

class ZStyleXfer {
public:
    struct SStyleRun {
        uint8_t kind = 0;  // bits opened or closed; 0 a text piece, 64 a graphics cell
        bool closing = false;
        ZBQDStylePtr style;  // for markup
        uint64_t start = 0;  // text pieces and cells
        uint64_t length = 0;
    };

    explicit ZStyleXfer(const SXferRec& rec);
    uint8_t styleMask() const { return mStyleMask; }
    void setStyleMask(uint8_t mask) { mStyleMask = mask; }
    const SXferRec& rec() const { return mRec; }

    // False with the offending character's offset.
    bool writeStyledText(ZXferText& text, uint64_t start, uint64_t length, ZFileBuff& buffer, bool* outGraphicsWritten,
                         uint64_t* outErrorOffset);
    // The runs of the last stretch, for tests of the nesting.
    const std::vector<SStyleRun>& runList() const { return mRunList; }

private:
    bool findNextStretch(ZXferText& text, uint64_t start, uint64_t end, uint64_t* outStart, uint64_t* outEnd);
    void nestRuns(const ZXferText& text, size_t first, size_t count, uint8_t mask, uint64_t stretchStart,
                  uint64_t stretchEnd);
    bool writePlainText(const QString& text, uint64_t start, uint64_t length, uint64_t* outErrorOffset);
    bool writeGraphics(const SStyleRun& piece, uint64_t* outErrorOffset);
    void writeOpeners(uint8_t bits, const ZBQDStyle& style, double baseSize);
    void writeClosers(uint8_t bits);

    const SXferRec& mRec;
    uint8_t mStyleMask;
    ZFileBuff* mBuffer = nullptr;
    std::vector<SStyleRun> mRunList;
};

struct ZCMYK {
    double c = 0, m = 0, y = 0, k = 1;
};
ZCMYK cmykComponentsOfColor(const ZColorPtr& color);

// The path TeX is to find the cell's file by: relative to the job file's folder when both lie
// on one volume, else the full path; null when the cell has no file.
QString graphicsPathForTeX(const ZBGraphicsCellForTeX& cell, const ZBFileRefPtr& jobFile);
// The markup of a cell; false when its file name cannot stand in a special.
bool graphicsMarkupForCell(const ZBGraphicsCellForTeX& cell, const ZBFileRefPtr& jobFile, CFStringEncoding encoding,
                           QByteArray* outMarkup);
// The graphicx lines of the cells, joined by line feeds; empty when no cell has a file.
QString includegraphicsTextForCells(const std::vector<const ZBGraphicsCellForTeX*>& cells, const ZBFileRefPtr& jobFile);
// Puts the lines on the general pasteboard, when there are any.
void copyGraphicsAsIncludegraphics(const std::vector<const ZBGraphicsCellForTeX*>& cells, const ZBFileRefPtr& jobFile);
