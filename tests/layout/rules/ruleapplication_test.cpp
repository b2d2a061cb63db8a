// Region masks and rule application: the area and rectangle of every shape
// kind, the layout-to-node mapping, the rule engine's mask and the export
// road over the shapes of a layout.

#include "base/logsink.h"
#include "generator/mapgenerator.h"
#include "heightgrid/heightgrid.h"
#include "layout/model/boxshape.h"
#include "layout/model/embeddedshape.h"
#include "layout/model/layoutdocument.h"
#include "layout/model/polyshape.h"
#include "layout/model/textshape.h"
#include "layout/rules/ruleapplication.h"
#include "layout/rules/shapearea.h"
#include "plugin/placementstore.h"
#include "rules/ruleset.h"

#include "support/flatmap.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The mask the rule engine holds, as rows of '#' (set) and '.', north row
// first, so expectations read like a picture of the layout.
std::string maskPicture(const RuleSet& rules, int width, int height) {
    std::string out;
    for (int j = height - 1; j >= 0; --j) {
        for (int i = 0; i < width; ++i)
            out += rules.getMask(i, j) ? '#' : '.';
        out += '\n';
    }
    return out;
}

std::string areaPicture(const ShapeArea& area) {
    RuleSet rules;
    fillRuleMask(area, rules);
    return maskPicture(rules, area.rect().width(), area.rect().height());
}

std::unique_ptr<PolyShape> poly(uint8_t kind, const std::vector<QPoint>& points) {
    auto p = std::make_unique<PolyShape>();
    p->setPolyKind(kind);
    p->setPoints(points);
    return p;
}

std::unique_ptr<BoxShape> rect(uint8_t shape, const LayoutRect& position) {
    auto r = std::make_unique<BoxShape>(position);
    r->setShape(shape);
    return r;
}

// ---- The area of each shape kind ----

TEST(ShapeArea, layoutOfFourByTwoCellsMapsItsCornersOntoTheEndNodes) {
    // A map of 4 x 2 cells has a preview (and a page) of 255 x 127 units.
    const NodeRect corners = layoutToNodes(LayoutRect(-127, 63, 127, -63), 255, 127);
    EXPECT_EQ(corners, (NodeRect{0.0, 126.0, 254.0, 0.0}));
    // Halves truncate toward zero, also for a page of even size.
    EXPECT_EQ(layoutToNodes(LayoutRect(0, 0, 0, 0), 256, 128),
              (NodeRect{128.0, 64.0, 128.0, 64.0}));
}

TEST(ShapeArea, rectangleOfTwentyUnitsGivesAFullTwentyByTwentyMask) {
    const auto shape = rect(BoxShape::Rectangle, LayoutRect(-10, 10, 10, -10));
    const ShapeArea area(*shape);
    EXPECT_EQ(area.test(), ShapeArea::Test::Intersection);
    EXPECT_EQ(area.rect(), LayoutRect(-10, 10, 10, -10));

    RuleSet rules;
    fillRuleMask(area, rules);
    for (int i = 0; i < 20; ++i)
        for (int j = 0; j < 20; ++j)
            ASSERT_EQ(rules.getMask(i, j), 1) << i << "," << j;
    // The east and north edges lie outside the mask.
    EXPECT_EQ(rules.getMask(20, 0), 0);
    EXPECT_EQ(rules.getMask(0, 20), 0);

    EXPECT_EQ(layoutToNodes(area.rect(), 255, 127), (NodeRect{117.0, 73.0, 137.0, 53.0}));
}

TEST(ShapeArea, rectangleStoredUpsideDownIsNormalised) {
    const auto shape = rect(BoxShape::Rectangle, LayoutRect(10, -10, -10, 10));
    EXPECT_EQ(ShapeArea(*shape).rect(), LayoutRect(-10, 10, 10, -10));
}

TEST(ShapeArea, polylineIsTrueOnlyAlongItsSegments) {
    // Up the diagonal to (4, 4), then down to (8, 0). A unit square counts
    // when the segment passes through it or touches its south-west corner;
    // its north and east edges belong to the next squares.
    const auto line = poly(PolyShape::Polyline, {{0, 0}, {4, 4}, {8, 0}});
    RecordingLogSink log;
    const ShapeArea area(*line, &log);
    EXPECT_EQ(log.text(), "IS POLYLINE\nPOINT 0,0\nPOINT 4,4\nPOINT 8,0\n");
    EXPECT_EQ(area.rect(), LayoutRect(0, 4, 8, 0));
    EXPECT_EQ(areaPicture(area), "...###..\n"
                                 "..#..##.\n"
                                 ".#....##\n"
                                 "#......#\n");
}

