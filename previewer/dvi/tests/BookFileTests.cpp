// DVI files made here, read as books: the trailer, the postamble and the page chain, the
// recognition by type and name, Textures documents, and the inclusion chain.
#include "CountingPresenter.h"
#include "DVIWriter.h"
#include "ZBDVIPage.h"
#include "ZBFileRef.h"
#include "ZDVIBook.h"
#include "ZDVIBookFile.h"
#include "ZError.h"
#include "ZResourceFork.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <functional>

namespace {

// Writes the bytes under the given name, replacing an earlier file, so the loops below can reuse
// one name for row after row. The open is checked with EXPECT because gtest's ASSERT macros cannot
// be used in a function that returns a value.
ZBFileRefPtr writeFile(const QTemporaryDir& dir, const QString& name, const Bytes& bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    f.close();
    return ZBFileRef::fileRefWithPath(path);
}

// Three pages with \count0 1, 2 and 2; a rule on each.
DVIWriter threePages()
{
    DVIWriter w;
    const Bytes rule{132, 0, 1, 0, 0, 0, 2, 0, 0};
    w.addPage(1, rule);
    w.addPage(2, rule);
    w.addPage(2, rule);
    return w;
}

// Overwrites four bytes in place, most significant first, as DVI stores its numbers: 0x0102
// becomes 0, 0, 1, 2. The four bytes from at must already exist.
void put32(Bytes& b, uint64_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + uint64_t(i)] = uint8_t(v >> (24 - 8 * i));
}

// Counts the alerts shown.
TEST(DVIBookFile, ReadsWellFormedFiles)
{
    struct Row {
        const char* name;
        std::function<void(DVIWriter&)> change;
    };
    // These changes are made to the writer before it produces the file, so each result is a
    // consistent DVI file that must open with the same three pages.
    const Row rows[] = {
        {"four 223 bytes", [](DVIWriter&) {}},
        {"no 223 byte", [](DVIWriter& w) { w.trailing = 0; }},
        {"eleven 223 bytes", [](DVIWriter& w) { w.trailing = 11; }},
        {"pTeX identification 3", [](DVIWriter& w) { w.id = 3; }},
    };
    QTemporaryDir dir;
    for (const Row& row : rows) {
        DVIWriter w = threePages();
        row.change(w);
        const Bytes bytes = w.bytes();
        // Starts with the opposite of the expected answer, so the check fails if the call leaves
        // it untouched.
        bool isDVI = false;
        std::unique_ptr<ZDVIBook> book = openDVIBook(writeFile(dir, "good.dvi", bytes), &isDVI);
        EXPECT_TRUE(isDVI) << row.name;
        ASSERT_TRUE(book) << row.name;
        ASSERT_EQ(book->pageCount(), 3u) << row.name;
        EXPECT_EQ(book->pageSize(), QSizeF(469, 682)) << row.name;
        EXPECT_EQ(book->magnification(), 1.0);
        for (uint64_t i = 0; i < 3; ++i) {
            auto* page = static_cast<ZBDVIPage*>(book->pageAtIndex(i, true));
            ASSERT_TRUE(page);
            // Each page block runs from its bop to the next bop (the last to the postamble).
            const uint64_t end = i + 1 < 3 ? w.bops[i + 1] : w.post;
            EXPECT_EQ(page->dviData().offset, w.bops[i]) << row.name;
            EXPECT_EQ(page->dviData().length, end - w.bops[i]) << row.name;
            // The block includes the bop opcode itself, 139, and does not start after it.
            EXPECT_EQ(page->dviData().bytes()[0], 139);
        }
        EXPECT_EQ(book->texPageNumberAt(0), 1);
        EXPECT_EQ(book->texPageNumberAt(2), 2);
        // The two lookups report a miss differently: index 3, one past the last page, gives
        // NSNotFound, while a \count0 that no page has gives -1 below.
        EXPECT_EQ(book->texPageNumberAt(3), int64_t(NSNotFound));
        // A \count0 that two pages share gives the first of them.
        EXPECT_EQ(book->indexOfTeXPage(2), 1);
        EXPECT_EQ(book->indexOfTeXPage(9), -1);
    }
}

