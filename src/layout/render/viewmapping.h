#pragma once

#include "layout/model/layoutrect.h"

#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QTransform>

/// The mapping between layout units and the pixels of a view (the
/// "device"): one hundred layout units are one inch at scale 1, y grows
/// upwards in layout units and downwards on the device.
///
/// The view scrolls over the scaled page: scroll position (0, 0) puts the
/// top-left corner of the map area, layout point (-pageWidth / 2,
/// pageHeight - pageHeight / 2), at the top-left pixel of the viewport. Where
/// the scaled page is smaller than the viewport (in x or in y) it is centred
/// and the scroll position in that direction is 0.
///
/// Device coordinates are the viewport's, in pixels; the mapping knows
/// nothing of widgets. The scale is kept within [kMinScale, kMaxScale].
class ViewMapping {
public:
    static constexpr int kUnitsPerInch = 100;
    /// Zoom range: 1/64 to 64 times the natural size.
    static constexpr double kMinScale = 1.0 / 64.0;
    static constexpr double kMaxScale = 64.0;
    /// One zoom-in click multiplies the scale by this, one zoom-out divides.
    static constexpr double kZoomStep = 1.25;
    /// Device coordinates are kept to +-kDeviceLimit pixels, so that a width
    /// between two of them still fits an int.
    static constexpr int kDeviceLimit = 1 << 29;

    /// A device coordinate worked out in double as an int: clamped to
    /// +-kDeviceLimit (a shape far off the page at a high zoom maps beyond any
    /// screen, and converting such a double to int would be undefined); NaN
    /// gives 0.
    static int clampToDevice(double v);
    /// A layout coordinate worked out in double (from a device point, at a
    /// small zoom) as a layout unit, clamped to +-kLayoutCoordinateLimit; NaN
    /// gives 0.
    static int32_t clampToLayout(double v);

    ViewMapping() = default;

    double scale() const { return mScale; }
    /// Sets the scale, clamped to the zoom range, keeping the layout point at
    /// the viewport's centre where it was. A scale that is not a positive
    /// finite number is ignored.
    void setScale(double scale);

    double dpiX() const { return mDpiX; }
    double dpiY() const { return mDpiY; }
    /// The device's logical pixels per inch (96 unless told otherwise);
    /// values that are not positive are ignored.
    void setDpi(double dpiX, double dpiY);

    /// The map area in layout units (the document's pageWidth x pageHeight).
    QSize pageSize() const { return mPageSize; }
    void setPageSize(QSize size);
    /// The map area as a layout rectangle, top above bottom:
    /// (-pageWidth / 2, pageHeight - pageHeight / 2, -pageWidth / 2 + pageWidth,
    /// -pageHeight / 2).
    LayoutRect pageRect() const;

    QSize viewportSize() const { return mViewport; }
    void setViewportSize(QSize size);

    /// Scroll position in device pixels, clamped to 0..maxScroll().
    QPoint scrollPos() const { return mScroll; }
    void setScrollPos(QPoint pos);
    /// The largest scroll position: scaled page size minus viewport, at least 0.
    QPoint maxScroll() const;
    /// The page's size in device pixels at the current scale (rounded up).
    QSize scaledPageSize() const;

    /// Device pixels per layout unit in x and in y.
    double pixelsPerUnitX() const { return mDpiX * mScale / kUnitsPerInch; }
    double pixelsPerUnitY() const { return mDpiY * mScale / kUnitsPerInch; }

    /// Layout -> device, for QPainter (combine with the painter's own
    /// transform when drawing into an off-screen tile).
    QTransform transform() const;

    QPointF toDevice(QPointF layout) const;
    /// The normalised device rectangle covering the layout rectangle: the
    /// edges are rounded outwards to whole pixels.
    QRect toDevice(const LayoutRect& rect) const;
    QRectF toDeviceF(const QRectF& layoutRect) const;

    QPointF toLayout(QPointF device) const;
    /// The layout point whose one-unit square holds the device point
    /// (coordinates rounded down).
    QPoint toLayoutPoint(QPoint device) const;
    /// The normalised layout rectangle of a device rectangle, corners
    /// rounded to the nearest unit.
    LayoutRect toLayout(const QRect& device) const;

    /// Scrolls so that the layout point sits at the viewport's centre (as far
    /// as the scroll range allows).
    void centreOn(QPointF layout);
    /// The layout point at the viewport's centre.
    QPointF centre() const;

    /// Multiplies the scale by factor (clamped) and centres the view on the
    /// layout point under the device point: the zoom tool's click.
    void zoomAt(double factor, QPointF devicePoint);
    /// Scale times kZoomStep, keeping the centre.
    void zoomIn();
    /// Scale divided by kZoomStep, keeping the centre.
    void zoomOut();
    /// The largest scale at which the whole map area fits the viewport,
    /// keeping its proportions; nothing happens without a page or viewport.
    void zoomToFit();
    /// Scale 1, keeping the centre.
    void zoomTo100();
    /// Zooms so that the device rectangle fills the viewport and centres on
    /// it; a rectangle whose larger side is below 10 pixels counts as a
    /// zoom-in click at its centre.
    void zoomToRect(const QRect& device);

private:
    /// Device position of the map area's top-left corner.
    QPointF pageOrigin() const;
    void clampScroll();

    double mScale = 1.0;
    double mDpiX = 96.0;
    double mDpiY = 96.0;
    QSize mPageSize{0, 0};
    QSize mViewport{0, 0};
    QPoint mScroll{0, 0};
};
