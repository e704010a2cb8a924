// One request served by a privileged helper, and the message handling around it. Every field
// of a request is outside input: the commands take no program and no tree from it.
#pragma once

#include "PlistValue.h"
#include "ZBHelperConfig.h"

#include <QString>

#include <map>
#include <optional>

class ZBSMJobHelper {
public:
    ZBSMJobHelper(const ZBHelperConfig& config, std::optional<PlistDict> request);

    static QString helperName(ZBHelperKind kind) { return ZBHelperConfig::label(kind); }

    PlistDict replyToRequestCommand();
    PlistDict replyWithResponse(const std::optional<PlistDict>& response) const;
    void appendLog(const QString& text);

    std::optional<PlistDict> removeOldHelper();
    std::optional<PlistDict> processFilePermission();
    std::optional<PlistDict> processCommand(const QString& command, bool* handled);

    bool mktexlsrAtBinPath(const QString& bin);
    std::optional<PlistDict> processMktexlsr();
    std::optional<PlistDict> processCopyZTeXInputs();
    std::optional<PlistDict> processPDFKanjiEmbed();
    bool linkFontsToBin_updated(const QString& bin, bool* updated);
    // Runs a tool with the fixed environment; the outputs asked for are given back.
    bool call_Tool_args_env_PATH_std_out_std_err(const QString& tool, const QStringList& args, const QString& bin,
                                                 QString* stdOut, QString* stdErr, int* status = nullptr);

    const std::optional<QString>& helperError() const { return mHelperError; }

private:
    void setError(const QString& text) { mHelperError = text; }
    // Checks "texbin" entries against the system's TeX bin folder.
    bool isSystemTeXBin(const QString& bin);

    ZBHelperConfig mConfig;
    std::optional<PlistDict> mRequest;
    std::optional<QString> mHelperError;
    std::optional<QString> mHelperLog;
};

// One message on the helper's connection: the reply message for it.
PlistDict handleHelperMessage(const ZBHelperConfig& config, const PlistDict& message);

// The helper program's whole life on its standard input and output.
int runHelperService(ZBHelperKind kind);

// PostScript names of the fonts in a font file (empty when the file holds none).
QStringList postScriptNamesOfFontFile(const QString& path);