TEST(ShapeArea, straightPolylineCoversTheRowOrColumnItRunsAlong) {
    const auto across = poly(PolyShape::Polyline, {{0, 2}, {5, 2}});
    const ShapeArea row(*across);
    EXPECT_EQ(row.rect(), LayoutRect(0, 3, 5, 2));
    EXPECT_EQ(areaPicture(row), "#####\n");

    const auto upward = poly(PolyShape::Polyline, {{3, -1}, {3, 2}});
    const ShapeArea column(*upward);
    EXPECT_EQ(column.rect(), LayoutRect(3, 2, 4, -1));
    EXPECT_EQ(areaPicture(column), "#\n#\n#\n");
}

// A scribble: count points back and forth over a square of side units, as
// a hand draws with the polyline tool.
std::vector<QPoint> scribble(int count, int side) {
    std::vector<QPoint> points;
    for (int k = 0; k < count; ++k)
        points.emplace_back(int(side / 2 * (1 + std::sin(k * 0.37))),
                            int(side / 2 * (1 + std::cos(k * 0.11 + std::sin(k * 0.05)))));
    return points;
}

// Whether the centre of point (x, y)'s square lies inside the polygon, on
// its own: the crossings of the square's centre row left of its centre.
bool centreInside(const QPolygonF& p, bool evenOdd, int64_t x, int64_t y) {
    const double xc = double(x) + 0.5;
    const double yc = double(y) + 0.5;
    int count = 0;
    int winding = 0;
    for (qsizetype i = 0; i < p.size(); ++i) {
        const QPointF a = p[i];
        const QPointF b = p[(i + 1) % p.size()];
        if (a.y() == b.y())
            continue;
        const bool up = b.y() > a.y();
        if (yc < std::min(a.y(), b.y()) || yc >= std::max(a.y(), b.y()))
            continue;
        if (a.x() + (yc - a.y()) * (b.x() - a.x()) / (b.y() - a.y()) <= xc) {
            ++count;
            winding += up ? 1 : -1;
        }
    }
    return evenOdd ? count % 2 == 1 : winding != 0;
}

TEST(ShapeArea, masksBuiltByRowsHoldTheSamePointsAsAPointByPointTest) {
    struct Case {
        const char* name;
        std::unique_ptr<PolyShape> shape;
    };
    std::vector<Case> cases;
    cases.push_back({"zig-zag", poly(PolyShape::Polyline, {{0, 0}, {9, 7}, {2, 13}, {17, -3}})});
    cases.push_back({"scribble", poly(PolyShape::Polyline, scribble(300, 40))});
    cases.push_back({"one point", poly(PolyShape::Polyline, {{3, 4}})});
    cases.push_back({"along grid lines", poly(PolyShape::Polyline, {{0, 2}, {6, 2}, {6, 9}})});
    cases.push_back(
        {"star", poly(PolyShape::Polygon, {{0, 0}, {10, 30}, {20, 0}, {-5, 20}, {25, 20}})});
    cases.push_back({"closed scribble", poly(PolyShape::ClosedCurve, scribble(200, 30))});
    cases.push_back(
        {"curve band", poly(PolyShape::OpenCurve, {{0, 0}, {12, 9}, {20, -4}, {31, 6}})});
    cases.back().shape->style().lineWidth = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PolyShape& shape = *c.shape;
        const ShapeArea area(shape);
        ASSERT_TRUE(area.usesRows());
        std::vector<std::pair<QPolygonF, bool>> polygons;
        if (shape.polyKind() == PolyShape::OpenCurve) {
            const auto [eastWest, northSouth] =
                ShapeArea::bandPolygons(shape.drawnPoints(), shape.style().lineWidth);
            polygons = {{eastWest, false}, {northSouth, false}};
        } else if (shape.polyKind() != PolyShape::Polyline) {
            QPolygonF control;
            for (QPoint p : shape.points())
                control.append(QPointF(p));
            polygons = {{control, true}};
        }
        const LayoutRect r = shape.position().normalized();
        int inside = 0;
        for (int32_t y = r.bottom - 8; y < r.top + 8; ++y) {
            for (int32_t x = r.left - 8; x < r.right + 8; ++x) {
                bool expected = false;
                if (polygons.empty()) {
                    const LayoutRect& within = area.rect();
                    expected = x >= within.left && x < within.right && y >= within.bottom &&
                               y < within.top && shape.intersects(unitRect(QPoint(x, y)));
                } else {
                    for (const auto& [polygon, evenOdd] : polygons)
                        expected = expected || centreInside(polygon, evenOdd, x, y);
                }
                ASSERT_EQ(area.contains(x, y), expected) << x << "," << y;
                inside += expected;
            }
        }
        EXPECT_GT(inside, 0);
    }
}

