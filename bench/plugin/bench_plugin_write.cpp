// Writing an export's worth of cell and land records (10,000 cells) through
// the record writer, beside one single write of the same number of bytes:
// the file system's ceiling for that amount of data. The writer should reach
// at least half of it.

#include "plugin/cellrecord.h"
#include "plugin/landrecord.h"
#include "plugin/pluginstream.h"
#include "plugin/recordwriter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kCells = 10000;
constexpr int kCellsPerRow = 100;

std::string outputPath() {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/vekr_bench_plugin_write.esp";
}

// Writes the records the export writes per cell: a cell with flags 2 and no
// references, then its land with flags 13. Returns the bytes written.
uint64_t writeCells(const std::string& path) {
    std::remove(path.c_str());
    PluginStream stream;
    if (stream.openAppend(path) != 0)
        return 0;
    RecordWriter writer(stream);
    for (int n = 0; n < kCells; ++n) {
        CellRecord cell;
        cell.id = "Vekr Generated Land";
        cell.gridX = n % kCellsPerRow;
        cell.gridY = n / kCellsPerRow;
        cell.write(writer);
        LandRecord land;
        land.gridX = cell.gridX;
        land.gridY = cell.gridY;
        land.flags = 13;
        land.heightDeltas[static_cast<size_t>(n % LandRecord::kVertexCount)] = 5;
        land.textures[static_cast<size_t>(n % LandRecord::kTextureCount)] = 17;
        land.write(writer);
    }
    const uint64_t bytes = stream.offset();
    const bool closed = stream.close() == 0;
    return writer.failed() || !closed ? 0 : bytes;
}

uint64_t gBytesPerExport = 0;

void BM_WriteCellAndLandRecords(benchmark::State& state) {
    const std::string path = outputPath();
    uint64_t total = 0;
    for (auto _ : state) {
        const uint64_t bytes = writeCells(path);
        if (bytes == 0) {
            state.SkipWithError("cannot write the benchmark file");
            break;
        }
        gBytesPerExport = bytes;
        total += bytes;
    }
    std::remove(path.c_str());
    state.counters["MB/s"] =
        benchmark::Counter(static_cast<double>(total) / 1e6, benchmark::Counter::kIsRate);
}

void BM_OneLargeWrite(benchmark::State& state) {
    const std::string path = outputPath();
    if (gBytesPerExport == 0)
        gBytesPerExport = writeCells(path);
    std::vector<char> data(gBytesPerExport, 'x');
    uint64_t total = 0;
    for (auto _ : state) {
        std::remove(path.c_str());
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) {
            state.SkipWithError("cannot write the benchmark file");
            break;
        }
        const size_t written = std::fwrite(data.data(), 1, data.size(), f);
        std::fclose(f);
        total += written;
    }
    std::remove(path.c_str());
    state.counters["MB/s"] =
        benchmark::Counter(static_cast<double>(total) / 1e6, benchmark::Counter::kIsRate);
}

BENCHMARK(BM_WriteCellAndLandRecords)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OneLargeWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

// Prints the two throughputs side by side once both have run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // With --benchmark_repetitions the medians are compared.
        for (const Run& run : runs) {
            const auto it = run.counters.find("MB/s");
            if (it == run.counters.end())
                continue;
            const std::string& name = run.run_name.function_name;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                mMedians[name] = it->second.value;
            else if (run.run_type == Run::RT_Iteration)
                mRates[name] = it->second.value;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const auto& [name, rate] : mMedians)
            mRates[name] = rate;
        const auto records = mRates.find("BM_WriteCellAndLandRecords");
        const auto single = mRates.find("BM_OneLargeWrite");
        if (records == mRates.end() || single == mRates.end() || single->second <= 0)
            return;
        std::printf("\n%d cells + lands, %.1f MB per export\n"
                    "record writer: %.0f MB/s, one large write: %.0f MB/s, ratio %.2f "
                    "(target at least 0.50)\n",
                    kCells, static_cast<double>(gBytesPerExport) / 1e6, records->second,
                    single->second, records->second / single->second);
    }

private:
    std::map<std::string, double> mRates;
    std::map<std::string, double> mMedians;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
