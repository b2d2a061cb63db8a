// The rule preview of the demo layout (7 x 5 cells, eight shapes with the
// data folder's rules): the copies a run starts from (shapes, rule engine)
// and the run itself, as the window's worker thread makes it. Target: the
// whole under one second.
//
// The MapSized benchmarks run the same rules over a synthetic map of N x N
// cells (the argument) with one map-sized rectangle per rule of the demo's
// shapes: the rule preview (computeRulePreview, as the window's worker runs
// it) against the rules applied as vekr-cli applies them (the land shaped by
// the terrain sub-rules, then each shape's mask and MapGenerator::applyRuleTo
// into one placement store for the map). Arguments 200 and 500 run only when
// VEKR_BENCH_BIG is set (the grid alone is 2 GB at 500).
//
// A second argument of 1 keeps only one map-sized rectangle, with the rule
// of the demo's last shape that only paints and places (its forest): the
// land needs no shaping, so the cells on screen can come first at once.
//
// previewOfAMapSizedShapeAfterAnEdit times the run after one shape that
// only paints and places has moved by a cell, over the run before.
//
// The preview's counters: firstPartMs, the wall time until the first part of
// a run is shown (the 25 x 16 cells in the middle of the map, as a window
// of 1600 x 1000 pixels shows them at a pixel a node); wholeMs, until the
// whole. The export's: landMs, the wall time the terrain sub-rules take
// to shape the land before any rule runs (which the preview's first part
// waits for too). The key
// benchmarks time what an edit costs that needs no run (a colour, a shape
// without a rule): the snapshot and its key, compared with the last one.

#include "app/editor/editordocument.h"
#include "app/editor/rulepreviewrunner.h"
#include "generator/mapgenerator.h"
#include "heightgrid/heightgrid.h"
#include "layout/model/boxshape.h"
#include "layout/rules/ruleapplication.h"
#include "layout/rules/rulepreview.h"
#include "plugin/placementstore.h"
#include "rules/ruleset.h"

#include <benchmark/benchmark.h>

#include "generator/terrainshaping.h"
#include "rules/terrainrule.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

// The demo layout opened once, its map imported; null when it cannot be.
EditorDocument* demo() {
    static std::unique_ptr<EditorDocument> editor = [] {
        auto e = std::make_unique<EditorDocument>(VEKR_DATA_DIR);
        e->setLogSink(&nullLogSink());
        std::string error;
        const std::string layout =
            (std::filesystem::path(VEKR_DATA_DIR) / "sample" / "demo.lay").string();
        if (!e->openLayoutAndMap(layout, &error) || !e->map()->heightGrid())
            e.reset();
        return e;
    }();
    return editor.get();
}

void previewOfTheDemoLayout(benchmark::State& state) {
    if (!demo()) {
        state.SkipWithError("the demo layout or its map cannot be opened");
        return;
    }
    EditorDocument& editor = *demo();
    // The height grid is copied once per map, not per run.
    const auto grid = std::make_shared<const HeightGrid>(*editor.map()->heightGrid());
    int64_t objects = 0;
    for (auto _ : state) {
        RulePreviewInput input = RulePreviewRunner::snapshot(editor, grid);
        const RulePreview preview = computeRulePreview(input);
        objects = int64_t(preview.objects.size());
        benchmark::DoNotOptimize(preview.squares.data());
    }
    state.counters["objects"] = double(objects);
}
BENCHMARK(previewOfTheDemoLayout)->Unit(benchmark::kMillisecond);

void snapshotOfTheDemoLayout(benchmark::State& state) {
    if (!demo()) {
        state.SkipWithError("the demo layout or its map cannot be opened");
        return;
    }
    EditorDocument& editor = *demo();
    const auto grid = std::make_shared<const HeightGrid>(*editor.map()->heightGrid());
    for (auto _ : state) {
        RulePreviewInput input = RulePreviewRunner::snapshot(editor, grid);
        benchmark::DoNotOptimize(input.rules.get());
    }
}
BENCHMARK(snapshotOfTheDemoLayout)->Unit(benchmark::kMicrosecond);

// A map of cells x cells cells with rolling int16 heights, as an import
// leaves them (extents are the node indices).
std::shared_ptr<const HeightGrid> syntheticGrid(int cells) {
    auto grid = std::make_shared<HeightGrid>();
    const int nodes = cells * 64;
    grid->create({0.0, double(nodes - 1), double(nodes - 1), 0.0}, nodes, nodes, false);
    for (int y = 0; y < nodes; ++y) {
        int16_t* row = grid->shortRow(y);
        for (int x = 0; x < nodes; ++x)
            row[x] = int16_t(std::lround(400.0 * std::sin(x * 0.01) * std::cos(y * 0.013) +
                                         150.0 * std::sin((x + y) * 0.05) + 200.0));
    }
    return grid;
}

