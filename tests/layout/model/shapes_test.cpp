// The shapes: defaults, handles, hit and intersection tests, moves, clone
// and copy style.

#include "layout/model/boxshape.h"
#include "layout/model/embeddedshape.h"
#include "layout/model/layoutdocument.h"
#include "layout/model/polyshape.h"
#include "layout/model/textshape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

// Pins the values a new shape starts with, so any change to the defaults of DrawStyle, BoxShape,
// TextShape or PolyShape shows up here. The shape under test is not trivial: it is a 20-wide,
// 10-high rectangle.
TEST(Shapes, newShapeHasTheDrawingDefaults) {
    BoxShape rect(LayoutRect(0, 10, 20, 0));
    const DrawStyle& s = rect.style();
    EXPECT_EQ(s.styleFlags, 5);
    EXPECT_EQ(s.dashStyle, 0);
    EXPECT_EQ(s.dashCap, 2);
    EXPECT_EQ(s.fillKind, 4);
    EXPECT_EQ(s.penFillKind, 0);
    EXPECT_EQ(s.extraStyle, 0);
    EXPECT_EQ(s.transparency, 90);
    EXPECT_EQ(s.fillColor, 0xFFC0FFFFu);
    EXPECT_EQ(s.fillColor2, 0xFFC0FFFFu);
    EXPECT_EQ(s.lineColor, 0xFFFFFFFFu);
    EXPECT_EQ(s.lineColor2, 0xFF000000u);
    EXPECT_EQ(s.lineWidth, 1);
    EXPECT_EQ(s.fillGradientMode, 2);
    EXPECT_EQ(s.penGradientMode, 0);
    EXPECT_EQ(s.hatchStyle, 0);
    EXPECT_EQ(s.beginArrowSize, 2);
    EXPECT_EQ(s.endArrowSize, 4);
    EXPECT_EQ(s.beginCap, 241);
    EXPECT_EQ(s.endCap, 19);
    EXPECT_EQ(s.pictureFile, "");
    EXPECT_EQ(s.pictureMode, 0);
    EXPECT_EQ(s.gradientFromCenter, 0);
    EXPECT_EQ(s.pictureStretch, 0);
    // A rule index of -1 and an empty rule name mean that no rule is attached. The next test
    // checks this against attachRule.
    EXPECT_EQ(rect.ruleIndex(), -1);
    EXPECT_EQ(rect.ruleName(), "");
    EXPECT_FALSE(rect.isHidden());
    EXPECT_EQ(rect.shape(), BoxShape::Rectangle);
    EXPECT_EQ(rect.roundness(), QSize(16, 16));
    EXPECT_EQ(rect.fontName(), "Arial");

    // TextShape is checked for its own defaults on top of the shared style.
    TextShape text(LayoutRect(0, 10, 20, 0));
    EXPECT_EQ(text.border(), TextShape::RectangleBorder);
    EXPECT_EQ(text.text(), "Text");
    EXPECT_EQ(text.textColor(), 0xFF000000u);
    EXPECT_EQ(text.fontName(), "Arial");
    EXPECT_EQ(text.fontSize(), 12);
    EXPECT_EQ(text.fontStyle(), 0);
    EXPECT_EQ(text.trimming(), 0);
    EXPECT_EQ(text.formatFlags(), 1);
    EXPECT_EQ(text.alignment(), 1);

    // A PolyShape built without arguments is an empty polygon. Its point list starts empty.
    PolyShape poly;
    EXPECT_EQ(poly.polyKind(), PolyShape::Polygon);
    EXPECT_EQ(poly.pointCount(), 0);
}

// Setting dashStyle to 3 first shows that attaching a rule replaces style fields set earlier, not
// only the colours. The test expects dashStyle back at 0.
TEST(Shapes, attachingARuleRestylesTheShape) {
    BoxShape rect(LayoutRect(0, 10, 20, 0));
    rect.style().dashStyle = 3;
    rect.attachRule(4, "Ash");
    EXPECT_EQ(rect.ruleIndex(), 4);
    EXPECT_EQ(rect.ruleName(), "Ash");
    EXPECT_EQ(rect.style().fillColor, 0x59FF0000u);
    EXPECT_EQ(rect.style().fillColor2, 0x59FF0000u);
    EXPECT_EQ(rect.style().styleFlags, 7);
    EXPECT_EQ(rect.style().transparency, 65);
    EXPECT_EQ(rect.style().lineColor, 0xFFFF0000u);
    EXPECT_EQ(rect.style().dashStyle, 0);
}

