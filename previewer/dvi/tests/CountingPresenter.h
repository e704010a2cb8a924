// Stands in for the alert panel while it lives: keeps the text of every alert shown.
#pragma once

#include "ZError.h"

#include <QString>

#include <vector>

class CountingPresenter : public ZAlertPresenter {
public:
    CountingPresenter() { setAlertPresenter(this); }
    ~CountingPresenter() override { setAlertPresenter(nullptr); }
    ZWindowFacts windowFacts(const QObject*) override { return {}; }
    void runModalAlert(const QString& text) override { texts.push_back(text); }
    void beginSheetAlert(QObject*, const QString& text) override { texts.push_back(text); }
    void appendAppConsoleText(const QString&, bool) override {}
    std::vector<QString> texts;
};
