// What the export writes into the land and cell records: height offsets and
// deltas, texture entries and references.

#include "exporttesting.h"

#include "generator/landbuilder.h"
#include "plugin/landrecord.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

using namespace exporttesting;

namespace {

// One expected result of encodeHeightOffset: the input height, the two high bytes of the four-byte
// VHGT offset, and the first delta that makes up what the offset cannot hold.
struct OffsetCase {
    int height;
    uint8_t byte2;
    uint8_t byte3;
    int firstDelta;
};

class HeightOffset : public ::testing::TestWithParam<OffsetCase> {};

// The outputs start at 99, so any that encodeHeightOffset leaves unwritten shows up as a mismatch
// instead of passing by chance.
TEST_P(HeightOffset, encodesTheCornerHeight) {
    const OffsetCase& c = GetParam();
    MapGenerator map;
    int8_t first = 99;
    uint8_t b2 = 99;
    uint8_t b3 = 99;
    map.encodeHeightOffset(c.height, first, b2, b3);
    EXPECT_EQ(b2, c.byte2);
    EXPECT_EQ(b3, c.byte3);
    EXPECT_EQ(first, c.firstDelta);
}

// Heights from -128 to 127 stay in the first delta and leave byte 2 at zero. Beyond that range the
// offset takes a coarse value and the delta takes the rest: 300 and 301 give the same bytes 96 43,
// with first delta 0 and 1.
INSTANTIATE_TEST_SUITE_P(
    Ranges, HeightOffset,
    ::testing::Values(OffsetCase{0, 0x00, 0x00, 0}, OffsetCase{100, 0x00, 0x00, 100},
                      OffsetCase{127, 0x00, 0x00, 127}, OffsetCase{-1, 0x00, 0x80, -1},
                      OffsetCase{-128, 0x00, 0x80, -128}, OffsetCase{128, 0x00, 0x43, 0},
                      OffsetCase{255, 0x7F, 0x43, 0}, OffsetCase{300, 0x96, 0x43, 0},
                      OffsetCase{301, 0x96, 0x43, 1}, OffsetCase{600, 0x16, 0x44, 0},
                      OffsetCase{1030, 0x80, 0x44, 6}, OffsetCase{2047, 0xFF, 0x44, 7},
                      OffsetCase{-300, 0x96, 0xC3, 0}, OffsetCase{-301, 0x96, 0xC3, -1},
                      // 2048 and beyond: the same cut of the float32, a larger rest.
                      OffsetCase{2048, 0x00, 0x45, 0}, OffsetCase{5000, 0x9C, 0x45, 8},
                      OffsetCase{-20000, 0x9C, 0xC6, -32}, OffsetCase{32767, 0xFF, 0x46, 127}),
    [](const ::testing::TestParamInfo<OffsetCase>& info) {
        // The test name is built from the height with its sign spelled out, because gtest
        // parameter names may not contain '-': for example -300 becomes "minus300" and 300 becomes
        // "height300".
        const int h = info.param.height;
        return (h < 0 ? "minus" : "height") + std::to_string(h < 0 ? -h : h);
    });

// This walks every int16 height except -32768. It rebuilds the offset as a float32 whose two low
// bytes are zero and checks the sum exactly in double. ASSERT stops at the first bad height, so a
// broken range reports only one line.
TEST(HeightOffsetAll, offsetPlusFirstDeltaIsTheHeightForEveryInt16Height) {
    MapGenerator map;
    for (int h = -32767; h <= 32767; ++h) {
        int8_t first = 0;
        uint8_t b2 = 0;
        uint8_t b3 = 0;
        map.encodeHeightOffset(h, first, b2, b3);
        const uint8_t bytes[4] = {0, 0, b2, b3};
        float f;
        std::memcpy(&f, bytes, 4);
        ASSERT_EQ(double(f) + first, double(h)) << "height " << h;
    }
}

// Nodes form 4x4 squares, and the squares form blocks of 4x4. An index is 16 times the block
// column, plus 64 times the block row, plus 4 times the square's row within the block, plus its
// column within the block. For (50, 17): square column 12 and row 4 give 48 + 64 + 0 + 0 = 112.
TEST(TextureSquare, indexFollowsTheGroupsOfFourByFour) {
    MapGenerator map;
    EXPECT_EQ(map.textureSquareIndex(0, 0), 0);
    EXPECT_EQ(map.textureSquareIndex(3, 3), 0);
    EXPECT_EQ(map.textureSquareIndex(4, 0), 1);
    EXPECT_EQ(map.textureSquareIndex(0, 4), 4);
    EXPECT_EQ(map.textureSquareIndex(16, 0), 16);
    EXPECT_EQ(map.textureSquareIndex(0, 16), 64);
    EXPECT_EQ(map.textureSquareIndex(50, 17), 112); // texture row 4, column 12
    EXPECT_EQ(map.textureSquareIndex(63, 63), 255);
}

// Exports the map to a scratch file and returns its records after the template.
std::vector<Record> exportRecords(MapGenerator& map, const std::string& name) {
    // scratchFolder clears the folder first, so tests that reuse a name ("flat" in each case)
    // never read an older file. Standard output is captured so the export's log does not print.
    // Parsing skips as many bytes as the template holds, so only the records the export adds come
    // back.
    const fs::path out = scratchFolder(name) / "out.esp";
    testing::internal::CaptureStdout();
    const bool ok = map.exportPlugin(out.string());
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ok);
    return records(readFile(out), templateBytes().size());
}

