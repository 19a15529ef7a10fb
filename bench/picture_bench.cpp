// Decoding times of NViewLibLoad beside reference decoders run on the same files in the same
// run, in alternated pairs: djpeg for a 24-megapixel JPEG, `gm convert FILE ppm:/dev/null` for
// 8000 x 8000 BMP, TGA and PCX pictures. Prints the medians, the median of the per-pair ratios
// ours / reference, and the lowest and highest ratio. Usage: picture_bench [PAIRS] (7).
#include "Pairs.h"
#include "QuietRun.h"
#include "platform/pictures/PictureLib.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Runs a command (no shell), its output discarded; true when it exits with 0.
bool run(const std::vector<std::string>& command)
{
    return runQuiet(command) == 0;
}

void require(bool ok, const std::string& what)
{
    if (!ok)
        throw std::runtime_error(what);
}

struct Case {
    std::string name;
    std::string file;
    std::vector<std::string> reference;
    double target;
};

std::vector<Case> makeFixtures(const QString& dir)
{
    const std::string d = dir.toStdString() + "/";
    require(run({"gm", "convert", "-size", "1000x1000", "plasma:fractal", d + "tile.png"}),
            "gm convert plasma");
    require(run({"gm", "convert", "-size", "6000x4000", "tile:" + d + "tile.png", "-quality", "90",
                 d + "photo.jpg"}),
            "gm convert jpeg");
    require(run({"gm", "convert", "-size", "8000x8000", "tile:" + d + "tile.png", "-type",
                 "truecolor", "bmp3:" + d + "big.bmp"}),
            "gm convert bmp");
    require(run({"gm", "convert", d + "big.bmp", d + "big.tga"}), "gm convert tga");
    require(run({"gm", "convert", d + "big.bmp", d + "big.pcx"}), "gm convert pcx");
    require(run({"gm", "convert", "-size", "64x64", "tile:" + d + "tile.png", d + "small.pcx"}),
            "gm convert small pcx");
    std::vector<Case> cases;
    cases.push_back({"JPEG 6000x4000", d + "photo.jpg",
                     {"djpeg", "-outfile", "/dev/null", d + "photo.jpg"}, 1.2});
    for (const char* ext : {"bmp", "tga", "pcx"}) {
        const std::string file = d + "big." + ext;
        std::string name = ext;
        for (char& c : name)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        cases.push_back({name + " 8000x8000", file, {"gm", "convert", file, "ppm:/dev/null"}, 1.0});
    }
    // The cost of a decoder process alone, beside that of a gm process; no target.
    cases.push_back({"PCX 64x64", d + "small.pcx", {"gm", "convert", d + "small.pcx", "ppm:/dev/null"}, 0});
    return cases;
}

double milliseconds(const std::function<bool()>& run, bool* ok)
{
    QElapsedTimer clock;
    clock.start();
    *ok = run() && *ok;
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    QTemporaryDir dir;
    std::vector<Case> cases;
    try {
        cases = makeFixtures(dir.path());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "cannot make the fixtures: %s\n", e.what());
        return 1;
    }
    std::printf("%d alternated pairs per picture (ours, then the reference), wall time in ms\n\n", pairs);
    std::printf("%-16s %10s %10s %8s %8s %8s %7s\n", "picture", "ours", "reference", "ratio", "min", "max",
                "target");
    int failures = 0;
    for (const Case& c : cases) {
        const QString file = QString::fromStdString(c.file);
        std::vector<double> ours;
        std::vector<double> theirs;
        std::vector<double> ratios;
        bool ok = true;
        // One unmeasured pair first, so that both read the file from the page cache.
        milliseconds([&] { return !NViewLibLoad(file, 1).isNull(); }, &ok);
        milliseconds([&] { return run(c.reference); }, &ok);
        for (int i = 0; i < pairs; ++i) {
            ours.push_back(milliseconds([&] { return !NViewLibLoad(file, 1).isNull(); }, &ok));
            theirs.push_back(milliseconds([&] { return run(c.reference); }, &ok));
            ratios.push_back(ours.back() / theirs.back());
        }
        if (!ok) {
            std::printf("%-16s failed to decode\n", c.name.c_str());
            ++failures;
            continue;
        }
        std::printf("%-16s %10.1f %10.1f %8.2f %8.2f %8.2f %7s\n", c.name.c_str(), median(ours),
                    median(theirs), median(ratios), *std::min_element(ratios.begin(), ratios.end()),
                    *std::max_element(ratios.begin(), ratios.end()),
                    c.target > 0 ? QByteArray::number(c.target, 'f', 2).constData() : "-");
        printResult("picture: decode " + c.name, PairResult{ours, theirs, ratios}, "ms",
                    c.target > 0 ? "<= " + QByteArray::number(c.target, 'f', 2).toStdString() : "-");
    }
    return failures == 0 ? 0 : 1;
}
