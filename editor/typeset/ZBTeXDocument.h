// What typesetting needs of the editor's documents, jobs and menus. The editor documents
// implement these interfaces; the transfer and the books speak only to them, so they can be
// driven by any text source (the tests use small documents of their own).
#pragma once

#include "ZBFileRef.h"
#include "ZBQDAttributes.h"
#include "ZRange.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QObject;
class ZBBook;
class ZBBookMenu;

// A source as the transfer reads it: the string and, for styled text, its style model.
struct ZStyledText {
    QString text;
    std::shared_ptr<const ZBQDAttributes> styles;  // null: plain text
};

// The placement of a graphics cell.
struct SGraphicsInfo {
    enum : uint32_t { kHasGraphicsFile = 0x1, kHideGraph = 0x10000, kShowBox = 0x20000 };
    uint32_t flags = 0;
    uint32_t fileType = 0;
    double x = 0, y = 0, width = 0, height = 0;  // source bounds in points
    double resolutionH = -1, resolutionV = -1;   // -1 when unknown
    double scaleH = 1, scaleV = 1;
    double cutLeft = 0, cutTop = 0, cutRight = 0, cutBottom = 0;  // fractions of the size
};

// A graphics cell as the transfer writes it. The cell object the text carries as its
// attachment (a PlistObject) also derives from this interface; the transfer finds it by a
// cross cast, so an attachment that is no graphics cell is simply not one.
class ZBGraphicsCellForTeX {
public:
    virtual ~ZBGraphicsCellForTeX();
    virtual SGraphicsInfo getGraphicsInfo() const = 0;
    // The file actually drawn: the source, or the PDF made from it; null without one.
    virtual ZBFileRefPtr graphicsDataFile() const = 0;
    // The file's name as last known.
    virtual QString graphicsName() const = 0;
};
const ZBGraphicsCellForTeX* graphicsCellOfAttachment(const ZAttachmentPtr& attachment);

// An open editor document.
class ZBTeXDocument {
public:
    virtual ~ZBTeXDocument();
    virtual ZBFileRefPtr fileRef() const = 0;
    virtual ZStyledText getTextDataForTeX() const = 0;
    // Where error sheets go; null without a window.
    virtual QObject* windowForSheet() const = 0;
    // Brings the window to the front and shows the line (from 0).
    virtual void showParagraphAtIndex(int64_t line) = 0;
    // Makes the window key and front and scrolls the range of the edit view into view.
    virtual void scrollToRange_display(ZRange range) = 0;
    virtual void performClose() = 0;
};

// What a book asks of its typeset job.
class ZBBookJob {
public:
    virtual ~ZBBookJob();
    virtual ZBFileRefPtr jobFRef() const = 0;
    virtual QString jobName() const = 0;
    virtual ZBTeXDocument* document() const = 0;
    virtual bool canOpenLog() const = 0;
    virtual void openLog() = 0;
};

// The editor application as the books see it: its open documents and jobs, the document
// reader, the shelf menu and the find engine.
class ZBTeXDocumentHost {
public:
    using DocumentHandler = std::function<void(ZBTeXDocument*)>;

    virtual ~ZBTeXDocumentHost();
    // The document of the open job of that file, null when none.
    virtual ZBTeXDocument* documentForJobFile(const ZBFileRefPtr& file) = 0;
    // The document of the open job of that name, null when none.
    virtual ZBTeXDocument* documentForJobName(const QString& name) = 0;
    // The job file of the open job of that name, null when none.
    virtual ZBFileRefPtr jobFileForName(const QString& name) = 0;
    // The open document of a file, null when none.
    virtual ZBTeXDocument* documentWithFRef(const ZBFileRefPtr& file) = 0;
    // Opens (or brings up) the document; the handler gets it, or null when it did not open.
    virtual void openDocumentWithFRef_openFlags(const ZBFileRefPtr& file, uint32_t openFlags,
                                                DocumentHandler handler) = 0;
    // The text of a file that is not open; read errors are thrown as ZError.
    virtual ZStyledText readDocFileStyledText(const ZBFileRefPtr& file) = 0;
    virtual void addBookMenu_forWindow(ZBBookMenu* menu, QObject* window) = 0;
    virtual bool shelfContainsBook(const ZBBook* book) = 0;
    // The books of the shelf menu that have sub-files, in its order.
    virtual std::vector<ZBBook*> booksWithSubFiles() = 0;
    virtual void forgetFoundBook(const ZBBook* book) = 0;
};
