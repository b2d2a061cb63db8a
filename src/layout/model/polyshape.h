#pragma once

#include "layout/model/layoutshape.h"

#include <QPainterPath>
#include <QPoint>
#include <QPolygonF>

#include <vector>

/// A polygon, polyline, open curve or closed curve through a list of points
/// in layout units. Curves are cardinal splines (tension 0.5) through the
/// points. The position is the bounding box of the points (top >= bottom).
class PolyShape : public LayoutShape {
public:
    enum PolyKind : uint8_t { Polygon = 0, Polyline = 1, OpenCurve = 2, ClosedCurve = 3 };
    /// The archive stores point counts in words.
    static constexpr int kMaxPoints = 0xFFFF;

    explicit PolyShape(const LayoutRect& position = LayoutRect());

    ShapeKind kind() const override { return ShapeKind::Poly; }
    void serialize(LayoutArchive& ar) override;

    /// The kind as stored; a value outside 0..3 read from a file is kept.
    uint8_t polyKind() const { return mPolyKind; }
    void setPolyKind(uint8_t kind) { mPolyKind = kind; }

    const std::vector<QPoint>& points() const { return mPoints; }
    int pointCount() const { return static_cast<int>(mPoints.size()); }
    /// Vertices allocated: at least pointCount, grown ten at a time.
    int allocCount() const { return mAllocCount; }
    /// Appends a point and refreshes the position; false (nothing added)
    /// once the shape holds kMaxPoints.
    bool addPoint(QPoint point);
    /// Replaces the points and refreshes the position; false (nothing
    /// changed) for more than kMaxPoints.
    bool setPoints(const std::vector<QPoint>& points);
    /// Sets the position to the bounding box of the points.
    void recalcBounds();

    /// The points as drawn: for a curve the flattened spline, for a polygon or
    /// polyline the points themselves.
    QPolygonF drawnPoints() const;
    /// The outline as drawn (closed for a polygon and a closed curve).
    QPainterPath outlinePath() const;
    /// The polygon of the points, filled even-odd: the area of a polygon and
    /// of a closed curve.
    QPainterPath controlPolygonPath() const;

    int handleCount() const override;
    /// Handle n is point n.
    QPoint handle(int n) const override;
    void moveTo(const LayoutRect& position) override;
    bool intersects(const LayoutRect& rect) const override;
    void moveHandleTo(int n, QPoint point) override;
    void offset(int32_t dx, int32_t dy) override;
    std::unique_ptr<LayoutShape> clone() const override;

private:
    std::vector<QPoint> mPoints;
    int mAllocCount = 0;
    uint8_t mPolyKind = Polygon;
};
