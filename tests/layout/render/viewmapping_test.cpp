// The mapping between layout units and view pixels, and the zoom rules.

#include "layout/render/viewmapping.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// 100 pixels per inch: one layout unit is one pixel at scale 1.
ViewMapping mappingFor(QSize page, QSize viewport, double scale) {
    // Dpi is set first and scale last; conversionsRoundTrip repeats these setters by hand so it
    // can add a scroll position.
    ViewMapping m;
    m.setDpi(100, 100);
    m.setPageSize(page);
    m.setViewportSize(viewport);
    m.setScale(scale);
    return m;
}

TEST(ViewMapping, pageIsCentredWhenSmallerThanTheViewport) {
    const ViewMapping m = mappingFor({128, 64}, {300, 200}, 1.0);
    // Rectangles are given as left, top, right, bottom, with y growing north and the origin at the
    // page centre.
    EXPECT_EQ(m.pageRect(), LayoutRect(-64, 32, 64, -32));
    // The 128 x 64 page leaves (300 - 128) / 2 = 86 and (200 - 64) / 2 = 68 pixels around it, so
    // the south-east corner lands at 86 + 128 = 214 and 68 + 64 = 132.
    EXPECT_EQ(m.toDevice(QPointF(-64, 32)), QPointF(86, 68));
    EXPECT_EQ(m.toDevice(QPointF(64, -32)), QPointF(214, 132));
    EXPECT_EQ(m.toDevice(m.pageRect()), QRect(86, 68, 128, 64));
    EXPECT_EQ(m.maxScroll(), QPoint(0, 0));
}

TEST(ViewMapping, oddPageSizesPutTheTopLeftCornerAtTheScrollOrigin) {
    // Previews are one pixel short of whole cells: 127 x 63.
    ViewMapping m = mappingFor({127, 63}, {50, 40}, 1.0);
    // An odd size puts the extra unit east and north: 127 = 63 + 64 across and 63 = 31 + 32 down.
    EXPECT_EQ(m.pageRect(), LayoutRect(-63, 32, 64, -31));
    EXPECT_EQ(m.toDevice(QPointF(-63, 32)), QPointF(0, 0));
    // The scroll range is the page less the viewport: 127 - 50 = 77 and 63 - 40 = 23.
    EXPECT_EQ(m.maxScroll(), QPoint(77, 23));
    // Each axis is clamped into 0..maxScroll, so 500 becomes 77 and -3 becomes 0.
    m.setScrollPos(QPoint(500, -3));
    EXPECT_EQ(m.scrollPos(), QPoint(77, 0));
    // Scrolled 77 pixels east, the east edge 127 pixels from the west edge shows at 127 - 77 = 50.
    EXPECT_EQ(m.toDevice(QPointF(64, 32)), QPointF(50, 0));
}

TEST(ViewMapping, conversionsRoundTrip) {
    struct Case {
        double scale;
        QPoint scroll;
        double dpi;
    };
    // The units here are whole, fractional and under one pixel wide, and some scrolls go past the
    // range and are clamped.
    const Case cases[] = {{1.0, {0, 0}, 100}, {2.0, {37, 11}, 100}, {4.0, {500, 260}, 100},
                          {0.5, {0, 0}, 100}, {1.0, {3, 5}, 96},    {3.0, {123, 77}, 96}};
    const QPoint points[] = {{0, 0}, {-64, 32}, {63, -31}, {17, -5}, {-40, 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale << " dpi " << c.dpi);
        ViewMapping m;
        m.setDpi(c.dpi, c.dpi);
        m.setPageSize({128, 64});
        m.setViewportSize({100, 80});
        m.setScale(c.scale);
        m.setScrollPos(c.scroll);
        for (QPoint p : points) {
            const QPointF d = m.toDevice(QPointF(p));
            const QPointF back = m.toLayout(d);
            EXPECT_NEAR(back.x(), p.x(), 1e-9);
            EXPECT_NEAR(back.y(), p.y(), 1e-9);
            // The pixel showing the middle of the unit square names the point
            // (when a unit is at least a pixel wide).
            if (m.pixelsPerUnitX() < 1.0)
                continue;
            // A point's unit square reaches one unit east and north of it, so its middle is at
            // +0.5, +0.5; flooring gives the pixel that holds it.
            const QPointF middle = m.toDevice(QPointF(p) + QPointF(0.5, 0.5));
            EXPECT_EQ(
                m.toLayoutPoint(QPoint(int(std::floor(middle.x())), int(std::floor(middle.y())))),
                p);
        }
        // Only at 100 dpi and scale 1, 2 or 4 is a unit a whole number of pixels, so the integer
        // device rectangle converts back exactly.
        if (c.dpi == 100 && c.scale >= 1.0) {
            const LayoutRect r(-40, 20, 17, -5);
            EXPECT_EQ(m.toLayout(m.toDevice(r)), r);
        }
    }
}

