// Repainting the layout view of a 64 x 64-cell map (a 4095 x 4095 preview)
// with 200 shapes: the whole 1600 x 1000 viewport, and the area of one shape
// being dragged, at zoom 1 and 4 (96 pixels per inch); the argument is the
// zoom in percent. At 25 % the whole map shows, averaged down once.
//
// The Big benchmarks do the same over maps of 250 x 250 and 500 x 500 cells
// (16,001 and 32,001 nodes a side, a synthetic float height grid of 1 and 4
// GB) whose preview is drawn from the grid in tiles (MapPicture): arguments
// cells and zoom in percent; 1600 % shows about one cell. Tiles are made
// before the timing starts (the repaint of a view whose tiles are there);
// BigDraggedShapeRepaint moves one shape back and forth at zooms from the
// whole map to 6400 %, plainly and as the view does during a drag (third
// argument 1). BigTile times making one tile of a level. The
// Image benchmarks draw the 250-cell preview as one picture, as the view
// did before the tiles: a 1 GB image for 250 cells (4 GB for 500).

#include "heightgrid/heightgrid.h"
#include "layout/model/boxshape.h"
#include "layout/model/layoutdocument.h"
#include "layout/model/polyshape.h"
#include "layout/model/textshape.h"
#include "layout/render/layoutrenderer.h"
#include "layout/render/mappicture.h"

#include <QGuiApplication>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int kPage = 64 * 64 - 1;
constexpr QSize kViewport(1600, 1000);

// The box the drag benchmarks move: a filled, see-through rectangle in the
// middle of the page.
LayoutShape* addDraggedBox(LayoutDocument& doc) {
    auto r = std::make_unique<BoxShape>(LayoutRect(-30, 20, 30, -20));
    DrawStyle s = r->style();
    s.styleFlags = 3;
    s.fillKind = 0;
    s.transparency = 65;
    r->setStyle(s);
    return doc.add(std::move(r));
}

struct Scene {
    LayoutDocument doc;
    LayoutShape* dragged = nullptr;

    Scene() {
        // A preview with some texture so that scaling really samples it.
        QImage preview(kPage, kPage, QImage::Format_RGB32);
        for (int y = 0; y < kPage; ++y) {
            auto* line = reinterpret_cast<QRgb*>(preview.scanLine(y));
            for (int x = 0; x < kPage; ++x)
                line[x] = qRgb((x * 7) & 255, (y * 5) & 255, ((x + y) * 3) & 255);
        }
        doc.setPreviewImage(preview);
        doc.computePageSize();

        std::mt19937 random(42);
        std::uniform_int_distribution<int> pos(-kPage / 2, kPage / 2 - 200);
        std::uniform_int_distribution<int> size(20, 200);
        for (int i = 0; i < 200; ++i) {
            const int x = pos(random), y = pos(random), w = size(random), h = size(random);
            std::unique_ptr<LayoutShape> shape;
            switch (i % 6) {
            case 0:
            case 1: {
                auto r = std::make_unique<BoxShape>(LayoutRect(x, y + h, x + w, y));
                r->setShape(uint8_t(i % 3));
                shape = std::move(r);
                break;
            }
            case 2: {
                auto r = std::make_unique<BoxShape>(LayoutRect(x, y + h, x + w, y));
                r->setShape(BoxShape::Arrow);
                shape = std::move(r);
                break;
            }
            case 3:
            case 4: {
                auto p = std::make_unique<PolyShape>();
                p->setPolyKind(uint8_t(i % 4));
                p->setPoints(
                    {{x, y}, {x + w, y + h / 3}, {x + w / 2, y + h}, {x - w / 4, y + h / 2}});
                shape = std::move(p);
                break;
            }
            default:
                shape = std::make_unique<TextShape>(LayoutRect(x, y + h, x + w, y));
                break;
            }
            DrawStyle s = shape->style();
            s.styleFlags = 3;
            s.fillKind = uint8_t(i % 5 == 2 ? 0 : i % 5);
            s.hatchStyle = uint8_t(i % 53);
            s.transparency = 65;
            s.lineWidth = uint8_t(1 + i % 4);
            s.dashStyle = uint8_t(i % 5);
            shape->setStyle(s);
            doc.add(std::move(shape));
        }
        dragged = addDraggedBox(doc);
    }
};

