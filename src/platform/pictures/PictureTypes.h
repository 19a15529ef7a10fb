#pragma once
// The one table of picture file extensions. The main window's image extension list is made of
// its listed entries; the desktop entry, the AppStream file and the manual claim its media
// types and extensions, which a test checks.
#include <QLatin1StringView>
#include <QString>

#include <array>

namespace platform {

struct PictureType {
    QLatin1StringView extension; // dot and lower case
    QLatin1StringView mediaType; // as the desktop's shared MIME database names it
    QLatin1StringView name;      // what the picture is called in messages ("not a JPEG file")
    // True for the ten a double click opens as pictures. The others are the further names the
    // desktop gives pictures of those media types: a file handed by the desktop with one of
    // them is shown as a picture too.
    bool listed;
};

inline constexpr std::array<PictureType, 17> kPictureTypes{{
    {QLatin1StringView(".bmp"), QLatin1StringView("image/bmp"), QLatin1StringView("BMP"), true},
    {QLatin1StringView(".dib"), QLatin1StringView("image/bmp"), QLatin1StringView("BMP"), true},
    {QLatin1StringView(".gif"), QLatin1StringView("image/gif"), QLatin1StringView("GIF"), true},
    {QLatin1StringView(".ico"), QLatin1StringView("image/vnd.microsoft.icon"), QLatin1StringView("icon"), true},
    {QLatin1StringView(".jpg"), QLatin1StringView("image/jpeg"), QLatin1StringView("JPEG"), true},
    {QLatin1StringView(".jif"), QLatin1StringView("image/jpeg"), QLatin1StringView("JPEG"), true},
    {QLatin1StringView(".pcx"), QLatin1StringView("image/vnd.zbrush.pcx"), QLatin1StringView("PCX"), true},
    {QLatin1StringView(".rle"), QLatin1StringView("image/rle"), QLatin1StringView("RLE bitmap"), true},
    {QLatin1StringView(".tga"), QLatin1StringView("image/x-tga"), QLatin1StringView("TGA"), true},
    {QLatin1StringView(".wmf"), QLatin1StringView("image/wmf"), QLatin1StringView("metafile"), true},
    {QLatin1StringView(".jpeg"), QLatin1StringView("image/jpeg"), QLatin1StringView("JPEG"), false},
    {QLatin1StringView(".jpe"), QLatin1StringView("image/jpeg"), QLatin1StringView("JPEG"), false},
    {QLatin1StringView(".jfif"), QLatin1StringView("image/jpeg"), QLatin1StringView("JPEG"), false},
    {QLatin1StringView(".icb"), QLatin1StringView("image/x-tga"), QLatin1StringView("TGA"), false},
    {QLatin1StringView(".tpic"), QLatin1StringView("image/x-tga"), QLatin1StringView("TGA"), false},
    {QLatin1StringView(".vda"), QLatin1StringView("image/x-tga"), QLatin1StringView("TGA"), false},
    {QLatin1StringView(".vst"), QLatin1StringView("image/x-tga"), QLatin1StringView("TGA"), false},
}};

// The entry for a file's extension (dot included, any case); null for none.
inline const PictureType* pictureType(const QString& extension)
{
    for (const PictureType& type : kPictureTypes)
        if (extension.compare(type.extension, Qt::CaseInsensitive) == 0)
            return &type;
    return nullptr;
}

} // namespace platform
