#pragma once
#include <QByteArray>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>

// A temporary directory for one test, removed with everything in it at the end.
class ScratchDir {
public:
    ScratchDir()
    {
        if (!dir_.isValid())
            throw std::runtime_error("cannot create a temporary directory");
    }

    std::filesystem::path root() const { return dir_.path().toStdString(); }
    std::filesystem::path path(const std::string& name) const { return root() / name; }
    QString qpath(const std::string& name) const { return QString::fromStdString(path(name).string()); }

    // Writes bytes to name (relative to the root), creating missing directories.
    std::filesystem::path write(const std::string& name, const std::string& bytes) const
    {
        const std::filesystem::path p = path(name);
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return p;
    }

    static std::string readPath(const std::filesystem::path& p)
    {
        std::string bytes(std::filesystem::file_size(p), '\0');
        std::ifstream(p, std::ios::binary).read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return bytes;
    }
    std::string read(const std::string& name) const { return readPath(path(name)); }

    // Names of the entries in a directory below the root ("" for the root itself).
    std::set<std::string> names(const std::string& sub = {}) const
    {
        std::set<std::string> result;
        for (const auto& entry : std::filesystem::directory_iterator(sub.empty() ? root() : path(sub)))
            result.insert(entry.path().filename().string());
        return result;
    }

private:
    QTemporaryDir dir_;
};

// Bytes that differ from position to position, so a misplaced block shows.
inline std::string patternBytes(std::size_t size, unsigned seed = 1)
{
    std::string bytes(size, '\0');
    unsigned x = seed * 2654435761u + 1;
    for (char& c : bytes) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 23);
    }
    return bytes;
}
