#pragma once

#include "app/common/importranges.h"
#include "generator/mapgenerator.h"

#include <string>
#include <vector>

/// The values of the Import Settings dialog; the defaults are the dialog's.
struct ImportSettings {
    int baseHeight = importranges::kDefaultBaseHeight;
    int maxHeight = importranges::kDefaultMaxHeight;
    int cellsX = 0;
    int cellsY = 0;
    bool useMapHeightLimits = true;
    bool invertElevation = false;
    bool smoothing = false;
    bool keepAspectRatio = true;
    bool showElevationLines = true;
    bool showSeaLevel = true;

    /// Copies every value into the map generator's settings (the maximum
    /// height as a single-precision value).
    void applyTo(MapSettings& settings) const;

    friend bool operator==(const ImportSettings&, const ImportSettings&) = default;
};

/// The values of the Export Map dialog.
struct ExportSettings {
    std::string cellName;
    int originX = 0;
    int originY = 0;
    /// Master files whose land the export meets, in load order.
    std::vector<std::string> masters = {};
    /// What to do with cells a master already has land in.
    ExistingLand existing = ExistingLand::Skip;
    /// Land nodes over which the map eases from a master's edge.
    int blend = 8;
    /// Whether the nearer half of that band takes the master's textures.
    bool blendTextures = false;

    friend bool operator==(const ExportSettings&, const ExportSettings&) = default;
};
