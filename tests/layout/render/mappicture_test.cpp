// The map picture drawn in pieces: its level-0 tiles against the generator's
// preview bitmap and the relief image, the levels above, the cache, and the
// renderer drawing through tiles as it draws the whole picture.

#include "generator/mapgenerator.h"
#include "heightgrid/heightgrid.h"
#include "layout/model/layoutdocument.h"
#include "layout/render/layoutrenderer.h"
#include "layout/render/mapimages.h"
#include "layout/render/mappicture.h"

#include "support/flatmap.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// Land with every feature of the preview: the sea band, contour lines, flat
// and steep slopes, a void-free int16 grid as an import leaves it.
int terrain(int x, int y) {
    return int(std::lround(300.0 * std::sin(x * 0.05) * std::cos(y * 0.07) + (x % 37) * 3 +
                           (y * y) % 11 - 40));
}

// The map generator's grid, shared without owning it (the generator outlives
// the pictures of a test).
std::shared_ptr<const HeightGrid> shared(MapGenerator& map) {
    return std::shared_ptr<const HeightGrid>(std::shared_ptr<void>(), map.heightGrid());
}

// Level-0 tiles laid side by side.
QImage fromTiles(MapPicture& picture) {
    QImage whole(picture.size(), QImage::Format_RGB32);
    QPainter painter(&whole);
    const QSize tiles = picture.tileCount(0);
    for (int r = 0; r < tiles.height(); ++r)
        for (int c = 0; c < tiles.width(); ++c)
            painter.drawImage(c * MapPicture::kTileSize, r * MapPicture::kTileSize,
                              picture.tile(0, c, r));
    return whole;
}

struct LookRow {
    const char* name;
    bool seaLevel;
    bool elevationLines;
    bool flatMap;
};

TEST(MapPicture, previewTilesMatchTheGeneratorsPreviewByteForByte) {
    const LookRow rows[] = {
        {"everything", true, true, false},
        {"noSea", false, true, false},
        {"noContours", true, false, false},
        {"flat", true, true, true},
    };
    for (const LookRow& row : rows) {
        SCOPED_TRACE(row.name);
        MapGenerator map;
        ASSERT_TRUE(importFlatMap(map, 5, 3)); // 320 x 192 nodes: two tiles across
        HeightGrid& grid = *map.heightGrid();
        for (int y = 0; y < grid.rows(); ++y)
            for (int x = 0; x < grid.columns(); ++x)
                grid.setValue(x, y, int16_t(row.flatMap ? 7 : terrain(x, y)));
        map.settings().showSeaLevel = row.seaLevel;
        map.settings().showElevationLines = row.elevationLines;
        testing::internal::CaptureStderr();
        map.renderPreview(1.0f);
        MapPicture::Look look;
        look.seaLevel = row.seaLevel;
        look.elevationLines = row.elevationLines;
        look.flat = map.measurePreviewHeights();
        testing::internal::GetCapturedStderr();
        const QImage before = previewImageFromBitmap(map.previewBitmap());

        MapPicture picture(shared(map), look);
        ASSERT_EQ(picture.size(), QSize(319, 191));
        EXPECT_EQ(picture.overviewLevel(), 0);
        EXPECT_EQ(picture.tileCount(0), QSize(2, 1));
        const QImage tiled = fromTiles(picture);
        ASSERT_EQ(tiled.size(), before.size());
        EXPECT_EQ(tiled, before);
        EXPECT_EQ(picture.overview(), before);
        // Any rectangle, not only whole tiles.
        EXPECT_EQ(picture.render(0, QRect(5, 17, 250, 90)), before.copy(5, 17, 250, 90));
    }
}

TEST(MapPicture, reliefTilesMatchTheReliefImageByteForByte) {
    HeightGrid grid;
    ASSERT_TRUE(grid.create({0.0, 299.0, 299.0, 0.0}, 300, 300, true));
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 300; ++x)
            grid.setFloatValue(x, y, float(terrain(x, y)) * 1.5f);
    grid.setFloatValue(100, 100, float(kVoidHeight));
    const QImage before = reliefImage(grid);
    MapPicture::Look look;
    look.mode = MapPicture::Mode::Relief;
    MapPicture picture(std::shared_ptr<const HeightGrid>(std::shared_ptr<void>(), &grid), look);
    EXPECT_EQ(fromTiles(picture), before);
}

// A picture one pixel wider than an overview may be: level 1 is its overview.
struct WidePicture {
    HeightGrid grid;
    std::unique_ptr<MapPicture> picture;

    explicit WidePicture(size_t budget = MapPicture::kDefaultBudget) {
        grid.create({0.0, 99.0, 4097.0, 0.0}, 4098, 100, true);
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 4098; ++x)
                grid.setFloatValue(x, y, float(terrain(x, y)));
        picture = std::make_unique<MapPicture>(
            std::shared_ptr<const HeightGrid>(std::shared_ptr<void>(), &grid), MapPicture::Look{},
            budget);
    }
};

