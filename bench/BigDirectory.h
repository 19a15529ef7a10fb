#pragma once
// The large directories the browser benchmarks open: parent/big holding count empty files of
// mixed case, lengths and extensions (created in random order) and 100 sub-directories; made
// once and used again while it is there.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

inline QString makeBigDirectory(const QString& parent, int count)
{
    const QString path = parent + QStringLiteral("/big");
    if (QDir(path).exists())
        return path;
    std::fprintf(stderr, "making %d files...\n", count);
    QDir().mkpath(path);
    const QByteArray base = QFile::encodeName(path) + '/';
    const char* stems[] = {"Report", "img", "Notes", "data_set", "README", "backup-copy", "x", "Invoice"};
    const char* exts[] = {".txt", ".JPG", ".dat", "", ".tar.gz", ".Ini"};
    std::vector<int> order(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        order[static_cast<std::size_t>(i)] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(42));
    for (const int i : order) {
        const std::string name = std::string(stems[i % 8]) + "-" + std::to_string(i * 7919 % 10000019) + exts[i % 6];
        const int fd = open((base + name.c_str()).constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd < 0) {
            std::perror(name.c_str());
            std::exit(1);
        }
        close(fd);
    }
    for (int i = 0; i < 100; ++i)
        mkdir((base + "Folder-" + QByteArray::number(i)).constData(), 0755);
    return path;
}

