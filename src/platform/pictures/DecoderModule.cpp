/*
 * Loads a shared library at the first call of decoderModule, checks the version of the function
 * table it hands out, and gives that table to callers from then on. The path can be replaced
 * beforehand, under a mutex. The outcome, table or error text, is kept in one static object, so a
 * failed load is not tried again.
 */
#include "platform/pictures/DecoderModule.h"

#include "platform/pictures/decoders/DecoderTable.h"
#include "platform/core/InstallPaths.h"

#include <QFile>
#include <QStringList>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <vector>

#include <dlfcn.h>

namespace platform {
namespace {

namespace fs = std::filesystem;

std::mutex pathMutex;
fs::path chosenPath;
std::atomic<bool> loaded{false};

QString displayName(const fs::path& path)
{
    return QFile::decodeName(path.c_str());
}

// The module the build puts beside the program and an installation into lib/quorvel/.
std::vector<fs::path> candidates()
{
    const std::lock_guard lock(pathMutex);
    if (!chosenPath.empty())
        return {chosenPath};
    return {fs::path(QFile::encodeName(installedFile(QStringLiteral(QUORVEL_DECODERS_FILE))).toStdString())};
}

// dlerror clears the message it returns, so this must be called once, straight after the call that
// failed.
QString loaderReason()
{
    const char* reason = dlerror();
    return reason != nullptr ? QString::fromLocal8Bit(reason) : QStringLiteral("unknown reason");
}

struct Module {
    const DecoderTable* table = nullptr;
    QString error;
};

// The module's table, or why the module at path cannot be used.
Module open(const fs::path& path)
{
    if (!path.is_absolute())
        return {nullptr, QStringLiteral("%1: not an absolute path").arg(displayName(path))};
    // RTLD_NOW makes an unresolved symbol fail here, where it can be reported, and not at a later
    // call into the module.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return {nullptr, loaderReason()};
    void* symbol = dlsym(handle, kDecoderEntryName);
    QString error;
    if (symbol == nullptr) {
        error = loaderReason();
    } else {
        const DecoderTable* table = reinterpret_cast<DecoderEntry>(symbol)();
        if (table != nullptr && table->version == kDecoderTableVersion)
            return {table, {}};
        error = QStringLiteral("%1: decoders of version %2, expected %3")
                    .arg(displayName(path))
                    .arg(table != nullptr ? table->version : 0)
                    .arg(kDecoderTableVersion);
    }
    // The message is complete by now: it reads the table's version, which is out of reach once the
    // module is closed. A module that is accepted stays open.
    dlclose(handle);
    return {nullptr, error};
}

Module load()
{
    QStringList failures;
    for (const fs::path& path : candidates()) {
        Module module = open(path);
        if (module.table != nullptr) {
            loaded = true;
            return module;
        }
        failures << module.error;
    }
    return {nullptr, failures.join(QStringLiteral("; "))};
}

} // namespace

const DecoderTable& decoderModule()
{
    // Initialising a static is thread-safe. The failure is stored and not thrown from load,
    // because an exception there would make the next call load again.
    static const Module module = load();
    if (module.table == nullptr)
        throw DecoderModuleError(module.error);
    return *module.table;
}

bool decoderModuleLoaded()
{
    return loaded;
}

void setDecoderModulePath(const QString& path)
{
    const std::lock_guard lock(pathMutex);
    chosenPath = fs::path(QFile::encodeName(path).toStdString());
}

} // namespace platform
