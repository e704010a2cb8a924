// The "MacFont" and "MacFace" specials of Macintosh TeX documents: system fonts and QuickDraw
// faces that override how the following Japanese and roman text is drawn, each with a stack.
#pragma once

#include "ZSpclReader.h"

#include <QString>

#include <cstdint>
#include <map>
#include <vector>

class ZBFont;
class ZDVIPort;
struct SDVISpclInfo;

// QuickDraw face bits of Japanese and of roman text.
struct QDFace2 {
    uint8_t japanese = 0;
    uint8_t roman = 0;
    bool operator==(const QDFace2&) const = default;
};

class ZMacFontStack {
public:
    bool doMacFontSpecial(ZDVIPort& port, ZSpclReader& reader);

    void selectFont(const QString& name);
    void pushPair();
    void popPair();
    // The last entry of the stack, which leaves it; null for none or an empty stack.
    ZBFont* popFont();
    void currentFonts(ZBFont** japanese, ZBFont** roman) const;
    void apply(ZDVIPort& port) const;

    void saveState(SDVISpclInfo& info) const;
    void restoreState(const SDVISpclInfo& info);

private:
    // Pairs, Japanese first; null stands for no font.
    std::vector<ZBFont*> mStack;
    ZBFont* mJapanese = nullptr;
    ZBFont* mRoman = nullptr;
    // Kept for the life of the book, not per page.
    std::map<QString, ZBFont*> mAliases;
};

class ZMacFaceList {
public:
    void push() { mStack.push_back(mCurrent); }
    // The last pushed faces (none: both 0) become current.
    void pop();
    void setCurrent(const QDFace2& faces) { mCurrent = faces; }
    const QDFace2& current() const { return mCurrent; }
    void apply(ZDVIPort& port) const;

    void saveState(SDVISpclInfo& info) const;
    void restoreState(const SDVISpclInfo& info);

private:
    std::vector<QDFace2> mStack;
    QDFace2 mCurrent;
};

bool doMacFaceSpecial(ZMacFaceList& faces, ZDVIPort& port, ZSpclReader& reader);
// 0 push, 1 pop, -2 a face spec (the faces out), -1 anything else.
int readFaceSpec(ZSpclReader& reader, uint8_t* japanese, uint8_t* roman);
