// Building the rule mask of one shape: the area test for every point of the
// shape's rectangle and the rule engine's setMask for each. Shapes of size
// N x N layout units (one unit is one land node).

#include "layout/model/boxshape.h"
#include "layout/model/polyshape.h"
#include "layout/rules/ruleapplication.h"
#include "layout/rules/shapearea.h"
#include "rules/ruleset.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>

namespace {

void runMask(benchmark::State& state, const LayoutShape& shape) {
    RuleSet rules;
    int64_t cells = 0;
    for (auto _ : state) {
        const ShapeArea area(shape, nullptr);
        fillRuleMask(area, rules);
        cells += int64_t(area.rect().width()) * area.rect().height();
    }
    state.counters["cells/s"] = benchmark::Counter(double(cells), benchmark::Counter::kIsRate);
}

void BM_RectangleMask(benchmark::State& state) {
    const int n = int(state.range(0));
    BoxShape shape(LayoutRect(0, n, n, 0));
    runMask(state, shape);
}

void BM_EllipseMask(benchmark::State& state) {
    const int n = int(state.range(0));
    BoxShape shape(LayoutRect(0, n, n, 0));
    shape.setShape(BoxShape::Ellipse);
    runMask(state, shape);
}

// A star of 40 points: a self-crossing outline filled even-odd.
void BM_PolygonMask(benchmark::State& state) {
    const int n = int(state.range(0));
    PolyShape shape;
    std::vector<QPoint> points;
    for (int k = 0; k < 40; ++k) {
        const double a = 2.0 * std::numbers::pi * (k * 17 % 40) / 40.0;
        points.emplace_back(int(n / 2 * (1 + std::cos(a))), int(n / 2 * (1 + std::sin(a))));
    }
    shape.setPoints(points);
    runMask(state, shape);
}

// A wavy open curve across the square, 8 units either side.
void BM_CurveBandMask(benchmark::State& state) {
    const int n = int(state.range(0));
    PolyShape shape;
    shape.setPolyKind(PolyShape::OpenCurve);
    std::vector<QPoint> points;
    for (int k = 0; k <= 10; ++k)
        points.emplace_back(n * k / 10, int(n / 2 * (1 + std::sin(k))));
    shape.setPoints(points);
    shape.style().lineWidth = 8;
    runMask(state, shape);
}

// A zig-zag polyline: the intersection test for every point.
void BM_PolylineMask(benchmark::State& state) {
    const int n = int(state.range(0));
    PolyShape shape;
    shape.setPolyKind(PolyShape::Polyline);
    std::vector<QPoint> points;
    for (int k = 0; k <= 10; ++k)
        points.emplace_back(n * k / 10, k % 2 ? n : 0);
    shape.setPoints(points);
    runMask(state, shape);
}

// A scribble of 20 000 points drawn with the polyline tool: every segment's
// squares.
void BM_ScribbleMask(benchmark::State& state) {
    const int n = int(state.range(0));
    PolyShape shape;
    shape.setPolyKind(PolyShape::Polyline);
    std::vector<QPoint> points;
    for (int k = 0; k < 20000; ++k)
        points.emplace_back(int(n / 2 * (1 + std::sin(k * 0.37))),
                            int(n / 2 * (1 + std::cos(k * 0.11 + std::sin(k * 0.05)))));
    shape.setPoints(points);
    runMask(state, shape);
}

} // namespace

BENCHMARK(BM_RectangleMask)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EllipseMask)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PolygonMask)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurveBandMask)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PolylineMask)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScribbleMask)->Arg(256)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
