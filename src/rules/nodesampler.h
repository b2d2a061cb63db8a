#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

class HeightGrid;

/// The node properties of one height grid at whole node positions, as rule
/// execution asks for them node after node: the same values as
/// nodeprops::height(), slopeX(), slopeY(), nodeSlope() and nodeAbsSlope()
/// (the same arithmetic, so the same bits), with the work a column or row of
/// nodes shares done once when the sampler is made.
///
/// Where the grid's nodes lie at whole positions (the map's height grid, whose
/// extents are its node indices), a node's sample reads the node and its
/// three neighbours with no division. Slopes between heights that differ by a
/// whole number of height units, as they always do on the map's int16 grid,
/// take their arc tangent from a table of the same atan() results; slopes
/// between float heights from a fast arc tangent that decides each slope's
/// float exactly, or leaves it to atan() (see rules/arctangent.h).
/// Positions outside the grid go the general way.
class NodeSampler {
public:
    explicit NodeSampler(const HeightGrid& grid);

    /// grid.sample(x, y).
    float sample(long long x, long long y) const {
        if (x < 0 || y < 0 || x >= mColumns || y >= mRows)
            return sampleElsewhere(x, y);
        // On a node inside the grid the bilinear sum is the node's own
        // height, once the four nodes it reads are known to be data: the
        // other terms are zeros, which change nothing but a zero's sign.
        if (mColumnOnNode[size_t(x)] & mRowOnNode[size_t(y)]) {
            const int i = mColumn[size_t(x)];
            const int j = mRow[size_t(y)];
            const float v00 = stored(i, j);
            const float v10 = stored(i + 1, j);
            const float v01 = stored(i, j + 1);
            const float v11 = stored(i + 1, j + 1);
            if (v00 == -32768.0f || v10 == -32768.0f || v01 == -32768.0f || v11 == -32768.0f)
                return -32768.0f;
            if (v00 != 0.0f &&
                (mFinite || (std::isfinite(v10) && std::isfinite(v01) && std::isfinite(v11))))
                return v00;
        }
        return sampleAt(mColumn[size_t(x)], mColumnFraction[size_t(x)], mRow[size_t(y)],
                        mRowFraction[size_t(y)]);
    }
    double height(long long x, long long y) const { return sample(x, y); }
    double slopeX(long long x, long long y) const {
        const double dx = double(x), dy = double(y);
        if (!(mLeft <= dx - 1 && dx + 1 <= mRight && mBottom <= dy && dy <= mTop))
            return 0.0;
        const double east = 8.0 * sample(x + 1, y);
        const double west = 8.0 * sample(x - 1, y);
        return arcTangent((east - west) / 256.0);
    }
    double slopeY(long long x, long long y) const {
        const double dx = double(x), dy = double(y);
        if (!(mLeft <= dx && dx <= mRight && mBottom <= dy - 1 && dy + 1 <= mTop))
            return 0.0;
        const double south = 8.0 * sample(x, y - 1);
        const double north = 8.0 * sample(x, y + 1);
        return arcTangent((south - north) / 256.0);
    }
    double nodeSlope(long long x, long long y) const {
        const double dx = double(x), dy = double(y);
        if (!(mLeft <= dx && dx <= mRight && mBottom <= dy && dy <= mTop))
            return 0.0;
        return (static_cast<float>(slopeX(x, y)) + slopeY(x, y)) * 0.5;
    }
    double nodeAbsSlope(long long x, long long y) const;

    /// The properties of a block of nodes, as rule execution reads them: for
    /// the nodes (x0 + a step, y0 + b step) with 0 <= a < columns and
    /// 0 <= b < rows, heights[a * stride + b] = sample() and
    /// slopes[a * stride + b] = float(nodeSlope()), bit for bit; stride is
    /// rows when given as 0, and at least rows otherwise. Either output may be
    /// null when not wanted. The grid is read row by row, and where the nodes
    /// and their neighbours are whole grid nodes holding data, a height is one
    /// load and a slope two differences.
    void fillBlock(long long x0, long long y0, long long step, int columns, int rows,
                   float* heights, float* slopes, size_t stride = 0) const;

private:
    float sampleElsewhere(long long x, long long y) const;
    float sampleAt(int i, double fx, int j, double fy) const;
    float stored(int i, int j) const {
        const size_t k = size_t(j) * size_t(mColumns) + size_t(i);
        const float v = mFloats ? mFloats[k] : float(mShorts[k]);
        if (v == -32768.0f || mVerticalScale == 1.0f)
            return v;
        return v * mVerticalScale;
    }
    // Whether every stored value of columns i0..i1 and rows j0..j1 holds data
    // that sample() can take as it is (no void; no infinity or NaN).
    bool allData(int i0, int i1, int j0, int j1) const;
    // fillBlock over one storage type, where every node needed is a whole
    // grid node: the node's and its neighbours' columns and rows are given.
    // int16 storage is known to hold data there; float storage is checked
    // row by row. Returns the number of rows filled: all, or those before
    // the first that reads a value without data.
    template <typename T>
    int fillWholeNodes(const T* data, int columns, int rows, const int* west, const int* centre,
                       const int* east, const int* south, const int* middle, const int* north,
                       size_t outStride, float* heights, float* slopes) const;
    // fillWholeNodes over float storage (at any scale): runs of nodes at a
    // time through the fast arc tangent, with height(i, j) and slope(a, b)
    // for the nodes that take the exact way. kConsecutive: the block's
    // columns are the grid's consecutive columns; kScaled: the vertical
    // scale is not 1.
    template <bool kConsecutive, bool kScaled, typename Height, typename Slope>
    int fillFloatNodes(const float* data, int columns, int rows, const int* west, const int* centre,
                       const int* east, const int* south, const int* middle, const int* north,
                       size_t outStride, float* heights, float* slopes, const Height& height,
                       const Slope& slope) const;
    // atan(v); from the table when v is a whole number of 32nds within it.
    static double arcTangent(double v);

    const HeightGrid& mGrid;
    int mColumns;
    int mRows;
    double mLeft, mRight, mBottom, mTop;
    const int16_t* mShorts;
    const float* mFloats; // null for int16 storage
    float mVerticalScale;
    bool mFinite; // int16 storage with a finite scale: every height is a number
    // Per whole x from 0 to columns - 1 (and y to rows - 1): the node west of
    // (south of) it as sample() finds it, -1 outside, and the fraction.
    std::vector<int> mColumn;
    std::vector<double> mColumnFraction;
    std::vector<int> mRow;
    std::vector<double> mRowFraction;
    // 1 where the position falls exactly on a node that has a neighbour
    // east of it (north of it): fraction 0, not the last column (row).
    std::vector<unsigned char> mColumnOnNode;
    std::vector<unsigned char> mRowOnNode;
};
