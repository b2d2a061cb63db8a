#include "layout/rules/shapearea.h"

#include "layout/model/boxshape.h"
#include "layout/model/embeddedshape.h"
#include "layout/model/polyshape.h"
#include "layout/model/segmentgeometry.h"
#include "layout/model/textshape.h"

#include "base/logsink.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace {

// A rectangle of whole points x0 <= x < x1, y0 <= y < y1, in 64 bits so that
// shapes near the int32 limits cannot overflow.
struct CellBox {
    int64_t x0 = 0;
    int64_t y0 = 0;
    int64_t x1 = 0;
    int64_t y1 = 0;

    bool isEmpty() const { return x0 >= x1 || y0 >= y1; }
    double cells() const { return isEmpty() ? 0.0 : double(x1 - x0) * double(y1 - y0); }
};

CellBox boxOf(const LayoutRect& r) {
    const LayoutRect n = r.normalized();
    return {n.left, n.bottom, n.right, n.top};
}

CellBox intersected(const CellBox& a, const CellBox& b) {
    CellBox c{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1),
              std::min(a.y1, b.y1)};
    return c.isEmpty() ? CellBox{} : c;
}

// The first whole x whose square centre x + 0.5 lies at or after v.
int64_t firstCentreAtOrAfter(double v) {
    return static_cast<int64_t>(std::ceil(v - 0.5));
}

// Layout units are int32; anything a filled area works out lies within them.
int64_t clampToInt32(int64_t v) {
    return std::clamp<int64_t>(v, INT32_MIN, INT32_MAX);
}

} // namespace

ShapeArea::ShapeArea(const LayoutShape& shape, LogSink* log, std::optional<LayoutRect> limit,
                     int64_t maxCells, const std::function<bool()>& keepGoing)
    : mShape(&shape), mKeepGoing(keepGoing) {
    mRect = shape.position().normalized();
    const PolyShape* polyline = nullptr;
    if (const auto* poly = dynamic_cast<const PolyShape*>(&shape)) {
        switch (poly->polyKind()) {
        case PolyShape::Polygon:
            if (log)
                log->detail("IS POLYGON");
            [[fallthrough]];
        case PolyShape::ClosedCurve: {
            // A closed curve is drawn as a curve, but the land it covers is
            // that of its control polygon.
            if (log)
                log->detail("IS POLYCLOSEDCURVE");
            QPolygonF control;
            for (QPoint p : poly->points())
                control.append(QPointF(p));
            buildFilledArea({{control, true}}, limit, maxCells);
            return;
        }
        case PolyShape::Polyline:
            if (log) {
                log->detail("IS POLYLINE");
                for (QPoint p : poly->points())
                    log->detailf("POINT %d,%d", p.x(), p.y());
            }
            polyline = poly;
            break;
        case PolyShape::OpenCurve: {
            if (log)
                log->detail("IS POLYCURVE");
            const auto [eastWest, northSouth] =
                bandPolygons(poly->drawnPoints(), poly->style().lineWidth);
            buildFilledArea({{eastWest, false}, {northSouth, false}}, limit, maxCells);
            return;
        }
        default:
            if (log)
                log->detail("UNKOWN POLY TYPE");
            break;
        }
    }
    // The shape's own intersection test over its position.
    mTest = Test::Intersection;
    // A straight horizontal or vertical line has a position without area and
    // would reach no node: let it cover the row or column it runs along.
    if (mRect.right == mRect.left)
        ++mRect.right;
    if (mRect.top == mRect.bottom)
        ++mRect.top;
    if (limit && boxOf(mRect).cells() > double(maxCells)) {
        const CellBox b = intersected(boxOf(mRect), boxOf(*limit));
        mRect = LayoutRect(int32_t(b.x0), int32_t(b.y1), int32_t(b.x1), int32_t(b.y0));
    }
    if (polyline) {
        buildPolylineRows(polyline->drawnPoints());
        return;
    }
    if (typeid(shape) == typeid(BoxShape)) {
        const auto& r = static_cast<const BoxShape&>(shape);
        if (r.isLine()) {
            // BoxShape::intersects tests the segment from the top-left to
            // the bottom-right corner as stored: a polyline of one segment.
            const LayoutRect& p = shape.position();
            buildPolylineRows(QPolygonF{QPointF(p.left, p.top), QPointF(p.right, p.bottom)});
        } else if (r.shape() == BoxShape::Ellipse || r.shape() == BoxShape::RoundRectangle) {
            mCurvedOutline = r.areaPath();
            buildConvexRows();
        } else if (r.shape() == BoxShape::Rectangle) {
            buildWholeRows();
        }
    } else if (typeid(shape) == typeid(TextShape) || typeid(shape) == typeid(EmbeddedShape)) {
        buildWholeRows();
    }
}

