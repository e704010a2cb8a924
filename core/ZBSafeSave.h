// Saving a file's data without ever losing the old file: the data is written to a new file in
// the same folder and renamed over the old one, keeping the mode, the type and creator, the
// resource fork and the creation date. On failure the old file is as it was.
#pragma once

#include "ZBFileRef.h"

#include <QByteArray>
#include <QString>

// True when the file holds the new data. The access-denied flag tells a refusal the user can
// repair; `warning`, when given, names what could not be carried over to the new file (the save
// still succeeded).
bool safeSaveData(const ZBFileRefPtr& file, const QByteArray& data, bool* accessDenied = nullptr,
                  QString* warning = nullptr);
