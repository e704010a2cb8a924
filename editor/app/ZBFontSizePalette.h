// The font-size palette: the sizes of the size menu as rows; a click sets that size on the
// selection of the current style target (or takes a step up or down).
#pragma once

#include <QPointer>
#include <QString>
#include <QVariant>

#include <utility>
#include <vector>

class QTableWidget;
class QWidget;

class ZBFontSizePalette {
public:
    ZBFontSizePalette();
    ~ZBFontSizePalette();
    ZBFontSizePalette(const ZBFontSizePalette&) = delete;
    ZBFontSizePalette& operator=(const ZBFontSizePalette&) = delete;

    void openPalette();
    bool isVisible() const;
    double baseSize() const { return mBaseSize; }
    // Titles and commands in pairs (a command is a size in points, or -1 bigger, -2 smaller).
    void resetTitleAndCommands_forBaseSize(const std::vector<std::pair<QString, double>>& list, double base);
    void selectCommand(double command);
    void myAction(int row);
    int numberOfRowsInTableView() const { return int(mTitleAndCommands.size()); }
    QString tableView_objectValueForTableColumn_row(int row) const;
    QTableWidget* tableView() const { return mTableView; }
    QWidget* window() const { return mWindow; }

private:
    QPointer<QWidget> mWindow;
    QTableWidget* mTableView = nullptr;
    std::vector<std::pair<QString, double>> mTitleAndCommands;
    double mBaseSize = -1;
};
