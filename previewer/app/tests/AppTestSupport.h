// Shared pieces of the application tests: a private configuration folder, the built
// resources, DVI files typeset by the real platex, and a launched application delegate.
#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>

class ZBAppDelegate;

// XDG_CONFIG_HOME of its own for the test's life.
class TestConfigHome {
public:
    TestConfigHome();
    ~TestConfigHome();
    QString path() const { return mDir.path(); }
    QString prefFolder() const { return mDir.path() + QStringLiteral("/Galvora Preferences"); }

private:
    QTemporaryDir mDir;
    QByteArray mOld;
};

// Typesets the source with platex in the folder; the DVI's path, or none.
std::optional<QString> typesetWithPlatex(const QString& folder, const QString& name, const QString& source);

// Ten pages; the third is numbered 7 by TeX and the rest follow it.
inline QString numberedSource()
{
    QString s = QStringLiteral("\\documentclass{jarticle}\n\\begin{document}\n");
    for (int i = 1; i <= 10; ++i) {
        if (i == 3)
            s += QStringLiteral("\\setcounter{page}{7}\n");
        s += QStringLiteral("\\section{第%1節}\n第%1ページの本文です。\n\\newpage\n").arg(i);
    }
    return s + QStringLiteral("\\end{document}\n");
}

// The resource folder of the built program.
QString galvoraResourceDir();

// pdfinfo's report about the file (with the options), and a field of such a report ("" when it
// has none).
QString pdfReport(const QString& pdf, const QStringList& options = {});
QString pdfField(const QString& report, const QString& field);

// One launch of the application in this process (preferences from the test's folder).
class LaunchedApp {
public:
    LaunchedApp();
    ~LaunchedApp();
    ZBAppDelegate* delegate() const { return mDelegate.get(); }
    bool launched() const { return mLaunched; }

private:
    std::unique_ptr<ZBAppDelegate> mDelegate;
    bool mLaunched = false;
};

// A horizontal two-page and a vertical (tate) document.
inline const char* const kYokoSource =
    "\\documentclass{jarticle}\n\\begin{document}\n\\section{はじめに}\n"
    "これは横組みの試験文書です。日本語の文章と English text が混在しています。\n"
    "\\[ E = mc^2 \\]\n\\newpage\n二ページ目です。\n\\newpage\n三ページ目です。\n\\end{document}\n";
inline const char* const kTateSource =
    "\\documentclass{tarticle}\n\\begin{document}\n縦組みの文書です。吾輩は猫である。名前はまだ無い。\n\\end{document}\n";
