// This test program started again on an X display as one side of a clipboard exchange.
#pragma once

#include <QStringList>

int runClipboardPeer(const QStringList& args);