// The pointers point into rs, so the caller must keep that vector alive and unchanged for as long
// as it uses the result. Each test holds it in a named local for this reason.
std::vector<const Record*> lands(const std::vector<Record>& rs) {
    std::vector<const Record*> out;
    for (const Record& r : rs)
        if (r.tag == "LAND")
            out.push_back(&r);
    return out;
}

struct FlatCase {
    int height;
    std::vector<uint8_t> offset;
    int firstDelta;
};

// On a level map every node equals its neighbours, so each of the four lands carries only the
// corner height: the offset bytes plus the first delta. Every one of the other 4224 deltas must be
// zero.
TEST(LandHeights, flatMapsGiveTheOffsetAndFirstDeltaAndNoOtherDelta) {
    const FlatCase cases[] = {
        {0, {0x00, 0x00, 0x00, 0x00}, 0},     {100, {0x00, 0x00, 0x00, 0x00}, 100},
        {300, {0x00, 0x00, 0x96, 0x43}, 0},   {301, {0x00, 0x00, 0x96, 0x43}, 1},
        {1030, {0x00, 0x00, 0x80, 0x44}, 6},  {-300, {0x00, 0x00, 0x96, 0xC3}, 0},
        {-301, {0x00, 0x00, 0x96, 0xC3}, -1},
    };
    for (const FlatCase& c : cases) {
        SCOPED_TRACE(c.height);
        MapGenerator map;
        buildMap(map, 2, 2, [&](int, int) { return c.height; });
        originalLandBytes(map);
        const auto rs = exportRecords(map, "flat");
        const auto ls = lands(rs);
        ASSERT_EQ(ls.size(), 4u);
        for (const Record* land : ls) {
            const Heights h = heightsOf(*land);
            ASSERT_EQ(h.deltas.size(), 4225u);
            EXPECT_EQ(h.offset, c.offset);
            EXPECT_EQ(h.deltas[0], c.firstDelta);
            for (size_t k = 1; k < h.deltas.size(); ++k)
                ASSERT_EQ(h.deltas[k], 0) << "delta " << k;
        }
    }
}

