#include "rules/nodesampler.h"

#include "heightgrid/heightgrid.h"

#include <array>
#include <cmath>
#include <cstdint>

namespace {

constexpr float kVoid = -32768.0f;

// Slopes between int16 heights: (8 h1 - 8 h0) / 256 is a whole number of
// 32nds. 4096 32nds on either side reach 89.6 degrees.
constexpr int kTableHalf = 4096;

const std::array<double, 2 * kTableHalf + 1>& arcTangents() {
    static const auto table = [] {
        std::array<double, 2 * kTableHalf + 1> t{};
        for (int k = -kTableHalf; k <= kTableHalf; ++k)
            t[size_t(k + kTableHalf)] = std::atan(double(k) / 32.0);
        return t;
    }();
    return table;
}

// sample()'s node index: trunc(v) when it lies in 0..last, else -1.
int nodeIndex(double v, int last) {
    const double t = std::trunc(v);
    if (!(t >= 0.0 && t <= double(last)))
        return -1;
    return int(t);
}

} // namespace

NodeSampler::NodeSampler(const HeightGrid& grid)
    : mGrid(grid), mColumns(grid.isEmpty() ? 0 : grid.columns()),
      mRows(grid.isEmpty() ? 0 : grid.rows()), mLeft(grid.left()), mRight(grid.right()),
      mBottom(grid.bottom()), mTop(grid.top()),
      mShorts(grid.isEmpty() || grid.isFloat() ? nullptr : grid.shortRow(0)),
      mFloats(grid.isEmpty() || !grid.isFloat() ? nullptr : grid.floatRow(0)),
      mVerticalScale(grid.verticalScale()),
      mFinite(!grid.isFloat() && std::isfinite(32768.0f * grid.verticalScale())) {
    arcTangents();
    // The same arithmetic as sample() for each whole position.
    mColumn.resize(size_t(mColumns));
    mColumnFraction.resize(size_t(mColumns));
    mColumnOnNode.resize(size_t(mColumns));
    for (int x = 0; x < mColumns; ++x) {
        const double fx = (double(x) - mLeft) / (mRight - mLeft) * (mColumns - 1);
        const int i = nodeIndex(fx + 1e-10, mColumns - 1);
        mColumn[size_t(x)] = i;
        mColumnFraction[size_t(x)] = i < 0 ? 0.0 : fx - i;
        mColumnOnNode[size_t(x)] = i >= 0 && i < mColumns - 1 && fx - i == 0.0;
    }
    mRow.resize(size_t(mRows));
    mRowFraction.resize(size_t(mRows));
    mRowOnNode.resize(size_t(mRows));
    for (int y = 0; y < mRows; ++y) {
        const double fy = (double(y) - mBottom) / (mTop - mBottom) * (mRows - 1);
        const int j = nodeIndex(fy + 1e-10, mRows - 1);
        mRow[size_t(y)] = j;
        mRowFraction[size_t(y)] = j < 0 ? 0.0 : fy - j;
        mRowOnNode[size_t(y)] = j >= 0 && j < mRows - 1 && fy - j == 0.0;
    }
}

float NodeSampler::sampleElsewhere(long long x, long long y) const {
    return mGrid.sample(double(x), double(y));
}

float NodeSampler::sampleAt(int i, double dx, int j, double dy) const {
    if (i < 0 || j < 0)
        return kVoid;
    const bool lastColumn = i == mColumns - 1;
    const bool lastRow = j == mRows - 1;
    if (lastColumn && lastRow)
        return stored(i, j);
    if (lastColumn || lastRow) {
        const float a = stored(i, j);
        const float b = lastColumn ? stored(i, j + 1) : stored(i + 1, j);
        if (a == kVoid || b == kVoid)
            return kVoid;
        const double d = lastColumn ? dy : dx;
        return float(a + (double(b) - a) * d);
    }
    const float v00 = stored(i, j);
    const float v10 = stored(i + 1, j);
    const float v01 = stored(i, j + 1);
    const float v11 = stored(i + 1, j + 1);
    if (v00 == kVoid || v10 == kVoid || v01 == kVoid || v11 == kVoid)
        return kVoid;
    return float((1.0 - dx) * (1.0 - dy) * v00 + dx * (1.0 - dy) * v10 + (1.0 - dx) * dy * v01 +
                 dx * dy * v11);
}

double NodeSampler::arcTangent(double v) {
    const double scaled = v * 32.0;
    if (scaled == 0.0)
        return v; // atan keeps the sign of a zero
    if (scaled >= -kTableHalf && scaled <= kTableHalf && scaled == std::trunc(scaled))
        return arcTangents()[size_t(int(scaled) + kTableHalf)];
    return std::atan(v);
}

double NodeSampler::nodeAbsSlope(long long x, long long y) const {
    return std::fabs(nodeSlope(x, y));
}
