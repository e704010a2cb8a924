// The graphics info panel: one tool window for the whole program, attached to one document at
// a time, showing the graphics cells of that document's selection (where their files are, how
// many are missing, size, scale, cut-offs, hiding and box) and letting the user change them,
// rename an internal graphic, search for missing files or replace files.
#pragma once

#include "ZBCtrlOwner.h"
#include "ZBFileDropView.h"
#include "ZBTeXDocument.h"

#include <QMetaObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <vector>

class QWidget;
class ZBDocument;
class ZBGraphicsCell;
class ZBGraphicsInfoPanel;

class ZBGraphicsInfoImageView : public ZBFileDropView {
public:
    ZBGraphicsInfoImageView(ZBGraphicsInfoPanel* owner, QWidget* parent);
    QImage imageForPath(const QString& path) const override;
    QString draggingPathForDraggingInfo(const ZFileDrag& drag) const override;

private:
    ZBGraphicsInfoPanel* mOwner;
};

class ZBGraphicsInfoPanel : public ZBCtrlOwner {
public:
    static void openPanelForDocument(ZBDocument* document);
    static void updatePanelForDocument_makeVisible(ZBDocument* document, bool makeVisible);
    static void closePanelForDocument(ZBDocument* document);
    // The one panel, null when it was never made.
    static ZBGraphicsInfoPanel* existingPanel();

    ZBGraphicsInfoPanel();
    ~ZBGraphicsInfoPanel() override;

    void refreshForDocument(ZBDocument* document);
    void scanSelectedGraphics();
    bool refreshPanel();
    bool acceptsFile() const;
    bool acceptsFolder() const;
    void write_NonnegativeValue_forTag(double value, long tag);
    void write_PositiveValue_forTag(double value, long tag);
    bool read_PositiveValue_forTag(double* value, long tag);
    bool read_GraphicsInfo_name_doFlags(SGraphicsInfo* info, QString* name, uint32_t* mask);
    void reset_Files();
    void myAction(QWidget* sender);
    void closeButtonPressed();
    // A chosen or dropped file or folder replaces the files of the cells.
    void replaceFilesWithItem(const QString& path);

    QWidget* window() const { return mWindow; }
    ZBDocument* document() const { return mDocument; }
    const std::vector<ZBGraphicsCell*>& cells() const { return mCells; }
    // The folder chooser reset_Files runs; tests answer it themselves.
    using FolderChooser = std::function<void(QWidget* window, const QString& start, bool folders, bool files,
                                             std::function<void(const QString& chosen)> done)>;
    static void setChooser(FolderChooser chooser);

private:
    QWidget* mWindow = nullptr;
    ZBGraphicsInfoImageView* mImageView = nullptr;
    QPointer<QObject> mDocumentGuard;
    ZBDocument* mDocument = nullptr;
    std::vector<ZBGraphicsCell*> mCells;
    QMetaObject::Connection mSelectionWatch;
};
