// Node properties over small height grids built here.

#include "rules/nodeproperties.h"

#include "gridtesting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace {

TEST(NodePropertiesTest, heightIsTheBilinearSample) {
    const HeightGrid grid = makeGrid(3, 3, [](int i, int j) { return float(10 * i + j); });
    // Node (1, 2) holds 10 * 1 + 2 = 12. At x = 0.5 the sample lies halfway between nodes holding
    // 0 and 10, which gives 5. Position (5, 5) lies outside the 3 x 3 grid and reads -32768.
    EXPECT_EQ(nodeprops::height(grid, 1, 2), 12.0);
    EXPECT_EQ(nodeprops::height(grid, 0.5, 0), 5.0);
    EXPECT_EQ(nodeprops::height(grid, 5, 5), -32768.0);
}

TEST(NodePropertiesTest, riseOf32UnitsBetweenNeighboursIs45Degrees) {
    // 16 height units per node step: 32 units (256 game units) between the
    // west and the east neighbour.
    const HeightGrid grid = makeGrid(5, 5, [](int i, int) { return float(16 * i); });
    // The west neighbour holds 16 and the east neighbour 48. A rise of 32 over the two-node span
    // is a tangent of exactly 1, so slopeX is atan(1).
    EXPECT_DOUBLE_EQ(nodeprops::slopeX(grid, 2, 2), std::atan(1.0));
    EXPECT_NEAR(nodeprops::radToDeg(float(nodeprops::slopeX(grid, 2, 2))), 45.0, 1e-5);
    EXPECT_EQ(nodeprops::slopeY(grid, 2, 2), 0.0);
    // nodeSlope is the mean of slopeX and slopeY, here (atan(1) + 0) / 2. The tolerance allows for
    // slopeX being rounded to float before the mean is taken.
    EXPECT_NEAR(nodeprops::nodeSlope(grid, 2, 2), std::atan(1.0) / 2, 1e-7);
}

TEST(NodePropertiesTest, edgeNodesHaveNoSlopeAcrossTheEdge) {
    const HeightGrid grid = makeGrid(5, 5, [](int i, int j) { return float(16 * i + 8 * j); });
    struct Case {
        double x, y;
        bool hasSlopeX, hasSlopeY;
    };
    // A node on the west or east edge (x 0 or 4) lacks an X neighbour and reads slopeX 0. A node
    // with y 0 or 4 reads slopeY 0 the same way. The corner lacks both, and the centre has both.
    const Case cases[] = {
        {0, 2, false, true}, {4, 2, false, true},  {2, 0, true, false},
        {2, 4, true, false}, {0, 0, false, false}, {2, 2, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        EXPECT_EQ(nodeprops::slopeX(grid, c.x, c.y) != 0.0, c.hasSlopeX);
        EXPECT_EQ(nodeprops::slopeY(grid, c.x, c.y) != 0.0, c.hasSlopeY);
    }
}

TEST(NodePropertiesTest, landRisingNorthwardHasNegativeSlope) {
    const HeightGrid grid = makeGrid(5, 5, [](int, int j) { return float(4 * j); });
    // Heights grow with j, northward, yet slopeY comes out negative. Because slopeX is 0 here, the
    // absolute slope is the negated node slope to the bit.
    EXPECT_LT(nodeprops::slopeY(grid, 2, 2), 0.0);
    EXPECT_LT(nodeprops::nodeSlope(grid, 2, 2), 0.0);
    EXPECT_GT(nodeprops::nodeAbsSlope(grid, 2, 2), 0.0);
    EXPECT_EQ(nodeprops::nodeAbsSlope(grid, 2, 2), -nodeprops::nodeSlope(grid, 2, 2));
}

TEST(NodePropertiesTest, equalRisesEastwardAndNorthwardCancel) {
    const HeightGrid grid = makeGrid(5, 5, [](int i, int j) { return float(16 * i + 16 * j); });
    // slopeX and slopeY have the same magnitude and opposite signs, so their mean is close to
    // zero.
    EXPECT_GT(nodeprops::slopeX(grid, 2, 2), 0.0);
    EXPECT_LT(nodeprops::slopeY(grid, 2, 2), 0.0);
    // Only the float32 rounding of slopeX remains.
    EXPECT_NEAR(nodeprops::radToDeg(float(nodeprops::nodeSlope(grid, 2, 2))), 0.0, 1e-5);
}

TEST(NodePropertiesTest, slopeOutsideTheGridIsZero) {
    const HeightGrid grid = makeGrid(5, 5, [](int i, int) { return float(16 * i); });
    // Positions off the 5 x 5 grid give a zero slope, whether they are off on one axis or on both.
    EXPECT_EQ(nodeprops::nodeSlope(grid, -1, 2), 0.0);
    EXPECT_EQ(nodeprops::nodeSlope(grid, 2, 5), 0.0);
    EXPECT_EQ(nodeprops::nodeAbsSlope(grid, 7, 7), 0.0);
}

TEST(NodePropertiesTest, nodeSlopeRoundsSlopeXToFloat) {
    const HeightGrid grid = makeGrid(5, 5, [](int i, int j) { return float(3 * i * i + 5 * j); });
    // Rebuilds the mean the way nodeSlope forms it: slopeX rounded through float, slopeY kept as a
    // double, the sum halved. Exact equality pins down that rounding step.
    const double expected =
        (double(float(nodeprops::slopeX(grid, 2, 2))) + nodeprops::slopeY(grid, 2, 2)) * 0.5;
    EXPECT_EQ(nodeprops::nodeSlope(grid, 2, 2), expected);
}

TEST(NodePropertiesTest, angleConversions) {
    EXPECT_DOUBLE_EQ(nodeprops::degToRad(180.0f), kPi);
    EXPECT_DOUBLE_EQ(nodeprops::degToRad(90.0f), kPi / 2);
    // The argument is a float32: pi loses its last digits first.
    EXPECT_NEAR(nodeprops::radToDeg(float(kPi)), 180.0, 1e-5);
    // radToDeg widens its float argument to double, multiplies by 180 and divides by pi, in that
    // order. Exact equality fixes the order of those operations.
    EXPECT_EQ(nodeprops::radToDeg(float(kPi)), double(float(kPi)) * 180.0 / kPi);
}

} // namespace