TEST(DVIBookFile, RefusesBrokenFiles)
{
    struct Row {
        const char* name;
        std::function<void(DVIWriter&, Bytes&)> change;
    };
    // The offsets follow the DVI layout. A bop is its opcode and ten four-byte counts, so the
    // previous-page pointer stands 41 bytes in; the last-bop pointer comes right after the post
    // opcode. Most rows damage the finished bytes and use the writer only to find positions; the
    // first one builds the file again without pages.
    const Row rows[] = {
        // clang-format off
        {"no pages", [](DVIWriter& w, Bytes& b) { w.bodies.clear(), w.count0s.clear(), b = w.bytes(); }},
        {"post pointer 0", [](DVIWriter&, Bytes& b) { put32(b, b.size() - 9, 0); }},
        {"post pointer at its own field", [](DVIWriter&, Bytes& b) { put32(b, b.size() - 9, uint32_t(b.size() - 9)); }},
        {"post pointer past the end", [](DVIWriter&, Bytes& b) { put32(b, b.size() - 9, 0x7FFFFFF0); }},
        {"not a post opcode", [](DVIWriter& w, Bytes& b) { b[w.post] = 138; }},
        {"last bop pointing at the postamble", [](DVIWriter& w, Bytes& b) { put32(b, w.post + 1, uint32_t(w.post)); }},
        {"previous pointer forwards", [](DVIWriter& w, Bytes& b) { put32(b, w.bops[2] + 41, uint32_t(w.bops[2] + 10)); }},
        {"previous pointer to its own bop", [](DVIWriter& w, Bytes& b) { put32(b, w.bops[1] + 41, uint32_t(w.bops[1])); }},
        {"negative previous pointer", [](DVIWriter& w, Bytes& b) { put32(b, w.bops[2] + 41, 0xFFFFFFFF); }},
        {"font list without post_post", [](DVIWriter&, Bytes& b) { b[b.size() - 10] = 138; }},
        {"only 223 bytes", [](DVIWriter&, Bytes& b) { b.assign(40, 223); }},
        {"four bytes", [](DVIWriter&, Bytes& b) { b = {249, 0, 0, 2}; }},
        // clang-format on
    };
    QTemporaryDir dir;
    for (const Row& row : rows) {
        DVIWriter w = threePages();
        // With four trailing bytes the end of the file has a fixed shape: the post_post opcode at
        // size - 10, the postamble pointer at size - 9, the identification byte at size - 5, then
        // the four 223 bytes. The rows that count back from the end depend on this.
        w.trailing = 4;
        Bytes bytes = w.bytes();
        row.change(w, bytes);
        bool isDVI = false;
        EXPECT_FALSE(openDVIBook(writeFile(dir, "bad.dvi", bytes), &isDVI)) << row.name;
        // A refused file is still reported as DVI, since its name says so; the caller can thus
        // tell a broken DVI file from a file of another kind.
        EXPECT_TRUE(isDVI) << row.name;
    }
}

// Every prefix of a good file: none reads past its data, none gives a book with pages past it.
TEST(DVIBookFile, TruncatedFilesNeverReadPastTheirData)
{
    QTemporaryDir dir;
    DVIWriter w = threePages();
    w.fonts = {{0, "cmr10"}};
    const Bytes bytes = w.bytes();
    // Runs from the empty file to the file that lacks only its last byte.
    for (size_t n = 0; n < bytes.size(); ++n) {
        const Bytes cut(bytes.begin(), bytes.begin() + long(n));
        std::unique_ptr<ZDVIBook> book = openDVIBook(writeFile(dir, "cut.dvi", cut), nullptr);
        // Either outcome is allowed for a cut file. Losing only the trailing 223 bytes, for
        // instance, leaves a complete postamble, which opens as in the test of well-formed files.
        // What matters is that the pages of such a book end within the n bytes kept.
        if (!book)
            continue;
        for (uint64_t i = 0; i < book->pageCount(); ++i) {
            auto* page = static_cast<ZBDVIPage*>(book->pageAtIndex(i, false));
            EXPECT_LE(page->dviData().offset + page->dviData().length, n);
        }
    }
}