TEST(ShapeArea, aLongScribbleStopsBuildingItsAreaWhenAsked) {
    const auto line = poly(PolyShape::Polyline, scribble(20000, 400));
    int asked = 0;
    const ShapeArea area(*line, nullptr, std::nullopt, 0, [&] { return ++asked < 3; });
    EXPECT_TRUE(area.wasStopped());
    EXPECT_EQ(asked, 3);
    EXPECT_TRUE(area.rect().isEmpty());
    EXPECT_FALSE(area.contains(200, 200));

    // Stopped while the mask is built, the rule gets no rectangle to run over.
    RuleSet rules;
    line->setRuleIndex(1);
    bool stopped = false;
    asked = 0;
    EXPECT_FALSE(prepareShapeRule(
        *line, 0, 0, 1000, 1000, &rules, nullptr, [&] { return ++asked < 2; }, &stopped));
    EXPECT_TRUE(stopped);
    const auto polygon = poly(PolyShape::Polygon, scribble(20000, 400));
    asked = 0;
    EXPECT_TRUE(
        ShapeArea(*polygon, nullptr, std::nullopt, 0, [&] { return ++asked < 2; }).wasStopped());
}

TEST(ShapeArea, ellipseCoversItsInsideAndNotTheCornersOfItsRectangle) {
    const auto shape = rect(BoxShape::Ellipse, LayoutRect(-10, 10, 10, -10));
    const ShapeArea area(*shape);
    EXPECT_EQ(area.rect(), LayoutRect(-10, 10, 10, -10));
    for (QPoint inside : {QPoint(0, 0), QPoint(-1, -1), QPoint(5, 5), QPoint(-10, 0), QPoint(0, 9)})
        EXPECT_TRUE(area.contains(inside.x(), inside.y())) << inside.x() << "," << inside.y();
    for (QPoint outside :
         {QPoint(-10, -10), QPoint(9, 9), QPoint(-10, 9), QPoint(9, -10), QPoint(8, 8)})
        EXPECT_FALSE(area.contains(outside.x(), outside.y())) << outside.x() << "," << outside.y();
    // The ellipse is symmetric about its centre lines.
    const std::string picture = areaPicture(area);
    for (int i = 0; i < 20; ++i)
        for (int j = 0; j < 20; ++j)
            ASSERT_EQ(area.contains(-10 + i, -10 + j), area.contains(9 - i, -10 + j))
                << i << "," << j;
    // The north row: the squares the ellipse reaches at y = 9, |x| < 4.36.
    EXPECT_EQ(picture.substr(0, 21), ".....##########.....\n");
}

// A mask made for some cells only is the block of the whole mask inside
// them, with its origin at the block's first node.
TEST(ShapeArea, aMaskWithinAWindowIsTheBlockOfTheWholeMaskThere) {
    // On a page of 255 x 127 units node = layout + (127, 63): the ellipse's
    // rectangle spans nodes 117 to 137 across and 53 to 73 down.
    auto shape = rect(BoxShape::Ellipse, LayoutRect(-10, 10, 10, -10));
    shape->setRuleIndex(1);
    RuleSet whole;
    ASSERT_TRUE(prepareShapeRule(*shape, 255, 127, 256, 128, &whole, nullptr));
    struct Case {
        NodeRect window;
        std::pair<int32_t, int32_t> origin;
        int columns, rows;
    };
    for (const Case& c : {
             Case{{0.0, 128.0, 256.0, 0.0}, {117, 53}, 20, 20},  // the whole map
             Case{{128.0, 64.0, 192.0, 0.0}, {128, 53}, 9, 11},  // one cell's corner
             Case{{120.0, 70.0, 125.0, 60.0}, {120, 60}, 5, 10}, // inside
         }) {
        RuleSet part;
        std::pair<int32_t, int32_t> origin{-1, -1};
        const std::optional<NodeRect> nodes =
            prepareShapeRuleWithin(*shape, 255, 127, 256, 128, part, c.window, origin);
        ASSERT_TRUE(nodes);
        // The rectangle stays the shape's own.
        EXPECT_EQ(*nodes, (NodeRect{117.0, 73.0, 137.0, 53.0}));
        EXPECT_EQ(origin, c.origin);
        ASSERT_EQ(part.mask().rows, c.columns);
        ASSERT_EQ(part.mask().rowLength, c.rows);
        for (int i = 0; i < c.columns; ++i)
            for (int j = 0; j < c.rows; ++j)
                ASSERT_EQ(part.getMask(i, j),
                          whole.getMask(i + c.origin.first - 117, j + c.origin.second - 53))
                    << i << "," << j;
    }
    // A window the shape does not reach gets an empty mask.
    RuleSet none;
    std::pair<int32_t, int32_t> origin;
    ASSERT_TRUE(
        prepareShapeRuleWithin(*shape, 255, 127, 256, 128, none, {0.0, 64.0, 64.0, 0.0}, origin));
    EXPECT_EQ(none.mask().rows, 0);
}

