// Exporting a map of 64 x 64 cells (4096 x 4096 land nodes) after one
// texture rule and one tree rule were applied over the whole map, beside one
// plain write of a file of the same size: the file system's ceiling for that
// amount of data. The export should reach at least a third of it.
//
// Reported: MB/s of the written plug-in, and the process's peak resident
// memory (maxrss) after the run. The export fills cells on one thread, then
// on one per processor.

#include "../../tests/support/flatmap.h"
#include "generator/mapgenerator.h"
#include "heightgrid/heightgrid.h"
#include "plugin/placementstore.h"
#include "rules/ruleset.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kCells = 64;

std::string scratch(const char* name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/" + name;
}

// Two rules: a texture on every 4 x 4 square and a tree on every 8th node in
// each direction.
std::string writeRules() {
    const std::string path = scratch("vekr_bench_export_rules.xml");
    std::ofstream out(path);
    out << "<?xml version=\"1.0\"?>\n<ruledata>\n"
           "<rule type=\"Rule\" name=\"Grass\" value=\"\">\n"
           "<item type=\"Texture\" name=\"AI_Grass\" value=\"Tx_AI_grass_01.tga\" "
           "condition=\"1\"></item>\n"
           "</rule>\n"
           "<rule type=\"Rule\" name=\"Trees\" value=\"\">\n"
           "<item type=\"Tree\" name=\"flora_tree_ai_01\" value=\"f\\Flora_tree_AI_01.NIF\" "
           "condition=\"NodeAbsSlope lt 40\" spacing=\"8\" scale=\"1.0\" fuzz=\"5\" "
           "rotationX=\"slope\" "
           "rotationY=\"slope\" rotationZ=\"0\" zadjust=\"-16\"></item>\n"
           "</rule>\n"
           // The dense rules of bench_dense_export, for the store's memory.
           "<rule type=\"Rule\" name=\"Dense\" value=\"\">\n"
           "<item type=\"Texture\" name=\"Grass\" value=\"Tx_grass_01.tga\" "
           "condition=\"NodeAbsSlope lt 25\"></item>\n"
           "<item type=\"Texture\" name=\"Rock\" value=\"Tx_rock_01.tga\" "
           "condition=\"NodeAbsSlope ge 25\"></item>\n"
           "<item type=\"Grass\" name=\"flora_grass_01\" value=\"f\\Flora_grass_01.NIF\" "
           "condition=\"RandomPercent lt 45\" spacing=\"1\" fuzz=\"6\" rotationX=\"slope\" "
           "rotationY=\"slope\" zadjust=\"-4\"></item>\n"
           "<item type=\"Tree\" name=\"flora_tree_ai_01\" value=\"f\\Flora_tree_AI_01.NIF\" "
           "condition=\"NodeAbsSlope lt 15\" spacing=\"3\" fuzz=\"5\" zadjust=\"-16\"></item>\n"
           "</rule>\n</ruledata>\n";
    return path;
}

// Rolling land of 64 x 64 cells: heights between about -100 and 1100.
void buildMap(MapGenerator& map) {
    importFlatMap(map, kCells, kCells);
    HeightGrid& grid = *map.heightGrid();
    for (int y = 0; y < grid.rows(); ++y) {
        int16_t* row = grid.shortRow(y);
        for (int x = 0; x < grid.columns(); ++x)
            row[x] = int16_t(500 + 400 * std::sin(x * 0.01) * std::cos(y * 0.013) +
                             200 * std::sin(y * 0.05));
    }
    map.setDataDirectory(VEKR_DATA_DIR);
}

void applyEverywhere(MapGenerator& map, int rule) {
    RuleSet& rules = *map.rules();
    rules.allocMask(map.nodeCountX(), map.nodeCountY());
    for (int i = 0; i < map.nodeCountX(); ++i)
        for (int j = 0; j < map.nodeCountY(); ++j)
            rules.setMask(i, j, 1);
    map.applyRule(rule, 0, map.nodeCountY(), map.nodeCountX(), 0);
}

// Keeps the core's log lines out of the benchmark's report.
struct QuietStdout {
    QuietStdout() : saved(std::fflush(stdout) == 0 ? dup(1) : -1) {
        std::FILE* null = std::fopen("/dev/null", "w");
        dup2(fileno(null), 1);
        std::fclose(null);
    }
    ~QuietStdout() {
        std::fflush(stdout);
        dup2(saved, 1);
        close(saved);
    }
    int saved;
};

