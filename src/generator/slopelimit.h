#pragma once

#include "base/progress.h"

#include <cstdint>

class HeightGrid;

/// What limitSlopes changed.
struct SlopeLimitResult {
    int64_t changedNodes = 0;  ///< nodes whose height changed
    int32_t largestChange = 0; ///< the largest change of one node, height units
};

/// The largest step between two neighbouring land nodes (east-west or
/// north-south) that a land record holds: its height deltas are signed bytes.
constexpr int32_t kLandStepLimit = 127;

/// Makes every step between neighbouring nodes of an int16 height grid fit
/// `limit` height units, so that land records carry the heights exactly and
/// neighbouring cells agree on their shared edges.
///
/// The new height of a node is the mean (rounded down) of two grids: the
/// highest grid at or below the heights whose steps fit (cliff tops cut
/// down) and the lowest grid at or above them (cliff feet raised). So a
/// cliff too steep for the land becomes a ramp whose middle stays on the
/// cliff's own edge, top and foot each moving half of the way; a lone spike
/// or pit, the usual faults of elevation data, is halved the same way
/// instead of growing into a cone or a crater. Nodes whose surroundings
/// already fit keep their heights. Both grids are exact after two sweeps
/// each: one south-west to north-east, one back.
///
/// Void nodes are left alone and take no part. Float grids and grids with a
/// vertical scale other than 1 are not changed.
///
/// Reports its progress as the stage "slope limit", a row at a time; when
/// progress answers false it stops before changing the grid.
SlopeLimitResult limitSlopes(HeightGrid& grid, int32_t limit = kLandStepLimit,
                             const ProgressCallback& progress = {});
