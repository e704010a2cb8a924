/*
 * Finds functions by name in shared libraries that are loaded on first request and kept in one
 * table for the whole program. A lookup takes the lock, loads the library if its name is new, then
 * resolves the function.
 */
#include "ZSuiteModules.h"

#include <QFileInfo>
#include <QLibrary>
#include <QString>

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace {

struct LoadedModules {
    std::mutex lock;
    // A module that did not load stays null: it is not tried again.
    std::map<std::string, std::unique_ptr<QLibrary>> libraries;
};

LoadedModules& loadedModules()
{
    static LoadedModules modules;
    return modules;
}

QString suiteModuleFolder()
{
    // Resolves the link to the real program file, so a start through a symbolic link finds the
    // same folder.
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return QFileInfo(program).path() + QStringLiteral("/../lib/ztexsuite/");
}

}  // namespace

QFunctionPointer suiteModuleFunction(const char* module, const char* function)
{
    LoadedModules& modules = loadedModules();
    // Held during loading too, so two threads asking for one module load it once.
    std::lock_guard<std::mutex> guard(modules.lock);
    auto it = modules.libraries.find(module);
    if (it == modules.libraries.end()) {
        auto library = std::make_unique<QLibrary>(suiteModuleFolder() + QString::fromLatin1(module));
        if (!library->load()) {
            std::fprintf(stderr, "The module %s could not be loaded: %s\n", module, qPrintable(library->errorString()));
            library.reset();
        }
        // A failed load is stored as null.
        it = modules.libraries.emplace(module, std::move(library)).first;
    }
    if (!it->second)
        return nullptr;
    const QFunctionPointer found = it->second->resolve(function);
    if (!found)
        std::fprintf(stderr, "The module %s has no %s\n", module, function);
    return found;
}
