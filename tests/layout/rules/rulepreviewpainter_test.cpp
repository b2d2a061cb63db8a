// The rule preview drawn over the map without a window: texture squares in
// their colours over their nodes, object dots at their positions, the legend
// in the corner, and nothing outside the clip.

#include "layout/render/viewmapping.h"
#include "layout/rules/rulepreview.h"
#include "layout/rules/rulepreviewpainter.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

namespace {

// A map of 64 x 64 nodes on a page of 64 x 64 units: one texture square (2, 3)
// of "Sand" and one tree on node (40, 20).
RulePreview smallPreview() {
    RulePreview p;
    p.nodeCountX = p.nodeCountY = 64;
    p.pageWidth = p.pageHeight = 64;
    p.squaresX = p.squaresY = 16;
    p.squares.assign(16 * 16, 0);
    p.textures = {"Sand"};
    p.squares[3 * 16 + 2] = 1;
    p.objectTypes = {"Tree"};
    p.objects.push_back({40 * 128.0, 20 * 128.0, 0});
    p.counts[2] = {1, 1};
    return p;
}

// Four pixels to the unit, the whole page in a 256 x 256 viewport.
ViewMapping mapping() {
    ViewMapping m;
    m.setDpi(96, 96);
    m.setPageSize({64, 64});
    m.setViewportSize({256, 256});
    m.setScale(4.0 * 100.0 / 96.0);
    return m;
}

QImage paint(const RulePreview& preview, const QRect& clip, bool legend) {
    QImage image(256, 256, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    paintRulePreview(painter, preview, mapping(), clip, legend);
    return image;
}

TEST(RulePreviewPainter, squaresAndDotsSitOnTheirNodes) {
    const RulePreview preview = smallPreview();
    const ViewMapping m = mapping();
    const QImage image = paint(preview, QRect(), false);

    // Square (2, 3) covers nodes 8..11 x 12..15: layout x -24..-20, y -20..-16.
    const QPoint inSquare = m.toDevice(QPointF(-22, -18)).toPoint();
    QColor sand = RulePreviewPainter::textureColor("Sand");
    const QColor shown = image.pixelColor(inSquare);
    const double a = RulePreviewPainter::kTextureAlpha / 255.0;
    EXPECT_NEAR(shown.red(), sand.red() * a + 255 * (1 - a), 2);
    EXPECT_NEAR(shown.green(), sand.green() * a + 255 * (1 - a), 2);
    EXPECT_NEAR(shown.blue(), sand.blue() * a + 255 * (1 - a), 2);
    // The neighbouring squares stay bare.
    for (const QPointF p :
         {QPointF(-26, -18), QPointF(-18, -18), QPointF(-22, -14), QPointF(-22, -22)})
        EXPECT_EQ(image.pixel(m.toDevice(p).toPoint()), qRgb(255, 255, 255)) << p.x() << p.y();

    // The tree's dot at the centre of node (40, 20)'s square: layout (8.5, -11.5).
    const QPoint dot = m.toDevice(QPointF(8.5, -11.5)).toPoint();
    EXPECT_EQ(image.pixel(dot), RulePreviewPainter::objectColor("Tree").rgb());
    EXPECT_EQ(image.pixel(m.toDevice(QPointF(14.5, -11.5)).toPoint()), qRgb(255, 255, 255));
}

TEST(RulePreviewPainter, theLegendSitsTopRightAndTheClipHoldsEverything) {
    const RulePreview preview = smallPreview();
    const QImage withLegend = paint(preview, QRect(), true);
    const QImage without = paint(preview, QRect(), false);
    int changedTopRight = 0;
    int changedElsewhere = 0;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            (x > 128 && y < 80 ? changedTopRight : changedElsewhere) +=
                withLegend.pixel(x, y) != without.pixel(x, y);
    EXPECT_GT(changedTopRight, 200);
    EXPECT_EQ(changedElsewhere, 0);

    // A clip away from the square and the dot paints nothing.
    const QImage clipped = paint(preview, QRect(200, 200, 40, 40), true);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            ASSERT_EQ(clipped.pixel(x, y), qRgb(255, 255, 255)) << x << "," << y;
}

TEST(RulePreviewPainter, coloursFollowTheWordsOfTheNamesAndStay) {
    EXPECT_EQ(RulePreviewPainter::textureColor("Tx_sand_01"),
              RulePreviewPainter::textureColor("Tx_sand_01"));
    EXPECT_GT(RulePreviewPainter::textureColor("AI_Grass").green(),
              RulePreviewPainter::textureColor("AI_Grass").red());
    EXPECT_NE(RulePreviewPainter::textureColor("Rock_Brown"),
              RulePreviewPainter::textureColor("AI_Clover"));
    EXPECT_GT(RulePreviewPainter::objectColor("Tree").green(),
              RulePreviewPainter::objectColor("Tree").red());
}

} // namespace
