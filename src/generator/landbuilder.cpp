#include "generator/landbuilder.h"

#include "generator/mapgenerator.h"
#include "plugin/cellrecord.h"
#include "plugin/landrecord.h"
#include "plugin/placementstore.h"
#include "rules/nodesampler.h"
#include "rules/ruleset.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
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

// HeightGrid::value() of a float32 node stored as h with a vertical scale of
// 1: truncated toward zero, NaN as void.
inline int floatNodeValue(float h) {
    if (std::isnan(h))
        return kVoidHeight;
    return int(std::clamp(std::trunc(double(h)), double(std::numeric_limits<int>::min()),
                          double(std::numeric_limits<int>::max())));
}

// Calls f with a reader of the map's nodes, node(X, Y) -> int, giving
// heights.value(X, Y): rows read in place for a grid with a vertical scale of
// 1 (the map's own), through value() for any other.
template <class F> void withNodeReader(const HeightGrid& heights, F&& f) {
    const size_t columns = size_t(heights.columns());
    if (heights.verticalScale() == 1.0f && !heights.isFloat()) {
        const int16_t* nodes = heights.shortRow(0);
        f([nodes, columns](int X, int Y) { return int(nodes[size_t(Y) * columns + size_t(X)]); });
    } else if (heights.verticalScale() == 1.0f) {
        const float* nodes = heights.floatRow(0);
        f([nodes, columns](int X, int Y) {
            return floatNodeValue(nodes[size_t(Y) * columns + size_t(X)]);
        });
    } else {
        f([&heights](int X, int Y) { return int(heights.value(X, Y)); });
    }
}

// int8_t(std::lround(v)) for |v| < 2^31: rounded half away from zero. v minus
// its truncation is exact, so comparing the rest with a half decides as
// lround does, without a library call per value.
inline int8_t roundedByte(double v) {
    const int t = int(v);
    const double rest = v - double(t);
    return int8_t(t + int(rest >= 0.5) - int(rest <= -0.5));
}

// std::atan(v), from a table where v is a whole number of 32nds, as the
// slopes between whole heights are (8 high - 8 low) / 256.
double arcTangent(double v) {
    constexpr int kHalf = 4096;
    static const std::vector<double> table = [] {
        std::vector<double> t;
        for (int k = -kHalf; k <= kHalf; ++k)
            t.push_back(std::atan(double(k) / 32.0));
        return t;
    }();
    // v x 32 is exact: when it is whole, v is that many 32nds exactly.
    const double scaled = v * 32.0;
    if (scaled == 0.0)
        return v; // the arc tangent of a zero is that zero, sign and all
    if (scaled >= -kHalf && scaled <= kHalf && scaled == std::trunc(scaled))
        return table[size_t(int(scaled) + kHalf)];
    return std::atan(v);
}

