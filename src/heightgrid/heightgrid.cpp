/*
 * Implements a regular grid of heights kept in one of two flat row-major vectors, int16 or float,
 * chosen by create(), with the node memory supplied by GridNodeAllocator, which puts large blocks
 * on huge-page-aligned memory. Reads such as storedHeight(), value() and the sampling code
 * multiply a non-void stored value by mVerticalScale, and setValue() and setFloatValue() divide by
 * it, so callers deal in heights while int16 storage can still carry a fractional scale.
 * Whole-grid passes for extents and void clearing split the nodes into parts with splitWork and
 * merge the per-part results in part order. Sampling turns a world point into fractional node
 * coordinates, then interpolates bilinearly, linearly on the last row or column, or gives void;
 * sampleColumns() works out the column side once so sampleRow() can reuse it for many rows.
 * create() must run before any node access, and mLowest and mHighest only change when
 * computeHeightExtents() runs.
 */
#include "heightgrid/heightgrid.h"

#include "base/splitwork.h"

#include <sys/mman.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>

namespace {

// -32768 is exact in float, so a converted int16 void compares equal to this marker.
constexpr float kVoid = float(kVoidHeight);

// A height as int16, truncated toward zero. Values beyond the int16 range
// are held at its ends (-32768 itself would read as void); NaN becomes void.
int16_t toShort(double h) {
    if (std::isnan(h))
        return int16_t(kVoidHeight);
    const double t = std::trunc(h);
    // e.g. -40000.7 truncates to -40000 and comes back as -32767.
    if (t < -32767.0)
        return -32767;
    if (t > 32767.0)
        return 32767;
    return int16_t(t);
}

// trunc(v) as a node index when it lies in 0..last, else -1.
int nodeIndex(double v, int last) {
    const double t = std::trunc(v);
    // The test is negated so that a NaN v, which fails every comparison, also gives -1.
    if (!(t >= 0.0 && t <= double(last)))
        return -1;
    return int(t);
}

} // namespace

namespace {

// Blocks of at least this many bytes go in huge pages.
constexpr size_t kHugePage = size_t(2) << 20;
// Twice a huge page, 4 MiB: smaller blocks take the plain malloc path.
constexpr size_t kHugeBlock = 2 * kHugePage;

} // namespace

template <typename T> void* GridNodeAllocator<T>::allocateGridBytes(size_t bytes) {
    if (bytes < kHugeBlock) {
        // malloc(0) may return null, so at least one byte is asked for and a null result always
        // means failure.
        if (void* p = std::malloc(bytes ? bytes : 1))
            return p;
        throw std::bad_alloc();
    }
    // Keeps the round-up below from wrapping past the size_t maximum.
    if (bytes > std::numeric_limits<size_t>::max() - kHugePage)
        throw std::bad_alloc();
    // aligned_alloc takes a size that is a multiple of the alignment; e.g. 5 MiB rounds up to 6
    // MiB.
    const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* p = std::aligned_alloc(kHugePage, rounded);
    if (!p)
        throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    // Only advice: without huge pages the block works the same.
    madvise(p, rounded, MADV_HUGEPAGE);
#endif
    return p;
}

template <typename T> void GridNodeAllocator<T>::freeGridBytes(void* p) noexcept {
    // Blocks from both malloc and aligned_alloc are released with free.
    std::free(p);
}

// The member definitions exist only in this file, so both node types are instantiated here.
template class GridNodeAllocator<int16_t>;
template class GridNodeAllocator<float>;

