// The previewer's preferences window: seven tabs whose controls edit the program-wide
// preference values directly (no OK button), each control found by its tag and sending one
// action. It also chooses the TeX bin folder (from a list, the TeX bin sheet or by asking the
// editor), the editor of source jumps and the Textures application, and shows two reports.
//
// Tabs: 0 TeX tools, 1 TeX display, 2 view, 3 scrolling, 4 copy and print, 5 windows and
// screen, 6 other. Refresh codes for the open documents: 1 redraw, 2 recompute the sizing
// scale, 4 reread the file.
#pragma once

#include "ZBTabViewCtrlOwner.h"
#include "ZPreviewPrefFile.h"

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class QColor;
class QProcess;
class QTabWidget;
class QTimer;
class QWidget;
class ZBColorWell;
class ZBReportWindow;

class ZBPrintPrefWindow : public QObject, public ZBTabViewCtrlOwner {
public:
    // Makes the shared window when there is none and brings it to the front.
    static ZBPrintPrefWindow* openPrefDialog();
    static ZBPrintPrefWindow* shared();
    // Forgets (deletes) the shared window; the next command makes a new one.
    static void releaseShared();
    // The scripting command that sets the TeX bin folder: through the window when its first
    // tab has been filled, else directly when the folder is usable.
    static bool receiveShellTeXPath(const QString& path);
    // Takes the folder as the TeX bin folder: the font finders are made anew and every
    // document is read again. True when it is (or already was) the folder.
    static bool applyTeXBinPath(const QString& path);
    // Makes the font finders for the current TeX bin folder and Textures application.
    static void setupFontFinders();

    // What refreshes the open documents (the document controller's; tests count the calls).
    static void setDocumentRefresher(std::function<void(uint32_t flags)> refresher);
    static void refreshDocuments(uint32_t flags);
    // How long the editor query and the diagnosis script may take, in milliseconds.
    static void setChildTimeouts(int editorQueryMs, int diagnosisMs);
    // The event sender that asks the editor (default: the suite's aesend beside the program).
    static void setEventSenderProgram(const QString& path);
    // The interpreter of the diagnosis script (default /usr/bin/perl).
    static void setDiagnosisInterpreter(const QString& path);
    // The report windows, made on first use and kept.
    static ZBReportWindow* reportWindow(const QString& titleKey);

    ~ZBPrintPrefWindow() override;

    QWidget* window() const { return mWindow.get(); }
    QTabWidget* tabView() const { return mTabView; }
    uint32_t initedFlags() const { return mInitedFlags; }

    // The action of every control, by the sender's tag.
    void myAction(long tag);
    void tabView_didSelectTabViewItem(int index);
    void writeInitialValuesInTabItem(int index);
    void scan();
    void windowDidBecomeKey();
    // A typed value of the focused field is taken when the window stops being active.
    void windowDidResignMain();

    bool receiveResultPath(const QString& path);
    void read_ViewPref(long tag);
    QRectF read_WindowFrameRatio() const;
    void write_WindowFrameRatio(const QRectF& rect);
    void show_DefaultEditor();
    void process_Action_Editor();
    void process_Action_Textures();
    // The end of the open panels (also the tests' way in): a path, or null for Cancel.
    void takeEditorChoice(const QString& path);
    void takeTexturesChoice(const QString& path);
    // Runs the Textures status against the shared one; rebuilds and refreshes when it changed.
    static void applyTexturesStatus(ZHelperStatus status);

    // The two reports.
    void runFontsDiagnosis();
    static QString kanjiFontListText();
    void showKanjiFontList();
    // The editor query and the diagnosis script run in the background.
    void askEditorForTeXBinPath();
    bool isAskingEditor() const;
    bool isDiagnosing() const;

private:
    ZBPrintPrefWindow();
    void connectControls();
    void fillFixedItems();
    void fillTeXBinPopup();
    void selectCurrentTeXBinPath();
    void showSizing(bool isDVI);
    double checkedField(long tag, double low, double high, double fallback);
    bool takeWellColor(long tag, const QColor& old, QColor* color);
    void setLinkFlag(uint8_t* flags, uint8_t bit, long tag, bool redraw);
    void endEditorQuery(bool ok);
    void endDiagnosis(bool ok);

    std::unique_ptr<QWidget> mWindow;
    QTabWidget* mTabView = nullptr;
    uint32_t mInitedFlags = 0;
    ZHelperStatus mTexturesStatus;
    QPointer<QProcess> mEditorQuery;
    QPointer<QProcess> mDiagnosis;
};

// The file of that name in "texts/scripts" of the default preference folder; null for a
// folder or when missing.
QString defaultScriptFile(const QString& name);
