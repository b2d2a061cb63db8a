#include "rules/nodesampler.h"

#include "heightgrid/heightgrid.h"
#include "rules/arctangent.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include <emmintrin.h>

namespace {

constexpr float kVoid = -32768.0f;

// How many rows of a block ahead of the one being filled the grid's rows are
// fetched.
constexpr int kRowsAhead = 8;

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

// The same as floats.
const std::array<float, 2 * kTableHalf + 1>& arcTangentFloats() {
    static const auto table = [] {
        std::array<float, 2 * kTableHalf + 1> t{};
        for (size_t k = 0; k < t.size(); ++k)
            t[k] = static_cast<float>(arcTangents()[k]);
        return t;
    }();
    return table;
}

// Whether v, known to lie within +-kTableHalf, is a whole number: the same
// as v == trunc(v) there, without a call.
inline bool isWhole(double v) {
    return v == double(static_cast<int>(v));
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
    arcTangentFloats();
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
    if (scaled >= -kTableHalf && scaled <= kTableHalf && isWhole(scaled))
        return arcTangents()[size_t(int(scaled) + kTableHalf)];
    return std::atan(v);
}

double NodeSampler::nodeAbsSlope(long long x, long long y) const {
    return std::fabs(nodeSlope(x, y));
}

namespace {

// Whether every value of row[i0..i1], as NodeSampler::stored() gives it, holds
// data sample() can take as it is: not void, not infinite, not NaN.
template <typename T> bool rowHoldsData(const T* row, int i0, int i1, float scale) {
    auto holds = [scale](T stored) {
        const float v = float(stored);
        const float scaled = v * scale;
        return (v != kVoid) & (scaled != kVoid) & (std::fabs(scaled) <= 3.4028234663852886e38f);
    };
    // Groups of a fixed length, which the compiler turns into vector
    // instructions.
    constexpr int kGroup = 8;
    bool data = true;
    int i = i0;
    for (; i + kGroup - 1 <= i1; i += kGroup) {
        bool group = true;
        for (int k = 0; k < kGroup; ++k)
            group &= holds(row[i + k]);
        data &= group;
    }
    for (; i <= i1; ++i)
        data &= holds(row[i]);
    return data;
}

// Whether row[i0..i1] of int16 heights at scale 1 holds no void: the
// values are their own heights, all finite.
bool rowHoldsNoVoid(const int16_t* row, int i0, int i1) {
    // Groups of a fixed length, which the compiler turns into vector
    // instructions.
    constexpr int kGroup = 16;
    int voids = 0;
    int i = i0;
    for (; i + kGroup - 1 <= i1; i += kGroup) {
        int16_t group = 0;
        for (int k = 0; k < kGroup; ++k)
            group |= int16_t(row[i + k] == INT16_MIN ? -1 : 0);
        voids |= group;
    }
    for (; i <= i1; ++i)
        voids |= row[i] == INT16_MIN;
    return voids == 0;
}

// Whether row[i0..i1] of float heights at scale 1 holds no void, infinity or
// NaN, told from the bits: a void is -32768 (0xc7000000), an infinity or
// NaN has every exponent bit set.
bool rowHoldsFiniteData(const float* row, int i0, int i1) {
    auto bad = [](float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        return uint32_t((bits & 0x7f800000u) == 0x7f800000u) | uint32_t(bits == 0xc7000000u);
    };
    // Four at a time in an SSE2 register.
    const __m128i exponent = _mm_set1_epi32(0x7f800000);
    const __m128i voidBits = _mm_set1_epi32(int(0xc7000000u));
    __m128i found = _mm_setzero_si128();
    int i = i0;
    for (; i + 3 <= i1; i += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
        found = _mm_or_si128(found, _mm_cmpeq_epi32(_mm_and_si128(v, exponent), exponent));
        found = _mm_or_si128(found, _mm_cmpeq_epi32(v, voidBits));
    }
    uint32_t rest = 0;
    for (; i <= i1; ++i)
        rest |= bad(row[i]);
    return _mm_movemask_epi8(found) == 0 && rest == 0;
}

// Asks for the bytes from first to last to be brought into the cache.
void fetch(const void* first, const void* last) {
    const char* const end = static_cast<const char*>(last);
    for (const char* p = static_cast<const char*>(first); p < end; p += 64)
        _mm_prefetch(p, _MM_HINT_T0);
    _mm_prefetch(end, _MM_HINT_T0);
}

} // namespace

bool NodeSampler::allData(int i0, int i1, int j0, int j1) const {
    // holds(row) on every row; over many rows, the rows a few rows on are
    // asked for meanwhile (see fillFloatNodes).
    auto everyRow = [&](const auto* data, auto holds) {
        const size_t stride = size_t(mColumns);
        for (int j = j0; j <= j1; ++j) {
            if (j + kRowsAhead <= j1) {
                const auto* later = data + size_t(j + kRowsAhead) * stride;
                fetch(later + i0, later + i1);
            }
            if (!holds(data + size_t(j) * stride))
                return false;
        }
        return true;
    };
    const float scale = mVerticalScale;
    if (mFloats)
        return scale == 1.0f
                   ? everyRow(mFloats,
                              [&](const float* row) { return rowHoldsFiniteData(row, i0, i1); })
                   : everyRow(mFloats,
                              [&](const float* row) { return rowHoldsData(row, i0, i1, scale); });
    return scale == 1.0f
               ? everyRow(mShorts, [&](const int16_t* row) { return rowHoldsNoVoid(row, i0, i1); })
               : everyRow(mShorts,
                          [&](const int16_t* row) { return rowHoldsData(row, i0, i1, scale); });
}

template <typename T>
int NodeSampler::fillWholeNodes(const T* data, int columns, int rows, const int* west,
                                const int* centre, const int* east, const int* south,
                                const int* middle, const int* north, size_t outStride,
                                float* heights, float* slopes) const {
    const double* table = arcTangents().data() + kTableHalf;
    const size_t stride = size_t(mColumns);
    const float scale = mVerticalScale;
    if constexpr (std::is_same_v<T, int16_t>) {
        if (scale == 1.0f) {
            // Whole heights: a zero samples as +0, and the tangent of a slope
            // is a whole number d of 32nds, (8 e - 8 w) / 256 = d / 32 exactly.
            const float* floatTable = arcTangentFloats().data() + kTableHalf;
            auto arcTangent = [table](int d) {
                return unsigned(d + kTableHalf) <= unsigned(2 * kTableHalf)
                           ? table[d]
                           : std::atan(double(d) / 32.0);
            };
            auto arcTangentFloat = [floatTable](int d) {
                return unsigned(d + kTableHalf) <= unsigned(2 * kTableHalf)
                           ? floatTable[d]
                           : static_cast<float>(std::atan(double(d) / 32.0));
            };
            // Where each node's west and east neighbours are the columns next
            // to it, as on the map's own grid, they need no look-up.
            bool besideNode = true;
            for (int a = 0; a < columns; ++a)
                besideNode &= west[a] == centre[a] - 1 && east[a] == centre[a] + 1;
            auto fill = [&](auto wantHeights, auto wantSlopes, auto beside) {
                for (int b = 0; b < rows; ++b) {
                    const T* centreRow = data + size_t(middle[b]) * stride;
                    const T* southRow = data + size_t(south[b]) * stride;
                    const T* northRow = data + size_t(north[b]) * stride;
                    float* h = heights ? heights + b : nullptr;
                    float* s = slopes ? slopes + b : nullptr;
                    for (int a = 0; a < columns; ++a) {
                        const size_t k = size_t(a) * outStride;
                        const int i = centre[a];
                        if constexpr (decltype(wantHeights)::value)
                            h[k] = float(centreRow[i]);
                        if constexpr (decltype(wantSlopes)::value) {
                            constexpr bool kBeside = decltype(beside)::value;
                            const int eastHeight = centreRow[kBeside ? i + 1 : east[a]];
                            const int westHeight = centreRow[kBeside ? i - 1 : west[a]];
                            const float slopeX = arcTangentFloat(eastHeight - westHeight);
                            const double slopeY = arcTangent(southRow[i] - northRow[i]);
                            s[k] = float((slopeX + slopeY) * 0.5);
                        }
                    }
                }
            };
            if (!slopes)
                fill(std::true_type{}, std::false_type{}, std::true_type{});
            else if (!besideNode && heights)
                fill(std::true_type{}, std::true_type{}, std::false_type{});
            else if (!besideNode)
                fill(std::false_type{}, std::true_type{}, std::false_type{});
            else if (heights)
                fill(std::true_type{}, std::true_type{}, std::true_type{});
            else
                fill(std::false_type{}, std::true_type{}, std::true_type{});
            return rows;
        }
    }
    // A node's height as sample() gives it, once its four corners are known to
    // hold data: the node's own height, but for a zero, whose sign the other
    // corners decide.
    auto height = [&](int i, int j) {
        const float v = float(data[size_t(j) * stride + size_t(i)]) * scale;
        return v != 0.0f ? v : sampleAt(i, 0.0, j, 0.0);
    };
    auto arcTangent = [table](double v) {
        const double scaled = v * 32.0;
        if (scaled == 0.0)
            return v;
        if (scaled >= -kTableHalf && scaled <= kTableHalf && isWhole(scaled))
            return table[int(scaled)];
        return std::atan(v);
    };
    auto slope = [&](int a, int b) {
        const int i = centre[a], j = middle[b];
        const double eastHeight = 8.0 * height(east[a], j);
        const double westHeight = 8.0 * height(west[a], j);
        const double slopeX = arcTangent((eastHeight - westHeight) / 256.0);
        const double southHeight = 8.0 * height(i, south[b]);
        const double northHeight = 8.0 * height(i, north[b]);
        const double slopeY = arcTangent((southHeight - northHeight) / 256.0);
        return float((static_cast<float>(slopeX) + slopeY) * 0.5);
    };
    if constexpr (std::is_same_v<T, float>) {
        bool consecutive = true;
        for (int a = 0; a < columns; ++a)
            consecutive &=
                centre[a] == centre[0] + a && west[a] == centre[a] - 1 && east[a] == centre[a] + 1;
        auto fill = [&](auto consecutiveColumns, auto scaled) {
            return fillFloatNodes<decltype(consecutiveColumns)::value, decltype(scaled)::value>(
                data, columns, rows, west, centre, east, south, middle, north, outStride, heights,
                slopes, height, slope);
        };
        if (consecutive && scale == 1.0f)
            return fill(std::true_type{}, std::false_type{});
        if (consecutive)
            return fill(std::true_type{}, std::true_type{});
        return fill(std::false_type{}, std::true_type{});
    }
    for (int b = 0; b < rows; ++b) {
        const int j = middle[b];
        for (int a = 0; a < columns; ++a) {
            const size_t k = size_t(a) * outStride + size_t(b);
            if (heights)
                heights[k] = height(centre[a], j);
            if (slopes)
                slopes[k] = slope(a, b);
        }
    }
    return rows;
}

template <bool kConsecutive, bool kScaled, typename Height, typename Slope>
int NodeSampler::fillFloatNodes(const float* data, int columns, int rows, const int* west,
                                const int* centre, const int* east, const int* south,
                                const int* middle, const int* north, size_t outStride,
                                float* heights, float* slopes, const Height& height,
                                const Slope& slope) const {
    // A row of the block at a time, in runs of up to kRun nodes: the heights
    // and the tangents of the slopes first, then the slopes from the fast arc
    // tangent where it decides them. A node whose height is a zero (its sign
    // comes from its corners), or whose slope in X or Y lies between two
    // zeros (whose signs decide the sign of a zero slope), and a node the arc
    // tangent leaves undecided take the exact way.
    //
    // A tangent (8 e - 8 w) / 256 is worked out as (e - w) / 32: scaling by a
    // power of two commutes with the rounding of the difference, so the bits
    // are the same.
    constexpr int kRun = 64;
    alignas(16) double tangentX[kRun];
    alignas(16) double tangentY[kRun];
    const size_t stride = size_t(mColumns);
    const float scale = mVerticalScale;
    const __m128 scales = _mm_set1_ps(scale);
    const __m128 zero = _mm_setzero_ps();
    const __m128d thirtySecond = _mm_set1_pd(1.0 / 32.0);
    // Four heights from p, as stored() gives them.
    auto four = [&](const float* p) {
        const __m128 v = _mm_loadu_ps(p);
        return kScaled ? _mm_mul_ps(v, scales) : v;
    };
    // The tangents (a - b) / 32 of the low and the high two lanes.
    auto lowTangents = [&](__m128 a, __m128 b) {
        return _mm_mul_pd(_mm_sub_pd(_mm_cvtps_pd(a), _mm_cvtps_pd(b)), thirtySecond);
    };
    auto highTangents = [&](__m128 a, __m128 b) {
        return lowTangents(_mm_movehl_ps(a, a), _mm_movehl_ps(b, b));
    };
    // The grid rows a row of the block reads are checked for data as they
    // come in, while they are fresh in the cache for the fill.
    const int firstColumn = west[0], lastColumn = east[columns - 1] + 1;
    int checked = south[0] - 1; // rows up to here hold data
    int fetched = checked;      // rows up to here are asked for
    for (int b = 0; b < rows; ++b) {
        const int need = north[b] + 1;
        if (need > checked) {
            // Rows lie a row's length apart in memory, too far apart for the
            // processor to fetch them ahead by itself: the rows the fill
            // reads a few rows on are asked for now.
            const int later = north[std::min(b + kRowsAhead, rows - 1)] + 1;
            for (int j = std::max(need, fetched) + 1; j <= std::min(later, mRows - 1); ++j) {
                const float* from = data + size_t(j) * stride;
                fetch(from + firstColumn, from + lastColumn);
            }
            fetched = std::max(fetched, later);
            if (!allData(firstColumn, lastColumn, std::max(checked + 1, south[b]), need))
                return b;
            checked = need;
        }
        const float* centreRow = data + size_t(middle[b]) * stride;
        const float* southRow = data + size_t(south[b]) * stride;
        const float* northRow = data + size_t(north[b]) * stride;
        for (int a0 = 0; a0 < columns; a0 += kRun) {
            const int count = std::min(kRun, columns - a0);
            float* const h = heights ? heights + size_t(a0) * outStride + size_t(b) : nullptr;
            float* const s = slopes ? slopes + size_t(a0) * outStride + size_t(b) : nullptr;
            uint64_t exact = 0; // bit m: node a0 + m takes the exact way
            int m = 0;
            if constexpr (kConsecutive) {
                // Four nodes at a time from whole rows.
                const int i0 = centre[a0];
                for (; m + 4 <= count; m += 4) {
                    const int i = i0 + m;
                    const __m128 c = four(centreRow + i);
                    __m128 special = _mm_cmpeq_ps(c, zero);
                    if (h) {
                        float* to = h + size_t(m) * outStride;
                        _mm_store_ss(to, c);
                        _mm_store_ss(to + outStride, _mm_shuffle_ps(c, c, _MM_SHUFFLE(1, 1, 1, 1)));
                        _mm_store_ss(to + 2 * outStride, _mm_movehl_ps(c, c));
                        _mm_store_ss(to + 3 * outStride,
                                     _mm_shuffle_ps(c, c, _MM_SHUFFLE(3, 3, 3, 3)));
                    }
                    if (s) {
                        const __m128 e = four(centreRow + i + 1);
                        const __m128 w = four(centreRow + i - 1);
                        const __m128 so = four(southRow + i);
                        const __m128 no = four(northRow + i);
                        _mm_store_pd(tangentX + m, lowTangents(e, w));
                        _mm_store_pd(tangentX + m + 2, highTangents(e, w));
                        _mm_store_pd(tangentY + m, lowTangents(so, no));
                        _mm_store_pd(tangentY + m + 2, highTangents(so, no));
                        special = _mm_or_ps(
                            special,
                            _mm_or_ps(_mm_and_ps(_mm_cmpeq_ps(e, zero), _mm_cmpeq_ps(w, zero)),
                                      _mm_and_ps(_mm_cmpeq_ps(so, zero), _mm_cmpeq_ps(no, zero))));
                    }
                    exact |= uint64_t(_mm_movemask_ps(special)) << m;
                }
            }
            for (; m < count; ++m) {
                const int a = a0 + m;
                const int i = centre[a];
                const float c = kScaled ? centreRow[i] * scale : centreRow[i];
                bool special = c == 0.0f;
                if (h)
                    h[size_t(m) * outStride] = c;
                if (s) {
                    const float e = kScaled ? centreRow[east[a]] * scale : centreRow[east[a]];
                    const float w = kScaled ? centreRow[west[a]] * scale : centreRow[west[a]];
                    const float so = kScaled ? southRow[i] * scale : southRow[i];
                    const float no = kScaled ? northRow[i] * scale : northRow[i];
                    tangentX[m] = (double(e) - double(w)) * (1.0 / 32.0);
                    tangentY[m] = (double(so) - double(no)) * (1.0 / 32.0);
                    special |= (e == 0.0f && w == 0.0f) || (so == 0.0f && no == 0.0f);
                }
                exact |= uint64_t(special) << m;
            }
            if (s)
                exact |= arctangent::nodeSlopes(tangentX, tangentY, count, s, outStride);
            for (; exact; exact &= exact - 1) {
                m = std::countr_zero(exact);
                const int a = a0 + m;
                if (h)
                    h[size_t(m) * outStride] = height(centre[a], middle[b]);
                if (s)
                    s[size_t(m) * outStride] = slope(a, b);
            }
        }
    }
    return rows;
}

void NodeSampler::fillBlock(long long x0, long long y0, long long step, int columns, int rows,
                            float* heights, float* slopes, size_t stride) const {
    if (columns <= 0 || rows <= 0 || (!heights && !slopes))
        return;
    if (stride < size_t(rows))
        stride = size_t(rows);
    // The grid column of whole position x when x falls exactly on a node with
    // an east neighbour, else -1 (and the same for rows).
    auto columnOf = [this](long long x) {
        return x >= 0 && x < mColumns && mColumnOnNode[size_t(x)] ? mColumn[size_t(x)] : -1;
    };
    auto rowOf = [this](long long y) {
        return y >= 0 && y < mRows && mRowOnNode[size_t(y)] ? mRow[size_t(y)] : -1;
    };
    // Columns (rows) whose node and both neighbours are whole nodes well
    // inside the extents take the short way; they form one run.
    const size_t across = size_t(columns), down = size_t(rows);
    std::vector<int> west(across), centre(across), east(across);
    std::vector<int> south(down), middle(down), north(down);
    std::vector<unsigned char> wholeColumn(across), wholeRow(down);
    int aFirst = columns, aEnd = 0, bFirst = rows, bEnd = 0;
    bool runs = true;
    for (int a = 0; a < columns; ++a) {
        const long long x = x0 + a * step;
        west[size_t(a)] = columnOf(x - 1);
        centre[size_t(a)] = columnOf(x);
        east[size_t(a)] = columnOf(x + 1);
        const bool whole = west[size_t(a)] >= 0 && centre[size_t(a)] >= 0 && east[size_t(a)] >= 0 &&
                           mLeft <= double(x) - 1 && double(x) + 1 <= mRight;
        wholeColumn[size_t(a)] = whole;
        if (whole) {
            runs &= aEnd == 0 || aEnd == a;
            aFirst = std::min(aFirst, a);
            aEnd = a + 1;
        }
    }
    for (int b = 0; b < rows; ++b) {
        const long long y = y0 + b * step;
        south[size_t(b)] = rowOf(y - 1);
        middle[size_t(b)] = rowOf(y);
        north[size_t(b)] = rowOf(y + 1);
        const bool whole = south[size_t(b)] >= 0 && middle[size_t(b)] >= 0 &&
                           north[size_t(b)] >= 0 && mBottom <= double(y) - 1 &&
                           double(y) + 1 <= mTop;
        wholeRow[size_t(b)] = whole;
        if (whole) {
            runs &= bEnd == 0 || bEnd == b;
            bFirst = std::min(bFirst, b);
            bEnd = b + 1;
        }
    }
    // Columns (rows) that are not whole nodes between whole ones break the
    // run; on the map's grid a few are, where (x / n) * n is not x in
    // floating point. Each run then goes its own way.
    auto split = [](const std::vector<unsigned char>& whole, int count, const auto& part) {
        int start = 0;
        for (int k = 1; k <= count; ++k) {
            if (k == count || whole[size_t(k)] != whole[size_t(start)]) {
                part(start, k - start);
                start = k;
            }
        }
    };
    if (!runs) {
        const bool acrossBroken =
            std::find(wholeColumn.begin() + aFirst, wholeColumn.begin() + aEnd, 0) !=
            wholeColumn.begin() + aEnd;
        if (acrossBroken) {
            split(wholeColumn, columns, [&](int a, int n) {
                fillBlock(x0 + a * step, y0, step, n, rows,
                          heights ? heights + size_t(a) * stride : nullptr,
                          slopes ? slopes + size_t(a) * stride : nullptr, stride);
            });
        } else {
            split(wholeRow, rows, [&](int b, int n) {
                fillBlock(x0, y0 + b * step, step, columns, n, heights ? heights + b : nullptr,
                          slopes ? slopes + b : nullptr, stride);
            });
        }
        return;
    }
    // The short way also needs every corner that sample() reads to hold data:
    // int16 heights are checked here; float heights row by row as the fill
    // reads them, and the rows from the first that fails go node by node.
    bool shortWay = runs && aFirst < aEnd && bFirst < bEnd &&
                    (mFloats || allData(west[size_t(aFirst)], east[size_t(aEnd - 1)] + 1,
                                        south[size_t(bFirst)], north[size_t(bEnd - 1)] + 1));
    if (!shortWay)
        aFirst = aEnd = bFirst = bEnd = 0;
    // One node the long way, through sample() and nodeSlope().
    auto fillNode = [&](int a, int b) {
        const long long x = x0 + a * step, y = y0 + b * step;
        const size_t k = size_t(a) * stride + size_t(b);
        if (heights)
            heights[k] = sample(x, y);
        if (slopes)
            slopes[k] = static_cast<float>(nodeSlope(x, y));
    };
    for (int a = 0; a < columns; ++a) {
        for (int b = 0; b < rows; ++b) {
            if (a >= aFirst && a < aEnd && b >= bFirst && b < bEnd) {
                b = bEnd - 1;
                continue;
            }
            fillNode(a, b);
        }
    }
    if (!shortWay)
        return;
    const size_t offset = size_t(aFirst) * stride + size_t(bFirst);
    float* const h = heights ? heights + offset : nullptr;
    float* const s = slopes ? slopes + offset : nullptr;
    const int filled =
        mFloats
            ? fillWholeNodes(mFloats, aEnd - aFirst, bEnd - bFirst, &west[size_t(aFirst)],
                             &centre[size_t(aFirst)], &east[size_t(aFirst)], &south[size_t(bFirst)],
                             &middle[size_t(bFirst)], &north[size_t(bFirst)], stride, h, s)
            : fillWholeNodes(mShorts, aEnd - aFirst, bEnd - bFirst, &west[size_t(aFirst)],
                             &centre[size_t(aFirst)], &east[size_t(aFirst)], &south[size_t(bFirst)],
                             &middle[size_t(bFirst)], &north[size_t(bFirst)], stride, h, s);
    for (int a = aFirst; a < aEnd; ++a)
        for (int b = bFirst + filled; b < bEnd; ++b)
            fillNode(a, b);
}
