/*
 * Shows font sizes as rows of a small palette window and sends the command of a clicked row to the
 * style manager. The rows come from outside as pairs of title and command; a table row is an index
 * into that list, so list and table are refilled together. Control runs two ways: a click goes
 * through myAction to the style manager, while selectCommand marks the row of a given size and
 * sends nothing.
 */
#include "ZBFontSizePalette.h"

#include "ZBColorPalette.h"
#include "ZBStyleManager.h"
#include "ZError.h"

#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>

void setPaletteFrameAutosaveName(QWidget* window, const QString& name);

ZBFontSizePalette::ZBFontSizePalette()
{
    mWindow = makePaletteWindow(QStringLiteral("FontSizePalette"));
    const QString title = localizedString(QStringLiteral("FontSizePalette"));
    mWindow->setWindowTitle(title.isEmpty() ? QStringLiteral("Size") : title);
    auto* layout = new QVBoxLayout(mWindow);
    layout->setContentsMargins(0, 0, 0, 0);
    mTableView = new QTableWidget(0, 1, mWindow);
    mTableView->setObjectName(QStringLiteral("FontSizeTable"));
    mTableView->setFocusPolicy(Qt::NoFocus);
    mTableView->horizontalHeader()->hide();
    mTableView->verticalHeader()->hide();
    mTableView->horizontalHeader()->setStretchLastSection(true);
    mTableView->setSelectionMode(QAbstractItemView::SingleSelection);
    mTableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    mTableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    mTableView->setShowGrid(false);
    mTableView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mTableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(mTableView);
    // The window is the context of the connection, so the lambda with its plain this goes when the
    // window does.
    QObject::connect(mTableView, &QTableWidget::cellClicked, mWindow, [this](int row, int) { myAction(row); });
    setPaletteFrameAutosaveName(mWindow, QStringLiteral("FontSizePalette"));
}

ZBFontSizePalette::~ZBFontSizePalette()
{
    // The window owns the table; the guarded pointer is null if the window has gone already, and
    // deleting null does nothing.
    delete mWindow.data();
}

void ZBFontSizePalette::openPalette()
{
    if (!mWindow)
        return;
    mWindow->show();
    mWindow->raise();
}

bool ZBFontSizePalette::isVisible() const
{
    return mWindow && mWindow->isVisible();
}

QString ZBFontSizePalette::tableView_objectValueForTableColumn_row(int row) const
{
    return row >= 0 && row < int(mTitleAndCommands.size()) ? mTitleAndCommands[size_t(row)].first : QString();
}

void ZBFontSizePalette::resetTitleAndCommands_forBaseSize(const std::vector<std::pair<QString, double>>& list,
                                                          double base)
{
    // The base size starts at -1, so just the first fill measures the window. Later fills leave
    // the size the user gave it, as long as the base passed in is not negative.
    const bool first = mBaseSize < 0;
    mTitleAndCommands = list;
    mTableView->setRowCount(numberOfRowsInTableView());
    for (int row = 0; row < numberOfRowsInTableView(); ++row) {
        auto* item = new QTableWidgetItem(tableView_objectValueForTableColumn_row(row));
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        // The table takes the item over and deletes the one that was in the cell.
        mTableView->setItem(row, 0, item);
    }
    if (first) {
        // The rows in the menu font, every row showing.
        const QFont menuFont = QApplication::font("QMenu");
        mTableView->setFont(menuFont);
        const int rowHeight = QFontMetrics(menuFont).height() + 4;
        mTableView->verticalHeader()->setDefaultSectionSize(rowHeight);
        mTableView->verticalHeader()->setMinimumSectionSize(rowHeight);
        int width = 60;
        for (const auto& [title, command] : mTitleAndCommands)
            width = std::max(width, QFontMetrics(menuFont).horizontalAdvance(title) + 24);
        // With 10 rows and a font height of 16 a row is 20 high, so the table gets 200 plus its
        // frame above and below.
        mWindow->resize(width, rowHeight * numberOfRowsInTableView() + 2 * mTableView->frameWidth());
    }
    mBaseSize = base;
}

void ZBFontSizePalette::selectCommand(double command)
{
    for (int row = 0; row < int(mTitleAndCommands.size()); ++row) {
        // The comparison is exact: with rows for 12 and 14, a size of 12.5 matches none and the
        // selection is cleared.
        if (mTitleAndCommands[size_t(row)].second == command) {
            if (mTableView->currentRow() != row || mTableView->selectedItems().isEmpty())
                mTableView->selectRow(row);
            return;
        }
    }
    mTableView->clearSelection();
}

void ZBFontSizePalette::myAction(int row)
{
    if (row < 0 || row >= int(mTitleAndCommands.size()))
        return;
    const double command = mTitleAndCommands[size_t(row)].second;
    ZBStyleManager::styleManager().processFontSizePaletteCommand(command);
    // A step up or down (-1, -2) is no lasting size, so its row does not stay marked.
    if (command <= 0)
        mTableView->clearSelection();
}
