/*
 * Derives sibling file names by swapping the extension, and looks up the existing sibling through
 * the file reference.
 */
#include "ZBCompanionFile.h"

#include "ZBPaths.h"

namespace {

bool hasTeXExtension(const QString& name)
{
    // The dot must come after the last slash, so "a.tex/b" has no TeX extension: its dot is at 1,
    // its slash at 5. Without a dot both may be -1, which also fails the test.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    return dot > slash && name.mid(dot + 1).compare(QLatin1String("tex"), Qt::CaseInsensitive) == 0;
}

}  // namespace

QString companionName(const QString& name, const QString& extension)
{
    if (name.isNull())
        return QString();
    if (extension.compare(QLatin1String("xfer"), Qt::CaseInsensitive) == 0 && name.endsWith(QLatin1String(".=")))
        return name.left(name.size() - 2);
    return replacePathExtension(name, extension);
}

ZBFileRefPtr companionFile(const ZBFileRefPtr& file, const QString& extension)
{
    if (!file)
        return nullptr;
    const ZBFileRefPtr brother = file->findBrotherWithName(companionName(file->fileName(), extension));
    return brother && brother->fileExists() && !brother->isDirectory() ? brother : nullptr;
}

QString toggleTeXExtension(const QString& name, bool remove)
{
    if (!hasTeXExtension(name))
        return name + QLatin1String(".tex");
    // Four characters are ".tex" in whatever case it was written.
    return remove ? name.left(name.size() - 4) : name;
}
