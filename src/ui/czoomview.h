#pragma once

#include <QAbstractScrollArea>
#include <QPointF>
#include <QRectF>
#include <QSize>

/// A scroll area with a zoom factor over a page measured in layout units:
/// at scale 1 one hundred layout units are one inch on the screen, y grows
/// upward, and the page's top-left corner (-pageWidth / 2, pageHeight / 2)
/// sits at the top-left of the scrollable area; a page smaller than the
/// window is centred in it. The scale is kept within [kMinScale, kMaxScale].
class CZoomView : public QAbstractScrollArea {
    Q_OBJECT

public:
    enum class ZoomMode { None, In, Out };

    static constexpr double kMinScale = 1.0 / 32.0;
    static constexpr double kMaxScale = 64.0;
    static constexpr double kStep = 1.25;

    explicit CZoomView(QWidget* parent = nullptr);

    double scale() const { return mScale; }
    /// Sets the scale (clamped) keeping the layout point under the centre of
    /// the window there.
    void setScale(double scale);
    QSize pageSize() const { return mPageSize; }
    /// The page in layout units; the scroll range follows.
    void setPageSize(QSize size);

    ZoomMode zoomMode() const { return mZoomMode; }
    /// Enters the mode, or leaves it when it is already on.
    void toggleZoomMode(ZoomMode mode);

    void zoomIn(QPointF layoutPoint);
    void zoomOut(QPointF layoutPoint);
    /// The scale at which the whole page fits the window, keeping its
    /// proportions.
    void zoomToFit();
    /// Scale 1, centred on the middle of the page.
    void zoom100();
    /// Scales and scrolls so that the layout rectangle fills the window.
    void zoomToRect(const QRectF& layoutRect);
    /// Scrolls so that the layout point is in the middle of the window.
    void centreOn(QPointF layoutPoint);

    // Mapping between layout units and the pixels of the viewport.
    double pixelsPerUnitX() const;
    double pixelsPerUnitY() const;
    QPointF layoutToScreen(QPointF point) const;
    QPointF screenToLayout(QPointF point) const;
    QRectF layoutToScreen(const QRectF& rect) const;

signals:
    void zoomModeChanged(CZoomView::ZoomMode mode);
    void scaleChanged(double scale);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    /// Pixel offset of the page's top-left corner in the viewport.
    QPointF pageOrigin() const;
    void updateScrollBars();

private:
    double mScale = 1.0;
    QSize mPageSize;
    ZoomMode mZoomMode = ZoomMode::None;
};