uint64_t gPluginBytes = 0;

double peakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

void BM_ExportMapWithRules(benchmark::State& state) {
    MapGenerator map;
    auto* rules = new RuleSet;
    map.setRules(rules);
    {
        QuietStdout quiet;
        rules->loadRules(writeRules().c_str());
        rules->loadObjects(VEKR_DATA_DIR "/object.xml");
        buildMap(map);
    }
    map.setExportThreads(int(state.range(0)));
    const int grass = rules->findRule("Grass");
    const int trees = rules->findRule("Trees");
    const std::string path = scratch("vekr_bench_export.esp");
    uint64_t total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            QuietStdout quiet;
            applyEverywhere(map, grass);
            applyEverywhere(map, trees);
        }
        state.ResumeTiming();
        bool ok = false;
        {
            QuietStdout quiet;
            ok = map.exportPlugin(path);
        }
        if (!ok) {
            state.SkipWithError("the export failed");
            break;
        }
        state.PauseTiming();
        gPluginBytes = fs::file_size(path);
        total += gPluginBytes;
        state.ResumeTiming();
    }
    fs::remove(path);
    state.counters["MB/s"] = benchmark::Counter(double(total) / 1e6, benchmark::Counter::kIsRate);
    state.counters["file MB"] = double(gPluginBytes) / 1e6;
    state.counters["peak MB"] = peakMegabytes();
}
// The argument is the number of threads that fill cells: 1, then one per
// processor (0). Times are wall-clock times, since helpers do part of the work.
BENCHMARK(BM_ExportMapWithRules)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

// The same number of bytes in one write, closed like the export's file.
void BM_PlainWriteOfTheSameSize(benchmark::State& state) {
    const uint64_t size = gPluginBytes ? gPluginBytes : 100000000;
    const std::vector<char> bytes(size, 'x');
    const std::string path = scratch("vekr_bench_export_plain.bin");
    uint64_t total = 0;
    for (auto _ : state) {
        std::remove(path.c_str());
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
            state.SkipWithError("cannot write the benchmark file");
            if (f)
                std::fclose(f);
            break;
        }
        std::fclose(f);
        total += size;
    }
    std::remove(path.c_str());
    state.counters["MB/s"] = benchmark::Counter(double(total) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainWriteOfTheSameSize)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The placement store's memory per placement after the dense rules (a
// texture by slope, grass on about 45 % of the nodes, trees on gentle land
// every third node) over the whole map: the heap the store takes, its node
// grid included, divided by the placements it holds.
void BM_DensePlacementMemory(benchmark::State& state) {
    MapGenerator map;
    auto* rules = new RuleSet;
    map.setRules(rules);
    {
        QuietStdout quiet;
        rules->loadRules(writeRules().c_str());
        rules->loadObjects(VEKR_DATA_DIR "/object.xml");
        buildMap(map);
        rules->allocMask(map.nodeCountX(), map.nodeCountY());
        for (int i = 0; i < map.nodeCountX(); ++i)
            for (int j = 0; j < map.nodeCountY(); ++j)
                rules->setMask(i, j, 1);
    }
    const int dense = rules->findRule("Dense");
    double perPlacement = 0.0;
    int64_t placements = 0;
    for (auto _ : state) {
        const struct mallinfo2 before = mallinfo2();
        auto store = std::make_unique<PlacementStore>(map.nodeCountX(), map.nodeCountY());
        {
            QuietStdout quiet;
            rules->executeRule(*store, *map.heightGrid(), dense, 0, map.nodeCountY(),
                               map.nodeCountX(), 0, 0, 0);
        }
        const struct mallinfo2 after = mallinfo2();
        placements = store->placementCount();
        const double bytes =
            double(after.uordblks + after.hblkhd) - double(before.uordblks + before.hblkhd);
        perPlacement = bytes / double(std::max<int64_t>(placements, 1));
        state.counters["store MB"] = bytes / 1e6;
    }
    state.counters["placements"] = double(placements);
    state.counters["bytes/placement"] = perPlacement;
}
BENCHMARK(BM_DensePlacementMemory)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