TEST(DVIBookFile, RecognisesTypesAndNames)
{
    QTemporaryDir dir;
    const Bytes bytes = threePages().bytes();
    struct Row {
        const char* name;
        const char* file;
        uint32_t type, creator;
        bool isDVI;
        uint32_t kind;
    };
    // A DVI type decides whatever the file is called, and also sets the kind. With any other type
    // the name decides, in either case of letters and without needing a dot, and the kind is then
    // JDVI.
    const Row rows[] = {
        {"name in capitals, no type", "REPORT.DVI", 0, 0, true, kDVIKindJDVI},
        {"ends in dvi without a dot", "reportdvi", 0, 0, true, kDVIKindJDVI},
        {"type ODVI, any name", "a.bin", kDVIKindODVI, 0x3F3F3F3F, true, kDVIKindODVI},
        {"type DVI2", "a.bin", kDVIKindDVI2, 0, true, kDVIKindDVI2},
        {"type JDVI", "a.bin", kDVIKindJDVI, 0, true, kDVIKindJDVI},
        {"named dvi with a creator", "b.dvi", 0x54455854, 0x3F3F3F3F, true, kDVIKindJDVI},
        {"another name", "a.txt", 0, 0, false, 0},
    };
    for (const Row& row : rows) {
        ZBFileRefPtr file = writeFile(dir, row.file, bytes);
        // The setter takes the creator first and the type second, the reverse of the row's fields.
        ASSERT_TRUE(file->setHFSSign_hfsType(row.creator, row.type)) << row.name;
        bool isDVI = !row.isDVI;
        std::unique_ptr<ZDVIBook> book = openDVIBook(file, &isDVI);
        EXPECT_EQ(isDVI, row.isDVI) << row.name;
        EXPECT_EQ(bool(book), row.isDVI) << row.name;
        if (book) {
            EXPECT_EQ(book->dviBookFile()->kindTag(), row.kind) << row.name;
            EXPECT_EQ(book->spclBuff().kindTag, row.kind) << row.name;
            EXPECT_FALSE(book->isTexturesBook());
        }
        // Three rows share the name a.bin; deleting the file keeps the type set by one row from
        // reaching the next.
        file->deleteFile();
    }
    // Made only after the loop, so that it counts just the alert of the missing file. That file is
    // not reported as DVI although its name ends in .dvi, and the user is told once.
    CountingPresenter alerts;
    bool isDVI = true;
    EXPECT_FALSE(openDVIBook(ZBFileRef::fileRefWithPath(dir.filePath("missing.dvi")), &isDVI));
    EXPECT_FALSE(isDVI);
    ASSERT_EQ(alerts.texts.size(), 1u);
    EXPECT_EQ(alerts.texts[0], errorMessage(QStringLiteral("File.NotFound")));
}

TEST(DVIBookFile, MagnificationAndScale)
{
    QTemporaryDir dir;
    DVIWriter w = threePages();
    // The magnification is stored in thousandths, so 2000 means 2.0.
    w.mag = 2000;
    std::unique_ptr<ZDVIBook> book = openDVIBook(writeFile(dir, "mag.dvi", w.bytes()), nullptr);
    ASSERT_TRUE(book);
    EXPECT_EQ(book->magnification(), 2.0);
    // The scale also turns TeX points, 72.27 to the inch, into points of 72 to the inch: 2 * 72 /
    // 72.27 is about 1.9925.
    EXPECT_DOUBLE_EQ(book->vertScale(), 2 * 72 / 72.27);
    // Compared as a whole, so a newly opened book must have these three flags and no others.
    EXPECT_EQ(book->bookFlags(), uint32_t(kBookGraphicsApply | kBookShowsGraphics | kBookRetainsGraphics));
}

