// The land built for the 3D view against what the export writes: heights
// and normals vertex by vertex, the engines' diagonals, coarser levels whose
// skirts close every gap to a finer neighbour, and the level by distance.

#include "generator/landbuilder.h"
#include "heightgrid/heightgrid.h"
#include "layout/view3d/landmesh.h"
#include "plugin/landrecord.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

namespace {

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
    const LandMesh mesh(grid, 1);
    ASSERT_EQ(mesh.chunksX(), 2);
    ASSERT_EQ(mesh.levelCount(), 7); // steps 1 .. 64
    for (const auto& [cx, cy] : {std::pair{0, 0}, {1, 0}, {1, 1}}) {
        SCOPED_TRACE(testing::Message() << "cell " << cx << "," << cy);
        const LandMesh::Chunk chunk = mesh.buildChunk(cx, cy, 0);
        ASSERT_EQ(chunk.columns, 65);
        ASSERT_EQ(chunk.rows, 65);
        LandRecord land;
        LandBuilder::computeNormals(*grid, cx, cy, land);
        for (int r = 0; r < 65; ++r)
            for (int c = 0; c < 65; ++c) {
                const LandMesh::Vertex& v = chunk.vertices[size_t(r) * 65 + size_t(c)];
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

TEST(LandMesh, quadsSplitAlongTheEnginesDiagonals) {
    const LandMesh mesh(hillGrid(1, 1), 1);
    const LandMesh::Chunk chunk = mesh.buildChunk(0, 0, 0);
    // The edges of quad (i, j)'s triangles hold one diagonal.
    auto diagonalOf = [&](int i, int j) {
        const size_t first = (size_t(j) * 64 + size_t(i)) * 6;
        std::set<std::pair<uint32_t, uint32_t>> edges[2];
        for (int t = 0; t < 2; ++t)
            for (int e = 0; e < 3; ++e) {
                uint32_t a = chunk.indices[first + size_t(t) * 3 + size_t(e)];
                uint32_t b = chunk.indices[first + size_t(t) * 3 + size_t(e + 1) % 3];
                edges[t].insert(std::minmax(a, b));
            }
        for (const auto& edge : edges[0])
            if (edges[1].count(edge))
                return edge;
        return std::pair<uint32_t, uint32_t>{0, 0};
    };
    const struct {
        int i, j;
        bool southWestToNorthEast;
    } rows[] = {{0, 0, true}, {1, 0, false}, {0, 1, false}, {5, 3, true}, {63, 62, false}};
    for (const auto& row : rows) {
        const uint32_t sw = uint32_t(row.j * 65 + row.i);
        const auto expected =
            row.southWestToNorthEast ? std::pair{sw, sw + 66} : std::pair{sw + 1, sw + 65};
        EXPECT_EQ(diagonalOf(row.i, row.j), expected) << row.i << "," << row.j;
    }
}

TEST(LandMesh, skirtsCloseTheGapToAFinerNeighbour) {
    const auto grid = hillGrid(4, 2);
    const LandMesh mesh(grid, 2);
    ASSERT_EQ(mesh.chunksX(), 2);
    ASSERT_EQ(mesh.chunksY(), 1);
    for (int level = 1; level < mesh.levelCount(); ++level) {
        SCOPED_TRACE(testing::Message() << "level " << level);
        const LandMesh::Chunk coarse = mesh.buildChunk(0, 0, level);
        const int step = 1 << level;
        EXPECT_EQ(coarse.columns, 128 / step + 1);
        // Along the shared east edge (vertex column 128) the coarse chunk's
        // straight segments, less its skirt, lie below the full-detail land.
        for (int Y = 0; Y <= 128; ++Y) {
            const int below = Y / step * step, above = std::min(below + step, 128);
            const float a = mesh.height(128, below), b = mesh.height(128, above);
            const float line = above == below ? a : a + (b - a) * float(Y - below) / float(step);
            ASSERT_LE(line - coarse.skirtDepth, mesh.height(128, Y)) << "row " << Y;
            // The fine chunk's own skirt reaches below the coarse edge.
            ASSERT_LE(mesh.height(128, Y) - mesh.buildChunk(1, 0, 0).skirtDepth,
                      line + coarse.skirtDepth);
        }
        // Every skirt vertex hangs under a land edge vertex.
        const size_t land = size_t(coarse.columns) * size_t(coarse.rows);
        EXPECT_EQ(coarse.vertices.size(), land + 2 * size_t(coarse.columns + coarse.rows));
    }
}

TEST(LandMesh, chunksFollowTheMapAndLevelsTheDistance) {
    const LandMesh mesh(hillGrid(5, 3), 2);
    EXPECT_EQ(mesh.chunksX(), 3);
    EXPECT_EQ(mesh.chunksY(), 2);
    EXPECT_EQ(mesh.chunkRect(2, 1), QRectF(4 * 8192, 2 * 8192, 8192, 8192));
    const LandMesh::Chunk last = mesh.buildChunk(2, 1, 3);
    EXPECT_EQ(last.columns, 9);
    EXPECT_EQ(last.vertices.back().x, 5 * 8192.0f);

    const struct {
        QVector3D eye;
        int level;
    } rows[] = {
        {{100.0f, 100.0f, 1000.0f}, 0},             // over the chunk
        {{16384.0f + 4000.0f, 100.0f, 1000.0f}, 0}, // within the detail distance
        {{16384.0f + 8000.0f, 100.0f, 1000.0f}, 1},
        {{16384.0f + 20000.0f, 100.0f, 1000.0f}, 3},
        {{100.0f, 100.0f, 1.0e9f}, 7}, // far above: the coarsest
    };
    for (const auto& row : rows)
        EXPECT_EQ(mesh.levelFor(0, 0, row.eye, 4096.0f), row.level)
            << row.eye.x() << "," << row.eye.z();
}

} // namespace
