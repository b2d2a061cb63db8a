/*
 * Keeps a polygon's or curve's points together with a position rectangle that point edits reset to
 * their bounding box. The archive form is the base fields, then a word count, a word allocation
 * and a kind byte, then two int32 values per point. addPoint, setPoints and moveHandleTo change
 * points and then call recalcBounds. moveTo and offset shift every point instead. Curves go
 * through cardinalSplinePath to get their drawn shape and hit test, while polygons and polylines
 * use their points as they are.
 */
#include "layout/model/polyshape.h"

#include "layout/model/layoutarchive.h"
#include "layout/model/segmentgeometry.h"

#include <algorithm>

PolyShape::PolyShape(const LayoutRect& position) : LayoutShape(position) {}

void PolyShape::serialize(LayoutArchive& ar) {
    LayoutShape::serialize(ar);
    // Both counts are written as words. The allocation is raised to at least the point count, so a
    // file written here always passes the count > alloc check when it is read.
    uint16_t count = static_cast<uint16_t>(mPoints.size());
    uint16_t alloc = static_cast<uint16_t>(std::max<size_t>(mAllocCount, mPoints.size()));
    ar.wordField(count);
    ar.wordField(alloc);
    ar.byteField(mPolyKind);
    // Saving writes the points and returns here; everything below runs only when loading.
    if (!ar.isLoading()) {
        for (QPoint p : mPoints) {
            int32_t x = p.x(), y = p.y();
            ar.int32Field(x);
            ar.int32Field(y);
        }
        return;
    }
    if (!ar.ok())
        return;
    // A count larger than its allocation is refused: the archive records the failure, and the old
    // points and allocation stay.
    if (count > alloc) {
        ar.fail("polygon of " + std::to_string(count) + " points has room for only " +
                std::to_string(alloc));
        return;
    }
    // Never size the point array from the file before the bytes are known
    // to be there.
    if (!ar.require(count, 8, "polygon points"))
        return;
    // Points are replaced only after every check passes. The position read by the base class is
    // kept as stored, with no recalcBounds.
    mPoints.clear();
    mPoints.reserve(count);
    for (uint16_t i = 0; i < count; ++i) {
        int32_t x = 0, y = 0;
        ar.int32Field(x);
        ar.int32Field(y);
        mPoints.emplace_back(x, y);
    }
    mAllocCount = alloc;
}

bool PolyShape::addPoint(QPoint point) {
    if (mPoints.size() >= kMaxPoints)
        return false;
    // When the list is full the allocation grows by ten, capped at kMaxPoints. For example, the
    // first point sets it from 0 to 10, and the eleventh point raises it to 20.
    if (static_cast<int>(mPoints.size()) >= mAllocCount)
        mAllocCount = std::min(mAllocCount + 10, kMaxPoints);
    mPoints.push_back(point);
    recalcBounds();
    return true;
}

bool PolyShape::setPoints(const std::vector<QPoint>& points) {
    if (points.size() > kMaxPoints)
        return false;
    mPoints = points;
    // The allocation never shrinks, so replacing 30 points by 5 keeps it at 30 or more.
    mAllocCount = std::max(mAllocCount, static_cast<int>(points.size()));
    recalcBounds();
    return true;
}

void PolyShape::recalcBounds() {
    if (mPoints.empty())
        return;
    // y is taken as growing upward. Points (0,5) and (4,-2) give left 0, right 4, top 5, bottom
    // -2. With no points the position is left unchanged.
    LayoutRect b(mPoints[0].x(), mPoints[0].y(), mPoints[0].x(), mPoints[0].y());
    for (QPoint p : mPoints) {
        b.left = std::min(b.left, p.x());
        b.right = std::max(b.right, p.x());
        b.bottom = std::min(b.bottom, p.y());
        b.top = std::max(b.top, p.y());
    }
    mPosition = b;
}

namespace {

QPolygonF toPolygonF(const std::vector<QPoint>& points) {
    QPolygonF poly;
    poly.reserve(static_cast<qsizetype>(points.size()));
    for (QPoint p : points)
        poly.append(QPointF(p));
    return poly;
}

} // namespace

