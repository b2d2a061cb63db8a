// The slope limit of the import: every step between neighbouring nodes fits
// a land delta afterwards, and the grid is exactly the one the rule
// describes, checked against a brute-force computation over every pair of
// nodes.

#include "generator/slopelimit.h"
#include "heightgrid/heightgrid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <utility>
#include <vector>

namespace {

constexpr int kColumns = 40;
constexpr int kRows = 30;

HeightGrid gridOf(const std::function<int(int, int)>& height) {
    HeightGrid grid;
    grid.create({0.0, double(kRows - 1), double(kColumns - 1), 0.0}, kColumns, kRows, false);
    for (int y = 0; y < kRows; ++y) {
        for (int x = 0; x < kColumns; ++x) {
            grid.setValue(x, y, int16_t(height(x, y)));
        }
    }
    return grid;
}

int floorHalf(int sum) {
    return sum >= 0 ? sum / 2 : -((-sum + 1) / 2);
}

// The mean of the highest grid below the heights whose steps fit and the
// lowest grid above them, each taken straight from its definition: the
// lowest (highest) of every node's height plus (minus) 127 per step of
// distance.
std::vector<int> bruteForce(const HeightGrid& grid) {
    std::vector<int> out;
    for (int y = 0; y < kRows; ++y) {
        for (int x = 0; x < kColumns; ++x) {
            int below = grid.value(x, y);
            int above = below;
            for (int j = 0; j < kRows; ++j) {
                for (int i = 0; i < kColumns; ++i) {
                    const int distance = std::abs(i - x) + std::abs(j - y);
                    below = std::min(below, int(grid.value(i, j)) + 127 * distance);
                    above = std::max(above, int(grid.value(i, j)) - 127 * distance);
                }
            }
            out.push_back(floorHalf(below + above));
        }
    }
    return out;
}

struct LimitCase {
    const char* name;
    std::function<int(int, int)> height;
};

const LimitCase kCases[] = {
    {"cliff of 3000 game units", [](int x, int) { return x < 20 ? 100 : 475; }},
    {"cliff down to the sea", [](int x, int y) { return x + y < 30 ? -200 : 600; }},
    {"pit", [](int x, int y) { return x == 12 && y == 9 ? -900 : 300; }},
    {"spike", [](int x, int y) { return x == 30 && y == 20 ? 2000 : 0; }},
    {"noise", [](int x, int y) { return int((x * 7919 + y * 104729) % 1201) - 600; }},
    {"two cliffs facing", [](int x, int y) { return (x > 10 && x < 14) || y == 5 ? 1500 : -40; }},
};

TEST(SlopeLimit, everyStepFitsAndTheGridIsTheMeanOfBothLimitedGrids) {
    for (const LimitCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const HeightGrid original = gridOf(c.height);
        HeightGrid grid = gridOf(c.height);
        const SlopeLimitResult result = limitSlopes(grid);
        const std::vector<int> expected = bruteForce(original);
        int64_t changed = 0;
        int largest = 0;
        for (int y = 0; y < kRows; ++y) {
            for (int x = 0; x < kColumns; ++x) {
                ASSERT_EQ(grid.value(x, y), expected[size_t(y * kColumns + x)]) << x << "," << y;
                const int change = std::abs(grid.value(x, y) - original.value(x, y));
                changed += change != 0;
                largest = std::max(largest, change);
                if (x + 1 < kColumns) {
                    ASSERT_LE(std::abs(grid.value(x + 1, y) - grid.value(x, y)), 127);
                }
                if (y + 1 < kRows) {
                    ASSERT_LE(std::abs(grid.value(x, y + 1) - grid.value(x, y)), 127);
                }
            }
        }
        EXPECT_GT(changed, 0);
        EXPECT_EQ(result.changedNodes, changed);
        EXPECT_EQ(result.largestChange, largest);
    }
}

TEST(SlopeLimit, cliffBecomesARampCentredOnItsEdge) {
    // 375 height units in one step: the top comes down and the foot goes up
    // by the same amount, within one unit.
    HeightGrid grid = gridOf([](int x, int) { return x < 20 ? 100 : 475; });
    limitSlopes(grid);
    const std::vector<int> row = {grid.value(17, 3), grid.value(18, 3), grid.value(19, 3),
                                  grid.value(20, 3), grid.value(21, 3), grid.value(22, 3)};
    EXPECT_EQ(row, (std::vector<int>{100, 160, 224, 351, 414, 475}));
    EXPECT_EQ(224 - 100, 475 - 351);
}

TEST(SlopeLimit, landWhoseStepsFitIsLeftAlone) {
    HeightGrid grid = gridOf([](int x, int y) { return 127 * x - 127 * y; });
    const SlopeLimitResult result = limitSlopes(grid);
    EXPECT_EQ(result.changedNodes, 0);
    EXPECT_EQ(result.largestChange, 0);
    for (int y = 0; y < kRows; ++y) {
        for (int x = 0; x < kColumns; ++x) {
            ASSERT_EQ(grid.value(x, y), 127 * x - 127 * y);
        }
    }
}

// A large grid is checked in bands of rows on several threads and eight
// nodes at a time: one steep step is found wherever it lies, and a step
// next to a void is no step.
TEST(SlopeLimit, oneSteepStepIsFoundAnywhereInALargeGrid) {
    const int columns = 613; // 612 steps east: not a whole number of groups
    const int rows = 509;
    struct StepCase {
        const char* name;
        int x, y;   // the node that is raised
        int height; // to this height
        bool changes;
    };
    const StepCase cases[] = {
        {"first node", 0, 0, 400, true},
        {"last node of the last row", 612, 508, 400, true},
        {"across the middle rows", 300, 254, 400, true},
        {"just below the middle rows", 300, 253, 400, true},
        {"across the whole int16 range", 5, 7, 32767, true},
        {"a step of exactly the limit", 8, 10, 127 + 127, false},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.name);
        HeightGrid grid;
        grid.create({0.0, double(rows - 1), double(columns - 1), 0.0}, columns, rows, false);
        // Steps of exactly 127 between every pair of neighbours.
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < columns; ++x)
                grid.setValue(x, y, int16_t(((x + y) % 2) * 127));
        grid.setValue(c.x, c.y, int16_t(c.height));
        EXPECT_EQ(limitSlopes(grid).changedNodes > 0, c.changes);
    }
    // A steep node whose every neighbour is void takes no part in any step.
    HeightGrid grid;
    grid.create({0.0, double(rows - 1), double(columns - 1), 0.0}, columns, rows, false);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x)
            grid.setValue(x, y, int16_t(((x + y) % 2) * 127));
    grid.setValue(40, 41, 30000);
    for (auto [dx, dy] : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, 1}})
        grid.setValue(40 + dx, 41 + dy, int16_t(kVoidHeight));
    EXPECT_EQ(limitSlopes(grid).changedNodes, 0);
}

} // namespace