Scene& scene() {
    static Scene s;
    return s;
}

ViewMapping mappingAt(double scale) {
    ViewMapping m;
    m.setPageSize(QSize(kPage, kPage));
    m.setViewportSize(kViewport);
    m.setScale(scale);
    m.centreOn(QPointF(0, 0));
    return m;
}

void BM_FullRepaint(benchmark::State& state) {
    Scene& sc = scene();
    const ViewMapping mapping = mappingAt(state.range(0) / 100.0);
    LayoutRenderer renderer;
    LayoutRenderer::Options options;
    options.gridVisible = true;
    options.active = true;
    options.selection = {sc.dragged};
    QImage target(kViewport, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&target);
        renderer.render(painter, sc.doc, mapping, options);
    }
}

// The same view on an empty second page: grey, paper, preview, caption and
// grid without shapes.
void BM_PictureOnlyRepaint(benchmark::State& state) {
    Scene& sc = scene();
    sc.doc.setPageCount(2);
    sc.doc.goToPage(2);
    BM_FullRepaint(state);
    sc.doc.goToPage(1);
}

// The view paints a changed area through an off-screen tile of its size.
void BM_DraggedShapeRepaint(benchmark::State& state) {
    Scene& sc = scene();
    const ViewMapping mapping = mappingAt(state.range(0) / 100.0);
    LayoutRenderer renderer;
    LayoutRenderer::Options options;
    options.gridVisible = true;
    options.active = true;
    options.selection = {sc.dragged};
    const QRect area = LayoutRenderer::repaintArea(*sc.dragged, mapping, true);
    options.clip = area;
    QImage tile(area.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&tile);
        painter.translate(-area.topLeft());
        renderer.render(painter, sc.doc, mapping, options);
    }
    state.counters["pixels"] = double(area.width()) * area.height();
}

// Shapes spread over the map as the small scene's are, and one to drag.
LayoutShape* addShapes(LayoutDocument& doc, int page) {
    std::mt19937 random(42);
    std::uniform_int_distribution<int> pos(-page / 2, page / 2 - 200);
    std::uniform_int_distribution<int> size(20, 200);
    for (int i = 0; i < 200; ++i) {
        const int x = pos(random), y = pos(random), w = size(random), h = size(random);
        auto r = std::make_unique<BoxShape>(LayoutRect(x, y + h, x + w, y));
        r->setShape(uint8_t(i % 3));
        DrawStyle s = r->style();
        s.styleFlags = 3;
        s.fillKind = uint8_t(i % 5 == 2 ? 0 : i % 5);
        s.transparency = 65;
        r->setStyle(s);
        doc.add(std::move(r));
    }
    return addDraggedBox(doc);
}

// A map of cells x cells cells: rolling hills from -200 to 1400 height units
// with a little noise, so that the preview has slopes, sea and contours.
struct BigScene {
    HeightGrid grid;
    std::shared_ptr<MapPicture> picture;
    LayoutDocument doc;
    LayoutShape* dragged = nullptr;
    double overviewSeconds = 0;
    QImage whole; // the picture in one piece, made for the Image benchmarks

