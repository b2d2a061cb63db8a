// Repainting the layout view of a 64 x 64-cell map (a 4095 x 4095 preview)
// with 200 shapes: the whole 1600 x 1000 viewport, and the area of one shape
// being dragged, at zoom 1 and 4 (96 pixels per inch); the argument is the
// zoom in percent. At 25 % the whole map shows, averaged down once.

#include "layout/model/boxshape.h"
#include "layout/model/layoutdocument.h"
#include "layout/model/polyshape.h"
#include "layout/model/textshape.h"
#include "layout/render/layoutrenderer.h"

#include <QGuiApplication>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <memory>
#include <random>

namespace {

constexpr int kPage = 64 * 64 - 1;
constexpr QSize kViewport(1600, 1000);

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
        auto r = std::make_unique<BoxShape>(LayoutRect(-30, 20, 30, -20));
        DrawStyle s = r->style();
        s.styleFlags = 3;
        s.fillKind = 0;
        s.transparency = 65;
        r->setStyle(s);
        dragged = doc.add(std::move(r));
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