// The demo's rules and, for each of its shapes, a rectangle over the whole
// map with the shape's rule.
RulePreviewInput mapSizedInput(EditorDocument& editor,
                               const std::shared_ptr<const HeightGrid>& grid) {
    RulePreviewInput input = RulePreviewRunner::snapshot(editor, grid);
    const int nodes = grid->columns();
    input.nodeCountX = input.nodeCountY = nodes;
    input.pageWidth = input.pageHeight = nodes - 1;
    std::vector<std::unique_ptr<LayoutShape>> shapes;
    for (const auto& shape : input.shapes) {
        auto box =
            std::make_unique<BoxShape>(LayoutRect(-nodes / 2, nodes / 2, nodes / 2, -nodes / 2));
        box->setRuleIndex(shape->ruleIndex());
        shapes.push_back(std::move(box));
    }
    input.shapes = std::move(shapes);
    return input;
}

// mapSizedInput, or with a second argument of 1 only the rectangle of the
// last rule that only paints and places.
RulePreviewInput mapSizedInput(EditorDocument& editor,
                               const std::shared_ptr<const HeightGrid>& grid,
                               int64_t onePlacingShape) {
    RulePreviewInput input = mapSizedInput(editor, grid);
    if (onePlacingShape != 1)
        return input;
    std::unique_ptr<LayoutShape> kept;
    for (auto& shape : input.shapes)
        if (!terrainrule::hasTerrainSubRules(*input.rules, shape->ruleIndex()))
            kept = std::move(shape);
    input.shapes.clear();
    input.shapes.push_back(std::move(kept));
    return input;
}

// The cell counts the MapSized benchmarks run at, with all the demo's rules
// (0) and with one placing rule (1).
void mapSizes(benchmark::internal::Benchmark* b) {
    for (int cells : {32, 64})
        b->Args({cells, 0});
    b->Args({64, 1});
    if (std::getenv("VEKR_BENCH_BIG"))
        for (int cells : {200, 500})
            b->Args({cells, 0})->Args({cells, 1});
}

void previewOfAMapSizedShape(benchmark::State& state) {
    if (!demo()) {
        state.SkipWithError("the demo layout or its map cannot be opened");
        return;
    }
    const auto grid = syntheticGrid(int(state.range(0)));
    int64_t objects = 0;
    double firstPartMs = 0.0;
    double wholeMs = 0.0;
    for (auto _ : state) {
        RulePreviewInput input = mapSizedInput(*demo(), grid, state.range(1));
        // A window of 1600 x 1000 pixels at a pixel a node shows 25 x 16
        // cells: those in the middle of the map go first.
        const int32_t middle = int32_t(state.range(0)) / 2;
        input.visibleCellX0 = std::max(middle - 12, 0);
        input.visibleCellX1 = std::min(middle + 13, int32_t(state.range(0)));
        input.visibleCellY0 = std::max(middle - 8, 0);
        input.visibleCellY1 = std::min(middle + 8, int32_t(state.range(0)));
        using Clock = std::chrono::steady_clock;
        const Clock::time_point begin = Clock::now();
        bool first = true;
        const RulePreview preview = computeRulePreview(
            input, {},
            [&](std::shared_ptr<const RulePreview>) {
                if (first)
                    firstPartMs =
                        std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
                first = false;
            },
            1000000);
        wholeMs = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
        objects = int64_t(preview.objects.size());
    }
    state.counters["objects"] = double(objects);
    state.counters["firstPartMs"] = firstPartMs;
    state.counters["wholeMs"] = wholeMs;
}
BENCHMARK(previewOfAMapSizedShape)
    ->Apply(mapSizes)
    ->Iterations(1)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