bool HeightGrid::create(const GridExtents& extents, int columns, int rows, bool floatMode,
                        const OGRSpatialReference& spatialReference, Nodes nodes) {
    // Everything is reset before the size checks, so a failed create() leaves an empty grid that
    // still carries the new extents, mode and reference.
    mShorts.clear();
    mFloats.clear();
    mColumns = 0;
    mRows = 0;
    mExtents = extents;
    mFloatMode = floatMode;
    mVerticalScale = 1.0f;
    mLowest = kVoid;
    mHighest = kVoid;
    mSpatialReference = spatialReference;
    if (columns < 1 || rows < 1)
        return false;
    const size_t count = size_t(columns) * size_t(rows);
    // e.g. 70000 x 70000 is 4.9e9 nodes, above twice INT32_MAX, and is refused.
    if (count > size_t(std::numeric_limits<int32_t>::max()) * 2u)
        return false;
    try {
        // resize() goes through the allocator's one-argument construct, which default-initialises
        // and so leaves Unset nodes unwritten; Void fills every node with the marker.
        if (nodes == Nodes::Unset && floatMode)
            mFloats.resize(count);
        else if (nodes == Nodes::Unset)
            mShorts.resize(count);
        else if (floatMode)
            mFloats.assign(count, kVoid);
        else
            mShorts.assign(count, int16_t(kVoidHeight));
    } catch (const std::bad_alloc&) {
        // Both vectors are cleared and the size fields are still zero, so isEmpty() holds after a
        // failed allocation.
        mShorts.clear();
        mFloats.clear();
        return false;
    }
    mColumns = columns;
    mRows = rows;
    return true;
}

GridSpacing HeightGrid::spacing() const {
    GridSpacing s;
    // A single column or row leaves that spacing at 0 instead of dividing by zero.
    if (mColumns > 1)
        s.x = (mExtents.right - mExtents.left) / (mColumns - 1);
    if (mRows > 1)
        s.y = (mExtents.top - mExtents.bottom) / (mRows - 1);
    return s;
}

// e.g. left 0, right 100 and 11 columns give a spacing of 10 and an area from -5 to 105.
GridExtents HeightGrid::areaExtents() const {
    const GridSpacing s = spacing();
    return {mExtents.left - s.x / 2, mExtents.top + s.y / 2, mExtents.right + s.x / 2,
            mExtents.bottom - s.y / 2};
}

void HeightGrid::setSpatialReference(const OGRSpatialReference& reference) {
    mSpatialReference = reference;
}

float HeightGrid::storedHeight(size_t k) const {
    const float v = mFloatMode ? mFloats[k] : float(mShorts[k]);
    // Void comes back unscaled so it stays recognisable; a scale of 1.0 skips the multiply.
    if (v == kVoid || mVerticalScale == 1.0f)
        return v;
    return v * mVerticalScale;
}

namespace {

// Below this many nodes a pass over the grid runs on one thread.
constexpr int64_t kNodesWorthAThread = 1 << 18;

// 1 << 18 is 262144 nodes, a 512 x 512 grid.
int threadsFor(size_t count) {
    return int64_t(count) >= kNodesWorthAThread ? splitWorkThreads() : 1;
}

// The start values lie beyond the int16 range, so any int16 node replaces them, and a part with no
// data never changes the merged min and max.
struct Extents {
    float lowest = 100000.0f;
    float highest = -100000.0f;
};

// Lowest and highest of data[first..last) times scale, skipping void, in
// the order of the nodes (ties keep the earlier one).
template <typename T> Extents extentsOf(const T* data, size_t first, size_t last, float scale) {
    Extents e;
    for (size_t k = first; k < last; ++k) {
        float h = float(data[k]);
        if (h == kVoid)
            continue;
        if (scale != 1.0f)
            h *= scale;
        // Checked again after scaling so that a product landing exactly on the marker is skipped
        // as well.
        if (h == kVoid)
            continue;
        e.lowest = std::min(e.lowest, h);
        e.highest = std::max(e.highest, h);
    }
    return e;
}

// extentsOf for int16 nodes without a vertical scale: whole numbers, so
// every order gives the same result, and the loop needs no branch.
Extents unscaledShortExtents(const int16_t* data, size_t first, size_t last) {
    int lowest = 100000;
    int highest = -100000;
    size_t k = first;
#ifdef __SSE2__
    // Eight at a time: the void marker is the least int16, so it never
    // wins the highest unless every node is void; for the lowest it counts
    // as the greatest.
    {
        const __m128i voidMark = _mm_set1_epi16(int16_t(kVoidHeight));
        const __m128i greatest = _mm_set1_epi16(32767);
        // low starts at the greatest int16 and high at the least, so the first real value in a
        // lane replaces either.
        __m128i low = greatest;
        __m128i high = voidMark;
        for (; k + 8 <= last; k += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + k));
            const __m128i isVoid = _mm_cmpeq_epi16(v, voidMark);
            // Void lanes are swapped for 32767 before the min, so they never pull the lowest down.
            low = _mm_min_epi16(
                low, _mm_or_si128(_mm_and_si128(isVoid, greatest), _mm_andnot_si128(isVoid, v)));
            // No mask here: void is already the least int16, so max passes over it.
            high = _mm_max_epi16(high, v);
        }
        alignas(16) int16_t lows[8];
        alignas(16) int16_t highs[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(lows), low);
        _mm_store_si128(reinterpret_cast<__m128i*>(highs), high);
        for (int lane = 0; lane < 8; ++lane) {
            if (highs[lane] == kVoidHeight)
                continue; // every node of the lane was void
            lowest = std::min(lowest, int(lows[lane]));
            highest = std::max(highest, int(highs[lane]));
        }
    }
