// The previewer's find sheet: where to look in a DVI file, either by source position (one
// of the source files named by its source specials and a line) or by text (from the first
// page or from the selection). The answer goes to the receiver; a cancelled sheet tells it
// nothing.
//
// Tags: 10 OK, 20 Cancel, 101 mode (0 by text, 1 by source position), 102 from the first
// page, 111 the text, 121 and 122 the source-file label and menu, 123 the title used when
// there is no source file, 131 and 132 the line label and field.
#pragma once

#include "ZBCtrlOwner.h"

#include <QPointer>
#include <QString>
#include <QDialog>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>

class QWidget;

class ZBFindReceiver {
public:
    virtual ~ZBFindReceiver();
    // The text (none when finding by source position), from the first page, the source file's
    // index and the line (-1 and -1 when finding by text).
    virtual void receiveFindText_fromTop_file_line(const std::optional<QString>& text, bool fromTop, int64_t fileIndex,
                                                   int64_t line) = 0;
};

class ZBFindPanel : public ZBCtrlOwner, public std::enable_shared_from_this<ZBFindPanel> {
public:
    enum : long {
        kOK = 10,
        kCancel = 20,
        kMode = 101,
        kFromTop = 102,
        kText = 111,
        kFileLabel = 121,
        kFileMenu = 122,
        kNoFileTitle = 123,
        kLineLabel = 131,
        kLine = 132,
    };

    ZBFindPanel();
    ~ZBFindPanel() override;

    // Makes a panel and begins it on the window; the panel lives until its sheet ends. The
    // receiver is not retained: it must outlive the sheet, or close it first.
    static std::shared_ptr<ZBFindPanel> beginSheetForFindReceiver_window_file_line_forTextMode_text_sourceFiles(
        ZBFindReceiver* receiver, QWidget* window, int64_t fileIndex, int64_t line, bool textMode, const QString& text,
        const QStringList& sourceFiles);
    void beginSheet(ZBFindReceiver* receiver, QWidget* window, int64_t fileIndex, int64_t line, bool textMode,
                    const QString& text, const QStringList& sourceFiles);

    void myAction(QWidget* sender);
    void controlTextDidChange(QWidget* field);
    void sheetDidEnd_returnCode_contextInfo(int returnCode);

    QDialog* window() const;

private:
    QPointer<QDialog> mWindow;
    ZBFindReceiver* mReceiver = nullptr;
    std::shared_ptr<ZBFindPanel> mSelfWhileSheet;
};