// A round rectangle has one more handle than a plain rectangle: handle 9, which sets the
// roundness. A line and an arrow have only their two ends. A PolyShape has one handle per point.
TEST(Shapes, handleCountDependsOnTheKind) {
    struct Case {
        uint8_t shape;
        int count;
    };
    // The loop variable is a copy of each Case. Each iteration builds a fresh rectangle, so no
    // shape state carries over from one case to the next.
    for (Case c : {Case{BoxShape::Rectangle, 8}, Case{BoxShape::RoundRectangle, 9},
                   Case{BoxShape::Ellipse, 8}, Case{BoxShape::Line, 2}, Case{BoxShape::Arrow, 2}}) {
        BoxShape rect(LayoutRect(0, 10, 20, 0));
        rect.setShape(c.shape);
        EXPECT_EQ(rect.handleCount(), c.count) << "shape " << int(c.shape);
    }
    PolyShape poly;
    for (QPoint p : {QPoint(0, 0), QPoint(4, 0), QPoint(4, 4), QPoint(0, 4), QPoint(2, 9)})
        poly.addPoint(p);
    EXPECT_EQ(poly.handleCount(), 5);
    EXPECT_EQ(TextShape(LayoutRect()).handleCount(), 8);
    EXPECT_EQ(EmbeddedShape(LayoutRect()).handleCount(), 8);
}

// The four LayoutRect values read as left, top, right, bottom, with top above bottom. Handles run
// clockwise from top-left: 1 is (0,10), 2 is the top middle, 3 is top-right, and so on round to 8
// at the left middle.
TEST(Shapes, handlePositionsGoRoundTheRectangle) {
    struct Case {
        uint8_t shape;
        int handle;
        QPoint at;
    };
    const Case cases[] = {
        {BoxShape::Rectangle, 1, {0, 10}},  {BoxShape::Rectangle, 2, {10, 10}},
        {BoxShape::Rectangle, 3, {20, 10}}, {BoxShape::Rectangle, 4, {20, 5}},
        {BoxShape::Rectangle, 5, {20, 0}},  {BoxShape::Rectangle, 6, {10, 0}},
        {BoxShape::Rectangle, 7, {0, 0}},   {BoxShape::Rectangle, 8, {0, 5}},
        {BoxShape::Line, 1, {0, 10}},       {BoxShape::Line, 2, {20, 0}},
        {BoxShape::Arrow, 2, {20, 0}},      {BoxShape::RoundRectangle, 9, {12, 2}},
    };
    for (const Case& c : cases) {
        BoxShape rect(LayoutRect(0, 10, 20, 0));
        rect.setShape(c.shape);
        EXPECT_EQ(rect.handle(c.handle), c.at)
            << "shape " << int(c.shape) << " handle " << c.handle;
    }

    // The handles of a PolyShape are simply its points in order, numbered from 1. Negative
    // coordinates pass through unchanged.
    PolyShape poly;
    poly.addPoint(QPoint(3, 4));
    poly.addPoint(QPoint(-7, 8));
    EXPECT_EQ(poly.handle(1), QPoint(3, 4));
    EXPECT_EQ(poly.handle(2), QPoint(-7, 8));
}

// When the shape is selected, hitTest looks for handles only. (21,9) is within 1 of handle 3 at
// (20,10) and returns 3, while the centre returns 0. When the shape is not selected, a point
// inside returns 1. The east edge x=20 misses, but the south-west corner (0,0) hits.
TEST(Shapes, hitTestFindsHandlesWhenSelectedAndTheRectangleOtherwise) {
    BoxShape rect(LayoutRect(0, 10, 20, 0));
    EXPECT_EQ(rect.hitTest(QPoint(21, 9), true, 1), 3);
    EXPECT_EQ(rect.hitTest(QPoint(10, 5), true, 1), 0);
    EXPECT_EQ(rect.hitTest(QPoint(10, 5), false, 1), 1);
    EXPECT_EQ(rect.hitTest(QPoint(20, 5), false, 1), 0);
    EXPECT_EQ(rect.hitTest(QPoint(0, 0), false, 1), 1);
}

