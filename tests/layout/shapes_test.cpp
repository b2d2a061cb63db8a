// The shapes: defaults, handles, hit and intersection tests, moves, clone
// and copy style.

#include "layout/cdrawdoc.h"
#include "layout/cdrawoleobj.h"
#include "layout/cdrawpoly.h"
#include "layout/cdrawrect.h"
#include "layout/cdrawtext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

TEST(Shapes, newShapeHasTheDrawingDefaults) {
    // LayoutRect takes left, top, right, bottom with y growing upward, so this is a 20 x 10
    // rectangle whose top is 10 and bottom 0. The same rectangle is used throughout the file.
    CDrawRect rect(LayoutRect(0, 10, 20, 0));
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
    EXPECT_EQ(rect.ruleIndex(), -1);
    EXPECT_EQ(rect.ruleName(), "");
    EXPECT_FALSE(rect.isHidden());
    EXPECT_EQ(rect.shape(), CDrawRect::Rectangle);
    EXPECT_EQ(rect.roundness(), QSize(16, 16));
    EXPECT_EQ(rect.fontName(), "Arial");

    // A text shape gets its own text, font and border defaults, and its font name matches the
    // rectangle's "Arial".
    CDrawText text(LayoutRect(0, 10, 20, 0));
    EXPECT_EQ(text.border(), CDrawText::RectangleBorder);
    EXPECT_EQ(text.text(), "Text");
    EXPECT_EQ(text.textColor(), 0xFF000000u);
    EXPECT_EQ(text.fontName(), "Arial");
    EXPECT_EQ(text.fontSize(), 12);
    EXPECT_EQ(text.fontStyle(), 0);
    EXPECT_EQ(text.trimming(), 0);
    EXPECT_EQ(text.formatFlags(), 1);
    EXPECT_EQ(text.alignment(), 1);

    // A default polygon starts with no points at all.
    CDrawPoly poly;
    EXPECT_EQ(poly.polyKind(), CDrawPoly::Polygon);
    EXPECT_EQ(poly.pointCount(), 0);
}

