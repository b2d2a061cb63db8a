/*
 * Tests MapGenerator::importGrid, which turns a source HeightGrid into an int16 height grid of 64
 * nodes per cell, with a placement store of the same size. Each test builds a float source through
 * a height function, applies the import dialog's defaults and then changes only the settings under
 * test. The tests check how heights are scaled into a range, the log written to stdout, how cell
 * counts follow the source size and aspect, how void samples are filled, where each node samples
 * the source, and that a second import replaces the first. Stdout is captured around every import;
 * it is compared when a test checks the log and otherwise thrown away.
 */
#include "generator/mapgenerator.h"
#include "heightgrid/heightgrid.h"
#include "plugin/placementstore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>

namespace {

// The void height as a float, for marking source nodes void through setFloatValue.
constexpr float V = float(kVoidHeight);

// A float source of columns x rows nodes over (0..columns-1, 0..rows-1).
HeightGrid source(int columns, int rows, const std::function<float(int, int)>& height) {
    // The extents run from 0 to columns - 1 and rows - 1, so node spacing is 1 in both directions.
    HeightGrid g;
    g.create({0.0, double(rows - 1), double(columns - 1), 0.0}, columns, rows, true);
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < columns; ++i)
            g.setFloatValue(i, j, height(i, j));
    return g;
}

// The import dialog's defaults.
void dialogDefaults(MapSettings& s) {
    s.baseHeight = -2048;
    s.maxHeight = 16000.0f;
    s.useMapHeightLimits = true;
    s.cellsX = 0;
    s.cellsY = 0;
    s.keepAspectRatio = true;
    s.smoothing = false;
}

// The constructor's values differ from dialogDefaults (base height -256 against -2048, map limits
// off against on), and a new map has no grid, store, rules or map file.
TEST(TesMap, newMapHasTheConstructorSettings) {
    MapGenerator map;
    const MapSettings& s = map.settings();
    EXPECT_EQ(s.cellName, "My Cell");
    EXPECT_EQ(s.baseHeight, -256);
    EXPECT_EQ(s.maxHeight, -1.0f);
    EXPECT_EQ(s.cellsX, 0);
    EXPECT_EQ(s.cellsY, 0);
    EXPECT_EQ(s.cellOriginX, 0);
    EXPECT_EQ(s.cellOriginY, 0);
    EXPECT_TRUE(s.keepAspectRatio);
    EXPECT_TRUE(s.showElevationLines);
    EXPECT_TRUE(s.showSeaLevel);
    EXPECT_FALSE(s.useMapHeightLimits);
    EXPECT_FALSE(s.smoothing);
    EXPECT_FALSE(s.invertElevation);
    EXPECT_EQ(map.heightGrid(), nullptr);
    EXPECT_EQ(map.placementStore(), nullptr);
    EXPECT_EQ(map.rules(), nullptr);
    EXPECT_EQ(map.mapFile(), "");
}

// Node (c, r) of a 1 x 1 cell map samples exactly node (c, r) of a 65 x 65
// source, so the source's values can be followed through the scaling.
struct RangeCase {
    const char* name;
    bool mapLimits;
    int baseHeight;
    float maxHeight;
    float sourceLow;  // every node but (10, 10)
    float sourceHigh; // node (10, 10)
    int expectLow;    // height grid node (0, 0)
    int expectHigh;   // height grid node (10, 10)
};

