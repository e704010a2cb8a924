#include "KitTestSupport.h"
#include "ZBAppFilter.h"
#include "ZBFileRef.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QSortFilterProxyModel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

constexpr uint32_t code(const char (&s)[5])
{
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
           uint32_t(uint8_t(s[3]));
}

// A folder with applications of several signatures, a document, folders and aliases.
struct AppFolder : ::testing::Test {
    AppFolder()
    {
        program("Morvane");  // the suite's own programs carry their signatures by name
        program("Galvora");
        program("viewer", code("VwR1"));
        program("unsigned");  // '????'
        write("paper.tex", false);
        QDir(dir.path()).mkdir("folder");
        QFile::link(dir.filePath("folder"), dir.filePath("folder alias"));
        QFile::link(dir.filePath("paper.tex"), dir.filePath("paper alias"));
        QFile::link(dir.filePath("viewer"), dir.filePath("viewer alias"));
        QFile::link(dir.filePath("gone"), dir.filePath("broken alias"));
    }
    void write(const QString& name, bool executable)
    {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n");
        f.close();
        if (executable)
            f.setPermissions(f.permissions() | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
    }
    void program(const QString& name, uint32_t creator = 0)
    {
        write(name, true);
        if (creator) {
            ASSERT_TRUE(ZBFileRef::fileRefWithPath(dir.filePath(name))->setHFSSign_hfsType(creator, code("APPL")));
        }
    }
    QStringList shown(const ZBAppFilter& filter)
    {
        QStringList names;
        for (const QString& name : QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System))
            if (filter.panel_shouldShowFilename(nullptr, dir.filePath(name)))
                names << name;
        names.sort();
        return names;
    }
    QTemporaryDir dir;
};

}  // namespace

TEST_F(AppFolder, ShowsApplicationsOfTheSignaturesAndFolders)
{
    const QStringList folders = {"folder", "folder alias"};
    struct Case {
        uint32_t sign1;
        uint32_t sign2;
        QStringList apps;
    };
    const Case cases[] = {
        {0, 0, {"Galvora", "Morvane", "unsigned", "viewer", "viewer alias"}},
        {code("mRvn"), 0, {"Morvane"}},
        {code("mRvn"), code("VwR1"), {"Morvane", "viewer", "viewer alias"}},
        {0, code("VwR1"), {"Galvora", "Morvane", "unsigned", "viewer", "viewer alias"}},
        {code("gVlv"), code("gVlv"), {"Galvora"}},
        {code("none"), 0, {}},
        {code("????"), 0, {"unsigned"}},
    };
    for (const Case& k : cases) {
        QStringList expected = k.apps + folders;
        expected.sort();
        EXPECT_EQ(shown(ZBAppFilter(k.sign1, k.sign2)), expected) << k.sign1 << " " << k.sign2;
    }
    // Documents, aliases of documents and broken aliases never show; nor does a missing path.
    const ZBAppFilter all(0, 0);
    EXPECT_FALSE(all.panel_shouldShowFilename(nullptr, dir.filePath("missing")));
    EXPECT_FALSE(all.panel_shouldShowFilename(nullptr, QString()));
}

TEST_F(AppFolder, ThePanelListsOnlyWhatTheFilterShows)
{
    QFileDialog panel;
    ZBAppFilter(code("mRvn"), code("VwR1")).attachToPanel(&panel);
    auto* proxy = qobject_cast<QSortFilterProxyModel*>(panel.proxyModel());
    ASSERT_NE(proxy, nullptr);
    auto* files = qobject_cast<QFileSystemModel*>(proxy->sourceModel());
    ASSERT_NE(files, nullptr);
    bool loaded = false;
    QObject::connect(files, &QFileSystemModel::directoryLoaded, [&](const QString& path) {
        if (QDir(path) == QDir(dir.path()))
            loaded = true;
    });
    panel.setDirectory(dir.path());
    panel.show();
    ASSERT_TRUE(waitFor([&] { return loaded; }));
    const QModelIndex folder = proxy->mapFromSource(files->index(dir.path()));
    QStringList listed;
    for (int row = 0; row < proxy->rowCount(folder); ++row)
        listed << proxy->index(row, 0, folder).data().toString();
    listed.sort();
    EXPECT_EQ(listed, QStringList({"Morvane", "folder", "folder alias", "viewer", "viewer alias"}));
}
