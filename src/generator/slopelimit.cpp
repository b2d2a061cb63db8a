#include "generator/slopelimit.h"

#include "base/splitwork.h"
#include "heightgrid/heightgrid.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

// Two sweeps of a grid of int16 heights (columns x rows, row-major, y north):
// afterwards every node holds the lowest (when `down`) or highest of its own
// value and any other node's value plus (or minus) limit times their
// distance in steps. The first sweep carries values east and north, the
// second west and south; any shortest path of steps can be walked as a part
// in each, so two sweeps suffice. Void nodes (kVoidHeight) take no part and
// stay void; every other node's new value lies between the lowest and the
// highest height of the grid, so it is never taken for void.
// `rowDone` is called after each row of either sweep and answers false to
// stop; envelope then returns false with h half done.
bool envelope(std::vector<int16_t>& h, int columns, int rows, int32_t limit, bool down,
              const std::function<bool()>& rowDone) {
    auto better = [down](int16_t current, int32_t candidate) {
        return int16_t(down ? std::min(int32_t(current), candidate)
                            : std::max(int32_t(current), candidate));
    };
    auto valid = [&h](size_t p) { return h[p] != kVoidHeight; };
    const int32_t step = down ? limit : -limit;
    auto at = [columns](int x, int y) { return size_t(y) * size_t(columns) + size_t(x); };
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < columns; ++x) {
            const size_t p = at(x, y);
            if (!valid(p))
                continue;
            if (x > 0 && valid(p - 1))
                h[p] = better(h[p], h[p - 1] + step);
            if (y > 0 && valid(p - size_t(columns)))
                h[p] = better(h[p], h[p - size_t(columns)] + step);
        }
        if (!rowDone())
            return false;
    }
    for (int y = rows - 1; y >= 0; --y) {
        for (int x = columns - 1; x >= 0; --x) {
            const size_t p = at(x, y);
            if (!valid(p))
                continue;
            if (x + 1 < columns && valid(p + 1))
                h[p] = better(h[p], h[p + 1] + step);
            if (y + 1 < rows && valid(p + size_t(columns)))
                h[p] = better(h[p], h[p + size_t(columns)] + step);
        }
        if (!rowDone())
            return false;
    }
    return true;
}

// Below this many nodes the check runs on one thread.
constexpr int64_t kNodesWorthAThread = 1 << 18;

// Whether a[x] and b[x] differ by more than limit for some x below count
// where neither is void.
bool anySteep(const int16_t* a, const int16_t* b, int count, int32_t limit) {
    int x = 0;
    bool steep = false;
#ifdef __SSE2__
    // Eight pairs at a time. A difference held at the int16 range still
    // exceeds any limit below that range's top.
    if (limit < 32767) {
        const __m128i voidMark = _mm_set1_epi16(int16_t(kVoidHeight));
        const __m128i most = _mm_set1_epi16(int16_t(limit));
        __m128i any = _mm_setzero_si128();
        for (; x + 8 <= count; x += 8) {
            const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x));
            const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
            const __m128i over = _mm_or_si128(_mm_cmpgt_epi16(_mm_subs_epi16(vb, va), most),
                                              _mm_cmpgt_epi16(_mm_subs_epi16(va, vb), most));
            const __m128i voids =
                _mm_or_si128(_mm_cmpeq_epi16(va, voidMark), _mm_cmpeq_epi16(vb, voidMark));
            any = _mm_or_si128(any, _mm_andnot_si128(voids, over));
        }
        steep = _mm_movemask_epi8(any) != 0;
    }
#endif
    for (; x < count; ++x) {
        const int va = a[x];
        const int vb = b[x];
        steep |= va != kVoidHeight && vb != kVoidHeight && std::abs(vb - va) > limit;
    }
    return steep;
}

// Whether every step from a node of rows first..last - 1 to its east and
// north neighbour fits limit (void nodes take no part).
bool rowsFit(const HeightGrid& grid, int first, int last, int32_t limit) {
    const int columns = grid.columns();
    for (int y = first; y < last; ++y) {
        const int16_t* row = grid.shortRow(y);
        if (anySteep(row, row + 1, columns - 1, limit))
            return false;
        if (y + 1 < grid.rows() && anySteep(row, grid.shortRow(y + 1), columns, limit))
            return false;
    }
    return true;
}

int32_t floorHalf(int32_t sum) {
    return sum >= 0 ? sum / 2 : -((-sum + 1) / 2);
}

} // namespace

SlopeLimitResult limitSlopes(HeightGrid& grid, int32_t limit, const ProgressCallback& progress) {
    SlopeLimitResult result;
    if (grid.isEmpty() || grid.isFloat() || grid.verticalScale() != 1.0f || limit < 0)
        return result;
    const int columns = grid.columns();
    const int rows = grid.rows();
    const size_t count = size_t(columns) * size_t(rows);
    // The check, then two sweeps of each envelope, a row at a time.
    const int64_t steps = 4 * int64_t(rows) + 1;
    int64_t done = 0;
    auto rowDone = [&] { return reportProgress(progress, "slope limit", ++done, steps); };
    if (!reportProgress(progress, "slope limit", 0, steps))
        return result;

    // Most maps already fit: find out before allocating anything more, on
    // several threads for a large grid.
    const int threads = int64_t(count) >= kNodesWorthAThread ? splitWorkThreads() : 1;
    std::vector<char> partFits(static_cast<size_t>(splitWorkParts(rows, threads)), 1);
    splitWork(rows, int(partFits.size()), [&](int part, int64_t first, int64_t last) {
        partFits[size_t(part)] = rowsFit(grid, int(first), int(last), limit);
    });
    if (std::all_of(partFits.begin(), partFits.end(), [](char f) { return f != 0; })) {
        reportProgress(progress, "slope limit", steps, steps);
        return result;
    }

    // Two copies of the heights, 2 bytes a node each: the grid's own type.
    std::vector<int16_t> lower(count);
    for (int y = 0; y < rows; ++y) {
        const int16_t* row = grid.shortRow(y);
        std::copy(row, row + columns, lower.begin() + std::ptrdiff_t(size_t(y) * size_t(columns)));
    }
    if (!rowDone())
        return result;
    std::vector<int16_t> upper = lower;
    // Stopped during the sweeps, the grid is left as it was.
    if (!envelope(lower, columns, rows, limit, true, rowDone) ||
        !envelope(upper, columns, rows, limit, false, rowDone))
        return result;

    for (int y = 0; y < rows; ++y) {
        int16_t* row = grid.shortRow(y);
        for (int x = 0; x < columns; ++x) {
            const size_t p = size_t(y) * size_t(columns) + size_t(x);
            if (row[x] == kVoidHeight)
                continue;
            // Between the lowest and highest height of the grid, so an int16.
            const int32_t height = floorHalf(int32_t(lower[p]) + int32_t(upper[p]));
            const int32_t change = std::abs(height - int32_t(row[x]));
            if (change == 0)
                continue;
            row[x] = int16_t(height);
            ++result.changedNodes;
            result.largestChange = std::max(result.largestChange, change);
        }
    }
    return result;
}