// Heights rise by 2 per node eastward. Each vertex past column 0 holds the west step 2, and column
// 0 holds the step from the vertex south of it, which is 0. The east cell's column 64 has no node
// beyond the map, so it repeats column 63 with a step of 0.
TEST(LandHeights, eastWestRampGivesItsStepAndRepeatsTheEastColumnAndTheNorthRow) {
    MapGenerator map;
    buildMap(map, 2, 1, [](int x, int) { return 2 * x; });
    originalLandBytes(map);
    const auto rs1 = exportRecords(map, "ramp");
    const auto ls = lands(rs1);
    ASSERT_EQ(ls.size(), 2u);
    for (int cx = 0; cx < 2; ++cx) {
        const Heights h = heightsOf(*ls[size_t(cx)]);
        ASSERT_EQ(h.deltas.size(), 4225u);
        for (int r = 0; r <= 64; ++r) {
            for (int c = 0; c <= 64; ++c) {
                int expected = c == 0 ? 0 : 2;
                if (r == 0 && c == 0)
                    expected = 0; // corner 0 or 128: offset only
                if (cx == 1 && c == 64)
                    expected = 0; // no node east of the map
                ASSERT_EQ(h.deltas[size_t(r * 65 + c)], expected)
                    << "cell " << cx << " vertex (" << c << ", " << r << ")";
            }
        }
    }
    // The second cell starts at height 128: offset 128.0 (00 00 00 43).
    EXPECT_EQ(heightsOf(*ls[1]).offset, (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x43}));
}

// With height x + 3y, a west step is 1 and a south step is 3. The 2x2 cells give 2 x 65 = 130
// columns and rows, because vertex 64 of a cell and vertex 0 of the next cell both appear. The
// grid's first vertex and the map's last column are void.
TEST(LandHeights, deltaGridFollowsTheWalkRepeatsTheLastRowAndLeavesTheLastColumnVoid) {
    MapGenerator map;
    buildMap(map, 2, 2, [](int x, int y) { return x + 3 * y; });
    LandBuilder builder(map);
    ASSERT_TRUE(builder.buildDeltaGrid());
    const HeightGrid& d = builder.deltaGrid();
    ASSERT_EQ(d.columns(), 130);
    ASSERT_EQ(d.rows(), 130);
    // right() is the last column index: 128 nodes less one, plus one extra vertex for each of the
    // 2 cells, gives 129.
    EXPECT_EQ(d.right(), 128.0 - 1 + 2);
    EXPECT_EQ(d.value(0, 0), kVoidHeight);
    EXPECT_EQ(d.value(129, 5), kVoidHeight);
    // The north row of the north cells repeats the row south of it.
    EXPECT_EQ(d.value(65, 129), 0); // column 0: no step up
    EXPECT_EQ(d.value(5, 129), 1);
    EXPECT_EQ(d.value(129, 129), kVoidHeight);
    EXPECT_EQ(d.value(1, 0), 1);   // west step
    EXPECT_EQ(d.value(0, 1), 3);   // south step in column 0
    EXPECT_EQ(d.value(64, 10), 1); // vertex 64 reads node 64
    EXPECT_EQ(d.value(65, 10), 3); // column 0 of the next cell: south step
    // Row 65 is row 0 of the second cell row, and column 66 is vertex 1 of the east cell, so it
    // holds a west step.
    EXPECT_EQ(d.value(66, 65), 1);
}

// The height function mixes values of both signs and adds a jump of 200 above node row 100, so the
// deltas vary in each band. A band of 1 cell row must match rows cy*65 to cy*65+64 of the whole
// grid across all 3 x 65 = 195 columns.
TEST(LandHeights, deltaBandOfOneCellRowHoldsTheSameValuesAsTheWholeGrid) {
    MapGenerator map;
    buildMap(map, 3, 3,
             [](int x, int y) { return (x * 7 + y * 13) % 50 - 25 + (y > 100 ? 200 : 0); });
    LandBuilder whole(map);
    ASSERT_TRUE(whole.buildDeltaGrid());
    for (int cy = 0; cy < 3; ++cy) {
        LandBuilder band(map);
        ASSERT_TRUE(band.buildDeltaRows(cy, 1));
        ASSERT_EQ(band.deltaGrid().rows(), 65);
        for (int r = 0; r < 65; ++r)
            for (int k = 0; k < 195; ++k)
                ASSERT_EQ(band.deltaGrid().value(k, r), whole.deltaGrid().value(k, cy * 65 + r))
                    << "cell row " << cy << " row " << r << " column " << k;
    }
    LandBuilder outside(map);
    // Cell rows 2 and 3 run past the map's 3 cell rows, so the request fails instead of building a
    // partial band.
    EXPECT_FALSE(outside.buildDeltaRows(2, 2));
}