// LandBuilder::groundHeight over a node reader.
template <class Node>
double groundHeightOf(const Node& node, int columns, int rows, double x, double y) {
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
        return 8.0 * double(node(std::min(X, columns - 1), std::min(Y, rows - 1)));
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

// The slopes a placement that follows the land takes at node (X, Y), as rule
// conditions see them (a rule engine gives the same values): the arc tangent
// of the difference of the samples either side of the node, 0 where one side
// lies beyond the grid's extents. sample(X, Y) gives a node's sample.
template <class Sample>
double slopeXOf(const Sample& sample, const HeightGrid& heights, int X, int Y) {
    const double x = X, y = Y;
    if (!(heights.left() <= x - 1 && x + 1 <= heights.right() && heights.bottom() <= y &&
          y <= heights.top()))
        return 0.0;
    const double east = 8.0 * sample(X + 1, Y);
    const double west = 8.0 * sample(X - 1, Y);
    return arcTangent((east - west) / 256.0);
}

template <class Sample>
double slopeYOf(const Sample& sample, const HeightGrid& heights, int X, int Y) {
    const double x = X, y = Y;
    if (!(heights.left() <= x && x <= heights.right() && heights.bottom() <= y - 1 &&
          y + 1 <= heights.top()))
        return 0.0;
    const double south = 8.0 * sample(X, Y - 1);
    const double north = 8.0 * sample(X, Y + 1);
    return arcTangent((south - north) / 256.0);
}

// The pose of a reference of pattern p whose land lies at height ground:
// the bottom of the object's box rests on the land, and zAdjust sinks it
// from there. A rotation about X follows the slope northward (slopeY()), one
// about Y the slope eastward (slopeX()); each is asked only when followed.
template <class SlopeX, class SlopeY>
ReferencePose poseOf(const PlacementPattern& p, double ground, const SlopeX& slopeX,
                     const SlopeY& slopeY) {
    ReferencePose pose;
    pose.scale = p.scale;
    pose.positionZ = float(ground - double(p.bounds[2]) * double(p.scale) + double(p.zAdjust));
    pose.rotationX = float(p.rotationXFollowsSlope ? slopeY() : p.rotationX);
    pose.rotationY = float(p.rotationYFollowsSlope ? slopeX() : p.rotationY);
    pose.rotationZ = float(p.rotationZ);
    return pose;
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

LandBuilder::LandBuilder(MapGenerator& map) : mMap(map), mScratch(1) {}

LandBuilder::~LandBuilder() = default;

void LandBuilder::setLand(const HeightGrid* heights, std::vector<int32_t> northEdge,
                          std::vector<int32_t> eastEdge) {
    mLand = heights;
    mNorthEdge = std::move(northEdge);
    mEastEdge = std::move(eastEdge);
}

const HeightGrid& LandBuilder::heights() const {
    return mLand ? *mLand : *mMap.heightGrid();
}

void LandBuilder::applyOuterEdges(int cx, int cy, int16_t* deltas) const {
    const MapSettings& settings = mMap.settings();
    const int W = settings.cellsX * kNodes;
    const int H = settings.cellsY * kNodes;
    if (mNorthEdge.size() != size_t(W + 1) || mEastEdge.size() != size_t(H + 1))
        return;
    const bool east = cx == settings.cellsX - 1;
    const bool north = cy == settings.cellsY - 1;
    if (!east && !north)
        return;
    const HeightGrid& grid = heights();
    // Height of vertex (X, Y), X up to W and Y up to H.
    auto vertex = [&](int X, int Y) -> int {
        if (Y == H)
            return mNorthEdge[size_t(X)];
        if (X == W)
            return mEastEdge[size_t(Y)];
        return grid.value(X, Y);
    };
    const int X0 = cx * kNodes;
    const int Y0 = cy * kNodes;
    if (east)
        for (int r = 0; r < kSide; ++r)
            deltas[size_t(r) * kSide + kNodes] =
                storedDelta(vertex(W, Y0 + r) - vertex(W - 1, Y0 + r));
    if (north) {
        int16_t* row = deltas + size_t(kNodes) * kSide;
        row[0] = storedDelta(vertex(X0, H) - vertex(X0, H - 1));
        for (int c = 1; c < kSide; ++c)
            row[c] = storedDelta(vertex(X0 + c, H) - vertex(X0 + c - 1, H));
    }
}

bool LandBuilder::matchesMap() const {
    const HeightGrid* heights = mLand ? mLand : mMap.heightGrid();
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
    const HeightGrid* heights = &this->heights();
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
        computeNormals(heights(), cx, cy, land);
    if (mMap.worldMap())
        computeWorldMap(heights(), cx, cy, land);
}

void LandBuilder::fillHeights(int cx, int cy, LandRecord& land, Scratch& scratch) {
    const HeightGrid& heights = this->heights();
    const MapSettings& settings = mMap.settings();
    int16_t* const deltas = scratch.deltas.data();
    withNodeReader(heights, [&](const auto& node) {
        for (int r = 0; r < kSide; ++r)
            cellDeltaRow(node, settings.cellsX * kSide, settings.cellsY * kSide, cy * kSide + r, cx,
                         deltas + size_t(r) * kSide);
    });
    applyOuterEdges(cx, cy, deltas);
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
    if (mFraction != 0.0f) {
        // Every decoded height carries the fraction; the walk below stays
        // in whole units.
        const float carried = offset + mFraction;
        std::memcpy(land.heightOffset.data(), &carried, sizeof carried);
    }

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
    const HeightGrid& heights = this->heights();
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

    // The samples of the cell's nodes and the ring around them, for the
    // slopes, are read in one block, the first time a placement follows the
    // slope.
    const int columns = heights.columns();
    const int rows = heights.rows();
    const int x0 = cx * kNodes - 1;
    const int y0 = cy * kNodes - 1;
    constexpr int kBlock = kNodes + 2;
    std::vector<float>& samples = scratch.samples;
    bool sampled = false;
    auto sampleAt = [&](int X, int Y) {
        if (!sampled) {
            samples.resize(size_t(kBlock) * kBlock);
            nodeSampler(heights).fillBlock(x0, y0, 1, kBlock, kBlock, samples.data(), nullptr);
            sampled = true;
        }
        return samples[size_t(X - x0) * kBlock + size_t(Y - y0)];
    };
    withNodeReader(heights, [&](const auto& nodeValue) {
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
                        lastValue =
                            found == mTexturePositions.end() ? 1 : uint16_t(found->second + 17);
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
                reference->positionX = float(originX + placed.X);
                reference->positionY = float(originY + placed.Y);
                // The land under the object's own (jittered) position.
                const ReferencePose pose = poseOf(
                    p, groundHeightOf(nodeValue, columns, rows, placed.X, placed.Y),
                    [&] { return slopeXOf(sampleAt, heights, X, Y); },
                    [&] { return slopeYOf(sampleAt, heights, X, Y); });
                reference->scale = pose.scale;
                reference->positionZ = pose.positionZ;
                reference->rotationX = pose.rotationX;
                reference->rotationY = pose.rotationY;
                reference->rotationZ = pose.rotationZ;
                cell.addReference(std::move(reference));
            });
        }
    });
}