TEST(ImportGrid, scalesHeightsIntoTheChosenRange) {
    // In the dialog-range cases the expected low end is the base height over 8 (-2048 gives -256,
    // 800 gives 100) and the top is 2000; stretching 0 to 1000 onto -256 to 2000 is a span of
    // 2256, a scale of 2.256.
    const RangeCase cases[] = {
        {"map limits 0 to 1000 keep the values", true, -2048, 16000, 0, 1000, 0, 1000},
        {"dialog range stretches 0 to 1000 by 2.256", false, -2048, 16000, 0, 1000, -256, 2000},
        {"map limits 200 to 1500 stay 200 to 1500", true, -2048, 16000, 200, 1500, 200, 1500},
        {"dialog range takes 200 to 1500 onto -256 to 2000", false, -2048, 16000, 200, 1500, -256,
         2000},
        {"max height 20000 is capped at 2000", false, 0, 20000, 0, 1000, 0, 2000},
        {"max height below the baseline becomes 2000", false, 800, 0, 0, 1000, 100, 2000},
        {"flat source with map limits", true, -2048, 16000, 500, 500, 500, 500},
        // low 3000 lies above the cap of 2000: the map keeps scale 1, never a negative one.
        {"map limits above the cap keep the relief upright", true, -2048, 16000, 3000, 5000, 3000,
         5000},
        {"flat source with the dialog range", false, -2048, 16000, 500, 500, -256, -256},
        {"a deep map spans its own range", true, -2048, 16000, -30000, 34000, -30000, 2000},
        // low 3000, scale 1: 3000 + 37000 lies above the int16 range and is clamped.
        {"heights above the int16 range are clamped", true, -2048, 16000, 3000, 40000, 3000, 32767},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        MapGenerator map;
        dialogDefaults(map.settings());
        map.settings().useMapHeightLimits = c.mapLimits;
        map.settings().baseHeight = c.baseHeight;
        map.settings().maxHeight = c.maxHeight;
        map.settings().cellsX = 1;
        map.settings().cellsY = 1;
        // The one high node is a spike the slope limit would ease; the
        // scaling is what is looked at here.
        map.setLimitSlopes(false);
        HeightGrid src = source(
            65, 65, [&](int i, int j) { return i == 10 && j == 10 ? c.sourceHigh : c.sourceLow; });
        testing::internal::CaptureStdout();
        // The log is read only to end the capture before the next case starts another one.
        ASSERT_TRUE(map.importGrid(src));
        testing::internal::GetCapturedStdout();
        const HeightGrid* g = map.heightGrid();
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->value(0, 0), c.expectLow);
        EXPECT_EQ(g->value(10, 10), c.expectHigh);
        // Node (11, 10) must stay low, so the spike reaches no neighbour once the slope limit is
        // off.
        EXPECT_EQ(g->value(11, 10), c.expectLow);
    }
}

TEST(ImportGrid, logsEveryStepInOrder) {
    MapGenerator map;
    dialogDefaults(map.settings());
    map.settings().useMapHeightLimits = false;
    HeightGrid src =
        source(65, 65, [](int i, int j) { return i == 10 && j == 10 ? 1000.0f : 0.0f; });
    testing::internal::CaptureStdout();
    ASSERT_TRUE(map.importGrid(src));
    const std::string log = testing::internal::GetCapturedStdout();
    // Spacing is 1 because each source is 65 nodes over a span of 64; NMAX 2256 is the 1000 range
    // times 2.256.
    EXPECT_EQ(log.substr(0, log.find("SLOPE LIMIT")), "Map is in FLOAT mode \n"
                                                      "ORIG SPACING X 1 Y 1\n"
                                                      "OMIN1 0 OMAX1 1000\n"
                                                      "SCALE 2.256 OMIN 0 OMAX 1000\n"
                                                      "SCALE 2.256 NMIN 0 NMAX 2256\n"
                                                      "DIM 65 x 65\n");
    // The spike of 2256 height units is eased by the slope limit; the last
    // line says how many nodes changed and by how much at most.
    MapGenerator unlimited;
    dialogDefaults(unlimited.settings());
    unlimited.settings().useMapHeightLimits = false;
    unlimited.setLimitSlopes(false);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(unlimited.importGrid(src));
    testing::internal::GetCapturedStdout();
    const HeightGrid& g = *map.heightGrid();
    const HeightGrid& before = *unlimited.heightGrid();
    int64_t changed = 0;
    int largest = 0;
    for (int j = 0; j < g.rows(); ++j) {
        for (int i = 0; i < g.columns(); ++i) {
            changed += g.value(i, j) != before.value(i, j);
            largest = std::max(largest, std::abs(g.value(i, j) - before.value(i, j)));
        }
    }
    // More than one node changes, so the spike's neighbours are raised as well as the spike
    // lowered.
    EXPECT_GT(changed, 1);
    EXPECT_EQ(log.substr(log.find("SLOPE LIMIT")), "SLOPE LIMIT " + std::to_string(changed) +
                                                       " nodes changed by at most " +
                                                       std::to_string(largest) + " height units\n");
}

TEST(ImportGrid, int16SourceLogsNoFloatMode) {
    MapGenerator map;
    dialogDefaults(map.settings());
    HeightGrid src;
    // The last argument false makes an int16 source, so the float-mode line must be absent.
    src.create({0, 9, 9, 0}, 10, 10, false);
    for (int j = 0; j < 10; ++j)
        for (int i = 0; i < 10; ++i)
            src.setValue(i, j, int16_t(i * 10));
    testing::internal::CaptureStdout();
    ASSERT_TRUE(map.importGrid(src));
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(log.find("FLOAT"), std::string::npos);
    // rfind from position 0 only matches at the start, so the log must open with the spacing line.
    EXPECT_EQ(log.rfind("ORIG SPACING X 1 Y 1\n", 0), 0u);
}

