// The land built for the 3D view against what the export writes: heights
// and normals vertex by vertex, the engines' diagonals, coarser patches
// whose skirts close every gap to a finer neighbour, and the split by
// distance.

#include "generator/landbuilder.h"
#include "heightgrid/heightgrid.h"
#include "layout/view3d/landmesh.h"
#include "plugin/landrecord.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <utility>

namespace {

constexpr int kSide = LandMesh::kPatchSide;

// A map of cellsX x cellsY cells with a round hill and a cliff, so that
// normals and strays are far from trivial.
std::shared_ptr<HeightGrid> hillGrid(int cellsX, int cellsY) {
    auto grid = std::make_shared<HeightGrid>();
    const int columns = cellsX * 64, rows = cellsY * 64;
    grid->create({0.0, double(rows), double(columns), 0.0}, columns, rows, false);
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < columns; ++i) {
            const double d = std::hypot(i - 70.0, j - 40.0);
            const int cliff = i > 100 ? 300 : 0;
            grid->setValue(
                i, j, int16_t(std::max(0.0, 900.0 - 12.0 * d) + cliff - 50 + (i * 7 + j * 3) % 5));
        }
    return grid;
}

TEST(LandMesh, fullDetailIsTheExportedLand) {
    const auto grid = hillGrid(2, 2);
    const LandMesh mesh(grid);
    EXPECT_EQ(mesh.rootSide(), 128);
    // Every full-detail patch of three cells, against the cell's land record.
    for (const auto& [cx, cy] : {std::pair{0, 0}, {1, 0}, {1, 1}}) {
        SCOPED_TRACE(testing::Message() << "cell " << cx << "," << cy);
        LandRecord land;
        LandBuilder::computeNormals(*grid, cx, cy, land);
        for (int py = 0; py < 64; py += LandMesh::kPatchQuads)
            for (int px = 0; px < 64; px += LandMesh::kPatchQuads) {
                const LandMesh::Patch patch =
                    mesh.buildPatch(cx * 64 + px, cy * 64 + py, LandMesh::kPatchQuads);
                for (int j = 0; j < kSide; ++j)
                    for (int i = 0; i < kSide; ++i) {
                        const LandMesh::Vertex& v = patch.vertices[size_t(j * kSide + i)];
                        const int c = px + i, r = py + j; // vertex of the cell
                        const int X = std::min(cx * 64 + c, 127), Y = std::min(cy * 64 + r, 127);
                        const size_t k = size_t(r) * 65 + size_t(c);
                        ASSERT_EQ(v.x, float((cx * 64 + c) * 128));
                        ASSERT_EQ(v.y, float((cy * 64 + r) * 128));
                        ASSERT_EQ(v.z, float(grid->value(X, Y) * 8));
                        ASSERT_EQ(v.nx, land.normalX[k]);
                        ASSERT_EQ(v.ny, land.normalY[k]);
                        ASSERT_EQ(v.nz, land.normalZ[k]);
                    }
            }
    }
}

TEST(LandMesh, quadsSplitAlongTheEnginesDiagonals) {
    const std::vector<uint16_t>& indices = LandMesh::patchIndices();
    // The edges of quad (i, j)'s triangles hold one diagonal.
    auto diagonalOf = [&](int i, int j) {
        const size_t first = (size_t(j) * LandMesh::kPatchQuads + size_t(i)) * 6;
        std::set<std::pair<int, int>> edges[2];
        for (int t = 0; t < 2; ++t)
            for (int e = 0; e < 3; ++e) {
                const int a = indices[first + size_t(t) * 3 + size_t(e)];
                const int b = indices[first + size_t(t) * 3 + size_t(e + 1) % 3];
                edges[t].insert(std::minmax(a, b));
            }
        for (const auto& edge : edges[0])
            if (edges[1].count(edge))
                return edge;
        return std::pair<int, int>{0, 0};
    };
    // Patches start on an even vertex: quad (i, j) of a patch has the
    // diagonal of node quad (x0 + i, y0 + j).
    const struct {
        int i, j;
        bool southWestToNorthEast;
    } rows[] = {{0, 0, true}, {1, 0, false}, {0, 1, false}, {5, 3, true}, {15, 14, false}};
    for (const auto& row : rows) {
        const int sw = row.j * kSide + row.i;
        const auto expected = row.southWestToNorthEast ? std::pair{sw, sw + kSide + 1}
                                                       : std::pair{sw + 1, sw + kSide};
        EXPECT_EQ(diagonalOf(row.i, row.j), expected) << row.i << "," << row.j;
    }
    // The land's triangles and four skirts of two triangles a quad.
    EXPECT_EQ(indices.size(), size_t(LandMesh::kPatchQuads) * LandMesh::kPatchQuads * 6 +
                                  4 * size_t(LandMesh::kPatchQuads) * 6);
}

