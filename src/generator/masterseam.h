#pragma once

#include "generator/mapgenerator.h"
#include "generator/slopelimit.h"
#include "heightgrid/heightgrid.h"
#include "plugin/masterland.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

/// The land an export writes where it meets the land of its masters.
///
/// Works on the export's vertices: (cellsX x 64 + 1) x (cellsY x 64 + 1) of
/// them, the map's nodes plus the vertex row and column the northern and
/// eastern cells end with. Every vertex the export shares with a master's
/// cell that it does not write (a neighbour outside the map, or a cell
/// skipped) is held at the master's height, so the two files agree on every
/// shared edge and corner. Within `blendNodes` of those vertices the map
/// eases from the master's height into its own (a smoothstep of the
/// distance), and where easing alone would leave a step steeper than the
/// slope limit, the steps are spread further out, the held vertices never
/// moving.
class MasterSeam {
public:
    enum class CellUse { New, Skip, Replace, Merge };

    struct Options {
        ExistingLand existing = ExistingLand::Skip;
        int blendNodes = 8;
        bool blendTextures = false;
        int32_t stepLimit = kLandStepLimit;
    };

    /// Works out the export of `map` (cellsX x 64 by cellsY x 64 nodes)
    /// with its south-west cell at grid (originX, originY). Returns false
    /// when the vertex grids cannot be held.
    bool build(const HeightGrid& map, int cellsX, int cellsY, int originX, int originY,
               const MasterLand& land, const Options& options);

    /// Whether the export's land differs from the map's: some vertex is held
    /// at a master's height or some cell is merged.
    bool changesLand() const { return mChangesLand; }
    CellUse use(int cx, int cy) const { return mUse[size_t(cy) * size_t(mCellsX) + size_t(cx)]; }
    /// The master's land under cell (cx, cy) of the map; null where none.
    const MasterLand::Cell* masterCell(int cx, int cy) const;

    /// The export's heights at the map's nodes (valid when changesLand()).
    const HeightGrid& heights() const { return mHeights; }
    /// The heights of vertex row cellsY x 64 (cellsX x 64 + 1 values, west
    /// to east) and vertex column cellsX x 64 (cellsY x 64 + 1 values, south
    /// to north).
    const std::vector<int32_t>& northEdge() const { return mNorthEdge; }
    const std::vector<int32_t>& eastEdge() const { return mEastEdge; }

    /// The master texture square (tx, ty) of written cell (cx, cy) carries,
    /// or null: under a merged cell's master land, and with blendTextures in
    /// the half of the band nearer the master. A texture whose id is empty
    /// stands for the default texture.
    const MasterLand::Texture* carriedTexture(int cx, int cy, int tx, int ty) const;
    /// The textures carried anywhere, each once.
    std::vector<const MasterLand::Texture*> carriedTextures() const;

    /// A vertex of a written cell held at a master's height, with the
    /// master's normal there: the two files then light the seam alike.
    struct HeldNormal {
        int vertex; ///< r x 65 + c
        std::array<int8_t, 3> normal;
    };
    /// The held vertices of written cell (cx, cy) whose master has normals.
    const std::vector<HeldNormal>* heldNormals(int cx, int cy) const;

    /// Vertices held at a master's height.
    int64_t heldVertices() const { return mHeldVertices; }
    /// Vertices of written cells whose height the seam changed.
    int64_t blendedVertices() const { return mBlendedVertices; }
    /// Steps between neighbouring vertices of written cells still steeper
    /// than the limit: the master's own land holds steeper steps along the
    /// seam than the limit allows.
    int64_t steepSteps() const { return mSteepSteps; }
    /// The part of a height unit every exported height carries: the masters'
    /// land met is decoded from a float offset, and where that offset is not
    /// whole, neither is any of its heights. The exported cells then take the
    /// same fraction, so their decoded heights equal the master's exactly
    /// (only fractions of whole 256ths are carried: those sums stay exact in
    /// float). 0 when the masters' heights met are whole.
    float heightFraction() const { return mFraction; }
    /// Master cells met whose heights the export cannot match exactly: their
    /// fraction of a height unit differs from heightFraction(). The seam takes
    /// the nearest whole unit there, off by less than one unit.
    const std::vector<std::pair<int32_t, int32_t>>& fractionalCells() const {
        return mFractionalCells;
    }

private:
    int mCellsX = 0;
    int mCellsY = 0;
    int mOriginX = 0;
    int mOriginY = 0;
    const MasterLand* mLand = nullptr;
    bool mChangesLand = false;
    std::vector<CellUse> mUse;
    HeightGrid mHeights;
    std::vector<int32_t> mNorthEdge;
    std::vector<int32_t> mEastEdge;
    // Per written cell that carries any, its 256 squares (row-major, ty x 16
    // + tx).
    std::map<int, std::vector<const MasterLand::Texture*>> mCarried;
    std::map<int, std::vector<HeldNormal>> mHeldNormals;
    int64_t mHeldVertices = 0;
    int64_t mBlendedVertices = 0;
    int64_t mSteepSteps = 0;
    float mFraction = 0.0f;
    std::vector<std::pair<int32_t, int32_t>> mFractionalCells;
};
