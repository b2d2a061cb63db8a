/*
 * Checks the height grid through its public calls: create fills every node with the void height,
 * spacing and area extents follow from the node extents and counts, and what is read back depends
 * on int16 or float storage and the vertical scale. Sampling is bilinear, with void rules at edges
 * and gaps, and a gap tolerant variant falls back to three corners. Each test creates a grid
 * first, writes nodes with setValue or setFloatValue, then reads them back through value,
 * floatValue, sample or the height extents. The tests call computeHeightExtents after each change
 * before reading heightExtents. The row sampler must match the single-point sampler bit for bit.
 */
#include "heightgrid/heightgrid.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// The void height as a float, since floatValue and sample report void in this form.
constexpr float kVoid = float(kVoidHeight);

// A 3 x 3 float grid over (0..2, 0..2):
//   row 2:  6  7  8
//   row 1:  3  4  5
//   row 0:  0  1  2
HeightGrid smallGrid() {
    HeightGrid g;
    // Extents go left, top, right, bottom, so the nodes sit at whole coordinates 0, 1, 2 on both
    // axes. Float storage keeps the values exact, so the sample results below are exact blends.
    g.create({0.0, 2.0, 2.0, 0.0}, 3, 3, true);
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
            g.setFloatValue(i, j, float(j * 3 + i));
    return g;
}

// Both storage modes are checked: value and floatValue must both report void for every node, and
// the extents are void until they are computed.
TEST(HeightGrid, createMakesEveryNodeVoidWithUnitScale) {
    for (bool floatMode : {false, true}) {
        HeightGrid g;
        ASSERT_TRUE(g.create({10.0, 40.0, 30.0, 20.0}, 4, 3, floatMode));
        EXPECT_EQ(g.dimensions(), (GridSize{4, 3}));
        EXPECT_EQ(g.isFloat(), floatMode);
        EXPECT_EQ(g.verticalScale(), 1.0f);
        EXPECT_EQ(g.heightExtents().lowest, kVoid);
        EXPECT_EQ(g.heightExtents().highest, kVoid);
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 4; ++i) {
                EXPECT_EQ(g.value(i, j), kVoidHeight);
                EXPECT_EQ(g.floatValue(i, j), kVoid);
            }
    }
}

// A zero column count makes create fail and leave the grid empty. Sampling that empty grid still
// answers void.
TEST(HeightGrid, createRefusesAnEmptySize) {
    HeightGrid g;
    EXPECT_FALSE(g.create({0, 1, 1, 0}, 0, 5, false));
    EXPECT_TRUE(g.isEmpty());
    EXPECT_EQ(g.sample(0.5, 0.5), kVoid);
}

// Worked example: spacing x = (400 - 100) / (4 - 1) = 100 and y = (260 - 200) / (3 - 1) = 30. The
// area reaches half a spacing past the outer nodes: 100 - 50 = 50, 400 + 50 = 450, 200 - 15 = 185,
// 260 + 15 = 275.
TEST(HeightGrid, spacingAndAreaExtents) {
    HeightGrid g;
    g.create({100.0, 260.0, 400.0, 200.0}, 4, 3, false);
    EXPECT_DOUBLE_EQ(g.spacing().x, 100.0);
    EXPECT_DOUBLE_EQ(g.spacing().y, 30.0);
    const GridExtents area = g.areaExtents();
    EXPECT_DOUBLE_EQ(area.left, 50.0);
    EXPECT_DOUBLE_EQ(area.right, 450.0);
    EXPECT_DOUBLE_EQ(area.bottom, 185.0);
    EXPECT_DOUBLE_EQ(area.top, 275.0);
}

// With every node void, computeHeightExtents finds no value and keeps its search start values, so
// lowest is above highest when there is no data.
TEST(HeightGrid, gridWithoutDataReportsTheSearchStartValues) {
    HeightGrid g;
    g.create({0, 1, 1, 0}, 2, 2, false);
    g.computeHeightExtents();
    EXPECT_EQ(g.heightExtents().lowest, 100000.0f);
    EXPECT_EQ(g.heightExtents().highest, -100000.0f);
}