// The factory builds a new shape for each run. A std::function that returns a unique_ptr keeps
// each instantiated case independent of the others.
struct IntersectCase {
    const char* name;
    std::function<std::unique_ptr<LayoutShape>()> make;
    QPoint node;
    bool touches;
};

// The shape kind is set after construction. The unique_ptr<BoxShape> converts to the LayoutShape
// base on return.
std::unique_ptr<LayoutShape> rectOf(uint8_t shape, LayoutRect r) {
    auto s = std::make_unique<BoxShape>(r);
    s->setShape(shape);
    return s;
}

// Points are added before the kind is set, so the kind applies to the whole point list.
std::unique_ptr<LayoutShape> polyOf(uint8_t kind, std::initializer_list<QPoint> points) {
    auto s = std::make_unique<PolyShape>();
    for (QPoint p : points)
        s->addPoint(p);
    s->setPolyKind(kind);
    return s;
}

class ShapeIntersects : public ::testing::TestWithParam<IntersectCase> {};

TEST_P(ShapeIntersects, unitRectangleAtNode) {
    const IntersectCase& c = GetParam();
    // The temporary shape from make() lives only until the end of this expression.
    EXPECT_EQ(c.make()->intersects(unitRect(c.node)), c.touches);
}

// The square spans x and y from -10 to 10. The cases below probe its near corner, its last inside
// node, and nodes on its east and north edges.
const LayoutRect kSquare(-10, 10, 10, -10);

INSTANTIATE_TEST_SUITE_P(
    Cases, ShapeIntersects,
    ::testing::Values(
        IntersectCase{"rectangleInside",
                      [] { return rectOf(BoxShape::Rectangle, kSquare); },
                      {-10, -10},
                      true},
        IntersectCase{"rectangleLastColumn",
                      [] { return rectOf(BoxShape::Rectangle, kSquare); },
                      {9, 9},
                      true},
        IntersectCase{"rectangleEastEdge",
                      [] { return rectOf(BoxShape::Rectangle, kSquare); },
                      {10, 0},
                      false},
        IntersectCase{"rectangleNorthEdge",
                      [] { return rectOf(BoxShape::Rectangle, kSquare); },
                      {0, 10},
                      false},
        IntersectCase{
            "ellipseCentre", [] { return rectOf(BoxShape::Ellipse, kSquare); }, {0, 0}, true},
        IntersectCase{
            "ellipseCorner", [] { return rectOf(BoxShape::Ellipse, kSquare); }, {-10, -10}, false},
        IntersectCase{"roundCornerOutside",
                      [] { return rectOf(BoxShape::RoundRectangle, kSquare); },
                      {9, 9},
                      false},
        IntersectCase{"roundSideInside",
                      [] { return rectOf(BoxShape::RoundRectangle, kSquare); },
                      {9, 0},
                      true},
        IntersectCase{"diagonalLineOn",
                      [] { return rectOf(BoxShape::Line, LayoutRect(0, 10, 10, 0)); },
                      {5, 4},
                      true},
        IntersectCase{"diagonalLineOff",
                      [] { return rectOf(BoxShape::Line, LayoutRect(0, 10, 10, 0)); },
                      {5, 6},
                      false},
        IntersectCase{"horizontalLineRow",
                      [] { return rectOf(BoxShape::Line, LayoutRect(0, 0, 10, 0)); },
                      {5, 0},
                      true},
        IntersectCase{"horizontalLineRowBelow",
                      [] { return rectOf(BoxShape::Line, LayoutRect(0, 0, 10, 0)); },
                      {5, -1},
                      false},
        IntersectCase{"polylineSegment",
                      [] {
                          // The polyline is open. (10,5) lies on its second segment, but (8,3),
                          // inside the corner, is not on any segment.
                          return polyOf(PolyShape::Polyline, {{0, 0}, {10, 0}, {10, 10}});
                      },
                      {10, 5},
                      true},
        IntersectCase{"polylineInsideCorner",
                      [] {
                          return polyOf(PolyShape::Polyline, {{0, 0}, {10, 0}, {10, 10}});
                      },
                      {8, 3},
                      false},
        IntersectCase{"polygonInside",
                      [] {
                          // The same three points as a polygon close back to (0,0). (8,3) then
                          // falls inside, while (2,7) lies above the closing diagonal y=x.
                          return polyOf(PolyShape::Polygon, {{0, 0}, {10, 0}, {10, 10}});
                      },
                      {8, 3},
                      true},
        IntersectCase{"polygonOutside",
                      [] {
                          return polyOf(PolyShape::Polygon, {{0, 0}, {10, 0}, {10, 10}});
                      },
                      {2, 7},
                      false},
        IntersectCase{"openCurveThroughPoint",
                      [] {
                          // The open curve passes through its middle control point (10,10), so
                          // node (10,9) touches it. Node (10,2) is well below the apex.
                          return polyOf(PolyShape::OpenCurve, {{0, 0}, {10, 10}, {20, 0}});
                      },
                      {10, 9},
                      true},
        IntersectCase{"openCurveBelowApex",
                      [] {
                          return polyOf(PolyShape::OpenCurve, {{0, 0}, {10, 10}, {20, 0}});
                      },
                      {10, 2},
                      false}),
    [](const ::testing::TestParamInfo<IntersectCase>& info) {
        // Each case name becomes the suffix of the test name, so names must be unique and contain
        // only letters, digits or underscores.
        return std::string(info.param.name);
    });

