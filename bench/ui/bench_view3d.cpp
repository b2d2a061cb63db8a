// Frames per second of the 3D view at 1280 x 800 with the camera moving over
// a map of N x N cells (64 by default; 500 checks that the largest maps open
// and move), drawn by View3DRenderer into an offscreen framebuffer. The
// heights are synthesised: rolling hills with ridges, some below sea level;
// 20000 object boxes of tree, rock and grass sizes, turned, stand on them.
// Each iteration moves the camera a step along a circle around the map's
// middle and draws one frame (glFinish included), so chunks change their
// level of detail as in use. With a second argument of 1 every texture
// square shows one of four land texture pictures of 256 x 256 pixels (as
// found in the game data), else the legend's colours. The label names the
// OpenGL renderer; cpuMsPerFrame is the processor time of the whole process
// a frame (the software renderer's threads included), which varies less
// than fps when others share the machine.
//
// Needs an X display that gives OpenGL 3.3 (Qt's offscreen platform gives
// none): run under xvfb-run, or with DISPLAY set.
//
// Usage: bench_view3d [--benchmark_filter=...]

#include "generator/landbuilder.h"
#include "heightgrid/heightgrid.h"
#include "layout/view3d/scenecontent.h"
#include "plugin/placement.h"
#include "ui/view3drenderer.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFramebufferObject>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include <sys/resource.h>

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 800;

// Heights of cells x cells cells: sums of waves along each axis and along
// the diagonals, cheap enough for a billion nodes.
std::shared_ptr<HeightGrid> hills(int cells) {
    auto grid = std::make_shared<HeightGrid>();
    const int n = cells * 64;
    if (!grid->create({0.0, double(n), double(n), 0.0}, n, n, false, OGRSpatialReference(),
                      HeightGrid::Nodes::Unset))
        return nullptr;
    std::vector<float> across(static_cast<size_t>(n)), up(static_cast<size_t>(n));
    std::vector<float> diagonal(static_cast<size_t>(2 * n));
    for (int k = 0; k < n; ++k) {
        across[size_t(k)] = 400.0f * std::sin(k * 0.011f) + 120.0f * std::sin(k * 0.067f);
        up[size_t(k)] = 380.0f * std::cos(k * 0.009f) + 90.0f * std::sin(k * 0.081f);
    }
    for (int k = 0; k < 2 * n; ++k)
        diagonal[size_t(k)] = 250.0f * std::abs(std::sin(k * 0.004f)) + 40.0f * std::sin(k * 0.2f);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
            grid->setValue(
                i, j,
                int16_t(300.0f + across[size_t(i)] + up[size_t(j)] + diagonal[size_t(i + j)]));
    grid->computeHeightExtents();
    return grid;
}

// Processor time of the whole process, the renderer's threads included:
// steadier than frames per second on a shared machine.
double processSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1.0e-6;
}

struct Scene {
    std::unique_ptr<QOpenGLContext> context;
    std::unique_ptr<QOffscreenSurface> surface;
    std::unique_ptr<QOpenGLFramebufferObject> fbo;
    View3DRenderer renderer;
    QString rendererName;
};

// Four land texture pictures of 256 x 256 pixels, noisy so that their mipmap
// levels differ, and the squares picture numbering them in patches.
void addLandTextures(SceneContent& content) {
    std::mt19937 random(11);
    const QRgb base[4] = {qRgb(200, 180, 120), qRgb(70, 130, 40), qRgb(120, 110, 100),
                          qRgb(90, 70, 50)};
    for (QRgb colour : base) {
        QImage picture(256, 256, QImage::Format_RGBA8888);
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x) {
                const int d = int(random() % 60) - 30;
                picture.setPixel(x, y,
                                 qRgb(std::clamp(qRed(colour) + d, 0, 255),
                                      std::clamp(qGreen(colour) + d, 0, 255),
                                      std::clamp(qBlue(colour) + d, 0, 255)));
            }
        content.landTextures.push_back(picture);
    }
    // Each square has the number of its picture in its alpha and the
    // picture's mean colour.
    QImage& squares = content.squares;
    for (int b = 0; b < squares.height(); ++b)
        for (int a = 0; a < squares.width(); ++a) {
            const int layer = 1 + (a / 3 + b / 5) % 4;
            const QRgb c = base[layer - 1];
            squares.setPixel(a, b, qRgba(qRed(c), qGreen(c), qBlue(c), 255 - layer));
        }
}

