// What every new editor document starts from, and the editing options all documents share.
// One program-wide instance (sharedDocDefaults), main thread only. The main preference file
// fills it at launch and writes it back at quit; the object itself stores nothing.
#pragma once

#include <QMarginsF>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>

class ZBBiFont;
class ZBEncoding;
class ZColor;

// Page margins in points: left, top, right, bottom (kept by the defaults as two pairs, {left, top} and {right, bottom}).
using ZPrintMargin = QMarginsF;

// The roman-and-kanji font pair by PostScript names, as the preferences store it.
struct ZBDocFontPair {
    QString romanName;
    QString kanjiName;
    double size = 12;
};

class ZBDocDefaults {
public:
    static ZBDocDefaults& sharedDocDefaults();

    ZBDocDefaults();
    ZBDocDefaults(const ZBDocDefaults&) = delete;
    ZBDocDefaults& operator=(const ZBDocDefaults&) = delete;

    bool autoOpensDVI() const { return mAutoOpensDVI; }
    void setAutoOpensDVI(bool v) { mAutoOpensDVI = v; }
    bool autoClosesDVI() const { return mAutoClosesDVI; }
    void setAutoClosesDVI(bool v) { mAutoClosesDVI = v; }
    bool autoClosesTeXViewer() const { return mAutoClosesTeXViewer; }
    void setAutoClosesTeXViewer(bool v) { mAutoClosesTeXViewer = v; }
    bool printsTeXColor() const { return mPrintsTeXColor; }
    void setPrintsTeXColor(bool v) { mPrintsTeXColor = v; }
    bool showsToolbar() const { return mShowsToolbar; }
    void setShowsToolbar(bool v) { mShowsToolbar = v; }
    bool showsLineNum() const { return mShowsLineNum; }
    void setShowsLineNum(bool v) { mShowsLineNum = v; }
    bool printsHeader() const { return mPrintsHeader; }
    void setPrintsHeader(bool v) { mPrintsHeader = v; }
    bool printsFooter() const { return mPrintsFooter; }
    void setPrintsFooter(bool v) { mPrintsFooter = v; }
    bool isMonoStyled() const { return mIsMonoStyled; }
    void setIsMonoStyled(bool v) { mIsMonoStyled = v; }
    bool isScriptDoc() const { return mIsScriptDoc; }
    void setIsScriptDoc(bool v) { mIsScriptDoc = v; }
    bool warnsForOldEncoding() const { return mWarnsForOldEncoding; }
    void setWarnsForOldEncoding(bool v) { mWarnsForOldEncoding = v; }
    bool backupsGraphicsLocs() const { return mBackupsGraphicsLocs; }
    void setBackupsGraphicsLocs(bool v) { mBackupsGraphicsLocs = v; }

    const QRectF& windowFrameRatio() const { return mWindowFrameRatio; }
    // Taken only when the frame it gives on the screen is at least 100 by 100 points and lies
    // on the screen.
    void setWindowFrameRatio(const QRectF& ratio);
    // The visible frame of the first screen, in points; the window code sets it.
    const QRectF& screenVisibleFrame() const { return mScreenVisibleFrame; }
    void setScreenVisibleFrame(const QRectF& frame) { mScreenVisibleFrame = frame; }
    const QPointF& windowOffset() const { return mWindowOffset; }
    void setWindowOffset(const QPointF& v) { mWindowOffset = v; }
    const ZPrintMargin& printMargin() const { return mPrintMargin; }
    void setPrintMargin(const ZPrintMargin& v) { mPrintMargin = v; }

    int32_t eolType() const { return mEolType; }
    void setEolType(int32_t v) { mEolType = v; }
    const ZBEncoding* encoding() const { return mEncoding; }
    void setEncoding(const ZBEncoding* v) { mEncoding = v; }
    // UTF-8 in place of none or of the Mac classic type, which is then stored.
    const ZBEncoding* encodingForOldEncoding();
    void setEncodingForOldEncoding(const ZBEncoding* v) { mEncodingForOldEncoding = v; }
    const QString& commentMark() const { return mCommentMark; }
    void setCommentMark(const QString& mark);  // a null text is ignored
    int32_t fontSizeAdjustMode() const { return mFontSizeAdjustMode; }
    void setFontSizeAdjustMode(int32_t mode);  // 0, 1 or 2
    uint64_t graphicsLocsBackupCount() const { return mGraphicsLocsBackupCount; }
    void setGraphicsLocsBackupCount(uint64_t v) { mGraphicsLocsBackupCount = v; }

