/*
 * Checks how a file alias is created, saved to a property list, read back and resolved after the
 * file system has changed. A saved alias carries bookmark data and a path under a chosen set of
 * keys; reading it gives an alias in a resolved, unresolved or missing state, and resolving may
 * move it to another state. Tests therefore follow one pattern: create and save, move or delete
 * files, read the stored form again, then resolve. The setting that prefers file IDs is shared by
 * the whole process, so the fixture switches it back after each test.
 */
#include "Bookmark.h"
#include "FileSystem.h"
#include "PlistCodec.h"
#include "ZBAlias.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class AliasTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    // Runs even when a test ends early on a failed assertion, so a test that switched the setting
    // on cannot affect the next one.
    void TearDown() override { setAliasPrefersFileID(false); }

    // The path is cleaned because the tests compare it as a string with the paths an alias
    // reports.
    QString at(const QString& rel) const { return QDir::cleanPath(dir.path() + "/" + rel); }
    QString make(const QString& rel, const QByteArray& data = "text") { return ztest::writeFile(at(rel), data); }
    // A null reference counts as a mismatch, so a failed resolution shows up as a failed check and
    // not as a crash.
    static bool sameFile(const ZBFileRefPtr& ref, const QString& path)
    {
        return ref && ref->isEqualToFileRef(*ZBFileRef::fileRefWithPath(path));
    }
    // The stored form as it travels through a written property list.
    static PlistDict throughFile(const PlistDict& stored)
    {
        const PlistReadResult back = readPlist(writePlist(PlistValue(stored), PlistFormat::XML));
        EXPECT_TRUE(back.ok()) << back.error.toStdString();
        // A root that is not a dictionary gives an empty one, which avoids dereferencing a null
        // pointer here. Callers assert that a key is present before using its value.
        return back.value.dict() ? *back.value.dict() : PlistDict();
    }

    QTemporaryDir dir;
};

}  // namespace

TEST_F(AliasTest, RoundTripThroughItsStoredFormFindsTheMovedFile)
{
    const QString path = make("proj/chap/a.tex");
    const ZBAliasPtr alias = ZBAlias::aliasWithFRef(ZBFileRef::fileRefWithPath(path));
    ASSERT_TRUE(alias);
    EXPECT_EQ(alias->aliasState(), ZBAlias::kStateResolved);
    EXPECT_TRUE(alias->isBookmark());
    const PlistDict stored = throughFile(alias->plistForSave());
    ASSERT_TRUE(stored.data_ForKey("bookmark"));
    ASSERT_TRUE(stored.data_ForKey("alias"));
    EXPECT_EQ(*stored.string_ForKey("path"), path);
    EXPECT_TRUE(ZBAlias::dictionaryContainsAlias(stored));

    // The next launch: the file moved within its folder tree meanwhile.
    const QString moved = at("proj/old/a-1.tex");
    ASSERT_TRUE(QDir().mkpath(at("proj/old")));
    // Both the folder and the name change, so the stored path no longer leads to the file and the
    // bookmark data has to.
    ASSERT_TRUE(QFile::rename(path, moved));
    const ZBAliasPtr again = ZBAlias::aliasWithPlist(stored);
    EXPECT_EQ(again->aliasState(), ZBAlias::kStateNotResolved);
    // Name and kind come from the stored data here, before resolution, which is why the old name
    // is still reported.
    EXPECT_EQ(again->infoName(), "a.tex");
    EXPECT_FALSE(again->infoIsDir());
    EXPECT_TRUE(sameFile(again->targetFRefResolvingWithMountFlag(false), moved));
    EXPECT_EQ(again->aliasState(), ZBAlias::kStateResolved);
    EXPECT_EQ(again->infoPath(), moved);
    // The stored form now names the new place, so the next launch finds it by path.
    const PlistDict refreshed = again->plistForSave();
    EXPECT_EQ(*refreshed.string_ForKey("path"), moved);
    // The data is decoded separately to prove that the record was renewed too, and not just the
    // readable path beside it.
    const auto record = zfiles::decodeBookmark(*refreshed.data_ForKey("bookmark"));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->path, moved);
}