#endif
    // The tail of fewer than eight nodes, or the whole range without SSE2; void maps to the start
    // values, so it never wins.
    for (; k < last; ++k) {
        const int v = data[k];
        const bool isVoid = v == kVoidHeight;
        lowest = std::min(lowest, isVoid ? 100000 : v);
        highest = std::max(highest, isVoid ? -100000 : v);
    }
    // A range without data gives 100000 and -100000, the same as extentsOf.
    return {float(lowest), float(highest)};
}

} // namespace

void HeightGrid::computeHeightExtents() {
    const size_t count = size_t(mColumns) * size_t(mRows);
    const int threads = threadsFor(count);
    // One Extents slot per part, so each thread writes only its own slot.
    std::vector<Extents> parts(size_t(splitWorkParts(int64_t(count), threads)));
    splitWork(int64_t(count), int(parts.size()), [&](int part, int64_t first, int64_t last) {
        // Only unscaled int16 goes to the SSE2 kernel; with a scale, extentsOf applies the
        // multiply and the second void check.
        if (mFloatMode)
            parts[size_t(part)] =
                extentsOf(mFloats.data(), size_t(first), size_t(last), mVerticalScale);
        else if (mVerticalScale == 1.0f)
            parts[size_t(part)] = unscaledShortExtents(mShorts.data(), size_t(first), size_t(last));
        else
            parts[size_t(part)] =
                extentsOf(mShorts.data(), size_t(first), size_t(last), mVerticalScale);
    });
    // Parts in order: as one pass over the nodes.
    Extents all;
    for (const Extents& e : parts) {
        all.lowest = std::min(all.lowest, e.lowest);
        all.highest = std::max(all.highest, e.highest);
    }
    mLowest = all.lowest;
    mHighest = all.highest;
}

void HeightGrid::scaleHeights(float factor) {
    // Float nodes take the factor directly, and the vertical scale stays as it is.
    if (mFloatMode) {
        splitWork(int64_t(mFloats.size()), threadsFor(mFloats.size()),
                  [&](int, int64_t first, int64_t last) {
                      for (int64_t k = first; k < last; ++k) {
                          float& v = mFloats[size_t(k)];
                          if (v != kVoid)
                              v *= factor;
                      }
                  });
        return;
    }
    // int16 nodes keep their raw values and carry the factor in the vertical
    // scale: no precision is lost and nothing can overflow. A zero or
    // non-finite factor cannot be carried that way and is applied to the
    // values themselves.
    if (factor != 0.0f && std::isfinite(factor) && std::isfinite(mVerticalScale * factor) &&
        mVerticalScale * factor != 0.0f) {
        // e.g. a scale of 0.5 and a factor of 4 leave every stored int16 unchanged and make the
        // scale 2.
        mVerticalScale *= factor;
        return;
    }
    // Scale and factor are folded into the values through toShort, which truncates and clamps;
    // e.g. a factor of 0 turns every non-void node into 0.
    for (int16_t& v : mShorts) {
        if (v != kVoidHeight)
            v = toShort(double(v) * mVerticalScale * factor);
    }
    // The old scale now lives inside the stored values, so it goes back to 1.0.
    mVerticalScale = 1.0f;
}

