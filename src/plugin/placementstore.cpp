#include "plugin/placementstore.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <type_traits>

namespace {

// One node step is 128 game units: 64 steps per 8192-unit cell.
bool nodeOf(double position, int32_t count, int32_t& node) {
    const double n = std::trunc(position * (1.0 / 8192.0) * 64.0);
    // Also refuses NaN, whose comparisons are all false.
    if (!(n >= 0.0 && n < static_cast<double>(count)))
        return false;
    node = static_cast<int32_t>(n);
    return true;
}

// Whether the tile's last chunk has room for an entry of `units` units (and
// the tile has a chunk).
bool hasRoom(const PlacementTile& tile, uint32_t units) {
    return tile.chunkCount != 0 &&
           tile.used + units <= PlacementTile::chunkCapacity(tile.chunkCount - 1);
}

// Whether `position` (X or Y) is exactly its node's position node * 128
// plus a whole number of game units in -128..127, bit for bit (so -0.0 is
// not), and that number.
bool nearOffset(double position, int32_t node, int32_t& offset) {
    const double d = position - double(node) * 128.0;
    if (!(d >= -128.0 && d <= 127.0))
        return false;
    offset = int32_t(d);
    const double back = double(int64_t(node) * 128 + offset);
    return std::memcmp(&back, &position, sizeof(double)) == 0;
}

// Pattern numbers an entry can hold: below its flag, and never the padding
// mark with the flag set.
constexpr uint32_t kPatternLimit = PlacementEntry::kPositioned - 1;

// Grid entries of whole 64 x 64 tiles. Both allocations get one spare
// element, so that an empty grid is not taken for a failed allocation.
size_t tiledEntries(int64_t tilesAcross, int64_t tilesDown) {
    return size_t(tilesAcross) * size_t(tilesDown) * 4096;
}

} // namespace

PlacementStore::PlacementStore(int32_t nodeCountX, int32_t nodeCountY)
    : mNodeCountX(nodeCountX > 0 ? nodeCountX : 0), mNodeCountY(nodeCountY > 0 ? nodeCountY : 0),
      mTilesAcross((int64_t(mNodeCountX) + 63) / 64),
      mGrid(static_cast<uint16_t*>(std::calloc(
          tiledEntries(mTilesAcross, (int64_t(mNodeCountY) + 63) / 64) + 1, sizeof(uint16_t)))),
      mOccupied(static_cast<uint64_t*>(
          std::calloc(size_t(mTilesAcross) * size_t((int64_t(mNodeCountY) + 63) / 64) * 64 + 1,
                      sizeof(uint64_t)))),
      mTiles(static_cast<PlacementTile*>(
          std::calloc(size_t(mTilesAcross) * size_t((int64_t(mNodeCountY) + 63) / 64) + 1,
                      sizeof(PlacementTile)))),
      mTileCount(size_t(mTilesAcross) * size_t((int64_t(mNodeCountY) + 63) / 64)) {}

PlacementStore::~PlacementStore() {
    if (!mTiles || !mChunksAllocated)
        return;
    for (size_t t = 0; t < mTileCount; ++t) {
        PlacementTile& tile = mTiles[t];
        for (uint32_t c = 0; c < tile.chunkCount; ++c)
            std::free(tile.chunks[c]);
        std::free(tile.chunks);
        std::free(tile.wideLasts);
    }
}

namespace {

uint64_t mix(uint64_t h, uint64_t v) {
    h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    return h;
}

template <class T> uint64_t bitsOf(const T& v) {
    static_assert(sizeof(T) <= 8);
    uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof(T));
    return bits;
}

// Patterns are equal when every field is, floating-point fields bit for bit:
// 0.0 and -0.0 write different bytes.
uint64_t patternHash(const PlacementPattern& p) {
    uint64_t h = std::hash<std::string>{}(p.name);
    h = mix(h, std::hash<std::string>{}(p.value));
    h = mix(h, uint64_t(uint32_t(p.kind)));
    for (float b : p.bounds)
        h = mix(h, bitsOf(b));
    h = mix(h, bitsOf(p.rotationX));
    h = mix(h, bitsOf(p.rotationY));
    h = mix(h, bitsOf(p.rotationZ));
    h = mix(h, bitsOf(p.zAdjust));
    h = mix(h, bitsOf(p.scale));
    h = mix(h, uint64_t(p.rotationXFollowsSlope) | uint64_t(p.rotationYFollowsSlope) << 1);
    return h;
}

