#include "layout/model/segmentgeometry.h"

bool segmentTouchesRect(QPointF a, QPointF b, const LayoutRect& rect) {
    const LayoutRect n = rect.normalized();
    if (n.isEmpty())
        return false;
    const double left = n.left, right = n.right, bottom = n.bottom, top = n.top;

    // Clip the segment to the closed rectangle (Liang-Barsky)...
    double t0 = 0.0, t1 = 1.0;
    const double dx = b.x() - a.x();
    const double dy = b.y() - a.y();
    auto clip = [&](double p, double q) {
        if (p == 0.0)
            return q >= 0.0;
        const double r = q / p;
        if (p < 0.0) {
            if (r > t1)
                return false;
            if (r > t0)
                t0 = r;
        } else {
            if (r < t0)
                return false;
            if (r < t1)
                t1 = r;
        }
        return true;
    };
    if (!clip(-dx, a.x() - left) || !clip(dx, right - a.x()) || !clip(-dy, a.y() - bottom) ||
        !clip(dy, top - a.y()))
        return false;

    // ...then drop the part that lies only on the excluded right or top edge.
    // A clipped piece inside the closed rectangle lies wholly on one of those
    // edges exactly when its midpoint does.
    const double tm = (t0 + t1) / 2.0;
    const double mx = a.x() + tm * dx;
    const double my = a.y() + tm * dy;
    return mx < right && my < top;
}

bool polylineTouchesRect(const QPolygonF& points, const LayoutRect& rect) {
    if (points.size() == 1)
        return segmentTouchesRect(points[0], points[0], rect);
    for (qsizetype i = 0; i + 1 < points.size(); ++i) {
        if (segmentTouchesRect(points[i], points[i + 1], rect))
            return true;
    }
    return false;
}

QPainterPath cardinalSplinePath(const QPolygonF& points, bool closed, double tension) {
    QPainterPath path;
    const qsizetype n = points.size();
    if (n == 0)
        return path;
    path.moveTo(points[0]);
    if (n == 1)
        return path;

    // Each piece p[i] -> p[i+1] is a cubic Bezier whose inner control points
    // follow the tangents (p[i+1] - p[i-1]) and (p[i+2] - p[i]) scaled by
    // tension / 3. An open curve repeats its end points as their own
    // neighbours; a closed one wraps around.
    const double k = tension / 3.0;
    auto at = [&](qsizetype i) {
        if (closed)
            return points[((i % n) + n) % n];
        if (i < 0)
            return points[0];
        if (i >= n)
            return points[n - 1];
        return points[i];
    };
    const qsizetype pieces = closed ? n : n - 1;
    for (qsizetype i = 0; i < pieces; ++i) {
        const QPointF p0 = at(i - 1), p1 = at(i), p2 = at(i + 1), p3 = at(i + 2);
        const QPointF c1 = p1 + k * (p2 - p0);
        const QPointF c2 = p2 - k * (p3 - p1);
        path.cubicTo(c1, c2, p2);
    }
    if (closed)
        path.closeSubpath();
    return path;
}
