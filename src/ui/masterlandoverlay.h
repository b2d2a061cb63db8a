#pragma once

class MapGenerator;
class QPainter;
class ViewMapping;

/// Draws the masters' land over the layout view: every master land cell
/// under the map and in a ring around it as a faint outline, placed by the
/// export origin, and the cells the export would skip hatched. Draws nothing
/// while the map generator holds no master land (none chosen in Export Map
/// yet).
class MasterLandOverlay {
public:
    /// How many cells around the map the outlines reach.
    static constexpr int kRing = 2;

    /// Paints over a view whose map area is pageWidth x pageHeight land
    /// nodes, node (0, 0) at layout point (-pageWidth / 2, -pageHeight / 2).
    void paint(QPainter& painter, const ViewMapping& mapping, const MapGenerator& map,
               int pageWidth, int pageHeight) const;
};
