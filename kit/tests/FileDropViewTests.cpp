/*
 * Checks which path a file drop view takes from a drag, first by asking it directly and then by
 * sending it drag and drop events. The path of the first file goes through the filter, if one is
 * set, and then, with resolution on, through links to a file that must exist; a null path means
 * refusal. Hovering changes the shown image alone, while a drop sets the value and sends the
 * signal.
 */
#include "KitTestSupport.h"
#include "ZBFileDropView.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// Real files, because resolution looks at the disk: two files, a link to a.tex, and a link whose
// target gone.tex is never made. All of it goes with the temporary folder.
struct Folder {
    Folder()
    {
        for (const char* name : {"a.tex", "b.dvi"}) {
            QFile f(path(name));
            f.open(QIODevice::WriteOnly);
            f.write("x");
        }
        QFile::link(path("a.tex"), path("link-to-a"));
        QFile::link(path("gone.tex"), path("dangling"));
    }
    QString path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }
    QTemporaryDir dir;
};

// Carries the paths as file URLs. The caller keeps the data, and it must outlive the events made
// from it, which only point to it.
std::unique_ptr<QMimeData> filesDrag(const QStringList& paths)
{
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const QString& p : paths)
        urls << QUrl::fromLocalFile(p);
    data->setUrls(urls);
    return data;
}

}  // namespace

TEST(FileDropView, WhatADropDelivers)
{
    Folder f;
    const QString missing = f.path("missing.tex");
    struct Case {
        const char* name;
        QStringList dropped;
        bool resolves;
        Qt::DropActions actions;
        QString expected;  // null: refused
    };
    // Resolution decides about links and missing files: when on, a link gives its target and a
    // missing file is refused; when off, both paths come back as they were dropped. The drag must
    // also offer more than a move.
    const Case cases[] = {
        {"a file", {f.path("a.tex")}, true, Qt::CopyAction, f.path("a.tex")},
        {"several files: the first", {f.path("b.dvi"), f.path("a.tex")}, true, Qt::CopyAction, f.path("b.dvi")},
        {"a link: its target", {f.path("link-to-a")}, true, Qt::CopyAction | Qt::LinkAction, f.path("a.tex")},
        {"a dangling link", {f.path("dangling")}, true, Qt::CopyAction, QString()},
        {"a missing file", {missing}, true, Qt::CopyAction, QString()},
        {"a link unresolved", {f.path("link-to-a")}, false, Qt::CopyAction, f.path("link-to-a")},
        {"a missing file unresolved", {missing}, false, Qt::CopyAction, missing},
        {"a source that only moves", {f.path("a.tex")}, true, Qt::MoveAction, QString()},
        {"no files", {}, true, Qt::CopyAction, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new view for each row, so that the setting of one row does not reach the next.
        ZBFileDropView view;
        view.setResolvesAlias(c.resolves);
        const auto data = filesDrag(c.dropped);
        EXPECT_EQ(view.draggingPathForDraggingInfo({c.actions, data.get()}), c.expected);
    }
    QMimeData text;
    // The path of an existing file given as plain text is still refused, since only URLs count.
    text.setText(f.path("a.tex"));
    ZBFileDropView view;
    EXPECT_TRUE(view.draggingPathForDraggingInfo({Qt::CopyAction, &text}).isNull());
}

TEST(FileDropView, TheFilterMapsOrRefusesAndResolutionFollowsIt)
{
    Folder f;
    const auto data = filesDrag({f.path("a.tex")});
    ZBFileDropView view;
    QStringList seen;
    // Without resolution the filter's answer is taken as it is, existing or not.
    view.setPathFilter([&](const QString& p) {
        seen << p;
        return p + ".nowhere";
    });
    EXPECT_EQ(view.draggingPathForDraggingInfo({Qt::CopyAction, data.get()}), f.path("a.tex") + ".nowhere");
    // With resolution the answer must exist; a link it gives is followed.
    view.setResolvesAlias(true);
    EXPECT_TRUE(view.draggingPathForDraggingInfo({Qt::CopyAction, data.get()}).isNull());
    // Replaces the first filter, so seen gets no more entries. It ends with two, one for each drag
    // asked about while that filter was set, and both hold the path as dropped.
    view.setPathFilter([&](const QString&) { return f.path("link-to-a"); });
    EXPECT_EQ(view.draggingPathForDraggingInfo({Qt::CopyAction, data.get()}), f.path("a.tex"));
    view.setPathFilter([](const QString&) { return QString(); });
    EXPECT_TRUE(view.draggingPathForDraggingInfo({Qt::CopyAction, data.get()}).isNull());
    EXPECT_EQ(seen, QStringList({f.path("a.tex"), f.path("a.tex")}));
}

TEST(FileDropView, HoverShowsTheCandidateAndADropMakesItTheValue)
{
    Folder f;
    ZBFileDropView view;
    // Nothing in this test calls setResolvesAlias, yet after this the dropped link ends as a.tex
    // and the dangling one is refused.
    view.awakeFromNib();
    view.resize(64, 64);
    view.show();
    int sent = 0;
    QObject::connect(&view, &ZBFileDropView::fileAccepted, [&](ZBFileDropView* v) {
        EXPECT_EQ(v, &view);
        ++sent;
    });
    const QPoint at(10, 10);
    const auto file = filesDrag({f.path("link-to-a")});

    // Built and sent by hand, so no real drag or mouse is needed; the point lies inside the 64 by
    // 64 view.
    QDragEnterEvent enter(at, Qt::CopyAction, file.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_FALSE(view.shownImage().isNull());
    // Leaving takes back the candidate image and leaves no value and no signal behind.
    QDragLeaveEvent leave;
    QApplication::sendEvent(&view, &leave);
    EXPECT_TRUE(view.shownImage().isNull());  // the resting image again: none
    EXPECT_TRUE(view.pathValue().isNull());
    EXPECT_EQ(sent, 0);

    // A refused drag changes nothing.
    const auto dangling = filesDrag({f.path("dangling")});
    QDragEnterEvent refused(at, Qt::CopyAction, dangling.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &refused);
    EXPECT_FALSE(refused.isAccepted());
    // Sent although the enter was refused, to show that the drop is judged too and does not rely
    // on the enter before it.
    QDropEvent badDrop(at, Qt::CopyAction, dangling.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &badDrop);
    EXPECT_TRUE(view.pathValue().isNull());

    // Enters anew, as the earlier hover ended with the leave event.
    QDragEnterEvent again(at, Qt::CopyAction, file.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &again);
    QDropEvent drop(at, Qt::CopyAction, file.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(view.pathValue(), f.path("a.tex"));
    EXPECT_FALSE(view.fileImage().isNull());
    // One signal in the whole test: neither the hovers nor the refused drop sent any.
    EXPECT_EQ(sent, 1);

    // A null path clears the value's image and the shown one together.
    view.setPathValue(QString());
    EXPECT_TRUE(view.fileImage().isNull());
    EXPECT_TRUE(view.shownImage().isNull());
}
