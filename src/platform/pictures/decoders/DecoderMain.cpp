// The decoder process: decodes one picture handed over by the program (see
// platform/pictures/DecoderProtocol.h) within the limits it is given, and exits.
#include "platform/core/Error.h"
#include "platform/files/SystemCalls.h"
#include "platform/pictures/DecoderProtocol.h"
#include "platform/pictures/decoders/Confinement.h"
#include "platform/pictures/decoders/Sanitizers.h"
#include "platform/pictures/decoders/Decoders.h"

#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QRawFont>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace protocol = platform::decoderprotocol;

struct Options {
    std::string decoder;
    long cpuSeconds = 15;
    long long addressSpace = 0;
    bool spin = false;
    std::string tryForbidden;
};

Options parse(int argc, char** argv)
{
    Options options;
    if (argc > 1)
        options.decoder = argv[1];
    for (int i = 2; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (option == protocol::kSpinOption)
            options.spin = true;
        else if (option == protocol::kTryOption && i + 1 < argc)
            options.tryForbidden = argv[++i];
        else if (option == protocol::kCpuSecondsOption && i + 1 < argc)
            options.cpuSeconds = std::strtol(argv[++i], nullptr, 10);
        else if (option == protocol::kAddressSpaceOption && i + 1 < argc)
            options.addressSpace = std::strtoll(argv[++i], nullptr, 10);
    }
    return options;
}

// Limits set before any of the picture is looked at. Beyond its CPU time the process gets
// SIGXCPU, a second later SIGKILL; beyond its address space allocations fail. The address
// space is not limited in a sanitizer build, whose shadow memory alone is larger.
void limitSelf(const Options& options)
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    if (options.cpuSeconds > 0) {
        const auto seconds = static_cast<rlim_t>(options.cpuSeconds);
        const rlimit cpu{seconds, seconds + 1};
        setrlimit(RLIMIT_CPU, &cpu);
    }
    if (options.addressSpace > 0 && !platform::decoders::kShadowMemory) {
        const auto bytes = static_cast<rlim_t>(options.addressSpace);
        const rlimit space{bytes, bytes};
        setrlimit(RLIMIT_AS, &space);
    }
}

[[noreturn]] void reply(protocol::DecoderReply answer, const QString& message)
{
    QByteArray text = message.toUtf8().left(protocol::kMaxMessageBytes);
    answer.messageBytes = static_cast<std::uint32_t>(text.size());
    const bool written = platform::writeAll(protocol::kReplyFd, &answer, sizeof answer) == 0
        && platform::writeAll(protocol::kReplyFd, text.constData(), static_cast<std::size_t>(text.size())) == 0;
    std::_Exit(written ? 0 : 3);
}

[[noreturn]] void refuse(const QString& reason)
{
    reply({}, reason);
}

// The output picture, made once in the memory file the program reads it from.
class Output {
public:
    QImage make(int width, int height, QImage::Format format)
    {
        if (made_)
            throw platform::Error(QStringLiteral("the decoder made its picture twice"));
        // Set before the checks below, so that a failed attempt also counts as the one allowed.
        made_ = true;
        if (width <= 0 || height <= 0)
            throw platform::Error(QStringLiteral("the picture has no size"));
        // Four bytes per pixel without padding, whatever the format, so only 32-bit formats fit:
        // 640 x 480 gives rows of 2560 bytes and 1228800 in all. The arithmetic is 64-bit, as the
        // product can exceed an int.
        const qint64 bytesPerLine = qint64{width} * 4;
        const qint64 bytes = bytesPerLine * height;
        // Allocated and mapped in one go: several times faster than page by page.
        if (fallocate(protocol::kPixelsFd, 0, 0, static_cast<off_t>(bytes)) != 0)
            throw std::bad_alloc();
        void* pixels = mmap(nullptr, static_cast<size_t>(bytes), PROT_READ | PROT_WRITE,
                            MAP_SHARED | MAP_POPULATE, protocol::kPixelsFd, 0);
        if (pixels == MAP_FAILED)
            throw std::bad_alloc();
        pixels_ = static_cast<uchar*>(pixels);
        // The image only borrows the mapping, which stays in place until the process ends.
        return QImage(pixels_, width, height, static_cast<qsizetype>(bytesPerLine), format);
    }