    bool autoIndents() const { return mAutoIndents; }
    void setAutoIndents(bool v) { mAutoIndents = v; }
    bool checksBracket() const { return mChecksBracket; }
    void setChecksBracket(bool v) { mChecksBracket = v; }
    bool wrapsLine() const { return mWrapsLine; }
    void setWrapsLine(bool v) { mWrapsLine = v; }
    bool showsTeXColor() const { return mShowsTeXColor; }
    void setShowsTeXColor(bool v) { mShowsTeXColor = v; }
    bool smartInsertsDeletes() const { return mSmartInsertsDeletes; }
    void setSmartInsertsDeletes(bool v) { mSmartInsertsDeletes = v; }
    bool smartInsertsDeletesAll() const { return mSmartInsertsDeletesAll; }
    void setSmartInsertsDeletesAll(bool v) { mSmartInsertsDeletesAll = v; }

    void getSplitLinesNumChars_countsJapanese2(int32_t* outNumChars, bool* outCountsJapanese2) const;
    // The count only when above 0; the flag always.
    void setSplitLinesNumChars_countsJapanese2(int32_t numChars, bool countsJapanese2);

    double sizingScale() const { return mSizingScale; }
    void setSizingScale(double v);  // from 0.01
    double tabNumChars() const { return mTabNumChars; }
    void setTabNumChars(double v);  // above 0
    double bracketTiming() const { return mBracketTiming; }
    void setBracketTiming(double v);  // seconds, above 0

    // Categories 1 to 5: known control sequences, unknown ones, comments, special characters,
    // "%#" directive lines. The default colour is made on first request; null for any other
    // category.
    std::shared_ptr<const ZColor> colorForTeX(int category);
    void setColor_forTeX(const std::shared_ptr<const ZColor>& color, int category);

    const ZBDocFontPair& biFont();
    // The pair as registry fonts (a name that neither the registry nor the font table knows
    // gives no font), remade when the names or the size change.
    std::shared_ptr<const ZBBiFont> zbBiFont();
    // A null or empty name keeps its half.
    void setBiFontNameBase_kanji(const QString& romanName, const QString& kanjiName);
    // Rounded to a tenth; a result of 0 or less is ignored.
    void setFontSize(double size);

    const QString& balanceChars() const { return mBalanceChars; }
    // Keeps, for each bracket of "(){}[]<>" in the text, its whole pair, once, in the order met.
    void setBalanceChars(const QString& chars);
    // The opening bracket of a closing one of the balance characters, else 0.
    char16_t balanceLeftChar(char16_t c) const;

private:
    bool mAutoOpensDVI = true;
    bool mAutoClosesDVI = true;
    bool mAutoClosesTeXViewer = false;
    bool mPrintsTeXColor = false;
    bool mShowsToolbar = true;
    bool mShowsLineNum = true;
    bool mPrintsHeader = true;
    bool mPrintsFooter = false;
    bool mIsMonoStyled = true;
    bool mIsScriptDoc = false;
    bool mWarnsForOldEncoding = true;
    bool mBackupsGraphicsLocs = true;
    QRectF mWindowFrameRatio{0, 0, 0.5, 0.8};
    QRectF mScreenVisibleFrame{0, 0, 1280, 800};
    QPointF mWindowOffset{6, 15};
    ZPrintMargin mPrintMargin{15, 0, 15, 0};
    int32_t mEolType = 2;
    const ZBEncoding* mEncoding;
    const ZBEncoding* mEncodingForOldEncoding;
    QString mCommentMark = QStringLiteral("%");
    int32_t mFontSizeAdjustMode = 2;
    uint64_t mGraphicsLocsBackupCount = 10;
    bool mAutoIndents = true;
    bool mChecksBracket = true;
    bool mWrapsLine = true;
    bool mShowsTeXColor = true;
    bool mSmartInsertsDeletes = false;
    bool mSmartInsertsDeletesAll = false;
    bool mSplitLinesCountsJapanese2 = true;
    int32_t mSplitLinesNumChars = 80;
    double mSizingScale = 1.0;
    double mTabNumChars = 4.0;
    double mBracketTiming = 0.3;
    std::array<std::shared_ptr<const ZColor>, 6> mTeXColors;
    std::unique_ptr<ZBDocFontPair> mBiFont;
    std::shared_ptr<const ZBBiFont> mZBBiFont;
    QString mBalanceChars = QStringLiteral("(){}[]");
};
