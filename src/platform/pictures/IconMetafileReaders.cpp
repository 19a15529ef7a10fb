#include "platform/pictures/IconMetafileReaders.h"

#include "platform/pictures/DecoderModule.h"
#include "platform/core/Error.h"
#include "platform/pictures/PictureMemory.h"
#include "platform/pictures/decoders/DecoderTable.h"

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
    if (!bytes)
        throw metafileError(fileName, QFileInfo(fileName).isFile()
                                          ? QStringLiteral("the file cannot be read")
                                          : QStringLiteral("there is no such file"));
    const DecoderTable* decoders = nullptr;
    try {
        decoders = &decoderModule();
    } catch (const DecoderModuleError& e) {
        throw metafileError(fileName,
                            QStringLiteral("the picture decoders cannot be loaded (%1)").arg(e.reason()));
    }
    QImage image;
    QString reason;
    if (!decoders->drawMetafile(reinterpret_cast<const unsigned char*>(bytes->data()),
                                bytes->size(), &image, &reason))
        throw metafileError(fileName, reason);
    return image;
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