const NodeSampler& LandBuilder::nodeSampler(const HeightGrid& heights) {
    // A sampler keeps what it worked out from the grid's size, extents and
    // storage: one made for another grid, or this one since changed, is
    // made again.
    const SampledGrid key{&heights,
                          heights.isFloat() ? static_cast<const void*>(heights.floatRow(0))
                                            : static_cast<const void*>(heights.shortRow(0)),
                          heights.dimensions(), heights.extents(), heights.verticalScale()};
    std::lock_guard<std::mutex> lock(mSamplerMutex);
    if (!mSampler || !(mSampledGrid == key))
        mSampler = std::make_unique<NodeSampler>(heights);
    mSampledGrid = key;
    return *mSampler;
}

double LandBuilder::groundHeight(const HeightGrid& heights, double x, double y) {
    double h = 0.0;
    withNodeReader(heights, [&](const auto& node) {
        h = groundHeightOf(node, heights.columns(), heights.rows(), x, y);
    });
    return h;
}

ReferencePose LandBuilder::referencePose(const PlacementPattern& p, const HeightGrid& heights,
                                         const NodeSampler& sampler, double x, double y) {
    // The node the placement store files (x, y) under.
    const int X = int(x * 64.0 / 8192.0);
    const int Y = int(y * 64.0 / 8192.0);
    auto sample = [&sampler](int i, int j) { return sampler.sample(i, j); };
    return poseOf(
        p, groundHeight(heights, x, y), [&] { return slopeXOf(sample, heights, X, Y); },
        [&] { return slopeYOf(sample, heights, X, Y); });
}

void LandBuilder::recycle(CellRecord& cell, int worker) {
    std::vector<std::unique_ptr<ReferenceRecord>>& spare = mScratch[size_t(worker)].spareReferences;
    for (auto& reference : cell.references)
        if (reference)
            spare.push_back(std::move(reference));
    cell.references.clear();
}

namespace {

// One vertex normal from its slopes in game units per game unit, scaled to
// 127 with Z >= 0.
struct Normal {
    int8_t x, y, z;
};

Normal normalOf(double dx, double dy) {
    const double length = std::sqrt(dx * dx + dy * dy + 1.0);
    return {roundedByte(-dx / length * 127.0), roundedByte(-dy / length * 127.0),
            roundedByte(1.0 / length * 127.0)};
}

// Between whole heights every slope is a whole number of 32nds: (high - low)
// x 8 / (128 x 2) across two node steps, x 8 / 128 across one at the map's
// edge. The normals of the steps up to kNormalSteps 32nds either way, as
// normalOf gives them, are worked out once.
constexpr int kNormalSteps = 160;

const std::vector<Normal>& normalTable() {
    static const std::vector<Normal> table = [] {
        std::vector<Normal> t;
        t.reserve(size_t(2 * kNormalSteps + 1) * size_t(2 * kNormalSteps + 1));
        for (int sy = -kNormalSteps; sy <= kNormalSteps; ++sy)
            for (int sx = -kNormalSteps; sx <= kNormalSteps; ++sx)
                t.push_back(normalOf(double(sx) / 32.0, double(sy) / 32.0));
        return t;
    }();
    return table;
}

// computeNormals for any cell position, node by node: what the fast way
// below must match.
void computeNormalsAnywhere(const HeightGrid& heights, int cx, int cy, LandRecord& land) {
    const int columns = heights.columns();
    const int rows = heights.rows();
    for (int r = 0; r < kSide; ++r) {
        for (int c = 0; c < kSide; ++c) {
            const int X = std::min(cx * kNodes + c, columns - 1);
            const int Y = std::min(cy * kNodes + r, rows - 1);
            const size_t v = size_t(r) * kSide + size_t(c);
            LandBuilder::nodeNormal(heights, X, Y, land.normalX[v], land.normalY[v],
                                    land.normalZ[v]);
        }
    }
}

} // namespace

