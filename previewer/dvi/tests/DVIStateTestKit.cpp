#include "DVIStateTestKit.h"

#include "Bundle.h"
#include "TeXBinFolders.h"
#include "TextEncoding.h"
#include "ZTFMFinders.h"
#include "ZUnixTeXJFMMap.h"

#include <QDir>
#include <QFile>
#include <QProcess>

ZBTFMPtr TestFontList::tfmWithFontID(int32_t id)
{
    for (const ZBTFMPtr& t : mTFMs)
        if (t && t->dviFontID() == id)
            return t;
    return nullptr;
}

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

void TextOutput::addChar(uint32_t code, uint32_t /*mapped*/)
{
    QString c;
    const ZBTFM* font = mPort ? mPort->font() : nullptr;
    if (font && font->rsrc()->isJFM()) {
        const QByteArray euc{char((code >> 8) | 0x80), char((code & 0xFF) | 0x80)};
        c = decodeBytes(euc, kCFStringEncodingEUC_JP, ConversionMode::Lossy).text;
    } else {
        c = QChar(char16_t(code));
    }
    if (mRecord && mRecord->codes) {
        const ZRange r = mRecord->range;
        if (mIndex >= r.location && (r.length == NSNotFound || mIndex < r.location + r.length))
            for (QChar u : c)
                mRecord->codes->push_back(u.unicode());
    }
    mText += c;
    mCharColours.push_back(mColour);
    ++mIndex;
}

void TextOutput::setTextColour(const ZRGBA& colour)
{
    mColour = colour;
}

std::vector<uint8_t> pageOfSpecials(const std::vector<QByteArray>& specials)
{
    std::vector<uint8_t> page{139};
    page.insert(page.end(), 44, 0);
    for (const QByteArray& s : specials) {
        page.push_back(239);
        page.push_back(uint8_t(s.size()));
        page.insert(page.end(), s.begin(), s.end());
    }
    page.push_back(140);
    return page;
}

void setUpTeXFonts()
{
    setupTFMFindersWithDefaultPrefs(QStringLiteral(ZB_GALVORA_RESOURCE_DIR), QStringLiteral(ZB_FONTS_RESOURCE_SRC "/DefaultPrefs"));
}

void releaseTeXFonts()
{
    releaseTFMFinders();
}

QByteArray runTool(const QString& program, const QStringList& arguments, const QString& folder)
{
    QProcess p;
    if (!folder.isEmpty())
        p.setWorkingDirectory(folder);
    p.start(program, arguments);
    p.waitForFinished(120000);
    return p.readAllStandardOutput();
}

QString typesetInFolder(const QTemporaryDir& dir, const char* engine,
                        const std::vector<std::pair<QString, QByteArray>>& files, const QStringList& options,
                        QString* log)
{
    for (const auto& [name, text] : files) {
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::WriteOnly))
            return {};
        f.write(text);
    }
    const QString main = files.front().first;
    QStringList args = options;
    args << QStringLiteral("-interaction=nonstopmode") << main;
    const QByteArray out = runTool(QString::fromLatin1(engine), args, dir.path());
    const QString dvi = dir.filePath(QFileInfo(main).completeBaseName() + QStringLiteral(".dvi"));
    if (!QFile::exists(dvi)) {
        if (log)
            *log = QString::fromLocal8Bit(out);
        return {};
    }
    return dvi;
}

bool TestDVIBook::load(const QString& path)
{
    mPath = path;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    mBytes = f.readAll();
    const auto* bytes = reinterpret_cast<const uint8_t*>(mBytes.constData());
    const auto size = uint64_t(mBytes.size());
    uint64_t end = size;
    while (end > 0 && bytes[end - 1] == 223)
        --end;
    if (end < 6)
        return false;
    ZDVIReader tail(bytes + end - 5, 4);
    const uint32_t post = tail.readUnsigned(4);
    if (post >= size)
        return false;
    ZDVIReader reader(bytes + post, size - post);
    uint32_t lastBop = 0, pageCount = 0;
    double mag = 0;
    QSizeF pageSize;
    if (!reader.readPostamble(&lastBop, &mag, &pageSize, &pageCount))
        return false;
    for (;;) {
        const int op = int(reader.readUnsigned(1));
        if (op == 249)
            break;
        if (op < 243 || op > 246)
            return false;
        int32_t number = 0;
        double at = 0;
        const auto [name, length] = reader.readFontDef(op, &number, &at);
        const QString texName = QString::fromLatin1(reinterpret_cast<const char*>(name), qsizetype(length));
        const ZBTFMRsrcPtr rsrc = findTFMRsrcForTeXName(texName, true);
        if (!rsrc)
            return false;
        mFonts.add1TFM(std::make_shared<ZBTFM>(rsrc, number, at));
    }
    // The pages from the last bop back through each bop's pointer to the one before.
    std::vector<uint64_t> bops;
    for (int64_t at = lastBop; at >= 0 && bops.size() <= pageCount;) {
        bops.insert(bops.begin(), uint64_t(at));
        ZDVIReader back(bytes + at + 41, 4);
        at = back.readSigned(4);
    }
    mPages.resize(bops.size());
    for (size_t i = 0; i < bops.size(); ++i) {
        mPages[i].offset = bops[i];
        mPages[i].length = (i + 1 < bops.size() ? bops[i + 1] : post) - bops[i];
    }
    for (Page& p : mPages) {
        ZPageOutput out;
        ZDVIPort port(&mFonts, out);
        mState.beginParse(kDVIPrescan, &port);
        mState.savePageState(p.info);
        port.parsePage(bytes + p.offset, p.length, kDVIPrescan, &p.count0, nullptr, &mState);
        mState.endPrescanPage(p.info);
    }
    return true;
}

