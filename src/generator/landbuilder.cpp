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

} // namespace

LandBuilder::LandBuilder(tesMap& map) : mMap(map) {}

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
    const HeightGrid* heights = mMap.heightGrid();
    if (!heights || heights->isEmpty())
        return false;
    const MapSettings& settings = mMap.settings();
    if (settings.cellsX < 1 || settings.cellsY < 1 ||
        heights->columns() != settings.cellsX * kNodes ||
        heights->rows() != settings.cellsY * kNodes || firstCellRow < 0 || cellRowCount < 1 ||
        firstCellRow + cellRowCount > settings.cellsY)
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
    mFirstDeltaRow = firstRow;

    // The map's own grid is int16 with a vertical scale of 1: its rows are
    // read directly. Any other grid goes through value().
    const bool direct = !heights->isFloat() && heights->verticalScale() == 1.0f;
    std::vector<int> below(size_t(heights->columns()));
    std::vector<int> here(size_t(heights->columns()));
    auto loadRow = [&](int y, std::vector<int>& out) {
        if (direct) {
            const int16_t* row = heights->shortRow(y);
            for (size_t x = 0; x < out.size(); ++x)
                out[x] = row[x];
        } else {
            for (size_t x = 0; x < out.size(); ++x)
                out[x] = heights->value(int(x), y);
        }
    };

    // Row by row of the delta grid, keeping the height grid's row Y and
    // column X; neither advances into a cell boundary, so the last vertex of
    // a cell and the first of the next read the same node: Y = g - g div 65.
    // The last delta row and column are never computed and stay void.
    int loaded = -1;
    for (int g = firstRow; g < firstRow + rows && g <= Hr - 2; ++g) {
        const int Y = g - g / kSide;
        if (loaded != Y) {
            if (Y > 0)
                loadRow(Y - 1, below);
            loadRow(Y, here);
            loaded = Y;
        }
        // Vertex c of cell cx reads node cx * 64 + c. Column 0 holds the
        // step from the row below (none in row 0); the first vertex of every
        // further cell of row 0 the step from the node to its west, like
        // every other vertex.
        int16_t* out = mDeltas.shortRow(g - firstRow);
        if (g > 0)
            out[0] = storedDelta(here[0] - below[0]);
        for (int cx = 0; cx < settings.cellsX; ++cx) {
            const int base = cx * kSide;
            const int* h = here.data() + size_t(cx) * kNodes;
            if (cx > 0)
                out[base] = storedDelta(g > 0 ? h[0] - below[size_t(cx) * kNodes] : h[0] - h[-1]);
            const int last = std::min(kSide - 1, W - 2 - base);
            for (int c = 1; c <= last; ++c)
                out[base + c] = storedDelta(h[c] - h[c - 1]);
        }
    }
    return true;
}

void LandBuilder::fillCell(int cx, int cy, LandRecord& land, CellRecord& cell) {
    fillHeights(cx, cy, land);
    fillPlacements(cx, cy, land, cell);
    if (mMap.computeNormals())
        computeNormals(*mMap.heightGrid(), cx, cy, land);
    if (mMap.worldMap())
        computeWorldMap(*mMap.heightGrid(), cx, cy, land);
}

void LandBuilder::fillHeights(int cx, int cy, LandRecord& land) {
    const HeightGrid& heights = *mMap.heightGrid();
    const int16_t* deltaRows = mDeltas.shortRow(0);
    const size_t W = size_t(mDeltas.columns());
    auto trueStep = [&](int c, int r) -> int64_t {
        const int16_t d =
            deltaRows[size_t(cy * kSide + r - mFirstDeltaRow) * W + size_t(cx * kSide + c)];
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
            const int8_t d = stepToward(columnTrue, columnReached, mClampedVertices);
            land.heightDeltas[size_t(r) * kSide] = d;
            columnReached += d;
        }
        int8_t* bytes = land.heightDeltas.data() + size_t(r) * kSide;
        const int16_t* steps = deltaRows + size_t(cy * kSide + r - mFirstDeltaRow) * W +
                               size_t(cx * kSide);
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
            const int8_t d = stepToward(rowTrue, rowReached, mClampedVertices);
            bytes[c] = d;
            rowReached += d;
        }
    }
}

void LandBuilder::fillPlacements(int cx, int cy, LandRecord& land, CellRecord& cell) {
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
    // cells are written row by row, so the lists of one cell lie scattered in
    // memory. Asking for all of them before reading any lets the fetches
    // overlap instead of waiting for one miss after another.
    mCellLists.clear();
    store->forEachList(cx * kNodes, cy * kNodes, kNodes, kNodes,
                       [&](int32_t i, int32_t j, const NodeList& list) {
                           // A list holds its first placement, which spans
                           // several cache lines: names, kind and position.
                           const char* bytes = reinterpret_cast<const char*>(&list);
                           for (size_t line = 0; line < sizeof(NodeList); line += 64)
                               __builtin_prefetch(bytes + line);
                           mCellLists.push_back({&list, i - cx * kNodes, j - cy * kNodes});
                       });

    for (const CellList& node : mCellLists) {
        const int c = node.c;
        const int r = node.r;
        const int X = cx * kNodes + c;
        const int Y = cy * kNodes + r;
        const NodeList& list = *node.list;
        for (int32_t k = 0; k < list.count(); ++k) {
            const Placement* p = list.at(k);
            if (p->isTexture()) {
                // Neighbouring squares mostly show the same texture.
                if (!lastTexture || p->name != *lastTexture) {
                    const auto found = mTexturePositions.find(p->name);
                    lastValue = found == mTexturePositions.end() ? 1 : uint16_t(found->second + 17);
                    lastTexture = &p->name;
                }
                land.textures[size_t(mMap.textureSquareIndex(c, r))] = lastValue;
                continue;
            }
            std::unique_ptr<ReferenceRecord> reference;
            if (mSpareReferences.empty()) {
                reference = std::make_unique<ReferenceRecord>();
            } else {
                reference = std::move(mSpareReferences.back());
                mSpareReferences.pop_back();
            }
            reference->objectId = p->name;
            reference->scale = p->scale;
            reference->positionX = float(originX + p->X);
            reference->positionY = float(originY + p->Y);
            // The height is the node's, not the jittered position's.
            reference->positionZ =
                float(8.0 * double(heights.sample(X, Y)) + double(p->bounds[5]) * double(p->scale) +
                      double(p->zAdjust));
            const double slopeY = !p->rotationXFollowsSlope ? 0.0
                                  : rules                   ? rules->slopeY(heights, X, Y)
                                                            : nodeprops::slopeY(heights, X, Y);
            const double slopeX = !p->rotationYFollowsSlope ? 0.0
                                  : rules                   ? rules->slopeX(heights, X, Y)
                                                            : nodeprops::slopeX(heights, X, Y);
            reference->rotationX = float(p->rotationXFollowsSlope ? slopeY : p->rotationX);
            reference->rotationY = float(p->rotationYFollowsSlope ? slopeX : p->rotationY);
            reference->rotationZ = float(p->rotationZ);
            cell.addReference(std::move(reference));
        }
    }
}

void LandBuilder::recycle(CellRecord& cell) {
    for (auto& reference : cell.references)
        if (reference)
            mSpareReferences.push_back(std::move(reference));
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
