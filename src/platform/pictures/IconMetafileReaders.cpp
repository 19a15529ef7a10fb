/*
 * Picks a reader from the file's lower-cased suffix and turns a metafile into an image. A
 * metafile's bytes are read here, under a 64 MiB limit, and handed to a separate decoder process.
 * What that process reports is rethrown with the file name in front, so a caller sees one form of
 * message.
 */
#include "platform/pictures/IconMetafileReaders.h"

#include "platform/core/Error.h"
#include "platform/pictures/DecoderProcess.h"
#include "platform/pictures/DecoderProtocol.h"
#include "platform/pictures/PictureMemory.h"

#include <QFileInfo>

namespace platform {
namespace {

// ---- Metafiles ---------------------------------------------------------------------------

constexpr qint64 kMaxMetafileBytes = qint64{64} * 1024 * 1024;

Error metafileError(const QString& fileName, const QString& reason)
{
    return Error(QStringLiteral("Cannot read the metafile %1: %2").arg(fileName, reason));
}

} // namespace

QImage readMetafile(const QString& fileName)
{
    auto bytes = FileBytes::read(fileName, kMaxMetafileBytes);
    // The file is looked up only after the read has failed, to choose the wording; a directory
    // therefore counts as no such file.
    if (!bytes)
        throw metafileError(fileName, QFileInfo(fileName).isFile()
                                          ? QStringLiteral("the file cannot be read")
                                          : QStringLiteral("there is no such file"));
    try {
        return decodeInProcess(decoderprotocol::kMetafile, bytes->data(), bytes->size());
    } catch (const DecoderStartError& e) {
        // Must precede the handler for Error, the base class, which would catch this too.
        throw metafileError(fileName,
                            QStringLiteral("the picture decoders cannot be started (%1)").arg(e.reason()));
    } catch (const Error& e) {
        throw metafileError(fileName, e.message());
    }
}

QImage loadPictureFile(const QString& fileName)
{
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == QLatin1String("ico"))
        return readIcon(fileName);
    if (suffix == QLatin1String("wmf"))
        return readMetafile(fileName);
    throw Error(QStringLiteral("Unknown picture file extension (.%1)").arg(suffix));
}

} // namespace platform
