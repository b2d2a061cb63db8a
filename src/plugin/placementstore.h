#pragma once

#include "base/logsink.h"

#include "plugin/nodelist.h"
#include "plugin/placement.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

/// Collects the placements of rule execution between the rules and the
/// export. Every placement is filed under the land node it falls on, and the
/// distinct texture and object names are kept in ascending byte order without
/// repeats, ready for the land-texture and static lists of the plug-in.
///
/// A node (i, j) spans 128 game units: i = trunc(X * 64 / 8192),
/// j = trunc(Y * 64 / 8192), truncated toward zero, so -1.0 still lies on
/// node 0 while -128.0 lies on node -1 (outside the grid).
///
/// Storage: the placements of one sub-rule differ only in their position, so
/// names, values and the other fields are kept once per distinct pattern. A
/// placement at a whole number of game units from its node's own position
/// (as every placement of rule execution is, with or without fuzz, while the
/// store has fewer than 32768 patterns) is 8 bytes: its pattern number, its
/// offsets from the node and the link to the next placement of its node.
/// Any other also keeps its position, 24 bytes in all. The node grid adds 2
/// bytes per node on the pages placements reach (a tile of more than 64512
/// units keeps its nodes' last entries in 16 KB of its own). Placements are
/// filed per 64 x 64 tile (one land cell), so the export reads a cell's
/// placements from a few runs of memory.
class PlacementStore {
public:
    /// An empty store for a grid of nodeCountX columns and nodeCountY rows.
    /// Negative counts are taken as 0 (a store that refuses everything).
    PlacementStore(int32_t nodeCountX, int32_t nodeCountY);
    virtual ~PlacementStore();
    PlacementStore(const PlacementStore&) = delete;
    PlacementStore& operator=(const PlacementStore&) = delete;

    /// Files the placement under its node and records its name.
    ///
    /// When the placement is stored, `placement` is released (the store keeps
    /// its fields) and the result is the number of the node's list, the same
    /// for every placement on one node: j * nodeCountX + i. When it is not
    /// stored (null, position outside the grid or not a finite number) the
    /// result is -1 and `placement` still holds it: a refused placement stays
    /// the caller's.
    virtual int32_t add(std::unique_ptr<Placement>&& placement);
    /// The number of the pattern equal to `pattern` in the store's table,
    /// adding it when there is none yet. Rule execution asks once per
    /// sub-rule and then files positions with addAt.
    uint32_t addPattern(const PlacementPattern& pattern);
    /// Files a placement of pattern number `pattern` (from addPattern) at
    /// (X, Y): the same as add() of a placement with those fields.
    int32_t addAt(uint32_t pattern, double X, double Y);
    /// Files placements of pattern number `pattern` on the nodes
    /// (i, rows[m]) for m from 0 to count - 1, in that order, each at the
    /// node's own position: the same as addAt(pattern, i * 128.0,
    /// rows[m] * 128.0) for each m. Rule execution files the nodes of a
    /// column this way. Returns the number stored.
    int64_t addNodes(uint32_t pattern, int64_t i, const int64_t* rows, int64_t count);
    /// A placement as a recording store keeps it: its pattern number and
    /// position.
    struct Recorded {
        uint32_t pattern = 0;
        double X = 0.0;
        double Y = 0.0;
    };
    /// With a record given, the placements the store accepts (addAt,
    /// addNodes: a known pattern, a position on the grid) are appended to
    /// it in the order they come instead of being filed: the node lists and
    /// the names stay as they were. Null files them again. A rule preview
    /// reads each cell's placements this way as they are made.
    void recordInto(std::vector<Recorded>* record) { mRecord = record; }
    /// The list of node (i, j); an empty list outside the grid or when nothing
    /// lies on the node.
    virtual NodeList get(int32_t i, int32_t j) const;
    /// Calls visit(i, j, list) for every node list of the nodes
    /// i0 <= i < i0 + width, j0 <= j < j0 + height that lie in the grid, row by
    /// row from j0 and along each row from i0: the lists get() gives for
    /// those nodes, in the same order, without a call per empty node.
    template <class Visit>
    void forEachList(int32_t i0, int32_t j0, int32_t width, int32_t height, Visit&& visit) const {
        if (!mGrid || !mOccupied || !mTiles || width <= 0 || height <= 0)
            return;
        const int64_t iBegin = std::max<int64_t>(i0, 0);
        const int64_t iEnd = std::min<int64_t>(int64_t(i0) + width, mNodeCountX);
        const int64_t jBegin = std::max<int64_t>(j0, 0);
        const int64_t jEnd = std::min<int64_t>(int64_t(j0) + height, mNodeCountY);
        if (iBegin >= iEnd)
            return;
        const PlacementPattern* const* patterns = mPatternTable.data();
        for (int64_t j = jBegin; j < jEnd; ++j) {
            for (int64_t w = iBegin / 64; w * 64 < iEnd; ++w) {
                uint64_t bits = mOccupied[occupiedWord(w * 64, j)];
                if (iBegin > w * 64)
                    bits &= ~uint64_t(0) << (iBegin - w * 64);
                if (iEnd < w * 64 + 64)
                    bits &= (uint64_t(1) << (iEnd - w * 64)) - 1;
                const size_t tileNumber = size_t(j >> 6) * size_t(mTilesAcross) + size_t(w);
                const PlacementTile* tile = &mTiles[tileNumber];
                while (bits) {
                    const int64_t i = w * 64 + std::countr_zero(bits);
                    bits &= bits - 1;
                    const uint32_t last = lastOf(*tile, tileNumber, nodeInTile(i, j));
                    visit(int32_t(i), int32_t(j),
                          NodeList(tile, patterns, last - 1, int32_t(i), int32_t(j)));
                }
            }
        }
    }
    /// For each tile of 64 x 64 nodes (tile (tx, ty) holding the nodes
    /// 64 tx <= i < 64 tx + 64 and 64 ty <= j < 64 ty + 64) with
    /// tx < tilesX and ty < tilesY, row by row of tiles from ty = 0: the sum
    /// of weights[pattern number] over the tile's placements. Reads the
    /// placements as they lie in memory, not node by node.
    std::vector<int64_t> tileSums(int32_t tilesX, int32_t tilesY,
                                  const std::vector<int64_t>& weights) const;
    /// The pattern of a pattern number, for weighing patterns before tileSums.
    const PlacementPattern& pattern(uint32_t number) const { return *mPatternTable[number]; }
    /// Logs "PNAME SIZE %d", then appends every object name in order to out.
    virtual void objectNames(std::vector<std::string>& out, LogSink& log = consoleLogSink()) const;
    /// Logs "PTEXNAME SIZE %d", then appends every texture name in order to
    /// out.
    virtual void textureNames(std::vector<std::string>& out, LogSink& log = consoleLogSink()) const;