void LandBuilder::nodeNormal(const HeightGrid& heights, int X, int Y, int8_t& x, int8_t& y,
                             int8_t& z) {
    const int columns = heights.columns();
    const int rows = heights.rows();
    auto at = [&](int i, int j) {
        return double(heights.value(std::clamp(i, 0, columns - 1), std::clamp(j, 0, rows - 1)));
    };
    auto gradient = [](double low, double high, int lowIndex, int highIndex) {
        return highIndex == lowIndex ? 0.0 : (high - low) * 8.0 / (128.0 * (highIndex - lowIndex));
    };
    X = std::clamp(X, 0, columns - 1);
    Y = std::clamp(Y, 0, rows - 1);
    const int west = std::max(X - 1, 0);
    const int east = std::min(X + 1, columns - 1);
    const int south = std::max(Y - 1, 0);
    const int north = std::min(Y + 1, rows - 1);
    const Normal n = normalOf(gradient(at(west, Y), at(east, Y), west, east),
                              gradient(at(X, south), at(X, north), south, north));
    x = n.x;
    y = n.y;
    z = n.z;
}

void LandBuilder::computeNormals(const HeightGrid& heights, int cx, int cy, LandRecord& land) {
    const int columns = heights.columns();
    const int rows = heights.rows();
    // Per vertex column c: the node X it stands on and its west and east
    // neighbours, each also as read (within the grid), and the steps between
    // the neighbours: 2, 1 at the map's edge, 0 on a grid of one column.
    struct Line {
        int low, high; // neighbours as read
        int middle;    // the vertex's own node as read
        int factor;    // 32nds of a slope per height unit of difference
    };
    // A cell of the map has 1 or 2 steps between the neighbours of every
    // vertex; only then is every slope a whole number of 32nds.
    bool wholeSteps = true;
    auto linesOf = [&wholeSteps](int first, int count, std::array<Line, kSide>& lines) {
        for (int k = 0; k < kSide; ++k) {
            const int X = std::min(first + k, count - 1);
            const int low = std::max(X - 1, 0);
            const int high = std::min(X + 1, count - 1);
            const int steps = high - low;
            wholeSteps &= steps == 0 || steps == 1 || steps == 2;
            lines[size_t(k)] = {std::clamp(low, 0, count - 1), std::clamp(high, 0, count - 1),
                                std::clamp(X, 0, count - 1), steps == 0 ? 0 : 2 / steps};
        }
    };
    std::array<Line, kSide> across, up;
    linesOf(cx * kNodes, columns, across);
    linesOf(cy * kNodes, rows, up);
    if (!wholeSteps || columns < 1 || rows < 1) {
        computeNormalsAnywhere(heights, cx, cy, land);
        return;
    }
    // The nodes the cell reads, at most 67 x 67 of them, read once.
    int x0 = columns, x1 = 0, y0 = rows, y1 = 0;
    for (int k = 0; k < kSide; ++k) {
        x0 = std::min(x0, across[size_t(k)].low);
        x1 = std::max(x1, across[size_t(k)].high);
        y0 = std::min(y0, up[size_t(k)].low);
        y1 = std::max(y1, up[size_t(k)].high);
    }
    constexpr int kSpan = kSide + 2;
    std::array<int, kSpan * kSpan> nodes;
    withNodeReader(heights, [&](const auto& node) {
        for (int Y = y0; Y <= y1; ++Y)
            for (int X = x0; X <= x1; ++X)
                nodes[size_t(Y - y0) * kSpan + size_t(X - x0)] = node(X, Y);
    });
    auto at = [&](int X, int Y) { return nodes[size_t(Y - y0) * kSpan + size_t(X - x0)]; };

    const std::vector<Normal>& table = normalTable();
    for (int r = 0; r < kSide; ++r) {
        const Line& v = up[size_t(r)];
        for (int c = 0; c < kSide; ++c) {
            const Line& h = across[size_t(c)];
            // Slope along one axis in game units per game unit: heights are 8
            // game units per height unit, nodes 128 game units apart. A whole
            // number of 32nds: twice the difference of heights one step
            // apart, the difference of heights two apart.
            const int64_t sx = (int64_t(at(h.high, v.middle)) - at(h.low, v.middle)) * h.factor;
            const int64_t sy = (int64_t(at(h.middle, v.high)) - at(h.middle, v.low)) * v.factor;
            const Normal n = sx >= -kNormalSteps && sx <= kNormalSteps && sy >= -kNormalSteps &&
                                     sy <= kNormalSteps
                                 ? table[size_t(sy + kNormalSteps) * (2 * kNormalSteps + 1) +
                                         size_t(sx + kNormalSteps)]
                                 : normalOf(double(sx) / 32.0, double(sy) / 32.0);
            const size_t k = size_t(r) * kSide + size_t(c);
            land.normalX[k] = n.x;
            land.normalY[k] = n.y;
            land.normalZ[k] = n.z;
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
