#include "layout/view3d/landmesh.h"

#include "generator/landbuilder.h"
#include "heightgrid/heightgrid.h"

#include <algorithm>
#include <cmath>

namespace {

// The vertex positions a chunk keeps along one side: every step-th from
// first, and last.
std::vector<int> positions(int first, int last, int step) {
    std::vector<int> result;
    for (int p = first; p < last; p += step)
        result.push_back(p);
    result.push_back(last);
    return result;
}

} // namespace

LandMesh::LandMesh(std::shared_ptr<const HeightGrid> heights, int chunkCells)
    : mHeights(std::move(heights)) {
    if (!mHeights || mHeights->isEmpty())
        return;
    mCellsX = (mHeights->columns() + kQuadsPerCell - 1) / kQuadsPerCell;
    mCellsY = (mHeights->rows() + kQuadsPerCell - 1) / kQuadsPerCell;
    if (chunkCells <= 0) {
        // About 16 chunks across, so that the whole map is a few hundred
        // draws at most.
        const int wanted = (std::max(mCellsX, mCellsY) + 15) / 16;
        chunkCells = 1;
        while (chunkCells < wanted && chunkCells < kMaxChunkCells)
            chunkCells *= 2;
    }
    mChunkCells = std::clamp(chunkCells, 1, kMaxChunkCells);
    mChunksX = (mCellsX + mChunkCells - 1) / mChunkCells;
    mChunksY = (mCellsY + mChunkCells - 1) / mChunkCells;
    mLevels = 1;
    while ((1 << (mLevels - 1)) < mChunkCells * kQuadsPerCell)
        ++mLevels;

    HeightRange range = mHeights->heightExtents();
    if (range.lowest == -32768.0f && range.highest == -32768.0f) {
        // Not worked out yet: look at a sample of the nodes.
        range = {100000.0f, -100000.0f};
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
        if (range.lowest > range.highest)
            range = {0.0f, 0.0f};
    }
    mLowest = range.lowest * kUnitsPerHeight;
    mHighest = range.highest * kUnitsPerHeight;
}

float LandMesh::height(int X, int Y) const {
    const HeightGrid& grid = *mHeights;
    X = std::clamp(X, 0, grid.columns() - 1);
    Y = std::clamp(Y, 0, grid.rows() - 1);
    // A node without data is drawn at sea level.
    if (grid.isVoid(X, Y))
        return 0.0f;
    return float(grid.value(X, Y)) * kUnitsPerHeight;
}

QRectF LandMesh::chunkRect(int chunkX, int chunkY) const {
    const int side = mChunkCells * kQuadsPerCell;
    const int x0 = chunkX * side;
    const int y0 = chunkY * side;
    const int x1 = std::min(x0 + side, mCellsX * kQuadsPerCell);
    const int y1 = std::min(y0 + side, mCellsY * kQuadsPerCell);
    return QRectF(x0 * kNodeSpacing, y0 * kNodeSpacing, (x1 - x0) * kNodeSpacing,
                  (y1 - y0) * kNodeSpacing);
}

QRectF LandMesh::mapRect() const {
    return QRectF(0.0, 0.0, mCellsX * kQuadsPerCell * kNodeSpacing,
                  mCellsY * kQuadsPerCell * kNodeSpacing);
}

