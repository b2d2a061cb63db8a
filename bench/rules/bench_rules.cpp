// How fast a sub-rule's condition runs over every node of a 4096 x 4096 height
// grid: through executeRule (mask test, interpreted condition, placement into
// the store) beside the same loop with the condition written in C++ and the
// same node property calls; and the condition alone, interpreted and in C++.
//
// The condition "NodeHeight > 100 && NodeAbsSlope < 30 && RandomPercent < 40"
// reads, with all operators on one level, as
// ((((NodeHeight > 100) and NodeAbsSlope) < 30) and RandomPercent) < 40,
// which holds on every node: each node gets a placement. The parenthesised
// form keeps about a fifth of them on this terrain.

#include "base/randomgenerator.h"
#include "heightgrid/heightgrid.h"
#include "plugin/placementstore.h"
#include "rules/nodeproperties.h"
#include "rules/ruleset.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// 4096, or VEKR_BENCH_RULES_SIZE (a smaller grid for profiling under valgrind).
const int kSize = [] {
    const char* size = std::getenv("VEKR_BENCH_RULES_SIZE");
    const int n = size ? std::atoi(size) : 0;
    return n > 0 ? n : 4096;
}();

const char* const kConditions[] = {
    "NodeHeight > 100 && NodeAbsSlope < 30 && RandomPercent < 40",
    "(NodeHeight > 100) && (NodeAbsSlope < 30) && (RandomPercent < 40)",
};

// Rolling hills from 0 to about 400 height units, slopes up to about 35
// degrees: float32 heights, or the same truncated to int16 as the map's own
// height grid holds them (whose extents are its node indices).
float hillHeight(int i, int j) {
    return float(200.0 + 120.0 * std::sin(i * 0.05) * std::cos(j * 0.04) +
                 80.0 * std::sin((i + j) * 0.013));
}

const HeightGrid& terrain(bool int16 = false) {
    static const HeightGrid floatGrid = [] {
        HeightGrid g;
        g.create({0.0, kSize - 1.0, kSize - 1.0, 0.0}, kSize, kSize, true);
        for (int j = 0; j < kSize; ++j) {
            float* row = g.floatRow(j);
            for (int i = 0; i < kSize; ++i)
                row[i] = hillHeight(i, j);
        }
        return g;
    }();
    if (!int16)
        return floatGrid;
    static const HeightGrid shortGrid = [] {
        HeightGrid g;
        g.create({0.0, kSize - 1.0, kSize - 1.0, 0.0}, kSize, kSize, false);
        for (int j = 0; j < kSize; ++j) {
            int16_t* row = g.shortRow(j);
            for (int i = 0; i < kSize; ++i)
                row[i] = int16_t(hillHeight(i, j));
        }
        return g;
    }();
    return shortGrid;
}

// A rule engine holding one rule with one object sub-rule (condition given
// with XML escapes), and a full mask.
struct Engine {
    RuleSet rules;

    explicit Engine(const std::string& condition) {
        const std::string path = "/tmp/vekr_bench_rules.xml";
        {
            std::ofstream out(path);
            out << "<?xml version=\"1.0\"?>\n<ruledata>\n"
                   "<rule type=\"Rule\" name=\"R\" value=\"Standard Rule\">\n"
                   "<item type=\"Tree\" name=\"flora_tree_wg_01\" "
                   "value=\"f\\Flora_tree_WG_01.NIF\" "
                   "condition=\""
                << condition
                << "\" spacing=\"1\" scale=\"1.0\" fuzz=\"0\" rotationX=\"0\" rotationY=\"0\" "
                   "rotationZ=\"0\" zadjust=\"0\"></item>\n</rule>\n</ruledata>\n";
        }
        rules.loadRules(path.c_str());
        std::remove(path.c_str());
        rules.allocMask(kSize, kSize);
        for (int r = 0; r < kSize; ++r)
            for (int c = 0; c < kSize; ++c)
                rules.setMask(r, c, 1);
    }
};

std::string escaped(const char* text) {
    std::string out;
    for (; *text; ++text) {
        if (*text == '&')
            out += "&amp;";
        else if (*text == '<')
            out += "&lt;";
        else if (*text == '>')
            out += "&gt;";
        else
            out += *text;
    }
    return out;
}

// The random percentages of the plain conditions.
RandomGenerator sRandom;

