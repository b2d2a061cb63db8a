/*
 * Converts between layout units (y up, page centred on the origin) and device pixels (y down) for
 * a scrollable, zoomable page view. Scale, dpi, page size, viewport size and scroll position are
 * the shared state. transform() and the toLayout functions invert each other, both built from
 * pageRect() and pageOrigin(). Each setter re-clamps the scroll to lie between zero and
 * maxScroll(). setScale and setDpi read the layout point at the viewport centre before the change,
 * then scroll back to it.
 */
#include "layout/render/viewmapping.h"

#include <algorithm>
#include <cmath>

namespace {

// Page sizes in pixels are rounded up, but a size that is a whole number of
// pixels up to rounding noise (as after zoom to fit) stays that number.
int pixelsCovering(double length) {
    // Subtracting 1e-6 before the ceil keeps 850.0000001 at 850 pixels, while 850.3 still becomes
    // 851.
    return ViewMapping::clampToDevice(std::ceil(length - 1e-6));
}

} // namespace

int ViewMapping::clampToDevice(double v) {
    constexpr double limit = double(kDeviceLimit);
    // NaN becomes 0; any other value is clamped to the device limit, then truncated toward zero.
    return std::isnan(v) ? 0 : int(std::clamp(v, -limit, limit));
}

int32_t ViewMapping::clampToLayout(double v) {
    constexpr double limit = double(kLayoutCoordinateLimit);
    return std::isnan(v) ? 0 : int32_t(std::clamp(v, -limit, limit));
}

void ViewMapping::setScale(double scale) {
    // Zero, negative, NaN and infinite scales are ignored and leave the view unchanged.
    if (!(scale > 0.0) || !std::isfinite(scale))
        return;
    // The centre must be read before the scale changes, because centre() depends on the scale.
    const QPointF keep = centre();
    mScale = std::clamp(scale, kMinScale, kMaxScale);
    centreOn(keep);
}

void ViewMapping::setDpi(double dpiX, double dpiY) {
    const QPointF keep = centre();
    if (dpiX > 0.0 && std::isfinite(dpiX))
        mDpiX = dpiX;
    if (dpiY > 0.0 && std::isfinite(dpiY))
        mDpiY = dpiY;
    centreOn(keep);
}

void ViewMapping::setPageSize(QSize size) {
    mPageSize = QSize(std::max(0, size.width()), std::max(0, size.height()));
    clampScroll();
}

LayoutRect ViewMapping::pageRect() const {
    const int32_t w = mPageSize.width();
    const int32_t h = mPageSize.height();
    // Integer division puts the extra unit of an odd size on the right and top: width 5 gives left
    // -2 and right 3; height 5 gives top 3 and bottom -2.
    return LayoutRect(-w / 2, h - h / 2, -w / 2 + w, -h / 2);
}

void ViewMapping::setViewportSize(QSize size) {
    mViewport = QSize(std::max(0, size.width()), std::max(0, size.height()));
    clampScroll();
}

void ViewMapping::setScrollPos(QPoint pos) {
    mScroll = pos;
    clampScroll();
}

QSize ViewMapping::scaledPageSize() const {
    return QSize(pixelsCovering(mPageSize.width() * pixelsPerUnitX()),
                 pixelsCovering(mPageSize.height() * pixelsPerUnitY()));
}

QPoint ViewMapping::maxScroll() const {
    const QSize page = scaledPageSize();
    return QPoint(std::max(0, page.width() - mViewport.width()),
                  std::max(0, page.height() - mViewport.height()));
}

void ViewMapping::clampScroll() {
    const QPoint most = maxScroll();
    mScroll = QPoint(std::clamp(mScroll.x(), 0, most.x()), std::clamp(mScroll.y(), 0, most.y()));
}

QPointF ViewMapping::pageOrigin() const {
    const QSize page = scaledPageSize();
    // A page smaller than the viewport is centred in it: a viewport 800 wide and a page 600 wide
    // put the page at x 100.
    const int x = page.width() < mViewport.width() ? (mViewport.width() - page.width()) / 2 : 0;
    const int y = page.height() < mViewport.height() ? (mViewport.height() - page.height()) / 2 : 0;
    return QPointF(x - mScroll.x(), y - mScroll.y());
}

QTransform ViewMapping::transform() const {
    const LayoutRect page = pageRect();
    const QPointF origin = pageOrigin();
    const double sx = pixelsPerUnitX();
    const double sy = pixelsPerUnitY();
    // x maps to origin.x + (x - page.left) * sx and y to origin.y + (page.top - y) * sy, so the
    // page's top-left corner lands on pageOrigin().
    return QTransform(sx, 0.0, 0.0, -sy, origin.x() - page.left * sx, origin.y() + page.top * sy);
}

