/*
 * Builds an engine's command line for a transfer file and runs it in the mini terminal, holding a
 * single end callback for the whole program. runTeXPass aborts a task that is still running,
 * points the terminal at the file's folder, stores the new callback and starts the command. The
 * completion carries the generation of its pass, so a late one from a superseded pass is ignored.
 */
#include "ZBTeXPass.h"

#include <cstdint>

namespace {

// The one end callback the program waits for, with the number of the pass it belongs to:
// the completion of an aborted pass finds another number and calls nothing.
struct PendingPass {
    std::function<void()> callback;
    uint64_t generation = 0;
};

PendingPass& pendingPass()
{
    static PendingPass pending;
    return pending;
}

}  // namespace

ZTeXPassTerminal::~ZTeXPassTerminal() = default;

QStringList texPassArguments(const ZBTeXFormat& format, CFStringEncoding encoding, uint32_t options,
                             const QString& transferName)
{
    QStringList args = splitFormatCommand(format.command());
    args.append((options & kTeXPassLast) ? QStringLiteral("-interaction=scrollmode")
                                         : QStringLiteral("-interaction=batchmode"));
    const QString kanji = format.kanjiOptForCFEnc(encoding);
    if (!kanji.isEmpty())
        args.append(QStringLiteral("-kanji=") + kanji);
    if (format.isPdftex())
        args.append(QStringLiteral("-output-format=dvi"));
    if (options & kTeXPassSourceSpecials)
        args.append(QStringLiteral("-src-specials=cr,display,hbox,math,par,vbox"));
    // Shell escape wins when both bits are set; with neither, no switch is passed and the engine's
    // own configuration decides.
    if (options & kTeXPassShellEscape)
        args.append(QStringLiteral("-shell-escape"));
    else if (options & kTeXPassNoShellEscape)
        args.append(QStringLiteral("-no-shell-escape"));
    args.append(QStringLiteral("-file-line-error-style"));
    args.append(transferName);
    return args;
}

void runTeXPass(ZTeXPassTerminal& terminal, const ZBFileRefPtr& transferFile, const ZBTeXFormat& format,
                CFStringEncoding encoding, uint32_t options, std::function<void()> endCallback)
{
    PendingPass& pending = pendingPass();
    if (terminal.isRunningTask()) {
        // Retired before the abort, so that a completion arriving from within abortTerminalTask()
        // already finds a newer generation.
        pending.callback = nullptr;
        ++pending.generation;
        terminal.abortTerminalTask();
    }
    terminal.setTerminalFolderFromFile(transferFile);
    const QStringList args =
        texPassArguments(format, encoding, options, transferFile ? transferFile->fileName() : QString());
    pending.callback = std::move(endCallback);
    const uint64_t generation = ++pending.generation;
    terminal.runCommandInTerminal(args, [generation] {
        PendingPass& p = pendingPass();
        if (p.generation != generation)
            return;
        // Moved out before the call, because the callback may itself start the next pass, which
        // stores its own callback in this slot.
        std::function<void()> callback = std::move(p.callback);
        p.callback = nullptr;
        if (callback)
            callback();
    });
}