void TestDVIBook::parse(uint64_t page, uint32_t mode, ZPageOutput& output, SDVIIORec* record)
{
    Page& p = mPages[page];
    ZDVIPort port(&mFonts, output);
    if (auto* text = dynamic_cast<TextOutput*>(&output))
        text->watch(&port);
    mState.beginParse(mode, &port);
    mState.restorePageState(p.info, record);
    const auto* bytes = reinterpret_cast<const uint8_t*>(mBytes.constData());
    port.parsePage(bytes + p.offset, p.length, mode, &p.count0, nullptr, &mState, record);
    p.info.pageColour = mState.backgroundColour;
}

QString TestDVIBook::pageText(uint64_t page)
{
    Page& p = mPages[page];
    if (!p.text) {
        std::vector<uint16_t> codes;
        SDVIIORec record;
        record.codes = &codes;
        std::unique_ptr<ZPageOutput> out = makePageOutput(nullptr);
        parse(page, kDVIText, *out, &record);
        p.text = QString(reinterpret_cast<const QChar*>(codes.data()), qsizetype(codes.size()));
    }
    return *p.text;
}

void TestDVIBook::getText_runs_eols(uint64_t page, QString* text, ZBScriptRuns* runs, std::vector<uint64_t>* eols)
{
    const QString t = pageText(page);
    if (text)
        *text = t;
    if (runs) {
        // Japanese wherever the text holds characters from U+0100 on.
        runs->clear();
        bool sjis = false;
        for (qsizetype i = 0; i < t.size(); ++i) {
            const bool jp = t[i].unicode() >= 256;
            if (i == 0 || jp != sjis) {
                runs->push_back(ZBScriptBlock::scriptBlockWithFont_sjis_blockLoc(nullptr, jp, uint64_t(i)));
                sjis = jp;
            }
        }
        runs->push_back(ZBScriptBlock::scriptBlockWithFont_sjis_blockLoc(nullptr, false, uint64_t(t.size())));
    }
    if (eols)
        eols->clear();
}

QString TestDVIBook::textWithRange_space(uint64_t page, ZRange range, bool space)
{
    if (space) {
        std::vector<uint16_t> codes;
        SDVIIORec record;
        record.range = range;
        record.codes = &codes;
        std::unique_ptr<ZPageOutput> out = makePageOutput(nullptr);
        parse(page, kDVIText | kDVIStyled, *out, &record);
        return QString(reinterpret_cast<const QChar*>(codes.data()), qsizetype(codes.size()));
    }
    const QString t = pageText(page);
    const qsizetype from = qsizetype(std::min<uint64_t>(range.location, uint64_t(t.size())));
    const qsizetype n = range.length == NSNotFound ? -1 : qsizetype(range.length);
    return t.mid(from, n);
}

void TestDVIBook::calcSrcPosition(uint64_t page)
{
    SDVISpclInfo& info = mPages[page].info;
    if (info.srcSpecials.positionsComputed)
        return;
    std::unique_ptr<ZPageOutput> out = makePageOutput(nullptr);
    parse(page, kDVISrc, *out);
    info.srcSpecials.positionsComputed = true;
}

bool TestDVIBook::getSrcInfo_atTextLoc(uint64_t page, SSrcInfo* info, uint64_t textLocation)
{
    calcSrcPosition(page);
    return getSrcInfo(mPages[page].info.srcSpecials, textLocation, info);
}

bool TestDVIBook::getLastSrcLine_file(uint64_t page, int64_t* line, int64_t* fileIndex)
{
    return getLastSrcLine(mPages[page].info.srcSpecials, fileIndex, line);
}

void TestDVIBook::addSrcSpcls_withPage(uint64_t page, std::vector<SSrcSpclXRec>& array)
{
    calcSrcPosition(page);
    addSrcSpcls(mPages[page].info.srcSpecials, array, int64_t(page));
}

bool TestDVIBook::srcInfoIsAlmostEmpty(uint64_t page)
{
    const uint64_t n = mPages[page].info.srcSpecials.count();
    if (n > 2)
        return false;
    return n * 100 <= uint64_t(pageText(page).size());
}

void TestDVIBook::getBookMarks_hrefMarks_text(uint64_t page, std::vector<ZBBookMarkPtr>* outline,
                                              ZHRefMarkList* hrefMarks, QString* text)
{
    SDVISpclInfo& info = mPages[page].info;
    info.outlineMarks = outline;
    info.hrefMarks = hrefMarks;
    std::vector<uint16_t> codes;
    SDVIIORec record;
    record.codes = &codes;
    std::unique_ptr<ZPageOutput> out = makePageOutput(nullptr);
    parse(page, hrefMarks ? (kDVIText | kDVIStyled | kDVIMarks) : kDVIMarks, *out, &record);
    if (text)
        *text = QString(reinterpret_cast<const QChar*>(codes.data()), qsizetype(codes.size()));
    info.outlineMarks = nullptr;
    info.hrefMarks = nullptr;
}
