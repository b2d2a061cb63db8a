/*
 * Geometry on LayoutRect with y growing upward: every test works on normalised copies, so the
 * order in which a rectangle's edges are stored never changes its result.
 */
#include "layout/model/layoutrect.h"

#include <algorithm>

LayoutRect LayoutRect::normalized() const {
    return LayoutRect(std::min(left, right), std::max(top, bottom), std::max(left, right),
                      std::min(top, bottom));
}

bool LayoutRect::isEmpty() const {
    return left == right || top == bottom;
}

void LayoutRect::translate(int32_t dx, int32_t dy) {
    left += dx;
    right += dx;
    top += dy;
    bottom += dy;
}

QRectF LayoutRect::toRectF() const {
    const LayoutRect n = normalized();
    // QRectF's top-left is placed at the layout bottom-left, so width and height come out
    // non-negative.
    return QRectF(QPointF(n.left, n.bottom), QPointF(n.right, n.top));
}

bool LayoutRect::intersects(const LayoutRect& other) const {
    const LayoutRect a = normalized();
    const LayoutRect b = other.normalized();
    // Work in 64 bits: edges near the int32 limits must not overflow.
    const int64_t l = std::max<int64_t>(a.left, b.left);
    const int64_t r = std::min<int64_t>(a.right, b.right);
    const int64_t s = std::max<int64_t>(a.bottom, b.bottom);
    const int64_t n = std::min<int64_t>(a.top, b.top);
    // Half-open edges: (0, 10, 10, 0) and (10, 10, 20, 0) give l = 10 and r = 10, so they do not
    // intersect.
    return l < r && s < n;
}

bool LayoutRect::liesInside(const LayoutRect& other) const {
    const LayoutRect a = normalized();
    const LayoutRect b = other.normalized();
    // Edges count as inside, so every rectangle lies inside itself.
    return a.left >= b.left && a.right <= b.right && a.bottom >= b.bottom && a.top <= b.top;
}