TEST(MapPicture, levelsAverageTheLevelBelow) {
    WidePicture wide;
    MapPicture& picture = *wide.picture;
    ASSERT_EQ(picture.size(), QSize(4097, 99));
    EXPECT_EQ(picture.overviewLevel(), 1);
    EXPECT_EQ(picture.levelSize(1), QSize(2049, 50));
    const QImage full = picture.render(0, QRect(QPoint(0, 0), picture.size()));
    const QImage overview = picture.overview();
    ASSERT_EQ(overview.size(), QSize(2049, 50));
    auto average = [&](int x0, int y0, int w, int h) {
        int sums[3] = {0, 0, 0};
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x) {
                sums[0] += qRed(full.pixel(x, y));
                sums[1] += qGreen(full.pixel(x, y));
                sums[2] += qBlue(full.pixel(x, y));
            }
        const int n = w * h;
        return qRgb((sums[0] + n / 2) / n, (sums[1] + n / 2) / n, (sums[2] + n / 2) / n);
    };
    EXPECT_EQ(overview.pixel(0, 0), average(0, 0, 2, 2));
    EXPECT_EQ(overview.pixel(700, 20), average(1400, 40, 2, 2));
    // The last column and row cover what is left.
    EXPECT_EQ(overview.pixel(2048, 10), average(4096, 20, 1, 2));
    EXPECT_EQ(overview.pixel(30, 49), average(60, 98, 2, 1));
}

TEST(MapPicture, theCacheKeepsTheTilesUsedLast) {
    // The wide picture's tiles are 99 pixels high.
    const size_t tileBytes = size_t(MapPicture::kTileSize) * 99 * 4;
    WidePicture wide(2 * tileBytes);
    MapPicture& picture = *wide.picture;
    const QImage first = picture.tile(0, 0, 0);
    picture.tile(0, 1, 0);
    EXPECT_EQ(picture.tile(0, 0, 0), first); // used again: now the newer
    picture.tile(0, 2, 0);
    EXPECT_EQ(picture.cachedTileCount(), 2);
    EXPECT_LE(picture.cacheBytes(), 2 * tileBytes);
    EXPECT_FALSE(picture.cachedTile(0, 0, 0).isNull());
    EXPECT_TRUE(picture.cachedTile(0, 1, 0).isNull());
    EXPECT_FALSE(picture.cachedTile(0, 2, 0).isNull());
}

// A paused picture's worker makes nothing that the screen wished for; it
// makes all of it once the pause ends, and a piece asked for directly is
// made in the meantime.
TEST(MapPicture, aPausedWorkerMakesTheWishesOnlyOnceItGoesOn) {
    WidePicture wide;
    MapPicture& picture = *wide.picture;
    std::mutex mutex;
    std::condition_variable signal;
    int ready = 0;
    picture.setReadyCallback([&] {
        std::lock_guard lock(mutex);
        ++ready;
        signal.notify_all();
    });
    picture.setPaused(true);
    EXPECT_TRUE(picture.isPaused());
    picture.request(true, {{0, 3, 0}, {0, 4, 0}});
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(picture.cachedTile(0, 3, 0).isNull());
    EXPECT_TRUE(picture.overviewIfMade().isNull());
    EXPECT_FALSE(picture.tile(0, 1, 0).isNull());

    picture.setPaused(false);
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(signal.wait_for(lock, std::chrono::minutes(2), [&] { return ready >= 3; }));
    }
    picture.setReadyCallback(nullptr);
    EXPECT_FALSE(picture.cachedTile(0, 3, 0).isNull());
    EXPECT_FALSE(picture.cachedTile(0, 4, 0).isNull());
    EXPECT_FALSE(picture.overviewIfMade().isNull());
}

// The renderer drawing the picture through tiles paints the pixels it
// paints from the whole picture, at natural size and enlarged.
TEST(MapPicture, theRendererDrawsTilesAsTheWholePicture) {
    WidePicture wide;
    auto picture = std::shared_ptr<MapPicture>(std::move(wide.picture));
    const QImage whole = picture->render(0, QRect(QPoint(0, 0), picture->size()));
    for (const double scale : {1.0, 4.0, 2.5}) {
        SCOPED_TRACE(scale);
        LayoutDocument doc;
        doc.setPreviewImage(whole);
        doc.computePageSize();
        ViewMapping mapping;
        mapping.setDpi(100, 100);
        mapping.setPageSize(QSize(doc.pageWidth(), doc.pageHeight()));
        mapping.setViewportSize(QSize(700, 300));
        mapping.setScale(scale);
        mapping.centreOn(QPointF(255.3, 10));
        auto paint = [&](LayoutRenderer& renderer) {
            QImage image(700, 300, QImage::Format_RGB32);
            QPainter painter(&image);
            renderer.render(painter, doc, mapping, LayoutRenderer::Options());
            return image;
        };
        LayoutRenderer plain;
        const QImage expected = paint(plain);
        LayoutRenderer tiled;
        tiled.setMapPictures(picture, nullptr);
        doc.setPreviewSize(whole.size());
        EXPECT_EQ(paint(tiled), expected);
    }
}

TEST(MapPicture, anEmptyGridHasNoPicture) {
    HeightGrid tiny;
    ASSERT_TRUE(tiny.create({0.0, 0.0, 1.0, 0.0}, 2, 1, true));
    MapPicture picture(std::shared_ptr<const HeightGrid>(std::shared_ptr<void>(), &tiny),
                       MapPicture::Look{});
    EXPECT_TRUE(picture.isEmpty());
    EXPECT_TRUE(picture.overview().isNull());
    MapPicture none(nullptr, MapPicture::Look{});
    EXPECT_TRUE(none.isEmpty());
}

} // namespace