TEST(ViewMapping, zoomSteps) {
    ViewMapping m = mappingFor({128, 64}, {300, 200}, 1.0);
    m.zoomIn();
    m.zoomIn();
    m.zoomOut();
    EXPECT_DOUBLE_EQ(m.scale(), 1.25);
    m.zoomTo100();
    EXPECT_DOUBLE_EQ(m.scale(), 1.0);
    // Running past the range stops the scale at its limits.
    for (int i = 0; i < 40; ++i)
        m.zoomIn();
    EXPECT_DOUBLE_EQ(m.scale(), ViewMapping::kMaxScale);
    for (int i = 0; i < 80; ++i)
        m.zoomOut();
    EXPECT_DOUBLE_EQ(m.scale(), ViewMapping::kMinScale);
    m.setScale(0.0);
    EXPECT_DOUBLE_EQ(m.scale(), ViewMapping::kMinScale);
}

TEST(ViewMapping, zoomKeepsTheClickedPointInTheMiddle) {
    ViewMapping m = mappingFor({1000, 1000}, {200, 100}, 1.0);
    m.setScrollPos(QPoint(400, 400));
    const QPointF clicked = m.toLayout(QPointF(150, 30));
    m.zoomAt(ViewMapping::kZoomStep, QPointF(150, 30));
    EXPECT_DOUBLE_EQ(m.scale(), 1.25);
    const QPointF middle = m.centre();
    // Zooming centres the view on the clicked point, within one unit.
    EXPECT_NEAR(middle.x(), clicked.x(), 1.0);
    EXPECT_NEAR(middle.y(), clicked.y(), 1.0);
}

TEST(ViewMapping, zoomToFitShowsTheWholePage) {
    ViewMapping m = mappingFor({400, 100}, {200, 200}, 3.0);
    m.zoomToFit();
    // The width limits the fit: 200 / 400 = 0.5, while the height would allow 2.
    EXPECT_DOUBLE_EQ(m.scale(), 0.5);
    EXPECT_EQ(m.scaledPageSize(), QSize(200, 50));
    EXPECT_EQ(m.maxScroll(), QPoint(0, 0));
    // The page is centred in height: (200 - 50) / 2 = 75.
    EXPECT_EQ(m.toDevice(m.pageRect()), QRect(0, 75, 200, 50));

    // Without a page nothing changes and nothing divides by zero.
    ViewMapping empty = mappingFor({0, 0}, {200, 200}, 2.0);
    empty.zoomToFit();
    EXPECT_DOUBLE_EQ(empty.scale(), 2.0);
}

TEST(ViewMapping, zoomToRectFillsTheViewportAndSmallRectsCountAsClicks) {
    ViewMapping m = mappingFor({1000, 1000}, {200, 100}, 1.0);
    m.zoomToRect(QRect(10, 10, 50, 50));
    // The height limits: 100 / 50 = 2, while the width would allow 4.
    EXPECT_DOUBLE_EQ(m.scale(), 2.0);
    m.zoomToRect(QRect(10, 10, 9, 4));
    // A rectangle this small zooms like a click: 2.5 is 2.0 times 1.25, the factor
    // zoomAt(kZoomStep) gave from 1.0.
    EXPECT_DOUBLE_EQ(m.scale(), 2.5);
}

// Far off the page at the highest zoom, device coordinates lie beyond int;
// at the smallest, layout points from the screen lie beyond any layout.
// Both are clamped, never converted out of range.
TEST(ViewMapping, pointsBeyondIntAreClampedNotWrapped) {
    ViewMapping m = mappingFor({32000, 32000}, {800, 600}, ViewMapping::kMaxScale);
    m.setDpi(2000, 2000);
    // In device pixels the layout limits lie beyond int; the west and north edges clamp to
    // -kDeviceLimit and the size stays positive.
    const QRect device = m.toDevice(LayoutRect(-kLayoutCoordinateLimit, kLayoutCoordinateLimit,
                                               kLayoutCoordinateLimit, -kLayoutCoordinateLimit));
    EXPECT_EQ(device.left(), -ViewMapping::kDeviceLimit);
    EXPECT_EQ(device.top(), -ViewMapping::kDeviceLimit);
    EXPECT_GT(device.width(), 0);
    EXPECT_GT(device.height(), 0);

    m.setDpi(1e-3, 1e-3);
    m.setScale(ViewMapping::kMinScale);
    // Device y grows downward, so the negative end of the y range reaches the north layout limit.
    const QPoint corner = m.toLayoutPoint(QPoint(INT32_MAX - 1, INT32_MIN + 1));
    EXPECT_EQ(corner, QPoint(kLayoutCoordinateLimit, kLayoutCoordinateLimit));
    const LayoutRect dragged = m.toLayout(QRect(QPoint(INT32_MIN / 2, 0), QSize(INT32_MAX, 10)));
    EXPECT_EQ(dragged.left, -kLayoutCoordinateLimit);
    EXPECT_EQ(dragged.right, kLayoutCoordinateLimit);
    // NaN gives 0 rather than an undefined conversion to int.
    EXPECT_EQ(ViewMapping::clampToDevice(std::nan("")), 0);
}

} // namespace
