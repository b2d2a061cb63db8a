#pragma once

#include "heightgrid/heightgrid.h"
#include "plugin/nodelist.h"
#include "plugin/referencerecord.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

class CellRecord;
class LandRecord;
class NodeSampler;
class PlacementStore;
class MapGenerator;
struct PlacementPattern;

/// What the export writes in an object's reference besides its name and its
/// X and Y: the height of its origin (game units, the map's node (0, 0) at
/// height 0 like the land), its rotations about X, Y and Z (radians) and its
/// scale.
struct ReferencePose {
    float positionZ = 0.0f;
    float rotationX = 0.0f;
    float rotationY = 0.0f;
    float rotationZ = 0.0f;
    float scale = 1.0f;
};

/// Fills the land and cell records of an export from the map generator's
/// height grid and placement store.
///
/// Heights reach the game as one signed byte per vertex: the step from the
/// vertex west of it, or, in column 0, from the vertex south of it. The game
/// rebuilds a cell by starting from the cell's height offset, walking column 0
/// up the rows and then along each row. The delta grid holds the true steps
/// (the differences of the height grid, void where a vertex has no node);
/// fillCell turns them into bytes along that same walk. A step beyond
/// -128..127 is clamped and what did not fit is carried into the next vertex
/// of the walk, so one cliff costs a few vertices instead of shifting the rest
/// of the row.
class LandBuilder {
public:
    explicit LandBuilder(MapGenerator& map);
    ~LandBuilder();

    /// The export's land texture list: the n-th name shows as n + 17 in a
    /// land's texture entries, a name not in it as 1.
    void setTextureNames(const std::vector<std::string>& textureNames);

    /// Builds the delta grid: cellsX x 65 columns and cellsY x 65 rows, the
    /// entry (cx x 65 + c, cy x 65 + r) holding the step of vertex (c, r) of
    /// cell (cx, cy). Returns false when the map has no height grid or the
    /// grid cannot be held.
    bool buildDeltaGrid();
    /// Builds only the band of the delta grid that holds cell rows
    /// firstCellRow to firstCellRow + cellRowCount - 1 (65 delta rows each),
    /// the same values as buildDeltaGrid gives them.
    bool buildDeltaRows(int firstCellRow, int cellRowCount);
    const HeightGrid& deltaGrid() const { return mDeltas; }

    /// Sets how many threads fill cells at once (at least 1); worker 0 is
    /// the one fillCell without a worker number uses.
    void setWorkerCount(int workers);

    /// Whether the map has a height grid of exactly its cells' nodes: what
    /// fillCell needs.
    bool matchesMap() const;

    /// Land to write instead of the map's own heights: a grid of the map's
    /// size (null: the map's), and the heights of the vertex row north of
    /// the map's last node row (cellsX x 64 + 1 values) and of the vertex
    /// column east of its last node column (cellsY x 64 + 1 values). Without
    /// edges the last row and column repeat the nodes south and west of
    /// them. Normals, world-map bytes and object heights follow the grid.
    void setLand(const HeightGrid* heights, std::vector<int32_t> northEdge = {},
                 std::vector<int32_t> eastEdge = {});
    /// A part of a height unit added to every height written (through the
    /// height offset), 0 by default; whole 256ths keep the decoded heights
    /// exact.
    void setHeightFraction(float fraction) { mFraction = fraction; }

    /// Fills, for cell (cx, cy) of a map that matchesMap(), the deltas (from
    /// the cell's own part of the delta grid, worked out on the spot),
    /// height offset and first delta, texture entries (and,
    /// when the map asks for them, normals and world-map bytes) of the land
    /// of cell (cx, cy), and appends the cell's object references. Grid
    /// positions, flags, names and reference bases are the caller's.
    ///
    /// Different workers may fill different cells at the same time: they
    /// only read the map, its height grid, placement store and rule engine,
    /// and each keeps its own scratch space. Nothing else may change the
    /// builder or the map meanwhile.
    void fillCell(int cx, int cy, LandRecord& land, CellRecord& cell, int worker = 0);