// A Textures document: a TEXT file whose 'DVI2' resources are the postamble (-1) and the pages.
TEST(DVIBookFile, TexturesDocument)
{
    QTemporaryDir dir;
    DVIWriter w = threePages();
    const Bytes bytes = w.bytes();
    // The data of the file is plain text with no DVI in it, so the pages found below can come only
    // from the resources.
    ZBFileRefPtr file = writeFile(dir, "paper.dvi", {'%', ' ', 'T', 'e', 'X'});
    ASSERT_TRUE(file->setHFSSign_hfsType(0x2A54582A, kHFSTypeTEXT));
    const auto slice = [&bytes](uint64_t from, uint64_t to) {
        return QByteArray(reinterpret_cast<const char*>(bytes.data() + from), qsizetype(to - from));
    };
    {
        StResourceFile fork(file, 3);
        ASSERT_TRUE(fork.isOpen());
        // The slice stops before the last nine bytes: it keeps the postamble up to and including
        // the post_post opcode, and leaves out the pointer, the identification byte and the four
        // 223 bytes.
        ASSERT_TRUE(replaceResource(slice(w.post, bytes.size() - 9), kDVIKindDVI2, -1));
        for (int i = 0; i < 3; ++i) {
            const uint64_t end = i < 2 ? w.bops[size_t(i) + 1] : w.post;
            // Resource IDs count pages from 1, while the writer's offsets count from 0.
            ASSERT_TRUE(replaceResource(slice(w.bops[size_t(i)], end), kDVIKindDVI2, int16_t(i + 1)));
        }
    }
    bool isDVI = false;
    std::unique_ptr<ZDVIBook> book = openDVIBook(file, &isDVI);
    ASSERT_TRUE(book);
    EXPECT_TRUE(isDVI);
    EXPECT_TRUE(book->isTexturesBook());
    EXPECT_EQ(book->dviBookFile()->kindTag(), kDVIKindDVI2);
    ASSERT_EQ(book->pageCount(), 3u);
    EXPECT_EQ(book->texPageNumberAt(1), 2);

    // Page 3 missing: no book.
    {
        StResourceFile fork(file, 3);
        // Passing no data removes the resource. The book must then be refused as a whole, not
        // opened with the two pages that remain.
        ASSERT_TRUE(replaceResource(std::nullopt, kDVIKindDVI2, 3));
    }
    EXPECT_FALSE(openDVIBook(file, nullptr));
}

TEST(DVIBookFile, InclusionChainRefusesAFileThatIncludesItself)
{
    QTemporaryDir dir;
    // All six files have the same contents, so a refusal below can only come from which file it is
    // or from the depth, not from the bytes.
    const Bytes bytes = threePages().bytes();
    std::vector<ZBFileRefPtr> files;
    for (int i = 0; i < 6; ++i)
        files.push_back(writeFile(dir, QStringLiteral("f%1.dvi").arg(i), bytes));
    EXPECT_TRUE(openDVIBookForInclusion(files[0]));
    {
        // The pages of f0 are being drawn: f0 again is refused, another file is not.
        StDVIInclusion drawing(files[0].get());
        EXPECT_FALSE(openDVIBookForInclusion(files[0]));
        // A second reference object for the same path is refused too: the file is what is
        // compared, not the pointer.
        EXPECT_FALSE(openDVIBookForInclusion(ZBFileRef::fileRefWithPath(files[0]->filePath())));
        EXPECT_TRUE(openDVIBookForInclusion(files[1]));
        // Together with the one for f0 these make five open levels, so f5 is refused for depth
        // alone, as it is not in the chain itself. The guards are given raw pointers; the files
        // vector keeps the references alive longer than them.
        StDVIInclusion l1(files[1].get()), l2(files[2].get()), l3(files[3].get()), l4(files[4].get());
        // Five open levels: no deeper.
        EXPECT_FALSE(openDVIBookForInclusion(files[5]));
    }
    // Leaving the scope takes every level off again, after which f0 can be included as before.
    EXPECT_EQ(StDVIInclusion::depth(), 0u);
    EXPECT_TRUE(openDVIBookForInclusion(files[0]));
}

}  // namespace