bool samePattern(const PlacementPattern& a, const PlacementPattern& b) {
    return a.kind == b.kind && a.rotationXFollowsSlope == b.rotationXFollowsSlope &&
           a.rotationYFollowsSlope == b.rotationYFollowsSlope &&
           std::memcmp(a.bounds.data(), b.bounds.data(), sizeof(a.bounds)) == 0 &&
           bitsOf(a.rotationX) == bitsOf(b.rotationX) &&
           bitsOf(a.rotationY) == bitsOf(b.rotationY) &&
           bitsOf(a.rotationZ) == bitsOf(b.rotationZ) && bitsOf(a.zAdjust) == bitsOf(b.zAdjust) &&
           bitsOf(a.scale) == bitsOf(b.scale) && a.name == b.name && a.value == b.value;
}

} // namespace

uint32_t PlacementStore::addPattern(const PlacementPattern& pattern) {
    const uint64_t h = patternHash(pattern);
    const auto [begin, end] = mPatternsByHash.equal_range(h);
    for (auto it = begin; it != end; ++it)
        if (samePattern(mPatterns[it->second], pattern))
            return it->second;
    const uint32_t number = uint32_t(mPatterns.size());
    mPatterns.push_back(pattern);
    mPatternTable.push_back(&mPatterns.back());
    mNamed.push_back(false);
    mPatternsByHash.emplace(h, number);
    return number;
}

void PlacementStore::recordName(uint32_t pattern) {
    mNamed[pattern] = true;
    const PlacementPattern& p = mPatterns[pattern];
    (p.isTexture() ? mTextureNames : mObjectNames).insert(p.name);
}

int32_t PlacementStore::add(std::unique_ptr<Placement>&& placement) {
    if (!placement)
        return -1;
    const PlacementPattern& pattern = *placement;
    if (mLastPattern == UINT32_MAX || !samePattern(mPatterns[mLastPattern], pattern))
        mLastPattern = addPattern(pattern);
    const int32_t list = addAt(mLastPattern, placement->X, placement->Y);
    if (list >= 0)
        placement.reset();
    return list;
}

bool PlacementStore::makeRoom(PlacementTile& tile, size_t tileNumber) {
    if (tile.chunkCount == PlacementTile::kNarrowChunks && !tile.wideLasts) {
        auto* wide = static_cast<uint32_t*>(std::malloc(4096 * sizeof(uint32_t)));
        if (!wide)
            return false;
        const uint16_t* narrow = &mGrid[tileNumber << 12];
        for (size_t k = 0; k < 4096; ++k)
            wide[k] = narrow[k];
        tile.wideLasts = wide;
    }
    // The units a positioned entry found no room in are marked, for walks
    // over the chunk as it lies in memory.
    if (tile.chunkCount != 0) {
        PlacementEntry* last = tile.chunks[tile.chunkCount - 1];
        for (uint32_t k = tile.used; k < PlacementTile::chunkCapacity(tile.chunkCount - 1); ++k)
            last[k] = PlacementEntry{PlacementEntry::kPadding, 0};
    }
    auto* chunks = static_cast<PlacementEntry**>(
        std::realloc(tile.chunks, (tile.chunkCount + 1) * sizeof(PlacementEntry*)));
    if (!chunks)
        return false;
    tile.chunks = chunks;
    mChunksAllocated = true;
    auto* chunk = static_cast<PlacementEntry*>(
        std::malloc(PlacementTile::chunkCapacity(tile.chunkCount) * sizeof(PlacementEntry)));
    if (!chunk)
        return false;
    tile.chunks[tile.chunkCount++] = chunk;
    tile.used = 0;
    return true;
}

