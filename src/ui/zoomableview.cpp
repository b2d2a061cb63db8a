/*
 * Keeps a ViewMapping and the scroll area's scroll bars in step. Every change made through the
 * mapping (scale, page size, centring, resize, show) ends in mappingChanged, which copies the
 * mapping's range and position into the bars. A bar moved by the user comes back through
 * scrollContentsBy, which copies the bars' values into the mapping. mSyncing breaks the loop
 * between the two. mFitting keeps a fit-to-window zoom alive across resizes until the user zooms
 * or scrolls.
 */
#include "ui/zoomableview.h"

#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

ZoomableView::ZoomableView(QWidget* parent) : QAbstractScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    // The resolution is read again in showEvent, when the widget is shown.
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
    // The page step is at least 1 even for a zero-size viewport. The single step is a twentieth of
    // the viewport: an 800-pixel-wide viewport scrolls 40 pixels per arrow click.
    horizontalScrollBar()->setPageStep(std::max(1, port.width()));
    verticalScrollBar()->setPageStep(std::max(1, port.height()));
    horizontalScrollBar()->setSingleStep(std::max(1, port.width() / 20));
    verticalScrollBar()->setSingleStep(std::max(1, port.height() / 20));
    horizontalScrollBar()->setValue(mMapping.scrollPos().x());
    verticalScrollBar()->setValue(mMapping.scrollPos().y());
    mSyncing = false;
    viewport()->update();
    emit visibleAreaChanged();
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

void ZoomableView::zoomAbout(double factor, QPointF viewportPoint) {
    // Zero, negative, NaN and infinite factors are ignored; the negated comparison is what rejects
    // NaN.
    if (!(factor > 0.0) || !std::isfinite(factor))
        return;
    mFitting = false;
    // Scaled about the centre, then moved so that the point grabbed is back
    // under the mouse (as far as the scroll range allows).
    const QPointF grabbed = mMapping.toLayout(viewportPoint);
    // After scaling, the layout vector from the point under viewportPoint to the centre is
    // toLayout(middle) − toLayout(viewportPoint). Centring on grabbed plus that vector puts
    // grabbed back under viewportPoint, unless the scroll range clamps it.
    mMapping.setScale(mMapping.scale() * factor);
    const QPointF middle = mMapping.toDevice(mMapping.centre());
    mMapping.centreOn(grabbed + (mMapping.toLayout(middle) - mMapping.toLayout(viewportPoint)));
    mappingChanged();
    emit scaleChanged(mMapping.scale());
}

void ZoomableView::panBy(QPoint pixels) {
    // The scroll bars clamp to their range. Each changed value reaches scrollContentsBy, which
    // moves the mapping and ends fitting.
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() - pixels.x());
    verticalScrollBar()->setValue(verticalScrollBar()->value() - pixels.y());
}

void ZoomableView::wheelEvent(QWheelEvent* event) {
    if (event->modifiers() & Qt::ControlModifier) {
        // One notch (120) is one zoom step; smooth wheels give parts of one.
        const int delta =
            event->angleDelta().y() ? event->angleDelta().y() : event->angleDelta().x();
        if (delta != 0)
            zoomAbout(std::pow(kStep, delta / 120.0), event->position());
        event->accept();
        return;
    }
    QAbstractScrollArea::wheelEvent(event);
}

void ZoomableView::toggleZoomMode(ZoomMode mode) {
    // Choosing the active mode again turns it off: In then In gives None, while In then Out gives
    // Out.
    mZoomMode = mZoomMode == mode ? ZoomMode::None : mode;
    viewport()->setCursor(mZoomMode == ZoomMode::None ? Qt::ArrowCursor : Qt::CrossCursor);
    emit zoomModeChanged(mZoomMode);
}

void ZoomableView::zoomIn(QPointF point) {
    mFitting = false;
    // zoomAt takes a device point, so the layout point is converted first.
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
    // The viewport size is set first because this can run before any resize.
    mMapping.setViewportSize(viewport()->size());
    mMapping.zoomToFit();
    mappingChanged();
    // Set after mappingChanged, so the mode holds even though the scroll bars moved.
    mFitting = true;
    emit scaleChanged(mMapping.scale());
}

void ZoomableView::zoom100() {
    mFitting = false;
    // Keeps the layout point at the window's centre across the scale change.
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
    // While fitting, every resize refits. Otherwise the scale stays and only the range changes.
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

// dx and dy are ignored because the bars' values are the new position. Changes made by
// mappingChanged are skipped; any other scroll comes from the user and ends fitting.
void ZoomableView::scrollContentsBy(int, int) {
    if (mSyncing)
        return;
    mFitting = false;
    mMapping.setScrollPos(QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value()));
    viewport()->update();
    emit visibleAreaChanged();
}
