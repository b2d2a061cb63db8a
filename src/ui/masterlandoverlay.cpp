/*
 * Draws the master land cells over the layout view, as a dotted outline for each cell that holds
 * land. paint walks the map's cell range widened by kRing cells on every side and asks the master
 * land about each cell, shifted by the settings' cell origin. Land cells inside the map also get a
 * hatch fill first, but only while the map generator's existing land mode is Skip.
 */
#include "ui/masterlandoverlay.h"

#include "generator/mapgenerator.h"
#include "layout/render/viewmapping.h"
#include "plugin/masterland.h"

#include <QBrush>
#include <QColor>
#include <QPainter>
#include <QPen>

void MasterLandOverlay::paint(QPainter& painter, const ViewMapping& mapping,
                              const MapGenerator& map, int pageWidth, int pageHeight) const {
    const MasterLand* land = map.masterLand().get();
    const MapSettings& s = map.settings();
    // There is nothing to draw without master land, or when the settings give an empty range of
    // cells.
    if (!land || land->isEmpty() || s.cellsX < 1 || s.cellsY < 1)
        return;
    // The save and restore pair keeps the pen and brush set here from reaching whatever the view
    // paints next.
    painter.save();
    const QPen outline(QColor(255, 255, 255, 110), 1, Qt::DotLine);
    const QBrush hatch(QColor(255, 96, 64, 150), Qt::BDiagPattern);
    const bool skipping = map.existingLand() == ExistingLand::Skip;
    for (int cy = -kRing; cy < s.cellsY + kRing; ++cy) {
        for (int cx = -kRing; cx < s.cellsX + kRing; ++cx) {
            if (!land->cell(s.cellOriginX + cx, s.cellOriginY + cy))
                continue;
            // Each cell spans 64 layout units, counted from the page's top-left corner. For
            // example, with pageWidth 256 and cx 1, the left edge is 64 - 128 = -64.
            const QRectF cell(double(cx * 64 - pageWidth / 2), double(cy * 64 - pageHeight / 2),
                              64.0, 64.0);
            // Normalising gives a positive width and height even if the mapping reverses an axis.
            const QRectF device = mapping.toDeviceF(cell).normalized();
            // Cells in the surrounding ring are only outlined; only cells under the map can be
            // hatched.
            const bool under = cx >= 0 && cy >= 0 && cx < s.cellsX && cy < s.cellsY;
            if (under && skipping)
                painter.fillRect(device, hatch);
            painter.setPen(outline);
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(device);
        }
    }
    painter.restore();
}