struct CellCase {
    const char* name;
    int columns, rows;  // source size
    int cellsX, cellsY; // settings before
    bool keepAspect;
    int expectX, expectY;
};

TEST(ImportGrid, cellCountsFollowTheSourceAndAspect) {
    // The table expects autosizing to round nodes / 64 up (300 gives 5, 150 gives 3) and keeping
    // the aspect to derive Y from X (5 x 150 / 300 = 2.5 gives 2), with each count held between 1
    // and 500.
    const CellCase cases[] = {
        {"300 x 150 autosized", 300, 150, 0, 0, false, 5, 3},
        {"300 x 150 autosized with aspect", 300, 150, 0, 0, true, 5, 2},
        {"four times taller, 4 cells across, Y 1", 100, 400, 4, 1, true, 4, 16},
        {"four times taller, 4 cells across, Y 7", 100, 400, 4, 7, true, 4, 16},
        {"Y 0 with aspect follows X", 100, 400, 4, 0, true, 4, 16},
        {"500 across, Y 0, with aspect", 4096, 4096, 500, 0, true, 500, 500},
        {"X 0 with aspect sizes from the map, Y ignored", 100, 400, 0, 9, true, 2, 8},
        {"Y 0 without aspect autosizes both", 100, 400, 4, 0, false, 2, 7},
        {"fixed counts without aspect", 300, 150, 3, 9, false, 3, 9},
        {"40 x 30 keeps one row", 40, 30, 0, 0, true, 1, 1},
        {"very wide source keeps one row", 1000, 10, 2, 2, true, 2, 1},
        {"2 x 2000 with aspect is held to 500 down", 2, 2000, 0, 0, true, 1, 500},
        {"40000 x 10 autosized is held to 500 across", 40000, 10, 0, 0, false, 500, 1},
        {"500 across and a taller source is held to 500 down", 100, 400, 500, 1, true, 500, 500},
    };
    for (const CellCase& c : cases) {
        SCOPED_TRACE(c.name);
        MapGenerator map;
        dialogDefaults(map.settings());
        map.settings().cellsX = c.cellsX;
        map.settings().cellsY = c.cellsY;
        map.settings().keepAspectRatio = c.keepAspect;
        HeightGrid src = source(c.columns, c.rows, [](int i, int j) { return float(i + j); });
        testing::internal::CaptureStdout();
        ASSERT_TRUE(map.importGrid(src));
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(map.settings().cellsX, c.expectX);
        EXPECT_EQ(map.settings().cellsY, c.expectY);
        // Both node counts and the grid's extents, which run from 0 to count - 1, follow the cell
        // counts at 64 nodes per cell, and the grid is int16 even for a float source.
        EXPECT_EQ(map.nodeCountX(), c.expectX * 64);
        EXPECT_EQ(map.nodeCountY(), c.expectY * 64);
        const HeightGrid* g = map.heightGrid();
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->dimensions(), (GridSize{c.expectX * 64, c.expectY * 64}));
        EXPECT_FALSE(g->isFloat());
        EXPECT_EQ(g->extents(),
                  (GridExtents{0.0, c.expectY * 64.0 - 1, c.expectX * 64.0 - 1, 0.0}));
        ASSERT_NE(map.placementStore(), nullptr);
        EXPECT_EQ(map.placementStore()->nodeCountX(), c.expectX * 64);
        EXPECT_EQ(map.placementStore()->nodeCountY(), c.expectY * 64);
    }
}

TEST(ImportGrid, cellCountsHeldToTheDialogRangeAreReported) {
    MapGenerator map;
    dialogDefaults(map.settings());
    // With aspect kept, 2 x 2000 asks for 1 x 1000 cells; the count held to 500 is reported on
    // stderr, captured apart from the log.
    HeightGrid src = source(2, 2000, [](int i, int j) { return float(i + j); });
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(map.importGrid(src));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Note: the map's size asks for 1 x 1000 cells; each count is held to 1 to 500, so "
              "the map gets 1 x 500 cells\n");
}

