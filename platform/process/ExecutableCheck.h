// Whether a program file can run on this machine, read from its header: an ELF program of
// this machine's architecture, or an interpreter script.
#pragma once

#include <QByteArray>
#include <QString>

bool canRunOnThisMachine(const QString& path);
// The same test on the first bytes of a file (at least the 20 bytes of an ELF header prefix).
bool headerCanRunOnThisMachine(const QByteArray& header);
