#pragma once

#include "generator/mapgenerator.h"
#include "heightgrid/elevationfacts.h"

#include <cstdint>
#include <string>

/// What an import of a file with the given settings will make and need,
/// worked out before it starts from the file's facts (read cheaply, see
/// readElevationFacts): the cells and land nodes, the scale, the land's
/// height range and the memory, held against the machine's. The Import
/// Settings dialog shows it and refuses an import the machine cannot hold.
struct ImportPlan {
    MapGenerator::CellCount cells;
    int64_t landNodes = 0;
    /// Metres of the map across one land node (128 game units), east-west
    /// and north-south; 0 without a georeference in metres.
    double metresPerNodeX = 0.0;
    double metresPerNodeY = 0.0;
    /// The land's lowest and highest height in game units, from the sampled
    /// height range.
    int64_t lowestGameUnits = 0;
    int64_t highestGameUnits = 0;
    /// Game units per metre of the map's height.
    double verticalScale = 0.0;
    /// The memory the import needs: the file's heights, the land's height
    /// grid and the work between them; the map picture the window draws is
    /// counted in pictureBytes.
    uint64_t importBytes = 0;
    uint64_t pictureBytes = 0;
    /// What the slope limit takes on top, should the land have steps too
    /// steep for a land record (how many it eases is known only on import).
    uint64_t slopeLimitBytes = 0;
    uint64_t neededBytes() const { return importBytes + pictureBytes; }

    /// Works the plan out for settings (the dialog's, as the map generator
    /// holds them) and facts.
    static ImportPlan make(const MapSettings& settings, const ElevationFacts& facts);

    /// Why the machine cannot hold the import: "The import needs 9.1 GB of
    /// memory; this machine has 8.0 GB. Choose fewer cells." Empty when it
    /// fits in physicalBytes.
    std::string refusal(uint64_t physicalBytes) const;
};

/// The machine's physical memory in bytes; 0 when it cannot be read.
uint64_t physicalMemoryBytes();

/// Bytes as people read them: "512 MB", "9.1 GB".
std::string formatBytes(uint64_t bytes);
