// The PDF library behind the graphics loader, a module of its own: it and the libraries it
// brings along load when a PDF is first shown, not when a program starts.
#include "ZPDFRenderModule.h"

#include <QPainter>

#include <poppler-qt6.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// The PDF library's globals go when the program ends. A document kept by an object of the
// program that ends after them (a cache made before the first PDF was read) is left to the
// end of the process instead of destroyed. Set by an exit handler registered after the
// library has made its globals, so that it runs before they go.
bool gLibraryEnding = false;
// What is left, reachable to the end (a leak checker does not count it).
std::vector<std::unique_ptr<Poppler::Document>>* gLeftDocuments = nullptr;
std::vector<std::unique_ptr<Poppler::Page>>* gLeftPages = nullptr;

template <typename T>
void leaveToTheEnd(std::vector<std::unique_ptr<T>>*& left, std::unique_ptr<T> object)
{
    if (!left)
        left = new std::vector<std::unique_ptr<T>>;
    left->push_back(std::move(object));
}

class PopplerPage final : public ZPDFRenderPage {
public:
    explicit PopplerPage(std::unique_ptr<Poppler::Page> page) : mPage(std::move(page)) {}
    ~PopplerPage() override
    {
        if (gLibraryEnding)
            leaveToTheEnd(gLeftPages, std::move(mPage));
    }
    QSizeF pageSize() const override { return mPage->pageSizeF(); }
    void renderToPainter(QPainter* painter) override { mPage->renderToPainter(painter, 72.0, 72.0); }
    QImage renderToImage(double dpi) override { return mPage->renderToImage(dpi, dpi); }

private:
    std::unique_ptr<Poppler::Page> mPage;
};

class PopplerDocument final : public ZPDFRenderDocument {
public:
    explicit PopplerDocument(std::unique_ptr<Poppler::Document> document) : mDocument(std::move(document)) {}
    ~PopplerDocument() override
    {
        if (gLibraryEnding)
            leaveToTheEnd(gLeftDocuments, std::move(mDocument));
    }
    int pageCount() const override { return mDocument->numPages(); }
    ZPDFRenderPage* newPage(int index) override
    {
        if (index < 0 || index >= mDocument->numPages())
            return nullptr;
        std::unique_ptr<Poppler::Page> page = mDocument->page(index);
        return page ? new PopplerPage(std::move(page)) : nullptr;
    }

private:
    std::unique_ptr<Poppler::Document> mDocument;
};

}  // namespace

extern "C" ZPDFRenderDocument* zbOpenPDFRenderDocument(const QString* path, const QByteArray* data)
{
    std::unique_ptr<Poppler::Document> doc =
        data ? Poppler::Document::loadFromData(*data) : Poppler::Document::load(path ? *path : QString());
    static const int endingNoted = std::atexit([] { gLibraryEnding = true; });
    (void)endingNoted;
    if (!doc || doc->isLocked())
        return nullptr;
    // The painter back end keeps text and paths vector when the target is a PDF.
    doc->setRenderBackend(Poppler::Document::QPainterBackend);
    doc->setRenderHint(Poppler::Document::Antialiasing);
    doc->setRenderHint(Poppler::Document::TextAntialiasing);
    return new PopplerDocument(std::move(doc));
}
