// The import as a user runs it, whole process: `vekr-cli import DEM --cells
// 64 64 --no-aspect` of a 4096 x 4096 float32 GeoTIFF (deflate), beside
// `gdalwarp -r bilinear -ts 4096 4096` of the same file. The two run in
// pairs, the order alternating from pair to pair, so that the load other
// programs put on the machine falls on both alike; printed are each pair's
// times and ratio, then the median, lowest and highest ratio.
//
// With --stages the import also runs in this process, once per pair, and
// the time of each of its stages (as the progress callback reports them:
// load, fill, smooth, resample; "slope limit" is what follows the last
// resampled row; "fill, scale" runs from the end of the reading to the first
// resampled row) is printed as the median over the runs.
//
// Usage: bench_import_ratio [--cli VEKR_CLI] [--dem FILE] [--pairs K]
//                           [--size N] [--stages]
//   --cli FILE   the vekr-cli to run (default: the one of this build)
//   --dem FILE   the GeoTIFF to import; when it does not exist, the generated
//                one (with voids) is written there and kept (default: a
//                generated one in a temporary folder)
//   --pairs K    pairs of runs (default 7)
//   --size N     side of the generated grid and of gdalwarp's (default 4096)
//   --stages     also time the import's stages in this process

#include "base/logsink.h"
#include "generator/mapgenerator.h"
#include "heightgrid/heightgrid.h"

#include "../support/wholeprocess.h"

#include <gdal_priv.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    std::string cli = VEKR_CLI_PATH;
    std::string dem;
    int pairs = 7;
    int size = 4096;
    bool stages = false;
};

fs::path workFolder() {
    return benchsupport::workFolder("vekr-bench-import-");
}

// Rolling hills with scattered one-node voids and one void patch, as a real
// DEM might have; the same file for the same size on every run.
bool writeDem(const fs::path& path, int size) {
    return benchsupport::writeFloatDem(path, size, [size](int i, int k) {
        const bool speck = (i * 7919 + k * 104729) % 50021 == 0;
        const int di = i - size / 3, dk = k - size / 2;
        if (speck || di * di + dk * dk < 40 * 40)
            return -9999.0f;
        return float(800.0 + 400.0 * std::sin(i * 0.003) * std::cos(k * 0.002) +
                     30.0 * std::sin(i * 0.05 + k * 0.07));
    });
}

