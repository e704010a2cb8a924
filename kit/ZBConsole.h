// Consoles: windows with one read-only text view into which the program writes the output of
// child processes, TeX runs, job messages and error reports; and the application console,
// where messages without a window of their own go.
#pragma once

#include "ZBPrintTextView.h"
#include "ZBTextView.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTextCharFormat>

#include <functional>
#include <memory>
#include <optional>

class QTimer;
class ZBText;

// The font and zoom of one console, copied from the program-wide defaults.
class ZBConsoleFont {
public:
    ZBConsoleFont();

    static QString console_zbFont();  // the default font's name
    static void set_FontName_fontSize_sizingScale(const QString& name, double size, double scale);
    static void setDefaultFontName_fontSize_sizingScale(const QString& name, double size, double scale);
    // The older form of the setting: size 12 and a sizing scale of size / 12.
    static void setOldDefaultFontName_fontSize(const QString& name, double size);
    static void getDefaultFontName_fontSize_sizingScale(QString* name, double* size, double* scale);

    void saveFontName(const QString& name);  // when the font is known here
    void saveSizingScale(double scale);      // when above 0
    QFont consoleNSFont() const;
    double consoleSizingScale() const { return mSizingScale; }
    double baseSize() const { return mBaseSize; }
    QString fontName() const { return mZBFont; }
    QFont tableFontForWindow() const;

private:
    QString mZBFont;
    double mBaseSize;
    double mSizingScale;
};

class ZBConsoleView : public ZBTextView {
public:
    explicit ZBConsoleView(QWidget* parent = nullptr);
    ~ZBConsoleView() override;

    // Hooks each application sets: the last step of the set-up, and the items the shared
    // validation does not decide (enabled when no hook is set).
    static void setAwakeFromNibExtension(std::function<void(ZBConsoleView*)> hook);
    static void setValidateMenuItemExtension(std::function<bool(ZBConsoleView*, QAction*)> hook);

    void awakeFromNib();
    void apply_ConsoleFont();
    // The text with carriage returns turned into line feeds (in the value itself).
    QString newAttributedString_FromText(ZBText& text) const;
    void insertText_atIndex(ZBText text, int64_t index);  // below 0: at the end
    void appendText(const ZBText& text);
    void appendString(const QString& string);
    void clearText();
    int64_t currentTextLength() const;
    void changeFont(const QFont& chosen);
    void changeViewScaling(QAction* item);
    void toggleThinScrollers();
    void displayDidChange();
    bool validateItem(QAction* item) override;
    ZBConsoleFont& consoleFont() { return *mConsoleFont; }

    // Decides whether an edit of the range may happen (typing in an editable console).
    void setEditFilter(std::function<bool(ZRange)> filter) { mEditFilter = std::move(filter); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    bool mayEdit(ZRange range);

    std::unique_ptr<ZBConsoleFont> mConsoleFont;
    QTextCharFormat mTextAttributes;
    std::function<bool(ZRange)> mEditFilter;
};

class ZBConsole : public QObject, public ZBFinishPrintDelegate {
public:
    // Builds the console's window (the interface of the name) with the console as owner.
    explicit ZBConsole(const QString& nibName);
    ~ZBConsole() override;

    QWidget* window() const { return mWindow.get(); }
    ZBConsoleView* consoleView() const { return mTextView; }
    virtual void setEditable();
    virtual int64_t currentTextLength() const;
    virtual void inputConfirmed(QObject* sender);
    virtual void insertText_atIndex(const ZBText& text, int64_t index);
    virtual void appendText_withEOL(const ZBText& text, bool withEOL);
    void appendText(const ZBText& text);
    void appendString(const QString& string);
    virtual void clearText();
    void setAutoScrollsToLast(bool flag) { mAutoScrollsToLast = flag; }
    bool autoScrollsToLast() const { return mAutoScrollsToLast; }
    void scrollToLast();
    void scrollToFirst();
    ZPrintInfo& printInfo();
    virtual void printWindow(QObject* sender);
    void printDocument(QObject* sender);
    void didFinishPrintOperation_withSuccess(const ZPrintInfo& used, bool success) override;
    virtual void makeFront();
    void makeFrontImmediately(bool immediately);
    void delayedMakeFront();
    bool isVisible() const;
    virtual void closeWindow();
    virtual bool textView_shouldChangeTextInRange(ZRange range);
    void windowDidChangeBackingProperties();
    bool hasPendingFront() const { return mFrontMaker != nullptr; }

private:
    std::unique_ptr<QWidget> mWindow;
    ZBConsoleView* mTextView = nullptr;
    std::optional<ZPrintInfo> mPrintInfo;
    QTimer* mFrontMaker = nullptr;
    bool mAutoScrollsToLast = true;
};

// The application console, made on first use.
ZBConsole* sharedAppConsole();
void appendAppConsoleText(const QString& string, bool bringToFront);
void insertAppConsoleText(const QString& string, int64_t index);
void showAppConsole();
int64_t appConsoleTextLength();
bool appConsoleHasText();