    // The answer for image, which must be the one made here.
    protocol::DecoderReply answer(const QImage& image) const
    {
        // A QImage copies its pixels when it is changed while shared. Such a copy would lie
        // outside the memory file and the program would not see it, so the address must still be
        // the mapped one.
        if (!made_ || image.constBits() != pixels_ || image.bytesPerLine() != qsizetype{image.width()} * 4)
            throw platform::Error(QStringLiteral("the decoder lost its picture"));
        protocol::DecoderReply a;
        a.decoded = 1;
        a.width = image.width();
        a.height = image.height();
        a.format = static_cast<std::int32_t>(image.format());
        a.bytesPerLine = image.bytesPerLine();
        return a;
    }

private:
    bool made_ = false;
    uchar* pixels_ = nullptr;
};

// The picture's bytes, mapped read-only.
std::pair<const char*, qint64> input()
{
    struct stat info {};
    if (fstat(protocol::kInputFd, &info) != 0)
        refuse(QStringLiteral("the picture cannot be read"));
    // mmap refuses a length of zero, so an empty picture gets a valid pointer and leaves the
    // refusal to the decoder.
    if (info.st_size == 0)
        return {"", 0};
    void* data = mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_PRIVATE, protocol::kInputFd, 0);
    if (data == MAP_FAILED)
        refuse(QStringLiteral("not enough memory"));
    return {static_cast<const char*>(data), info.st_size};
}

[[noreturn]] void spin()
{
    // volatile keeps the compiler from dropping the loop, which then uses CPU time until the limit
    // ends it.
    volatile unsigned long turns = 0;
    for (;;)
        turns = turns + 1;
}

// A metafile's fonts are loaded from their files while the process may still open them; what
// is loaded stays loaded, so that text drawn later needs no file.
std::vector<QRawFont> loadTypefaces(const char* data, qint64 size)
{
    constexpr std::size_t kMostTypefaces = 64;
    std::vector<QRawFont> loaded;
    for (QFont face : platform::decoders::metafileTypefaces(
             reinterpret_cast<const unsigned char*>(data), size, kMostTypefaces)) {
        face.setPixelSize(16);
        loaded.push_back(QRawFont::fromFont(face));
    }
    return loaded;
}

} // namespace

int main(int argc, char** argv)
{
    const Options options = parse(argc, argv);
    limitSelf(options);
    const auto [data, size] = input();
    const bool metafile = options.decoder == protocol::kMetafile;
    // What needs files comes first: the application object and fonts for a metafile (text needs
    // the font database; this application opens no display), the image readers' list (a
    // metafile's bitmaps go through them), the picture library's set-up and coder otherwise.
    std::unique_ptr<QGuiApplication> app;
    std::vector<QRawFont> typefaces;
    if (metafile) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int appArgc = 1;
        app = std::make_unique<QGuiApplication>(appArgc, argv);
        typefaces = loadTypefaces(data, size);
        QImageReader::supportedImageFormats();
    } else if (!options.decoder.empty()) {
        platform::decoders::prepareMagick(options.decoder.c_str());
    }
    if (const std::string failed = platform::decoders::confineSelf(); !failed.empty())
        refuse(QStringLiteral("the decoder cannot be confined (%1)").arg(QString::fromStdString(failed)));
    if (options.spin)
        spin();
    if (!options.tryForbidden.empty())
        refuse(QString::fromStdString(platform::decoders::tryForbidden(options.tryForbidden)));
    Output output;
    const auto make = [&output](int width, int height, QImage::Format format) {
        return output.make(width, height, format);
    };
    try {
        if (metafile) {
            const QImage image = platform::decoders::playMetafile(
                reinterpret_cast<const unsigned char*>(data), size, make);
            reply(output.answer(image), {});
        }
        if (options.decoder.empty())
            refuse(QStringLiteral("no decoder was named"));
        const QImage image = platform::decoders::decodeWithMagick(data, size, options.decoder.c_str(), make);
        reply(output.answer(image), {});
    } catch (const platform::Error& e) {
        refuse(e.message());
    } catch (const std::bad_alloc&) {
        refuse(QStringLiteral("not enough memory"));
    } catch (const std::exception& e) {
        refuse(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        refuse(QStringLiteral("the decoder failed"));
    }
}
