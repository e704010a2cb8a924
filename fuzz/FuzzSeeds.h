// What every fuzz target shares: the input as bytes of its own, and the seeds a target writes
// when the runner asks for them (ZB_FUZZ_SEEDS names the folder), made by the same writers
// and from the same installed TeX files the tests use.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace fuzzseeds {

inline QString folder()
{
    const char* d = std::getenv("ZB_FUZZ_SEEDS");
    return d && *d ? QString::fromLocal8Bit(d) : QString();
}

inline bool wanted()
{
    return !folder().isEmpty();
}

inline void write(const QString& name, const QByteArray& bytes)
{
    if (!wanted() || bytes.isEmpty())
        return;
    QDir().mkpath(folder());
    QFile f(folder() + QLatin1Char('/') + name);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
}

// An installed TeX file, cut to its first bytes; empty when the TeX tree lacks it.
inline QByteArray texFile(const QString& name, qsizetype maxBytes = 64 * 1024)
{
    QProcess p;
    p.start(QStringLiteral("kpsewhich"), {name});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return {};
    QFile f(QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed());
    return f.open(QIODevice::ReadOnly) ? f.read(maxBytes) : QByteArray();
}

inline void writeTeXFiles(const QStringList& names, qsizetype maxBytes = 64 * 1024)
{
    if (!wanted())
        return;
    for (const QString& name : names)
        write(name, texFile(name, maxBytes));
}

// The input as a heap block of exactly its size, so that reading past it is an overrun.
inline QByteArray bytes(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// Splits the input at the first occurrences of a separator: the parts of a target that reads
// several inputs at once.
inline QList<QByteArray> parts(const QByteArray& input, int count)
{
    QList<QByteArray> out;
    qsizetype at = 0;
    for (int i = 0; i + 1 < count; ++i) {
        const qsizetype next = input.indexOf("\n--\n", at);
        if (next < 0)
            break;
        out.append(input.mid(at, next - at));
        at = next + 4;
    }
    out.append(input.mid(at));
    while (out.size() < count)
        out.append(QByteArray());
    return out;
}

inline QByteArray joined(const QList<QByteArray>& parts)
{
    QByteArray out;
    for (qsizetype i = 0; i < parts.size(); ++i)
        out += (i ? "\n--\n" : "") + parts[i];
    return out;
}

}  // namespace fuzzseeds
