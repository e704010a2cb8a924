// Fuzz inputs of the drawing specials, which the DVI fuzz program runs when ZB_FUZZ_SPECIALS
// is set: each line of the input is one special of a page (ps:, tpic and graphics forms), run through the page's dispatcher as the previewer runs it,
// measured and drawn into a small bitmap, so that the stack, the path and the saves carry
// from one special to the next. No book stands behind the page: graphics are read and
// placed, never loaded.
#include "GraphicsContext.h"
#include "ZDVIGfxHandlers.h"
#include "ZDVIPort.h"
#include "ZError.h"
#include "ZPageOutput.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

class SpclFuzzOutput : public ZPageOutput {
public:
    explicit SpclFuzzOutput(GraphicsContext* context) : mContext(context) {}
    GraphicsContext* context() override { return mContext; }

private:
    GraphicsContext* mContext;
};

void putSpclFuzzBE(std::vector<uint8_t>& b, uint32_t v, int width)
{
    for (int i = width - 1; i >= 0; --i)
        b.push_back(uint8_t(v >> (8 * i)));
}

}  // namespace

int spclFuzzOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> page{139};
    page.insert(page.end(), 44, 0);
    // Down and right an inch, so that the specials stand inside the bitmap.
    page.push_back(160);
    putSpclFuzzBE(page, 72 << 16, 4);
    page.push_back(146);
    putSpclFuzzBE(page, 72 << 16, 4);
    size_t start = 0;
    for (size_t i = 0; i <= size; ++i) {
        if (i < size && data[i] != '\n')
            continue;
        page.push_back(242);
        putSpclFuzzBE(page, uint32_t(i - start), 4);
        page.insert(page.end(), data + start, data + i);
        start = i + 1;
    }
    page.push_back(140);
    for (uint32_t mode : {uint32_t(kDVIBounds), uint32_t(kDVIDraw), uint32_t(kDVIDraw | kDVIClipTest)}) {
        BitmapGraphicsContext bitmap(96, 96);
        MeasuringGraphicsContext measure;
        GraphicsContext* context = mode == kDVIBounds ? static_cast<GraphicsContext*>(&measure) : &bitmap;
        context->scale(0.5, 0.5);
        SpclFuzzOutput output(context);
        ZDVIGfxHandlers handlers(nullptr);
        ZDVIPort port(nullptr, output, &handlers);
        port.setContext(context);
        QRectF bounds;
        try {
            port.parsePage(page.data(), page.size(), mode, nullptr, mode == kDVIBounds ? &bounds : nullptr);
        } catch (const ZError&) {
        }
    }
    return 0;
}
