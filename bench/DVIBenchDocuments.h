// The documents the DVI benchmarks read and draw: 300 pages of varied text, never one
// paragraph repeated, so that no cache of glyphs or words stays hotter than on a real document.
// The English is the prose of the licence texts the system keeps; the Japanese is built from
// the words of the IPA dictionary (nouns, particles, verbs) by a fixed random sequence, with
// the English, bold runs and formulas in between. Both are typeset by the installed TeX in a
// folder of the caller's.
#pragma once

#include "PlistCodec.h"
#include "TeXBinFolders.h"
#include "TextEncoding.h"
#include "ZBLSR_Reader.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <random>

namespace dvibench {

constexpr int kPages = 300;

inline QString escapeTeX(const QString& text)
{
    QString out;
    out.reserve(text.size() + 16);
    for (const QChar c : text) {
        if (QStringLiteral("#$%&_{}").contains(c))
            out += u'\\';
        if (QStringLiteral("\\^~<>|").contains(c))
            out += u' ';
        else
            out += c;
    }
    return out;
}

// The paragraphs of the licence texts, each as one line; empty when none are installed.
inline QStringList englishParagraphs()
{
    QStringList paragraphs;
    for (const char* name :
         {"GPL-3", "GFDL-1.3", "Apache-2.0", "MPL-2.0", "LGPL-2.1", "GPL-2", "Artistic", "MPL-1.1"}) {
        QFile f(QStringLiteral("/usr/share/common-licenses/") + QString::fromLatin1(name));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(f.readAll());
        for (const QString& block : text.split(QRegularExpression(QStringLiteral("\\n\\s*\\n")))) {
            const QString line = block.simplified();
            if (line.size() > 80)
                paragraphs << escapeTeX(line);
        }
    }
    return paragraphs;
}

// The surface forms of one file of the IPA dictionary (EUC-JP, the form in the first field),
// of its base forms only when `baseForms` is set (the conjugated ones are left out).
inline QStringList dictionaryWords(const char* file, int limit, bool baseForms = false)
{
    QStringList words;
    QFile f(QStringLiteral("/usr/share/mecab/dic/ipadic/") + QString::fromLatin1(file));
    if (!f.open(QIODevice::ReadOnly))
        return words;
    const QString text = decodeBytes(f.readAll(), kCFStringEncodingEUC_JP, ConversionMode::Lossy).text;
    for (const QStringView line : QStringView(text).split(u'\n')) {
        if (words.size() >= limit)
            break;
        if (baseForms && line.split(u',').value(9) != QStringLiteral("基本形"))
            continue;
        const QString word = line.toString().section(u',', 0, 0);
        if (word.size() >= 2 && std::all_of(word.begin(), word.end(), [](QChar c) { return c.unicode() >= 0x3000; }))
            words << word;
    }
    return words;
}

// A pLaTeX book of kPages pages; empty when the dictionary or the licences are missing.
inline QByteArray platexSource()
{
    const QStringList nouns = dictionaryWords("Noun.csv", 40000);
    const QStringList verbs = dictionaryWords("Verb.csv", 20000, true);
    const QStringList english = englishParagraphs();
    if (nouns.size() < 1000 || verbs.size() < 1000 || english.isEmpty())
        return {};
    const QStringList particles = {QStringLiteral("は"), QStringLiteral("が"), QStringLiteral("を"),
                                   QStringLiteral("に"), QStringLiteral("で"), QStringLiteral("と"),
                                   QStringLiteral("の"), QStringLiteral("も"), QStringLiteral("から")};
    std::mt19937 random(20261217);
    const auto pick = [&random](const QStringList& list) { return list[qsizetype(random() % uint32_t(list.size()))]; };
    QString s = QStringLiteral("\\documentclass{jarticle}\n\\begin{document}\n");
    qsizetype e = 0;
    for (int page = 0; page < kPages; ++page) {
        s += QStringLiteral("\\section{%1と%2}\n").arg(pick(nouns), pick(nouns));
        for (int paragraph = 0; paragraph < 4; ++paragraph) {
            for (int sentence = 0; sentence < 6; ++sentence) {
                s += pick(nouns) + pick(particles) + pick(nouns) + pick(particles);
                if (sentence == 2)
                    s += QStringLiteral("\\textbf{%1}").arg(pick(nouns));
                else if (sentence == 4)
                    s += QStringLiteral("「%1」（%2）").arg(pick(nouns), pick(nouns));
                s += pick(verbs) + QStringLiteral("。");
            }
            if (paragraph == 1)
                s += QStringLiteral(" $x_{%1}^2+y^2=\\sqrt{%2}$ ").arg(page).arg(paragraph + 2);
            if (paragraph == 2)
                s += english[e++ % english.size()].left(240);
            s += QStringLiteral("\n\n");
        }
        s += QStringLiteral("\\newpage\n");
    }
    s += QStringLiteral("\\end{document}\n");
    return s.toUtf8();
}

// A LaTeX article of kPages pages of the licences' prose, formulas among it.
inline QByteArray latexSource()
{
    const QStringList english = englishParagraphs();
    if (english.isEmpty())
        return {};
    QString s = QStringLiteral("\\documentclass{article}\n\\begin{document}\n");
    qsizetype e = 0;
    for (int page = 0; page < kPages; ++page) {
        s += QStringLiteral("\\section{%1}\n").arg(english[e % english.size()].section(u' ', 0, 3));
        QString body;
        while (body.size() < 2000)
            body += english[e++ % english.size()] + QStringLiteral("\n\n");
        const qsizetype mid = body.indexOf(u' ', body.size() / 2);
        body.insert(mid, QStringLiteral(" \\emph{%1} $\\int_0^{%2} x^2\\,dx$ ").arg(page).arg(page % 7 + 1));
        s += body + QStringLiteral("\\newpage\n");
    }
    s += QStringLiteral("\\end{document}\n");
    return s.toUtf8();
}

// The document this benchmark drew before its text was varied: one paragraph four times a
// page, kept to compare the drawing with earlier figures on the same pages.
inline QByteArray repeatedPlatexSource()
{
    QByteArray s = "\\documentclass{jarticle}\n\\begin{document}\n";
    for (int i = 0; i < kPages; ++i) {
        s += "\\section{第" + QByteArray::number(i + 1) + "節}\n";
        for (int k = 0; k < 4; ++k)
            s += "吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。何でも薄暗いじめじめした所で"
                 "ニャーニャー泣いていた事だけは記憶している。Latin words in between, \\textbf{太字} and "
                 "$x^2+y^2$. 吾輩はここで始めて人間というものを見た。\n\n";
        s += "\\newpage\n";
    }
    return s + "\\end{document}\n";
}

// What the previewer keeps in its preferences from one start to the next and takes up again:
// the TeX bin folder and the list of ls-R files with their dates (checked against the files
// at every start, so a changed TeX installation is read anew). A cold process of the
// benchmarks keeps them in its cache folder, so that each run stands for a later start of the
// previewer, not for its very first one.
inline QString previewerStatePath(const QString& cacheFolder)
{
    return cacheFolder + QStringLiteral("/Previewer State.plist");
}

inline void restorePreviewerState(const QString& cacheFolder)
{
    const PlistReadResult read = readPlistFile(previewerStatePath(cacheFolder));
    const PlistDict* state = read.ok() ? read.value.dict() : nullptr;
    if (!state)
        return;
    if (const QString* bin = state->string_ForKey("shell tex.bin"))
        selectTeXBinPath(*bin);
    setLSRListPref(state->array_ForKey("ls-R list"));
}

inline void keepPreviewerState(const QString& cacheFolder)
{
    PlistDict state;
    if (!texBinPath().isEmpty())
        state.set("shell tex.bin", texBinPath());
    const PlistArray list = lsRListPref();
    if (!list.isEmpty())
        state.set("ls-R list", list);
    writePlistFile(state, previewerStatePath(cacheFolder), PlistFormat::XML);
}

// Typesets the source as NAME.tex in the folder; the DVI's path, empty on failure.
inline QString typesetInto(const QString& folder, const QString& name, const char* engine, const QByteArray& source)
{
    if (source.isEmpty())
        return {};
    QFile f(folder + u'/' + name + QStringLiteral(".tex"));
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(source);
    f.close();
    QProcess tex;
    tex.setWorkingDirectory(folder);
    tex.start(QString::fromLatin1(engine), {QStringLiteral("-interaction=batchmode"), name + QStringLiteral(".tex")});
    tex.waitForFinished(-1);
    const QString dvi = folder + u'/' + name + QStringLiteral(".dvi");
    return QFile::exists(dvi) ? dvi : QString();
}

}  // namespace dvibench
