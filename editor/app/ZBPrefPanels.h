// The panels of the preferences window, each over the page of its identifier.
#pragma once

#include "ZBPrefWindow.h"

#include <QString>

#include <functional>
#include <memory>

// The panel of the identifier over its page; null for an identifier no panel has.
std::unique_ptr<ZBPrefPanel> makePrefPanel(const QString& identifier, ZBPrefWindow* owner, QWidget* view);

// The panels in the order they are made and offered actions.
const QStringList& prefPanelIdentifiers();

std::unique_ptr<ZBPrefPanel> makeEditPrefPanel(ZBPrefWindow* owner, QWidget* view);
std::unique_ptr<ZBPrefPanel> makeCharPrefPanel(ZBPrefWindow* owner, QWidget* view);
std::unique_ptr<ZBPrefPanel> makeFindPrefPanel(ZBPrefWindow* owner, QWidget* view);
std::unique_ptr<ZBPrefPanel> makeMenuPrefPanel(ZBPrefWindow* owner, QWidget* view);
std::unique_ptr<ZBPrefPanel> makeWindPrefPanel(ZBPrefWindow* owner, QWidget* view);
std::unique_ptr<ZBPrefPanel> makePrintPrefPanel(ZBPrefWindow* owner, QWidget* view);
std::unique_ptr<ZBPrefPanel> makeFilePrefPanel(ZBPrefWindow* owner, QWidget* view);
std::unique_ptr<ZBPrefPanel> makeEnvPrefPanel(ZBPrefWindow* owner, QWidget* view);
std::unique_ptr<ZBPrefPanel> makeScriptPrefPanel(ZBPrefWindow* owner, QWidget* view);
std::unique_ptr<ZBPrefPanel> makeTeXPrefPanel(ZBPrefWindow* owner, QWidget* view);
std::unique_ptr<ZBPrefPanel> makeTeXDetailPrefPanel(ZBPrefWindow* owner, QWidget* view);
// What the TeX bin folder sheet gives the "tex" panel.
void receiveTeXBinPathForPanel(ZBPrefPanel* panel, const QString& path);

// What the rescan of the "tex" panel runs, replaceable by tests; null members run the real work.
struct ZBTeXPrefHooks {
    std::function<void()> mktexlsr;
    std::function<void()> installAndRescan;
    std::function<bool()> optionKeyHeld;
    static ZBTeXPrefHooks& shared();
};