TEST(LandHeights, cliffIsClampedAndTheRestCarriedToTheNextVertices) {
    // A step of 300 height units between nodes 10 and 11 of every row.
    MapGenerator map;
    // A delta is an int8 and can hold at most 127. The step of 300 at node 11 is split as 127 +
    // 127 + 46 over vertices 11, 12 and 13, and vertex 14 returns to 0.
    buildMap(map, 1, 1, [](int x, int) { return x > 10 ? 300 : 0; });
    testing::internal::CaptureStdout();
    const fs::path out = scratchFolder("cliff") / "out.esp";
    ASSERT_TRUE(map.exportPlugin(out.string()));
    const std::string log = testing::internal::GetCapturedStdout();
    const auto rs = records(readFile(out), templateBytes().size());
    const auto ls = lands(rs);
    ASSERT_EQ(ls.size(), 1u);
    const Heights h = heightsOf(*ls[0]);
    for (int r = 0; r <= 64; ++r) {
        const int8_t* row = &h.deltas[size_t(r) * 65];
        EXPECT_EQ(row[11], 127);
        EXPECT_EQ(row[12], 127);
        EXPECT_EQ(row[13], 46);
        EXPECT_EQ(row[14], 0);
    }
    // Two vertices of each of the 65 rows (the north one repeating the one
    // below it) could not take the step.
    EXPECT_EQ(map.clampedVertexCount(), 2 * 65);
    // The export's log must report the same count of 130: 2 clamped vertices in each of 65 rows.
    EXPECT_NE(log.find("CLAMPED VERTICES 130\n"), std::string::npos);
}

// Two placements land in square 0, and the later one, "a", takes it. The test expects "a" to be
// the first LTEX, with index 16, and "b" to be the second, with index 17. Each VTEX entry is a
// little-endian uint16 holding the LTEX index plus 1, and 0 marks an empty square.
TEST(LandTextures, lastTexturePlacementOfASquareWins) {
    MapGenerator map;
    buildMap(map, 1, 1, [](int, int) { return 0; });
    map.placementStore()->add(texture("b", 3, 3));
    map.placementStore()->add(texture("a", 3, 3));
    map.placementStore()->add(texture("b", 17, 50)); // texture row 12, column 4
    const auto rs = exportRecords(map, "textures");
    ASSERT_EQ(rs[0].tag, "LTEX");
    ASSERT_EQ(rs[1].tag, "LTEX");
    EXPECT_EQ(i32(rs[0].sub("INTV")->data.data()), 16);
    // NAME is read as a C string, so this relies on the subrecord ending in a zero byte.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(rs[0].sub("NAME")->data.data())), "a");
    EXPECT_EQ(i32(rs[1].sub("INTV")->data.data()), 17);
    const auto ls = lands(rs);
    ASSERT_EQ(ls.size(), 1u);
    const Sub* vtex = ls[0]->sub("VTEX");
    ASSERT_NE(vtex, nullptr);
    ASSERT_EQ(vtex->data.size(), 512u);
    auto entry = [&](int k) {
        return int(vtex->data[size_t(2 * k)]) | int(vtex->data[size_t(2 * k + 1)]) << 8;
    };
    EXPECT_EQ(entry(0), 17);                                     // "a": index 16 + 1
    // Node (17, 50) lies in the square of texture row 12, column 4, which is where the surviving
    // "b" placement must appear.
    EXPECT_EQ(entry(LandRecord::textureSquareIndex(12, 4)), 18); // "b"
    int nonZero = 0;
    for (int k = 0; k < 256; ++k)
        nonZero += entry(k) != 0;
    EXPECT_EQ(nonZero, 2);
}