TEST(ShapeArea, ellipseAndRoundRectangleAnswerAsTheirIntersectionTest) {
    // The area finds each row's run with a few tests; it must agree with the
    // shape's own test point by point.
    struct Case {
        uint8_t shape;
        LayoutRect position;
    };
    const Case cases[] = {
        {BoxShape::Ellipse, LayoutRect(-10, 10, 10, -10)},
        {BoxShape::Ellipse, LayoutRect(3, 40, 60, -7)},
        {BoxShape::Ellipse, LayoutRect(0, 1, 31, 0)},
        {BoxShape::Ellipse, LayoutRect(5, 2, 6, -30)},
        {BoxShape::Ellipse, LayoutRect(40, -3, -17, 25)},
        {BoxShape::RoundRectangle, LayoutRect(-20, 15, 21, -14)},
        {BoxShape::RoundRectangle, LayoutRect(0, 3, 100, 0)},
    };
    for (const Case& c : cases) {
        const auto shape = rect(c.shape, c.position);
        const ShapeArea area(*shape);
        const LayoutRect r = area.rect();
        for (int y = r.bottom; y < r.top; ++y)
            for (int x = r.left; x < r.right; ++x)
                ASSERT_EQ(area.contains(x, y), shape->intersects(unitRect(QPoint(x, y))))
                    << int(c.shape) << " " << c.position.left << "," << c.position.top << ": " << x
                    << "," << y;
    }
}

TEST(ShapeArea, masksOfShapesTestedByIntersectionAreFilledRowByRowAsPointByPoint) {
    // Every kind whose points are those its own intersection test meets is
    // filled from spans of rows; the mask must be the one a test of every
    // point of the area's rectangle gives, also where the map cuts a shape.
    const LayoutRect map(-40, 30, 40, -30);
    struct Case {
        const char* name;
        std::unique_ptr<LayoutShape> shape;
        bool cutToMap;
    };
    std::vector<Case> cases;
    cases.push_back({"axis box", rect(BoxShape::Rectangle, LayoutRect(-7, 5, 9, -3)), false});
    cases.push_back(
        {"box stored upside down", rect(BoxShape::Rectangle, LayoutRect(9, -3, -7, 5)), false});
    cases.push_back(
        {"box without height", rect(BoxShape::Rectangle, LayoutRect(-7, 5, 9, 5)), false});
    cases.push_back({"box far over the map edge",
                     rect(BoxShape::Rectangle, LayoutRect(-9000, 9000, 20, -9000)), true});
    cases.push_back({"ellipse", rect(BoxShape::Ellipse, LayoutRect(-13, 11, 17, -8)), false});
    cases.push_back({"ellipse over the map edge",
                     rect(BoxShape::Ellipse, LayoutRect(-5000, 2000, 35, -2500)), true});
    cases.push_back(
        {"round box", rect(BoxShape::RoundRectangle, LayoutRect(-20, 15, 21, -14)), false});
    cases.push_back({"steep line", rect(BoxShape::Line, LayoutRect(-3, 17, 5, -12)), false});
    cases.push_back({"arrow back west", rect(BoxShape::Arrow, LayoutRect(14, -2, -9, 6)), false});
    cases.push_back({"flat line", rect(BoxShape::Line, LayoutRect(-6, 4, 8, 4)), false});
    cases.push_back({"line over the map edge",
                     rect(BoxShape::Line, LayoutRect(-6000, 5000, 6000, -4000)), true});
    cases.push_back({"thick polyline",
                     poly(PolyShape::Polyline, {{-9, -6}, {4, 12}, {7, -1}, {20, 3}}), false});
    cases.back().shape->style().lineWidth = 5;
    cases.push_back({"text", std::make_unique<TextShape>(LayoutRect(-3, 2, 3, -2)), false});
    cases.push_back(
        {"embedded object", std::make_unique<EmbeddedShape>(LayoutRect(2, 9, 12, -4)), false});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LayoutShape& shape = *c.shape;
        const ShapeArea area(shape, nullptr,
                             c.cutToMap ? std::optional<LayoutRect>(map) : std::nullopt, 1000);
        ASSERT_TRUE(area.usesRows());
        RuleSet rules;
        fillRuleMask(area, rules);
        const LayoutRect r = area.rect();
        ASSERT_EQ(rules.mask().rows, r.width());
        ASSERT_EQ(rules.mask().rowLength, r.height());
        for (int32_t i = 0; i < r.width(); ++i)
            for (int32_t j = 0; j < r.height(); ++j)
                ASSERT_EQ(rules.getMask(i, j) != 0,
                          shape.intersects(unitRect(QPoint(r.left + i, r.bottom + j))))
                    << r.left + i << "," << r.bottom + j;
    }
}

