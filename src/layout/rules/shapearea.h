#pragma once

#include "layout/model/layoutrect.h"

#include <QPainterPath>
#include <QPolygonF>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class LayoutShape;
class LogSink;

/// The land a shape's rule acts on, in layout units: the rectangle a rule
/// mask is built over and, for every layout point, whether it belongs to the
/// shape.
///
/// - A polygon and a closed curve cover the polygon of their points, filled
///   even-odd; the rectangle is the bounding box of that area.
/// - An open curve covers a band around its flattened curve: the union of two
///   polygons (the curve pushed lineWidth units east and back west, and north
///   and back south), each filled with the nonzero winding rule; the
///   rectangle is the bounding box of the band.
/// - Every other shape (a polyline, a rectangle, an ellipse, a text, a poly
///   of an unknown kind) covers the points whose one-unit rectangle
///   (x, y, x + 1, y + 1) the shape's own intersection test reports; the
///   rectangle is the shape's position.
///   These are worked out row by row too, giving the answers of that test:
///   only a poly of an unknown kind asks it point by point.
///
/// The filled areas count the point (x, y) as inside when the centre of its
/// one-unit square, (x + 0.5, y + 0.5), lies inside, so a polygon through
/// whole points covers exactly the squares it encloses, as the intersection
/// test does for a rectangle. An area with no point inside has the empty
/// rectangle (0, 0, 0, 0).
///
/// The rectangle is normalised (left <= right, top >= bottom); its east and
/// north edges lie outside it: the mask's points are left <= x < right,
/// bottom <= y < top.
class ShapeArea {
public:
    /// How a point's membership is decided.
    enum class Test { FilledArea, Intersection };

    /// Builds the area of shape. A PolyShape logs its kind on log first, as
    /// info lines:
    /// "IS POLYGON" (followed by "IS POLYCLOSEDCURVE", as a polygon is
    /// treated as a closed curve), "IS POLYCLOSEDCURVE", "IS POLYLINE" with
    /// "POINT x,y" for each point, "IS POLYCURVE" or "UNKOWN POLY TYPE"
    /// (nothing with a null log).
    ///
    /// When limit is given and the rectangle would hold more than maxCells
    /// points, the area is cut down to limit (normally the map), so that a
    /// damaged layout or a shape drawn absurdly far out cannot make the mask
    /// unboundedly large; the points of the map stay exactly as they were.
    ///
    /// keepGoing, when given, is asked now and then while the area is built
    /// (a long polygon or scribble takes a while); once it answers false the
    /// building stops, wasStopped() is true and the area is left empty.
    explicit ShapeArea(const LayoutShape& shape, LogSink* log = nullptr,
                       std::optional<LayoutRect> limit = std::nullopt, int64_t maxCells = 0,
                       const std::function<bool()>& keepGoing = {});

    /// A run of inside points x0 <= x < x1 on one row.
    struct Span {
        int64_t x0;
        int64_t x1;
    };

    Test test() const { return mTest; }
    /// Whether building was stopped through keepGoing.
    bool wasStopped() const { return mStopped; }
    /// Whether the area is kept as spans of rows (see spansOfRow); otherwise
    /// contains() asks the shape's intersection test point by point.
    bool usesRows() const { return mTest == Test::FilledArea || mUsesRows; }
    /// The inside runs of row y, sorted and disjoint, within rect(); empty
    /// for a row outside it or an area without rows.
    const std::vector<Span>& spansOfRow(int32_t y) const;
    /// Whether every point of rect() belongs to the area (a rectangle, a
    /// text or an embedded object with an area).
    bool coversRect() const { return mWholeRows && !mWholeRow.empty(); }
    /// The normalised rectangle of the area.
    const LayoutRect& rect() const { return mRect; }
    /// Whether the layout point (x, y) belongs to the area.
    bool contains(int32_t x, int32_t y) const;

    /// The two band polygons of an open curve through points (as drawn) with
    /// the given line width, in the order east-west, then north-south.
    static std::pair<QPolygonF, QPolygonF> bandPolygons(const QPolygonF& points, int width);

private:
    struct FilledPolygon {
        QPolygonF points;
        bool evenOdd;
    };

    void buildFilledArea(const std::vector<FilledPolygon>& polygons,
                         const std::optional<LayoutRect>& limit, int64_t maxCells);
    // The spans of one row from the crossings of its centre line with a
    // polygon's outline: where and which way (+1 up, -1 down) each edge
    // crosses.
    static void spansOfCrossings(std::vector<std::pair<double, int>>& crossings, bool evenOdd,
                                 std::vector<Span>& spans);
    // A polyline: the points whose unit squares one of its segments touches,
    // found segment by segment over the squares along it, so the cost grows
    // with the length of the line rather than with points x segments.
    void buildPolylineRows(const QPolygonF& points);
    // Asks keepGoing; false (and mStopped set) once it says stop.
    bool goOn();

    const LayoutShape* mShape;
    std::function<bool()> mKeepGoing;
    bool mStopped = false;
    Test mTest = Test::Intersection;
    // An ellipse or a round rectangle is convex: the points of one row whose
    // unit squares it meets form one run through its centre column. The run
    // is found with a few intersection tests against the outline path
    // (built once) instead of one test a point, which is slow for curves.
    void buildConvexRows();
    bool meetsCurvedOutline(int64_t x, int64_t y) const;
    // A rectangle, a text or an embedded object meets every point of its
    // position: one span for all rows, kept once (mWholeRow, empty for a
    // position without area) however tall the rectangle is.
    void buildWholeRows();
    QPainterPath mCurvedOutline;
    bool mUsesRows = false;
    bool mWholeRows = false;
    std::vector<Span> mWholeRow;
    LayoutRect mRect;
    // Filled areas and convex shapes: the spans of each row from mFirstRow
    // up, sorted and disjoint.
    int64_t mFirstRow = 0;
    std::vector<std::vector<Span>> mRows;
};
