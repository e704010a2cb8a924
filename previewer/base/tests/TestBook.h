// Books and pages for the tests: pages of a fixed frame that draw a few shapes, and a book
// of such pages.
#pragma once

#include "ZBookInterfaces.h"
#include "ZBoxRegion.h"
#include "ZCGContext.h"

#include <QPainter>

#include <functional>
#include <memory>
#include <vector>

class TestPage : public ZBDVIPage {
public:
    explicit TestPage(QRectF frame) : mFrame(frame) {}

    QRectF pageFrame() const override { return mFrame; }
    void drawInCG(ZCGContext& context) override
    {
        ++drawCount;
        if (onDraw)
            onDraw(context);
    }
    std::optional<ZColor> pageColor() const override { return color; }
    void getRegion_withRange(ZBoxRegion& region, ZRange range) override
    {
        ZBoxRegionMaker maker;
        for (const auto& [index, rect] : glyphs) {
            if (range.contains(index))
                maker.addRect(QTransform(), rect);
        }
        region.appendRegion(maker.region());
    }

    QRectF mFrame;
    std::optional<ZColor> color;
    std::vector<std::pair<uint64_t, QRectF>> glyphs;  // text index, glyph box
    std::function<void(ZCGContext&)> onDraw;
    int drawCount = 0;
};

class TestBook : public ZBook {
public:
    TestBook(int count, QRectF frame)
    {
        for (int i = 0; i < count; ++i)
            pages.push_back(std::make_unique<TestPage>(frame));
    }

    uint64_t pageCount() const override { return pages.size(); }
    ZBBookPage* pageAtIndex(uint64_t index, bool skipHidden) const override
    {
        if (index >= pages.size())
            return nullptr;
        ZBBookPage* p = pages[index].get();
        return skipHidden && p->bookPageStatForMask(kBookPageHidden) ? nullptr : p;
    }
    QRectF unionPageFrame() const override
    {
        QRectF u;
        for (const auto& p : pages)
            u = u.isNull() ? p->pageFrame() : u.united(p->pageFrame());
        return u;
    }
    void setSizingScale(double scale, bool) override { sizingScale = scale; }

    std::vector<std::unique_ptr<TestPage>> pages;
    double sizingScale = 1.0;
};