TEST(ShapeArea, selfCrossingPolygonIsFilledEvenOdd) {
    // A five-pointed star drawn in one stroke: the pentagon in the middle is
    // wound twice and so lies outside, the five points inside.
    const auto star = poly(PolyShape::Polygon, {{0, 20}, {12, -16}, {-19, 6}, {19, 6}, {-12, -16}});
    RecordingLogSink log;
    const ShapeArea area(*star, &log);
    EXPECT_EQ(log.text(), "IS POLYGON\nIS POLYCLOSEDCURVE\n");
    EXPECT_EQ(area.test(), ShapeArea::Test::FilledArea);
    EXPECT_FALSE(area.contains(0, 0));
    EXPECT_FALSE(area.contains(3, -3));
    EXPECT_TRUE(area.contains(0, 14));   // north point
    EXPECT_TRUE(area.contains(-15, 5));  // west point
    EXPECT_TRUE(area.contains(14, 5));   // east point
    EXPECT_TRUE(area.contains(-9, -13)); // south-west point
    EXPECT_FALSE(area.contains(0, -14)); // between the two south points
    // The rectangle is the tight box of the squares whose centres are inside.
    const LayoutRect r = area.rect();
    EXPECT_GE(r.left, -19);
    EXPECT_LE(r.right, 19);
    EXPECT_GE(r.bottom, -16);
    EXPECT_LE(r.top, 20);
    bool west = false, east = false, south = false, north = false;
    for (int y = r.bottom; y < r.top; ++y) {
        west = west || area.contains(r.left, y);
        east = east || area.contains(r.right - 1, y);
    }
    for (int x = r.left; x < r.right; ++x) {
        south = south || area.contains(x, r.bottom);
        north = north || area.contains(x, r.top - 1);
    }
    EXPECT_TRUE(west && east && south && north);
}

TEST(ShapeArea, closedCurveCoversItsControlPolygon) {
    const auto curve = poly(PolyShape::ClosedCurve, {{0, 0}, {6, 0}, {6, 4}, {0, 4}});
    RecordingLogSink log;
    const ShapeArea area(*curve, &log);
    EXPECT_EQ(log.text(), "IS POLYCLOSEDCURVE\n");
    EXPECT_EQ(area.rect(), LayoutRect(0, 4, 6, 0));
    EXPECT_EQ(areaPicture(area), "######\n######\n######\n######\n");
}

TEST(ShapeArea, polygonWithoutAreaHasAnEmptyRectangle) {
    const auto flat = poly(PolyShape::Polygon, {{0, 0}, {10, 0}, {20, 0}});
    const ShapeArea area(*flat, nullptr);
    EXPECT_EQ(area.rect(), LayoutRect());
    EXPECT_FALSE(area.contains(5, 0));
}

TEST(ShapeArea, openCurveCoversABandOfItsLineWidth) {
    // A straight curve: the east-west polygon has no area, the north-south
    // one is the band two units either side.
    auto straight = poly(PolyShape::OpenCurve, {{0, 0}, {20, 0}});
    straight->style().lineWidth = 2;
    RecordingLogSink log;
    const ShapeArea area(*straight, &log);
    EXPECT_EQ(log.text(), "IS POLYCURVE\n");
    EXPECT_EQ(area.rect(), LayoutRect(0, 2, 20, -2));
    const std::string row(20, '#');
    EXPECT_EQ(areaPicture(area), row + "\n" + row + "\n" + row + "\n" + row + "\n");
}

