#pragma once

#include <QPoint>
#include <QRectF>

#include <cstdint>

/// How far from the page centre a layout coordinate may lie, either way. One
/// layout unit is one land node; the widest map (500 cells of 64 nodes) is
/// 32 000 units across, and even at the smallest zoom a large window reaches
/// a few hundred thousand units past the page. The limit, 2^24, leaves room
/// for hundreds of maps, while any sum or difference of two coordinates plus
/// a move across the whole view stays far inside int32: the .lay reader
/// refuses shapes beyond it, so no width, handle, move or paste offset of a
/// shape read can overflow.
inline constexpr int32_t kLayoutCoordinateLimit = 1 << 24;

/// A rectangle in layout units held exactly as the .lay file stores it: four
/// edges, y growing upward, so a normalised rectangle has top >= bottom.
/// Unlike QRect there is no "+1" in width or height: the right and top edges
/// are coordinates, and width() is right - left.
struct LayoutRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    constexpr LayoutRect() = default;
    constexpr LayoutRect(int32_t l, int32_t t, int32_t r, int32_t b)
        : left(l), top(t), right(r), bottom(b) {}

    int32_t width() const { return right - left; }
    int32_t height() const { return top - bottom; }

    /// left <= right and top >= bottom.
    LayoutRect normalized() const;
    /// The normalised rectangle has no area (a zero width or height).
    bool isEmpty() const;
    void translate(int32_t dx, int32_t dy);

    /// The normalised rectangle as a QRectF from (left, bottom) to (right, top).
    QRectF toRectF() const;

    /// Whether the normalised rectangles share some area. Each covers
    /// [left, right) x [bottom, top), so rectangles that only touch along an
    /// edge do not intersect, and the one-unit rectangle (x, y, x + 1, y + 1)
    /// intersects a shape rectangle exactly when the node (x, y) lies inside it.
    bool intersects(const LayoutRect& other) const;
    /// Whether the normalised rectangle lies within the normalised other,
    /// edges included.
    bool liesInside(const LayoutRect& other) const;

    friend bool operator==(const LayoutRect&, const LayoutRect&) = default;
};

/// The one-unit rectangle of the layout point (x, y): (x, y + 1, x + 1, y).
inline LayoutRect unitRect(QPoint p) {
    return LayoutRect(p.x(), p.y() + 1, p.x() + 1, p.y());
}
