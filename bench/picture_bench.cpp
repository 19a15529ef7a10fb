// Decoding times of NViewLibLoad beside reference decoders run on the same files in the same
// run: djpeg for a 24-megapixel JPEG, `gm convert FILE ppm:/dev/null` for 8000 x 8000 BMP, TGA
// and PCX pictures. Prints each pair and the ratio ours / reference.
#include "QuietRun.h"
#include "RatioReporter.h"
#include "platform/pictures/PictureLib.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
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
    std::vector<Case> cases;
    cases.push_back({"JPEG 6000x4000", d + "photo.jpg",
                     {"djpeg", "-outfile", "/dev/null", d + "photo.jpg"}, 1.3});
    for (const char* ext : {"bmp", "tga", "pcx"}) {
        const std::string file = d + "big." + ext;
        std::string name = ext;
        for (char& c : name)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        cases.push_back({name + " 8000x8000", file, {"gm", "convert", file, "ppm:/dev/null"}, 1.0});
    }
    return cases;
}

// Collects the mean wall time of every run while printing as usual.
} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    QTemporaryDir dir;
    std::vector<Case> cases;
    try {
        cases = makeFixtures(dir.path());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "cannot make the fixtures: %s\n", e.what());
        return 1;
    }
    for (const Case& c : cases) {
        const QString file = QString::fromStdString(c.file);
        benchmark::RegisterBenchmark((c.name + "/ours").c_str(), [file](benchmark::State& state) {
            for (auto _ : state) {
                QImage image = NViewLibLoad(file, 1);
                if (image.isNull())
                    state.SkipWithError("not decoded");
                benchmark::DoNotOptimize(image.constBits());
            }
        })->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
        benchmark::RegisterBenchmark((c.name + "/reference").c_str(),
                                     [command = c.reference](benchmark::State& state) {
                                         for (auto _ : state)
                                             if (!run(command))
                                                 state.SkipWithError("reference failed");
                                     })
            ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%-16s %10s %10s %7s %7s\n", "picture", "ours ms", "ref ms", "ratio", "target");
    for (const Case& c : cases) {
        const auto ours = reporter.times.find(c.name + "/ours");
        const auto ref = reporter.times.find(c.name + "/reference");
        if (ours == reporter.times.end() || ref == reporter.times.end())
            continue;
        std::printf("%-16s %10.1f %10.1f %7.2f %7.2f\n", c.name.c_str(), ours->second,
                    ref->second, ours->second / ref->second, c.target);
    }
    benchmark::Shutdown();
    return 0;
}