TEST(ShapeArea, bentCurveBandFollowsTheFlattenedSpline) {
    auto arch = poly(PolyShape::OpenCurve, {{0, 0}, {10, 10}, {20, 0}});
    arch->style().lineWidth = 1;
    const ShapeArea area(*arch, nullptr);
    // Every point of the curve as drawn lies in the band...
    for (QPointF p : arch->drawnPoints()) {
        const int x = int(std::floor(p.x())), y = int(std::floor(p.y()));
        if (x < 20) {
            EXPECT_TRUE(area.contains(x, y) || area.contains(x, y - 1)) << p.x() << "," << p.y();
        }
    }
    // ...and the land under the arch and above it does not.
    EXPECT_FALSE(area.contains(10, 0));
    EXPECT_FALSE(area.contains(10, 5));
    EXPECT_FALSE(area.contains(0, 8));
    const LayoutRect r = area.rect();
    EXPECT_EQ(r.left, -1);
    EXPECT_EQ(r.right, 21);
    // The band starts on (0, 0) heading north-east: no square centre of
    // row -1 lies in it.
    EXPECT_EQ(r.bottom, 0);
    EXPECT_GE(r.top, 10);
    EXPECT_LE(r.top, 12);
}

TEST(ShapeArea, bandPolygonsRunBackOutAndForthBack) {
    const QPolygonF points({QPointF(0, 0), QPointF(5, 1)});
    const auto [eastWest, northSouth] = ShapeArea::bandPolygons(points, 3);
    EXPECT_EQ(eastWest, QPolygonF({QPointF(8, 1), QPointF(3, 0), QPointF(-3, 0), QPointF(2, 1)}));
    EXPECT_EQ(northSouth,
              QPolygonF({QPointF(5, 4), QPointF(0, 3), QPointF(0, -3), QPointF(5, -2)}));
}

TEST(ShapeArea, unknownPolyKindUsesTheIntersectionTest) {
    const auto odd = poly(7, {{0, 0}, {4, 0}, {4, 3}});
    RecordingLogSink log;
    const ShapeArea area(*odd, &log);
    EXPECT_EQ(log.text(), "UNKOWN POLY TYPE\n");
    EXPECT_EQ(area.test(), ShapeArea::Test::Intersection);
    EXPECT_EQ(area.rect(), LayoutRect(0, 3, 4, 0));
}

TEST(ShapeArea, textUsesItsRectangle) {
    TextShape text(LayoutRect(-3, 2, 3, -2));
    const ShapeArea area(text);
    EXPECT_EQ(area.rect(), LayoutRect(-3, 2, 3, -2));
    EXPECT_TRUE(area.contains(-3, -2));
    EXPECT_FALSE(area.contains(3, 0));
}

TEST(ShapeArea, hugeShapeIsCutDownToTheLimitOnlyWhenTooLarge) {
    const LayoutRect map(-127, 64, 128, -64);
    const auto huge =
        rect(BoxShape::Rectangle, LayoutRect(-2000000000, 2000000000, 2000000000, -2000000000));
    EXPECT_EQ(ShapeArea(*huge, nullptr, map, 1 << 20).rect(), map);
    const auto star =
        poly(PolyShape::Polygon,
             {{-2000000000, -2000000000}, {2000000000, -2000000000}, {0, 2000000000}});
    const ShapeArea cut(*star, nullptr, map, 1 << 20);
    EXPECT_EQ(cut.rect(), map);
    // A shape of reasonable size keeps its own rectangle beyond the map.
    const auto beyond = rect(BoxShape::Rectangle, LayoutRect(100, 80, 200, 40));
    EXPECT_EQ(ShapeArea(*beyond, nullptr, map, 1 << 20).rect(), LayoutRect(100, 80, 200, 40));
}

// ---- Applying the rules of a layout ----

// A map generator that notes every applyRule call.
class RecordingMap : public MapGenerator {
public:
    struct Call {
        int32_t rule;
        NodeRect nodes;
    };
    bool applyRule(int32_t rule, double left, double top, double right, double bottom) override {
        calls.push_back({rule, {left, top, right, bottom}});
        return MapGenerator::applyRule(rule, left, top, right, bottom);
    }
    std::vector<Call> calls;
};

constexpr const char* kRules = R"(<?xml version="1.0"?>
<ruledata>
   <rule type="Rule" name="Trees" value="A tree on every node">
      <item type="Tree" name="tree_a" value="t\a.nif" condition="1" spacing="1" scale="1.0" fuzz="0" rotationX="0" rotationY="0" rotationZ="0" zadjust="0">
      </item>
   </rule>
   <rule type="Rule" name="Sand" value="Sand everywhere">
      <item type="Texture" name="Sand" value="Tx_sand.tga" condition="1">
      </item>
   </rule>
</ruledata>
)";