TEST(Shapes, liesInsideIncludesTheEdges) {
    BoxShape rect(LayoutRect(0, 10, 20, 0));
    EXPECT_TRUE(rect.liesInside(LayoutRect(0, 10, 20, 0)));
    // The containing rectangle is given with its corners swapped. liesInside treats it as x from
    // -1 to 30 and y from -5 to 11, which holds the whole shape.
    EXPECT_TRUE(rect.liesInside(LayoutRect(30, -5, -1, 11))); // any corner order
    // Moving the left side to 1 leaves the shape's left edge at 0 outside, because the edges
    // themselves count.
    EXPECT_FALSE(rect.liesInside(LayoutRect(1, 10, 20, 0)));
}

TEST(Shapes, movingHandlesReshapes) {
    BoxShape rect(LayoutRect(0, 10, 20, 0));
    // Handle 1 is the top-left corner, so it moves both the left and the top sides.
    rect.moveHandleTo(1, QPoint(-5, 12));
    EXPECT_EQ(rect.position(), LayoutRect(-5, 12, 20, 0));
    // Handle 6 is the bottom middle. Only the bottom side follows, and the x of 99 is ignored.
    rect.moveHandleTo(6, QPoint(99, -3));
    EXPECT_EQ(rect.position(), LayoutRect(-5, 12, 20, -3));

    BoxShape line(LayoutRect(0, 10, 20, 0));
    line.setShape(BoxShape::Line);
    line.moveHandleTo(2, QPoint(30, -4)); // handle 2 of a line is its end
    EXPECT_EQ(line.position(), LayoutRect(0, 10, 30, -4));

    BoxShape round(LayoutRect(0, 10, 20, 0));
    round.setShape(BoxShape::RoundRectangle);
    // Dragging handle 9 to (17,8) gives a roundness of (2*(20-17), 2*(10-8)) = (6,4). Handle 9
    // then reports exactly the dragged point.
    round.moveHandleTo(9, QPoint(17, 8));
    EXPECT_EQ(round.roundness(), QSize(6, 4));
    EXPECT_EQ(round.handle(9), QPoint(17, 8));
    // A point far to the left and above leaves the roundness at (20,2), as the assertion expects.
    round.moveHandleTo(9, QPoint(-50, 50)); // held within the corner quarter
    EXPECT_EQ(round.roundness(), QSize(20, 2));

    PolyShape poly;
    for (QPoint p : {QPoint(0, 0), QPoint(4, 0), QPoint(4, 4)})
        poly.addPoint(p);
    EXPECT_EQ(poly.position(), LayoutRect(0, 4, 4, 0));
    // Moving a point's handle recomputes the bounding box. After (4,0) becomes (9,-2), the box is
    // left 0, top 4, right 9, bottom -2.
    poly.moveHandleTo(2, QPoint(9, -2));
    EXPECT_EQ(poly.points()[1], QPoint(9, -2));
    EXPECT_EQ(poly.position(), LayoutRect(0, 4, 9, -2));
}

