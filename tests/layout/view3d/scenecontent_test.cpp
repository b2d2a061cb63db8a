// What the 3D view shows of a rule preview: texture squares in the legend's
// colours with the default land between them, boxes on the ground in their
// type's colour, and the preview's shaped land in place of the map's.

#include "generator/landbuilder.h"
#include "heightgrid/heightgrid.h"
#include "layout/rules/rulepreview.h"
#include "layout/rules/rulepreviewpainter.h"
#include "layout/view3d/scenecontent.h"

#include <gtest/gtest.h>

namespace {

std::shared_ptr<HeightGrid> slopeGrid(int cells, int rise) {
    auto grid = std::make_shared<HeightGrid>();
    const int n = cells * 64;
    grid->create({0.0, double(n), double(n), 0.0}, n, n, false);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
            grid->setValue(i, j, int16_t(i * rise));
    return grid;
}

// One cell: grass on square (2, 3), sand on (15, 0), a tree and a rock.
std::shared_ptr<RulePreview> preview() {
    auto p = std::make_shared<RulePreview>();
    p->nodeCountX = p->nodeCountY = 64;
    p->squaresX = p->squaresY = 16;
    p->squares.assign(256, 0);
    p->textures = {"AB_Grass", "Sand"};
    p->squares[3 * 16 + 2] = 1;
    p->squares[0 * 16 + 15] = 2;
    p->objectTypes = {"Rock", "Tree"};
    p->objects = {{1000.0, 2000.0, 1}, {64.0 * 40, 128.0 * 7, 0}};
    p->serial = 42;
    return p;
}

TEST(SceneContent, squaresShowTheLegendColours) {
    const SceneContent content = SceneContent::build(slopeGrid(1, 2), preview());
    ASSERT_EQ(content.squares.size(), QSize(16, 16));
    EXPECT_EQ(content.previewSerial, 42u);
    const struct {
        int a, b;
        QColor color;
    } rows[] = {
        {2, 3, RulePreviewPainter::textureColor("AB_Grass")},
        {15, 0, RulePreviewPainter::textureColor("Sand")},
        {0, 0, SceneContent::defaultLandColor()},
        {2, 12, SceneContent::defaultLandColor()}, // (2, 3) counted from the north
    };
    for (const auto& row : rows)
        EXPECT_EQ(content.squares.pixel(row.a, row.b), row.color.rgba()) << row.a << "," << row.b;

    // Without a preview the land is all default; a large map gets blocks.
    const QImage plain = SceneContent::squaresPicture(nullptr, 3, 2);
    EXPECT_EQ(plain.size(), QSize(48, 32));
    EXPECT_EQ(plain.pixel(47, 31), SceneContent::defaultLandColor().rgba());
    EXPECT_EQ(SceneContent::squaresPicture(nullptr, 300, 10).size(), QSize(2400, 80));
    EXPECT_EQ(SceneContent::squaresPicture(nullptr, 500, 100).size(), QSize(4000, 800));
}

TEST(SceneContent, squaresNumberTheTexturesFoundInTheirAlpha) {
    // A picture for Sand only, half yellow and half blue: its square says
    // layer 1 and has the picture's mean colour; grass keeps its legend
    // colour.
    QImage sand(4, 4, QImage::Format_RGBA8888);
    sand.fill(QColor(255, 255, 0));
    for (int y = 0; y < 4; ++y)
        for (int x = 2; x < 4; ++x)
            sand.setPixelColor(x, y, QColor(0, 0, 255));
    EXPECT_EQ(SceneContent::meanColor(sand), qRgb(127, 127, 127));
    const SceneContent content = SceneContent::build(slopeGrid(1, 2), preview(), {QImage(), sand});
    ASSERT_EQ(content.landTextures.size(), 1u);
    EXPECT_EQ(content.landTextures[0].cacheKey(), sand.cacheKey());
    EXPECT_EQ(content.squares.pixel(2, 3), RulePreviewPainter::textureColor("AB_Grass").rgba());
    EXPECT_EQ(content.squares.pixel(15, 0), qRgba(127, 127, 127, 255 - 1));
    EXPECT_EQ(qAlpha(content.squares.pixel(0, 0)), 255);
}

TEST(SceneContent, boxesStandOnTheLandTheRulesShaped) {
    const auto map = slopeGrid(1, 2);
    auto shaped = preview();
    shaped->land = slopeGrid(1, 5);
    for (const auto& p : {preview(), shaped}) {
        const HeightGrid& land = p->land ? *p->land : *map;
        const SceneContent content = SceneContent::build(map, p);
        EXPECT_EQ(content.land.get(), &land);
        ASSERT_EQ(content.boxes.size(), 2u);
        const SceneContent::Box& tree = content.boxes[0];
        EXPECT_EQ(tree.x, 1000.0f);
        EXPECT_EQ(tree.y, 2000.0f);
        EXPECT_FLOAT_EQ(tree.z, float(LandBuilder::groundHeight(land, 1000.0, 2000.0)));
        EXPECT_EQ(tree.color, RulePreviewPainter::objectColor("Tree").rgba());
        EXPECT_EQ(content.boxes[1].color, RulePreviewPainter::objectColor("Rock").rgba());
    }
    EXPECT_GT(SceneContent::build(map, shaped).boxes[0].z,
              SceneContent::build(map, preview()).boxes[0].z);
}

} // namespace