int HeightGrid::value(int i, int j) const {
    const size_t k = index(i, j);
    if (!mFloatMode) {
        const int16_t s = mShorts[k];
        if (s == kVoidHeight || mVerticalScale == 1.0f)
            return s;
        // A scaled int16 height beyond the int16 range clamps; e.g. stored 20000 with scale 2
        // reads as 32767.
        return toShort(double(s) * mVerticalScale);
    }
    const float h = storedHeight(k);
    // NaN cannot be truncated to an int, so it reads as void; infinities and huge floats clamp to
    // the int range.
    if (std::isnan(h))
        return kVoidHeight;
    return int(std::clamp(std::trunc(double(h)), double(std::numeric_limits<int>::min()),
                          double(std::numeric_limits<int>::max())));
}

void HeightGrid::setValue(int i, int j, int16_t v) {
    const size_t k = index(i, j);
    // e.g. v 10 with scale 4 stores 2.5 in float storage but 2 in int16 storage; void is stored as
    // it is.
    const bool scaled = v != kVoidHeight && mVerticalScale != 1.0f;
    if (mFloatMode)
        mFloats[k] = scaled ? float(v) / mVerticalScale : float(v);
    else
        mShorts[k] = scaled ? toShort(double(v) / mVerticalScale) : v;
}

float HeightGrid::floatValue(int i, int j) const {
    return storedHeight(index(i, j));
}

void HeightGrid::setFloatValue(int i, int j, float h) {
    const size_t k = index(i, j);
    // scaled is false for void, and the int16 branch writes the marker directly, because
    // toShort(-32768) would clamp it to -32767 and turn it into data.
    const bool scaled = h != kVoid && mVerticalScale != 1.0f;
    if (mFloatMode)
        mFloats[k] = scaled ? h / mVerticalScale : h;
    else if (h == kVoid)
        mShorts[k] = int16_t(kVoidHeight);
    else
        mShorts[k] = scaled ? toShort(double(h) / mVerticalScale) : toShort(h);
}

float HeightGrid::floatValueSafe(int i, int j) const {
    // Negative and too-large indices both give void, so the neighbours of edge nodes can be read
    // without checks.
    if (i < 0 || j < 0 || i >= mColumns || j >= mRows)
        return kVoid;
    return floatValue(i, j);
}

// Raw values are tested, so the vertical scale plays no part; a column's first void sets its mark
// and later ones only write 1 again.
std::vector<char> HeightGrid::columnsWithVoids() const {
    std::vector<char> marks(size_t(mColumns), 0);
    for (int j = 0; j < mRows; ++j) {
        for (int i = 0; i < mColumns; ++i) {
            const bool isVoidNode =
                mFloatMode ? mFloats[index(i, j)] == kVoid : mShorts[index(i, j)] == kVoidHeight;
            if (isVoidNode)
                marks[size_t(i)] = 1;
        }
    }
    return marks;
}

// std::find stops at the first void.
bool HeightGrid::hasVoids() const {
    if (mFloatMode)
        return std::find(mFloats.begin(), mFloats.end(), kVoid) != mFloats.end();
    return std::find(mShorts.begin(), mShorts.end(), int16_t(kVoidHeight)) != mShorts.end();
}

size_t HeightGrid::voidHeightsBeyond(float magnitude) {
    const size_t count = size_t(mColumns) * size_t(mRows);
    const int threads = threadsFor(count);
    std::vector<size_t> found(size_t(splitWorkParts(int64_t(count), threads)), 0);
    splitWork(int64_t(count), int(found.size()), [&](int part, int64_t first, int64_t last) {
        size_t n = 0;
        if (mFloatMode) {
            for (int64_t k = first; k < last; ++k) {
                float& v = mFloats[size_t(k)];
                // The negated comparison also catches NaN, since NaN < magnitude is false.
                if (v != kVoid && !(std::fabs(v) < magnitude)) {
                    v = kVoid;
                    ++n;
                }
            }
        } else {
            for (int64_t k = first; k < last; ++k) {
                int16_t& v = mShorts[size_t(k)];
                // int16 nodes are compared as scaled heights but cleared through the raw marker;
                // e.g. stored 6000 with scale 2 and magnitude 10000 becomes void.
                if (v != kVoidHeight && !(std::fabs(float(v) * mVerticalScale) < magnitude)) {
                    v = int16_t(kVoidHeight);
                    ++n;
                }
            }
        }
        // Each part writes its own count, so the sum below needs no lock.
        found[size_t(part)] = n;
    });
    size_t total = 0;
    for (size_t n : found)
        total += n;
    return total;
}

