// The rule preview of the demo layout (7 x 5 cells, eight shapes with the
// data folder's rules): the copies a run starts from (shapes, rule engine)
// and the run itself, as the window's worker thread makes it. Target: the
// whole under one second.

#include "app/editor/editordocument.h"
#include "app/editor/rulepreviewrunner.h"
#include "generator/mapgenerator.h"
#include "heightgrid/heightgrid.h"
#include "layout/rules/rulepreview.h"

#include <benchmark/benchmark.h>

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

} // namespace

BENCHMARK_MAIN();