// A context, a framebuffer of 1280 x 800 and a renderer over the map.
std::unique_ptr<Scene> makeScene(int cells, bool textured) {
    auto scene = std::make_unique<Scene>();
    QSurfaceFormat format;
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setDepthBufferSize(24);
    scene->context = std::make_unique<QOpenGLContext>();
    scene->context->setFormat(format);
    if (!scene->context->create())
        return nullptr;
    scene->surface = std::make_unique<QOffscreenSurface>();
    scene->surface->setFormat(scene->context->format());
    scene->surface->create();
    if (!scene->context->makeCurrent(scene->surface.get()))
        return nullptr;
    QOpenGLFramebufferObjectFormat fboFormat;
    fboFormat.setAttachment(QOpenGLFramebufferObject::Depth);
    scene->fbo = std::make_unique<QOpenGLFramebufferObject>(QSize(kWidth, kHeight), fboFormat);
    if (!scene->renderer.initialize())
        return nullptr;
    scene->rendererName = scene->renderer.rendererName();

    SceneContent content = SceneContent::build(hills(cells), nullptr);
    if (!content.land)
        return nullptr;
    if (textured)
        addLandTextures(content);
    std::mt19937 random(7);
    const float side = float(cells) * 8192.0f;
    std::uniform_real_distribution<float> where(0.0f, side);
    // Trees, rocks and grass of catalogue sizes, turned every way about Z,
    // the rocks also tilted as on a slope.
    std::array<PlacementPattern, 3> kinds;
    kinds[0].bounds = {-256.0f, -256.0f, -16.0f, 256.0f, 256.0f, 768.0f};
    kinds[1].bounds = {-192.0f, -160.0f, -64.0f, 192.0f, 160.0f, 192.0f};
    kinds[2].bounds = {-48.0f, -48.0f, 0.0f, 48.0f, 48.0f, 64.0f};
    std::uniform_real_distribution<float> turn(0.0f, 6.2832f);
    std::uniform_real_distribution<float> tilt(-0.3f, 0.3f);
    for (int k = 0; k < 20000; ++k) {
        ReferencePose pose;
        pose.positionZ = 2000.0f;
        pose.rotationZ = turn(random);
        if (k % 3 == 1) {
            pose.rotationX = tilt(random);
            pose.rotationY = tilt(random);
        }
        const float x = where(random), y = where(random);
        SceneContent::Box box = SceneContent::objectBox(kinds[size_t(k % 3)], pose, x, y);
        box.color = qRgb(20, 110, 30);
        content.boxes.push_back(box);
    }
    scene->renderer.setContent(std::move(content));
    return scene;
}

void BM_View3DFrames(benchmark::State& state) {
    const int cells = int(state.range(0));
    std::unique_ptr<Scene> scene = makeScene(cells, state.range(1) != 0);
    if (!scene) {
        state.SkipWithError("no OpenGL 3.3 context (run under xvfb-run)");
        return;
    }
    scene->fbo->bind();
    auto* gl = scene->context->extraFunctions();
    const float side = float(cells) * 8192.0f;
    const QVector3D middle(side / 2.0f, side / 2.0f, 0.0f);
    // The camera looks from 3 cells away, 25 degrees down, at a point 1200
    // game units up that circles the map's middle at a quarter of the map's
    // width (16 cells at most).
    const float radius = std::min(side / 4.0f, 16.0f * 8192.0f);
    Camera3D camera;
    camera.setAngles(0.0f, 25.0f);
    camera.setDistance(3.0f * 8192.0f);
    float angle = 0.0f;
    auto place = [&] {
        camera.lookAt(middle +
                      QVector3D(radius * std::cos(angle), radius * std::sin(angle), 1200.0f));
        camera.setAngles(90.0f - angle * 57.2958f, 25.0f);
    };
    place();
    // Everything in view built at its level first.
    for (int k = 0; k < 1000 && scene->renderer.render(camera, {kWidth, kHeight}); ++k) {
    }
    int64_t frames = 0;
    int64_t triangles = 0;
    const double cpuBefore = processSeconds();
    for (auto _ : state) {
        angle += 0.01f; // about 1/600 of the circle a frame
        place();
        scene->renderer.render(camera, {kWidth, kHeight});
        gl->glFinish();
        ++frames;
        triangles += scene->renderer.drawnTriangles();
    }
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    state.counters["cpuMsPerFrame"] =
        1000.0 * (processSeconds() - cpuBefore) / double(std::max<int64_t>(1, frames));
    state.counters["triangles"] = double(triangles) / double(std::max<int64_t>(1, frames));
    state.counters["heldVertices"] = double(scene->renderer.heldVertices());
    state.counters["patches"] = double(scene->renderer.drawnPatches());
    state.SetLabel(scene->rendererName.toStdString());
    scene->fbo->release();
    scene->renderer.release();
}

BENCHMARK(BM_View3DFrames)
    ->Args({64, 0})
    ->Args({64, 1})
    ->Args({500, 0})
    ->Args({500, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(5.0);

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