// Node (1,1) stays void and is skipped. After scale 0.5, the stored 100, -20 and 300 report as 50,
// -10 and 150, so the extents become -10 and 150.
TEST(HeightGrid, heightExtentsSkipVoidAndApplyTheVerticalScale) {
    HeightGrid g;
    g.create({0, 1, 1, 0}, 2, 2, false);
    g.setValue(0, 0, 100);
    g.setValue(1, 0, -20);
    g.setValue(0, 1, 300);
    g.computeHeightExtents();
    EXPECT_EQ(g.heightExtents().lowest, -20.0f);
    EXPECT_EQ(g.heightExtents().highest, 300.0f);
    g.setVerticalScale(0.5f);
    g.computeHeightExtents();
    EXPECT_EQ(g.heightExtents().lowest, -10.0f);
    EXPECT_EQ(g.heightExtents().highest, 150.0f);
}

// One write through setFloatValue into node (1,1), with what floatValue and value must read back
// after storage and scaling.
struct ValueCase {
    const char* name;
    bool floatMode;
    float verticalScale;
    float written; // through setFloatValue
    float expectFloat;
    int expectValue;
};

// Worked example: with scale 0.3048, 100 / 0.3048 = 328.08 stores as 328 and reads back as 328 x
// 0.3048 = 99.97, so value gives 99. Clamping is symmetric at plus and minus 32767. Void passes
// through unscaled in both modes.
TEST(HeightGrid, storesAndReadsValuesByStorageAndScale) {
    const ValueCase cases[] = {
        {"int16 truncates toward zero", false, 1.0f, -2.7f, -2.0f, -2},
        {"int16 positive truncates", false, 1.0f, 12.9f, 12.0f, 12},
        {"float keeps fractions", true, 1.0f, -2.7f, -2.7f, -2},
        {"void stays void in int16", false, 0.3048f, kVoid, kVoid, kVoidHeight},
        {"void stays void in float", true, 2.0f, kVoid, kVoid, kVoidHeight},
        // 100 / 0.3048 = 328.08 -> 328 stored, read as 328 x 0.3048
        {"int16 divides by the vertical scale", false, 0.3048f, 100.0f, 328 * 0.3048f, 99},
        {"int16 clamps above the range", false, 1.0f, 40000.0f, 32767.0f, 32767},
        {"int16 clamps below the range", false, 1.0f, -40000.0f, -32767.0f, -32767},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.name);
        HeightGrid g;
        g.create({0, 1, 1, 0}, 2, 2, c.floatMode);
        g.setVerticalScale(c.verticalScale);
        g.setFloatValue(1, 1, c.written);
        EXPECT_FLOAT_EQ(g.floatValue(1, 1), c.expectFloat);
        EXPECT_EQ(g.value(1, 1), c.expectValue);
    }
}

// With scale 2, 101 / 2 = 50.5 stores as 50 and reads back as 100. The void value skips the
// division, so it reads back as void rather than as half of it.
TEST(HeightGrid, setValueDividesByTheVerticalScale) {
    HeightGrid g;
    g.create({0, 1, 1, 0}, 2, 2, false);
    g.setVerticalScale(2.0f);
    g.setValue(0, 0, 101);
    EXPECT_EQ(g.value(0, 0), 100); // stored 50
    g.setValue(1, 0, int16_t(kVoidHeight));
    EXPECT_EQ(g.value(1, 0), kVoidHeight);
}

// Bounds are checked on both axes: node (2,2) holds 8, and any index below 0 or equal to the count
// of 3 gives void.
TEST(HeightGrid, floatValueSafeIsVoidOutside) {
    const HeightGrid g = smallGrid();
    EXPECT_EQ(g.floatValueSafe(2, 2), 8.0f);
    EXPECT_EQ(g.floatValueSafe(-1, 0), kVoid);
    EXPECT_EQ(g.floatValueSafe(0, 3), kVoid);
    EXPECT_EQ(g.floatValueSafe(3, 0), kVoid);
}

