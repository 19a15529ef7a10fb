/*
 * Builds zip archives with three different writers and reads back what lies on disk. The Python
 * and zip makers go through run(), which feeds a child process and hands back its exit code, and
 * they count only code 0 as success; the libzip maker works in the test process itself. Entry
 * values travel to Python as JSON on standard input and to libzip as calls for each entry. The
 * file helpers write inputs with a chosen time and read or list files afterwards.
 */
#include "support/ZipFixtures.h"

#include <zip.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <fcntl.h>
#include <sys/stat.h>

namespace zipfixtures {

int run(const QString& program, const QStringList& args, const QString& dir, const QByteArray& input,
        QByteArray* output)
{
    QProcess process;
    if (!dir.isEmpty())
        process.setWorkingDirectory(dir);
    // Errors of the child go to the test's own error stream, so output holds standard output
    // alone.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, args);
    if (!process.waitForStarted())
        return -1;
    process.write(input);
    // Marks the end of input: json.load in the Python script reads up to it and would otherwise
    // keep waiting.
    process.closeWriteChannel();
    process.waitForFinished(120'000);
    const QByteArray out = process.readAllStandardOutput();
    if (output)
        *output = out;
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

namespace {

// Data comes as hex because JSON strings cannot carry arbitrary bytes. The mode goes into the
// upper half of the external attributes: 0100644 (0x81A4) becomes 0x81A40000, and system 3 marks
// the entry as made on Unix, so that readers take that half as a mode. localtime makes the stored
// time depend on the time zone.
const char* pythonWriter = R"(
import json, sys, time, zipfile
request = json.load(sys.stdin)
with zipfile.ZipFile(request["archive"], "w") as z:
    for e in request["entries"]:
        info = zipfile.ZipInfo(e["name"], date_time=time.localtime(e["mtime"])[:6])
        info.compress_type = zipfile.ZIP_DEFLATED if e["deflate"] else zipfile.ZIP_STORED
        if "mode" in e:
            info.create_system = 3
            info.external_attr = e["mode"] << 16
        z.writestr(info, bytes.fromhex(e["hex"]))
)";

const char* pythonMany = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    for i in range(int(sys.argv[2])):
        z.writestr("e%05d.txt" % i, str(i))
)";

} // namespace

bool makeWithPython(const QString& archive, const std::vector<Entry>& entries)
{
    QJsonArray list;
    for (const Entry& e : entries) {
        QJsonObject item{{"name", QString::fromStdString(e.name)},
                         {"hex", QString::fromLatin1(e.data.toHex())},
                         {"deflate", e.deflate},
                         {"mtime", static_cast<double>(e.mtime)}};
        // An absent mode leaves the key out, so the script keeps ZipInfo's own system and
        // attributes.
        if (e.mode)
            item.insert("mode", static_cast<double>(*e.mode));
        list.append(item);
    }
    const QJsonObject request{{"archive", archive}, {"entries", list}};
    return run("python3", {"-c", pythonWriter}, {}, QJsonDocument(request).toJson()) == 0;
}

bool makeManyWithPython(const QString& archive, int count)
{
    return run("python3", {"-c", pythonMany, archive, QString::number(count)}) == 0;
}

bool makeWithLibzip(const QString& archive, const std::vector<Entry>& entries, NameEncoding encoding,
                    Encryption encryption, const char* password)
{
    int error = 0;
    zip_t* zip = zip_open(QFile::encodeName(archive).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip)
        return false;
    bool ok = true;
    for (const Entry& e : entries) {
        // The last argument 0 leaves the buffer with the caller: libzip reads it when zip_close
        // writes the archive, so entries must stay alive and unchanged until then.
        zip_source_t* source = zip_source_buffer(zip, e.data.constData(), static_cast<zip_uint64_t>(e.data.size()), 0);
        const zip_flags_t nameFlags = encoding == NameEncoding::Utf8 ? ZIP_FL_ENC_UTF_8 : ZIP_FL_ENC_CP437;
        const zip_int64_t index = source ? zip_file_add(zip, e.name.c_str(), source, nameFlags) : -1;
        if (index < 0) {
            // A failed zip_file_add leaves the source with the caller; after success the archive
            // owns it.
            zip_source_free(source);
            ok = false;
            continue;
        }
        const auto i = static_cast<zip_uint64_t>(index);
        zip_set_file_compression(zip, i, e.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
        zip_file_set_mtime(zip, i, static_cast<time_t>(e.mtime), 0);
        if (e.mode)
            zip_file_set_external_attributes(zip, i, 0, ZIP_OPSYS_UNIX, static_cast<zip_uint32_t>(*e.mode) << 16);
        if (encryption != Encryption::None) {
            const zip_uint16_t method = encryption == Encryption::Aes256 ? ZIP_EM_AES_256 : ZIP_EM_TRAD_PKWARE;
            ok = zip_file_set_encryption(zip, i, method, password) == 0 && ok;
        }
    }
    ok = zip_close(zip) == 0 && ok;
    if (!ok)
        zip_discard(zip);
    return ok;
}

bool makeWithZip(const QString& archive, const QString& dir, const QStringList& names, const QString& password)
{
    // zip runs inside dir, so a relative archive path is taken from there too.
    QStringList args{"-q", "-r", "-n", ".bin"};
    if (!password.isEmpty())
        args << "-P" << password;
    args << archive;
    args << names;
    return run("zip", args, dir) == 0;
}

bool writeFile(const QString& path, const QByteArray& data, long long mtime)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        return false;
    // Closed first, since flushing buffered data later would change the modification time again.
    file.close();
    return setMtime(path, mtime);
}

bool setMtime(const QString& path, long long mtime)
{
    const timespec times[2] = {{static_cast<time_t>(mtime), 0}, {static_cast<time_t>(mtime), 0}};
    return utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList tree(const QString& root)
{
    QStringList result;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    const QDir base(root);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        QString relative = base.relativeFilePath(info.filePath());
        // A link to a directory gets no slash, and the iterator does not descend into it.
        if (info.isDir() && !info.isSymLink())
            relative += '/';
        result << relative;
    }
    result.sort();
    return result;
}

} // namespace zipfixtures