void ShapeArea::buildWholeRows() {
    // The shape's position meets the unit square of every point of the
    // rectangle, unless the position has no area (a rectangle drawn as a
    // line), when it meets none.
    mWholeRow.clear();
    const LayoutRect p = mShape->position().normalized();
    if (p.left < p.right && p.bottom < p.top && mRect.left < mRect.right)
        mWholeRow.push_back({mRect.left, mRect.right});
    mUsesRows = true;
    mWholeRows = true;
}

bool ShapeArea::goOn() {
    if (!mStopped && mKeepGoing && !mKeepGoing()) {
        mStopped = true;
        mRect = LayoutRect();
        mRows.clear();
    }
    return !mStopped;
}

const std::vector<ShapeArea::Span>& ShapeArea::spansOfRow(int32_t y) const {
    static const std::vector<Span> none;
    if (mWholeRows)
        return y >= mRect.bottom && y < mRect.top ? mWholeRow : none;
    if (!usesRows() || y < mFirstRow || int64_t(y) - mFirstRow >= int64_t(mRows.size()))
        return none;
    return mRows[size_t(int64_t(y) - mFirstRow)];
}

void ShapeArea::buildPolylineRows(const QPolygonF& points) {
    const CellBox box = boxOf(mRect);
    if (box.isEmpty())
        return;
    // The squares each segment touches, row by row, as PolyShape::intersects
    // answers for them: the candidates are the squares along the segment
    // widened by one each way, and each is put to the same test.
    std::vector<std::vector<int64_t>> cells(size_t(box.y1 - box.y0));
    auto mark = [&](QPointF a, QPointF b) {
        if (!std::isfinite(a.x()) || !std::isfinite(a.y()) || !std::isfinite(b.x()) ||
            !std::isfinite(b.y()))
            return;
        const double dx = b.x() - a.x();
        const double dy = b.y() - a.y();
        const int64_t yFirst = std::max(box.y0, int64_t(std::floor(std::min(a.y(), b.y()))) - 1);
        const int64_t yLast = std::min(box.y1 - 1, int64_t(std::floor(std::max(a.y(), b.y()))));
        for (int64_t y = yFirst; y <= yLast; ++y) {
            double xa = std::min(a.x(), b.x());
            double xb = std::max(a.x(), b.x());
            if (dy != 0.0) {
                double t0 = (double(y) - 1.0 - a.y()) / dy;
                double t1 = (double(y) + 2.0 - a.y()) / dy;
                if (t0 > t1)
                    std::swap(t0, t1);
                t0 = std::max(t0, 0.0);
                t1 = std::min(t1, 1.0);
                if (t0 > t1)
                    continue;
                xa = a.x() + t0 * dx;
                xb = a.x() + t1 * dx;
                if (xa > xb)
                    std::swap(xa, xb);
            }
            const int64_t xFirst = std::max(box.x0, int64_t(std::floor(xa)) - 1);
            const int64_t xLast = std::min(box.x1 - 1, int64_t(std::floor(xb)) + 1);
            std::vector<int64_t>& row = cells[size_t(y - box.y0)];
            for (int64_t x = xFirst; x <= xLast; ++x) {
                const LayoutRect unit(int32_t(x), int32_t(y + 1), int32_t(x + 1), int32_t(y));
                if (segmentTouchesRect(a, b, unit))
                    row.push_back(x);
            }
        }
    };
    if (points.size() == 1)
        mark(points[0], points[0]);
    for (qsizetype i = 0; i + 1 < points.size(); ++i) {
        if ((i & 255) == 0 && !goOn())
            return;
        mark(points[i], points[i + 1]);
    }
    mRows.assign(cells.size(), {});
    mFirstRow = box.y0;
    for (size_t r = 0; r < cells.size(); ++r) {
        std::vector<int64_t>& row = cells[r];
        std::sort(row.begin(), row.end());
        for (int64_t x : row) {
            std::vector<Span>& spans = mRows[r];
            if (!spans.empty() && x <= spans.back().x1)
                spans.back().x1 = std::max(spans.back().x1, x + 1);
            else
                spans.push_back({x, x + 1});
        }
        std::vector<int64_t>().swap(row);
    }
    mUsesRows = true;
}

// What BoxShape::intersects answers for the unit square of (x, y).
bool ShapeArea::meetsCurvedOutline(int64_t x, int64_t y) const {
    const LayoutRect unit(int32_t(x), int32_t(y + 1), int32_t(x + 1), int32_t(y));
    return mShape->position().intersects(unit) && mCurvedOutline.intersects(unit.toRectF());
}