    explicit BigScene(int cells) {
        const int nodes = cells * 64 + 1;
        grid.create({0.0, double(nodes - 1), double(nodes - 1), 0.0}, nodes, nodes, true);
        std::vector<float> across(static_cast<size_t>(nodes));
        std::vector<float> down(static_cast<size_t>(nodes));
        for (int i = 0; i < nodes; ++i) {
            across[size_t(i)] = float(500.0 * std::sin(i * 0.004) + 120.0 * std::sin(i * 0.031));
            down[size_t(i)] = float(400.0 * std::cos(i * 0.003) + 90.0 * std::sin(i * 0.027));
        }
        for (int y = 0; y < nodes; ++y) {
            float* row = grid.floatRow(y);
            uint32_t noise = uint32_t(y) * 2654435761u;
            for (int x = 0; x < nodes; ++x) {
                noise = noise * 1664525u + 1013904223u;
                row[x] = 500.0f + across[size_t(x)] + down[size_t(y)] + float(noise >> 29);
            }
        }
        picture = std::make_shared<MapPicture>(
            std::shared_ptr<const HeightGrid>(std::shared_ptr<void>(), &grid), MapPicture::Look{});
        const auto start = std::chrono::steady_clock::now();
        picture->overview();
        overviewSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        doc.setPreviewSize(picture->size());
        doc.computePageSize();
        dragged = addShapes(doc, nodes - 1);
    }
};

BigScene& bigScene(int cells) {
    static std::map<int, std::unique_ptr<BigScene>> scenes;
    if (!scenes.count(cells)) {
        scenes.clear(); // one big map in memory at a time
        scenes[cells] = std::make_unique<BigScene>(cells);
    }
    return *scenes[cells];
}

ViewMapping bigMappingAt(const BigScene& sc, double scale) {
    ViewMapping m;
    m.setPageSize(QSize(sc.doc.pageWidth(), sc.doc.pageHeight()));
    m.setViewportSize(kViewport);
    m.setScale(scale);
    m.centreOn(QPointF(0, 0));
    return m;
}

LayoutRenderer::Options bigOptions(BigScene& sc) {
    LayoutRenderer::Options options;
    options.gridVisible = true;
    options.active = true;
    options.selection = {sc.dragged};
    return options;
}

void BM_BigFullRepaint(benchmark::State& state) {
    BigScene& sc = bigScene(int(state.range(0)));
    const ViewMapping mapping = bigMappingAt(sc, state.range(1) / 100.0);
    LayoutRenderer renderer;
    renderer.setMapPictures(sc.picture, nullptr);
    LayoutRenderer::Options options = bigOptions(sc);
    QImage target(kViewport, QImage::Format_ARGB32_Premultiplied);
    // The first paint makes the tiles the view needs.
    const auto start = std::chrono::steady_clock::now();
    {
        QPainter painter(&target);
        renderer.render(painter, sc.doc, mapping, options);
    }
    state.counters["first_ms"] =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    for (auto _ : state) {
        QPainter painter(&target);
        renderer.render(painter, sc.doc, mapping, options);
    }
    state.counters["overview_s"] = sc.overviewSeconds;
    state.counters["cache_MB"] = double(sc.picture->cacheBytes()) / (1 << 20);
}

// A drag's repaint: the dragged shape moves one unit right and back on
// alternate repaints, and the repaint covers its old and new areas. The
// third argument is 1 for the view's path while a drag is under way (the
// still part kept in an image, Options::moving) and 0 for a plain repaint.
void BM_BigDraggedShapeRepaint(benchmark::State& state) {
    BigScene& sc = bigScene(int(state.range(0)));
    const ViewMapping mapping = bigMappingAt(sc, state.range(1) / 100.0);
    LayoutRenderer renderer;
    renderer.setMapPictures(sc.picture, nullptr);
    LayoutRenderer::Options options = bigOptions(sc);
    if (state.range(2))
        options.moving = {sc.dragged};
    QRect area = LayoutRenderer::repaintArea(*sc.dragged, mapping, true);
    QImage target(kViewport, QImage::Format_ARGB32_Premultiplied);
    {
        // The tiles, and the image of the still part, as the drag's first
        // repaint makes them.
        QPainter painter(&target);
        renderer.render(painter, sc.doc, mapping, options);
    }
    int step = 1;
    double pixels = 0;
    for (auto _ : state) {
        sc.dragged->offset(step, 0);
        step = -step;
        const QRect now = LayoutRenderer::repaintArea(*sc.dragged, mapping, true);
        options.clip = area.united(now).intersected(QRect(QPoint(0, 0), kViewport));
        area = now;
        QPainter painter(&target);
        renderer.render(painter, sc.doc, mapping, options);
        pixels = double(options.clip.width()) * options.clip.height();
    }
    if (step < 0)
        sc.dragged->offset(-1, 0);
    state.counters["pixels"] = pixels;
    state.counters["layered"] = renderer.lastRenderUsedStillLayer() ? 1 : 0;
}

