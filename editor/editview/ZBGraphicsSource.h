// The files behind the graphics cells of styled documents: the graphics folder beside a
// document (its pasted graphics), finding a file by name, the graphics types that can be read,
// and the source record through which a cell reaches its file.
#pragma once

#include "ZBFileRef.h"

#include <QByteArray>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QMimeData;
class ZBCGLoader;

// The folder "<base name>.pics" beside the document, else "<file name>.pics"; a link to a
// folder counts as the folder. With `create` a missing folder is made in the first form.
ZBFileRefPtr graphicsFolderOfDocument(const ZBFileRefPtr& doc, bool create);
// A file of that name in the graphics folder's tree, else in the tree of the document's
// folder. Each tree is searched breadth first, at most 10,000 entries and 8 levels deep,
// never through a link; folders never match.
ZBFileRefPtr findGraphicsFileByName(const ZBFileRefPtr& doc, const QString& name);
ZBFileRefPtr findFileByNameInTree(const QString& name, const QString& folder);

// PDF, then every identifier the image readers take; made once.
const QStringList& readableGraphicsUTIs();
// The pasteboard (MIME) types of those that have a file type or an extension; made once.
const QStringList& readableGraphicsTypes();
// Whether the pasteboard carries data of a readable graphics type.
bool hasReadableGraphicsData(const QMimeData* pasteboard);
// The identifier when it is readable; else the identifier of the pasteboard type when that is.
QString readableGraphicsType(const QString& utiOrPboardType);

// What a cell refers to for a chosen file: a link unchanged, else the file that is drawn.
ZBFileRefPtr graphicsFileForCell(const ZBFileRefPtr& file);
// The file whose contents are the graphic (the PDF made from a picture when it lies apart).
ZBFileRefPtr graphicsDataFileOfFile(const ZBFileRefPtr& file, QString* outUTI);

class ZGraphicsSource {
public:
    ZGraphicsSource(const ZBFileRefPtr& file, const QString& uti = QString());
    ~ZGraphicsSource();
    ZGraphicsSource(const ZGraphicsSource&) = delete;
    ZGraphicsSource& operator=(const ZGraphicsSource&) = delete;

    bool isInGraphicsFolder(const ZBFileRefPtr& doc) const;
    ZBFileRefPtr resolveDataFile();
    bool getSourceBounds(QRectF* bounds, bool* ownResolution, QSizeF* resolution);
    QString pboardType() const;
    std::optional<QByteArray> readData();
    bool writeData(const QByteArray& data);
    std::unique_ptr<ZBCGLoader> loader();

    const ZBFileRefPtr& file() const { return mFile; }
    const ZBFileRefPtr& resolvedFile() const { return mResolvedFile; }
    const QString& fileUTI() const { return mFileUTI; }
    const QString& drawingUTI() const { return mDrawingUTI; }

private:
    ZBFileRefPtr mFile;
    ZBFileRefPtr mResolvedFile;
    QString mFileUTI;
    QString mDrawingUTI;
};

// A new empty file for the type in the document's graphics folder (made on demand): "graf1.png",
// "graf2.png", ... without a base name; "photo.jpg", "photo-2.jpg", ... with one.
ZBFileRefPtr newGraphicsFileInFolder(const QString& uti, const ZBFileRefPtr& doc, const QString& baseName);
// Copies the old document's graphics folder into the new document's (made when missing).
bool copyGraphicsFolderForSaveAs(const ZBFileRefPtr& oldDoc, const ZBFileRefPtr& newDoc);