TEST_F(AliasTest, ReadingFollowsTheKeysAndTheirPreferences)
{
    const QString path = make("a.tex");
    // Only a path naming an existing file: resolved, and written with all three keys.
    const ZBAliasPtr fromPath = ZBAlias::aliasWithPlist({{"path", path}});
    EXPECT_EQ(fromPath->aliasState(), ZBAlias::kStateResolved);
    EXPECT_FALSE(fromPath->isBookmark());
    // Saving is not a passive read: an alias that knew nothing but a path gains bookmark data, as
    // the check of isBookmark before and after shows.
    const PlistDict written = fromPath->plistForSave();
    EXPECT_TRUE(written.data_ForKey("alias"));
    EXPECT_TRUE(written.data_ForKey("bookmark"));
    EXPECT_TRUE(written.string_ForKey("path"));
    EXPECT_TRUE(fromPath->isBookmark());  // turned into bookmark data by its resolution

    // A record of ours under "alias" alone reads as bookmark data.
    const PlistDict aliasOnly{{"alias", *written.data_ForKey("alias")}};
    bool isBookmark = false;
    EXPECT_TRUE(ZBAlias::alias_InPlist_abpKeys_isBookmark(aliasOnly, kDefaultAliasPathKeys, &isBookmark));
    EXPECT_TRUE(isBookmark);
    const ZBAliasPtr converted = ZBAlias::aliasWithPlist(aliasOnly);
    EXPECT_TRUE(converted->isBookmark());
    // The dictionary has no path key at this point, so the path can come from nowhere but the
    // record.
    EXPECT_EQ(converted->infoPath(), path);  // read from the data

    struct Case {
        const char* name;
        PlistDict plist;
        uint32_t state;
    };
    // Reading judges alias data by its length: six bytes count as none, seven are accepted and
    // left for resolution to decode. An empty bookmark is passed over in favour of the path, and a
    // path that is not a string is treated as absent.
    const std::vector<Case> cases = {
        {"missing path", {{"path", at("gone.tex")}}, ZBAlias::kStateMissing},
        {"path of another type", {{"path", 12}}, ZBAlias::kStateMissing},
        {"six bytes of alias", {{"alias", QByteArray("123456")}}, ZBAlias::kStateMissing},
        {"seven bytes of alias", {{"alias", QByteArray("1234567")}}, ZBAlias::kStateNotResolved},
        {"empty bookmark", {{"bookmark", QByteArray()}, {"path", at("gone.tex")}}, ZBAlias::kStateMissing},
        {"nothing", {}, ZBAlias::kStateMissing},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZBAlias::aliasWithPlist(c.plist)->aliasState(), c.state) << c.name;
    EXPECT_FALSE(ZBAlias::aliasItemFromPlist({{"path", at("gone.tex")}}));

    // Graphics cells keep their own keys.
    const ZBAliasPtr cell = ZBAlias::aliasWithFRef(ZBFileRef::fileRefWithPath(path));
    const PlistDict cellForm = cell->plistForSaveWithABPKeys(kGraphicsCellAliasPathKeys);
    EXPECT_TRUE(cellForm.data_ForKey("Alias"));
    EXPECT_TRUE(cellForm.data_ForKey("Bookmark"));
    EXPECT_EQ(*cellForm.string_ForKey("FilePath"), path);
    // The default key must not appear as well; a reader has to be given the same key set that was
    // used for saving.
    EXPECT_FALSE(cellForm.contains("path"));
    const ZBAliasPtr cellBack = ZBAlias::aliasWithPlist_abpKeys(cellForm, kGraphicsCellAliasPathKeys);
    EXPECT_TRUE(sameFile(cellBack->targetFRefResolvingWithMountFlag(false), path));
}

TEST_F(AliasTest, DataOfAnotherPlatformFallsBackToTheStoredPath)
{
    const QString path = make("a.tex");
    // The length is passed explicitly because the bytes include NULs, at which a constructor given
    // just the pointer would stop.
    const QByteArray foreign("book\0\0\0\x02opaque bytes of another system", 36);
    const ZBAliasPtr alias = ZBAlias::aliasWithPlist({{"bookmark", foreign}, {"path", path}});
    // The path names an existing file, yet the alias is not resolved at once: when data is
    // present, the path is not tried before resolution.
    EXPECT_EQ(alias->aliasState(), ZBAlias::kStateNotResolved);
    EXPECT_TRUE(sameFile(alias->targetFRefResolvingWithMountFlag(false), path));
    // Replaced by a record of ours.
    const PlistDict stored = alias->plistForSave();
    ASSERT_TRUE(stored.data_ForKey("bookmark"));
    EXPECT_TRUE(zfiles::isBookmarkData(*stored.data_ForKey("bookmark")));

    const ZBAliasPtr gone = ZBAlias::aliasWithPlist({{"alias", foreign}, {"path", at("gone.tex")}});
    EXPECT_FALSE(gone->resolveWithMountFlag(false));
    EXPECT_EQ(gone->aliasState(), ZBAlias::kStateMissing);
    // Nothing is lost when it is written back.
    const PlistDict kept = gone->plistForSave();
    // A failed resolution must leave data it cannot read in place, byte for byte, so that saving
    // does not destroy it.
    EXPECT_EQ(*kept.data_ForKey("alias"), foreign);
    EXPECT_EQ(*kept.string_ForKey("path"), at("gone.tex"));
}