class RuleApplication : public testing::Test {
protected:
    void SetUp() override {
        // A flat map of 4 x 2 cells: 256 x 128 nodes, a page of 255 x 127.
        ASSERT_TRUE(importFlatMap(map, 4, 2));
        ASSERT_EQ(map.nodeCountX(), 256);
        ASSERT_EQ(map.nodeCountY(), 128);

        rulesFile = fs::temp_directory_path() /
                    ("vekr-ruleapplication-" + std::to_string(::getpid()) + ".xml");
        std::ofstream(rulesFile) << kRules;
        auto* rules = new RuleSet;
        map.setRules(rules);
        ASSERT_TRUE(rules->loadRules(rulesFile.string().c_str()));
        trees = rules->findRule("Trees");
        sand = rules->findRule("Sand");
        ASSERT_GT(trees, 0);
        ASSERT_GT(sand, 0);

        doc.setPreviewImage(QImage(255, 127, QImage::Format_RGB888));
        doc.computePageSize();
    }
    void TearDown() override { fs::remove(rulesFile); }

    LayoutShape* addRect(const LayoutRect& position, int32_t rule, const std::string& name = "") {
        LayoutShape* shape = doc.add(std::make_unique<BoxShape>(position));
        shape->attachRule(rule, name);
        return shape;
    }

    // The placements filed on node (x, y).
    int placementsAt(int x, int y) { return map.placementStore()->get(x, y).count(); }
    int placementCount() {
        int n = 0;
        for (int y = 0; y < map.nodeCountY(); ++y)
            for (int x = 0; x < map.nodeCountX(); ++x)
                n += placementsAt(x, y);
        return n;
    }

    // applyLayoutRules with the engine's own lines kept off the test output.
    int apply(RecordingLogSink& log) {
        testing::internal::CaptureStdout();
        const int applied = applyLayoutRules(doc, map, &log);
        testing::internal::GetCapturedStdout();
        return applied;
    }

    RecordingMap map;
    LayoutDocument doc;
    fs::path rulesFile;
    int trees = 0;
    int sand = 0;
};

TEST_F(RuleApplication, rectangleIsAppliedOverItsNodeRectangleWithItsLogLines) {
    addRect(LayoutRect(-10, 10, 10, -10), trees, "Trees");
    RecordingLogSink log;
    EXPECT_EQ(apply(log), 1);
    EXPECT_EQ(log.text(), "OBJECT rule " + std::to_string(trees) +
                              " (Trees) POS L -10 T 10 R 10 B -10\n"
                              "OBJECT rule " +
                              std::to_string(trees) +
                              " (Trees) POS L 117.000000 T 73.000000 R 137.000000 B 53.000000\n");
    ASSERT_EQ(map.calls.size(), 1u);
    EXPECT_EQ(map.calls[0].rule, trees);
    EXPECT_EQ(map.calls[0].nodes, (NodeRect{117.0, 73.0, 137.0, 53.0}));
    // One tree on every node of the rectangle and none elsewhere.
    EXPECT_EQ(placementCount(), 400);
    EXPECT_EQ(placementsAt(117, 53), 1);
    EXPECT_EQ(placementsAt(136, 72), 1);
    EXPECT_EQ(placementsAt(137, 60), 0);
    EXPECT_EQ(placementsAt(120, 73), 0);
}

TEST_F(RuleApplication, logNamesTheRuleAsTheEngineKnowsIt) {
    // The shape's stored name may be stale; the log shows the engine's.
    addRect(LayoutRect(0, 1, 1, 0), sand, "Old name");
    RecordingLogSink log;
    apply(log);
    EXPECT_NE(
        log.text().find("OBJECT rule " + std::to_string(sand) + " (Sand) POS L 0 T 1 R 1 B 0\n"),
        std::string::npos)
        << log.text();
}

TEST_F(RuleApplication, twoShapesWithOneRuleAreBothApplied) {
    addRect(LayoutRect(-100, -40, -90, -50), trees);
    addRect(LayoutRect(50, 30, 60, 20), trees);
    RecordingLogSink log;
    EXPECT_EQ(apply(log), 2);
    ASSERT_EQ(map.calls.size(), 2u);
    EXPECT_EQ(map.calls[0].nodes, (NodeRect{27.0, 23.0, 37.0, 13.0}));
    EXPECT_EQ(map.calls[1].nodes, (NodeRect{177.0, 93.0, 187.0, 83.0}));
    EXPECT_EQ(placementCount(), 200);
    EXPECT_EQ(placementsAt(27, 13), 1);
    EXPECT_EQ(placementsAt(186, 92), 1);
}

TEST_F(RuleApplication, shapesWithoutARuleAreSkippedSilently) {
    // Rule 0 is the root of the rule document; index 0 never means a rule.
    addRect(LayoutRect(-10, 10, 10, -10), 0);
    addRect(LayoutRect(-10, 10, 10, -10), -1);
    RecordingLogSink log;
    EXPECT_EQ(apply(log), 0);
    EXPECT_EQ(log.text(), "");
    EXPECT_TRUE(map.calls.empty());
    EXPECT_EQ(placementCount(), 0);
}