// Runs the command with its output thrown away; its wall time in seconds,
// or a negative number when it failed.
double runChild(const std::vector<std::string>& args) {
    const benchsupport::ChildRun run = benchsupport::runChild(args);
    return run.ok ? run.seconds : -1.0;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Wall and processor seconds per stage of one in-process import (load() with the settings of
// `vekr-cli import --cells 64 64 --no-aspect`).
struct StageTime {
    double wall = 0.0;
    double cpu = 0.0;
};

std::map<std::string, StageTime> stageTimes(const std::string& dem, int cells) {
    std::map<std::string, StageTime> times;
    std::string stage;
    auto mark = Clock::now();
    double cpuMark = processCpuSeconds();
    auto enter = [&](std::string_view next) {
        const auto now = Clock::now();
        const double cpu = processCpuSeconds();
        if (!stage.empty()) {
            times[stage].wall += std::chrono::duration<double>(now - mark).count();
            times[stage].cpu += cpu - cpuMark;
        }
        stage = std::string(next);
        mark = now;
        cpuMark = cpu;
    };
    MapGenerator map;
    NullLogSink quiet;
    map.setLogSink(quiet);
    MapSettings& s = map.settings();
    s.cellsX = cells;
    s.cellsY = cells;
    s.keepAspectRatio = false;
    map.setProgress([&](std::string_view name, int64_t done, int64_t total) {
        // The end of the file's reading starts the void scan and fill, and
        // with it the scaling that runs before the first resampled row; the
        // last resampled row ends the resampling: what follows until load()
        // returns is the slope limit (and the new placement store).
        if (name == "load" && done == total)
            enter("fill, scale");
        else if (name == "resample" && done == total)
            enter("slope limit");
        else if (name != "fill" && name != stage && stage != "slope limit")
            enter(name);
        return true;
    });
    const auto start = Clock::now();
    const double cpuStart = processCpuSeconds();
    if (!map.load(dem))
        return {};
    enter("");
    times["total"] = {std::chrono::duration<double>(Clock::now() - start).count(),
                      processCpuSeconds() - cpuStart};
    return times;
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    for (int k = 1; k < argc; ++k) {
        const std::string a = argv[k];
        auto next = [&]() -> std::string { return k + 1 < argc ? argv[++k] : std::string(); };
        if (a == "--cli")
            o.cli = next();
        else if (a == "--dem")
            o.dem = next();
        else if (a == "--pairs")
            o.pairs = std::max(1, std::atoi(next().c_str()));
        else if (a == "--size")
            o.size = std::max(64, std::atoi(next().c_str()));
        else if (a == "--stages")
            o.stages = true;
        else {
            std::fprintf(stderr, "usage: bench_import_ratio [--cli VEKR_CLI] [--dem FILE] "
                                 "[--pairs K] [--size N] [--stages]\n");
            return 2;
        }
    }
    const fs::path work = workFolder();
    fs::create_directories(work);
    const fs::path dem = o.dem.empty() ? work / "dem.tif" : fs::path(o.dem);
    if (!fs::exists(dem)) {
        if (!writeDem(dem, o.size)) {
            std::fprintf(stderr, "bench_import_ratio: cannot write %s\n", dem.c_str());
            fs::remove_all(work);
            return 1;
        }
    }
    const int cells = o.size / 64;
    const std::string side = std::to_string(o.size);
    const std::vector<std::string> import = {o.cli,
                                             "import",
                                             dem.string(),
                                             "--cells",
                                             std::to_string(cells),
                                             std::to_string(cells),
                                             "--no-aspect"};
    const std::vector<std::string> warp = {
        "gdalwarp", "-q", "-overwrite", "-r",         "bilinear",
        "-ts",      side, side,         dem.string(), (work / "warped.tif").string()};

    std::vector<double> ratios;
    std::map<std::string, std::vector<double>> stageWall, stageCpu;
    std::printf("pair  order           vekr import   gdalwarp   ratio\n");
    for (int pair = 0; pair < o.pairs; ++pair) {
        double ours, theirs;
        const bool oursFirst = pair % 2 == 0;
        if (oursFirst) {
            ours = runChild(import);
            theirs = runChild(warp);
        } else {
            theirs = runChild(warp);
            ours = runChild(import);
        }
        fs::remove(work / "warped.tif");
        if (ours < 0.0 || theirs < 0.0) {
            std::fprintf(stderr, "bench_import_ratio: %s failed\n",
                         ours < 0.0 ? "vekr-cli import" : "gdalwarp");
            fs::remove_all(work);
            return 1;
        }
        ratios.push_back(ours / theirs);
        std::printf("%4d  %-14s %9.3f s %9.3f s %7.3f\n", pair + 1,
                    oursFirst ? "vekr first" : "gdalwarp first", ours, theirs, ours / theirs);
        std::fflush(stdout);
        if (o.stages)
            for (const auto& [name, time] : stageTimes(dem.string(), cells)) {
                stageWall[name].push_back(time.wall);
                stageCpu[name].push_back(time.cpu);
            }
    }
    const auto [lowest, highest] = std::minmax_element(ratios.begin(), ratios.end());
    std::printf("ratio vekr import / gdalwarp over %d pairs: median %.3f, lowest %.3f, highest "
                "%.3f\n",
                o.pairs, median(ratios), *lowest, *highest);
    if (o.stages) {
        std::printf("import stages in process (median of %d runs):\n", o.pairs);
        std::printf("  stage            wall    processor\n");
        for (const char* name :
             {"load", "fill, scale", "smooth", "resample", "slope limit", "total"})
            if (stageWall.count(name))
                std::printf("  %-12s %8.1f ms %8.1f ms\n", name, median(stageWall[name]) * 1000.0,
                            median(stageCpu[name]) * 1000.0);
    }
    fs::remove_all(work);
    return 0;
}
