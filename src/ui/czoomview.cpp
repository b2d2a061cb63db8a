#include "ui/czoomview.h"

#include <QScrollBar>

#include <algorithm>
#include <cmath>

CZoomView::CZoomView(QWidget* parent) : QAbstractScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
}

double CZoomView::pixelsPerUnitX() const {
    return logicalDpiX() * mScale / 100.0;
}
double CZoomView::pixelsPerUnitY() const {
    return logicalDpiY() * mScale / 100.0;
}

QPointF CZoomView::pageOrigin() const {
    const double width = mPageSize.width() * pixelsPerUnitX();
    const double height = mPageSize.height() * pixelsPerUnitY();
    const QSize port = viewport()->size();
    const double x = width < port.width() ? (port.width() - width) / 2.0
                                          : -double(horizontalScrollBar()->value());
    const double y = height < port.height() ? (port.height() - height) / 2.0
                                            : -double(verticalScrollBar()->value());
    return {x, y};
}

QPointF CZoomView::layoutToScreen(QPointF p) const {
    // The window origin is (-pageWidth / 2, pageHeight / 2), halves
    // truncated as the layout's page arithmetic does.
    const QPointF origin = pageOrigin();
    return {origin.x() + (p.x() + mPageSize.width() / 2) * pixelsPerUnitX(),
            origin.y() + (mPageSize.height() / 2 - p.y()) * pixelsPerUnitY()};
}

QPointF CZoomView::screenToLayout(QPointF p) const {
    const QPointF origin = pageOrigin();
    return {(p.x() - origin.x()) / pixelsPerUnitX() - mPageSize.width() / 2,
            mPageSize.height() / 2 - (p.y() - origin.y()) / pixelsPerUnitY()};
}

QRectF CZoomView::layoutToScreen(const QRectF& rect) const {
    return QRectF(layoutToScreen(rect.topLeft()), layoutToScreen(rect.bottomRight())).normalized();
}

void CZoomView::updateScrollBars() {
    const QSize port = viewport()->size();
    const int width = int(std::ceil(mPageSize.width() * pixelsPerUnitX()));
    const int height = int(std::ceil(mPageSize.height() * pixelsPerUnitY()));
    horizontalScrollBar()->setPageStep(port.width());
    verticalScrollBar()->setPageStep(port.height());
    horizontalScrollBar()->setSingleStep(std::max(1, port.width() / 20));
    verticalScrollBar()->setSingleStep(std::max(1, port.height() / 20));
    horizontalScrollBar()->setRange(0, std::max(0, width - port.width()));
    verticalScrollBar()->setRange(0, std::max(0, height - port.height()));
}

void CZoomView::setPageSize(QSize size) {
    mPageSize = size;
    updateScrollBars();
    viewport()->update();
}

void CZoomView::setScale(double scale) {
    const QPointF centre =
        screenToLayout(QPointF(viewport()->width() / 2.0, viewport()->height() / 2.0));
    mScale = std::clamp(scale, kMinScale, kMaxScale);
    updateScrollBars();
    centreOn(centre);
    viewport()->update();
    emit scaleChanged(mScale);
}

void CZoomView::centreOn(QPointF point) {
    const double x = (point.x() + mPageSize.width() / 2) * pixelsPerUnitX();
    const double y = (mPageSize.height() / 2 - point.y()) * pixelsPerUnitY();
    horizontalScrollBar()->setValue(int(std::lround(x - viewport()->width() / 2.0)));
    verticalScrollBar()->setValue(int(std::lround(y - viewport()->height() / 2.0)));
    viewport()->update();
}

void CZoomView::toggleZoomMode(ZoomMode mode) {
    mZoomMode = mZoomMode == mode ? ZoomMode::None : mode;
    viewport()->setCursor(mZoomMode == ZoomMode::None ? Qt::ArrowCursor : Qt::CrossCursor);
    emit zoomModeChanged(mZoomMode);
}

void CZoomView::zoomIn(QPointF point) {
    setScale(mScale * kStep);
    centreOn(point);
}

void CZoomView::zoomOut(QPointF point) {
    setScale(mScale / kStep);
    centreOn(point);
}

void CZoomView::zoomToFit() {
    if (mPageSize.isEmpty())
        return;
    const double unitsX = logicalDpiX() / 100.0;
    const double unitsY = logicalDpiY() / 100.0;
    const QSize port = viewport()->size();
    const double sx = port.width() / (mPageSize.width() * unitsX);
    const double sy = port.height() / (mPageSize.height() * unitsY);
    setScale(std::min(sx, sy));
    centreOn(QPointF(0.0, 0.0));
}

void CZoomView::zoom100() {
    setScale(1.0);
    centreOn(QPointF(0.0, 0.0));
}

void CZoomView::zoomToRect(const QRectF& rect) {
    const QRectF r = rect.normalized();
    if (r.width() <= 0.0 || r.height() <= 0.0)
        return;
    const QSize port = viewport()->size();
    const double sx = port.width() / (r.width() * logicalDpiX() / 100.0);
    const double sy = port.height() / (r.height() * logicalDpiY() / 100.0);
    setScale(std::min(sx, sy));
    centreOn(r.center());
}

void CZoomView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

void CZoomView::scrollContentsBy(int, int) {
    viewport()->update();
}
