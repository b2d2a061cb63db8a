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
/// The land is drawn in patches of a quadtree over the map: a patch of side
/// quads (a power of two, at least kPatchQuads) keeps every
/// side / kPatchQuads-th vertex, so that every patch has the same
/// kPatchQuads + 1 vertices a side and the same triangles (patchIndices);
/// the smallest patches are at full detail. A skirt hangs from every edge of
/// a patch, as deep as its edge strays from the land at full detail, so
/// patches of different sizes meet without a crack showing. Nothing is kept
/// per vertex: patches are built when asked for, so that the largest maps
/// fit.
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
    /// One patch: kPatchSide x kPatchSide land vertices row by row from the
    /// south-west, then the skirt's: the south, north, west and east edges'
    /// vertices again, skirtDepth lower.
    struct Patch {
        int x0 = 0;
        int y0 = 0;
        int side = 0;
        std::vector<Vertex> vertices;
        float lowest = 0.0f; ///< lowest land vertex, game units
        float highest = 0.0f;
        float skirtDepth = 0.0f;
    };

    static constexpr int kQuadsPerCell = 64;
    static constexpr float kNodeSpacing = 128.0f;
    static constexpr float kUnitsPerHeight = 8.0f;
    /// Quads a side of every patch, and vertices.
    static constexpr int kPatchQuads = 16;
    static constexpr int kPatchSide = kPatchQuads + 1;

    LandMesh() = default;
    explicit LandMesh(std::shared_ptr<const HeightGrid> heights);

    const std::shared_ptr<const HeightGrid>& heights() const { return mHeights; }
    bool isEmpty() const { return mCellsX < 1 || mCellsY < 1; }
    int cellsX() const { return mCellsX; }
    int cellsY() const { return mCellsY; }
    /// The side of the quadtree's root patch, quads: the smallest power of
    /// two that covers the map.
    int rootSide() const { return mRootSide; }

    /// Height of vertex (X, Y) in game units (clamped to the map's vertices).
    float height(int X, int Y) const;
    /// The lowest and highest height of the map, game units.
    float lowest() const { return mLowest; }
    float highest() const { return mHighest; }
    /// The whole map, game units.
    QRectF mapRect() const;
    /// The ground of the patch of side quads at vertex (x0, y0) that lies on
    /// the map, game units (empty when none does).
    QRectF patchRect(int x0, int y0, int side) const;

    /// Builds the patch of side quads whose south-west vertex is (x0, y0), a
    /// multiple of side. Vertices beyond the map's last ones stand on them,
    /// so the triangles there collapse.
    Patch buildPatch(int x0, int y0, int side) const;
    /// The triangles of every patch, over its vertices as buildPatch orders
    /// them, counter-clockwise seen from their front: the land's from above,
    /// the skirts' from outside the patch.
    static const std::vector<uint16_t>& patchIndices();

    /// Whether the patch of side quads at (x0, y0), seen from eye, should be
    /// drawn as its four quarters: when eye is nearer to it than
    /// splitFactor times its width (and it is not at full detail yet).
    bool wantsFiner(int x0, int y0, int side, const QVector3D& eye, float splitFactor) const;

private:
    std::shared_ptr<const HeightGrid> mHeights;
    int mCellsX = 0;
    int mCellsY = 0;
    int mRootSide = kPatchQuads;
    float mLowest = 0.0f;
    float mHighest = 0.0f;
};
