// Real Japanese text for the benchmarks, from what the machine has installed: the Japanese TeX
// sources that come with the Japanese TeX packages (their documentation and samples), then the
// Japanese translations of the system's message catalogs. Both are read in a fixed order, so
// every run times the same text; lines a filter refuses (say, characters an encoding lacks)
// are left out.
#pragma once

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>

namespace zbench {

inline bool hasKana(const QString& s)
{
    return std::any_of(s.begin(), s.end(), [](QChar c) { return c.unicode() >= 0x3041 && c.unicode() <= 0x30FF; });
}

// The Japanese TeX files below the folder, sorted by path.
inline QStringList japaneseTeXFiles(const QString& folder = QStringLiteral("/usr/share/doc/texlive-doc"))
{
    QStringList files;
    QDirIterator it(folder, {QStringLiteral("*.tex")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        if (f.open(QIODevice::ReadOnly) && hasKana(QString::fromUtf8(f.readAll())))
            files << path;
    }
    files.sort();
    return files;
}

// The translated strings of a GNU message catalog (.mo), in the catalog's order.
inline QStringList catalogMessages(const QByteArray& mo)
{
    QStringList out;
    const auto word = [&mo](qsizetype at) -> uint32_t {
        if (at < 0 || at + 4 > mo.size())
            return 0;
        uint32_t v;
        std::memcpy(&v, mo.constData() + at, 4);
        return v;
    };
    if (word(0) != 0x950412deu)
        return out;  // the other byte order does not occur on this machine's catalogs
    const uint32_t count = word(8);
    const uint32_t translations = word(16);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t length = word(translations + 8 * qsizetype(i));
        const uint32_t offset = word(translations + 8 * qsizetype(i) + 4);
        if (qsizetype(offset) + length > mo.size())
            break;
        // Plural forms are separated by NULs; the header entry has no kana and is dropped below.
        for (const QByteArray& part : QByteArray(mo.constData() + offset, length).split('\0'))
            out << QString::fromUtf8(part);
    }
    return out;
}

// Lines of real Japanese text, about `utf16Units` long, TeX sources first. When the machine
// has less, what it has is taken again from the start.
inline QString japaneseText(qsizetype utf16Units, const std::function<bool(const QString&)>& keep = {})
{
    QStringList lines;
    for (const QString& path : japaneseTeXFiles()) {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            lines += QString::fromUtf8(f.readAll()).split(u'\n');
    }
    QStringList catalogs = QDir(QStringLiteral("/usr/share/locale/ja/LC_MESSAGES"))
                               .entryList({QStringLiteral("*.mo")}, QDir::Files, QDir::Name);
    for (const QString& name : catalogs) {
        QFile f(QStringLiteral("/usr/share/locale/ja/LC_MESSAGES/") + name);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        for (const QString& m : catalogMessages(f.readAll())) {
            if (hasKana(m))
                lines += m.split(u'\n');
        }
    }
    if (keep)
        lines.erase(std::remove_if(lines.begin(), lines.end(), [&keep](const QString& l) { return !keep(l); }),
                    lines.end());
    QString text;
    if (lines.isEmpty())
        return text;
    text.reserve(utf16Units + 256);
    for (qsizetype i = 0; text.size() < utf16Units; i = (i + 1) % lines.size())
        text += lines[i] + u'\n';
    return text;
}

// The editor benchmarks' document: some 5 MB of Japanese in a small TeX frame, with line feeds
// only, as the editor holds a text.
inline const QString& editorSource()
{
    static const QString text = [] {
        QString t = QStringLiteral("\\documentclass{jsarticle}\n\\begin{document}\n") +
                    japaneseText(5 * 1024 * 1024 / 3) + QStringLiteral("\\end{document}\n");
        t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        return t;
    }();
    return text;
}

// That document as UTF-8 in a temporary folder, for the tools run beside the editor; empty
// when it could not be written.
inline const QString& editorSourceFile()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        QFile f(dir.filePath(QStringLiteral("source.tex")));
        if (!dir.isValid() || !f.open(QIODevice::WriteOnly) || f.write(editorSource().toUtf8()) < 0)
            return QString();
        return f.fileName();
    }();
    return path;
}

}  // namespace zbench
