#include "generator/landbuilder.h"

#include "generator/tesmap.h"
#include "plugin/cellrecord.h"
#include "plugin/landrecord.h"
#include "plugin/placementstore.h"
#include "rules/nodeproperties.h"
#include "rules/tesmaprules.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kSide = LandRecord::kVerticesPerSide; // 65 vertices per cell side
constexpr int kNodes = 64;                          // node steps per cell side

// A difference of two int16 heights kept inside int16 without reading as void.
int16_t storedDelta(int d) {
    return static_cast<int16_t>(std::clamp(d, -32767, 32767));
}

// The next byte of a walk that should reach `target` from `reached`: the step,
// clamped to a signed byte. Counts the vertices that could not reach it.
int8_t stepToward(int64_t target, int64_t reached, int64_t& clamped) {
    const int64_t want = target - reached;
    if (want > 127) {
        ++clamped;
        return 127;
    }
    if (want < -128) {
        ++clamped;
        return -128;
    }
    return static_cast<int8_t>(want);
}

// Calls f with a reader of the map's nodes, node(X, Y) -> int: rows read in
// place for an int16 grid with a vertical scale of 1 (the map's own), through
// value() for any other.
template <class F> void withNodeReader(const HeightGrid& heights, F&& f) {
    if (!heights.isFloat() && heights.verticalScale() == 1.0f) {
        const int16_t* nodes = heights.shortRow(0);
        const size_t columns = size_t(heights.columns());
        f([nodes, columns](int X, int Y) { return int(nodes[size_t(Y) * columns + size_t(X)]); });
    } else {
        f([&heights](int X, int Y) { return int(heights.value(X, Y)); });
    }
}

// Row g of the delta grid (W columns, H rows) over the 65 columns of cell
// cx, into out[0..64]. The height row is Y = g - g div 65 and vertex c of the
// cell reads node cx * 64 + c: neither advances into a cell boundary, so the
// last vertex of a cell and the first of the next read the same node. Column
// 0 holds the step from the row below; in row 0, where there is none, the
// first vertex of every further cell holds the step from the node to its
// west, like every other vertex. The map has no node north of its last row
// nor east of its last column: the grid's last row repeats the row south of
// it (a step of 0 up column 0, then that row's own steps), so neighbouring
// north cells agree on their shared corners, and its last column stays void,
// so the east cells repeat the column west of it.
template <class Node>
void cellDeltaRow(const Node& node, int W, int H, int g, int cx, int16_t* out) {
    const bool northRow = g == H - 1;
    const int Y = northRow ? g - g / kSide - 1 : g - g / kSide;
    const int X0 = cx * kNodes;
    if (northRow)
        out[0] = 0;
    else if (g > 0)
        out[0] = storedDelta(node(X0, Y) - node(X0, Y - 1));
    else
        out[0] = cx > 0 ? storedDelta(node(X0, Y) - node(X0 - 1, Y)) : int16_t(kVoidHeight);
    const int last = std::min(kSide - 1, W - 2 - cx * kSide);
    for (int c = 1; c <= last; ++c)
        out[c] = storedDelta(node(X0 + c, Y) - node(X0 + c - 1, Y));
    for (int c = std::max(last + 1, 1); c < kSide; ++c)
        out[c] = int16_t(kVoidHeight);
}

} // namespace

LandBuilder::LandBuilder(tesMap& map) : mMap(map), mScratch(1) {}

bool LandBuilder::matchesMap() const {
    const HeightGrid* heights = mMap.heightGrid();
    const MapSettings& settings = mMap.settings();
    return heights && !heights->isEmpty() && settings.cellsX >= 1 && settings.cellsY >= 1 &&
           heights->columns() == settings.cellsX * kNodes &&
           heights->rows() == settings.cellsY * kNodes;
}

void LandBuilder::setWorkerCount(int workers) {
    mScratch.resize(size_t(std::max(workers, 1)));
}

int64_t LandBuilder::clampedVertexCount() const {
    int64_t total = 0;
    for (const Scratch& scratch : mScratch)
        total += scratch.clampedVertices;
    return total;
}