// Any void corner, including one outside the grid, voids the result; the weights add up to 1, e.g.
// dx = dy = 0.5 gives the mean of the four corners.
float HeightGrid::bilinear(int i, int j, double dx, double dy) const {
    const float v00 = floatValueSafe(i, j);
    const float v10 = floatValueSafe(i + 1, j);
    const float v01 = floatValueSafe(i, j + 1);
    const float v11 = floatValueSafe(i + 1, j + 1);
    if (v00 == kVoid || v10 == kVoid || v01 == kVoid || v11 == kVoid)
        return kVoid;
    return float((1.0 - dx) * (1.0 - dy) * v00 + dx * (1.0 - dy) * v10 + (1.0 - dx) * dy * v01 +
                 dx * dy * v11);
}

float HeightGrid::sample(double x, double y) const {
    if (isEmpty())
        return kVoid;
    // e.g. left 0, right 100 and 11 columns: x 37 gives fx 3.7, so node 3 with dx 0.7.
    const double fx = (x - mExtents.left) / (mExtents.right - mExtents.left) * (mColumns - 1);
    const double fy = (y - mExtents.bottom) / (mExtents.top - mExtents.bottom) * (mRows - 1);
    // The 1e-10 nudge puts a point a rounding error below a node on that node instead of the one
    // before; a point outside the grid gives -1 and void.
    const int i = nodeIndex(fx + 1e-10, mColumns - 1);
    const int j = nodeIndex(fy + 1e-10, mRows - 1);
    if (i < 0 || j < 0)
        return kVoid;
    const double dx = fx - i;
    const double dy = fy - j;
    // On the last column or row there is no node beyond, so interpolation runs along one axis
    // only.
    const bool lastColumn = i == mColumns - 1;
    const bool lastRow = j == mRows - 1;
    if (lastColumn && lastRow)
        return floatValue(i, j);
    if (lastColumn || lastRow) {
        const float a = floatValue(i, j);
        const float b = lastColumn ? floatValue(i, j + 1) : floatValue(i + 1, j);
        if (a == kVoid || b == kVoid)
            return kVoid;
        const double d = lastColumn ? dy : dx;
        // e.g. a 10, b 20 and d 0.25 give 12.5.
        return float(a + (double(b) - a) * d);
    }
    return bilinear(i, j, dx, dy);
}

float HeightGrid::sampleGapTolerant(double x, double y) const {
    if (isEmpty())
        return kVoid;
    // Only points inside the extents try sample() first; points outside go straight to the coarser
    // test below.
    if (x >= mExtents.left && x <= mExtents.right && y >= mExtents.bottom && y <= mExtents.top) {
        const float s = sample(x, y);
        if (s != kVoid)
            return s;
    }
    const double fx = (x - mExtents.left) / (mExtents.right - mExtents.left) * (mColumns - 1);
    const double fy = (y - mExtents.bottom) / (mExtents.top - mExtents.bottom) * (mRows - 1);
    // A coarser bound than sample(): fx + 0.5 may truncate to anything from 0 through mColumns, so
    // points somewhat past the edges still reach the corner test, where nodes outside read as
    // void.
    if (nodeIndex(fx + 0.5, mColumns) < 0 || nodeIndex(fy + 0.5, mRows) < 0)
        return kVoid;
    // Truncation toward zero puts fx between -1 and 0 on node 0; further out i is -1 and the west
    // corners read as void through floatValueSafe.
    const int i = int(std::trunc(fx + 1e-10));
    const int j = int(std::trunc(fy + 1e-10));
    const float v[4] = {floatValueSafe(i, j), floatValueSafe(i + 1, j), floatValueSafe(i, j + 1),
                        floatValueSafe(i + 1, j + 1)};
    int valid = 0;
    float sum = 0.0f;
    for (float h : v) {
        if (h != kVoid) {
            ++valid;
            sum += h;
        }
    }
    if (valid == 4)
        return bilinear(i, j, fx - i, fy - j);
    // Three valid corners give their plain mean, with dx and dy ignored; e.g. 10, 20 and 30 give
    // about 20.
    if (valid == 3)
        return sum * 0.33333334f;
    // Two or fewer valid corners give void.
    return kVoid;
}

