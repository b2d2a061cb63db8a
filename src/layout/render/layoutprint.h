#pragma once

#include "layout/render/viewmapping.h"

#include <QSize>

class LayoutDocument;
class LayoutRenderer;
class LogSink;
class QPainter;

/// Printing a layout and the mapping of pictures made from the view. A
/// printed page shows the current page's shapes over the paper colour, one
/// hundred layout units to the printed inch, the map area's top-left corner
/// at the device origin; the preview picture, the caption and the grid stay
/// on the screen.
namespace LayoutPrint {

/// The mapping onto a device with dpiX x dpiY dots per inch and no viewport:
/// scale 1, scroll (0, 0), the map area's top-left at the device origin.
ViewMapping deviceMapping(QSize pageSize, double dpiX, double dpiY);

/// Prints the current page of doc onto painter's device (dpiX x dpiY dots
/// per inch). The page size is recomputed first. When printing (not
/// previewing) logs "CNetworkView::OnPrepareDC Size %d %d , %d %d": the
/// viewport extent (the dots per inch) and the dots per hundredth of an inch.
void printPage(QPainter& painter, LayoutDocument& doc, LayoutRenderer& renderer, double dpiX,
               double dpiY, bool previewing, LogSink* log);

/// The scales a picture of the view may be made at, in pixels per layout
/// unit (one unit is one land node), and the largest side it may have.
inline constexpr double kMinPictureScale = 0.125;
inline constexpr double kMaxPictureScale = 16.0;
inline constexpr int kMaxPictureSide = 16384;

/// The mapping of a picture of the map area at scale pixels per layout unit.
ViewMapping pictureMapping(QSize pageSize, double scale);
/// The picture's size in pixels: the map area at scale, rounded up; empty
/// without a map area.
QSize pictureSize(QSize pageSize, double scale);
/// The scale lies in the range above and the picture's sides within
/// kMaxPictureSide.
bool pictureScaleAllowed(QSize pageSize, double scale);

} // namespace LayoutPrint
