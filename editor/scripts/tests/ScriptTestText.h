// Text and tools that several script tests share: one definition for the test files of the
// folder, which may share a unit.
#pragma once

#include <QFileInfo>
#include <QString>

// Characters outside the BMP, two UTF-16 units each: an emoji and a kanji of plane 2.
inline const QString kSmile = QString::fromUcs4(U"\U0001F600");
inline const QString kYoshi = QString::fromUcs4(U"\U00020BB7");

inline bool havePerl()
{
    return QFileInfo::exists("/usr/bin/perl");
}