TEST(LandReferences, placementOnNode64IsVertexZeroOfTheNextCell) {
    MapGenerator map;
    buildMap(map, 2, 2, [](int x, int y) { return x == 64 && y == 64 ? 40 : 10; });
    map.settings().cellOriginX = 3;
    map.settings().cellOriginY = -2;
    // The point at node 64 plus 5 and 7 units lies past the end of the first cell, so it belongs
    // to vertex 0 of the north-east cell. That is the fourth CELL record, and the other three must
    // hold no reference.
    auto tree = object("tree", 64 * 128.0 + 5.0, 64 * 128.0 + 7.0);
    tree->bounds = {0, 0, -20.0f, 0, 0, 100.0f};
    tree->scale = 0.5f;
    tree->zAdjust = -16.0f;
    tree->rotationZ = 1.5;
    map.placementStore()->add(std::move(tree));
    const auto rs = exportRecords(map, "node64");
    std::vector<const Record*> cells;
    for (const Record& r : rs)
        if (r.tag == "CELL")
            cells.push_back(&r);
    ASSERT_EQ(cells.size(), 4u);
    for (int n = 0; n < 3; ++n)
        EXPECT_EQ(cells[size_t(n)]->count("FRMR"), 0);
    const Record& cell = *cells[3];
    ASSERT_EQ(cell.count("FRMR"), 1);
    EXPECT_EQ(i32(cell.sub("NAM0")->data.data()), 1);
    EXPECT_EQ(i32(cell.sub("FRMR")->data.data()), 1);
    // The second DATA subrecord of the cell holds six floats: the position x, y, z, then three
    // rotations. The first two floats are shifted by 8192 game units (64 nodes of 128) for each
    // cell of the origin (3, -2).
    const Sub* data = cell.sub("DATA", 1);
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->data.size(), 24u);
    EXPECT_EQ(f32(&data->data[0]), float(3 * 8192.0 + 64 * 128.0 + 5.0));
    EXPECT_EQ(f32(&data->data[4]), float(-2 * 8192.0 + 64 * 128.0 + 7.0));
    // The land under (64 + 5/128, 64 + 7/128) nodes: the quad of node (64,
    // 64) splits south-west to north-east, and the point lies in its
    // north-west triangle, of heights 40, 10 (north) and 10 (north-east).
    // The bottom of the box (-20 x 0.5) rests on it, sunk by zAdjust.
    const double ground = 8.0 * 40 + 7.0 / 128.0 * (8.0 * 10 - 8.0 * 40);
    // The ground is 8 x 40 + 7/128 x (80 - 320) = 306.875. The bottom of the box, -20 x 0.5, is
    // lifted by 10 to rest on it, and zAdjust lowers it by 16, giving 300.875.
    EXPECT_EQ(f32(&data->data[8]), float(ground + 20.0 * 0.5 - 16.0));
    EXPECT_EQ(f32(&data->data[12]), 0.0f);
    EXPECT_EQ(f32(&data->data[16]), 0.0f);
    EXPECT_EQ(f32(&data->data[20]), 1.5f);
    const Sub* scale = cell.sub("XSCL");
    ASSERT_NE(scale, nullptr);
    EXPECT_EQ(f32(scale->data.data()), 0.5f);
}

