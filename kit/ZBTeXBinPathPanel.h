// The sheet in which the user chooses the TeX bin folder, the folder the programs run TeX from
// (it must hold kpsewhich): a path field, a Choose button and a drop view that takes a folder
// or a TeX distribution and shows the bin folder it stands for. Both programs use it; each
// gives its own folder test and the receiver of the result.
#pragma once

#include "ZBCtrlOwner.h"
#include "ZBFileDropView.h"

#include <QObject>
#include <QString>

#include <functional>

class QDialog;
class QWidget;

// The drop view of the sheet: a bin folder inside an application shows that application's
// icon, any other path its own.
class ZBShellTeXDropView : public ZBFileDropView {
    Q_OBJECT
public:
    using ZBFileDropView::ZBFileDropView;
    QImage imageForPath(const QString& path) const override;
};

struct ZBTeXBinPathConfig {
    // Whether the folder holds kpsewhich.
    std::function<bool(const QString& folder)> isTeXBinFolder;
    // The TeX bin folder a dropped or chosen path stands for, null for none.
    std::function<QString(const QString& path)> folderOfPath;
    // Tells the user that the path is no TeX bin folder (default: alertInvalidTeXBin).
    std::function<void(const QString& path)> alertInvalid;
    // The folder shown first.
    QString currentPath;
};

class ZBTeXBinPathPanel : public QObject, public ZBCtrlOwner {
public:
    // Runs the sheet on the window; at its end the receiver gets the chosen folder, or a null
    // string when the user cancelled. The panel deletes itself after that.
    static ZBTeXBinPathPanel* startTeXBinPathSheetForPrefWindow_receiver(QWidget* window,
                                                                         std::function<void(const QString&)> receiver,
                                                                         ZBTeXBinPathConfig config);
    ~ZBTeXBinPathPanel() override;

    void showTeXBinPath(const QString& path);
    // The action of the control with the tag: 1 OK, 2 Cancel, 100 the field, 200 Choose,
    // 300 the drop view.
    void myAction(long tag);
    // What the open panel of Choose gave (also the tests' way in).
    void receiveChosenPath(const QString& path);

    QDialog* window() const { return mWindow; }
    ZBShellTeXDropView* dropView() const { return mDropView; }

    // The folder at or below the folder (at most four levels down) that holds an item named
    // "kpsewhich", searched depth first in listing order; null when none. The name is enough
    // here: OK asks the program's own folder test, which wants an executable.
    static QString findKpsewhichFolder(const QString& folder, int depth = 0);
    // The TeX bin folder a dropped or chosen path stands for: the path itself when the test
    // accepts it, else the kpsewhich folder inside it; null for none.
    static QString texBinPathFilter(const QString& path, const std::function<bool(const QString&)>& isUsable);

private:
    ZBTeXBinPathPanel(std::function<void(const QString&)> receiver, ZBTeXBinPathConfig config);
    void sheetDidEnd(int code);

    QDialog* mWindow;
    ZBShellTeXDropView* mDropView = nullptr;
    std::function<void(const QString&)> mReceiver;
    ZBTeXBinPathConfig mConfig;
};

// The error "ShellTeX_InvalidBin" of the program's error table with the path (both of its
// arguments), shown modally.
void alertInvalidTeXBin(const QString& path);