TEST_F(AliasTest, ADeletedFileIsMissingAndAnAbsentVolumeIsUnavailable)
{
    const QString path = make("proj/a.tex");
    const PlistDict stored = ZBAlias::aliasWithFRef(ZBFileRef::fileRefWithPath(path))->plistForSave();
    ASSERT_TRUE(QFile::remove(path));
    const ZBAliasPtr deleted = ZBAlias::aliasWithPlist(stored);
    EXPECT_FALSE(deleted->resolveWithMountFlag(false));
    EXPECT_EQ(deleted->aliasState(), ZBAlias::kStateMissing);
    // Missing is final until the alias is invalidated.
    make("proj/a.tex");
    // A file stands at the stored path again, but the missing state is kept without another look
    // at the disk until invalidateResolved resets it.
    EXPECT_FALSE(deleted->resolveWithMountFlag(false));
    deleted->invalidateResolved();
    EXPECT_EQ(deleted->aliasState(), ZBAlias::kStateNotResolved);
    EXPECT_TRUE(deleted->resolveWithMountFlag(false));

    // A record naming a mount point that is gone.
    auto record = zfiles::makeBookmarkRecord(path);
    ASSERT_TRUE(record);
    // The mount point does not exist, which has to be told apart from a deleted file: the state
    // becomes unavailable and not missing.
    record->mountPoint = at("volumes/Thesis");
    record->path = at("volumes/Thesis/a.tex");
    // A real a.tex still exists under proj. Without search folders the record has no other folders
    // listed in which to look for it.
    record->searchFolders.clear();
    const PlistDict offline{{"bookmark", zfiles::encodeBookmark(*record)}, {"path", record->path}};
    const ZBAliasPtr unavailable = ZBAlias::aliasWithPlist(offline);
    EXPECT_FALSE(unavailable->resolveWithMountFlag(false));
    EXPECT_EQ(unavailable->aliasState(), ZBAlias::kStateVolumeUnavailable);
    EXPECT_FALSE(unavailable->targetFRef());
    // Not final: it is tried again, and its item keeps its stored data and path.
    const auto item = ZBAlias::aliasItemFromPlist(offline);
    ASSERT_TRUE(item);
    // The item holds its alias under its own key in place of the stored keys. Converting it back
    // must give the same dictionary, although the resolution has failed.
    EXPECT_TRUE(item->contains("@alias"));
    EXPECT_FALSE(item->contains("bookmark"));
    const auto back = ZBAlias::plistFromAliasItem(*item);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, offline);
}

TEST_F(AliasTest, ALiveReferenceAndItsCopiesStayApart)
{
    const QString path = make("a.tex");
    const ZBFileRefPtr ref = ZBFileRef::fileRefWithPath(path);
    const ZBAliasPtr alias = ZBAlias::aliasWithFRef(ref);
    const ZBAliasPtr copy = alias->copyWithZone();
    // Smart pointers compare by address, so this proves that the copy is a second object.
    EXPECT_NE(copy, alias);
    EXPECT_EQ(copy->aliasState(), ZBAlias::kStateResolved);

    // The reference follows a rename while the program runs; so does the stored form.
    ASSERT_TRUE(QFile::rename(path, at("b.tex")));
    // Nobody tells the alias about the rename; saving takes the current path from its live
    // reference.
    EXPECT_EQ(*alias->plistForSave().string_ForKey("path"), at("b.tex"));
    EXPECT_EQ(copy->infoPath(), path);  // untouched by its original
    // Invalidating the copy must not reset the original, so the two may not share their state.
    copy->invalidateResolved();
    EXPECT_EQ(alias->aliasState(), ZBAlias::kStateResolved);

    const ZBAliasPtr synced = ZBAlias::aliasWithPlist({{"path", at("gone.tex")}});
    synced->synchronizeWithAlias(*alias);
    EXPECT_EQ(synced->aliasState(), ZBAlias::kStateResolved);
    EXPECT_EQ(synced->infoPath(), at("b.tex"));
    // Synchronizing hands over the very same reference object, not an equal one, together with
    // state and path.
    EXPECT_EQ(synced->targetFRef(), ref);
}