// Scaling by 2.256 turns 1000 into 2256 in both modes. Scaling by 0 zeroes real heights but leaves
// void nodes void, so void is never multiplied like an ordinary height.
TEST(HeightGrid, scaleHeightsMultipliesEveryNonVoidNode) {
    for (bool floatMode : {false, true}) {
        SCOPED_TRACE(floatMode ? "float" : "int16");
        HeightGrid g;
        g.create({0, 1, 1, 0}, 2, 1, floatMode);
        g.setFloatValue(0, 0, 1000.0f);
        g.scaleHeights(2.256f);
        EXPECT_FLOAT_EQ(g.floatValue(0, 0), 2256.0f);
        EXPECT_EQ(g.floatValue(1, 0), kVoid);
        g.scaleHeights(0.0f);
        EXPECT_EQ(g.floatValue(0, 0), 0.0f);
        EXPECT_EQ(g.floatValue(1, 0), kVoid);
    }
}

// A point in grid coordinates and the sample expected there.
struct SampleCase {
    const char* name;
    double x, y;
    float expect;
};

TEST(HeightGrid, sampleIsBilinearWithEdgesAndVoids) {
    const HeightGrid g = smallGrid();
    const SampleCase cases[] = {
        {"on a node", 1.0, 1.0, 4.0f},
        {"centre of a square", 0.5, 0.5, 2.0f},
        {"quarter along x", 0.25, 0.0, 0.25f},
        {"last column interpolates by y only", 2.0, 0.5, 3.5f},
        {"last row interpolates by x only", 1.5, 2.0, 7.5f},
        {"north-east corner node", 2.0, 2.0, 8.0f},
        {"beyond east", 3.1, 1.0, kVoid},
        {"beyond north", 1.0, 3.5, kVoid},
        {"more than one node west", -1.5, 1.0, kVoid},
    };
    for (const SampleCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FLOAT_EQ(g.sample(c.x, c.y), c.expect);
    }
}

// Any void corner of the square around the point voids the sample: (0.5, 0.5) and (1.5, 1.5) both
// use node (1,1). A point on the last column blends only the nodes below and above, so voiding
// (2,1) spoils (2, 0.5) but not the square at (0.5, 0.5).
TEST(HeightGrid, sampleIsVoidWhenANeededNodeIsVoid) {
    HeightGrid g = smallGrid();
    g.setFloatValue(1, 1, kVoid);
    EXPECT_EQ(g.sample(0.5, 0.5), kVoid);
    EXPECT_EQ(g.sample(1.5, 1.5), kVoid);
    // The last column only needs (2,1) and (2,2).
    EXPECT_FLOAT_EQ(g.sample(2.0, 1.0), 5.0f);
    HeightGrid h = smallGrid();
    h.setFloatValue(2, 1, kVoid);
    EXPECT_EQ(h.sample(2.0, 0.5), kVoid);
    EXPECT_FLOAT_EQ(h.sample(0.5, 0.5), 2.0f);
}

// One void corner makes the sample the mean of the other three, (0 + 1 + 3) / 3. It is written as
// the sum times 0.33333334 so that it matches the float result exactly.
TEST(HeightGrid, sampleGapTolerantFallsBackToThreeCorners) {
    HeightGrid g = smallGrid();
    g.setFloatValue(1, 1, kVoid);
    // Corners (0,0)=0, (1,0)=1, (0,1)=3 remain: their sum x 0.33333334.
    EXPECT_FLOAT_EQ(g.sampleGapTolerant(0.5, 0.5), 4.0f * 0.33333334f);
    // Two void corners give void.
    g.setFloatValue(0, 1, kVoid);
    EXPECT_EQ(g.sampleGapTolerant(0.5, 0.5), kVoid);
    // Away from voids it is the plain sample.
    EXPECT_FLOAT_EQ(smallGrid().sampleGapTolerant(0.5, 0.5), 2.0f);
}

// Worked values: at x = 2.4 the square reaches column 3 outside the grid, leaving two corners. At
// -1.6, trunc(-1.1) = -1. At (-0.5, -0.5), the first square's heights follow x + 3y, so
// extrapolation gives -0.5 - 1.5 = -2.
TEST(HeightGrid, sampleGapTolerantReachesHalfANodeBeyondTheEdges) {
    const HeightGrid g = smallGrid();
    // Half a node east of the last column: (2,1), (2,2) valid, (3,*) outside,
    // so only two corners: void.
    EXPECT_EQ(g.sampleGapTolerant(2.4, 1.0), kVoid);
    // trunc(fx + 0.5) below 0, i.e. more than one and a half nodes west:
    // void straight away.
    EXPECT_EQ(g.sampleGapTolerant(-1.6, 1.0), kVoid);
    // Half a node west and south of node (0,0) extrapolates from the four
    // nodes of the first square (fx = fy = -0.5).
    EXPECT_FLOAT_EQ(g.sampleGapTolerant(-0.5, -0.5), -2.0f);
}