LandMesh::Chunk LandMesh::buildChunk(int chunkX, int chunkY, int level) const {
    Chunk chunk;
    chunk.chunkX = chunkX;
    chunk.chunkY = chunkY;
    chunk.level = std::clamp(level, 0, mLevels - 1);
    if (isEmpty() || chunkX < 0 || chunkY < 0 || chunkX >= mChunksX || chunkY >= mChunksY)
        return chunk;
    const int step = 1 << chunk.level;
    const int side = mChunkCells * kQuadsPerCell;
    const int x0 = chunkX * side;
    const int y0 = chunkY * side;
    const int x1 = std::min(x0 + side, mCellsX * kQuadsPerCell);
    const int y1 = std::min(y0 + side, mCellsY * kQuadsPerCell);
    const std::vector<int> xs = positions(x0, x1, step);
    const std::vector<int> ys = positions(y0, y1, step);
    const int columns = int(xs.size());
    const int rows = int(ys.size());
    chunk.columns = columns;
    chunk.rows = rows;

    const HeightGrid& grid = *mHeights;
    chunk.vertices.reserve(size_t(columns) * size_t(rows) + 4 * size_t(columns + rows));
    chunk.lowest = 1.0e30f;
    chunk.highest = -1.0e30f;
    for (int Y : ys) {
        for (int X : xs) {
            Vertex v;
            v.x = float(X) * kNodeSpacing;
            v.y = float(Y) * kNodeSpacing;
            v.z = height(X, Y);
            LandBuilder::nodeNormal(grid, X, Y, v.nx, v.ny, v.nz);
            chunk.lowest = std::min(chunk.lowest, v.z);
            chunk.highest = std::max(chunk.highest, v.z);
            chunk.vertices.push_back(v);
        }
    }

    // How far the kept edge strays from the full-detail edge: the skirt
    // must reach below both.
    float error = 0.0f;
    auto strayAlong = [&](const std::vector<int>& along, auto heightAt) {
        for (size_t k = 0; k + 1 < along.size(); ++k) {
            const float a = heightAt(along[k]);
            const float b = heightAt(along[k + 1]);
            const int span = along[k + 1] - along[k];
            for (int p = 1; p < span; ++p) {
                const float straight = a + (b - a) * float(p) / float(span);
                error = std::max(error, std::abs(heightAt(along[k] + p) - straight));
            }
        }
    };
    if (step > 1) {
        strayAlong(xs, [&](int X) { return height(X, y0); });
        strayAlong(xs, [&](int X) { return height(X, y1); });
        strayAlong(ys, [&](int Y) { return height(x0, Y); });
        strayAlong(ys, [&](int Y) { return height(x1, Y); });
    }
    chunk.skirtDepth = error + 2.0f * kNodeSpacing;

    auto at = [columns](int i, int j) { return uint32_t(j * columns + i); };
    chunk.indices.reserve(size_t(columns - 1) * size_t(rows - 1) * 6 + size_t(columns + rows) * 12);
    const int parity0 = x0 / step + y0 / step;
    for (int j = 0; j + 1 < rows; ++j) {
        for (int i = 0; i + 1 < columns; ++i) {
            const uint32_t sw = at(i, j), se = at(i + 1, j), ne = at(i + 1, j + 1),
                           nw = at(i, j + 1);
            if ((parity0 + i + j) % 2 == 0)
                chunk.indices.insert(chunk.indices.end(), {sw, se, ne, sw, ne, nw});
            else
                chunk.indices.insert(chunk.indices.end(), {sw, se, nw, se, ne, nw});
        }
    }

    // The skirts: each edge's vertices again, skirtDepth lower, joined to
    // the edge by a strip.
    auto skirt = [&](int count, auto edgeIndex) {
        const uint32_t first = uint32_t(chunk.vertices.size());
        for (int k = 0; k < count; ++k) {
            Vertex v = chunk.vertices[edgeIndex(k)];
            v.z -= chunk.skirtDepth;
            chunk.vertices.push_back(v);
        }
        for (int k = 0; k + 1 < count; ++k) {
            const uint32_t a = edgeIndex(k), b = edgeIndex(k + 1);
            const uint32_t c = first + uint32_t(k), d = first + uint32_t(k) + 1;
            chunk.indices.insert(chunk.indices.end(), {a, b, d, a, d, c});
        }
    };
    skirt(columns, [&](int k) { return at(k, 0); });
    skirt(columns, [&](int k) { return at(k, rows - 1); });
    skirt(rows, [&](int k) { return at(0, k); });
    skirt(rows, [&](int k) { return at(columns - 1, k); });
    return chunk;
}

int LandMesh::levelFor(int chunkX, int chunkY, const QVector3D& eye, float detailDistance) const {
    const QRectF r = chunkRect(chunkX, chunkY);
    const double dx = std::max({r.left() - eye.x(), 0.0, eye.x() - r.right()});
    const double dy = std::max({r.top() - eye.y(), 0.0, eye.y() - r.bottom()});
    const double dz = std::max({double(mLowest) - eye.z(), 0.0, eye.z() - double(mHighest)});
    const double distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    int level = 0;
    double reach = std::max(1.0f, detailDistance);
    while (distance > reach && level < mLevels - 1) {
        reach *= 2.0;
        ++level;
    }
    return level;
}