// Setting dashStyle to 3 first shows that attaching a rule resets it to 0 along with the fills,
// flags, transparency and line colour, instead of leaving earlier edits in place.
TEST(Shapes, attachingARuleRestylesTheShape) {
    CDrawRect rect(LayoutRect(0, 10, 20, 0));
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

// Rectangles, ellipses, text and OLE objects have the eight corner and side handles. A round
// rectangle adds a ninth handle for its corner size. Lines and arrows have only their two ends,
// and a polyline has one handle per point, here 5.
TEST(Shapes, handleCountDependsOnTheKind) {
    struct Case {
        uint8_t shape;
        int count;
    };
    for (Case c :
         {Case{CDrawRect::Rectangle, 8}, Case{CDrawRect::RoundRectangle, 9},
          Case{CDrawRect::Ellipse, 8}, Case{CDrawRect::Line, 2}, Case{CDrawRect::Arrow, 2}}) {
        CDrawRect rect(LayoutRect(0, 10, 20, 0));
        rect.setShape(c.shape);
        EXPECT_EQ(rect.handleCount(), c.count) << "shape " << int(c.shape);
    }
    CDrawPoly poly;
    for (QPoint p : {QPoint(0, 0), QPoint(4, 0), QPoint(4, 4), QPoint(0, 4), QPoint(2, 9)})
        poly.addPoint(p);
    EXPECT_EQ(poly.handleCount(), 5);
    EXPECT_EQ(CDrawText(LayoutRect()).handleCount(), 8);
    EXPECT_EQ(CDrawOleObj(LayoutRect()).handleCount(), 8);
}

TEST(Shapes, handlePositionsGoRoundTheRectangle) {
    struct Case {
        uint8_t shape;
        int handle;
        QPoint at;
    };
    // Handles count from 1, clockwise from top-left: 1 (0,10), 2 top middle, 3 top right, 4 right
    // middle, 5 bottom right, 6 bottom middle, 7 bottom left, 8 left middle. Handle 9 of a round
    // rectangle sits at right minus half the corner width and top minus half its height: 20 - 16/2
    // = 12, 10 - 16/2 = 2.
    const Case cases[] = {
        {CDrawRect::Rectangle, 1, {0, 10}},  {CDrawRect::Rectangle, 2, {10, 10}},
        {CDrawRect::Rectangle, 3, {20, 10}}, {CDrawRect::Rectangle, 4, {20, 5}},
        {CDrawRect::Rectangle, 5, {20, 0}},  {CDrawRect::Rectangle, 6, {10, 0}},
        {CDrawRect::Rectangle, 7, {0, 0}},   {CDrawRect::Rectangle, 8, {0, 5}},
        {CDrawRect::Line, 1, {0, 10}},       {CDrawRect::Line, 2, {20, 0}},
        {CDrawRect::Arrow, 2, {20, 0}},      {CDrawRect::RoundRectangle, 9, {12, 2}},
    };
    for (const Case& c : cases) {
        CDrawRect rect(LayoutRect(0, 10, 20, 0));
        rect.setShape(c.shape);
        EXPECT_EQ(rect.handle(c.handle), c.at)
            << "shape " << int(c.shape) << " handle " << c.handle;
    }

    // A polyline's handle n is simply its nth point.
    CDrawPoly poly;
    poly.addPoint(QPoint(3, 4));
    poly.addPoint(QPoint(-7, 8));
    EXPECT_EQ(poly.handle(1), QPoint(3, 4));
    EXPECT_EQ(poly.handle(2), QPoint(-7, 8));
}

// When selected, a point within the tolerance of 1 of a handle returns that handle's number.
// (21,9) is one unit from handle 3 at (20,10), so it gives 3. A point inside but away from any
// handle gives 0. When not selected the result is 1 inside and 0 outside. The right edge at x 20
// counts as outside, while the bottom-left corner (0,0) counts as inside.
TEST(Shapes, hitTestFindsHandlesWhenSelectedAndTheRectangleOtherwise) {
    CDrawRect rect(LayoutRect(0, 10, 20, 0));
    EXPECT_EQ(rect.hitTest(QPoint(21, 9), true, 1), 3);
    EXPECT_EQ(rect.hitTest(QPoint(10, 5), true, 1), 0);
    EXPECT_EQ(rect.hitTest(QPoint(10, 5), false, 1), 1);
    EXPECT_EQ(rect.hitTest(QPoint(20, 5), false, 1), 0);
    EXPECT_EQ(rect.hitTest(QPoint(0, 0), false, 1), 1);
}

// The factory is a std::function so that each run builds a fresh shape; a unique_ptr could not be
// copied into the test parameter. name becomes the generated test's suffix.
struct IntersectCase {
    const char* name;
    std::function<std::unique_ptr<CDrawObj>()> make;
    QPoint node;
    bool touches;
};

std::unique_ptr<CDrawObj> rectOf(uint8_t shape, LayoutRect r) {
    auto s = std::make_unique<CDrawRect>(r);
    s->setShape(shape);
    return s;
}

std::unique_ptr<CDrawObj> polyOf(uint8_t kind, std::initializer_list<QPoint> points) {
    auto s = std::make_unique<CDrawPoly>();
    for (QPoint p : points)
        s->addPoint(p);
    s->setPolyKind(kind);
    return s;
}

class ShapeIntersects : public ::testing::TestWithParam<IntersectCase> {};

TEST_P(ShapeIntersects, unitRectangleAtNode) {
    const IntersectCase& c = GetParam();
    EXPECT_EQ(c.make()->intersects(unitRect(c.node)), c.touches);
}

// A 20 x 20 square centred on the origin. The cases below show nodes at x or y from -10 to 9
// touching it, and nodes at 10 on the east or north edge not touching it.
const LayoutRect kSquare(-10, 10, 10, -10);

// Only filled kinds cover their inside. The polyline and open curve touch a node only along their
// path, so their inside nodes (8,3) and (10,2) miss. The polygon's (8,3) lies under its diagonal
// and hits, while (2,7) lies above it and misses. The round rectangle's 16 x 16 corners cut off
// node (9,9). A line lying along a node's bottom edge counts, as with (5,0), but one along its top
// edge does not, as with (5,-1).
INSTANTIATE_TEST_SUITE_P(
    Cases, ShapeIntersects,
    ::testing::Values(
        IntersectCase{"rectangleInside",
                      [] { return rectOf(CDrawRect::Rectangle, kSquare); },
                      {-10, -10},
                      true},
        IntersectCase{"rectangleLastColumn",
                      [] { return rectOf(CDrawRect::Rectangle, kSquare); },
                      {9, 9},
                      true},
        IntersectCase{"rectangleEastEdge",
                      [] { return rectOf(CDrawRect::Rectangle, kSquare); },
                      {10, 0},
                      false},
        IntersectCase{"rectangleNorthEdge",
                      [] { return rectOf(CDrawRect::Rectangle, kSquare); },
                      {0, 10},
                      false},
        IntersectCase{
            "ellipseCentre", [] { return rectOf(CDrawRect::Ellipse, kSquare); }, {0, 0}, true},
        IntersectCase{
            "ellipseCorner", [] { return rectOf(CDrawRect::Ellipse, kSquare); }, {-10, -10}, false},
        IntersectCase{"roundCornerOutside",
                      [] { return rectOf(CDrawRect::RoundRectangle, kSquare); },
                      {9, 9},
                      false},
        IntersectCase{"roundSideInside",
                      [] { return rectOf(CDrawRect::RoundRectangle, kSquare); },
                      {9, 0},
                      true},
        IntersectCase{"diagonalLineOn",
                      [] { return rectOf(CDrawRect::Line, LayoutRect(0, 10, 10, 0)); },
                      {5, 4},
                      true},
        IntersectCase{"diagonalLineOff",
                      [] { return rectOf(CDrawRect::Line, LayoutRect(0, 10, 10, 0)); },
                      {5, 6},
                      false},
        IntersectCase{"horizontalLineRow",
                      [] { return rectOf(CDrawRect::Line, LayoutRect(0, 0, 10, 0)); },
                      {5, 0},
                      true},
        IntersectCase{"horizontalLineRowBelow",
                      [] { return rectOf(CDrawRect::Line, LayoutRect(0, 0, 10, 0)); },
                      {5, -1},
                      false},
        IntersectCase{"polylineSegment",
                      [] {
                          return polyOf(CDrawPoly::Polyline, {{0, 0}, {10, 0}, {10, 10}});
                      },
                      {10, 5},
                      true},
        IntersectCase{"polylineInsideCorner",
                      [] {
                          return polyOf(CDrawPoly::Polyline, {{0, 0}, {10, 0}, {10, 10}});
                      },
                      {8, 3},
                      false},
        IntersectCase{"polygonInside",
                      [] {
                          return polyOf(CDrawPoly::Polygon, {{0, 0}, {10, 0}, {10, 10}});
                      },
                      {8, 3},
                      true},
        IntersectCase{"polygonOutside",
                      [] {
                          return polyOf(CDrawPoly::Polygon, {{0, 0}, {10, 0}, {10, 10}});
                      },
                      {2, 7},
                      false},
        IntersectCase{"openCurveThroughPoint",
                      [] {
                          return polyOf(CDrawPoly::OpenCurve, {{0, 0}, {10, 10}, {20, 0}});
                      },
                      {10, 9},
                      true},
        IntersectCase{"openCurveBelowApex",
                      [] {
                          return polyOf(CDrawPoly::OpenCurve, {{0, 0}, {10, 10}, {20, 0}});
                      },
                      {10, 2},
                      false}),
    [](const ::testing::TestParamInfo<IntersectCase>& info) {
        return std::string(info.param.name);
    });

// The area may be given with its corners in any order. Edges count as inside, so an area starting
// at left 1 no longer holds the rectangle's left edge at 0.
TEST(Shapes, liesInsideIncludesTheEdges) {
    CDrawRect rect(LayoutRect(0, 10, 20, 0));
    EXPECT_TRUE(rect.liesInside(LayoutRect(0, 10, 20, 0)));
    EXPECT_TRUE(rect.liesInside(LayoutRect(30, -5, -1, 11))); // any corner order
    EXPECT_FALSE(rect.liesInside(LayoutRect(1, 10, 20, 0)));
}

TEST(Shapes, movingHandlesReshapes) {
    CDrawRect rect(LayoutRect(0, 10, 20, 0));
    // Handle 1 is the top-left corner, so it moves left and top together.
    rect.moveHandleTo(1, QPoint(-5, 12));
    EXPECT_EQ(rect.position(), LayoutRect(-5, 12, 20, 0));
    // Handle 6 is the bottom middle, so only the bottom follows; the x of 99 is ignored.
    rect.moveHandleTo(6, QPoint(99, -3));
    EXPECT_EQ(rect.position(), LayoutRect(-5, 12, 20, -3));

    CDrawRect line(LayoutRect(0, 10, 20, 0));
    line.setShape(CDrawRect::Line);
    line.moveHandleTo(2, QPoint(30, -4)); // handle 2 of a line is its end
    EXPECT_EQ(line.position(), LayoutRect(0, 10, 30, -4));

    CDrawRect round(LayoutRect(0, 10, 20, 0));
    round.setShape(CDrawRect::RoundRectangle);
    round.moveHandleTo(9, QPoint(17, 8));
    // The corner size is twice the handle's distance in from the top-right corner: 2 * (20 - 17) =
    // 6 and 2 * (10 - 8) = 4. That puts handle 9 back exactly where it was dropped.
    EXPECT_EQ(round.roundness(), QSize(6, 4));
    EXPECT_EQ(round.handle(9), QPoint(17, 8));
    round.moveHandleTo(9, QPoint(-50, 50)); // held within the corner quarter
    // The width is capped at the rectangle's full width of 20, and the height comes out at 2.
    EXPECT_EQ(round.roundness(), QSize(20, 2));

    CDrawPoly poly;
    for (QPoint p : {QPoint(0, 0), QPoint(4, 0), QPoint(4, 4)})
        poly.addPoint(p);
    // A polyline's position is the bounding box of its points, and it is updated when a point is
    // moved.
    EXPECT_EQ(poly.position(), LayoutRect(0, 4, 4, 0));
    poly.moveHandleTo(2, QPoint(9, -2));
    EXPECT_EQ(poly.points()[1], QPoint(9, -2));
    EXPECT_EQ(poly.position(), LayoutRect(0, 4, 9, -2));
}

TEST(Shapes, offsetMovesPointsAndRectangle) {
    CDrawPoly poly;
    for (QPoint p : {QPoint(0, 0), QPoint(4, 0), QPoint(4, 4)})
        poly.addPoint(p);
    // Offsetting adds dx and dy to every point and to the bounding box, giving (3,2,7,-2).
    poly.offset(3, -2);
    EXPECT_EQ(poly.points(), (std::vector<QPoint>{{3, -2}, {7, -2}, {7, 2}}));
    EXPECT_EQ(poly.position(), LayoutRect(3, 2, 7, -2));

    CDrawRect rect(LayoutRect(0, 10, 20, 0));
    rect.offset(-1, 1);
    EXPECT_EQ(rect.position(), LayoutRect(-1, 11, 19, 1));

    // Moving from (3,2,7,-2) to (13,12,17,8) shifts by (10,10), so (3,-2) becomes (13,8), and
    // likewise for the other points.
    poly.moveTo(LayoutRect(13, 12, 17, 8)); // a move carries the points along
    EXPECT_EQ(poly.points(), (std::vector<QPoint>{{13, 8}, {17, 8}, {17, 12}}));
}

// Every style field is set away from its default, so a field that copyStyle skipped would make the
// comparison fail.
TEST(Shapes, copyStyleCopiesExactlyStylePageAndRule) {
    CDrawRect source(LayoutRect(1, 2, 3, 4));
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

    // The target's own rectangle and its hidden flag must survive: copyStyle takes the style,
    // page, rule index and rule name, and nothing else.
    CDrawPoly target(LayoutRect(9, 9, 9, 9));
    target.copyStyle(source);
    EXPECT_EQ(target.style(), s);
    EXPECT_EQ(target.page(), 3);
    EXPECT_EQ(target.ruleIndex(), 11);
    EXPECT_EQ(target.ruleName(), "Moss");
    EXPECT_EQ(target.position(), LayoutRect(9, 9, 9, 9));
    EXPECT_FALSE(target.isHidden());
}

TEST(Shapes, cloneKeepsClassAndFieldsAndJoinsTheDocument) {
    CDrawDoc doc;
    doc.setPageCount(2);
    doc.setCurrentPage(2);

    CDrawText text(LayoutRect(0, 10, 40, 0));
    text.setShape(CDrawRect::Ellipse);
    text.setText("Lake");
    text.setAlignment(2);
    text.attachRule(5, "Reeds");
    text.setPage(1);
    // cloneInto adds the copy to the document and returns it. The copy keeps its class and every
    // field except the page, which becomes the document's current page 2 even though the source
    // was on page 1.
    CDrawObj* copy = text.cloneInto(doc);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->className(), "CDrawText");
    const auto* t = dynamic_cast<const CDrawText*>(copy);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->text(), "Lake");
    EXPECT_EQ(t->alignment(), 2);
    EXPECT_EQ(t->shape(), CDrawRect::Ellipse);
    EXPECT_EQ(t->style(), text.style());
    EXPECT_EQ(t->ruleIndex(), 5);
    EXPECT_EQ(t->position(), text.position());
    EXPECT_EQ(t->page(), 2) << "adding puts the clone on the current page";
    EXPECT_EQ(t->document(), &doc);
    EXPECT_EQ(doc.objectCount(), 1);

    CDrawPoly poly;
    poly.addPoint(QPoint(1, 1));
    poly.addPoint(QPoint(2, 5));
    poly.setPolyKind(CDrawPoly::ClosedCurve);
    // A plain clone is owned by the caller and belongs to no document.
    auto polyCopy = poly.clone();
    const auto* p = dynamic_cast<const CDrawPoly*>(polyCopy.get());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->points(), poly.points());
    EXPECT_EQ(p->polyKind(), CDrawPoly::ClosedCurve);
    EXPECT_EQ(p->document(), nullptr);
}