void LandBuilder::setTextureNames(const std::vector<std::string>& textureNames) {
    mTexturePositions.clear();
    // The list holds each name once; should a caller repeat one, the first
    // position is the one its LTEX record got.
    for (size_t n = 0; n < textureNames.size(); ++n)
        mTexturePositions.emplace(textureNames[n], static_cast<int32_t>(n));
}

bool LandBuilder::buildDeltaGrid() {
    return buildDeltaRows(0, mMap.settings().cellsY);
}

bool LandBuilder::buildDeltaRows(int firstCellRow, int cellRowCount) {
    if (!matchesMap())
        return false;
    const HeightGrid* heights = mMap.heightGrid();
    const MapSettings& settings = mMap.settings();
    if (firstCellRow < 0 || cellRowCount < 1 || firstCellRow + cellRowCount > settings.cellsY)
        return false;
    const int W = settings.cellsX * kSide;
    const int Hr = settings.cellsY * kSide;
    const int firstRow = firstCellRow * kSide;
    const int rows = cellRowCount * kSide;
    const double right = double(mMap.nodeCountX() - 1 + settings.cellsX);
    const GridExtents extents =
        cellRowCount == settings.cellsY
            ? GridExtents{0.0, double(mMap.nodeCountY() - 1 + settings.cellsY), right, 0.0}
            : GridExtents{0.0, double(firstRow + rows - 1), right, double(firstRow)};
    if (!mDeltas.create(extents, W, rows, false, heights->spatialReference()))
        return false;

    withNodeReader(*heights, [&](const auto& node) {
        for (int g = firstRow; g < firstRow + rows; ++g) {
            int16_t* out = mDeltas.shortRow(g - firstRow);
            for (int cx = 0; cx < settings.cellsX; ++cx)
                cellDeltaRow(node, W, Hr, g, cx, out + size_t(cx) * kSide);
        }
    });
    return true;
}

void LandBuilder::fillCell(int cx, int cy, LandRecord& land, CellRecord& cell, int worker) {
    Scratch& scratch = mScratch[size_t(worker)];
    fillHeights(cx, cy, land, scratch);
    fillPlacements(cx, cy, land, cell, scratch);
    if (mMap.computeNormals())
        computeNormals(*mMap.heightGrid(), cx, cy, land);
    if (mMap.worldMap())
        computeWorldMap(*mMap.heightGrid(), cx, cy, land);
}

void LandBuilder::fillHeights(int cx, int cy, LandRecord& land, Scratch& scratch) {
    const HeightGrid& heights = *mMap.heightGrid();
    const MapSettings& settings = mMap.settings();
    int16_t* const deltas = scratch.deltas.data();
    withNodeReader(heights, [&](const auto& node) {
        for (int r = 0; r < kSide; ++r)
            cellDeltaRow(node, settings.cellsX * kSide, settings.cellsY * kSide, cy * kSide + r, cx,
                         deltas + size_t(r) * kSide);
    });
    auto trueStep = [&](int c, int r) -> int64_t {
        const int16_t d = deltas[size_t(r) * kSide + size_t(c)];
        return d == kVoidHeight ? 0 : d;
    };

    const int32_t corner = heights.value(cx * kNodes, cy * kNodes);
    int8_t firstDelta = 0;
    uint8_t byte2 = 0;
    uint8_t byte3 = 0;
    mMap.encodeHeightOffset(corner, firstDelta, byte2, byte3);
    land.heightOffset = {0, 0, byte2, byte3};
    float offset = 0.0f;
    std::memcpy(&offset, land.heightOffset.data(), sizeof offset);

    // The walk of the game: column 0 up the rows, then along each row. Each
    // byte is the step from the height the game has reached so far to the
    // true height, so a clamped step is made up by the following ones.
    int64_t columnTrue = corner;
    int64_t columnReached = int64_t(offset) + firstDelta;
    land.heightDeltas[0] = firstDelta;
    for (int r = 0; r < kSide; ++r) {
        if (r > 0) {
            columnTrue += trueStep(0, r);
            const int8_t d = stepToward(columnTrue, columnReached, scratch.clampedVertices);
            land.heightDeltas[size_t(r) * kSide] = d;
            columnReached += d;
        }
        int8_t* bytes = land.heightDeltas.data() + size_t(r) * kSide;
        const int16_t* steps = deltas + size_t(r) * kSide;
        // Mostly the walk has reached the true height and every step of the
        // row fits a byte (a void step never does): then the bytes are the
        // steps themselves.
        if (columnReached == columnTrue) {
            bool fits = true;
            for (int c = 1; c < kSide; ++c)
                fits &= steps[c] >= -128 && steps[c] <= 127;
            if (fits) {
                for (int c = 1; c < kSide; ++c)
                    bytes[c] = int8_t(steps[c]);
                continue;
            }
        }
        int64_t rowTrue = columnTrue;
        int64_t rowReached = columnReached;
        for (int c = 1; c < kSide; ++c) {
            rowTrue += trueStep(c, r);
            const int8_t d = stepToward(rowTrue, rowReached, scratch.clampedVertices);
            bytes[c] = d;
            rowReached += d;
        }
    }
}

