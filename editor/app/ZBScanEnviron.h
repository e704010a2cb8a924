// The TeX side of a new version: the offer to update the TeX environment after launch (the
// editor's TeX input files into the TeX trees, the formats scanned again, the TeX words read
// again) with its small progress window, and the TeX bin folder a dropped or chosen path
// stands for.
#pragma once

#include "ZBCtrlOwner.h"

#include <QString>

#include <functional>

class QDialog;
class QProgressBar;
class QWidget;

// The progress window: message 100 (the update) or 101 (the rescan) over a running
// indicator. It closes when the object goes.
class ZBScanEnvironPanel : public ZBCtrlOwner {
public:
    explicit ZBScanEnvironPanel(long messageTag);
    ~ZBScanEnvironPanel() override;
    QDialog* window() const { return mWindow; }
    QString shownMessage() const { return textForTag(100); }

private:
    QDialog* mWindow;
    QProgressBar* mIndicator = nullptr;
};

// What the offer does, replaceable by tests: the question (true for its first button), the
// end message, the update and the rescan.
struct ZBEnvironmentUpdateHooks {
    std::function<bool()> texInputsAreUpToDate;
    std::function<bool()> askUpdate;
    std::function<void()> tellUpdated;
    std::function<void()> updateTeXEnvironment;
    std::function<void()> rescan;
    // Called with each progress window shown (tests look at it).
    std::function<void(ZBScanEnvironPanel&)> panelShown;
    static ZBEnvironmentUpdateHooks& shared();
};

// Asks for the update when the TeX input files are not current; otherwise, or when the user
// declined, the TeX installations are scanned again.
void offerEnvironmentUpdate();
// The TeX words, the input files through the helper, the rescan, the viewer menus and the
// spelling words, in that order.
void updateTeXEnvironment();
void installTeXInputsAndRescan();

// The TeX bin folder of a path: the path itself when it holds kpsewhich, else the folder of
// the first executable kpsewhich found inside it (breadth first, 6 levels at most, links not
// followed); null for none.
QString texBinFolderOfPath(const QString& path);

// The sheet on the window with the editor's TeX bin folder; the receiver gets the chosen
// folder, or null.
class ZBTeXBinPathPanel;
ZBTeXBinPathPanel* startTeXBinPathSheet(QWidget* window, std::function<void(const QString&)> receiver);
