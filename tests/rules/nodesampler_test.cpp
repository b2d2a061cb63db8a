#include "heightgrid/heightgrid.h"
#include "rules/arctangent.h"
#include "rules/nodeproperties.h"
#include "rules/nodesampler.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

// Bit for bit: -0.0 and 0.0 differ, and so do NaNs of other payloads.
// Equal bit for bit; any two NaNs count as equal, since the sign and payload
// of a NaN made by arithmetic depend on how the compiler orders the operands.
bool sameBits(double a, double b) {
    if (std::isnan(a) && std::isnan(b))
        return true;
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Scrambled bits of a node's position: the same on every run.
uint32_t mixed(int i, int j) {
    uint32_t h = uint32_t(i) * 0x9e3779b1u ^ uint32_t(j) * 0x85ebca77u;
    h ^= h >> 15;
    h *= 0x2c1b3c6du;
    h ^= h >> 12;
    return h;
}

struct GridCase {
    const char* label;
    GridExtents extents; // left, top, right, bottom
    int columns;
    int rows;
    bool floatMode;
    float verticalScale;
    std::function<float(int, int)> height; // -32768 for void
};

const GridCase kGrids[] = {
    // The map's height grid: extents are the node indices, int16 heights
    // with cliffs and a few voids.
    {"mapGridWithVoidsAndCliffs",
     {0, 19, 22, 0},
     23,
     20,
     false,
     1.0f,
     [](int i, int j) {
         if ((i * 7 + j * 3) % 17 == 0)
             return -32768.0f;
         return float((i * 37 + j * 11) % 700 - 300);
     }},
    // The map's height grid without voids: zeros, and steps steeper than the
    // arc tangent table reaches.
    {"mapGridWithZerosAndSteepSteps",
     {0, 17, 20, 0},
     21,
     18,
     false,
     1.0f,
     [](int i, int j) {
         if ((i * 3 + j) % 7 == 0)
             return 0.0f;
         return float((i * 53 + j * 17) % 300 - 150) + ((i + j) % 11 == 0 ? 9000.0f : 0.0f);
     }},
    {"floatHeightsWithZerosOfBothSigns",
     {0, 15, 15, 0},
     16,
     16,
     true,
     1.0f,
     [](int i, int j) {
         if ((i + j) % 5 == 0)
             return (i % 2) ? -0.0f : 0.0f;
         return float(i) * 0.37f - float(j) * 1.11f;
     }},
    {"floatHeightsWithInfinitiesAndNaN",
     {0, 11, 11, 0},
     12,
     12,
     true,
     1.0f,
     [](int i, int j) {
         if ((i * 5 + j) % 11 == 0)
             return std::numeric_limits<float>::infinity();
         if ((i + j * 3) % 13 == 0)
             return std::numeric_limits<float>::quiet_NaN();
         return float(i - j) * 2.5f;
     }},
    {"int16WithNegativeVerticalScale",
     {0, 9, 9, 0},
     10,
     10,
     false,
     -2.0f,
     [](int i, int j) { return float((i * 7 + j * 5) % 9 - 4); }},
    {"int16WithVerticalScale",
     {0, 9, 9, 0},
     10,
     10,
     false,
     0.3048f,
     [](int i, int j) { return float(i * 13 - j * 29); }},
    // Extents that are not the node indices: whole positions fall between
    // nodes and are interpolated.
    {"extentsBeyondTheNodes",
     {-3.5, 40.0, 30.25, 2.0},
     12,
     9,
     true,
     1.0f,
     [](int i, int j) { return float(i * i) - float(j) * 3.5f; }},
    // int16 heights whose whole positions fall on every other node: a node's
    // neighbours are two nodes away.
    {"int16EveryOtherNode",
     {0, 9, 9, 0},
     19,
     19,
     false,
     1.0f,
     [](int i, int j) { return float((i * 31 + j * 7) % 200 - 90); }},
    // Float heights of every kind on a grid wider than the fill's runs:
    // rolling land, cliffs, huge steps, subnormal and zero heights.
    {"floatHeightsOfEveryKind",
     {0, 8, 70, 0},
     71,
     9,
     true,
     1.0f,
     [](int i, int j) {
         const uint32_t r = mixed(i, j);
         switch (r % 16) {
         case 0:
             return float(r % 2 ? 3e30 : -7e29);
         case 1:
             return r % 2 ? 0.0f : -0.0f;
         case 2:
             return float(r % 2 ? 1e-41 : -3e-39);
         case 3:
             return float(int(r % 20000) - 10000);
         default:
             return 150.0f + float(i) * 1.75f - float(j) * 0.6f + float(r % 1000) * 0.013f;
         }
     }},
    // Slopes around the tangents where the arc tangent's reduction changes
    // its way (tan 22.5, 67.5 and 78.75 degrees) and around 45 degrees.
    {"floatSlopesAtTheReductionEdges",
     {0, 11, 37, 0},
     38,
     12,
     true,
     1.0f,
     [](int i, int j) {
         const double tangents[] = {0.41421356237309503, 2.414213562373095, 5.027339492125848, 1.0};
         const double t = tangents[j % 4] * (1.0 + (j / 4 - 1) * 1e-7);
         return float(16.0 * t * i - 16.0 * tangents[(j + 1) % 4] * j);
     }},
    // Float heights with a vertical scale, zeros of both signs among them.
    {"floatHeightsWithVerticalScale",
     {0, 9, 40, 0},
     41,
     10,
     true,
     0.3048f,
     [](int i, int j) {
         if ((i * 5 + j * 3) % 13 == 0)
             return (i % 2) ? -0.0f : 0.0f;
         return float(i * 11 - j * 7) * 0.71f + float(mixed(i, j) % 100) * 0.01f;
     }},
    // A void and a NaN some rows into a float grid: the rows before them go
    // the short way, the rest node by node.
    {"floatHeightsWithAVoidAndANaNLater",
     {0, 13, 40, 0},
     41,
     14,
     true,
     1.0f,
     [](int i, int j) {
         if (i == 17 && j == 7)
             return -32768.0f;
         if (i == 3 && j == 11)
             return std::numeric_limits<float>::quiet_NaN();
         return float(i * i) * 0.25f - float(j) * 3.25f + 1.0f;
     }},
    // Extents that are the node indices, as on the map's grid, where for a
    // few positions x / 43 * 43 is not x in floating point (columns 7, 14,
    // 23, 28 and 31; rows 7, 14, 23 and 28 of 41): those fall next to their
    // node and break the blocks' runs.
    {"nodeIndicesOffTheirNodesInPlaces",
     {0, 41, 43, 0},
     44,
     42,
     true,
     1.0f,
     [](int i, int j) { return float(i * 3) * 1.37f - float(j * j) * 0.21f + 5.0f; }},
    {"oneColumn", {0, 7, 0, 0}, 1, 8, false, 1.0f, [](int, int j) { return float(j * 40); }},
    {"oneRow", {0, 0, 7, 0}, 8, 1, false, 1.0f, [](int i, int) { return float(i * -40); }},
};

class NodeSamplerMatches : public testing::TestWithParam<GridCase> {};

// Every property at every whole position of the grid and a ring around it is
// what the node property functions give, to the bit.
TEST_P(NodeSamplerMatches, everyPropertyEqualsTheNodePropertyFunctions) {
    const GridCase& c = GetParam();
    HeightGrid grid;
    ASSERT_TRUE(grid.create(c.extents, c.columns, c.rows, c.floatMode));
    for (int j = 0; j < c.rows; ++j)
        for (int i = 0; i < c.columns; ++i) {
            const float h = c.height(i, j);
            if (c.floatMode)
                grid.floatRow(j)[i] = h;
            else
                grid.shortRow(j)[i] = int16_t(h);
        }
    grid.setVerticalScale(c.verticalScale);
    const NodeSampler nodes(grid);
    for (long long y = -2; y < c.rows + 2; ++y) {
        for (long long x = -2; x < c.columns + 2; ++x) {
            const double dx = double(x), dy = double(y);
            SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
            EXPECT_TRUE(sameBits(nodes.height(x, y), nodeprops::height(grid, dx, dy)));
            EXPECT_TRUE(sameBits(nodes.slopeX(x, y), nodeprops::slopeX(grid, dx, dy)));
            EXPECT_TRUE(sameBits(nodes.slopeY(x, y), nodeprops::slopeY(grid, dx, dy)));
            EXPECT_TRUE(sameBits(nodes.nodeSlope(x, y), nodeprops::nodeSlope(grid, dx, dy)));
            EXPECT_TRUE(sameBits(nodes.nodeAbsSlope(x, y), nodeprops::nodeAbsSlope(grid, dx, dy)));
        }
    }
}

// A block of node properties holds, for every node of the block (steps of 1
// to 3, blocks reaching beyond the grid on every side), the height and the
// float32 node slope the one-node functions give.
TEST_P(NodeSamplerMatches, blocksHoldTheSameProperties) {
    const GridCase& c = GetParam();
    HeightGrid grid;
    ASSERT_TRUE(grid.create(c.extents, c.columns, c.rows, c.floatMode));
    for (int j = 0; j < c.rows; ++j)
        for (int i = 0; i < c.columns; ++i) {
            const float h = c.height(i, j);
            if (c.floatMode)
                grid.floatRow(j)[i] = h;
            else
                grid.shortRow(j)[i] = int16_t(h);
        }
    grid.setVerticalScale(c.verticalScale);
    const NodeSampler nodes(grid);
    struct Block {
        long long x0, y0, step;
        int columns, rows;
    };
    const Block blocks[] = {
        {-2, -2, 1, c.columns + 4, c.rows + 4},
        {1, 1, 1, c.columns - 2, c.rows - 2},
        {0, 1, 2, (c.columns + 1) / 2, (c.rows + 1) / 2},
        {-1, 0, 3, c.columns / 3 + 2, c.rows / 3 + 1},
        {2, 3, 1, 1, 1},
    };
    for (const Block& b : blocks) {
        if (b.columns < 1 || b.rows < 1)
            continue;
        SCOPED_TRACE(std::to_string(b.x0) + "," + std::to_string(b.y0) + " step " +
                     std::to_string(b.step));
        const size_t n = size_t(b.columns) * size_t(b.rows);
        std::vector<float> heights(n), slopes(n), onlySlopes(n), onlyHeights(n);
        nodes.fillBlock(b.x0, b.y0, b.step, b.columns, b.rows, heights.data(), slopes.data());
        nodes.fillBlock(b.x0, b.y0, b.step, b.columns, b.rows, nullptr, onlySlopes.data());
        nodes.fillBlock(b.x0, b.y0, b.step, b.columns, b.rows, onlyHeights.data(), nullptr);
        // Columns kept further apart than their length.
        const size_t stride = size_t(b.rows) + 5;
        std::vector<float> apartHeights(size_t(b.columns) * stride, 7.0f),
            apartSlopes(size_t(b.columns) * stride, 7.0f);
        nodes.fillBlock(b.x0, b.y0, b.step, b.columns, b.rows, apartHeights.data(),
                        apartSlopes.data(), stride);
        for (int a = 0; a < b.columns; ++a)
            for (int r = 0; r < b.rows; ++r) {
                const long long x = b.x0 + a * b.step, y = b.y0 + r * b.step;
                const size_t k = size_t(a) * size_t(b.rows) + size_t(r);
                SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
                EXPECT_TRUE(sameBits(heights[k], nodeprops::height(grid, double(x), double(y))));
                EXPECT_TRUE(sameBits(onlyHeights[k], heights[k]));
                EXPECT_TRUE(sameBits(apartHeights[size_t(a) * stride + size_t(r)], heights[k]));
                EXPECT_TRUE(sameBits(apartSlopes[size_t(a) * stride + size_t(r)], slopes[k]));
                const float slope =
                    static_cast<float>(nodeprops::nodeSlope(grid, double(x), double(y)));
                EXPECT_TRUE(sameBits(slopes[k], slope));
                EXPECT_TRUE(sameBits(onlySlopes[k], slope));
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Grids, NodeSamplerMatches, testing::ValuesIn(kGrids),
                         [](const testing::TestParamInfo<GridCase>& info) {
                             return std::string(info.param.label);
                         });

// Slopes that the fast arc tangent cannot decide (float(atan) lies too near
// the middle between two floats) take the exact way: heights are searched
// whose east-west tangent leaves nodeSlopes undecided, and a block over them
// still holds the one-node functions' slopes.
TEST(NodeSampler, slopesTheFastArcTangentLeavesOpenAreExact) {
    constexpr int kOpen = 12;
    // Row 1's even columns: each pair two apart gives node 2k + 1 an
    // undecided tangent; rows 0 and 2 are equal, so its Y slope is 0 (row
    // 3 is there for the corners of row 2).
    std::vector<float> even = {100.0f};
    float e = 103.0f;
    while (int(even.size()) <= kOpen) {
        double dx[64], dy[64] = {};
        float candidates[64];
        for (int m = 0; m < 64; ++m) {
            e = std::nextafter(e, 1e9f);
            candidates[m] = e;
            dx[m] = (double(e) - double(even.back())) / 32.0;
        }
        float out[64];
        const uint64_t open = arctangent::nodeSlopes(dx, dy, 64, out, 1);
        if (open) {
            even.push_back(candidates[std::countr_zero(open)]);
            e = even.back() + float(even.size() % 5) + 2.0f;
        }
    }
    const int columns = 2 * kOpen + 1;
    HeightGrid grid;
    ASSERT_TRUE(grid.create({0, 3, double(columns - 1), 0}, columns, 4, true));
    for (int i = 0; i < columns; ++i) {
        grid.floatRow(1)[i] = i % 2 ? 75.0f + float(i) : even[size_t(i / 2)];
        grid.floatRow(0)[i] = grid.floatRow(2)[i] = grid.floatRow(3)[i] = 40.0f + float(i);
    }
    const NodeSampler nodes(grid);
    std::vector<float> heights(static_cast<size_t>(columns)), slopes(static_cast<size_t>(columns));
    nodes.fillBlock(0, 1, 1, columns, 1, heights.data(), slopes.data());
    for (int i = 0; i < columns; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(sameBits(heights[size_t(i)], nodeprops::height(grid, i, 1)));
        EXPECT_TRUE(sameBits(slopes[size_t(i)], float(nodeprops::nodeSlope(grid, i, 1))));
    }
}

// Steep int16 steps beyond the arc tangent table still match.
TEST(NodeSampler, stepsBeyondTheTableMatchToo) {
    HeightGrid grid;
    ASSERT_TRUE(grid.create({0, 2, 2, 0}, 3, 3, false));
    const int16_t heights[3][3] = {{-30000, 0, 30000}, {5, 200, -7}, {32000, 1, -32000}};
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
            grid.shortRow(j)[i] = heights[j][i];
    const NodeSampler nodes(grid);
    EXPECT_TRUE(sameBits(nodes.slopeX(1, 1), nodeprops::slopeX(grid, 1, 1)));
    EXPECT_TRUE(sameBits(nodes.slopeY(1, 1), nodeprops::slopeY(grid, 1, 1)));
    EXPECT_TRUE(sameBits(nodes.nodeSlope(1, 1), nodeprops::nodeSlope(grid, 1, 1)));
}

} // namespace
