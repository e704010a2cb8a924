// The editor's console windows: a text-console base (open the selected path, print with the
// document margins, come to the front) and the two shared windows that collect the standard
// output and the standard error of scripts.
#pragma once

#include "ZBConsole.h"

#include <QStringList>

#include <functional>

class QAction;

class ZBTextConsole : public ZBConsole {
public:
    explicit ZBTextConsole(const QString& nibName);
    ~ZBTextConsole() override;

    bool validateMenuItem(QAction* item) const;
    // Opens the selected text as a file path (relative to the current folder); beeps when none.
    bool openSelectedPath(QObject* sender);
    void printWindow(QObject* sender) override;
    void makeFront() override;

    // Where a path opens: the document controller of the program (tests install their own).
    static void setFileOpener(std::function<bool(const QString& path, uint32_t openFlags)> opener);
    // The margins of the document defaults (left, top, right, bottom), when the program has them.
    static void setMarginsSource(std::function<bool(double margins[4])> source);
};

class ZBOutputWindow : public ZBTextConsole {
public:
    explicit ZBOutputWindow(bool isErrorWindow);
    ~ZBOutputWindow() override;

    static ZBOutputWindow* sharedStdOut();
    static ZBOutputWindow* sharedStdErr();

    bool isErrorWindow() const { return mIsErrorWindow; }
    bool autoMakesFront() const { return mAutoMakesFront; }
    void setAutoMakesFront(bool flag) { mAutoMakesFront = flag; }
    void setSelectedRange(ZRange range);
    void openNewSection();
    void addOutput(const QString& text);
    void continueOutput(const QString& text);
    void lengthAlertDidEnd(int returnCode);
    // Writes the whole text as UTF-8 into the file; false when it cannot be written.
    bool saveToPath(const QString& path);
    void saveDocument(QObject* sender);
    void clearAllText(QObject* sender);
    void windowWillClose();
    const QStringList& waitingOutputs() const { return mWaitingOutputs; }
    QString text() const;

    // The longest output shown without asking, and what the truncating answer keeps.
    static constexpr qsizetype kHugeOutputLength = 0x9FFFFF;
    static constexpr qsizetype kTruncatedLength = 0x100000;
    // Tests ask the question of shorter texts; a text view takes minutes for ten million characters.
    static void setHugeOutputLimits(qsizetype huge, qsizetype truncated);

private:
    QStringList mWaitingOutputs;
    bool mIsErrorWindow;
    bool mAutoMakesFront = false;
};

void addScriptStdOut(const QString& text);
void addScriptStdErr(const QString& text);
bool setStdOutAutoFront(bool flag);
void reportScriptError(int64_t errorCode, int64_t location, int64_t length, const QString& source,
                       const QString& message);