    /// Takes back the references of a cell that has been written, so that
    /// the worker's next cells fill them in again instead of allocating new
    /// ones. The cell is left without references.
    void recycle(CellRecord& cell, int worker = 0);

    /// Vertices whose step was clamped, over every cell filled so far.
    int64_t clampedVertexCount() const;

    /// Height in game units of the land the player walks on at the point
    /// (x, y) of the map, in game units from node (0, 0): the height grid
    /// times 8, over the triangle of the land quad that holds the point.
    /// Each quad is split along the diagonal the engines use, alternating
    /// from quad to quad: south-west to north-east where column + row of its
    /// south-west node is even, north-west to south-east where it is odd.
    /// Points beyond the map's nodes take the nearest edge.
    static double groundHeight(const HeightGrid& heights, double x, double y);
    /// The pose fillCell writes for an object of pattern p placed at (x, y)
    /// (game units from node (0, 0)) on the land heights, whose sampler is
    /// sampler: the bottom of its catalogue box on groundHeight(), sunk by
    /// its zAdjust, and a rotation that follows the slope taking the slope of
    /// the node the placement is filed under.
    static ReferencePose referencePose(const PlacementPattern& p, const HeightGrid& heights,
                                       const NodeSampler& sampler, double x, double y);
    /// Land normals from the height grid: central differences between the
    /// neighbouring nodes (128 game units apart, heights x 8), one-sided at
    /// the map's edges, scaled to 127 with Z >= 0. A node gets the same normal
    /// in every cell that holds it.
    static void computeNormals(const HeightGrid& heights, int cx, int cy, LandRecord& land);
    /// The normal computeNormals gives the node (X, Y) of the height grid
    /// (clamped to the grid), in every cell that holds it.
    static void nodeNormal(const HeightGrid& heights, int X, int Y, int8_t& x, int8_t& y,
                           int8_t& z);
    /// World-map bytes of cell (cx, cy) from the height grid: 9 x 9 samples,
    /// row-major from the south-west, at vertex (trunc(row x 64 / 9),
    /// trunc(col x 64 / 9)), game units / 128 above 0 and / 16 otherwise,
    /// clamped to -128..127.
    static void computeWorldMap(const HeightGrid& heights, int cx, int cy, LandRecord& land);

private:
    struct CellList {
        NodeList list;
        int c; // node column within the cell
        int r; // node row within the cell
    };
    // What one worker changes while it fills cells.
    struct Scratch {
        int64_t clampedVertices = 0;
        std::array<int16_t, 65 * 65> deltas; // the cell's part of the delta grid
        std::vector<CellList> cellLists;     // the lists of the cell being filled
        std::vector<std::unique_ptr<ReferenceRecord>> spareReferences;
        std::vector<float> samples; // heights around the cell's nodes, for slopes
    };

    void fillHeights(int cx, int cy, LandRecord& land, Scratch& scratch);
    void fillPlacements(int cx, int cy, LandRecord& land, CellRecord& cell, Scratch& scratch);

    // The sampler of the map's height grid, made by the first cell that needs
    // it and shared by the workers.
    const NodeSampler& nodeSampler(const HeightGrid& heights);

    // The heights written: the map's unless setLand gave others.
    const HeightGrid& heights() const;
    // Replaces the steps of the vertices of cell (cx, cy) that lie on the
    // map's northern vertex row or eastern vertex column by those the edges
    // give.
    void applyOuterEdges(int cx, int cy, int16_t* deltas) const;

    MapGenerator& mMap;
    const HeightGrid* mLand = nullptr;
    std::vector<int32_t> mNorthEdge;
    std::vector<int32_t> mEastEdge;
    float mFraction = 0.0f;
    std::mutex mSamplerMutex;
    struct SampledGrid {
        const HeightGrid* grid = nullptr;
        const void* nodes = nullptr;
        GridSize size;
        GridExtents extents;
        float verticalScale = 1.0f;
        bool operator==(const SampledGrid&) const = default;
    };
    std::unique_ptr<NodeSampler> mSampler;
    SampledGrid mSampledGrid;
    std::unordered_map<std::string, int32_t> mTexturePositions;
    HeightGrid mDeltas;
    std::vector<Scratch> mScratch; // one per worker
};