TEST(LandReferences, groundFollowsTheTrianglesOfEachQuadWithAlternatingDiagonals) {
    // Quad (2, 3) (odd: north-west to south-east) and quad (3, 3) (even:
    // south-west to north-east) share their middle column; corner heights
    // in height units, 8 game units each.
    HeightGrid grid;
    // The last argument is false here, which gives whole-value storage. All nodes start at 0, so
    // only the two quads under test have any height.
    grid.create({0.0, 7.0, 7.0, 0.0}, 8, 8, false);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            grid.setValue(x, y, 0);
    grid.setValue(2, 3, 10); // south-west of quad (2, 3)
    grid.setValue(3, 3, 20);
    grid.setValue(2, 4, 30);
    grid.setValue(3, 4, 50);
    grid.setValue(4, 3, 60);
    grid.setValue(4, 4, 100);
    struct Point {
        double u, v; // within the quad, from its south-west corner
        int quadX;
        double expected; // height units
    };
    const Point points[] = {
        // Quad (2, 3): south-west triangle (10, 20, 30), north-east (50, 30, 20).
        {0.0, 0.0, 2, 10},
        {0.25, 0.25, 2, 10 + 0.25 * 10 + 0.25 * 20},
        {0.5, 0.5, 2, 25}, // on the diagonal: the mean of 20 and 30
        {0.75, 0.75, 2, 50 + 0.25 * (30 - 50) + 0.25 * (20 - 50)},
        {1.0, 1.0, 2, 50},
        // Quad (3, 3): south-east triangle (20, 60, 100), north-west (20, 50, 100).
        {0.75, 0.25, 3, 20 + 0.75 * 40 + 0.25 * 40},
        {0.5, 0.5, 3, 60}, // on the diagonal: the mean of 20 and 100
        {0.25, 0.75, 3, 20 + 0.75 * 30 + 0.25 * 50},
    };
    for (const Point& p : points) {
        SCOPED_TRACE(testing::Message() << "quad " << p.quadX << " at " << p.u << ", " << p.v);
        // The expected height is in height units, and the ground is in game units at 8 per unit.
        // The diagonal is chosen by the parity of quadX + 3: 5 cuts north-west to south-east, and
        // 6 cuts south-west to north-east.
        EXPECT_NEAR(LandBuilder::groundHeight(grid, (p.quadX + p.u) * 128.0, (3 + p.v) * 128.0),
                    8.0 * p.expected, 1e-9);
    }
    // Beyond the nodes: the nearest edge.
    EXPECT_EQ(LandBuilder::groundHeight(grid, -50.0, 3 * 128.0), 0.0);
    // A point south of row 0 reads row 0 at column 4, which is 0, just as a point west of column 0
    // does.
    EXPECT_EQ(LandBuilder::groundHeight(grid, 4 * 128.0, 3 * 128.0 - 1000.0), 0.0);
    grid.setValue(7, 7, 9);
    // Node (7, 7) is the last node, so a point beyond it takes that node's height alone: 9 x 8 =
    // 72.
    EXPECT_EQ(LandBuilder::groundHeight(grid, 7 * 128.0 + 100.0, 7 * 128.0 + 60.0), 72.0);
}

TEST(LandReferences, slopeFollowingRotationsTakeTheSlopesAtTheNode) {
    // 4 height units per node eastward: slopeX = atan(8 x 8 / 256).
    MapGenerator map;
    // A central difference spans two nodes, 8 height units: 64 game units over 256. This gives the
    // rotation at float 16 as atan(0.25). No height changes north to south, so the rotation at
    // float 12 stays 0.
    buildMap(map, 1, 1, [](int x, int) { return 4 * x; });
    auto rock = object("rock", 20 * 128.0, 20 * 128.0);
    rock->rotationXFollowsSlope = true;
    rock->rotationYFollowsSlope = true;
    map.placementStore()->add(std::move(rock));
    const auto rs = exportRecords(map, "slope");
    const Record* cell = nullptr;
    for (const Record& r : rs)
        if (r.tag == "CELL")
            cell = &r;
    ASSERT_NE(cell, nullptr);
    const Sub* data = cell->sub("DATA", 1);
    ASSERT_NE(data, nullptr);
    EXPECT_FLOAT_EQ(f32(&data->data[12]), 0.0f);                           // slopeY
    EXPECT_FLOAT_EQ(f32(&data->data[16]), float(std::atan(64.0 / 256.0))); // slopeX
}