TEST(Shapes, offsetMovesPointsAndRectangle) {
    PolyShape poly;
    for (QPoint p : {QPoint(0, 0), QPoint(4, 0), QPoint(4, 4)})
        poly.addPoint(p);
    // offset shifts every point and the cached bounding box by the same amount, (3,-2).
    poly.offset(3, -2);
    EXPECT_EQ(poly.points(), (std::vector<QPoint>{{3, -2}, {7, -2}, {7, 2}}));
    EXPECT_EQ(poly.position(), LayoutRect(3, 2, 7, -2));

    BoxShape rect(LayoutRect(0, 10, 20, 0));
    rect.offset(-1, 1);
    EXPECT_EQ(rect.position(), LayoutRect(-1, 11, 19, 1));

    // The rectangle moves from (3,2,7,-2) to (13,12,17,8), a shift of (10,10). Each point shifts
    // by the same amount, so (3,-2) becomes (13,8).
    poly.moveTo(LayoutRect(13, 12, 17, 8)); // a move carries the points along
    EXPECT_EQ(poly.points(), (std::vector<QPoint>{{13, 8}, {17, 8}, {17, 12}}));
}

// Every DrawStyle field gets a value that differs from its default. This way a field missed by
// copyStyle would fail the whole-style comparison.
TEST(Shapes, copyStyleCopiesExactlyStylePageAndRule) {
    BoxShape source(LayoutRect(1, 2, 3, 4));
    DrawStyle s;
    s.styleFlags = 3;
    s.dashStyle = 4;
    s.dashCap = 3;
    s.fillKind = 1;
    s.penFillKind = 4;
    s.extraStyle = 9;
    s.transparency = 12;
    s.fillColor = 0x01020304;
    s.fillColor2 = 0x05060708;
    s.lineColor = 0x090A0B0C;
    s.lineColor2 = 0x0D0E0F10;
    s.lineWidth = 7;
    s.fillGradientMode = 3;
    s.penGradientMode = 2;
    s.hatchStyle = 52;
    s.beginArrowSize = 5;
    s.endArrowSize = 6;
    s.beginCap = 20;
    s.endCap = 18;
    s.pictureFile = "rock.bmp";
    s.pictureMode = 4;
    s.gradientFromCenter = 1;
    s.pictureStretch = 1;
    source.setStyle(s);
    source.setPage(3);
    source.setRuleIndex(11);
    source.setRuleName("Moss");
    source.setHidden(true);

    PolyShape target(LayoutRect(9, 9, 9, 9));
    // copyStyle takes the style, page, rule index and rule name across shapes of different
    // classes. The target's position and hidden flag stay its own.
    target.copyStyle(source);
    EXPECT_EQ(target.style(), s);
    EXPECT_EQ(target.page(), 3);
    EXPECT_EQ(target.ruleIndex(), 11);
    EXPECT_EQ(target.ruleName(), "Moss");
    EXPECT_EQ(target.position(), LayoutRect(9, 9, 9, 9));
    EXPECT_FALSE(target.isHidden());
}

// The document has two pages, and page 2 is current. The clone should land there rather than on
// the source's page 1.
TEST(Shapes, cloneKeepsClassAndFieldsAndJoinsTheDocument) {
    LayoutDocument doc;
    doc.setPageCount(2);
    doc.setCurrentPage(2);

    TextShape text(LayoutRect(0, 10, 40, 0));
    text.setShape(BoxShape::Ellipse);
    text.setText("Lake");
    text.setAlignment(2);
    text.attachRule(5, "Reeds");
    text.setPage(1);
    // cloneInto returns a pointer to the copy, which the document now holds. The document's object
    // count rises to 1.
    LayoutShape* copy = text.cloneInto(doc);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->kind(), ShapeKind::Text);
    const auto* t = dynamic_cast<const TextShape*>(copy);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->text(), "Lake");
    EXPECT_EQ(t->alignment(), 2);
    EXPECT_EQ(t->shape(), BoxShape::Ellipse);
    EXPECT_EQ(t->style(), text.style());
    EXPECT_EQ(t->ruleIndex(), 5);
    EXPECT_EQ(t->position(), text.position());
    EXPECT_EQ(t->page(), 2) << "adding puts the clone on the current page";
    EXPECT_EQ(t->document(), &doc);
    EXPECT_EQ(doc.objectCount(), 1);

    PolyShape poly;
    poly.addPoint(QPoint(1, 1));
    poly.addPoint(QPoint(2, 5));
    poly.setPolyKind(PolyShape::ClosedCurve);
    // Plain clone() returns an owned copy that belongs to no document.
    auto polyCopy = poly.clone();
    const auto* p = dynamic_cast<const PolyShape*>(polyCopy.get());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->points(), poly.points());
    EXPECT_EQ(p->polyKind(), PolyShape::ClosedCurve);
    EXPECT_EQ(p->document(), nullptr);
}