void ShapeArea::buildConvexRows() {
    const CellBox box = boxOf(mRect);
    if (box.isEmpty())
        return;
    // The centre column of the whole shape, kept inside the (maybe cut) box.
    const LayoutRect whole = mShape->position().normalized();
    const int64_t centre =
        std::clamp<int64_t>((int64_t(whole.left) + whole.right) / 2, box.x0, box.x1 - 1);
    mRows.assign(size_t(box.y1 - box.y0), {});
    mFirstRow = box.y0;
    for (int64_t y = box.y0; y < box.y1; ++y) {
        if (((y - box.y0) & 255) == 0 && !goOn())
            return;
        std::vector<Span>& row = mRows[size_t(y - box.y0)];
        if (!meetsCurvedOutline(centre, y)) {
            // Not through the centre (a box cut down far from it): test
            // every point of the row.
            for (int64_t x = box.x0; x < box.x1; ++x) {
                if (!meetsCurvedOutline(x, y))
                    continue;
                if (!row.empty() && row.back().x1 == x)
                    row.back().x1 = x + 1;
                else
                    row.push_back({x, x + 1});
            }
            continue;
        }
        int64_t lo = box.x0, hi = centre;
        while (lo < hi) {
            const int64_t mid = lo + (hi - lo) / 2;
            if (meetsCurvedOutline(mid, y))
                hi = mid;
            else
                lo = mid + 1;
        }
        const int64_t first = lo;
        lo = centre;
        hi = box.x1 - 1;
        while (lo < hi) {
            const int64_t mid = lo + (hi - lo + 1) / 2;
            if (meetsCurvedOutline(mid, y))
                lo = mid;
            else
                hi = mid - 1;
        }
        row.push_back({first, lo + 1});
    }
    mUsesRows = true;
}

std::pair<QPolygonF, QPolygonF> ShapeArea::bandPolygons(const QPolygonF& points, int width) {
    const double w = width;
    QPolygonF eastWest, northSouth;
    eastWest.reserve(2 * points.size());
    northSouth.reserve(2 * points.size());
    for (qsizetype k = points.size() - 1; k >= 0; --k) {
        eastWest.append(points[k] + QPointF(w, 0.0));
        northSouth.append(points[k] + QPointF(0.0, w));
    }
    for (qsizetype k = 0; k < points.size(); ++k) {
        eastWest.append(points[k] - QPointF(w, 0.0));
        northSouth.append(points[k] - QPointF(0.0, w));
    }
    return {eastWest, northSouth};
}

void ShapeArea::spansOfCrossings(std::vector<std::pair<double, int>>& crossings, bool evenOdd,
                                 std::vector<Span>& spans) {
    std::sort(crossings.begin(), crossings.end(),
              [](const auto& l, const auto& r) { return l.first < r.first; });

    auto addSpan = [&spans](double from, double to) {
        const int64_t x0 = firstCentreAtOrAfter(from);
        const int64_t x1 = firstCentreAtOrAfter(to);
        if (x0 < x1)
            spans.push_back({x0, x1});
    };
    if (evenOdd) {
        for (size_t k = 0; k + 1 < crossings.size(); k += 2)
            addSpan(crossings[k].first, crossings[k + 1].first);
        return;
    }
    int winding = 0;
    double start = 0.0;
    for (const auto& [x, dir] : crossings) {
        const int before = winding;
        winding += dir;
        if (before == 0 && winding != 0)
            start = x;
        else if (before != 0 && winding == 0)
            addSpan(start, x);
    }
}

