#pragma once

#include "layout/model/layoutrect.h"

#include <QPainterPath>
#include <QPointF>
#include <QPolygonF>

/// Whether the segment a-b passes through the normalised rectangle taken as
/// [left, right) x [bottom, top): a segment running exactly along the right
/// or top edge does not touch it, so a segment between node corners marks
/// one row or column of one-unit rectangles, not two.
bool segmentTouchesRect(QPointF a, QPointF b, const LayoutRect& rect);

/// Whether any segment of the open polyline touches the rectangle (a single
/// point counts as a segment of length zero).
bool polylineTouchesRect(const QPolygonF& points, const LayoutRect& rect);

/// A cardinal spline through the points as a path of cubic Bezier pieces;
/// tension 0.5 is the usual smooth curve. A closed spline also joins the last
/// point back to the first. Fewer than two points give a path with the
/// points only.
QPainterPath cardinalSplinePath(const QPolygonF& points, bool closed, double tension = 0.5);
