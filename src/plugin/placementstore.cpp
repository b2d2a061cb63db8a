#include "plugin/placementstore.h"

#include <cmath>
#include <cstdio>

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

// Grid entries of whole 64 x 64 tiles. Both allocations get one spare
// element, so that an empty grid is not taken for a failed allocation.
size_t tiledEntries(int64_t tilesAcross, int64_t tilesDown) {
    return size_t(tilesAcross) * size_t(tilesDown) * 4096;
}

} // namespace

PlacementStore::PlacementStore(int32_t nodeCountX, int32_t nodeCountY)
    : mNodeCountX(nodeCountX > 0 ? nodeCountX : 0), mNodeCountY(nodeCountY > 0 ? nodeCountY : 0),
      mTilesAcross((int64_t(mNodeCountX) + 63) / 64),
      mGrid(static_cast<int32_t*>(std::calloc(
          tiledEntries(mTilesAcross, (int64_t(mNodeCountY) + 63) / 64) + 1, sizeof(int32_t)))),
      mOccupied(static_cast<uint64_t*>(
          std::calloc(size_t(mTilesAcross) * size_t(mNodeCountY) + 1, sizeof(uint64_t)))) {}

PlacementStore::~PlacementStore() = default;

int32_t PlacementStore::add(std::unique_ptr<Placement>&& placement) {
    // A grid that could not be allocated refuses everything.
    if (!placement || !mGrid || !mOccupied)
        return -1;
    int32_t i = 0;
    int32_t j = 0;
    if (!nodeOf(placement->X, mNodeCountX, i) || !nodeOf(placement->Y, mNodeCountY, j))
        return -1;

    int32_t& entry = mGrid[slot(i, j)];
    if (entry == 0) {
        if (mListCount % kListsPerBlock == 0)
            mBlocks.push_back(std::make_unique<NodeList[]>(kListsPerBlock));
        entry = ++mListCount;
        mOccupied[static_cast<size_t>(j) * static_cast<size_t>(mTilesAcross) +
                  static_cast<size_t>(i / 64)] |= uint64_t(1) << (i % 64);
    }
    const std::string*& last = placement->isTexture() ? mLastTextureName : mLastObjectName;
    if (!last || *last != placement->name) {
        std::set<std::string>& names = placement->isTexture() ? mTextureNames : mObjectNames;
        last = &*names.insert(placement->name).first;
    }
    list(entry - 1).push(std::move(placement));
    return entry - 1;
}

const NodeList* PlacementStore::get(int32_t i, int32_t j) const {
    if (i < 0 || i >= mNodeCountX || j < 0 || j >= mNodeCountY || !mGrid)
        return nullptr;
    const int32_t entry = mGrid[slot(i, j)];
    return entry == 0 ? nullptr : &list(entry - 1);
}

void PlacementStore::objectNames(std::vector<std::string>& out) const {
    std::printf("PNAME SIZE %d\n", static_cast<int>(mObjectNames.size()));
    out.insert(out.end(), mObjectNames.begin(), mObjectNames.end());
}

void PlacementStore::textureNames(std::vector<std::string>& out) const {
    std::printf("PTEXNAME SIZE %d\n", static_cast<int>(mTextureNames.size()));
    out.insert(out.end(), mTextureNames.begin(), mTextureNames.end());
}