void ShapeArea::buildFilledArea(const std::vector<FilledPolygon>& polygons,
                                const std::optional<LayoutRect>& limit, int64_t maxCells) {
    mTest = Test::FilledArea;
    mRect = LayoutRect();
    mRows.clear();

    // The whole points whose square centres the outlines can reach.
    bool any = false;
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    for (const FilledPolygon& polygon : polygons) {
        for (QPointF q : polygon.points) {
            if (!std::isfinite(q.x()) || !std::isfinite(q.y()))
                return;
            if (!any) {
                minX = maxX = q.x();
                minY = maxY = q.y();
                any = true;
            }
            minX = std::min(minX, q.x());
            maxX = std::max(maxX, q.x());
            minY = std::min(minY, q.y());
            maxY = std::max(maxY, q.y());
        }
    }
    if (!any)
        return;
    CellBox scan{clampToInt32(firstCentreAtOrAfter(minX)), clampToInt32(firstCentreAtOrAfter(minY)),
                 clampToInt32(firstCentreAtOrAfter(maxX)),
                 clampToInt32(firstCentreAtOrAfter(maxY))};
    if (limit && scan.cells() > double(maxCells))
        scan = intersected(scan, boxOf(*limit));
    if (scan.isEmpty())
        return;

    // Where each row's centre line y + 0.5 crosses an outline, and which way
    // the edge runs there, gathered edge by edge over the rows the edge
    // spans (not every edge for every row: a long outline has many edges
    // and each crosses few rows). An edge covers its lower end and not its
    // upper one, so a vertex on the line is counted once. Each polygon's
    // crossings make spans of their own.
    const size_t rowCount = size_t(scan.y1 - scan.y0);
    std::vector<std::vector<Span>> polygonSpans(rowCount);
    std::vector<std::vector<std::pair<double, int>>> crossings(rowCount);
    for (const FilledPolygon& polygon : polygons) {
        const QPolygonF& p = polygon.points;
        const qsizetype n = p.size();
        for (qsizetype i = 0; i < n; ++i) {
            // An edge may cross every row: ask often.
            if ((i & 63) == 0 && !goOn())
                return;
            const QPointF a = p[i];
            const QPointF b = p[(i + 1) % n];
            if (a.y() == b.y())
                continue;
            const bool up = b.y() > a.y();
            const double lo = up ? a.y() : b.y();
            const double hi = up ? b.y() : a.y();
            for (int64_t y = std::max(scan.y0, firstCentreAtOrAfter(lo) - 1); y < scan.y1; ++y) {
                const double yc = double(y) + 0.5;
                if (yc >= hi)
                    break;
                if (yc < lo)
                    continue;
                const double x = a.x() + (yc - a.y()) * (b.x() - a.x()) / (b.y() - a.y());
                crossings[size_t(y - scan.y0)].emplace_back(x, up ? 1 : -1);
            }
        }
        for (size_t r = 0; r < rowCount; ++r) {
            if ((r & 4095) == 0 && !goOn())
                return;
            if (crossings[r].empty())
                continue;
            spansOfCrossings(crossings[r], polygon.evenOdd, polygonSpans[r]);
            crossings[r].clear();
        }
    }

    // Row by row: the spans of every polygon, joined, cut to the scanned
    // columns; the tight bounding box of what is inside.
    CellBox tight{INT64_MAX, INT64_MAX, INT64_MIN, INT64_MIN};
    std::vector<std::vector<Span>> rows(rowCount);
    for (int64_t y = scan.y0; y < scan.y1; ++y) {
        std::vector<Span>& spans = polygonSpans[size_t(y - scan.y0)];
        std::sort(spans.begin(), spans.end(),
                  [](const Span& l, const Span& r) { return l.x0 < r.x0; });
        std::vector<Span>& row = rows[size_t(y - scan.y0)];
        for (Span s : spans) {
            s.x0 = std::max(s.x0, scan.x0);
            s.x1 = std::min(s.x1, scan.x1);
            if (s.x0 >= s.x1)
                continue;
            if (!row.empty() && s.x0 <= row.back().x1)
                row.back().x1 = std::max(row.back().x1, s.x1);
            else
                row.push_back(s);
        }
        if (row.empty())
            continue;
        tight.x0 = std::min(tight.x0, row.front().x0);
        tight.x1 = std::max(tight.x1, row.back().x1);
        tight.y0 = std::min(tight.y0, y);
        tight.y1 = std::max(tight.y1, y + 1);
    }
    if (tight.isEmpty())
        return;
    mFirstRow = tight.y0;
    mRows.assign(std::make_move_iterator(rows.begin() + (tight.y0 - scan.y0)),
                 std::make_move_iterator(rows.begin() + (tight.y1 - scan.y0)));
    mRect = LayoutRect(int32_t(tight.x0), int32_t(tight.y1), int32_t(tight.x1), int32_t(tight.y0));
}

bool ShapeArea::contains(int32_t x, int32_t y) const {
    if (x < mRect.left || x >= mRect.right || y < mRect.bottom || y >= mRect.top)
        return false;
    if (mTest == Test::Intersection && !mUsesRows)
        return mShape->intersects(unitRect(QPoint(x, y)));
    if (mWholeRows)
        return !mWholeRow.empty();
    const std::vector<Span>& row = mRows[size_t(int64_t(y) - mFirstRow)];
    const auto it = std::upper_bound(row.begin(), row.end(), int64_t(x),
                                     [](int64_t v, const Span& s) { return v < s.x0; });
    return it != row.begin() && x < std::prev(it)->x1;
}