QPolygonF PolyShape::drawnPoints() const {
    const QPolygonF control = toPolygonF(mPoints);
    // Polygons, polylines, kinds outside 0..3 and curves with fewer than two points return their
    // control points unflattened.
    if ((mPolyKind != OpenCurve && mPolyKind != ClosedCurve) || control.size() < 2)
        return control;
    const QList<QPolygonF> flat =
        cardinalSplinePath(control, mPolyKind == ClosedCurve).toSubpathPolygons();
    // Only the first flattened subpath is used; if flattening gives nothing, the control points
    // are returned instead.
    return flat.isEmpty() ? control : flat.first();
}

QPainterPath PolyShape::outlinePath() const {
    const QPolygonF control = toPolygonF(mPoints);
    QPainterPath path;
    switch (mPolyKind) {
    case OpenCurve:
        path = cardinalSplinePath(control, false);
        break;
    case ClosedCurve:
        path = cardinalSplinePath(control, true);
        break;
    case Polygon:
        path.addPolygon(control);
        path.closeSubpath();
        break;
    // Polylines and stored kinds outside 0..3 stay open.
    default:
        path.addPolygon(control);
        break;
    }
    path.setFillRule(Qt::OddEvenFill);
    return path;
}

QPainterPath PolyShape::controlPolygonPath() const {
    QPainterPath path;
    path.addPolygon(toPolygonF(mPoints));
    // The path is closed whatever the kind, so even an open curve's control polygon gets an area.
    path.closeSubpath();
    path.setFillRule(Qt::OddEvenFill);
    return path;
}

int PolyShape::handleCount() const {
    return pointCount();
}

QPoint PolyShape::handle(int n) const {
    // Numbers past the point count fall back to the base class's rectangle handles. For example,
    // with two points, handle 5 is the bottom-right corner.
    if (n < 1 || n > pointCount())
        return LayoutShape::handle(n);
    return mPoints[n - 1];
}

// Moving the shape carries its points along by the move of the top-left
// corner; the position stays the bounding box of the points.
void PolyShape::moveTo(const LayoutRect& position) {
    if (position == mPosition)
        return;
    // Only the top-left corner's shift counts. Going from left 0, top 100 to left 10, top 120
    // moves every point by (10, 20). recalcBounds then replaces the given size, so this moves the
    // shape but cannot resize it; with no points the given rectangle stays.
    const int32_t dx = position.left - mPosition.left;
    const int32_t dy = position.top - mPosition.top;
    for (QPoint& p : mPoints)
        p += QPoint(dx, dy);
    mPosition = position;
    recalcBounds();
}

bool PolyShape::intersects(const LayoutRect& rect) const {
    // An empty shape or a rectangle with no area never intersects.
    if (mPoints.empty() || rect.normalized().isEmpty())
        return false;
    switch (mPolyKind) {
    case Polygon:
    case ClosedCurve: {
        // Filled shapes: the rectangle meets the even-odd area or the outline.
        const QPainterPath outline = outlinePath();
        if (outline.intersects(rect.toRectF()))
            return true;
        // The ring of drawn points is closed and tested under the half-open rule as well, on top
        // of the path area test.
        QPolygonF ring = drawnPoints();
        if (!ring.isEmpty())
            ring.append(ring.first());
        return polylineTouchesRect(ring, rect);
    }
    case Polyline:
    case OpenCurve:
        return polylineTouchesRect(drawnPoints(), rect);
    default:
        // Kinds outside 0..3 are picked by their bounding box.
        return mPosition.intersects(rect);
    }
}

void PolyShape::moveHandleTo(int n, QPoint point) {
    // Unlike handle, numbers out of range do nothing.
    if (n < 1 || n > pointCount())
        return;
    if (mPoints[n - 1] == point)
        return;
    mPoints[n - 1] = point;
    recalcBounds();
}

void PolyShape::offset(int32_t dx, int32_t dy) {
    for (QPoint& p : mPoints)
        p += QPoint(dx, dy);
    // The position is translated rather than recomputed, so a shape with no points still moves its
    // rectangle.
    mPosition.translate(dx, dy);
}

std::unique_ptr<LayoutShape> PolyShape::clone() const {
    auto c = std::make_unique<PolyShape>(mPosition);
    copyForClone(*c);
    // copyForClone brings over the base fields; the points, allocation and kind are copied here.
    c->mPoints = mPoints;
    c->mAllocCount = mAllocCount;
    c->mPolyKind = mPolyKind;
    return c;
}
