// Opening the submenu of a folder of 10,000 files in a folder menu (the listing, the sort by
// collation, the first 1000 items made) against `ls -1v` on the same folder in the same run.
// The closing line gives the menu's time as a multiple of ls's; it should stay within 3 times
// it, and under 0.1 s.
#include "ZBFolderMenu.h"

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "BenchReporter.h"

#include <cstdio>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr int kFiles = 10000;

const QTemporaryDir& tree()
{
    static QTemporaryDir dir;
    static bool made = false;
    if (!made) {
        made = true;
        const QString folder = dir.filePath(QStringLiteral("manuals"));
        QDir().mkpath(folder);
        for (int f = 1; f <= kFiles; ++f) {
            QFile file(folder + QStringLiteral("/chapter%1.tex").arg(f));
            file.open(QIODevice::WriteOnly);
            file.write("\\section{}\n");
        }
    }
    return dir;
}

// A menu whose one top-level item is the folder, as a documentation tree is.
class TreeMenu : public ZBFolderMenu {
public:
    explicit TreeMenu(QString folder) : mFolder(std::move(folder)) { setupFolderMenu(); }
    void scanRootFolder() override
    {
        deleteAllMenus();
        addRootItemFRef_title(ZBFileRef::fileRefWithPath(mFolder), QStringLiteral("manuals"));
    }

private:
    QString mFolder;
};

void openSubmenu(benchmark::State& state, bool allTypes)
{
    TreeMenu menu(tree().filePath(QStringLiteral("manuals")));
    menu.setEnablesAllTypes(allTypes);
    for (auto _ : state) {
        emit menu.aboutToShow();
        QMenu* sub = menu.actions().first()->menu();
        emit sub->aboutToShow();
        if (sub->actions().size() != ZBFolderMenu::kMaxEntriesPerFolder)
            state.SkipWithError("the submenu does not hold 1000 items");
        emit menu.aboutToHide();
        menu.finishMenuEvent();
    }
}

void documentation(benchmark::State& state)
{
    openSubmenu(state, true);
}
void scripts(benchmark::State& state)
{
    openSubmenu(state, false);
}

void ls(benchmark::State& state)
{
    const QByteArray folder = QFile::encodeName(tree().filePath(QStringLiteral("manuals")));
    for (auto _ : state) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        char* argv[] = {const_cast<char*>("ls"), const_cast<char*>("-1v"), const_cast<char*>(folder.constData()),
                        nullptr};
        pid_t pid = 0;
        if (posix_spawnp(&pid, "ls", &actions, nullptr, argv, environ) != 0) {
            state.SkipWithError("ls cannot be started");
            break;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        posix_spawn_file_actions_destroy(&actions);
    }
}

// The ratios, then each menu case against the 0.1 s a person waits at most.
class FolderMenuReporter : public ZBenchReporter {
public:
    FolderMenuReporter() : ZBenchReporter("ls -1v", 3) {}

protected:
    void summary() override
    {
        ZBenchReporter::summary();
        for (const auto& [name, secs] : seconds())
            if (name.find("submenu") != std::string::npos)
                std::printf("%-34s %8.3f s  %s\n", name.c_str(), secs, secs < 0.1 ? "ok" : "over 0.1 s");
    }
};

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int qargc = 1;
    char name[] = "FolderMenuBench";
    char* qargv[] = {name, nullptr};
    QApplication app(qargc, qargv);
    tree();
    benchmark::RegisterBenchmark("FolderMenu/ls -1v", ls)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("FolderMenu/documentation submenu", documentation)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("FolderMenu/script submenu", scripts)->Unit(benchmark::kMillisecond)->UseRealTime();
    FolderMenuReporter reporter;
    return runBenchmarks(argc, argv, reporter);
}
