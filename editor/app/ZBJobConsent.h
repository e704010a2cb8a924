// Consent for what the settings stored with a file may turn on for its typeset. A file from
// elsewhere carries its own job flags and viewer; shell escape, and a viewer other than the
// previewer or none, are used only after the user agreed for that file. The answer is kept in
// the cache preferences ("JobConsents", by the file's path), never in the file, and the user is
// asked once per file.
#pragma once

#include "ZBFileRef.h"

#include <QString>

#include <functional>
#include <optional>

class QWidget;

enum class ZJobConsentKind { ShellEscape, Viewer };

// The answer given for the file (for a viewer: for that viewer name); none when never asked.
std::optional<bool> storedJobConsent(const ZBFileRefPtr& file, ZJobConsentKind kind, const QString& viewer = QString());
void setStoredJobConsent(const ZBFileRefPtr& file, ZJobConsentKind kind, bool agreed,
                         const QString& viewer = QString());

// Whether the stored shell-escape flag of the file may be used; asks the user (modal, over the
// window when given) the first time and keeps the answer.
bool shellEscapeConsented(const ZBFileRefPtr& file, QWidget* window = nullptr);
// Whether the stored viewer may be used: always for "Galvora", "None" and an empty name; asks
// once per file and viewer name otherwise.
bool storedViewerConsented(const ZBFileRefPtr& file, const QString& viewer, QWidget* window = nullptr);

// The question itself: true when the user agrees. Tests replace it.
using ZJobConsentQuestion =
    std::function<bool(ZJobConsentKind kind, const ZBFileRefPtr& file, const QString& viewer, QWidget* window)>;
ZJobConsentQuestion& jobConsentQuestion();
