#include "app/common/importplan.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>

namespace {

// What the window holds for the map picture: one 4-byte pixel per node up to
// an overview of 4096 x 4096 pixels, and its cache of tiles for the part on
// screen.
constexpr uint64_t kPictureBytesPerNode = 4;
constexpr uint64_t kPictureOverviewBytes = uint64_t(4096) * 4096 * kPictureBytesPerNode;
constexpr uint64_t kPictureTileCacheBytes = uint64_t(256) << 20;
// The slope limit's two envelopes, int16 each.
constexpr uint64_t kSlopeLimitBytesPerNode = 4;
// The program itself, its libraries and the layout's other parts.
constexpr uint64_t kBaseBytes = 160ull << 20;

} // namespace

ImportPlan ImportPlan::make(const MapSettings& settings, const ElevationFacts& facts) {
    ImportPlan plan;
    plan.cells = MapGenerator::cellsFor(settings, facts.columns, facts.rows);
    const int64_t nodesX = int64_t(plan.cells.x) * 64;
    const int64_t nodesY = int64_t(plan.cells.y) * 64;
    plan.landNodes = nodesX * nodesY;
    if (facts.georeferenced && facts.referenceUnit.starts_with("met")) {
        plan.metresPerNodeX = facts.pixelWidth * facts.columns / double(nodesX);
        plan.metresPerNodeY = facts.pixelHeight * facts.rows / double(nodesY);
    }
    const MapGenerator::HeightTarget target =
        MapGenerator::heightTargetFor(settings, float(facts.lowest), float(facts.highest));
    // Height units are 8 game units; the lowest node lies at low.
    const double range = facts.highest - facts.lowest;
    plan.lowestGameUnits = int64_t(target.low) * 8;
    plan.highestGameUnits = int64_t(std::trunc(target.low + range * target.scale)) * 8;
    plan.verticalScale = double(target.scale) * 8.0;

    const uint64_t sourceNodes = uint64_t(facts.columns) * uint64_t(facts.rows);
    uint64_t source = sourceNodes * (facts.floatHeights ? 4 : 2);
    // Filling voids marks the nodes it has queued, a byte each.
    if (facts.voidShare > 0.0)
        source += sourceNodes;
    const uint64_t grid = uint64_t(plan.landNodes) * 2;
    // Resampling keeps a row of samples and heights per thread.
    const uint64_t rowsAtWork =
        uint64_t(nodesX) * 6 * std::max(1u, std::thread::hardware_concurrency());
    plan.importBytes = kBaseBytes + source + grid + rowsAtWork;
    plan.pictureBytes = std::min(uint64_t(plan.landNodes) * kPictureBytesPerNode,
                                 kPictureOverviewBytes + kPictureTileCacheBytes);
    plan.slopeLimitBytes = uint64_t(plan.landNodes) * kSlopeLimitBytesPerNode;
    return plan;
}

std::string ImportPlan::refusal(uint64_t physicalBytes) const {
    if (physicalBytes == 0 || neededBytes() <= physicalBytes)
        return {};
    return "The import needs " + formatBytes(neededBytes()) + " of memory; this machine has " +
           formatBytes(physicalBytes) + ". Choose fewer cells.";
}

uint64_t physicalMemoryBytes() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    return uint64_t(pages) * uint64_t(pageSize);
}

std::string formatBytes(uint64_t bytes) {
    char text[32];
    const double mb = double(bytes) / double(1 << 20);
    if (mb < 1024.0)
        std::snprintf(text, sizeof text, "%.0f MB", std::max(1.0, std::ceil(mb)));
    else
        std::snprintf(text, sizeof text, "%.1f GB", mb / 1024.0);
    return text;
}
