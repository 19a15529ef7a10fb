#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <vector>

// Zip archives made by the test itself: with Info-ZIP's zip, with Python's zipfile (which
// writes any name it is given) and with libzip.
namespace zipfixtures {

// Runs program with args in dir (empty: the current one); the exit code, -1 when it could not run.
int run(const QString& program, const QStringList& args, const QString& dir = {},
        const QByteArray& input = {}, QByteArray* output = nullptr);

constexpr long long sampleTime = 981173106;  // 2001-02-03 04:05:06 UTC

struct Entry {
    Entry(std::string name_, QByteArray data_ = {}, bool deflate_ = true,
          std::optional<unsigned> mode_ = std::nullopt, long long mtime_ = sampleTime)
        : name(std::move(name_)), data(std::move(data_)), deflate(deflate_), mode(mode_), mtime(mtime_)
    {
    }
    std::string name;              // as stored (UTF-8 for Python; bytes for libzip)
    QByteArray data;
    bool deflate;
    std::optional<unsigned> mode;  // full Unix mode (type and permission bits)
    long long mtime;
};

// Python's zipfile, entries in order; Unix modes make the entry come from a Unix system.
bool makeWithPython(const QString& archive, const std::vector<Entry>& entries);

// Python's zipfile with count small entries "e00000.txt", ... holding their own number.
bool makeManyWithPython(const QString& archive, int count);

enum class NameEncoding { Utf8, Cp437 };
enum class Encryption { None, Aes256, Traditional };

// libzip; names are taken as the encoding says.
bool makeWithLibzip(const QString& archive, const std::vector<Entry>& entries,
                    NameEncoding encoding = NameEncoding::Utf8, Encryption encryption = Encryption::None,
                    const char* password = nullptr);

// Info-ZIP's zip over the tree in dir (recursively, names relative to dir). Files ending in
// ".bin" are stored; a password encrypts with the traditional method.
bool makeWithZip(const QString& archive, const QString& dir, const QStringList& names,
                 const QString& password = {});

// Writes data to path, making its directories; sets the modification time.
bool writeFile(const QString& path, const QByteArray& data, long long mtime = sampleTime);
bool setMtime(const QString& path, long long mtime);
QByteArray readFile(const QString& path);

// Every path below root, relative to it, sorted ("a/", "a/b.txt"; directories end in '/').
QStringList tree(const QString& root);

} // namespace zipfixtures
