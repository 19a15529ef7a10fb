// What the desktop entry, the AppStream file and the manual claim is what the table of picture
// types shows as pictures: the files are read as data/ holds them, whatever their names.
#include "platform/pictures/PictureTypes.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

QString readAll(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return QString::fromUtf8(file.readAll());
}

// The data/ files whose names match pattern; at least one must.
QStringList dataFiles(const QString& pattern)
{
    const QDir data(QStringLiteral(QUORVEL_SOURCE_DIR "/data"));
    QStringList files;
    for (const QString& name : data.entryList({pattern}, QDir::Files))
        files << data.filePath(name);
    EXPECT_FALSE(files.isEmpty()) << "no " << pattern.toStdString() << " in data/";
    return files;
}

QSet<QString> pictureMediaTypes()
{
    QSet<QString> types;
    for (const platform::PictureType& type : platform::kPictureTypes)
        types << QString(type.mediaType);
    return types;
}

QSet<QString> imagesOf(const QStringList& mediaTypes)
{
    QSet<QString> images;
    for (const QString& type : mediaTypes)
        if (type.startsWith(QLatin1String("image/")))
            images << type;
    return images;
}

TEST(PictureTypes, TheDesktopEntryClaimsExactlyThePictureMediaTypes)
{
    for (const QString& file : dataFiles(QStringLiteral("*.desktop"))) {
        SCOPED_TRACE(file.toStdString());
        const QRegularExpressionMatch line
            = QRegularExpression(QStringLiteral("^MimeType=(.*)$"), QRegularExpression::MultilineOption)
                  .match(readAll(file));
        ASSERT_TRUE(line.hasMatch());
        EXPECT_EQ(imagesOf(line.captured(1).split(QLatin1Char(';'), Qt::SkipEmptyParts)),
                  pictureMediaTypes());
    }
}

TEST(PictureTypes, TheAppStreamFileProvidesExactlyThePictureMediaTypes)
{
    for (const QString& file : dataFiles(QStringLiteral("*.metainfo.xml*"))) {
        SCOPED_TRACE(file.toStdString());
        QStringList provided;
        const QRegularExpression mediaType(QStringLiteral("<mediatype>([^<]*)</mediatype>"));
        for (const QRegularExpressionMatch& m : mediaType.globalMatch(readAll(file)))
            provided << m.captured(1).trimmed();
        EXPECT_EQ(imagesOf(provided), pictureMediaTypes());
    }
}

// Every extension shown as a picture is named, and no other picture name is.
TEST(PictureTypes, TheManualNamesEveryPictureExtension)
{
    for (const QString& file : dataFiles(QStringLiteral("*.1"))) {
        SCOPED_TRACE(file.toStdString());
        const QString manual = readAll(file);
        QSet<QString> named;
        const QRegularExpression extension(QStringLiteral("(?<![\\w/])(\\.[a-z]{3,4})\\b"));
        for (const QRegularExpressionMatch& m : extension.globalMatch(manual))
            named << m.captured(1);
        for (const platform::PictureType& type : platform::kPictureTypes)
            EXPECT_TRUE(named.contains(QString(type.extension))) << QString(type.extension).toStdString();
        for (const char* other : {".png", ".jxl", ".webp", ".tif", ".tiff", ".svg", ".emf"})
            EXPECT_FALSE(named.contains(QLatin1String(other))) << other;
    }
}

// The double click's list is the ten types, in their order; every other name is one the desktop
// gives a listed type's media type.
TEST(PictureTypes, ListsTheTenDoubleClickTypesInOrder)
{
    QStringList listed;
    QSet<QString> listedMedia;
    for (const platform::PictureType& type : platform::kPictureTypes) {
        if (type.listed) {
            listed << QString(type.extension);
            listedMedia << QString(type.mediaType);
        }
    }
    EXPECT_EQ(listed, QStringList({".bmp", ".dib", ".gif", ".ico", ".jpg", ".jif", ".pcx", ".rle",
                                   ".tga", ".wmf"}));
    for (const platform::PictureType& type : platform::kPictureTypes) {
        if (!type.listed) {
            EXPECT_TRUE(listedMedia.contains(QString(type.mediaType))) << QString(type.extension).toStdString();
        }
    }
    EXPECT_EQ(platform::pictureType(QStringLiteral(".JPEG")), platform::pictureType(QStringLiteral(".jpeg")));
    EXPECT_EQ(platform::pictureType(QStringLiteral(".png")), nullptr);
}

} // namespace
