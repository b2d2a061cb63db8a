// The 3D view drawn into pictures: a flat land from above in its texture
// colour, lit from its normals and under or over the water by its height;
// the land textures' pictures from the game data, once a texture square; a
// hill's outline where the camera puts its top; an object's box where the
// export puts the object.

#include "heightgrid/heightgrid.h"
#include "layout/rules/rulepreview.h"
#include "layout/rules/rulepreviewpainter.h"
#include "layout/view3d/landtexturelibrary.h"
#include "plugin/placement.h"
#include "support/tempfolder.h"
#include "support/texturefixtures.h"
#include "ui/view3drenderer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

std::shared_ptr<HeightGrid> grid(int cells, const std::function<int(int, int)>& height) {
    auto g = std::make_shared<HeightGrid>();
    const int n = cells * 64;
    g->create({0.0, double(n), double(n), 0.0}, n, n, false);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
            g->setValue(i, j, int16_t(height(i, j)));
    return g;
}

// A preview of one cell painted all over with texture name, holding
// objects of type "Tree" at the given points.
std::shared_ptr<RulePreview> paintedPreview(const std::string& name,
                                            std::vector<RulePreview::Object> objects = {}) {
    auto p = std::make_shared<RulePreview>();
    p->nodeCountX = p->nodeCountY = 64;
    p->squaresX = p->squaresY = 16;
    p->textures = {name};
    p->squares.assign(256, 1);
    p->objectTypes = {"Tree"};
    p->objects = std::move(objects);
    return p;
}

QImage render(const SceneContent& content, const Camera3D& camera, QSize size = {200, 150}) {
    QString error;
    QImage image = View3DRenderer::renderImage(content, camera, size, &error);
    if (image.isNull())
        ADD_FAILURE() << error.toStdString();
    return image;
}

// Skips the test when no OpenGL context can be had at all.
#define REQUIRE_OPENGL()                                                                           \
    do {                                                                                           \
        QString why;                                                                               \
        if (View3DRenderer::renderImage(SceneContent(), Camera3D(), {4, 4}, &why).isNull())        \
            GTEST_SKIP() << "No OpenGL here: " << why.toStdString();                               \
    } while (false)

Camera3D fromAbove(QVector3D target, float distance) {
    Camera3D camera;
    camera.lookAt(target);
    camera.setAngles(0.0f, Camera3D::kMaxPitch);
    camera.setDistance(distance);
    return camera;
}

TEST(View3DRenderer, flatLandShowsItsTextureOverOrUnderTheWater) {
    REQUIRE_OPENGL();
    const QColor grass = RulePreviewPainter::textureColor("Grass");
    // Lit straight from above: the light's height times 0.65, plus 0.35.
    const float lit = 0.35f + 0.65f * QVector3D(-0.4f, -0.5f, 0.77f).normalized().z();
    const struct {
        int height; // height units; 8 game units each
        bool underWater;
    } rows[] = {{100, false}, {-60, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.height);
        const SceneContent content = SceneContent::build(
            grid(1, [&](int, int) { return row.height; }), paintedPreview("Grass"));
        const QImage image =
            render(content, fromAbove({4096.0f, 4096.0f, float(row.height * 8)}, 3000.0f));
        ASSERT_FALSE(image.isNull());
        const QColor centre = image.pixelColor(100, 75);
        if (!row.underWater) {
            EXPECT_NEAR(centre.red(), grass.red() * lit, 3);
            EXPECT_NEAR(centre.green(), grass.green() * lit, 3);
            EXPECT_NEAR(centre.blue(), grass.blue() * lit, 3);
        } else {
            // Water: 55 % of its blue over the land.
            EXPECT_NEAR(centre.blue(), 0.55 * 0.70 * 255 + 0.45 * grass.blue() * lit, 3);
            EXPECT_GT(centre.blue(), centre.green());
        }
    }
}

class View3DTextureTest : public TempFolderTest {
protected:
    View3DTextureTest() : TempFolderTest("vekr-view3d-tex-") {}
};