int32_t PlacementStore::addAt(uint32_t pattern, double X, double Y) {
    // A grid that could not be allocated refuses everything.
    if (!mGrid || !mOccupied || !mTiles || pattern >= mPatternTable.size() ||
        pattern >= kPatternLimit)
        return -1;
    int32_t i = 0;
    int32_t j = 0;
    if (!nodeOf(X, mNodeCountX, i) || !nodeOf(Y, mNodeCountY, j))
        return -1;
    if (mRecord) {
        mRecord->push_back({pattern, X, Y});
        return j * mNodeCountX + i;
    }

    // A placement a whole number of units from its node's position is one
    // unit; any other keeps its position in two more.
    int32_t dx = 0, dy = 0;
    const bool positioned =
        pattern >= PlacementEntry::kNearPatterns || !nearOffset(X, i, dx) || !nearOffset(Y, j, dy);
    const uint32_t units = positioned ? 3 : 1;
    const size_t tileNumber = tileOf(i, j);
    PlacementTile& tile = mTiles[tileNumber];
    if (!hasRoom(tile, units) && !makeRoom(tile, tileNumber))
        return -1;
    const uint32_t index = ((tile.chunkCount - 1) << PlacementTile::kChunkBits) | tile.used;
    tile.used += units;
    PlacementEntry& entry = tile.at(index);
    entry.head = positioned ? pattern | PlacementEntry::kPositioned
                            : PlacementEntry::nearHead(pattern, dx, dy);
    if (positioned) {
        std::memcpy(&entry + 1, &X, sizeof(double));
        std::memcpy(&entry + 2, &Y, sizeof(double));
    }

    // The node keeps its last entry, whose link closes the ring at the first.
    const size_t node = nodeInTile(i, j);
    uint16_t* const narrow = tile.wideLasts ? nullptr : &mGrid[(tileNumber << 12) | node];
    const uint32_t last = narrow ? *narrow : tile.wideLasts[node];
    if (last == 0) {
        entry.next = index;
        ++mListCount;
        mOccupied[occupiedWord(i, j)] |= uint64_t(1) << (i % 64);
    } else {
        PlacementEntry& previous = tile.at(last - 1);
        entry.next = previous.next;
        previous.next = index;
    }
    if (narrow)
        *narrow = uint16_t(index + 1);
    else
        tile.wideLasts[node] = index + 1;
    ++mPlacementCount;
    if (!mNamed[pattern])
        recordName(pattern);
    return j * mNodeCountX + i;
}

int64_t PlacementStore::addNodes(uint32_t pattern, int64_t i, const int64_t* rows, int64_t count) {
    if (!mGrid || !mOccupied || !mTiles || pattern >= mPatternTable.size() ||
        pattern >= kPatternLimit || i < 0 || i >= mNodeCountX)
        return 0;
    // Each placement lies on its node's own position, so each is one unit:
    // its pattern and link (a pattern number too large for one unit takes
    // the common way). The tile, its chunk and the tile's grid entries are
    // looked up once per run of rows in one tile.
    if (pattern >= PlacementEntry::kNearPatterns || mRecord) {
        int64_t stored = 0;
        for (int64_t m = 0; m < count; ++m)
            stored += addAt(pattern, double(i) * 128.0, double(rows[m]) * 128.0) >= 0;
        return stored;
    }
    const uint64_t bit = uint64_t(1) << (i & 63);
    PlacementTile* const column = &mTiles[size_t(i >> 6)];
    const size_t tileStride = size_t(mTilesAcross);
    int64_t stored = 0, lists = 0;
    for (int64_t m = 0; m < count;) {
        const int64_t first = rows[m];
        if (first < 0 || first >= mNodeCountY) {
            ++m;
            continue;
        }
        const int64_t tileRow = first >> 6;
        const size_t tileNumber = size_t(tileRow) * tileStride + size_t(i >> 6);
        PlacementTile& tile = column[size_t(tileRow) * tileStride];
        if (!hasRoom(tile, 1) && !makeRoom(tile, tileNumber)) {
            ++m;
            continue;
        }
        PlacementEntry* const chunk = tile.chunks[tile.chunkCount - 1];
        const uint32_t chunkBase = (tile.chunkCount - 1) << PlacementTile::kChunkBits;
        const uint32_t capacity = PlacementTile::chunkCapacity(tile.chunkCount - 1);
        uint32_t used = tile.used;
        uint64_t* const words = &mOccupied[tileNumber << 6];
        const int64_t rowBegin = tileRow << 6;
        const uint64_t rowSpan = uint64_t(std::min<int64_t>(rowBegin + 64, mNodeCountY) - rowBegin);
        // The rows of the run, with the column's last entries in the grid
        // or in the tile's own wide ones.
        auto file = [&](auto* const lasts) {
            // Up to the chunk's end, or to the first row in another tile.
            const int64_t end = m + std::min<int64_t>(count - m, int64_t(capacity - used));
            uint32_t index = chunkBase | used;
            PlacementEntry* entry = chunk + used;
            for (; m < end; ++m, ++index, ++entry) {
                const int64_t j = rows[m];
                if (uint64_t(j - rowBegin) >= rowSpan)
                    break;
                // The node keeps its last entry, whose link closes the ring
                // at the first. The entry has no offsets.
                auto& last = lasts[j & 63];
                if (last == 0) {
                    *entry = PlacementEntry{pattern, index};
                    ++lists;
                    words[j & 63] |= bit;
                } else {
                    PlacementEntry& previous = tile.at(last - 1);
                    *entry = PlacementEntry{pattern, previous.next};
                    previous.next = index;
                }
                last = static_cast<std::remove_reference_t<decltype(last)>>(index + 1);
            }
            used = index - chunkBase;
        };
        const size_t columnInTile = size_t(i & 63) << 6;
        if (tile.wideLasts)
            file(tile.wideLasts + columnInTile);
        else
            file(&mGrid[(tileNumber << 12) | columnInTile]);
        stored += used - tile.used;
        tile.used = used;
    }
    mListCount += int32_t(lists);
    mPlacementCount += stored;
    if (stored && !mNamed[pattern])
        recordName(pattern);
    return stored;
}

