// The part of the PDF link writer that needs libqpdf, a module of its own: the library and
// the ten it brings along are loaded when a PDF is first written, not when a program starts.
#include "ZPDFLinkModule.h"

#include <QFile>

// The library's older pointer type is not used here.
#define POINTERHOLDER_TRANSITION 4

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFNameTreeObjectHelper.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <exception>
#include <map>
#include <set>
#include <vector>

namespace {

std::string linkWriterBytes(const QByteArray& bytes)
{
    // The size is passed explicitly, because a zero byte inside the name or URL would otherwise
    // end the string early.
    return std::string(bytes.constData(), size_t(bytes.size()));
}

// Links and destinations go onto the pages; the page boxes become the paper's.
void addLinksToLoadedPDF(QPDF& pdf, const SPDFLinkList& list, const QSizeF& mediaBox)
{
    // The position in this vector is the zero-based page number that links and destinations carry.
    // The helpers refer to the objects of pdf itself, so changes made through them end up in the
    // written file.
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
    const double height = mediaBox.height();
    QPDFObjectHandle box =
        QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(0, 0, mediaBox.width(), mediaBox.height()));
    // Without a positive width and height the pages keep the boxes they came with.
    if (mediaBox.width() > 0 && height > 0)
        for (QPDFPageObjectHelper& page : pages) {
            QPDFObjectHandle dict = page.getObjectHandle();
            // Each page gets an array of its own, so that changing one page's box later cannot
            // change the others.
            dict.replaceKey("/MediaBox", box.shallowCopy());
            // A crop or trim box of the old size would cut the exact one.
            for (const char* key : {"/CropBox", "/TrimBox", "/BleedBox", "/ArtBox"})
                if (dict.hasKey(key))
                    dict.removeKey(key);
        }

    // Annotations are gathered per page first, so that each page's /Annots is looked up once;
    // within a page they keep the order of the list.
    std::map<int, std::vector<QPDFObjectHandle>> annotations;
    for (const SPDFLink& link : list.links) {
        // The negative test has to come before the cast, which would turn -1 into a huge index.
        if (link.page < 0 || size_t(link.page) >= pages.size() || link.rect.isEmpty())
            continue;
        QPDFObjectHandle annot = QPDFObjectHandle::newDictionary();
        annot.replaceKey("/Type", QPDFObjectHandle::newName("/Annot"));
        annot.replaceKey("/Subtype", QPDFObjectHandle::newName("/Link"));
        const QRectF& r = link.rect;
        // Qt measures y downwards from the top, PDF upwards from the bottom. On a page 800 high, a
        // link from top 100 to bottom 120 becomes 680 to 700, lower edge first.
        annot.replaceKey("/Rect", QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(r.left(), height - r.bottom(),
                                                                                         r.right(), height - r.top())));
        // The page drawing shows the link's frame itself.
        annot.replaceKey("/Border", QPDFObjectHandle::parse("[0 0 0]"));
        QPDFObjectHandle action = QPDFObjectHandle::newDictionary();
        action.replaceKey("/Type", QPDFObjectHandle::newName("/Action"));
        // A destination inside the document wins when a link has a URL as well.
        if (!link.destination.isEmpty()) {
            action.replaceKey("/S", QPDFObjectHandle::newName("/GoTo"));
            action.replaceKey("/D", QPDFObjectHandle::newString(linkWriterBytes(link.destination)));
        } else if (!link.url.isEmpty()) {
            action.replaceKey("/S", QPDFObjectHandle::newName("/URI"));
            action.replaceKey("/URI", QPDFObjectHandle::newString(linkWriterBytes(link.url)));
        } else {
            // With no target the annotation is dropped; it has not been made an object of the PDF
            // yet, so nothing of it is left there.
            continue;
        }
        annot.replaceKey("/A", action);
        annot.replaceKey("/P", pages[size_t(link.page)].getObjectHandle());
        annotations[link.page].push_back(pdf.makeIndirectObject(annot));
    }
    for (auto& [index, made] : annotations) {
        QPDFObjectHandle page = pages[size_t(index)].getObjectHandle();
        QPDFObjectHandle annots = page.getKey("/Annots");
        // A missing key reads as null and gets a new array. Annotations the page already has stay,
        // and the new ones follow them.
        if (!annots.isArray()) {
            annots = QPDFObjectHandle::newArray();
            page.replaceKey("/Annots", annots);
        }
        for (const QPDFObjectHandle& a : made)
            annots.appendItem(a);
    }

    if (list.destinations.empty())
        return;
    QPDFObjectHandle root = pdf.getRoot();
    QPDFObjectHandle names = root.getKey("/Names");
    // An existing /Names dictionary is kept for its other entries; only its /Dests is set below,
    // replacing one already there rather than merging with it.
    if (!names.isDictionary()) {
        names = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
        root.replaceKey("/Names", names);
    }
    QPDFNameTreeObjectHelper tree = QPDFNameTreeObjectHelper::newEmpty(pdf);
    std::set<QByteArray> named;
    for (const SPDFDestination& d : list.destinations) {
        if (d.page < 0 || size_t(d.page) >= pages.size() || d.name.isEmpty())
            continue;
        // The first anchor of a name is the one that counts, as in the TeX drivers.
        if (!named.insert(d.name).second)
            continue;
        QPDFObjectHandle dest = QPDFObjectHandle::newArray();
        dest.appendItem(pages[size_t(d.page)].getObjectHandle());
        dest.appendItem(QPDFObjectHandle::newName("/XYZ"));
        dest.appendItem(QPDFObjectHandle::newReal(d.point.x(), 2));
        // The same flip as for links: a point 100 below the top of a page 800 high is written as
        // 700. The null that follows, in the place of the zoom, leaves the viewer's zoom
        // unchanged.
        dest.appendItem(QPDFObjectHandle::newReal(height - d.point.y(), 2));
        dest.appendItem(QPDFObjectHandle::newNull());
        tree.insert(linkWriterBytes(d.name), dest);
    }
    names.replaceKey("/Dests", tree.getObjectHandle());
}