    int32_t nodeCountX() const { return mNodeCountX; }
    int32_t nodeCountY() const { return mNodeCountY; }
    /// The number of nodes that hold placements.
    int32_t listCount() const { return mListCount; }
    /// The number of placements stored.
    int64_t placementCount() const { return mPlacementCount; }
    /// The number of distinct patterns in the table.
    size_t patternCount() const { return mPatterns.size(); }

private:
    struct FreeGrid {
        void operator()(void* grid) const { std::free(grid); }
    };

    // The tile of node (i, j), and the node's place in its tile. The grid is
    // laid out in tiles of 64 x 64 nodes, one land cell each, tile after tile
    // along X and then along Y, and within a tile column after column (as
    // rules visit the nodes): a walk over one cell reads one run of 8 KB.
    size_t tileOf(int64_t i, int64_t j) const {
        return size_t(j >> 6) * size_t(mTilesAcross) + size_t(i >> 6);
    }
    static size_t nodeInTile(int64_t i, int64_t j) {
        return (size_t(i & 63) << 6) | size_t(j & 63);
    }
    // Node `node` of tile number `tileNumber`: 0 when nothing lies on it,
    // else the index of its last entry + 1.
    uint32_t lastOf(const PlacementTile& tile, size_t tileNumber, size_t node) const {
        return tile.wideLasts ? tile.wideLasts[node] : mGrid[(tileNumber << 12) | node];
    }
    // The word of mOccupied that holds node (i, j)'s bit (bit i % 64): per
    // tile, one word per row of the tile.
    size_t occupiedWord(int64_t i, int64_t j) const {
        return ((size_t(j >> 6) * size_t(mTilesAcross) + size_t(i >> 6)) << 6) | size_t(j & 63);
    }
    // Records the pattern's name the first time a placement of it is stored.
    void recordName(uint32_t pattern);
    // Gives tile number `tileNumber` a further chunk (it has none or its last
    // lacks room), moving the tile's nodes to wideLasts when the chunk's
    // indexes outgrow the grid; false when memory ran out.
    bool makeRoom(PlacementTile& tile, size_t tileNumber);

    int32_t mNodeCountX;
    int32_t mNodeCountY;
    // Tiles of 64 nodes along X (a partial one counted whole).
    int64_t mTilesAcross;
    // Per node: 0 when nothing lies on it, else the index of its last
    // placement in its tile + 1, while that fits 16 bits (the tile has no
    // wideLasts). Allocated zero-filled, so a fresh store costs no memory
    // pages until placements arrive on them.
    std::unique_ptr<uint16_t[], FreeGrid> mGrid;
    // One bit per node that holds a list, 64 nodes (a tile's row) a word, the
    // words of a tile together: a walk over a cell reads the grid only where
    // lists are.
    std::unique_ptr<uint64_t[], FreeGrid> mOccupied;
    // One per 64 x 64 tile, zero-filled like the grid.
    std::unique_ptr<PlacementTile[], FreeGrid> mTiles;
    size_t mTileCount = 0;
    bool mChunksAllocated = false;
    int32_t mListCount = 0;
    int64_t mPlacementCount = 0;
    // The distinct patterns, at stable addresses, with a table of pointers
    // that node lists index; whether each one's name is recorded yet; and the
    // patterns by hash for addPattern.
    std::deque<PlacementPattern> mPatterns;
    std::vector<const PlacementPattern*> mPatternTable;
    std::vector<bool> mNamed;
    std::unordered_multimap<uint64_t, uint32_t> mPatternsByHash;
    // Where placements go instead of the lists while recording.
    std::vector<Recorded>* mRecord = nullptr;
    // The pattern add() met last: rules place the same pattern over and over.
    uint32_t mLastPattern = UINT32_MAX;
    // std::string orders by unsigned bytes, a proper prefix first,
    // case-sensitive: exactly the order the export writes names in.
    std::set<std::string> mObjectNames;
    std::set<std::string> mTextureNames;
};
