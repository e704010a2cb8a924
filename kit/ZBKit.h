// Start-up of the interface kit: each application calls initInterfaceKit once its
// QApplication exists, so that errors show alerts and write to the application console.
#pragma once

class QObject;

void initInterfaceKit();
