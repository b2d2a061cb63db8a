#include "generator/slopelimit.h"

#include "heightgrid/heightgrid.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

// Two sweeps of a grid of int32 heights (columns x rows, row-major, y north):
// afterwards every node holds the lowest (when `down`) or highest of its own
// value and any other node's value plus (or minus) limit times their
// distance in steps. The first sweep carries values east and north, the
// second west and south; any shortest path of steps can be walked as a part
// in each, so two sweeps suffice.
void envelope(std::vector<int32_t>& h, const std::vector<char>& valid, int columns, int rows,
              int32_t limit, bool down) {
    auto better = [down](int32_t current, int32_t candidate) {
        return down ? std::min(current, candidate) : std::max(current, candidate);
    };
    const int32_t step = down ? limit : -limit;
    auto at = [columns](int x, int y) { return size_t(y) * size_t(columns) + size_t(x); };
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < columns; ++x) {
            const size_t p = at(x, y);
            if (!valid[p])
                continue;
            if (x > 0 && valid[p - 1])
                h[p] = better(h[p], h[p - 1] + step);
            if (y > 0 && valid[p - size_t(columns)])
                h[p] = better(h[p], h[p - size_t(columns)] + step);
        }
    }
    for (int y = rows - 1; y >= 0; --y) {
        for (int x = columns - 1; x >= 0; --x) {
            const size_t p = at(x, y);
            if (!valid[p])
                continue;
            if (x + 1 < columns && valid[p + 1])
                h[p] = better(h[p], h[p + 1] + step);
            if (y + 1 < rows && valid[p + size_t(columns)])
                h[p] = better(h[p], h[p + size_t(columns)] + step);
        }
    }
}

int32_t floorHalf(int32_t sum) {
    return sum >= 0 ? sum / 2 : -((-sum + 1) / 2);
}

} // namespace

SlopeLimitResult limitSlopes(HeightGrid& grid, int32_t limit) {
    SlopeLimitResult result;
    if (grid.isEmpty() || grid.isFloat() || grid.verticalScale() != 1.0f || limit < 0)
        return result;
    const int columns = grid.columns();
    const int rows = grid.rows();
    const size_t count = size_t(columns) * size_t(rows);

    // Most maps already fit: find out before allocating anything more.
    bool fits = true;
    for (int y = 0; y < rows && fits; ++y) {
        const int16_t* row = grid.shortRow(y);
        const int16_t* north = y + 1 < rows ? grid.shortRow(y + 1) : nullptr;
        for (int x = 0; x < columns && fits; ++x) {
            if (row[x] == kVoidHeight)
                continue;
            if (x + 1 < columns && row[x + 1] != kVoidHeight &&
                std::abs(row[x + 1] - row[x]) > limit)
                fits = false;
            if (north && north[x] != kVoidHeight && std::abs(north[x] - row[x]) > limit)
                fits = false;
        }
    }
    if (fits)
        return result;

    std::vector<int32_t> lower(count);
    std::vector<char> valid(count);
    for (int y = 0; y < rows; ++y) {
        const int16_t* row = grid.shortRow(y);
        for (int x = 0; x < columns; ++x) {
            const size_t p = size_t(y) * size_t(columns) + size_t(x);
            lower[p] = row[x];
            valid[p] = row[x] != kVoidHeight;
        }
    }
    std::vector<int32_t> upper = lower;
    envelope(lower, valid, columns, rows, limit, true);
    envelope(upper, valid, columns, rows, limit, false);

    for (int y = 0; y < rows; ++y) {
        int16_t* row = grid.shortRow(y);
        for (int x = 0; x < columns; ++x) {
            const size_t p = size_t(y) * size_t(columns) + size_t(x);
            if (!valid[p])
                continue;
            // Between the lowest and highest height of the grid, so an int16.
            const int32_t height = floorHalf(lower[p] + upper[p]);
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