TEST(LandMesh, trianglesFaceUpAndSkirtsFaceOut) {
    // The view culls faces turned away from the eye: every land triangle
    // must turn counter-clockwise from above, every skirt from outside.
    const auto grid = hillGrid(2, 2);
    const LandMesh mesh(grid);
    const LandMesh::Patch patch = mesh.buildPatch(32, 16, LandMesh::kPatchQuads);
    const std::vector<uint16_t>& indices = LandMesh::patchIndices();
    auto at = [&](size_t k) {
        const LandMesh::Vertex& v = patch.vertices[indices[k]];
        return std::array<double, 3>{v.x, v.y, v.z};
    };
    const double middleX = (32 + 8) * 128.0, middleY = (16 + 8) * 128.0;
    const size_t landIndices = size_t(LandMesh::kPatchQuads) * LandMesh::kPatchQuads * 6;
    for (size_t k = 0; k < indices.size(); k += 3) {
        const auto a = at(k), b = at(k + 1), c = at(k + 2);
        const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const double w[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        const double n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2],
                             u[0] * w[1] - u[1] * w[0]};
        if (k < landIndices) {
            ASSERT_GT(n[2], 0.0) << "land triangle " << k / 3;
        } else {
            const double outX = (a[0] + b[0] + c[0]) / 3.0 - middleX;
            const double outY = (a[1] + b[1] + c[1]) / 3.0 - middleY;
            ASSERT_GT(n[0] * outX + n[1] * outY, 0.0) << "skirt triangle " << k / 3;
        }
    }
}

TEST(LandMesh, skirtsCloseTheGapToAFinerNeighbour) {
    const auto grid = hillGrid(4, 2);
    const LandMesh mesh(grid);
    const LandMesh::Patch fine = mesh.buildPatch(128, 0, LandMesh::kPatchQuads);
    for (int side = 2 * LandMesh::kPatchQuads; side <= 128; side *= 2) {
        SCOPED_TRACE(testing::Message() << "side " << side);
        const LandMesh::Patch coarse = mesh.buildPatch(128 - side, 0, side);
        const int step = side / LandMesh::kPatchQuads;
        ASSERT_EQ(coarse.vertices.size(), size_t(kSide) * (kSide + 4));
        // Along the shared edge (vertex column 128) the coarse patch's
        // straight segments, less its skirt, lie below the full-detail land,
        // and the fine patch's skirt reaches below the segments.
        for (int Y = 0; Y <= LandMesh::kPatchQuads; ++Y) {
            const int below = Y / step * step, above = below + step;
            const float a = mesh.height(128, below), b = mesh.height(128, above);
            const float line = a + (b - a) * float(Y - below) / float(step);
            ASSERT_LE(line - coarse.skirtDepth, mesh.height(128, Y)) << "row " << Y;
            ASSERT_LE(mesh.height(128, Y) - fine.skirtDepth, line) << "row " << Y;
        }
        // The skirt hangs under the east edge.
        const LandMesh::Vertex& corner = coarse.vertices[size_t(kSide - 1)];
        const LandMesh::Vertex& hung = coarse.vertices[size_t(kSide * kSide + 3 * kSide)];
        EXPECT_EQ(hung.x, corner.x);
        EXPECT_FLOAT_EQ(hung.z, corner.z - coarse.skirtDepth);
    }
}

TEST(LandMesh, patchesStopAtTheMapAndSplitByDistance) {
    const LandMesh mesh(hillGrid(5, 3));
    EXPECT_EQ(mesh.rootSide(), 512);
    // A patch reaching past the map's east edge: its vertices stop there.
    const LandMesh::Patch edge = mesh.buildPatch(256, 0, 128);
    EXPECT_EQ(edge.vertices[size_t(kSide - 1)].x, 5 * 8192.0f);
    EXPECT_EQ(mesh.patchRect(256, 0, 128), QRectF(256 * 128, 0, 64 * 128, 128 * 128));
    EXPECT_TRUE(mesh.patchRect(384, 0, 128).isEmpty());

    const struct {
        int side;
        QVector3D eye;
        bool finer;
    } rows[] = {
        {64, {100.0f, 100.0f, 1000.0f}, true},             // over it
        {64, {8192.0f + 16000.0f, 100.0f, 1000.0f}, true}, // within twice its width
        {64, {8192.0f + 17000.0f, 100.0f, 1000.0f}, false},
        {16, {100.0f, 100.0f, 1000.0f}, false}, // full detail already
        {512, {100.0f, 100.0f, 1.0e9f}, false}, // far above
    };
    for (const auto& row : rows)
        EXPECT_EQ(mesh.wantsFiner(0, 0, row.side, row.eye, 2.0f), row.finer)
            << row.side << " " << row.eye.x() << "," << row.eye.z();
}

} // namespace
