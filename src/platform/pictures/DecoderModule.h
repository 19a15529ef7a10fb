#pragma once
#include "platform/core/Error.h"

#include <QString>

namespace platform {

struct DecoderTable;

// The decoder module cannot be loaded. reason() names each path tried and the loader's reason.
class DecoderModuleError : public Error {
public:
    explicit DecoderModuleError(const QString& reason)
        : Error(QStringLiteral("The picture decoders cannot be loaded (%1)").arg(reason)),
          reason_(reason)
    {
    }
    const QString& reason() const { return reason_; }

private:
    QString reason_;
};

// The picture decoders (GraphicsMagick, libwmf), which live in a module of their own so that
// the program starts without loading them. The first call loads the module, once whichever
// thread makes it, and keeps it until the program ends. The module is the program's private file
// (installedFile): beside the executable in the build tree, in lib/quorvel/ when installed.
// Throws DecoderModuleError when it cannot be loaded; every later call throws the same.
const DecoderTable& decoderModule();

// True once the module is loaded.
bool decoderModuleLoaded();

// Makes the load take the module from path alone (tests point it at a missing file). No effect
// once a load was tried.
void setDecoderModulePath(const QString& path);

} // namespace platform