void configureLinkWriter(QPDFWriter& writer)
{
    // Objects are packed into object streams and uncompressed streams are compressed, while
    // streams that already have a filter are not decoded first.
    writer.setObjectStreamMode(qpdf_o_generate);
    writer.setCompressStreams(true);
    writer.setDecodeLevel(qpdf_dl_none);
}

}  // namespace

extern "C" bool zbWritePDFWithLinks(const QString* sourcePath, const QString* targetPath, const SPDFLinkList* linkList,
                                    const QSizeF* box)
{
    const QString& source = *sourcePath;
    const QString& target = *targetPath;
    const SPDFLinkList& links = *linkList;
    const QSizeF& mediaBox = *box;
    // qpdf goes on reading the source while the target is written, so one path cannot serve as
    // both. This return comes before the try block, so the source is not removed either.
    if (source == target)
        return false;
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processFile(QFile::encodeName(source).constData());
        addLinksToLoadedPDF(pdf, links, mediaBox);
        const QByteArray out = QFile::encodeName(target);
        QPDFWriter writer(pdf, out.constData());
        configureLinkWriter(writer);
        writer.write();
        return true;
    } catch (const std::exception&) {
        // The writer and the document are already destroyed here, as locals of the try block. No
        // partial target is left behind, and the exception does not cross the C interface.
        QFile::remove(target);
        return false;
    }
}

extern "C" bool zbPDFDataWithLinks(const QByteArray* bytes, const SPDFLinkList* linkList, const QSizeF* box,
                                   QByteArray* out)
{
    const QByteArray& data = *bytes;
    const SPDFLinkList& links = *linkList;
    const QSizeF& mediaBox = *box;
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        // qpdf reads from this buffer without copying it, so the caller's bytes must stay
        // unchanged until the write is done. The name serves only in qpdf's messages.
        pdf.processMemoryFile("selection", data.constData(), size_t(data.size()));
        addLinksToLoadedPDF(pdf, links, mediaBox);
        QPDFWriter writer(pdf);
        // The memory output is chosen before writing, and its buffer can be fetched only after
        // write() has finished. The caller's array is assigned last, so a failure leaves it as it
        // was.
        writer.setOutputMemory();
        configureLinkWriter(writer);
        writer.write();
        const std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
        *out = QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()), qsizetype(buffer->getSize()));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}
