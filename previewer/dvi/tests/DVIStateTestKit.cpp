/*
 * Collects what a page parse hands to its output, builds pages that hold nothing but specials, and
 * opens typeset documents as books. A parse first empties the output's own lists; then each
 * character is stored with the colour in force and counted, and also copied to the caller's record
 * when its index is in the asked range. setUpTeXFonts comes before work that needs the TeX
 * finders, releaseTeXFonts after it.
 */
#include "DVIStateTestKit.h"

#include "Bundle.h"
#include "ZBDVIPage.h"
#include "ZDVIBook.h"
#include "TeXBinFolders.h"
#include "TextEncoding.h"
#include "ZTFMFinders.h"
#include "ZUnixTeXJFMMap.h"

#include <QDir>
#include <QFile>
#include <QProcess>

void TextOutput::beginOutput(uint32_t /*mode*/, SDVIIORec* record, bool /*invert*/)
{
    mRecord = record;
    mIndex = 0;
    mText.clear();
    mCharColours.clear();
    mFaces.clear();
    mLinkChanges.clear();
    mColour = {0, 0, 0, 1};
}

bool TextOutput::addChar(uint32_t code, uint32_t /*mapped*/, double /*h*/, double /*v*/, const SCharSize* /*sizes*/)
{
    QString c;
    const ZBTFM* font = mFont;
    if (font && font->rsrc()->isJFM()) {
        // The high bit on both bytes turns a JIS code into EUC-JP: 0x2422 becomes 0xA4 0xA2, the
        // kana あ.
        const QByteArray euc{char((code >> 8) | 0x80), char((code & 0xFF) | 0x80)};
        c = decodeBytes(euc, kCFStringEncodingEUC_JP, ConversionMode::Lossy).text;
    } else {
        c = QChar(char16_t(code));
    }
    if (mRecord && mRecord->codes) {
        const ZRange r = mRecord->range;
        // NSNotFound as the length means no end, so it is tested before the sum; {2, 3} takes
        // indexes 2, 3 and 4.
        if (mIndex >= r.location && (r.length == NSNotFound || mIndex < r.location + r.length))
            for (QChar u : c)
                mRecord->codes->push_back(u.unicode());
    }
    mText += c;
    mCharColours.push_back(mColour);
    ++mIndex;
    return false;
}

void TextOutput::setTextColour(const ZRGBA& colour)
{
    mColour = colour;
}

std::vector<uint8_t> pageOfSpecials(const std::vector<QByteArray>& specials)
{
    std::vector<uint8_t> page{139};
    // Ten count words and the back pointer, 11 * 4 bytes, all zero.
    page.insert(page.end(), 44, 0);
    for (const QByteArray& s : specials) {
        page.push_back(239);
        // One length byte, so a special may hold at most 255 bytes.
        page.push_back(uint8_t(s.size()));
        page.insert(page.end(), s.begin(), s.end());
    }
    page.push_back(140);
    return page;
}

void setUpTeXFonts()
{
    setupTFMFindersWithDefaultPrefs(QStringLiteral(ZB_GALVORA_RESOURCE_DIR),
                                    QStringLiteral(ZB_FONTS_RESOURCE_SRC "/DefaultPrefs"));
}

void releaseTeXFonts()
{
    releaseTFMFinders();
}

ZDVIBook& TestDVIBook::bookOf(const std::unique_ptr<DVIDocument>& document)
{
    // The base class needs a book even when no document opened; being static, this one stays valid
    // after the call.
    static ZDVIBook empty(nullptr);
    return document ? document->book() : empty;
}

// The document moves into the first base before bookOf(*this) reads it; the parameter is empty by
// then.
TestDVIBook::TestDVIBook(std::unique_ptr<DVIDocument> document)
    : std::unique_ptr<DVIDocument>(std::move(document)), ZDVIBookSyncPages(bookOf(*this))
{
}

std::unique_ptr<TestDVIBook> TestDVIBook::open(const QString& path, bool fromBytes)
{
    if (!fromBytes)
        return std::make_unique<TestDVIBook>(DVIDocument::openFile(path));
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::make_unique<TestDVIBook>(nullptr);
    return std::make_unique<TestDVIBook>(DVIDocument::openData(f.readAll(), nullptr, path));
}

void TestDVIBook::parse(uint64_t page, uint32_t mode, ZPageOutput& output, SDVIIORec* record)
{
    // With no document or no such page, nothing is parsed and the output keeps what it had.
    if (ZBDVIPage* p = isOpen() ? document().page(page) : nullptr)
        p->parsePage_withOutput(output, mode, output.context(), nullptr, record);
}

QString TestDVIBook::pageText(uint64_t page)
{
    return textWithRange_space(page, {0, NSNotFound}, false);
}

const SDVISpclInfo& TestDVIBook::info(uint64_t page)
{
    return document().page(page)->spclInfo();
}

ZDVISpclBuff& TestDVIBook::state()
{
    return document().book().spclBuff();
}
