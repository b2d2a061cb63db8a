/*
 * Builds terrain triangles on demand from a shared height grid. The constructor records the map's
 * size in cells, the quadtree root side and the height range. buildPatch samples every step-th
 * vertex of a square patch, measures how far its coarse edges stray from full detail, and appends
 * four lowered skirt edges. patchIndices gives the single index list shared by every patch.
 * wantsFiner chooses how deep the quadtree goes from the eye's distance to a patch's bounding box.
 */
#include "layout/view3d/landmesh.h"

#include "generator/landbuilder.h"
#include "heightgrid/heightgrid.h"

#include <algorithm>
#include <cmath>

LandMesh::LandMesh(std::shared_ptr<const HeightGrid> heights) : mHeights(std::move(heights)) {
    if (!mHeights || mHeights->isEmpty())
        return;
    // Rounds up: 130 columns give (130 + 63) / 64 = 3 cells.
    mCellsX = (mHeights->columns() + kQuadsPerCell - 1) / kQuadsPerCell;
    mCellsY = (mHeights->rows() + kQuadsPerCell - 1) / kQuadsPerCell;
    mRootSide = kPatchQuads;
    // Doubles from 16 until the map is covered: 3 cells are 192 quads, so the side goes 16, 32,
    // 64, 128, 256.
    while (mRootSide < std::max(mCellsX, mCellsY) * kQuadsPerCell)
        mRootSide *= 2;

    HeightRange range = mHeights->heightExtents();
    if (range.lowest == -32768.0f && range.highest == -32768.0f) {
        // Not worked out yet: look at a sample of the nodes.
        range = {100000.0f, -100000.0f};
        // Samples about 512 nodes per axis on large maps and every node on small ones.
        const int stepX = std::max(1, mHeights->columns() / 512);
        const int stepY = std::max(1, mHeights->rows() / 512);
        for (int j = 0; j < mHeights->rows(); j += stepY)
            for (int i = 0; i < mHeights->columns(); i += stepX) {
                if (mHeights->isVoid(i, j))
                    continue;
                const float v = float(mHeights->value(i, j));
                range.lowest = std::min(range.lowest, v);
                range.highest = std::max(range.highest, v);
            }
        // When every sampled node is void, lowest stays above highest, and the range falls back to
        // zero.
        if (range.lowest > range.highest)
            range = {0.0f, 0.0f};
    }
    // Grid values are in height units, and the mesh works in game units.
    mLowest = range.lowest * kUnitsPerHeight;
    mHighest = range.highest * kUnitsPerHeight;
}

float LandMesh::height(int X, int Y) const {
    const HeightGrid& grid = *mHeights;
    // Clamping makes coordinates past the map's last row or column repeat its edge nodes.
    X = std::clamp(X, 0, grid.columns() - 1);
    Y = std::clamp(Y, 0, grid.rows() - 1);
    // A node without data is drawn at sea level.
    if (grid.isVoid(X, Y))
        return 0.0f;
    return float(grid.value(X, Y)) * kUnitsPerHeight;
}

QRectF LandMesh::mapRect() const {
    return QRectF(0.0, 0.0, mCellsX * kQuadsPerCell * kNodeSpacing,
                  mCellsY * kQuadsPerCell * kNodeSpacing);
}

QRectF LandMesh::patchRect(int x0, int y0, int side) const {
    // Clipped to the map, so a patch that runs over the map's end gets a smaller rectangle.
    const int x1 = std::min(x0 + side, mCellsX * kQuadsPerCell);
    const int y1 = std::min(y0 + side, mCellsY * kQuadsPerCell);
    if (x1 <= x0 || y1 <= y0)
        return QRectF();
    return QRectF(x0 * kNodeSpacing, y0 * kNodeSpacing, (x1 - x0) * kNodeSpacing,
                  (y1 - y0) * kNodeSpacing);
}