TEST(ImportGrid, voidSamplesRepeatTheLastGoodValueAcrossRowEnds) {
    // h = i + 10 j + 5, map limits: low 5, scale 1, so a node reads h.
    MapGenerator map;
    dialogDefaults(map.settings());
    map.settings().cellsX = 1;
    map.settings().cellsY = 1;
    HeightGrid src = source(65, 65, [](int i, int j) { return float(i + 10 * j + 5); });
    // Source node (0, 1) becomes void, and the nodes that sample it show how a void sample is
    // replaced.
    src.setFloatValue(0, 1, V);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(map.importGrid(src));
    testing::internal::GetCapturedStdout();
    const HeightGrid* g = map.heightGrid();
    // (0,0) needs the void node: nothing sampled yet, so low.
    EXPECT_EQ(g->value(0, 0), 5);
    // Node (1, 0) samples source (1, 0): 1 + 0 + 5 = 6.
    EXPECT_EQ(g->value(1, 0), 6);
    EXPECT_EQ(g->value(63, 0), 68);
    // (0,1) needs the void node too: the last good sample was (63, 0).
    EXPECT_EQ(g->value(0, 1), 68);
    // Sampling resumes normally after the void: 1 + 10 + 5 = 16.
    EXPECT_EQ(g->value(1, 1), 16);
}

TEST(ImportGrid, samplesTheSouthWestCornerOfEachStep) {
    // A 3 x 2 source into one cell: node c samples fx = c / 64 x 2.
    MapGenerator map;
    dialogDefaults(map.settings());
    map.settings().cellsX = 1;
    map.settings().cellsY = 1;
    map.settings().keepAspectRatio = false;
    HeightGrid src = source(3, 2, [](int i, int j) { return float(100 * i + 1000 * j); });
    testing::internal::CaptureStdout();
    ASSERT_TRUE(map.importGrid(src));
    testing::internal::GetCapturedStdout();
    const HeightGrid* g = map.heightGrid();
    // The expected values interpolate linearly between source nodes and truncate: node 16 samples
    // fx 0.5 and gets 50, and row 32 samples fy 0.5 and gets 500.
    EXPECT_EQ(g->value(0, 0), 0);
    EXPECT_EQ(g->value(16, 0), 50);
    EXPECT_EQ(g->value(32, 0), 100);
    EXPECT_EQ(g->value(63, 0), 196); // 63/32 x 100 = 196.875
    EXPECT_EQ(g->value(0, 32), 500);
}

TEST(ImportGrid, replacesTheMapAndItsStoreOnEachImport) {
    MapGenerator map;
    dialogDefaults(map.settings());
    HeightGrid first = source(300, 150, [](int, int) { return 1.0f; });
    HeightGrid second = source(70, 70, [](int, int) { return 1.0f; });
    testing::internal::CaptureStdout();
    ASSERT_TRUE(map.importGrid(first));
    // 300 source columns round up to 5 cells; cellsX goes back to 0 so that the second import
    // autosizes again.
    EXPECT_EQ(map.settings().cellsX, 5);
    map.settings().cellsX = 0;
    ASSERT_TRUE(map.importGrid(second));
    testing::internal::GetCapturedStdout();
    // 70 nodes round up to 2 cells, that is 128 nodes, and the grid and the store must both take
    // the new size.
    EXPECT_EQ(map.nodeCountX(), 128);
    EXPECT_EQ(map.nodeCountY(), 128);
    EXPECT_NE(map.placementStore(), nullptr);
    EXPECT_EQ(map.placementStore()->nodeCountX(), 128);
    EXPECT_EQ(map.heightGrid()->columns(), 128);
}

TEST(ImportGrid, invertElevationChangesNothing) {
    // Each call builds its own map and imports the same source, with only invertElevation changed.
    auto import = [](bool invert) {
        MapGenerator map;
        dialogDefaults(map.settings());
        map.settings().invertElevation = invert;
        HeightGrid src = source(80, 70, [](int i, int j) { return float(i * j % 97); });
        testing::internal::CaptureStdout();
        map.importGrid(src);
        testing::internal::GetCapturedStdout();
        std::vector<int> out;
        const HeightGrid* g = map.heightGrid();
        for (int j = 0; j < g->rows(); ++j)
            for (int i = 0; i < g->columns(); ++i)
                out.push_back(g->value(i, j));
        return out;
    };
    // The two imports must match node for node.
    EXPECT_EQ(import(false), import(true));
}

} // namespace
