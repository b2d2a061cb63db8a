/*
 * Maps a layout onto print devices and pictures. deviceMapping builds a mapping with no viewport
 * from dots per inch. printPage renders the current page through it with printing set. The picture
 * functions turn a scale in pixels per layout unit into a mapping, a pixel size and a range check.
 */
#include "layout/render/layoutprint.h"

#include "base/logsink.h"
#include "layout/model/layoutdocument.h"
#include "layout/render/layoutrenderer.h"

#include <QPainter>

namespace LayoutPrint {

ViewMapping deviceMapping(QSize pageSize, double dpiX, double dpiY) {
    ViewMapping mapping;
    mapping.setDpi(dpiX, dpiY);
    mapping.setPageSize(pageSize);
    // A 0 x 0 viewport and scroll (0, 0) put the map area's top-left at the device origin, and
    // they make render clip to the map area.
    mapping.setViewportSize(QSize(0, 0));
    mapping.setScrollPos(QPoint(0, 0));
    return mapping;
}

void printPage(QPainter& painter, LayoutDocument& doc, LayoutRenderer& renderer, double dpiX,
               double dpiY, bool previewing, LogSink* log) {
    // Recomputed before the size is read, so the mapping matches the current page.
    doc.computePageSize();
    const ViewMapping mapping = deviceMapping(QSize(doc.pageWidth(), doc.pageHeight()), dpiX, dpiY);
    if (!previewing && log)
        log->detailf("CNetworkView::OnPrepareDC Size %d %d , %d %d", int(dpiX), int(dpiY),
                     int(dpiX / 100), int(dpiY / 100));
    LayoutRenderer::Options options;
    options.printing = true;
    renderer.render(painter, doc, mapping, options);
}

ViewMapping pictureMapping(QSize pageSize, double scale) {
    // Pixels per unit times units per inch gives dots per inch, so pictures reuse the print
    // mapping.
    const double dpi = scale * ViewMapping::kUnitsPerInch;
    return deviceMapping(pageSize, dpi, dpi);
}

QSize pictureSize(QSize pageSize, double scale) {
    // Written as !(scale > 0) so that NaN is rejected as well as zero and negatives.
    if (pageSize.isEmpty() || !(scale > 0))
        return {};
    return pictureMapping(pageSize, scale).scaledPageSize();
}

bool pictureScaleAllowed(QSize pageSize, double scale) {
    // The negated range test also rejects NaN.
    if (!(scale >= kMinPictureScale && scale <= kMaxPictureScale))
        return false;
    const QSize size = pictureSize(pageSize, scale);
    return !size.isEmpty() && size.width() <= kMaxPictureSide && size.height() <= kMaxPictureSide;
}

} // namespace LayoutPrint