TEST_F(View3DTextureTest, landShowsTheGameDatasTextureOnceASquareAndTheLegendElsewhere) {
    REQUIRE_OPENGL();
    using namespace texturefixtures;
    // Sand's file is in the game data: 8 x 8 pixels, the west half red and
    // the east half blue (DXT1 blocks west to east, then north row). Grass's
    // is not.
    Bytes halves;
    for (uint16_t colour : {0xF800, 0x001F, 0xF800, 0x001F}) {
        put16(halves, colour);
        put16(halves, 0);
        put32(halves, 0);
    }
    writeBytes(mDir / "data" / "textures" / "tx_sand.dds", ddsBytes(8, 8, {"DXT1"}, halves));
    GameData game;
    game.dataFolders = {{mDir / "data", {}}};
    LandTextureLibrary library(game);

    // The west half of the cell is sand, the east half grass.
    auto preview = paintedPreview("Grass");
    preview->textures = {"Grass", "Sand"};
    preview->textureFiles = {"Tx_Grass.tga", "Tx_Sand.tga"};
    for (int b = 0; b < 16; ++b)
        for (int a = 0; a < 8; ++a)
            preview->squares[size_t(b * 16 + a)] = 2;
    const SceneContent content = SceneContent::build(grid(1, [](int, int) { return 100; }), preview,
                                                     library.load(preview->textureFiles));
    ASSERT_EQ(content.landTextures.size(), 1u);
    const Camera3D camera = fromAbove({4096.0f, 4096.0f, 800.0f}, 3000.0f);
    const QSize size(200, 150);
    const QImage image = render(content, camera, size);
    ASSERT_FALSE(image.isNull());

    const float lit = 0.35f + 0.65f * QVector3D(-0.4f, -0.5f, 0.77f).normalized().z();
    const QColor grass = RulePreviewPainter::textureColor("Grass");
    const QColor red(255, 0, 0), blue(0, 0, 255);
    // The picture repeats every square of 512 game units: red in the west
    // quarter of each sand square, blue in its east quarter.
    const struct {
        float x;
        QColor colour;
    } rows[] = {{6 * 512 + 128, red},  {6 * 512 + 384, blue},  {7 * 512 + 128, red},
                {7 * 512 + 384, blue}, {8 * 512 + 256, grass}, {9 * 512 + 128, grass}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.x);
        QPointF at;
        ASSERT_TRUE(camera.project({row.x, 4096.0f, 800.0f}, size, at));
        const QColor shown = image.pixelColor(at.toPoint());
        EXPECT_NEAR(shown.red(), row.colour.red() * lit, 4);
        EXPECT_NEAR(shown.green(), row.colour.green() * lit, 4);
        EXPECT_NEAR(shown.blue(), row.colour.blue() * lit, 4);
    }
}

TEST(View3DRenderer, aHillsOutlineIsWhereTheCameraPutsItsTop) {
    REQUIRE_OPENGL();
    // A cone 1000 units high (8000 game units) on node (64, 64) of 2 x 2 cells.
    auto hill = grid(2, [](int i, int j) {
        return int(std::max(0.0, 1000.0 - 40.0 * std::hypot(i - 64.0, j - 64.0))) + 10;
    });
    const SceneContent content = SceneContent::build(hill, nullptr);
    Camera3D camera;
    camera.lookAt({8192.0f, 8192.0f, 4000.0f});
    camera.setAngles(0.0f, 0.0f); // from the south, level
    camera.setDistance(30000.0f);
    const QSize size(200, 150);
    const QImage image = render(content, camera, size);
    ASSERT_FALSE(image.isNull());
    QPointF top;
    ASSERT_TRUE(camera.project({8192.0f, 8192.0f, 8080.0f}, size, top));
    auto isSky = [&](int x, int y) {
        const QColor c = image.pixelColor(x, y);
        return std::abs(c.red() - 158) < 6 && std::abs(c.blue() - 230) < 6;
    };
    const int x = int(top.x());
    EXPECT_TRUE(isSky(x, int(top.y()) - 3));
    EXPECT_FALSE(isSky(x, int(top.y()) + 3));
    // The slopes fall away on both sides: sky beside the top.
    EXPECT_TRUE(isSky(x - 30, int(top.y()) + 3));
    EXPECT_TRUE(isSky(x + 30, int(top.y()) + 3));
}