void LandBuilder::fillPlacements(int cx, int cy, LandRecord& land, CellRecord& cell,
                                 Scratch& scratch) {
    const PlacementStore* store = mMap.placementStore();
    if (!store || store->listCount() == 0)
        return;
    const HeightGrid& heights = *mMap.heightGrid();
    tesMapRules* rules = mMap.rules();
    const MapSettings& settings = mMap.settings();
    const double originX = double(settings.cellOriginX) * 8192.0;
    const double originY = double(settings.cellOriginY) * 8192.0;
    const std::string* lastTexture = nullptr;
    uint16_t lastValue = 0;

    // Rules file their placements column by column over the whole map while
    // cells are written row by row, so the nodes of one cell link to entries
    // scattered over the cell's chunks. Asking for every node's last entry
    // before reading any lets the fetches overlap.
    std::vector<CellList>& cellLists = scratch.cellLists;
    cellLists.clear();
    store->forEachList(cx * kNodes, cy * kNodes, kNodes, kNodes,
                       [&](int32_t i, int32_t j, const NodeList& list) {
                           __builtin_prefetch(list.lastEntry());
                           cellLists.push_back({list, i - cx * kNodes, j - cy * kNodes});
                       });

    for (const CellList& node : cellLists) {
        const int c = node.c;
        const int r = node.r;
        const int X = cx * kNodes + c;
        const int Y = cy * kNodes + r;
        node.list.forEach([&](const PlacementRef& placed) {
            const PlacementPattern& p = *placed.pattern;
            if (p.isTexture()) {
                // Neighbouring squares mostly show the same texture.
                if (!lastTexture || p.name != *lastTexture) {
                    const auto found = mTexturePositions.find(p.name);
                    lastValue = found == mTexturePositions.end() ? 1 : uint16_t(found->second + 17);
                    lastTexture = &p.name;
                }
                land.textures[size_t(mMap.textureSquareIndex(c, r))] = lastValue;
                return;
            }
            std::unique_ptr<ReferenceRecord> reference;
            if (scratch.spareReferences.empty()) {
                reference = std::make_unique<ReferenceRecord>();
            } else {
                reference = std::move(scratch.spareReferences.back());
                scratch.spareReferences.pop_back();
            }
            reference->objectId = p.name;
            reference->scale = p.scale;
            reference->positionX = float(originX + placed.X);
            reference->positionY = float(originY + placed.Y);
            // The bottom of the object's box rests on the land under its own
            // (jittered) position; zAdjust sinks it from there.
            reference->positionZ = float(groundHeight(heights, placed.X, placed.Y) -
                                         double(p.bounds[2]) * double(p.scale) + double(p.zAdjust));
            const double slopeY = !p.rotationXFollowsSlope ? 0.0
                                  : rules                  ? rules->slopeY(heights, X, Y)
                                                           : nodeprops::slopeY(heights, X, Y);
            const double slopeX = !p.rotationYFollowsSlope ? 0.0
                                  : rules                  ? rules->slopeX(heights, X, Y)
                                                           : nodeprops::slopeX(heights, X, Y);
            reference->rotationX = float(p.rotationXFollowsSlope ? slopeY : p.rotationX);
            reference->rotationY = float(p.rotationYFollowsSlope ? slopeX : p.rotationY);
            reference->rotationZ = float(p.rotationZ);
            cell.addReference(std::move(reference));
        });
    }
}

