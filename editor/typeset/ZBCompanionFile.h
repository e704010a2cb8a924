// The sibling files of a typeset job: the transfer file, the DVI and the log beside the source.
#pragma once

#include "ZBFileRef.h"

#include <QString>

// The name of the companion with that extension; for "xfer" a name ending in ".=" only loses
// those two characters (paper.tex.= writes paper.tex). Null for a null name.
QString companionName(const QString& name, const QString& extension);
// The existing companion file, null when missing or a folder.
ZBFileRefPtr companionFile(const ZBFileRefPtr& file, const QString& extension);
// Adds ".tex" to a name without it; with remove, takes it from a name that has it.
QString toggleTeXExtension(const QString& name, bool remove);