// A run after an edit of one shape that only paints and places (moved by
// one cell), over the whole run before: its land serves again, and so do the
// cells neither the old nor the new rectangle reaches (cellsComputed counts
// the others). The second argument picks the shape: 0 the first such shape,
// 1 the last, 2 a box of 2 x 2 cells added over the map-sized shapes with
// the last one's rule. The time is the new run's.
void previewOfAMapSizedShapeAfterAnEdit(benchmark::State& state) {
    if (!demo()) {
        state.SkipWithError("the demo layout or its map cannot be opened");
        return;
    }
    const auto grid = syntheticGrid(int(state.range(0)));
    // The small box of argument 2, with the rule of the last shape that
    // only paints and places.
    auto withBox = [&](RulePreviewInput& input) {
        if (state.range(1) != 2)
            return;
        int32_t rule = 0;
        for (const auto& shape : input.shapes)
            if (!terrainrule::hasTerrainSubRules(*input.rules, shape->ruleIndex()))
                rule = shape->ruleIndex();
        auto box = std::make_unique<BoxShape>(LayoutRect(0, 128, 128, 0));
        box->setRuleIndex(rule);
        input.shapes.push_back(std::move(box));
    };
    RulePreviewInput first = mapSizedInput(*demo(), grid);
    withBox(first);
    const auto firstKey = std::make_shared<const RulePreviewKey>(rulePreviewKey(first));
    const auto before = std::make_shared<const RulePreview>(computeRulePreview(first));
    int64_t objects = 0;
    bool landReused = false;
    int64_t cellsComputed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        RulePreviewInput input = mapSizedInput(*demo(), grid);
        withBox(input);
        LayoutShape* moved = nullptr;
        for (const auto& shape : input.shapes)
            if (!terrainrule::hasTerrainSubRules(*input.rules, shape->ruleIndex()) &&
                (!moved || state.range(1) >= 1))
                moved = shape.get();
        moved->offset(64, 64);
        input.reuseLand = before->land;
        input.reuseLandKey = before->landKey;
        input.earlier = before;
        input.earlierKey = firstKey;
        state.ResumeTiming();
        const RulePreview preview = computeRulePreview(input);
        objects = int64_t(preview.objects.size());
        landReused = preview.land == before->land;
        cellsComputed = preview.cellsComputed;
    }
    state.counters["objects"] = double(objects);
    state.counters["landReused"] = landReused ? 1.0 : 0.0;
    state.counters["cellsComputed"] = double(cellsComputed);
}
BENCHMARK(previewOfAMapSizedShapeAfterAnEdit)
    ->Apply([](benchmark::internal::Benchmark* b) {
        for (int cells : {32, 64})
            b->Args({cells, 0})->Args({cells, 1})->Args({cells, 2});
        if (std::getenv("VEKR_BENCH_BIG"))
            for (int cells : {200, 500})
                b->Args({cells, 0})->Args({cells, 1})->Args({cells, 2});
    })
    ->Iterations(1)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

void rulesOfAMapSizedShapeAsTheExportAppliesThem(benchmark::State& state) {
    if (!demo()) {
        state.SkipWithError("the demo layout or its map cannot be opened");
        return;
    }
    const auto grid = syntheticGrid(int(state.range(0)));
    int64_t objects = 0;
    double landMs = 0.0;
    for (auto _ : state) {
        RulePreviewInput input = mapSizedInput(*demo(), grid, state.range(1));
        // The land takes its shape first, as applyLayoutRules shapes it.
        using Clock = std::chrono::steady_clock;
        const Clock::time_point begin = Clock::now();
        std::vector<const LayoutShape*> shapes;
        for (const auto& shape : input.shapes)
            shapes.push_back(shape.get());
        const std::vector<TerrainShape> terrain =
            collectTerrainShapes(shapes, input.pageWidth, input.pageHeight, input.nodeCountX,
                                 input.nodeCountY, *input.rules);
        const std::unique_ptr<HeightGrid> shaped =
            shapedLand(*grid, *input.rules, terrain, input.seed, input.limitSlopes);
        const HeightGrid& land = shaped ? *shaped : *grid;
        landMs = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
        PlacementStore store(input.nodeCountX, input.nodeCountY);
        RuleSet::CellRun run;
        run.seed = input.seed;
        for (const auto& shape : input.shapes) {
            const std::optional<NodeRect> nodes =
                prepareShapeRule(*shape, input.pageWidth, input.pageHeight, input.nodeCountX,
                                 input.nodeCountY, input.rules.get(), nullptr);
            if (nodes)
                MapGenerator::applyRuleTo(*input.rules, land, store, run, input.nodeCountX,
                                          input.nodeCountY, shape->ruleIndex(), nodes->left,
                                          nodes->top, nodes->right, nodes->bottom);
            ++run.shape;
        }
        objects = store.placementCount();
    }
    state.counters["placements"] = double(objects);
    state.counters["landMs"] = landMs;
}
BENCHMARK(rulesOfAMapSizedShapeAsTheExportAppliesThem)
    ->Apply(mapSizes)
    ->Iterations(1)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

// An edit that changes nothing the rules read (a colour, a shape without a
// rule moved): the snapshot and its key, compared with the key of the run
// before, in place of a run.
void keyOfAMapSizedInput(benchmark::State& state) {
    if (!demo()) {
        state.SkipWithError("the demo layout or its map cannot be opened");
        return;
    }
    const auto grid = syntheticGrid(int(state.range(0)));
    const RulePreviewKey before = rulePreviewKey(mapSizedInput(*demo(), grid));
    bool same = false;
    for (auto _ : state) {
        const RulePreviewInput input = mapSizedInput(*demo(), grid);
        same = rulePreviewKey(input) == before;
    }
    if (!same)
        state.SkipWithError("the key changed");
}
BENCHMARK(keyOfAMapSizedInput)->Arg(64)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
