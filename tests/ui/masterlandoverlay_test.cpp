// The masters' land over the layout view, and the Export Map dialog's
// fields for it.

#include "ui/dialogs.h"
#include "ui/masterlandoverlay.h"

#include "../support/flatmap.h"
#include "generator/mapgenerator.h"
#include "layout/render/viewmapping.h"
#include "plugin/masterland.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// A master holding only the grid positions of its land cells.
std::shared_ptr<MasterLand> landAt(const std::vector<std::pair<int, int>>& cells) {
    std::vector<unsigned char> bytes = {'T', 'E', 'S', '3', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (const auto& [x, y] : cells) {
        const unsigned char land[] = {'L', 'A', 'N', 'D', 16,  0,   0,   0,   0, 0, 0, 0,
                                      0,   0,   0,   0,   'I', 'N', 'T', 'V', 8, 0, 0, 0};
        bytes.insert(bytes.end(), std::begin(land), std::end(land));
        for (const int v : {x, y})
            for (int k = 0; k < 4; ++k)
                bytes.push_back(static_cast<unsigned char>(uint32_t(v) >> (8 * k)));
    }
    auto result = std::make_shared<MasterLand>();
    std::string error;
    EXPECT_TRUE(result->readBytes(bytes.data(), bytes.size(), "M.esm", error)) << error;
    return result;
}

// Coloured pixels of a device rectangle.
int painted(const QImage& image, const QRect& area) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += image.pixel(x, y) != qRgb(0, 0, 0);
    return n;
}

} // namespace

// A 2 x 2 cell map at the origin, 2 pixels a node: the master cell under its
// north-east cell is hatched while skipping, outlined only while merging;
// cells without master land stay as they were.
TEST(MasterLandOverlay, outlinesMasterCellsAndHatchesThoseSkipped) {
    MapGenerator map;
    ASSERT_TRUE(importFlatMap(map, 2, 2));
    map.setMasterLand(landAt({{1, 1}, {2, 0}}));
    ViewMapping mapping;
    mapping.setDpi(96, 96);
    mapping.setPageSize({128, 128});
    mapping.setViewportSize({256, 256});
    mapping.setScale(2.0 * 100.0 / 96.0);
    const QRect northEast(132, 4, 120, 120);
    const QRect southWest(4, 132, 120, 120);
    for (const ExistingLand existing : {ExistingLand::Skip, ExistingLand::Merge}) {
        map.setExistingLand(existing);
        QImage image(256, 256, QImage::Format_RGB32);
        image.fill(Qt::black);
        QPainter painter(&image);
        MasterLandOverlay().paint(painter, mapping, map, 128, 128);
        painter.end();
        EXPECT_EQ(painted(image, southWest), 0);
        if (existing == ExistingLand::Skip)
            EXPECT_GT(painted(image, northEast), 1000);
        else
            EXPECT_EQ(painted(image, northEast), 0);
        // The outline runs along the cell's edge.
        EXPECT_GT(painted(image, QRect(128, 0, 128, 3)) + painted(image, QRect(127, 0, 3, 128)),
                  20);
    }
}

TEST(ExportDialog, keepsTheMastersTheChoiceAndTheBand) {
    ExportSettings values{"Cell", 1, 2};
    values.masters = {"/data/Morrowind.esm", "/data/Big Mod.esp"};
    values.existing = ExistingLand::Merge;
    values.blend = 12;
    values.blendTextures = true;
    ExportDialog dialog(values);
    EXPECT_EQ(dialog.values(), values);
    values.existing = ExistingLand::Replace;
    values.masters.clear();
    values.blend = 0;
    EXPECT_EQ(ExportDialog(values).values(), values);
}
