/*
 * Settles whether a file may use its shell escape or viewer by looking for a stored answer, asking
 * when there is none, and storing the reply. Answers live in one dictionary under kConsentKey:
 * file path, then either a boolean for shell escape or a dictionary from viewer name to boolean.
 * Both consent functions put the question through jobConsentQuestion(), so a replaced question
 * serves either kind.
 */
#include "ZBJobConsent.h"

#include "ZBAlert.h"
#include "ZBCachePrefsDict.h"

namespace {

const QString kConsentKey = QStringLiteral("JobConsents");

QString keyOf(ZJobConsentKind kind)
{
    return kind == ZJobConsentKind::ShellEscape ? QStringLiteral("ShellEscape") : QStringLiteral("Viewer");
}

bool askUser(ZJobConsentKind kind, const ZBFileRefPtr& file, const QString& viewer, QWidget* window)
{
    std::unique_ptr<ZBAlert> alert =
        ZBAlert::alertWithTemplateName(kind == ZJobConsentKind::ShellEscape ? QStringLiteral("Alert_ShellEscapeConsent")
                                                                            : QStringLiteral("Alert_ViewerConsent"));
    if (!alert)
        return false;
    if (window)
        alert->setParent(window, alert->windowFlags());
    alert->putMessageParam(file ? file->fileName() : QString());
    if (kind == ZJobConsentKind::Viewer)
        alert->putInformationParam(viewer);
    // Just the first button counts as agreement; another way out of the alert is a refusal.
    return alert->runModal() == kZBAlertFirstButtonReturn;
}

}  // namespace

ZJobConsentQuestion& jobConsentQuestion()
{
    // Starts as askUser and is returned by reference, so assigning to the result changes the
    // question for later calls.
    static ZJobConsentQuestion question = askUser;
    return question;
}

std::optional<bool> storedJobConsent(const ZBFileRefPtr& file, ZJobConsentKind kind, const QString& viewer)
{
    if (!file)
        return std::nullopt;
    const PlistValue all = ZBCachePrefsDict::sharedCachePrefsDict().cachePlistForKey(kConsentKey);
    const PlistDict* byPath = all.dict();
    const PlistDict* entry = byPath ? byPath->dictionary_ForKey(file->filePath()) : nullptr;
    if (!entry)
        return std::nullopt;
    if (kind == ZJobConsentKind::ShellEscape) {
        const PlistValue* v = entry->number_ForKey(keyOf(kind));
        // A value that doesn't read as a boolean counts as unanswered, so the user is asked again.
        return v ? v->boolean() : std::nullopt;
    }
    const PlistDict* viewers = entry->dictionary_ForKey(keyOf(kind));
    const PlistValue* v = viewers ? viewers->number_ForKey(viewer) : nullptr;
    return v ? v->boolean() : std::nullopt;
}

void setStoredJobConsent(const ZBFileRefPtr& file, ZJobConsentKind kind, bool agreed, const QString& viewer)
{
    if (!file)
        return;
    ZBCachePrefsDict& caches = ZBCachePrefsDict::sharedCachePrefsDict();
    const PlistValue all = caches.cachePlistForKey(kConsentKey);
    // The whole dictionary is stored back below, so it starts as a copy that keeps the answers of
    // other files.
    PlistDict byPath = all.dict() ? *all.dict() : PlistDict();
    const PlistDict* old = byPath.dictionary_ForKey(file->filePath());
    PlistDict entry = old ? *old : PlistDict();
    if (kind == ZJobConsentKind::ShellEscape) {
        entry.set(keyOf(kind), agreed);
    } else {
        const PlistDict* oldViewers = entry.dictionary_ForKey(keyOf(kind));
        PlistDict viewers = oldViewers ? *oldViewers : PlistDict();
        // Adds to the viewers already answered: {"A": true} becomes {"A": true, "B": false} after
        // B is refused.
        viewers.set(viewer, agreed);
        entry.set(keyOf(kind), viewers);
    }
    byPath.set(file->filePath(), entry);
    caches.storeCachePlist_forKey(byPath, kConsentKey);
}

bool shellEscapeConsented(const ZBFileRefPtr& file, QWidget* window)
{
    if (!file)
        return false;
    // Tests whether an answer exists, not what it is: a stored refusal returns false without a new
    // question.
    if (const std::optional<bool> stored = storedJobConsent(file, ZJobConsentKind::ShellEscape))
        return *stored;
    const bool agreed = jobConsentQuestion()(ZJobConsentKind::ShellEscape, file, QString(), window);
    setStoredJobConsent(file, ZJobConsentKind::ShellEscape, agreed);
    return agreed;
}

bool storedViewerConsented(const ZBFileRefPtr& file, const QString& viewer, QWidget* window)
{
    // Comes before the file check, so these names pass even with a null file. The comparison is
    // case-sensitive.
    if (viewer.isEmpty() || viewer == QLatin1String("Galvora") || viewer == QLatin1String("None"))
        return true;
    if (!file)
        return false;
    if (const std::optional<bool> stored = storedJobConsent(file, ZJobConsentKind::Viewer, viewer))
        return *stored;
    const bool agreed = jobConsentQuestion()(ZJobConsentKind::Viewer, file, viewer, window);
    setStoredJobConsent(file, ZJobConsentKind::Viewer, agreed, viewer);
    return agreed;
}
