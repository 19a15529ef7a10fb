#include "platform/pictures/IconMetafileReaders.h"

#include "platform/core/Error.h"
#include "platform/pictures/DecoderProcess.h"
#include "platform/pictures/DecoderProtocol.h"
#include "platform/pictures/PictureMemory.h"

#include <QFileInfo>
#include <QImageReader>

namespace platform {
namespace {

// ---- Icons -------------------------------------------------------------------------------

Error iconError(const QString& fileName, const QString& reason)
{
    return Error(QStringLiteral("Cannot read the icon %1: %2").arg(fileName, reason));
}

int bitsPerPixel(QImage::Format format)
{
    return QImage::toPixelFormat(format).bitsPerPixel();
}

} // namespace

QImage readIcon(const QString& fileName)
{
    if (!QFileInfo(fileName).isFile())
        throw iconError(fileName, QStringLiteral("there is no such file"));
    QImageReader reader(fileName, "ico");
    reader.setAllocationLimit(64);
    const int count = reader.imageCount();
    if (count <= 0)
        throw iconError(fileName, QStringLiteral("it is not an icon file"));
    int best = -1;
    qint64 bestArea = 0;
    int bestDepth = 0;
    for (int i = 0; i < count; ++i) {
        if (!reader.jumpToImage(i))
            continue;
        const QSize size = reader.size();
        const qint64 area = qint64{size.width()} * size.height();
        const int depth = bitsPerPixel(reader.imageFormat());
        if (size.isValid() && (area > bestArea || (area == bestArea && depth > bestDepth))) {
            best = i;
            bestArea = area;
            bestDepth = depth;
        }
    }
    if (best < 0 || !reader.jumpToImage(best))
        throw iconError(fileName, QStringLiteral("it holds no readable image"));
    QImage image;
    if (!reader.read(&image))
        throw iconError(fileName, reader.errorString());
    return image;
}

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
    try {
        return decodeInProcess(decoderprotocol::kMetafile, bytes->data(), bytes->size());
    } catch (const DecoderStartError& e) {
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
