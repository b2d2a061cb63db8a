#pragma once

#include "generator/mapgenerator.h"
#include "heightgrid/heightgrid.h"

/// Gives the map a height grid of cellsX x cellsY cells, every node at 0, by
/// importing a flat 2 x 2 source with the map's own height limits. Tests and
/// benchmarks then write the heights they need straight into the grid.
inline bool importFlatMap(MapGenerator& map, int cellsX, int cellsY) {
    MapSettings& s = map.settings();
    s.cellsX = cellsX;
    s.cellsY = cellsY;
    s.keepAspectRatio = false;
    s.useMapHeightLimits = true;
    HeightGrid source;
    source.create({0.0, 1.0, 1.0, 0.0}, 2, 2, true);
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i)
            source.setFloatValue(i, j, 0.0f);
    return map.importGrid(source);
}
