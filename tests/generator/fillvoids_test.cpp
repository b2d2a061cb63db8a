#include "generator/mapgenerator.h"
#include "heightgrid/heightgrid.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr float V = float(kVoidHeight);

// A float grid from rows written north first, as they read on the page.
HeightGrid gridFromRows(const std::vector<std::vector<float>>& northFirst) {
    const int rows = int(northFirst.size());
    const int columns = int(northFirst[0].size());
    HeightGrid g;
    g.create({0.0, double(rows - 1), double(columns - 1), 0.0}, columns, rows, true);
    for (int k = 0; k < rows; ++k)
        for (int i = 0; i < columns; ++i)
            g.setFloatValue(i, rows - 1 - k, northFirst[size_t(k)][size_t(i)]);
    return g;
}

void expectGrid(const HeightGrid& g, const std::vector<std::vector<float>>& northFirst) {
    const int rows = int(northFirst.size());
    for (int k = 0; k < rows; ++k)
        for (int i = 0; i < int(northFirst[0].size()); ++i) {
            SCOPED_TRACE(testing::Message() << "node (" << i << ", " << rows - 1 - k << ")");
            EXPECT_FLOAT_EQ(g.floatValue(i, rows - 1 - k), northFirst[size_t(k)][size_t(i)]);
        }
}

std::vector<char> allPending(const HeightGrid& g) {
    return std::vector<char>(size_t(g.columns()), 1);
}

TEST(FillVoids, singleVoidGetsTheMeanOfItsNeighboursInTheFirstPass) {
    HeightGrid g = gridFromRows({{1, 2, 3}, {4, V, 6}, {7, 8, 9}});
    std::vector<char> pending = allPending(g);
    bool filled = false;
    EXPECT_TRUE(MapGenerator::fillVoidsPass(g, pending, filled));
    EXPECT_TRUE(filled);
    expectGrid(g, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
    EXPECT_EQ(pending, (std::vector<char>{0, 1, 0}));
    EXPECT_FALSE(MapGenerator::fillVoidsPass(g, pending, filled));
    EXPECT_EQ(pending, (std::vector<char>{0, 0, 0}));
}

TEST(FillVoids, aColumnRepairedInAPassFeedsTheNextColumn) {
    // Column 1: (10 x 3 + 20 x 2 + 30 x 2) / 7 = 130 / 7.
    // Column 2 sees it: (20 + 130/7 + 20 + 30 + 30 + 40 x 3) / 8.
    HeightGrid g = gridFromRows({{10, 20, 30, 40}, {10, V, V, 40}, {10, 20, 30, 40}});
    std::vector<char> pending = allPending(g);
    bool filled = false;
    EXPECT_TRUE(MapGenerator::fillVoidsPass(g, pending, filled));
    const float west = 130.0f / 7.0f;
    const float east = (20.0f + west + 20.0f + 30.0f + 30.0f + 120.0f) / 8.0f;
    expectGrid(g, {{10, 20, 30, 40}, {10, west, east, 40}, {10, 20, 30, 40}});
    EXPECT_FALSE(MapGenerator::fillVoidsPass(g, pending, filled));
}

TEST(FillVoids, aColumnReadsItsOwnRowsAsTheyWereBeforeThePass) {
    // Column 0 from south: void, void, 30; column 1 all 0. Row 1 of column 0
    // must not see row 0's new value: (30 + 0 + 0 + 0) / 4, not / 5.
    HeightGrid g = gridFromRows({{30, 0}, {V, 0}, {V, 0}});
    std::vector<char> pending = allPending(g);
    bool filled = false;
    EXPECT_TRUE(MapGenerator::fillVoidsPass(g, pending, filled));
    expectGrid(g, {{30, 0}, {7.5f, 0}, {0, 0}});
}

TEST(FillVoids, voidsWestOfTheDataTakeOnePassPerColumn) {
    HeightGrid g = gridFromRows({{V, V, V, 80}, {V, V, V, 40}});
    std::vector<char> pending = allPending(g);
    bool filled = false;

    EXPECT_TRUE(MapGenerator::fillVoidsPass(g, pending, filled));
    expectGrid(g, {{V, V, 60, 80}, {V, V, 60, 40}});
    EXPECT_TRUE(MapGenerator::fillVoidsPass(g, pending, filled));
    expectGrid(g, {{V, 60, 60, 80}, {V, 60, 60, 40}});
    EXPECT_TRUE(MapGenerator::fillVoidsPass(g, pending, filled));
    expectGrid(g, {{60, 60, 60, 80}, {60, 60, 60, 40}});
    EXPECT_FALSE(MapGenerator::fillVoidsPass(g, pending, filled));
    EXPECT_FALSE(filled);
}

TEST(FillVoids, fillVoidsRunsPassesUntilNoVoidIsLeft) {
    MapGenerator map;
    HeightGrid g = gridFromRows({{V, V, V, 80}, {V, V, V, 40}});
    EXPECT_TRUE(map.fillVoids(g));
    expectGrid(g, {{60, 60, 60, 80}, {60, 60, 60, 40}});
}

// fillVoids skips the void nodes a pass cannot fill; it must still give
// exactly what the passes give, node for node.
TEST(FillVoids, fillVoidsMatchesRepeatedPassesExactly) {
    unsigned seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7fff;
    };
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        const bool floatMode = round % 2 == 0;
        const int columns = 5 + int(next() % 40);
        const int rows = 5 + int(next() % 40);
        HeightGrid a;
        a.create({0, double(rows - 1), double(columns - 1), 0}, columns, rows, floatMode);
        for (int j = 0; j < rows; ++j)
            for (int i = 0; i < columns; ++i) {
                // A void block on the west side, scattered voids and holes.
                const bool westBlock = round % 3 == 0 && i < columns / 2 && j > 2;
                const bool scattered = next() % 100 < unsigned(20 + round * 5);
                if (!westBlock && !scattered)
                    a.setFloatValue(i, j, float(next() % 2000) / 7.0f - 50.0f);
            }
        HeightGrid b = a;
        MapGenerator map;
        const bool ok = map.fillVoids(a);
        std::vector<char> pending(size_t(columns), 1);
        bool filled = true;
        while (MapGenerator::fillVoidsPass(b, pending, filled) && filled) {
        }
        EXPECT_EQ(ok, filled || !b.hasVoids());
        for (int j = 0; j < rows; ++j)
            for (int i = 0; i < columns; ++i)
                ASSERT_EQ(a.floatValue(i, j), b.floatValue(i, j))
                    << "node (" << i << ", " << j << ")";
    }
}