TEST(LandOptions, computedNormalsTiltWithTheLandAndAgreeOnSharedEdges) {
    MapGenerator map;
    // The west cell is level, so its normals point straight up. The east cell climbs 16 units per
    // node eastward and 3 per node northward. Vertex 64 of the west cell and vertex 0 of the east
    // cell read the same node, so their normals must match.
    buildMap(map, 2, 1, [](int x, int y) { return x < 64 ? 0 : 16 * (x - 64) + 3 * y; });
    map.setComputeNormals(true);
    const auto rs2 = exportRecords(map, "normals");
    const auto ls = lands(rs2);
    ASSERT_EQ(ls.size(), 2u);
    const Sub* west = ls[0]->sub("VNML");
    const Sub* east = ls[1]->sub("VNML");
    ASSERT_EQ(west->data.size(), 12675u);
    auto normal = [](const Sub* s, int c, int r) {
        const size_t v = size_t(r * 65 + c) * 3;
        return std::vector<int>{int8_t(s->data[v]), int8_t(s->data[v + 1]), int8_t(s->data[v + 2])};
    };
    EXPECT_EQ(normal(west, 10, 10), (std::vector<int>{0, 0, 127}));
    for (int r = 0; r <= 64; ++r)
        EXPECT_EQ(normal(west, 64, r), normal(east, 0, r)) << "row " << r;
    // Inside the east cell: 16 height units per node = 128 game units per 128.
    const double dx = 1.0;
    // 3 height units per node are 24 game units over 128. The normal is (-dx, -dy, 1) divided by
    // its length, scaled to 127 and rounded.
    const double dy = 3.0 * 8.0 / 128.0;
    const double length = std::sqrt(dx * dx + dy * dy + 1.0);
    EXPECT_EQ(normal(east, 20, 20), (std::vector<int>{int(std::lround(-dx / length * 127)),
                                                      int(std::lround(-dy / length * 127)),
                                                      int(std::lround(1.0 / length * 127))}));
    for (int v = 0; v < 4225; ++v)
        ASSERT_GE(int8_t(east->data[size_t(v) * 3 + 2]), 0);
}

// The reference rebuilds each normal from the grid. A vertex past node 127 clamps to 127. At an
// edge the difference is one-sided and spans only one node, which is why each difference divides
// by (e - w) or (n - s).
TEST(LandOptions, normalsOfEveryVertexFollowTheirDefinitionOnGentleLandAndCliffs) {
    // Heights from level to cliffs of thousands of units, in both storages:
    // every vertex of every cell, the map's edges included, gets the normal
    // of the central differences (one-sided at the edges), scaled to 127.
    auto height = [](int x, int y) {
        // The bands chosen by (x/5 + y/7) % 3 put cliffs of several thousand units beside gentle
        // land, so the test covers both small and near-horizontal gradients.
        const int n = (x * 7919 + y * 104729 + x * y * 31) % 1000;
        return (x / 5 + y / 7) % 3 == 0 ? n * 9 - 4000 : n % 40 + x - y;
    };
    for (const bool floats : {false, true}) {
        HeightGrid grid;
        ASSERT_TRUE(grid.create({0.0, 127.0, 127.0, 0.0}, 128, 128, floats));
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 128; ++x)
                grid.setFloatValue(x, y, float(height(x, y)) + (floats ? 0.75f : 0.0f));
        auto at = [&](int x, int y) { return double(grid.value(x, y)); };
        for (int cy = 0; cy < 2; ++cy) {
            for (int cx = 0; cx < 2; ++cx) {
                LandRecord land;
                LandBuilder::computeNormals(grid, cx, cy, land);
                for (int r = 0; r <= 64; ++r) {
                    for (int c = 0; c <= 64; ++c) {
                        const int X = std::min(cx * 64 + c, 127), Y = std::min(cy * 64 + r, 127);
                        const int w = std::max(X - 1, 0), e = std::min(X + 1, 127);
                        const int s = std::max(Y - 1, 0), n = std::min(Y + 1, 127);
                        const double dx = (at(e, Y) - at(w, Y)) * 8.0 / (128.0 * (e - w));
                        const double dy = (at(X, n) - at(X, s)) * 8.0 / (128.0 * (n - s));
                        const double length = std::sqrt(dx * dx + dy * dy + 1.0);
                        const size_t v = size_t(r * 65 + c);
                        ASSERT_EQ(land.normalX[v], std::lround(-dx / length * 127.0))
                            << floats << " cell " << cx << "," << cy << " vertex " << c << "," << r;
                        ASSERT_EQ(land.normalY[v], std::lround(-dy / length * 127.0));
                        ASSERT_EQ(land.normalZ[v], std::lround(1.0 / length * 127.0));
                    }
                }
            }
        }
    }
}

