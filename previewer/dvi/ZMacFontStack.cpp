/*
 * Parses the font and face override specials and keeps the current Japanese and roman choice
 * beside a stack of earlier ones. A special is read word by word; a word saves, brings back or
 * replaces the current pair, and a changed pair goes to the port at once. saveState puts the
 * current pair on top of a copy of the stack, and restoreState takes it off again without telling
 * the port, which follows only after an apply.
 */
#include "ZMacFontStack.h"

#include "ZBFont.h"
#include "ZDVIPort.h"
#include "ZDVISpclBuff.h"
#include "ZDVIStatePort.h"

namespace {

// Font names are ASCII; a name with other bytes names no font.
bool asciiName(ZSpclText word, QString* name)
{
    for (char c : word) {
        // char may be signed; without the cast a byte such as 0xE3 would compare as negative and
        // pass as ASCII.
        if (static_cast<unsigned char>(c) > 127)
            return false;
    }
    *name = QString::fromLatin1(word.data(), qsizetype(word.size()));
    return true;
}

}  // namespace

// Returns whether a word was taken, so a def that lacks an argument ends the loop but still gives
// true. Keywords are tested first and win over an alias of the same name.
bool ZMacFontStack::doMacFontSpecial(ZDVIPort& port, ZSpclReader& reader)
{
    if (!reader.expectChar(':'))
        return false;
    bool took = false;
    for (;;) {
        const ZSpclText word = reader.readWord();
        if (word.empty())
            break;
        took = true;
        if (word == "push") {
            pushPair();
        } else if (word == "pop") {
            popPair();
            apply(port);
        } else if (word == "def") {
            const ZSpclText alias = reader.readWord();
            const ZSpclText fontName = reader.readWord();
            if (alias.empty() || fontName.empty())
                break;
            QString a, f;
            if (asciiName(alias, &a) && asciiName(fontName, &f)) {
                // The alias holds the font found now; a name without a valid font leaves an older
                // alias as it was.
                if (ZBFont* font = ZBFont::findFontFromName(f); font && font->isValid())
                    mAliases[a] = font;
            }
        } else {
            QString name;
            if (asciiName(word, &name)) {
                selectFont(name);
                apply(port);
            }
        }
    }
    return took;
}

// Fills one slot by the font's script code and leaves the other alone, so naming a Japanese and
// then a roman font builds a pair. A dot, or a name without a valid font, clears both slots.
void ZMacFontStack::selectFont(const QString& name)
{
    if (name == QLatin1String(".")) {
        mJapanese = mRoman = nullptr;
        return;
    }
    ZBFont* font = nullptr;
    if (const auto it = mAliases.find(name); it != mAliases.end())
        font = it->second;
    else
        font = ZBFont::findFontFromName(name);
    if (!font || !font->isValid()) {
        mJapanese = mRoman = nullptr;
        return;
    }
    if (font->xscriptCode() == 1)
        mJapanese = font;
    else
        mRoman = font;
}

void ZMacFontStack::pushPair()
{
    mStack.push_back(mJapanese);
    mStack.push_back(mRoman);
}

ZBFont* ZMacFontStack::popFont()
{
    if (mStack.empty())
        return nullptr;
    ZBFont* font = mStack.back();
    mStack.pop_back();
    return font;
}

void ZMacFontStack::popPair()
{
    if (mStack.size() < 2) {
        mJapanese = mRoman = nullptr;
        return;
    }
    // pushPair puts the roman font on top, so it has to come off first.
    mRoman = popFont();
    mJapanese = popFont();
}

void ZMacFontStack::currentFonts(ZBFont** japanese, ZBFont** roman) const
{
    if (japanese)
        *japanese = mJapanese;
    if (roman)
        *roman = mRoman;
}

void ZMacFontStack::apply(ZDVIPort& port) const
{
    applyOverrideFonts(port, mJapanese, mRoman);
}

void ZMacFontStack::saveState(SDVISpclInfo& info) const
{
    info.macFontStack = mStack;
    info.macFontStack.push_back(mJapanese);
    info.macFontStack.push_back(mRoman);
}

void ZMacFontStack::restoreState(const SDVISpclInfo& info)
{
    mStack = info.macFontStack;
    mJapanese = mRoman = nullptr;
    // saveState stores at least the current pair, so an empty list means no saved state and both
    // fonts stay null.
    if (!mStack.empty()) {
        mRoman = popFont();
        mJapanese = popFont();
    }
}

void ZMacFaceList::pop()
{
    if (mStack.empty()) {
        mCurrent = {};
        return;
    }
    mCurrent = mStack.back();
    mStack.pop_back();
}

void ZMacFaceList::apply(ZDVIPort& port) const
{
    applyOverrideFaces(port, mCurrent);
}

void ZMacFaceList::saveState(SDVISpclInfo& info) const
{
    info.faces = mStack;
    info.faces.push_back(mCurrent);
}

void ZMacFaceList::restoreState(const SDVISpclInfo& info)
{
    mStack = info.faces;
    mCurrent = {};
    if (!mStack.empty()) {
        mCurrent = mStack.back();
        mStack.pop_back();
    }
}

// Letters gather in pending until A, K, R or the end of the word adds them to the chosen targets.
// In bKi, b goes to both and i to Japanese only, giving 3 and 1. An unknown letter returns -1 with
// the outputs unwritten.
int readFaceSpec(ZSpclReader& reader, uint8_t* japanese, uint8_t* roman)
{
    const ZSpclText word = reader.readKeyword(0);
    if (word == "push")
        return 0;
    if (word == "pop")
        return 1;
    if (word.empty())
        return -1;
    uint8_t faces[2] = {0, 0};
    bool targets[2] = {true, true};
    uint8_t pending = 0;
    const auto flush = [&] {
        for (int i = 0; i < 2; ++i) {
            if (targets[i])
                faces[i] |= pending;
        }
        pending = 0;
    };
    for (char c : word) {
        // clang-format off
        switch (c) {
        case 'b': pending |= 1; break;
        case 'i': pending |= 2; break;
        case 'u': pending |= 4; break;
        case 'o': pending |= 8; break;
        case 's': pending |= 16; break;
        case 'c': pending |= 32; break;
        case 'e': pending |= 64; break;
        case 'n': break;
        case 'A': flush(); targets[0] = targets[1] = true; break;
        case 'K': flush(); targets[0] = true, targets[1] = false; break;
        case 'R': flush(); targets[0] = false, targets[1] = true; break;
        default: return -1;
        }
        // clang-format on
    }
    flush();
    *japanese = faces[0];
    *roman = faces[1];
    return -2;
}

// Words before an unknown one keep their effect, and the result is true if there was at least one.
bool doMacFaceSpecial(ZMacFaceList& faces, ZDVIPort& port, ZSpclReader& reader)
{
    if (!reader.expectChar(':') || reader.atEnd())
        return false;
    bool took = false;
    while (!reader.atEnd()) {
        QDFace2 spec;
        const int kind = readFaceSpec(reader, &spec.japanese, &spec.roman);
        if (kind == 0) {
            faces.push();
        } else if (kind == 1) {
            faces.pop();
            faces.apply(port);
        } else if (kind == -2) {
            faces.setCurrent(spec);
            faces.apply(port);
        } else {
            break;
        }
        took = true;
    }
    return took;
}
