// The dense export as a user runs it, whole process: `vekr-cli export` of a
// float32 GeoTIFF (deflate) of cells x 64 nodes square into cells x cells
// land cells, with three rules over the whole map:
//   - a texture by slope (grass on gentle land, rock on steep land),
//   - grass on every node by chance (spacing 1, jittered),
//   - trees on gentle land (spacing 3).
// Beside it, one plain write of the same number of bytes, synced to disk and
// not. Printed: the export's wall time and its peak resident memory (the
// child's ru_maxrss), the plug-in's size, and the ratios to the plain writes.
//
// Usage: bench_dense_export [--cli VEKR_CLI] [--cells N]... [--runs K]
//                           [--keep OUT.esp] [--scale-table]
//   --cells N      map of N x N cells (default 64); repeat for several maps
//   --scale-table  16, 32, 64 and 80 cells, time and memory per cell; also
//                  500 x 500 cells with no rules beside the height grid's own
//                  memory. 80 x 80 cells (about 12.5 million references) is
//                  near the largest map these rules can fill: a plug-in numbers
//                  at most 2^24 references of its own, and 256 x 256 cells would
//                  need about 128 million.
//   --runs K       exports per map (default 1), each beside its own plain write
//   --keep FILE    keeps the plug-in of the last run there (to compare bytes)
//   --cli FILE     the vekr-cli to run (default: the one of this build); pass
//                  another build's to compare two builds run for run
//
// The input is generated the same way every time: a file of the same size
// holds the same heights, so two builds see the same map.

#include "../support/wholeprocess.h"

#include <gdal_priv.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Options {
    std::string cli = VEKR_CLI_PATH;
    std::vector<int> cells;
    int runs = 1;
    std::string keep;
    bool scaleTable = false;
};

fs::path workFolder() {
    return benchsupport::workFolder("vekr-bench-dense-");
}

// A small integer hash: the same noise for the same node on every run.
uint32_t hash(uint32_t x, uint32_t y) {
    uint32_t h = x * 0x9E3779B1u ^ (y + 0x7F4A7C15u) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
}

// Hills and valleys from about 0 to 1500 m on a 10 m grid, with ridges
// steep enough for rock, and a little noise, so that slopes vary from node
// to node as on real land.
bool writeDem(const fs::path& path, int size) {
    return benchsupport::writeFloatDem(path, size, [](int i, int k) {
        const double x = i * 0.004, y = k * 0.004;
        const double ridge = 1.0 - std::fabs(std::sin(x * 2.3 + std::cos(y * 1.7)));
        const double h = 700.0 + 450.0 * std::sin(x) * std::cos(y * 0.8) + 350.0 * ridge * ridge +
                         60.0 * std::sin(x * 9.0 + y * 7.0) +
                         double(hash(uint32_t(i), uint32_t(k)) % 1000) * 0.004;
        return float(h);
    });
}

void writeRules(const fs::path& path) {
    std::ofstream out(path);
    out << "<?xml version=\"1.0\"?>\n<ruledata>\n"
           "<rule type=\"Rule\" name=\"Texture by slope\" value=\"\">\n"
           "<item type=\"Texture\" name=\"Grass\" value=\"Tx_grass_01.tga\" "
           "condition=\"NodeAbsSlope lt 25\"></item>\n"
           "<item type=\"Texture\" name=\"Rock\" value=\"Tx_rock_01.tga\" "
           "condition=\"NodeAbsSlope ge 25\"></item>\n"
           "</rule>\n"
           "<rule type=\"Rule\" name=\"Grass everywhere\" value=\"\">\n"
           "<item type=\"Grass\" name=\"flora_grass_01\" value=\"f\\Flora_grass_01.NIF\" "
           "condition=\"RandomPercent lt 45\" spacing=\"1\" scale=\"1.0\" fuzz=\"6\" "
           "rotationX=\"slope\" rotationY=\"slope\" rotationZ=\"0\" zadjust=\"-4\"></item>\n"
           "</rule>\n"
           "<rule type=\"Rule\" name=\"Trees on gentle land\" value=\"\">\n"
           "<item type=\"Tree\" name=\"flora_tree_ai_01\" value=\"f\\Flora_tree_AI_01.NIF\" "
           "condition=\"NodeAbsSlope lt 15\" spacing=\"3\" scale=\"1.0\" fuzz=\"5\" "
           "rotationX=\"0\" rotationY=\"0\" rotationZ=\"0\" zadjust=\"-16\"></item>\n"
           "</rule>\n</ruledata>\n";
}

using benchsupport::ChildRun;
using benchsupport::runChild;

// One write of size bytes to a new file, synced to disk or not, then closed.
double plainWrite(const fs::path& path, uint64_t size, bool sync) {
    static std::vector<char> bytes;
    bytes.assign(size, 'x');
    fs::remove(path);
    const auto start = std::chrono::steady_clock::now();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return -1.0;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() &&
                         std::fflush(f) == 0 && (!sync || fsync(fileno(f)) == 0);
    std::fclose(f);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    fs::remove(path);
    // Freed again: a child forked later starts with the bench's pages, and
    // its peak resident memory would count them.
    std::vector<char>().swap(bytes);
    return written ? seconds : -1.0;
}