// With normals and the world map off, every VNML triple is (0, 0, 127), and WNAM is 81 zero bytes.
TEST(LandOptions, flatNormalsAndNoWorldMapGiveTheOriginalBytes) {
    MapGenerator map;
    buildMap(map, 1, 1, [](int x, int) { return 5 * x; });
    originalLandBytes(map);
    const auto rs3 = exportRecords(map, "flatoptions");
    const auto ls = lands(rs3);
    ASSERT_EQ(ls.size(), 1u);
    const Sub* vnml = ls[0]->sub("VNML");
    for (int v = 0; v < 4225; ++v) {
        ASSERT_EQ(vnml->data[size_t(v) * 3], 0);
        ASSERT_EQ(vnml->data[size_t(v) * 3 + 1], 0);
        ASSERT_EQ(vnml->data[size_t(v) * 3 + 2], 127);
    }
    EXPECT_EQ(ls[0]->sub("WNAM")->data, std::vector<uint8_t>(81, 0));
}

TEST(LandOptions, defaultExportLightsHillsAndFillsTheWorldMap) {
    // 5 height units per node eastward (40 game units per 128), 100 up: the
    // normals lean west and the world map holds the heights.
    MapGenerator map;
    buildMap(map, 1, 1, [](int x, int) { return 100 + 5 * x; });
    EXPECT_TRUE(map.computeNormals());
    EXPECT_TRUE(map.worldMap());
    const auto rs = exportRecords(map, "defaults");
    const auto ls = lands(rs);
    ASSERT_EQ(ls.size(), 1u);
    const std::vector<uint8_t>& vnml = ls[0]->sub("VNML")->data;
    // 5 height units per node are 40 game units over 128, so the normal leans west and has no
    // north component.
    const double dx = 40.0 / 128.0;
    const double length = std::sqrt(dx * dx + 1.0);
    EXPECT_EQ(int8_t(vnml[size_t(20 * 65 + 20) * 3]), int(std::lround(-dx / length * 127)));
    EXPECT_EQ(int8_t(vnml[size_t(20 * 65 + 20) * 3 + 1]), 0);
    EXPECT_EQ(int8_t(vnml[size_t(20 * 65 + 20) * 3 + 2]), int(std::lround(1.0 / length * 127)));
    const std::vector<uint8_t>& w = ls[0]->sub("WNAM")->data;
    ASSERT_EQ(w.size(), 81u);
    // WNAM is a 9 x 9 grid. Entry 8 samples vertex 8 x 64 / 9 = 56, and the expected value is the
    // height in game units divided by 128 with truncation: 3040 / 128 gives 23.
    EXPECT_EQ(int8_t(w[0]), 800 / 128);                // vertex (0, 0): 100 height units
    EXPECT_EQ(int8_t(w[8]), (100 + 5 * 56) * 8 / 128); // vertex (56, 0)
}

TEST(LandOptions, worldMapSamplesTheHeightsOfTheLand) {
    // West half at 100 height units (800 game units: 6), east half at -100
    // (-800: -50), one sample column at 2000 (16000: 125) and beyond 127.
    MapGenerator map;
    buildMap(map, 1, 1, [](int x, int) {
        if (x == 7)
            return 2000;
        if (x == 14)
            return 3000;
        return x < 32 ? 100 : -100;
    });
    map.setWorldMap(true);
    const auto rs4 = exportRecords(map, "worldmap");
    const auto ls = lands(rs4);
    ASSERT_EQ(ls.size(), 1u);
    const std::vector<uint8_t>& w = ls[0]->sub("WNAM")->data;
    ASSERT_EQ(w.size(), 81u);
    for (int row = 0; row < 9; ++row) {
        for (int col = 0; col < 9; ++col) {
            // Integer division picks the sampled columns, so x = 7 and x = 14 are each hit by
            // exactly one sample column. 2000 units become 16000 game units, which gives 125, and
            // 3000 units would give 187, which is expected as 127.
            const int c = col * 64 / 9; // 0, 7, 14, 21, 28, 35, ...
            int expected = c < 32 ? 6 : -50;
            if (c == 7)
                expected = 125;
            if (c == 14)
                expected = 127;
            EXPECT_EQ(int8_t(w[size_t(row * 9 + col)]), expected) << row << "," << col;
        }
    }
}

} // namespace