TEST_F(AliasTest, LinksResolveToTheirTargetsAndOtherItemsToThemselves)
{
    const QString path = make("a.tex");
    const ZBFileRefPtr plain = ZBFileRef::fileRefWithPath(path);
    // A file that is no link comes back as the same reference object that was passed in.
    EXPECT_EQ(ZBAlias::resolveAliasFRef_withMountFlag(plain, false), plain);
    ASSERT_TRUE(QFile::link(path, at("link.tex")));
    EXPECT_TRUE(sameFile(ZBAlias::resolveAliasFRef(ZBFileRef::fileRefWithPath(at("link.tex"))), path));
    EXPECT_EQ(ZBAlias::resolveAliasURL(QUrl::fromLocalFile(at("link.tex"))), QUrl::fromLocalFile(path));
    ASSERT_TRUE(QFile::link(at("none.tex"), at("broken.tex")));
    // A link whose target does not exist gives a null reference, not a reference to the link.
    EXPECT_FALSE(ZBAlias::resolveAliasFRef(ZBFileRef::fileRefWithPath(at("broken.tex"))));
    EXPECT_TRUE(ZBAlias::resolveAliasURL(QUrl()).isEmpty());

    // An alias of the link itself resolves to the target when asked in full.
    const ZBAliasPtr ofLink =
        ZBAlias::aliasWithPlist(ZBAlias::aliasWithFRef(ZBFileRef::fileRefWithPath(at("link.tex")))->plistForSave());
    // The second argument asks for full resolution, which goes on from the link to its target; the
    // null origin means no document to search from.
    EXPECT_TRUE(ofLink->resolveWithMount_full_origin(false, true, nullptr));
    EXPECT_TRUE(sameFile(ofLink->targetFRef(), path));
}

TEST_F(AliasTest, TheFileIDSettingAsksNewRecordsToFollowTheItem)
{
    const QString path = make("proj/a.tex");
    setAliasPrefersFileID(true);
    const PlistDict stored = ZBAlias::aliasWithFRef(ZBFileRef::fileRefWithPath(path))->plistForSave();
    // The setting is switched off before the alias is read, so the later result depends on the
    // flag stored in the record and not on the current setting.
    setAliasPrefersFileID(false);
    const auto record = zfiles::decodeBookmark(*stored.data_ForKey("bookmark"));
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->prefersFileID);

    // The original moved away and another file took its name: the alias follows the original.
    ASSERT_TRUE(QDir().mkpath(at("proj/kept")));
    ASSERT_TRUE(QFile::rename(path, at("proj/kept/a.tex")));
    // The stored path now leads to an existing but different file. A lookup by path alone would
    // succeed with the wrong one.
    make("proj/a.tex", "impostor");
    const ZBAliasPtr alias = ZBAlias::aliasWithPlist(stored);
    EXPECT_TRUE(sameFile(alias->targetFRefResolvingWithMountFlag(false), at("proj/kept/a.tex")));
}

TEST_F(AliasTest, AnOriginLetsTheRecordFollowItsMovedTree)
{
    const QString doc = make("proj/main.tex");
    const QString figure = make("proj/fig/plot.eps");
    // The origin is the document that uses the figure. The figure lies at fig/plot.eps from the
    // document's folder.
    const ZBAliasPtr alias =
        ZBAlias::aliasWithFRef_origin(ZBFileRef::fileRefWithPath(figure), ZBFileRef::fileRefWithPath(doc));
    const PlistDict stored = alias->plistForSaveWithABPKeys(kGraphicsCellAliasPathKeys);
    ASSERT_TRUE(QDir().rename(at("proj"), at("moved")));
    const ZBAliasPtr again = ZBAlias::aliasWithPlist_abpKeys(stored, kGraphicsCellAliasPathKeys);
    // The rename made the old absolute paths useless. With the new document moved/main.tex as
    // origin, fig/plot.eps leads to moved/fig/plot.eps.
    EXPECT_TRUE(again->resolveWithMount_full_origin(false, true, ZBFileRef::fileRefWithPath(at("moved/main.tex"))));
    EXPECT_EQ(again->infoPath(), at("moved/fig/plot.eps"));
}
