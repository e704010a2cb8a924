// An alert presenter that keeps the text of every modal and sheet alert instead of showing it.
#pragma once

#include "ZError.h"

#include <QString>

#include <vector>

class RecordingAlerts : public ZAlertPresenter {
public:
    std::vector<QString> modal;
    ZWindowFacts windowFacts(const QObject*) override { return {}; }
    void runModalAlert(const QString& text) override { modal.push_back(text); }
    void beginSheetAlert(QObject*, const QString& text) override { modal.push_back(text); }
    void appendAppConsoleText(const QString&, bool) override {}
};
