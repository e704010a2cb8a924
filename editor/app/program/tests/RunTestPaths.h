// Where the tests of the built program find it and its tools: one definition for every test
// file of the folder, which may share a unit.
#pragma once

#include <QString>

inline const QString kBin = QStringLiteral(ZB_BIN_DIR);