QPointF ViewMapping::toDevice(QPointF layout) const {
    return transform().map(layout);
}

QRectF ViewMapping::toDeviceF(const QRectF& layoutRect) const {
    return transform().mapRect(layoutRect.normalized());
}

QRect ViewMapping::toDevice(const LayoutRect& rect) const {
    const QRectF r = toDeviceF(rect.toRectF());
    // Floor on the low side and ceil on the high side make the pixel rectangle cover every pixel
    // the area partly touches.
    const int x0 = clampToDevice(std::floor(r.left()));
    const int y0 = clampToDevice(std::floor(r.top()));
    const int x1 = clampToDevice(std::ceil(r.right()));
    const int y1 = clampToDevice(std::ceil(r.bottom()));
    return QRect(x0, y0, x1 - x0, y1 - y0);
}

QPointF ViewMapping::toLayout(QPointF device) const {
    const LayoutRect page = pageRect();
    const QPointF origin = pageOrigin();
    return QPointF(page.left + (device.x() - origin.x()) / pixelsPerUnitX(),
                   page.top - (device.y() - origin.y()) / pixelsPerUnitY());
}

QPoint ViewMapping::toLayoutPoint(QPoint device) const {
    // The centre of the pixel decides which unit square it shows.
    const QPointF p = toLayout(QPointF(device) + QPointF(0.5, 0.5));
    return QPoint(clampToLayout(std::floor(p.x())), clampToLayout(std::floor(p.y())));
}

LayoutRect ViewMapping::toLayout(const QRect& device) const {
    const QRect d = device.normalized();
    const QPointF a = toLayout(QPointF(d.left(), d.top()));
    // left + width is the far edge, one past QRect::right(), so the whole pixel area is converted.
    const QPointF b = toLayout(QPointF(d.left() + d.width(), d.top() + d.height()));
    return LayoutRect(clampToLayout(std::round(a.x())), clampToLayout(std::round(a.y())),
                      clampToLayout(std::round(b.x())), clampToLayout(std::round(b.y())))
        .normalized();
}

void ViewMapping::centreOn(QPointF layout) {
    const LayoutRect page = pageRect();
    const double x = (layout.x() - page.left) * pixelsPerUnitX() - mViewport.width() / 2.0;
    const double y = (page.top - layout.y()) * pixelsPerUnitY() - mViewport.height() / 2.0;
    // setScrollPos clamps, so near the page edges the point can end up off-centre.
    setScrollPos(QPoint(clampToDevice(std::round(x)), clampToDevice(std::round(y))));
}

QPointF ViewMapping::centre() const {
    return toLayout(QPointF(mViewport.width() / 2.0, mViewport.height() / 2.0));
}

void ViewMapping::zoomAt(double factor, QPointF devicePoint) {
    if (!(factor > 0.0) || !std::isfinite(factor))
        return;
    // Unlike setScale, this makes the layout point under devicePoint the new centre instead of
    // keeping the old centre.
    const QPointF target = toLayout(devicePoint);
    mScale = std::clamp(mScale * factor, kMinScale, kMaxScale);
    centreOn(target);
}

void ViewMapping::zoomIn() {
    setScale(mScale * kZoomStep);
}

void ViewMapping::zoomOut() {
    setScale(mScale / kZoomStep);
}

void ViewMapping::zoomToFit() {
    if (mPageSize.isEmpty() || mViewport.isEmpty())
        return;
    const double fitX = mViewport.width() * kUnitsPerInch / (mPageSize.width() * mDpiX);
    const double fitY = mViewport.height() * kUnitsPerInch / (mPageSize.height() * mDpiY);
    // The smaller ratio makes both dimensions fit; the scroll then resets to the top-left.
    mScale = std::clamp(std::min(fitX, fitY), kMinScale, kMaxScale);
    setScrollPos(QPoint(0, 0));
}

void ViewMapping::zoomTo100() {
    setScale(1.0);
}

void ViewMapping::zoomToRect(const QRect& device) {
    const QRect d = device.normalized();
    // A drag under 10 pixels in both directions counts as a click and zooms in one step there.
    if (std::max(d.width(), d.height()) < 10) {
        zoomAt(kZoomStep, QRectF(d).center());
        return;
    }
    const QPointF target = toLayout(QRectF(d).center());
    // The tighter direction decides: a viewport of 800 x 600 and a rectangle of 200 x 100 give
    // factors 4 and 6, so the scale is multiplied by 4.
    const double factor =
        std::min(double(mViewport.width()) / d.width(), double(mViewport.height()) / d.height());
    // An empty viewport gives factor 0, which leaves the scale unchanged.
    if (factor > 0.0)
        mScale = std::clamp(mScale * factor, kMinScale, kMaxScale);
    centreOn(target);
}
