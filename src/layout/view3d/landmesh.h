#pragma once

#include <QRectF>
#include <QVector3D>

#include <cstdint>
#include <memory>
#include <vector>

class HeightGrid;

/// The land of a map as the export writes it, as triangles for a 3D view.
///
/// Every cell is 64 x 64 quads between 65 x 65 vertices whose edge rows it
/// shares with its neighbours; vertex (X, Y) stands on node (X, Y) of the
/// height grid (the last row and column of the map repeat the nodes south
/// and west of them, as the export writes them), 128 game units apart, at
/// 8 game units per height unit. Normals are those the export writes. Each
/// quad is two triangles split along the diagonal the engines use:
/// south-west to north-east where column + row of its south-west vertex is
/// even, north-west to south-east where it is odd.
///
/// The land is cut into square chunks of a few cells, each of which can be
/// built at a level of detail: level L keeps every 2^L-th vertex (and the
/// chunk's far edge). A skirt hangs from every edge of a chunk, as deep as
/// the coarser edge strays from the land, so chunks at different levels
/// meet without a crack showing. Nothing is kept per vertex: chunks are
/// built when asked for, so that the largest maps fit.
class LandMesh {
public:
    /// One vertex: its position in game units from node (0, 0) and its
    /// normal scaled to 127, as stored in the land record.
    struct Vertex {
        float x = 0.0f;
        float y = 0.0f;
        float z = 0.0f;
        int8_t nx = 0;
        int8_t ny = 0;
        int8_t nz = 127;
        int8_t pad = 0;
    };
    /// One chunk at one level: its land vertices row by row from the
    /// south-west, then its skirt's, and triangles over both.
    struct Chunk {
        int chunkX = 0;
        int chunkY = 0;
        int level = 0;
        int columns = 0; ///< land vertices across
        int rows = 0;    ///< land vertices up
        std::vector<Vertex> vertices;
        std::vector<uint32_t> indices;
        float lowest = 0.0f; ///< lowest land vertex, game units
        float highest = 0.0f;
        float skirtDepth = 0.0f;
    };

    static constexpr int kQuadsPerCell = 64;
    static constexpr float kNodeSpacing = 128.0f;
    static constexpr float kUnitsPerHeight = 8.0f;
    /// The largest chunk side, in cells: a chunk at full detail then holds
    /// 513 x 513 vertices.
    static constexpr int kMaxChunkCells = 8;

    LandMesh() = default;
    /// The land of heights, in chunks of chunkCells cells a side (a power of
    /// two up to kMaxChunkCells; 0 chooses by the map's size).
    explicit LandMesh(std::shared_ptr<const HeightGrid> heights, int chunkCells = 0);

    const std::shared_ptr<const HeightGrid>& heights() const { return mHeights; }
    bool isEmpty() const { return mCellsX < 1 || mCellsY < 1; }
    int cellsX() const { return mCellsX; }
    int cellsY() const { return mCellsY; }
    int chunkCells() const { return mChunkCells; }
    int chunksX() const { return mChunksX; }
    int chunksY() const { return mChunksY; }
    /// Levels 0 (full detail) to levelCount() - 1 (one quad per chunk).
    int levelCount() const { return mLevels; }

    /// Height of vertex (X, Y) in game units (clamped to the map's vertices).
    float height(int X, int Y) const;
    /// The lowest and highest height of the map, game units.
    float lowest() const { return mLowest; }
    float highest() const { return mHighest; }
    /// The ground a chunk covers, game units.
    QRectF chunkRect(int chunkX, int chunkY) const;
    /// The whole map, game units.
    QRectF mapRect() const;

    /// Builds chunk (chunkX, chunkY) at level.
    Chunk buildChunk(int chunkX, int chunkY, int level) const;
    /// The level a chunk should show at seen from eye: full detail within
    /// detailDistance game units, a level coarser each time the distance
    /// doubles.
    int levelFor(int chunkX, int chunkY, const QVector3D& eye, float detailDistance) const;

private:
    std::shared_ptr<const HeightGrid> mHeights;
    int mCellsX = 0;
    int mCellsY = 0;
    int mChunkCells = 1;
    int mChunksX = 0;
    int mChunksY = 0;
    int mLevels = 1;
    float mLowest = 0.0f;
    float mHighest = 0.0f;
};