TEST(Shapes, lineAttributesAndCapsMarkTheDocumentModified) {
    CDrawDoc doc;
    // The document takes the shape and hands back a pointer to it. Adding alone does not mark the
    // document modified.
    CDrawObj* rect = doc.add(std::make_unique<CDrawRect>(LayoutRect(0, 1, 1, 0)));
    EXPECT_FALSE(doc.isModified());
    rect->setLineAttribute(CDrawObj::LineWidth, 300);
    // The width is kept in one byte, so 300 is stored as 300 & 0xFF = 44.
    EXPECT_EQ(rect->style().lineWidth, 300 & 0xFF);
    EXPECT_TRUE(doc.isModified());
    rect->setLineAttribute(CDrawObj::DashStyle, 2);
    rect->setLineAttribute(CDrawObj::BeginCap, 20);
    rect->setLineAttribute(CDrawObj::EndCap, 18);
    EXPECT_EQ(rect->style().dashStyle, 2);
    EXPECT_EQ(rect->capCode(CDrawObj::kBeginCapCode), 20);
    EXPECT_EQ(rect->capCode(CDrawObj::kEndCapCode), 18);
    // An unknown cap code reads back as 16.
    EXPECT_EQ(rect->capCode(12345), 16);
    rect->setCapCode(CDrawObj::kEndCapCode, 242);
    EXPECT_EQ(rect->style().endCap, 242);

    rect->style().lineColor = 0xFF112233;
    // The colour reference drops the top byte and reverses the other three: 0xFF112233 gives
    // 0x00332211.
    EXPECT_EQ(rect->lineColorRef(), 0x00332211u);
}

