// load + importGrid of a 4096 x 4096 float32 GeoTIFF into 64 x 64 cells.
//
// The file is written once with GDAL into the temporary folder, or to the
// path in VEKR_BENCH_DEM (kept there for compare_gdalwarp.sh, and reused when
// it already exists).

#include "generator/mapgenerator.h"
#include "heightgrid/heightgrid.h"

#include <benchmark/benchmark.h>
#include <gdal_priv.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The generated grid's side in nodes, also the count behind the items rate: 4096 x 4096 =
// 16,777,216 nodes per load.
constexpr int kSize = 4096;

std::string demPath() {
    if (const char* p = std::getenv("VEKR_BENCH_DEM"); p && *p)
        return p;
    // The process id in the name keeps two benches run at once from sharing one file.
    return (std::filesystem::temp_directory_path() /
            ("vekr-bench-import-" + std::to_string(getpid()) + ".tif"))
        .string();
}

// Rolling hills with a few voids, as a real DEM might have.
bool writeDem(const std::string& path) {
    GDALAllRegister();
    GDALDriver* gtiff = GetGDALDriverManager()->GetDriverByName("GTiff");
    if (!gtiff)
        return false;
    GDALDatasetUniquePtr ds(gtiff->Create(path.c_str(), kSize, kSize, 1, GDT_Float32, nullptr));
    if (!ds)
        return false;
    // North-up with 10 m pixels: x starts at 500000 and grows by 10 per column, y starts at
    // 4100000 and falls by 10 per row.
    double transform[6] = {500000.0, 10.0, 0.0, 4100000.0, 0.0, -10.0};
    ds->SetGeoTransform(transform);
    GDALRasterBand* band = ds->GetRasterBand(1);
    band->SetNoDataValue(-9999.0);
    std::vector<float> line(kSize);
    for (int k = 0; k < kSize; ++k) {
        for (int i = 0; i < kSize; ++i) {
            line[size_t(i)] = float(800.0 + 400.0 * std::sin(i * 0.003) * std::cos(k * 0.002) +
                                    30.0 * std::sin(i * 0.05 + k * 0.07));
            // One-node voids where the sum is a multiple of 50021, so node (0, 0) is always one;
            // at most about 4.6e8, the sum stays within int.
            if ((i * 7919 + k * 104729) % 50021 == 0)
                line[size_t(i)] = -9999.0f;
        }
        if (band->RasterIO(GF_Write, 0, k, kSize, 1, line.data(), kSize, 1, GDT_Float32, 0, 0,
                           nullptr) != CE_None)
            return false;
    }
    return true;
}

void BM_LoadAndImport(benchmark::State& state) {
    const std::string path = demPath();
    const bool keep = std::getenv("VEKR_BENCH_DEM") != nullptr;
    // An existing file is reused as it stands, not rewritten.
    if (!std::filesystem::exists(path) && !writeDem(path)) {
        state.SkipWithError("cannot write the benchmark DEM");
        return;
    }
    std::ostringstream sink;
    // The core's console lines go to the sink while timing and are handed back once the loop ends.
    std::streambuf* console = std::cout.rdbuf(sink.rdbuf());
    for (auto _ : state) {
        // A new generator each iteration, so every load starts from nothing.
        MapGenerator map;
        MapSettings& s = map.settings();
        s.useMapHeightLimits = true;
        s.baseHeight = -2048;
        s.maxHeight = 16000.0f;
        s.cellsX = 64;
        s.cellsY = 64;
        s.keepAspectRatio = true;
        if (!map.load(path)) {
            state.SkipWithError("load failed");
            break;
        }
        benchmark::DoNotOptimize(map.heightGrid()->value(100, 100));
        // Emptied each round so the captured text does not grow with the iterations.
        sink.str(std::string());
    }
    std::cout.rdbuf(console);
    state.SetItemsProcessed(state.iterations() * int64_t(kSize) * kSize);
    if (!keep)
        std::filesystem::remove(path);
}

} // namespace

BENCHMARK(BM_LoadAndImport)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