// The condition as C++, after the same property calls the engine makes.
inline bool plainCondition(int which, const HeightGrid& grid, double x, double y) {
    const double height = nodeprops::height(grid, x, y);
    const double absSlope = nodeprops::radToDeg(float(nodeprops::nodeAbsSlope(grid, x, y)));
    const double random = sRandom.percent();
    auto both = [](double a, double b) { return (a > 0 || a < 0) && (b > 0 || b < 0) ? 1.0 : 0.0; };
    if (which == 0) {
        const double a = both(height > 100 ? 1.0 : 0.0, absSlope);
        const double b = both(!(a >= 30) ? 1.0 : 0.0, random);
        return !(b >= 40);
    }
    return height > 100 && absSlope < 30 && random < 40;
}

void setCounters(benchmark::State& state, long long nodes, long long placed) {
    state.counters["nodes/s"] = benchmark::Counter(double(nodes), benchmark::Counter::kIsRate);
    state.counters["placed"] = double(placed) / double(state.iterations());
}

// executeRule over the whole grid: the interpreted condition (range 0), on
// float32 heights or, with range 1 set, int16 heights.
void BM_ExecuteRule(benchmark::State& state) {
    const HeightGrid& grid = terrain(state.range(1) != 0);
    Engine engine(escaped(kConditions[state.range(0)]));
    long long placed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto store = std::make_unique<PlacementStore>(kSize, kSize);
        engine.rules.random().reset();
        state.ResumeTiming();
        engine.rules.executeRule(*store, grid, 2, 0, kSize, kSize, 0, 0, 0);
        state.PauseTiming();
        placed += store->listCount();
        store.reset();
        state.ResumeTiming();
    }
    setCounters(state, (long long)state.iterations() * kSize * kSize, placed);
}

// The same loop as executeRule with the condition in C++: same mask test,
// same placement for every node that passes.
void BM_PlainCppRule(benchmark::State& state) {
    const HeightGrid& grid = terrain();
    const std::vector<unsigned char> mask(size_t(kSize) * kSize, 1);
    const int which = int(state.range(0));
    long long placed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto store = std::make_unique<PlacementStore>(kSize, kSize);
        sRandom.reset();
        state.ResumeTiming();
        Placement pattern;
        pattern.name = "flora_tree_wg_01";
        pattern.value = "f\\Flora_tree_WG_01.NIF";
        pattern.kind = Placement::kObject;
        for (long long x = 0; x < kSize; ++x) {
            for (long long y = 0; y < kSize; ++y) {
                if (!mask[size_t(x) * kSize + size_t(y)])
                    continue;
                if (!plainCondition(which, grid, double(x), double(y)))
                    continue;
                auto p = std::make_unique<Placement>(pattern);
                p->X = double(x) * (1.0 / 64.0) * 8192.0;
                p->Y = double(y) * (1.0 / 64.0) * 8192.0;
                store->add(std::move(p));
            }
        }
        state.PauseTiming();
        placed += store->listCount();
        store.reset();
        state.ResumeTiming();
    }
    setCounters(state, (long long)state.iterations() * kSize * kSize, placed);
}

// The interpreted condition alone, node by node (column-major, as executeRule visits).
void BM_EvaluateCondition(benchmark::State& state) {
    const HeightGrid& grid = terrain();
    RuleSet rules;
    rules.compileCondition(kConditions[state.range(0)]);
    rules.random().reset();
    long long passed = 0;
    for (auto _ : state) {
        for (int x = 0; x < kSize; ++x)
            for (int y = 0; y < kSize; ++y)
                passed += rules.evaluateCondition(grid, x, y);
    }
    setCounters(state, (long long)state.iterations() * kSize * kSize, passed);
}

void BM_PlainCppCondition(benchmark::State& state) {
    const HeightGrid& grid = terrain();
    const int which = int(state.range(0));
    sRandom.reset();
    long long passed = 0;
    for (auto _ : state) {
        for (int x = 0; x < kSize; ++x)
            for (int y = 0; y < kSize; ++y)
                passed += plainCondition(which, grid, x, y);
    }
    setCounters(state, (long long)state.iterations() * kSize * kSize, passed);
}

// What evaluateCondition pays for flushing standard output when nothing is buffered.
void BM_FlushEmptyStdout(benchmark::State& state) {
    std::fflush(stdout);
    for (auto _ : state)
        std::fflush(stdout);
}

} // namespace

BENCHMARK(BM_ExecuteRule)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"condition", "int16"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_PlainCppRule)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_EvaluateCondition)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlainCppCondition)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FlushEmptyStdout);

BENCHMARK_MAIN();