TEST(Shapes, openCurvePassesThroughItsPoints) {
    CDrawPoly curve;
    const std::vector<QPoint> control = {{0, 0}, {10, 10}, {20, 10}, {30, 0}};
    curve.setPoints(control);
    curve.setPolyKind(CDrawPoly::OpenCurve);
    // The drawn points of an open curve include extra points between the control points, start and
    // end on the end points, and hit every control point to within 1e-9.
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

    CDrawPoly polygon;
    polygon.setPoints(control);
    // A polygon draws its control points unchanged, so 4 points in give 4 points out.
    EXPECT_EQ(polygon.drawnPoints().size(), 4);
}

// Setting more than kMaxPoints points is refused, while exactly kMaxPoints is accepted. Adding a
// point to a full polyline fails and leaves the count at the limit.
TEST(Shapes, pointCountIsLimitedToAWord) {
    CDrawPoly poly;
    EXPECT_FALSE(poly.setPoints(std::vector<QPoint>(CDrawPoly::kMaxPoints + 1)));
    EXPECT_TRUE(poly.setPoints(std::vector<QPoint>(CDrawPoly::kMaxPoints)));
    EXPECT_FALSE(poly.addPoint(QPoint(1, 1)));
    EXPECT_EQ(poly.pointCount(), CDrawPoly::kMaxPoints);
}

} // namespace
