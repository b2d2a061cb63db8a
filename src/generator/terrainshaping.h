#pragma once

// Terrain sub-rules at work: the land under the shapes that carry them is
// flattened, raised, lowered, or cut and filled along roads and rivers,
// before any texture or object sub-rule runs on it.

#include "rules/rulemask.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class HeightGrid;
class LogSink;
class MapGenerator;
class RuleSet;
struct TerrainOperation;

/// The nodes of a shape's rectangle that lie inside it, one bit a node
/// (a map-sized rule mask is a byte a node; the shapes of a run keep their
/// masks together while the land is shaped). Row r, column c stands for the
/// same node as in the rule engine's mask.
struct TerrainMask {
    int rows = 0;
    int rowLength = 0;
    /// rows * rowLength bits, row after row, from bit 0 of word 0 up.
    std::vector<uint64_t> bits;

    /// The nodes the rule engine's mask marks (its non-zero bytes).
    static TerrainMask of(const RuleMask& mask);
    /// rows x rowLength nodes, all inside.
    static TerrainMask full(int rows, int rowLength);
    /// Whether row r, column c lies inside; false outside the rectangle.
    bool at(int r, int c) const {
        if (r < 0 || c < 0 || r >= rows || c >= rowLength)
            return false;
        const size_t n = size_t(r) * size_t(rowLength) + size_t(c);
        return (bits[n >> 6] >> (n & 63)) & 1;
    }
};

/// A shape whose rule may shape the land, in land nodes.
struct TerrainShape {
    int32_t rule = 0;
    /// The node of mask row 0, column 0: mask row r, column c stands for
    /// node (originX + r, originY + c), as in the rule engine's mask.
    int32_t originX = 0;
    int32_t originY = 0;
    TerrainMask mask;
    /// The centre line of a road or a river, in node coordinates, in the
    /// order it was drawn (upstream first). Empty for an area: a road or a
    /// river on an area follows the long middle line of its rectangle.
    std::vector<std::array<double, 2>> path;
};

/// What shapeTerrain did.
struct TerrainShapingResult {
    int operations = 0;       ///< terrain sub-rules run, once per shape
    int64_t changedNodes = 0; ///< node heights written with a new value
};

/// Runs the terrain sub-rules of every shape's rule on grid (int16, one node
/// per land node, node (i, j) at world point (i, j)), shape after shape in
/// the given order and, within a rule, in sub-rule order, each on the land
/// the ones before left. Conditions are decided on that land, node by node;
/// RandomPercent draws from a generator started at seed.
TerrainShapingResult shapeTerrain(HeightGrid& grid, RuleSet& rules,
                                  const std::vector<TerrainShape>& shapes, uint32_t seed);

/// One terrain operation on one shape (the work of shapeTerrain, for a
/// sub-rule already read). The condition of op is compiled on rules.
int64_t applyTerrainOperation(HeightGrid& grid, RuleSet& rules, const TerrainShape& shape,
                              const TerrainOperation& op);

/// The land of a run: a copy of grid shaped by the shapes, then with its
/// steps limited to what a land record holds when limitSteps is set. Null
/// when no shape's rule has a terrain sub-rule (the land is the grid itself).
std::unique_ptr<HeightGrid> shapedLand(const HeightGrid& grid, RuleSet& rules,
                                       const std::vector<TerrainShape>& shapes, uint32_t seed,
                                       bool limitSteps, TerrainShapingResult* result = nullptr);

/// shapedLand for the map generator's run, over its height grid, rules,
/// seed and slope setting: the shaped land becomes the land its rules and
/// its next export read (MapGenerator::setShapedLand). Logs one info line
/// when anything was shaped. Returns whether there was shaped land.
bool shapeMapLand(MapGenerator& map, const std::vector<TerrainShape>& shapes,
                  LogSink* log = nullptr);
