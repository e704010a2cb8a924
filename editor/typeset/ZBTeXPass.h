// One TeX pass: the engine's command line for a transfer file, run in the mini terminal.
#pragma once

#include "ZBTeXFormat.h"
#include "ZBFileRef.h"
#include "TextEncoding.h"

#include <QStringList>

#include <functional>

// Options of a pass.
enum : uint32_t {
    kTeXPassLast = 0x1,  // the last pass of a typeset: scroll mode
    kTeXPassSourceSpecials = 0x2,
    kTeXPassShellEscape = 0x4,
    kTeXPassNoShellEscape = 0x8,
};

// What a pass needs of the mini terminal.
class ZTeXPassTerminal {
public:
    virtual ~ZTeXPassTerminal();
    virtual bool isRunningTask() const = 0;
    virtual void abortTerminalTask() = 0;
    // The terminal's working folder becomes the file's folder.
    virtual void setTerminalFolderFromFile(const ZBFileRefPtr& file) = 0;
    // Runs the tool (the first argument, found on the search path) with the rest; the
    // completion is called once when it has ended.
    virtual void runCommandInTerminal(const QStringList& arguments, std::function<void()> completion) = 0;
};

QStringList texPassArguments(const ZBTeXFormat& format, CFStringEncoding encoding, uint32_t options,
                             const QString& transferName);
// A pass while another runs aborts that one, whose end callback is then never called.
void runTeXPass(ZTeXPassTerminal& terminal, const ZBFileRefPtr& transferFile, const ZBTeXFormat& format,
                CFStringEncoding encoding, uint32_t options, std::function<void()> endCallback);