TEST(FillVoids, gridWithoutAnyDataFailsInsteadOfLoopingForever) {
    MapGenerator map;
    HeightGrid g;
    g.create({0, 4, 4, 0}, 5, 5, false);
    EXPECT_FALSE(map.fillVoids(g));
    EXPECT_EQ(g.floatValue(2, 2), V);
}

TEST(FillVoids, int16GridsStoreTheMeanTruncated) {
    MapGenerator map;
    HeightGrid g;
    g.create({0, 0, 2, 0}, 3, 1, false);
    g.setValue(0, 0, 10);
    g.setValue(2, 0, 15);
    EXPECT_TRUE(map.fillVoids(g));
    EXPECT_EQ(g.value(1, 0), 12); // 12.5 truncated
}

TEST(SmoothGrid, writesEveryNodeInPlaceWestToEastAndSouthToNorth) {
    // Node (i, j) becomes the mean of itself and its west, south and
    // south-west neighbours as they are when it is reached, so the spike's
    // smoothed value feeds the nodes north and east of it.
    MapGenerator map;
    HeightGrid g = gridFromRows({
        {10, 10, 10, 10},
        {10, 10, 50, 10},
        {10, 10, 10, 10},
        {10, 10, 10, 10},
    });
    map.smoothGrid(g);
    expectGrid(g, {
                      {10, 10, 12.5f, 13.75f},
                      {10, 10, 20, 12.5f},
                      {10, 10, 10, 10},
                      {10, 10, 10, 10},
                  });
}

TEST(SmoothGrid, changesARealMapWithoutZerosOrVoids) {
    MapGenerator map;
    HeightGrid g = gridFromRows({{100, 200, 300}, {400, 500, 600}, {700, 800, 900}});
    map.smoothGrid(g);
    // (1,1) is the mean of (0,0) 700, (1,0) 800 as smoothed before it,
    // (0,1) 400 as smoothed, and itself 500: it must differ from 500.
    EXPECT_NE(g.floatValue(1, 1), 500.0f);
}

} // namespace
