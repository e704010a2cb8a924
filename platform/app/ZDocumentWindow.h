// The main window of a document: a QMainWindow with the program's menu bar, in the responder
// chain ahead of its document. Actions: "performClose:" (the close button's way: the document
// asks before its last window goes), "performMiniaturize:", "performZoom:".
#pragma once

#include "ZResponder.h"

#include <QMainWindow>

class ZDocument;

class ZDocumentWindow : public QMainWindow, public ZResponder {
    Q_OBJECT
public:
    explicit ZDocumentWindow(QWidget* parent = nullptr);
    ~ZDocumentWindow() override;

    ZDocument* document() const;
};
