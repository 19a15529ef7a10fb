// The module's one exported function and the table it returns. No exception leaves the
// module: each entry catches everything and hands back the reason.
#include "platform/pictures/decoders/DecoderTable.h"

#include "platform/core/Error.h"
#include "platform/pictures/decoders/Decoders.h"

#include <exception>
#include <new>

namespace platform::decoders {
namespace {

// Runs decode at once, so the callers' lambdas may capture their parameters by reference. *image
// is assigned only after decode has returned, so when decode throws it keeps its old value and
// only *error is set; on success *error is left alone. As the function is noexcept, an exception
// that got past the handlers would end the program.
template <typename Decode>
bool guardedDecode(QImage* image, QString* error, Decode decode) noexcept
{
    try {
        *image = decode();
        return true;
    } catch (const Error& e) {
        *error = e.message();
    } catch (const std::bad_alloc&) {
        *error = QStringLiteral("not enough memory");
    } catch (const std::exception& e) {
        *error = QString::fromLocal8Bit(e.what());
    } catch (...) {
        *error = QStringLiteral("the decoder failed");
    }
    return false;
}

bool decodePicture(const char* data, qint64 size, const char* magick, QImage* image,
                   QString* error) noexcept
{
    return guardedDecode(image, error, [&] { return decodeWithMagick(data, size, magick); });
}

bool drawMetafileEntry(const unsigned char* data, qint64 size, QImage* image,
                       QString* error) noexcept
{
    return guardedDecode(image, error, [&] { return drawMetafile(data, size); });
}

} // namespace
} // namespace platform::decoders

const platform::DecoderTable* quorvel_decoder_table()
{
    // Static, so the pointer stays valid as long as the module is loaded, and the caller must not
    // free it. The entries follow the order of DecoderTable's fields.
    static constexpr platform::DecoderTable table{
        platform::kDecoderTableVersion,
        platform::decoders::decodePicture,
        platform::decoders::drawMetafileEntry,
    };
    return &table;
}
