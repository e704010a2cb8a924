// The editor's own TeX input files ("Install/ZTeXInputs" of the default preference folder,
// "ZShellTeX.tex" among them) in the TeX trees of every installation whose engines it runs.
// Copies into the user's own tree (TEXMFHOME) are made here; the system trees are written by
// the privileged helper, which also rebuilds their file databases.
#pragma once

#include "PlistValue.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The default preference folder of the application (its "DefaultPrefs" resource folder); null
// when missing.
QString defaultPrefsFolderPath();
void setDefaultPrefsFolderPath(const QString& path);  // tests; null goes back to the bundle's
QString texInputsSourceFolder();

// The folders that need the input files: an installed copy that differs, written without a
// trailing "/", or a folder to be made, written with one. None when every tree is current.
std::optional<QStringList> texInputsTargets(QString* outSourceFolder = nullptr);
bool texInputsAreUpToDate();
// Copies what is out of date: into TEXMFHOME directly, into the other trees through the helper.
void installTeXInputsViaHelper();
// Asks the helper to rebuild the file databases of every engine bin folder.
void mktexlsrViaHelper();

// Whether two items hold the same: files byte for byte, folders name for name, recursively.
bool contentsEqualAtPath(const QString& a, const QString& b);
// The source's items into the target folder: equal items kept, differing ones replaced,
// missing ones copied. A target ending in "/" is made and receives the whole folder.
bool copyTeXInputsInto(const QString& source, const QString& target);

// The requests the helper service speaks.
PlistDict copyZTeXInputsRequest(const QString& source, const QStringList& targets, const QStringList& bins);
PlistDict mktexlsrRequest(const QStringList& bins);

// Hands a request to the helper client (`ZBSMJob`), which shows a running panel with the
// title while it waits; tests put a sender of their own in its place (null restores the
// client).
using ZSMJobSender = std::function<bool(const PlistDict& request, const QString& panelTitle)>;
void setSMJobSender(ZSMJobSender sender);