HeightGrid::SampleColumns HeightGrid::sampleColumns(const double* xs, int count) const {
    SampleColumns columns;
    // A negative count gives empty vectors; on an empty grid every entry stays -1 with fraction 0.
    columns.index.resize(size_t(std::max(count, 0)), -1);
    columns.fraction.resize(size_t(std::max(count, 0)), 0.0);
    if (isEmpty())
        return columns;
    const double width = mExtents.right - mExtents.left;
    for (int k = 0; k < count; ++k) {
        // The same formula and nudge as sample(), so sampleRow() picks the same column.
        const double fx = (xs[k] - mExtents.left) / width * (mColumns - 1);
        const int i = nodeIndex(fx + 1e-10, mColumns - 1);
        columns.index[size_t(k)] = i;
        // Positions outside the grid keep a fraction of 0.
        columns.fraction[size_t(k)] = i < 0 ? 0.0 : fx - i;
    }
    return columns;
}

// Row j and the row above are fixed for the whole call; height() applies the vertical scale the
// way storedHeight() does, leaving void unscaled.
template <typename T>
void HeightGrid::sampleRowFrom(const T* data, const SampleColumns& columns, int j, double dy,
                               float* out) const {
    const float scale = mVerticalScale;
    auto height = [&](size_t k) {
        const float v = float(data[k]);
        return v == kVoid || scale == 1.0f ? v : v * scale;
    };
    const bool lastRow = j == mRows - 1;
    const size_t row = size_t(j) * size_t(mColumns);
    // No branch reads above on the last row, so there it points at the row itself instead of past
    // the end.
    const size_t above = lastRow ? row : row + size_t(mColumns);
    const int count = int(columns.index.size());
    int k = 0;
#ifdef __SSE2__
    // Two positions at a time while both have four nodes around them: the
    // same operations in the same order on each lane of a pair of doubles.
    if (!lastRow) {
        const int* index = columns.index.data();
        const double* fraction = columns.fraction.data();
        const int lastColumn = mColumns - 1;
        const __m128 voidMark = _mm_set1_ps(kVoid);
        const __m128 scaleBy = _mm_set1_ps(scale);
        const __m128d one = _mm_set1_pd(1.0);
        const __m128d south = _mm_set1_pd(1.0 - dy);
        const __m128d north = _mm_set1_pd(dy);
        // Heights of the nodes at a and b, as height() gives them, in the
        // two low lanes.
        auto pair = [&](size_t a, size_t b) {
            // The two nodes go into lanes 0 and 1 as floats; the mask below keeps void lanes
            // unmultiplied, as height() does.
            __m128 v = _mm_unpacklo_ps(_mm_set_ss(float(data[a])), _mm_set_ss(float(data[b])));
            if (scale != 1.0f)
                v = _mm_or_ps(_mm_and_ps(_mm_cmpeq_ps(v, voidMark), v),
                              _mm_andnot_ps(_mm_cmpeq_ps(v, voidMark), _mm_mul_ps(v, scaleBy)));
            return v;
        };
        for (; k + 2 <= count; k += 2) {
            const int i0 = index[k];
            const int i1 = index[k + 1];
            // The pair loop stops at the first pair with a position outside or on the last column;
            // the scalar loop carries on from that k, so later inner positions still get full
            // results.
            if (i0 < 0 || i1 < 0 || i0 >= lastColumn || i1 >= lastColumn)
                break;
            const __m128 f00 = pair(row + size_t(i0), row + size_t(i1));
            const __m128 f10 = pair(row + size_t(i0) + 1, row + size_t(i1) + 1);
            const __m128 f01 = pair(above + size_t(i0), above + size_t(i1));
            const __m128 f11 = pair(above + size_t(i0) + 1, above + size_t(i1) + 1);
            // The two fractions are loaded straight from the array, which is why positions go in
            // pairs k and k + 1.
            const __m128d dx = _mm_loadu_pd(fraction + k);
            const __m128d west = _mm_sub_pd(one, dx);
            __m128d sum = _mm_mul_pd(_mm_mul_pd(west, south), _mm_cvtps_pd(f00));
            sum = _mm_add_pd(sum, _mm_mul_pd(_mm_mul_pd(dx, south), _mm_cvtps_pd(f10)));
            sum = _mm_add_pd(sum, _mm_mul_pd(_mm_mul_pd(west, north), _mm_cvtps_pd(f01)));
            sum = _mm_add_pd(sum, _mm_mul_pd(_mm_mul_pd(dx, north), _mm_cvtps_pd(f11)));
            // Void corners are found after the sum is built, and this mask then puts the marker in
            // place of that lane's sum.
            const __m128 anyVoid =
                _mm_or_ps(_mm_or_ps(_mm_cmpeq_ps(f00, voidMark), _mm_cmpeq_ps(f10, voidMark)),
                          _mm_or_ps(_mm_cmpeq_ps(f01, voidMark), _mm_cmpeq_ps(f11, voidMark)));
            const __m128 sample =
                _mm_or_ps(_mm_and_ps(anyVoid, voidMark), _mm_andnot_ps(anyVoid, _mm_cvtpd_ps(sum)));
            // Only the two low lanes are stored: the outputs for k and k + 1.
            _mm_storel_pi(reinterpret_cast<__m64*>(out + k), sample);
        }
    }
#endif
    // Handles what the pair loop left, or everything without SSE2 or on the last row.
    for (; k < count; ++k) {
        const int i = columns.index[size_t(k)];
        if (i < 0) {
            out[k] = kVoid;
            continue;
        }
        const double dx = columns.fraction[size_t(k)];
        const bool lastColumn = i == mColumns - 1;
        const float v00 = height(row + size_t(i));
        if (lastColumn && lastRow) {
            out[k] = v00;
        } else if (lastColumn || lastRow) {
            const float b = lastColumn ? height(above + size_t(i)) : height(row + size_t(i) + 1);
            if (v00 == kVoid || b == kVoid) {
                out[k] = kVoid;
                continue;
            }
            const double d = lastColumn ? dy : dx;
            out[k] = float(v00 + (double(b) - v00) * d);
        } else {
            const float v10 = height(row + size_t(i) + 1);
            const float v01 = height(above + size_t(i));
            const float v11 = height(above + size_t(i) + 1);
            if (v00 == kVoid || v10 == kVoid || v01 == kVoid || v11 == kVoid) {
                out[k] = kVoid;
                continue;
            }
            out[k] = float((1.0 - dx) * (1.0 - dy) * v00 + dx * (1.0 - dy) * v10 +
                           (1.0 - dx) * dy * v01 + dx * dy * v11);
        }
    }
}

void HeightGrid::sampleRow(const SampleColumns& columns, double y, float* out) const {
    const int count = int(columns.index.size());
    if (isEmpty()) {
        std::fill(out, out + count, kVoid);
        return;
    }
    const double fy = (y - mExtents.bottom) / (mExtents.top - mExtents.bottom) * (mRows - 1);
    // Same nudge as sample(); a y outside the grid voids the whole row.
    const int j = nodeIndex(fy + 1e-10, mRows - 1);
    if (j < 0) {
        std::fill(out, out + count, kVoid);
        return;
    }
    const double dy = fy - j;
    // Both instantiations of sampleRowFrom are built here from this dispatch.
    if (mFloatMode)
        sampleRowFrom(mFloats.data(), columns, j, dy, out);
    else
        sampleRowFrom(mShorts.data(), columns, j, dy, out);
}
