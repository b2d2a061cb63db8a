#pragma once

#include "layout/render/viewmapping.h"

#include <QAbstractScrollArea>
#include <QPointF>
#include <QRectF>
#include <QSize>

/// A scroll area with a zoom factor over a page measured in layout units.
/// The mapping between layout units and viewport pixels (one hundred units
/// to the inch at scale 1, y up, the page centred when smaller than the
/// window) is the view mapping's; this class keeps it in step with the
/// widget: its size, its screen's resolution and the scroll bars.
class ZoomableView : public QAbstractScrollArea {
    Q_OBJECT

public:
    enum class ZoomMode { None, In, Out };

    static constexpr double kMinScale = ViewMapping::kMinScale;
    static constexpr double kMaxScale = ViewMapping::kMaxScale;
    static constexpr double kStep = ViewMapping::kZoomStep;

    explicit ZoomableView(QWidget* parent = nullptr);

    const ViewMapping& mapping() const { return mMapping; }

    double scale() const { return mMapping.scale(); }
    /// Sets the scale (clamped), keeping the layout point at the centre.
    void setScale(double scale);
    QSize pageSize() const { return mMapping.pageSize(); }
    /// The page in layout units; the scroll range follows.
    void setPageSize(QSize size);

    ZoomMode zoomMode() const { return mZoomMode; }
    /// Enters the mode, or leaves it when it is already on.
    void toggleZoomMode(ZoomMode mode);

    /// The zoom tool's click: the scale times (or divided by) the zoom step,
    /// centred on the layout point.
    void zoomIn(QPointF layoutPoint);
    void zoomOut(QPointF layoutPoint);
    /// The scale at which the whole page fits the window, keeping its
    /// proportions; kept while the window is resized until the user zooms or
    /// scrolls.
    void zoomToFit();
    /// Scale 1, centred on the middle of the window.
    void zoom100();
    /// Scales and scrolls so that the viewport rectangle fills the window.
    void zoomToRect(const QRect& viewportRect);
    /// Scrolls so that the layout point is in the middle of the window.
    void centreOn(QPointF layoutPoint);
    /// Multiplies the scale by factor (clamped), keeping the layout point
    /// under the viewport point where it is.
    void zoomAbout(double factor, QPointF viewportPoint);
    /// Scrolls the page by a number of pixels, as a hand dragging it would:
    /// a positive x brings what lies to the left into view.
    void panBy(QPoint pixels);

    QPointF layoutToScreen(QPointF point) const { return mMapping.toDevice(point); }
    QPointF screenToLayout(QPointF point) const { return mMapping.toLayout(point); }
    QRectF layoutToScreen(const QRectF& rect) const { return mMapping.toDeviceF(rect); }

signals:
    void zoomModeChanged(ZoomableView::ZoomMode mode);
    void scaleChanged(double scale);
    /// What the viewport shows of the page changed: a zoom, a scroll, a
    /// resize.
    void visibleAreaChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    /// Ctrl+wheel zooms about the mouse; the wheel alone scrolls.
    void wheelEvent(QWheelEvent* event) override;
    /// After the mapping changed: scroll bars from it, and a repaint.
    void mappingChanged();

    ViewMapping mMapping;

private:
    ZoomMode mZoomMode = ZoomMode::None;
    bool mSyncing = false;
    // Zoomed to fit and not zoomed or scrolled since: a resized window fits
    // the page again.
    bool mFitting = false;
};