std::vector<int64_t> PlacementStore::tileSums(int32_t tilesX, int32_t tilesY,
                                              const std::vector<int64_t>& weights) const {
    std::vector<int64_t> sums(size_t(std::max(tilesX, 0)) * size_t(std::max(tilesY, 0)), 0);
    if (!mTiles)
        return sums;
    const int64_t tilesDown = (int64_t(mNodeCountY) + 63) / 64;
    for (int64_t ty = 0; ty < tilesY && ty < tilesDown; ++ty)
        for (int64_t tx = 0; tx < tilesX && tx < mTilesAcross; ++tx) {
            const PlacementTile& tile = mTiles[size_t(ty) * size_t(mTilesAcross) + size_t(tx)];
            int64_t sum = 0;
            for (uint32_t c = 0; c < tile.chunkCount; ++c) {
                const uint32_t n =
                    c + 1 < tile.chunkCount ? PlacementTile::chunkCapacity(c) : tile.used;
                const PlacementEntry* entries = tile.chunks[c];
                for (uint32_t k = 0; k < n;) {
                    const uint32_t head = entries[k].head;
                    if (head == PlacementEntry::kPadding)
                        break; // the rest of the chunk is unused
                    if (head & PlacementEntry::kPositioned) {
                        sum += weights[head & ~PlacementEntry::kPositioned];
                        k += 3;
                    } else {
                        sum += weights[head & (PlacementEntry::kNearPatterns - 1)];
                        ++k;
                    }
                }
            }
            sums[size_t(ty) * size_t(tilesX) + size_t(tx)] = sum;
        }
    return sums;
}

NodeList PlacementStore::get(int32_t i, int32_t j) const {
    if (i < 0 || i >= mNodeCountX || j < 0 || j >= mNodeCountY || !mGrid || !mTiles)
        return {};
    const size_t tileNumber = tileOf(i, j);
    const PlacementTile& tile = mTiles[tileNumber];
    const uint32_t last = lastOf(tile, tileNumber, nodeInTile(i, j));
    if (last == 0)
        return {};
    return NodeList(&tile, mPatternTable.data(), last - 1, i, j);
}

void PlacementStore::objectNames(std::vector<std::string>& out, LogSink& log) const {
    log.detailf("PNAME SIZE %d", static_cast<int>(mObjectNames.size()));
    out.insert(out.end(), mObjectNames.begin(), mObjectNames.end());
}

void PlacementStore::textureNames(std::vector<std::string>& out, LogSink& log) const {
    log.detailf("PTEXNAME SIZE %d", static_cast<int>(mTextureNames.size()));
    out.insert(out.end(), mTextureNames.begin(), mTextureNames.end());
}
