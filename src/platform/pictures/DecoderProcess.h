#pragma once
#include "platform/core/Error.h"

#include <QImage>
#include <QString>
#include <QtGlobal>

namespace platform {

// The decoder process cannot be started. reason() names the program and the system's reason.
class DecoderStartError : public Error {
public:
    explicit DecoderStartError(const QString& reason)
        : Error(QStringLiteral("The picture decoders cannot be started (%1)").arg(reason)),
          reason_(reason)
    {
    }
    const QString& reason() const { return reason_; }

private:
    QString reason_;
};

// What a decoder process may use before it is stopped.
struct DecoderLimits {
    qint64 wallMilliseconds = 20000;
    int cpuSeconds = 15;
    qint64 addressSpaceBytes = qint64{3} << 30; // beside the picture's own bytes
};

// Decodes size bytes at data with the decoder named decoder (a picture library coder, "BMP",
// "GIF", ..., or decoderprotocol::kMetafile) in a process of its own: GraphicsMagick and the
// metafile player are fed untrusted bytes, so they run where a hang, a crash or a memory
// blow-up cannot reach the program. The process is limited in CPU time and address space and
// killed when it overruns the wall-clock limit. While it works, the calling thread (when it is
// the application's) goes on handling timers, painting and other events except user input, so
// the window keeps answering. The pixels come back in shared memory, not copied.
// Throws Error with the decoder's reason, or DecoderStartError.
QImage decodeInProcess(const char* decoder, const char* data, qint64 size);
// The same for the size bytes of the regular file open as fd, which the process maps itself.
QImage decodeFileInProcess(const char* decoder, int fd, qint64 size);

// The decoder program: installedFile("quorvel-decoder") (beside the executable in the build
// tree, in libexec/quorvel/ when installed); empty when the executable's location is unknown.
QString decoderProgram();
// True once a decoder process was started.
bool decoderProcessStarted();

// For tests: the program to start (an absolute path; empty for the usual one), the limits,
// a decoder that spins for ever instead of decoding once it is confined, one that tries what
// it must not do (decoderprotocol::kTryOption; empty for none) and answers how that ended,
// and the process id of the decoder last started (0 before any).
void setDecoderProgram(const QString& path);
DecoderLimits decoderLimits();
void setDecoderLimits(const DecoderLimits& limits);
void setDecoderSpins(bool spins);
void setDecoderTries(const QString& forbidden);
qint64 lastDecoderProcessId();

} // namespace platform
