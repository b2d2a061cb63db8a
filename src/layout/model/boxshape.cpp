#include "layout/model/boxshape.h"

#include "layout/model/layoutarchive.h"
#include "layout/model/segmentgeometry.h"

BoxShape::BoxShape(const LayoutRect& position) : LayoutShape(position) {}

void BoxShape::serialize(LayoutArchive& ar) {
    LayoutShape::serialize(ar);
    ar.byteField(mShape);
    int32_t w = mRoundness.width();
    int32_t h = mRoundness.height();
    ar.int32Field(w);
    ar.int32Field(h);
    if (ar.isLoading())
        mRoundness = QSize(w, h);
}

int BoxShape::handleCount() const {
    if (isLine())
        return 2;
    if (mShape == RoundRectangle)
        return 9;
    return LayoutShape::handleCount();
}

// The corner handle of a round rectangle sits half the corner ellipse in
// from the corner with the largest coordinates, inside the rectangle.
QPoint BoxShape::handle(int n) const {
    if (isLine() && n == 2)
        n = 5;
    else if (mShape == RoundRectangle && n == 9) {
        const LayoutRect r = mPosition.normalized();
        return QPoint(r.right - mRoundness.width() / 2, r.top - mRoundness.height() / 2);
    }
    return LayoutShape::handle(n);
}

void BoxShape::setLineAttribute(int attribute, int value) {
    switch (attribute) {
    case BeginCap:
        style().beginCap = static_cast<uint8_t>(value);
        break;
    case EndCap:
        style().endCap = static_cast<uint8_t>(value);
        break;
    default:
        LayoutShape::setLineAttribute(attribute, value);
        return;
    }
}

bool BoxShape::intersects(const LayoutRect& rect) const {
    if (isLine()) {
        // A line has no area: test the segment itself, so horizontal and
        // vertical lines (whose rectangle is empty) can still be hit.
        const QPointF a(mPosition.left, mPosition.top);
        const QPointF b(mPosition.right, mPosition.bottom);
        return segmentTouchesRect(a, b, rect);
    }
    if (!mPosition.intersects(rect))
        return false;
    if (mShape == Rectangle)
        return true;
    return areaPath().intersects(rect.toRectF());
}

void BoxShape::moveHandleTo(int n, QPoint point) {
    if (mShape == RoundRectangle && n == 9) {
        // Dragging the corner handle changes the corner ellipse; it stays
        // within the quarter of the rectangle nearest that corner.
        const LayoutRect r = mPosition.normalized();
        int32_t x = point.x();
        int32_t y = point.y();
        if (x > r.right - 1)
            x = r.right - 1;
        else if (x < r.left + r.width() / 2)
            x = r.left + r.width() / 2;
        if (y > r.top - 1)
            y = r.top - 1;
        else if (y < r.bottom + r.height() / 2)
            y = r.bottom + r.height() / 2;
        mRoundness = QSize(2 * (r.right - x), 2 * (r.top - y));
        return;
    }
    if (isLine() && n == 2)
        n = 5;
    LayoutShape::moveHandleTo(n, point);
}

std::unique_ptr<LayoutShape> BoxShape::clone() const {
    auto c = std::make_unique<BoxShape>(mPosition);
    copyForClone(*c);
    copyRectFields(*c);
    return c;
}

void BoxShape::copyRectFields(BoxShape& target) const {
    target.mShape = mShape;
    target.mRoundness = mRoundness;
}

QPainterPath BoxShape::areaPath() const {
    QPainterPath path;
    const QRectF r = mPosition.toRectF();
    switch (mShape) {
    case Rectangle:
        path.addRect(r);
        break;
    case RoundRectangle:
        path.addRoundedRect(r, mRoundness.width() / 2.0, mRoundness.height() / 2.0);
        break;
    case Ellipse:
        path.addEllipse(r);
        break;
    default:
        break;
    }
    return path;
}