double LandBuilder::groundHeight(const HeightGrid& heights, double x, double y) {
    const int columns = heights.columns();
    const int rows = heights.rows();
    if (columns < 1 || rows < 1)
        return 0.0;
    // Beyond the last node the land repeats the last row and column, and
    // there is no land of ours west or south of node 0: both read as the
    // nearest edge.
    const double fx = std::clamp(x / 128.0, 0.0, double(columns - 1));
    const double fy = std::clamp(y / 128.0, 0.0, double(rows - 1));
    const int i = std::min(int(fx), std::max(columns - 2, 0));
    const int j = std::min(int(fy), std::max(rows - 2, 0));
    const double u = fx - i;
    const double v = fy - j;
    auto at = [&](int X, int Y) {
        return 8.0 * double(heights.value(std::min(X, columns - 1), std::min(Y, rows - 1)));
    };
    const double h00 = at(i, j);
    const double h10 = at(i + 1, j);
    const double h01 = at(i, j + 1);
    const double h11 = at(i + 1, j + 1);
    // The engines draw and collide each land quad as two triangles, the
    // diagonal alternating like a diamond pattern: from the south-west to
    // the north-east corner where column + row is even, from the north-west
    // to the south-east corner where it is odd.
    if ((i + j) % 2 == 0) {
        if (u >= v)
            return h00 + u * (h10 - h00) + v * (h11 - h10);
        return h00 + v * (h01 - h00) + u * (h11 - h01);
    }
    if (u + v <= 1.0)
        return h00 + u * (h10 - h00) + v * (h01 - h00);
    return h11 + (1.0 - u) * (h01 - h11) + (1.0 - v) * (h10 - h11);
}

void LandBuilder::recycle(CellRecord& cell, int worker) {
    std::vector<std::unique_ptr<ReferenceRecord>>& spare = mScratch[size_t(worker)].spareReferences;
    for (auto& reference : cell.references)
        if (reference)
            spare.push_back(std::move(reference));
    cell.references.clear();
}

void LandBuilder::computeNormals(const HeightGrid& heights, int cx, int cy, LandRecord& land) {
    const int columns = heights.columns();
    const int rows = heights.rows();
    auto at = [&](int x, int y) {
        return double(heights.value(std::clamp(x, 0, columns - 1), std::clamp(y, 0, rows - 1)));
    };
    // Slope along one axis in game units per game unit: heights are 8 game
    // units per height unit, nodes 128 game units apart.
    auto gradient = [](double low, double high, int lowIndex, int highIndex) {
        return highIndex == lowIndex ? 0.0 : (high - low) * 8.0 / (128.0 * (highIndex - lowIndex));
    };
    for (int r = 0; r < kSide; ++r) {
        for (int c = 0; c < kSide; ++c) {
            const int X = std::min(cx * kNodes + c, columns - 1);
            const int Y = std::min(cy * kNodes + r, rows - 1);
            const int west = std::max(X - 1, 0);
            const int east = std::min(X + 1, columns - 1);
            const int south = std::max(Y - 1, 0);
            const int north = std::min(Y + 1, rows - 1);
            const double dx = gradient(at(west, Y), at(east, Y), west, east);
            const double dy = gradient(at(X, south), at(X, north), south, north);
            const double length = std::sqrt(dx * dx + dy * dy + 1.0);
            const size_t v = size_t(r) * kSide + size_t(c);
            land.normalX[v] = int8_t(std::lround(-dx / length * 127.0));
            land.normalY[v] = int8_t(std::lround(-dy / length * 127.0));
            land.normalZ[v] = int8_t(std::lround(1.0 / length * 127.0));
        }
    }
}

void LandBuilder::computeWorldMap(const HeightGrid& heights, int cx, int cy, LandRecord& land) {
    for (int row = 0; row < 9; ++row) {
        for (int col = 0; col < 9; ++col) {
            const int r = row * kNodes / 9;
            const int c = col * kNodes / 9;
            // Samples stay below vertex 57, so every one has a node.
            const int64_t gameUnits = int64_t(heights.value(cx * kNodes + c, cy * kNodes + r)) * 8;
            const int64_t v = gameUnits > 0 ? gameUnits / 128 : gameUnits / 16;
            land.wnam[size_t(row) * 9 + size_t(col)] =
                static_cast<uint8_t>(static_cast<int8_t>(std::clamp<int64_t>(v, -128, 127)));
        }
    }
}
