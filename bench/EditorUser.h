// A new editor user for the benchmarks that run the editor's documents in process: its
// preferences in a folder of the benchmark's own, the built application tables.
#pragma once

#include "Bundle.h"
#include "ZBDocumentController.h"
#include "ZPrefEnvironment.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <memory>

#include <stdlib.h>

namespace zbench {

// Needs ZB_MORVANE_RESOURCE_DIR, the built tables' folder, from the benchmark's target.
inline std::unique_ptr<ZPrefEnvironment> startEditorUser(const QString& folder)
{
    const QString config = folder + QStringLiteral("/config");
    QDir().mkpath(config);
    setenv("XDG_CONFIG_HOME", QFile::encodeName(config).constData(), 1);
    setMainBundleResourcePath(QStringLiteral(ZB_MORVANE_RESOURCE_DIR));
    auto env = std::make_unique<ZPrefEnvironment>();
    env->setup();
    ZBDocumentController::sharedDocumentController();
    return env;
}

}  // namespace zbench
