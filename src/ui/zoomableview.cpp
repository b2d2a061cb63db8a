#include "ui/zoomableview.h"

#include <QScrollBar>

#include <algorithm>

ZoomableView::ZoomableView(QWidget* parent) : QAbstractScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    mMapping.setDpi(logicalDpiX(), logicalDpiY());
}

void ZoomableView::mappingChanged() {
    // Setting the ranges and values calls scrollContentsBy, which must not
    // feed the values back while they are being set.
    mSyncing = true;
    const QPoint max = mMapping.maxScroll();
    const QSize port = mMapping.viewportSize();
    horizontalScrollBar()->setRange(0, max.x());
    verticalScrollBar()->setRange(0, max.y());
    horizontalScrollBar()->setPageStep(std::max(1, port.width()));
    verticalScrollBar()->setPageStep(std::max(1, port.height()));
    horizontalScrollBar()->setSingleStep(std::max(1, port.width() / 20));
    verticalScrollBar()->setSingleStep(std::max(1, port.height() / 20));
    horizontalScrollBar()->setValue(mMapping.scrollPos().x());
    verticalScrollBar()->setValue(mMapping.scrollPos().y());
    mSyncing = false;
    viewport()->update();
}

void ZoomableView::setPageSize(QSize size) {
    mMapping.setPageSize(size);
    mappingChanged();
}

void ZoomableView::setScale(double scale) {
    mFitting = false;
    mMapping.setScale(scale);
    mappingChanged();
    emit scaleChanged(mMapping.scale());
}

void ZoomableView::centreOn(QPointF point) {
    mFitting = false;
    mMapping.centreOn(point);
    mappingChanged();
}

void ZoomableView::toggleZoomMode(ZoomMode mode) {
    mZoomMode = mZoomMode == mode ? ZoomMode::None : mode;
    viewport()->setCursor(mZoomMode == ZoomMode::None ? Qt::ArrowCursor : Qt::CrossCursor);
    emit zoomModeChanged(mZoomMode);
}

void ZoomableView::zoomIn(QPointF point) {
    mFitting = false;
    mMapping.zoomAt(kStep, mMapping.toDevice(point));
    mappingChanged();
    emit scaleChanged(mMapping.scale());
}

void ZoomableView::zoomOut(QPointF point) {
    mFitting = false;
    mMapping.zoomAt(1.0 / kStep, mMapping.toDevice(point));
    mappingChanged();
    emit scaleChanged(mMapping.scale());
}

void ZoomableView::zoomToFit() {
    mMapping.setViewportSize(viewport()->size());
    mMapping.zoomToFit();
    mappingChanged();
    mFitting = true;
    emit scaleChanged(mMapping.scale());
}

void ZoomableView::zoom100() {
    mFitting = false;
    const QPointF centre = mMapping.centre();
    mMapping.zoomTo100();
    mMapping.centreOn(centre);
    mappingChanged();
    emit scaleChanged(mMapping.scale());
}

void ZoomableView::zoomToRect(const QRect& rect) {
    mFitting = false;
    mMapping.zoomToRect(rect);
    mappingChanged();
    emit scaleChanged(mMapping.scale());
}

void ZoomableView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    mMapping.setViewportSize(viewport()->size());
    if (mFitting)
        mMapping.zoomToFit();
    mappingChanged();
}

void ZoomableView::showEvent(QShowEvent* event) {
    QAbstractScrollArea::showEvent(event);
    mMapping.setDpi(logicalDpiX(), logicalDpiY());
    mMapping.setViewportSize(viewport()->size());
    mappingChanged();
}

void ZoomableView::scrollContentsBy(int, int) {
    if (mSyncing)
        return;
    mFitting = false;
    mMapping.setScrollPos(QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value()));
    viewport()->update();
}