// Making one tile of a level from the height grid (not cached).
void BM_BigTile(benchmark::State& state) {
    BigScene& sc = bigScene(int(state.range(0)));
    const int level = int(state.range(1));
    const QSize tiles = sc.picture->tileCount(level);
    int n = 0;
    for (auto _ : state) {
        const int c = (tiles.width() / 2 + n) % tiles.width();
        ++n;
        const QRect rect(c * MapPicture::kTileSize, tiles.height() / 2 * MapPicture::kTileSize,
                         MapPicture::kTileSize, MapPicture::kTileSize);
        benchmark::DoNotOptimize(sc.picture->render(level, rect).constBits());
    }
}

// The view as it was: the whole picture as one image, drawn and averaged
// down by the renderer.
void BM_ImageFullRepaint(benchmark::State& state) {
    BigScene& sc = bigScene(int(state.range(0)));
    if (sc.whole.isNull()) {
        sc.whole = sc.picture->render(0, QRect(QPoint(0, 0), sc.picture->size()));
        if (sc.whole.isNull()) {
            state.SkipWithError("no memory for the whole picture");
            return;
        }
    }
    LayoutDocument doc;
    doc.setPreviewImage(sc.whole);
    doc.computePageSize();
    const ViewMapping mapping = bigMappingAt(sc, state.range(1) / 100.0);
    LayoutRenderer renderer;
    LayoutRenderer::Options options;
    options.gridVisible = true;
    QImage target(kViewport, QImage::Format_ARGB32_Premultiplied);
    const auto start = std::chrono::steady_clock::now();
    {
        QPainter painter(&target);
        renderer.render(painter, doc, mapping, options);
    }
    state.counters["first_ms"] =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    for (auto _ : state) {
        QPainter painter(&target);
        renderer.render(painter, doc, mapping, options);
    }
    state.counters["image_MB"] = double(sc.whole.sizeInBytes()) / (1 << 20);
}

BENCHMARK(BM_FullRepaint)
    ->Arg(100)
    ->Arg(400)
    ->Arg(25)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PictureOnlyRepaint)
    ->Arg(100)
    ->Arg(400)
    ->Arg(25)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DraggedShapeRepaint)
    ->Arg(100)
    ->Arg(400)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

// Zooms: about one cell, natural size, between levels, the overview and the
// whole map. The 250-cell map goes first, then the 500-cell one, each made
// once.
void bigZooms250(benchmark::internal::Benchmark* b) {
    for (int zoom : {1600, 100, 40, 12, 1})
        b->Args({250, zoom});
}
void bigZooms500(benchmark::internal::Benchmark* b) {
    for (int zoom : {1600, 100, 40, 12, 1})
        b->Args({500, zoom});
}
BENCHMARK(BM_BigFullRepaint)
    ->Apply(bigZooms250)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BigDraggedShapeRepaint)
    ->Args({250, 100, 0})
    ->Args({250, 1600, 0})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImageFullRepaint)
    ->Apply(bigZooms250)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BigFullRepaint)
    ->Apply(bigZooms500)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BigDraggedShapeRepaint)
    ->ArgsProduct({{500}, {1, 12, 100, 400, 1600, 6400}, {0, 1}})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BigTile)
    ->Args({500, 0})
    ->Args({500, 1})
    ->Args({500, 2})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    scene();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