LandMesh::Patch LandMesh::buildPatch(int x0, int y0, int side) const {
    Patch patch;
    patch.x0 = x0;
    patch.y0 = y0;
    patch.side = side;
    if (isEmpty())
        return patch;
    // side 64 gives step 4: the 17 kept vertices a side span 64 quads.
    const int step = std::max(1, side / kPatchQuads);
    const int lastX = mCellsX * kQuadsPerCell;
    const int lastY = mCellsY * kQuadsPerCell;
    const HeightGrid& grid = *mHeights;
    // 17 rows of land vertices plus 4 skirt rows of 17.
    patch.vertices.reserve(size_t(kPatchSide) * (kPatchSide + 4));
    patch.lowest = 1.0e30f;
    patch.highest = -1.0e30f;
    for (int j = 0; j < kPatchSide; ++j) {
        // Rows past the map's last row stand on it, which collapses the triangles there.
        const int Y = std::min(y0 + j * step, lastY);
        for (int i = 0; i < kPatchSide; ++i) {
            const int X = std::min(x0 + i * step, lastX);
            Vertex v;
            v.x = float(X) * kNodeSpacing;
            v.y = float(Y) * kNodeSpacing;
            v.z = height(X, Y);
            LandBuilder::nodeNormal(grid, X, Y, v.nx, v.ny, v.nz);
            patch.lowest = std::min(patch.lowest, v.z);
            patch.highest = std::max(patch.highest, v.z);
            patch.vertices.push_back(v);
        }
    }

    // How far the kept edges stray from the full-detail edges: the skirt
    // must reach below both.
    float error = 0.0f;
    // For each kept segment a..b along one edge, compares every skipped vertex with the straight
    // line between the kept ends. With ends 0 and 40 at a = 0 and b = 4, vertex 2 at height 30
    // lies 10 off the line at 20.
    auto strayAlong = [&](int first, int last, auto heightAt) {
        for (int a = first; a < std::min(first + side, last); a += step) {
            const int b = std::min(a + step, last);
            const float ha = heightAt(a), hb = heightAt(b);
            for (int p = a + 1; p < b; ++p) {
                const float straight = ha + (hb - ha) * float(p - a) / float(b - a);
                error = std::max(error, std::abs(heightAt(p) - straight));
            }
        }
    };
    // A full-detail patch keeps every vertex, so its edges cannot stray.
    if (step > 1) {
        const int y1 = std::min(y0 + side, lastY), x1 = std::min(x0 + side, lastX);
        strayAlong(x0, lastX, [&](int X) { return height(X, y0); });
        strayAlong(x0, lastX, [&](int X) { return height(X, y1); });
        strayAlong(y0, lastY, [&](int Y) { return height(x0, Y); });
        strayAlong(y0, lastY, [&](int Y) { return height(x1, Y); });
    }
    // A margin of two node spacings, 256 units, on top of the worst stray.
    patch.skirtDepth = error + 2.0f * kNodeSpacing;

    // Copies an edge's land vertices, normals included, lowered by skirtDepth. The south, north,
    // west, east order must match the skirt numbers in patchIndices.
    auto skirt = [&](auto edgeIndex) {
        for (int k = 0; k < kPatchSide; ++k) {
            Vertex v = patch.vertices[size_t(edgeIndex(k))];
            v.z -= patch.skirtDepth;
            patch.vertices.push_back(v);
        }
    };
    skirt([](int k) { return k; });
    skirt([](int k) { return (kPatchSide - 1) * kPatchSide + k; });
    skirt([](int k) { return k * kPatchSide; });
    skirt([](int k) { return k * kPatchSide + kPatchSide - 1; });
    return patch;
}

const std::vector<uint16_t>& LandMesh::patchIndices() {
    // A function-local static, so the list is built once on first use and the language makes that
    // initialisation thread-safe.
    static const std::vector<uint16_t> indices = [] {
        std::vector<uint16_t> t;
        auto at = [](int i, int j) { return uint16_t(j * kPatchSide + i); };
        // A patch starts on a multiple of its side, an even number of kept
        // vertices from node 0: the diagonals alternate from its corner on.
        // Land triangles turn counter-clockwise seen from above.
        for (int j = 0; j < kPatchQuads; ++j) {
            for (int i = 0; i < kPatchQuads; ++i) {
                const uint16_t sw = at(i, j), se = at(i + 1, j), ne = at(i + 1, j + 1),
                               nw = at(i, j + 1);
                // Even i + j splits south-west to north-east, and odd i + j splits north-west to
                // south-east.
                if ((i + j) % 2 == 0)
                    t.insert(t.end(), {sw, se, ne, sw, ne, nw});
                else
                    t.insert(t.end(), {sw, se, nw, se, ne, nw});
            }
        }
        // Each skirt is wound to face out of the patch: a crack is seen from
        // outside, and the view culls the faces turned away from the eye.
        // Walking an edge west to east or south to north, that is the turn
        // one way on the north and west edges and the other on the south
        // and east ones.
        auto skirt = [&](int number, bool reversed, auto edgeIndex) {
            // Skirt n's vertices follow the 289 land vertices, 17 per skirt: south at 289, north
            // 306, west 323, east 340.
            const int first = kPatchSide * kPatchSide + number * kPatchSide;
            for (int k = 0; k < kPatchQuads; ++k) {
                const uint16_t a = uint16_t(edgeIndex(k)), b = uint16_t(edgeIndex(k + 1));
                const uint16_t c = uint16_t(first + k), d = uint16_t(first + k + 1);
                // Swapping the order of two corners reverses the winding, which turns the quad to
                // face the other way.
                if (reversed)
                    t.insert(t.end(), {a, d, b, a, c, d});
                else
                    t.insert(t.end(), {a, b, d, a, d, c});
            }
        };
        skirt(0, true, [](int k) { return k; });
        skirt(1, false, [](int k) { return (kPatchSide - 1) * kPatchSide + k; });
        skirt(2, false, [](int k) { return k * kPatchSide; });
        skirt(3, true, [](int k) { return k * kPatchSide + kPatchSide - 1; });
        return t;
    }();
    return indices;
}

bool LandMesh::wantsFiner(int x0, int y0, int side, const QVector3D& eye, float splitFactor) const {
    // Patches already at full detail are never split.
    if (side <= kPatchQuads)
        return false;
    const QRectF r = patchRect(x0, y0, side);
    if (r.isEmpty())
        return false;
    // Gap along each axis from the eye to the patch's box, zero where the eye is within its range.
    // The Z range is the whole map's, not the patch's.
    const double dx = std::max({r.left() - eye.x(), 0.0, eye.x() - r.right()});
    const double dy = std::max({r.top() - eye.y(), 0.0, eye.y() - r.bottom()});
    const double dz = std::max({double(mLowest) - eye.z(), 0.0, eye.z() - double(mHighest)});
    const double distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    // side 64 with splitFactor 2 splits when the eye is closer than 2 * 64 * 128 = 16384 units.
    return distance < double(splitFactor) * side * kNodeSpacing;
}