TEST(View3DRenderer, anObjectsBoxStandsWhereItIsExported) {
    REQUIRE_OPENGL();
    const RulePreview::Object tree{3000.0, 5000.0, 0};
    const SceneContent content =
        SceneContent::build(grid(1, [](int, int) { return 20; }), paintedPreview("Sand", {tree}));
    ASSERT_EQ(content.boxes.size(), 1u);
    const Camera3D camera = fromAbove({4096.0f, 4096.0f, 160.0f}, 4000.0f);
    const QSize size(200, 150);
    const QImage image = render(content, camera, size);
    ASSERT_FALSE(image.isNull());
    QPointF at;
    ASSERT_TRUE(camera.project({3000.0f, 5000.0f, 160.0f + SceneContent::kBoxHeight}, size, at));
    const QColor treeColor = RulePreviewPainter::objectColor("Tree");
    const QColor shown = image.pixelColor(at.toPoint());
    const float lit = 0.45f + 0.55f * QVector3D(-0.4f, -0.5f, 0.77f).normalized().z();
    EXPECT_NEAR(shown.green(), treeColor.green() * lit, 4);
    EXPECT_NEAR(shown.red(), treeColor.red() * lit, 4);
    // Off the box: sand.
    const QColor sand = image.pixelColor(at.toPoint() + QPoint(12, 0));
    EXPECT_GT(sand.red(), sand.green());
}

TEST(View3DRenderer, aBoxIsItsBoundsScaledAndTurnedAsExported) {
    REQUIRE_OPENGL();
    // A log 600 long (900 at scale 1.5) along its own X and 32 wide: it
    // covers the points 350 units along X unturned, along Y turned 90
    // degrees, and never the points beside it.
    PlacementPattern log;
    log.name = "log";
    log.kind = PlacementPattern::kObject;
    log.bounds = {-300.0f, -16.0f, 0.0f, 300.0f, 16.0f, 64.0f};
    log.scale = 1.5f;
    const struct {
        double degrees;
        QVector3D covered, bare;
    } rows[] = {{0.0, {350.0f, 0.0f, 0.0f}, {0.0f, 350.0f, 0.0f}},
                {90.0, {0.0f, 350.0f, 0.0f}, {350.0f, 0.0f, 0.0f}}};
    const QVector3D at(4000.0f, 4000.0f, 160.0f + 64.0f * 1.5f); // on the log's top
    const Camera3D camera = fromAbove({4096.0f, 4096.0f, 160.0f}, 4000.0f);
    const QSize size(200, 150);
    const QColor treeColor = RulePreviewPainter::objectColor("Tree");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.degrees);
        log.rotationZ = row.degrees * 3.14159265358979323846 / 180.0;
        auto preview = paintedPreview("Sand", {{at.x(), at.y(), 0, 0}});
        preview->objectPatterns = {log};
        const SceneContent content =
            SceneContent::build(grid(1, [](int, int) { return 20; }), preview);
        const QImage image = render(content, camera, size);
        ASSERT_FALSE(image.isNull());
        auto isLog = [&](const QVector3D& offset) {
            QPointF p;
            EXPECT_TRUE(camera.project(at + offset, size, p));
            const QColor c = image.pixelColor(p.toPoint());
            return std::abs(c.green() - treeColor.green() * 0.45 -
                            treeColor.green() * 0.55 *
                                QVector3D(-0.4f, -0.5f, 0.77f).normalized().z()) < 5 &&
                   c.red() < c.green();
        };
        EXPECT_TRUE(isLog({}));
        EXPECT_TRUE(isLog(row.covered));
        EXPECT_TRUE(isLog(-row.covered));
        EXPECT_FALSE(isLog(row.bare));
        EXPECT_FALSE(isLog(-row.bare));
        // Just beyond its scaled end.
        EXPECT_FALSE(isLog(row.covered * (480.0f / 350.0f)));
    }
}

} // namespace