TEST_F(RuleApplication, hiddenShapesAndOtherPagesAreAppliedInListOrder) {
    LayoutShape* first = addRect(LayoutRect(0, 1, 1, 0), trees);
    LayoutShape* second = addRect(LayoutRect(2, 1, 3, 0), sand);
    first->setHidden(true);
    second->setPage(2);
    RecordingLogSink log;
    EXPECT_EQ(apply(log), 2);
    ASSERT_EQ(map.calls.size(), 2u);
    EXPECT_EQ(map.calls[0].rule, trees);
    EXPECT_EQ(map.calls[1].rule, sand);
}

TEST_F(RuleApplication, polygonMaskKeepsRulesToItsInside) {
    // A right triangle: nodes on and below its diagonal get trees.
    doc.add(poly(PolyShape::Polygon, {{0, 0}, {8, 0}, {8, 8}}))->attachRule(trees, "Trees");
    RecordingLogSink log;
    apply(log);
    EXPECT_EQ(log.text().substr(0, 30), "IS POLYGON\nIS POLYCLOSEDCURVE\n");
    int expected = 0;
    for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 8; ++y) {
            // The square centre (x + .5, y + .5) lies inside, or on the
            // diagonal, where a span starts.
            const bool inside = y <= x;
            EXPECT_EQ(placementsAt(127 + x, 63 + y), inside ? 1 : 0) << x << "," << y;
            expected += inside;
        }
    EXPECT_EQ(placementCount(), expected);
}

TEST_F(RuleApplication, shapeHangingOverTheMapEdgeKeepsItsMaskOrigin) {
    // Half of the rectangle lies west of the map: applyRule clamps the node
    // rectangle to 0 but the mask still starts at node -10.
    doc.add(poly(PolyShape::Polygon, {{-137, -63}, {-117, -63}, {-117, -43}, {-137, -43}}))
        ->attachRule(trees, "Trees");
    RecordingLogSink log;
    apply(log);
    ASSERT_EQ(map.calls.size(), 1u);
    EXPECT_EQ(map.calls[0].nodes, (NodeRect{-10.0, 20.0, 10.0, 0.0}));
    EXPECT_EQ(placementCount(), 200);
    EXPECT_EQ(placementsAt(0, 0), 1);
    EXPECT_EQ(placementsAt(9, 19), 1);
    EXPECT_EQ(placementsAt(10, 0), 0);
}

TEST_F(RuleApplication, exportWithRulesWritesWhatTheShapesPlacedAndLogsEachShapeInOrder) {
    addRect(LayoutRect(-10, 10, 10, -10), trees, "Trees");
    doc.add(poly(PolyShape::Polygon, {{0, 0}, {8, 0}, {8, 8}}))->attachRule(sand, "Sand");
    map.setDataDirectory(VEKR_DATA_DIR);
    const fs::path out =
        fs::temp_directory_path() / ("vekr-ruleapplication-" + std::to_string(::getpid()) + ".esp");
    RecordingLogSink log;
    // The map's own trace goes to the console, shown as with --verbose.
    consoleLogSink().setShowDetail(true);
    testing::internal::CaptureStdout();
    const bool written = exportWithRules(doc, map, out.string(), &log);
    consoleLogSink().setShowDetail(false);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(written);
    EXPECT_NE(printed.find("STATLIST SIZE 1"), std::string::npos) << printed;
    // The layout's own lines reach the sink, not the console, as detail
    // lines in the order of the shapes.
    const std::string t = std::to_string(trees), s = std::to_string(sand);
    const std::vector<std::string> expected{
        "OBJECT rule " + t + " (Trees) POS L -10 T 10 R 10 B -10",
        "OBJECT rule " + t + " (Trees) POS L 117.000000 T 73.000000 R 137.000000 B 53.000000",
        "IS POLYGON",
        "IS POLYCLOSEDCURVE",
        "OBJECT rule " + s + " (Sand) POS L 0 T 8 R 8 B 0",
        "OBJECT rule " + s + " (Sand) POS L 127.000000 T 71.000000 R 135.000000 B 63.000000"};
    EXPECT_EQ(log.lines(LogLevel::Detail), expected);
    EXPECT_EQ(log.lines(), expected);
    EXPECT_EQ(printed.find("OBJECT rule"), std::string::npos) << printed;
    // The export empties the store; the next one starts from nothing.
    EXPECT_EQ(placementCount(), 0);
    EXPECT_GT(fs::file_size(out), 0u);
    fs::remove(out);
}

} // namespace