std::vector<std::string> exportCommand(const Options& o, const fs::path& dem, const fs::path& rules,
                                       const fs::path& out, int cells, bool withRules) {
    std::vector<std::string> args = {o.cli,
                                     "export",
                                     dem.string(),
                                     "-o",
                                     out.string(),
                                     "--rules",
                                     rules.string(),
                                     "--cells",
                                     std::to_string(cells),
                                     std::to_string(cells),
                                     "--no-aspect"};
    if (withRules)
        for (const char* rule : {"Texture by slope", "Grass everywhere", "Trees on gentle land"}) {
            args.push_back("--apply");
            args.push_back(rule);
        }
    return args;
}

bool denseRuns(const Options& o, const fs::path& work, int cells, bool perCell) {
    const fs::path dem = work / ("dem-" + std::to_string(cells) + ".tif");
    const fs::path rules = work / "rules.xml";
    const fs::path out = work / "dense.esp";
    writeRules(rules);
    if (!fs::exists(dem) && !writeDem(dem, cells * 64)) {
        std::fprintf(stderr, "bench_dense_export: cannot write %s\n", dem.c_str());
        return false;
    }
    for (int run = 0; run < o.runs; ++run) {
        const ChildRun exported = runChild(exportCommand(o, dem, rules, out, cells, true));
        if (!exported.ok) {
            std::fprintf(stderr, "bench_dense_export: the export of %d x %d cells failed\n", cells,
                         cells);
            return false;
        }
        const uint64_t size = fs::file_size(out);
        const double synced = plainWrite(work / "plain.bin", size, true);
        const double unsynced = plainWrite(work / "plain.bin", size, false);
        const double n = double(cells) * cells;
        if (perCell)
            std::printf("%4d x %-4d %8.2f s %8.0f MB %8.3f ms/cell %8.1f KB/cell %8.1f MB "
                        "%6.2f x synced write\n",
                        cells, cells, exported.seconds, exported.peakMegabytes,
                        exported.seconds * 1000.0 / n, exported.peakMegabytes * 1024.0 / n,
                        double(size) / 1e6, exported.seconds / synced);
        else
            std::printf("dense export %d x %d cells: %.2f s, peak %.0f MB, plug-in %.1f MB; plain "
                        "write %.3f s synced, %.3f s not; ratio %.2f x synced, %.2f x not\n",
                        cells, cells, exported.seconds, exported.peakMegabytes, double(size) / 1e6,
                        synced, unsynced, exported.seconds / synced, exported.seconds / unsynced);
        std::fflush(stdout);
        if (!o.keep.empty() && run + 1 == o.runs)
            fs::copy_file(out, o.keep, fs::copy_options::overwrite_existing);
        fs::remove(out);
    }
    return true;
}

// The largest map the dialogs allow, with no rules: peak memory beside the
// height grid's own (two bytes a node).
bool largestMapWithoutRules(const Options& o, const fs::path& work) {
    const int cells = 500;
    const fs::path dem = work / "dem-64.tif"; // any map: it is resampled to 500 x 500 cells
    const fs::path rules = work / "rules.xml";
    const fs::path out = work / "large.esp";
    if (!fs::exists(dem) && !writeDem(dem, 64 * 64))
        return false;
    const ChildRun exported = runChild(exportCommand(o, dem, rules, out, cells, false));
    fs::remove(out);
    if (!exported.ok) {
        std::fprintf(stderr, "bench_dense_export: the export of 500 x 500 cells failed\n");
        return false;
    }
    const double gridMegabytes = double(cells) * 64 * cells * 64 * 2 / (1024.0 * 1024.0);
    std::printf("%4d x %-4d no rules %8.2f s %8.0f MB peak, %.2f x the height grid (%.0f MB)\n",
                cells, cells, exported.seconds, exported.peakMegabytes,
                exported.peakMegabytes / gridMegabytes, gridMegabytes);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    for (int k = 1; k < argc; ++k) {
        const std::string a = argv[k];
        auto next = [&]() -> std::string { return k + 1 < argc ? argv[++k] : std::string(); };
        if (a == "--cli")
            o.cli = next();
        else if (a == "--cells")
            o.cells.push_back(std::atoi(next().c_str()));
        else if (a == "--runs")
            o.runs = std::max(1, std::atoi(next().c_str()));
        else if (a == "--keep")
            o.keep = fs::absolute(next()).string();
        else if (a == "--scale-table")
            o.scaleTable = true;
        else {
            std::fprintf(stderr,
                         "usage: bench_dense_export [--cli VEKR_CLI] [--cells N]... [--runs K] "
                         "[--keep OUT.esp] [--scale-table]\n");
            return 2;
        }
    }
    const fs::path work = workFolder();
    fs::create_directories(work);
    bool ok = true;
    if (o.scaleTable) {
        std::printf("cells        time     peak     time/cell    memory/cell   plug-in  ratio\n");
        for (int cells : {16, 32, 64, 80})
            ok = ok && denseRuns(o, work, cells, true);
        ok = ok && largestMapWithoutRules(o, work);
    } else {
        if (o.cells.empty())
            o.cells.push_back(64);
        for (int cells : o.cells)
            ok = ok && denseRuns(o, work, cells, false);
    }
    fs::remove_all(work);
    return ok ? 0 : 1;
}