TEST(Shapes, lineAttributesAndCapsSetTheirFields) {
    LayoutDocument doc;
    LayoutShape* rect = doc.add(std::make_unique<BoxShape>(LayoutRect(0, 1, 1, 0)));
    rect->setLineAttribute(LayoutShape::LineWidth, 300);
    // setLineAttribute keeps only the low byte of the width, so 300 is stored as 44.
    EXPECT_EQ(rect->style().lineWidth, 300 & 0xFF);
    rect->setLineAttribute(LayoutShape::DashStyle, 2);
    rect->setLineAttribute(LayoutShape::BeginCap, 20);
    rect->setLineAttribute(LayoutShape::EndCap, 18);
    EXPECT_EQ(rect->style().dashStyle, 2);
    EXPECT_EQ(rect->capCode(LayoutShape::LineEnd::Start), 20);
    EXPECT_EQ(rect->capCode(LayoutShape::LineEnd::End), 18);
    // setCapCode changes only the end it names. The begin cap set earlier stays at 20.
    rect->setCapCode(LayoutShape::LineEnd::End, 242);
    EXPECT_EQ(rect->style().endCap, 242);
    EXPECT_EQ(rect->style().beginCap, 20);

    rect->style().lineColor = 0xFF112233;
    // lineColorRef drops the top byte and swaps the red and blue bytes: 0xFF112233 becomes
    // 0x00332211.
    EXPECT_EQ(rect->lineColorRef(), 0x00332211u);
}

TEST(Shapes, openCurvePassesThroughItsPoints) {
    PolyShape curve;
    const std::vector<QPoint> control = {{0, 0}, {10, 10}, {20, 10}, {30, 0}};
    curve.setPoints(control);
    curve.setPolyKind(PolyShape::OpenCurve);
    // For an open curve, drawnPoints interpolates between the controls, so it returns more points
    // than it was given. Each control point must still appear within 1e-9.
    const QPolygonF drawn = curve.drawnPoints();
    EXPECT_GT(drawn.size(), static_cast<qsizetype>(control.size()));
    EXPECT_EQ(drawn.first(), QPointF(0, 0));
    EXPECT_EQ(drawn.last(), QPointF(30, 0));
    for (QPoint p : control) {
        bool found = false;
        for (QPointF d : drawn)
            found = found || (std::abs(d.x() - p.x()) < 1e-9 && std::abs(d.y() - p.y()) < 1e-9);
        EXPECT_TRUE(found) << p.x() << "," << p.y();
    }
    // The curve overshoots its middle points a little, as a smooth spline does.
    double top = 0;
    for (QPointF d : drawn)
        top = std::max(top, d.y());
    EXPECT_GT(top, 10.0);

    PolyShape polygon;
    polygon.setPoints(control);
    // A polygon draws its control points as given, with no extra points.
    EXPECT_EQ(polygon.drawnPoints().size(), 4);
}

TEST(Shapes, pointCountIsLimitedToAWord) {
    PolyShape poly;
    // A list one longer than kMaxPoints is refused. The next call, at exactly the limit, succeeds.
    EXPECT_FALSE(poly.setPoints(std::vector<QPoint>(PolyShape::kMaxPoints + 1)));
    EXPECT_TRUE(poly.setPoints(std::vector<QPoint>(PolyShape::kMaxPoints)));
    // The poly is already full, so addPoint fails and the point count stays at kMaxPoints.
    EXPECT_FALSE(poly.addPoint(QPoint(1, 1)));
    EXPECT_EQ(poly.pointCount(), PolyShape::kMaxPoints);
}

} // namespace
