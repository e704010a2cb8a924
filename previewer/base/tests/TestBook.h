// Books and pages for the tests: pages of a fixed frame that draw a few shapes, and a book
// of such pages.
#pragma once

#include "StThickCharStroke.h"
#include "ZBookInterfaces.h"
#include "ZBoxRegion.h"
#include "GraphicsContext.h"

#include <QPainter>

#include <functional>
#include <memory>
#include <vector>

// A page that does only what a test tells it to: the frame is fixed, drawing is handed to a
// callback, and text regions come from the glyph list.
class TestPage : public ZBDVIPageBase {
public:
    explicit TestPage(QRectF frame, ZBook* book = nullptr) : ZBDVIPageBase(book), mFrame(frame) {}

    QRectF pageBounds() override { return mFrame; }
    int64_t pageNo() override { return 1; }
    void drawInCG(GraphicsContext& context) override
    {
        // Counted before the callback is looked at, so a draw shows up even on a page without one.
        ++drawCount;
        if (onDraw)
            onDraw(context);
    }
    std::optional<ZColor> pageColor() override { return color; }
    void getRegion_withRange(ZBoxRegion& region, ZRange range) override
    {
        ZBoxRegionMaker maker;
        // Glyphs reach the maker in list order, and boxes join only from left to right, so a test
        // has to list each line that way.
        for (const auto& [index, rect] : glyphs) {
            if (range.contains(index))
                maker.addRect(QTransform(), rect);
        }
        // Appends, so boxes already in the caller's region stay.
        region.appendRegion(maker.region());
    }

    QRectF mFrame;
    std::optional<ZColor> color;
    std::vector<std::pair<uint64_t, QRectF>> glyphs;  // text index, glyph box
    std::function<void(GraphicsContext&)> onDraw;
    int drawCount = 0;
};

class TestBook : public ZBook {
public:
    TestBook(int count, QRectF frame)
    {
        for (int i = 0; i < count; ++i)
            add(frame);
    }

    TestPage* add(QRectF frame)
    {
        auto page = std::make_unique<TestPage>(frame, this);
        // The raw pointer is taken before the move, which leaves the unique_ptr empty. It stays
        // valid while the book keeps the page.
        pages.push_back(page.get());
        addPage(std::move(page));
        return pages.back();
    }
    void setSizingScale(double scale, bool flag) override
    {
        // The base class still does its work; the scale is recorded for the test to read.
        ZBook::setSizingScale(scale, flag);
        sizingScale = scale;
    }

    std::vector<TestPage*> pages;  // owned by the book
    double sizingScale = 1.0;
};