// Uses a 9 x 6 grid with uneven extents, two void nodes and, in int16 mode, a vertical scale.
// sampleColumns prepares the x positions once, then each sampleRow call fills one float per x for
// one y.
TEST(HeightGrid, sampleRowGivesExactlyWhatSampleGives) {
    for (bool floatMode : {false, true}) {
        SCOPED_TRACE(floatMode ? "float" : "int16 with a vertical scale");
        HeightGrid g;
        g.create({-3.5, 20.25, 41.0, 7.0}, 9, 6, floatMode);
        if (!floatMode)
            g.setVerticalScale(0.3048f);
        for (int j = 0; j < 6; ++j)
            for (int i = 0; i < 9; ++i)
                g.setFloatValue(i, j, float(i * 37 % 11) * 13.7f - j * 2.3f);
        // One void lies inside the grid and one at the north-east corner node, so both samplers
        // must void the same points.
        g.setFloatValue(4, 2, float(kVoidHeight));
        g.setFloatValue(8, 5, float(kVoidHeight));
        std::vector<double> xs;
        // Step 127 lands on the east edge (44.5 is the width), so k from -3 to 130 runs three
        // steps past each side.
        for (int k = -3; k <= 130; ++k)
            xs.push_back(-3.5 + k * 44.5 / 127.0);
        std::vector<double> ys;
        // Step 63 lands on the north edge (13.25 is the height), so k from -2 to 70 runs past the
        // south and north edges.
        for (int k = -2; k <= 70; ++k)
            ys.push_back(7.0 + k * 13.25 / 63.0);
        // Adds the exact north and east edges, which the stepped positions can miss by rounding.
        ys.push_back(20.25);
        xs.push_back(41.0);
        std::vector<float> row(xs.size());
        const HeightGrid::SampleColumns columns = g.sampleColumns(xs.data(), int(xs.size()));
        for (double y : ys) {
            g.sampleRow(columns, y, row.data());
            for (size_t k = 0; k < xs.size(); ++k) {
                const float expect = g.sample(xs[k], y);
                // Bit for bit: the import must not depend on which one it uses.
                EXPECT_EQ(std::memcmp(&row[k], &expect, sizeof(float)), 0)
                    << "at (" << xs[k] << ", " << y << "): " << row[k] << " vs " << expect;
            }
        }
    }
}

// One char per column, set to 1 where any node in that column is void: voiding (2,1) marks only
// column 2 and makes hasVoids true.
TEST(HeightGrid, columnsWithVoidsMarksEachColumnHoldingAVoid) {
    HeightGrid g = smallGrid();
    EXPECT_EQ(g.columnsWithVoids(), (std::vector<char>{0, 0, 0}));
    EXPECT_FALSE(g.hasVoids());
    g.setFloatValue(2, 1, kVoid);
    EXPECT_EQ(g.columnsWithVoids(), (std::vector<char>{0, 0, 1}));
    EXPECT_TRUE(g.hasVoids());
}

// The reference passes as the fifth argument to create. One grid's reference can feed another
// grid's create and still match a geographic WGS84 reference.
TEST(HeightGrid, keepsACopyOfTheSpatialReference) {
    OGRSpatialReference wgs84;
    wgs84.SetWellKnownGeogCS("WGS84");
    HeightGrid a;
    a.create({0, 1, 1, 0}, 2, 2, false, wgs84);
    HeightGrid b;
    b.create({0, 1, 1, 0}, 2, 2, false, a.spatialReference());
    EXPECT_TRUE(b.spatialReference().IsSame(&wgs84));
    EXPECT_TRUE(b.spatialReference().IsGeographic());
}

} // namespace
