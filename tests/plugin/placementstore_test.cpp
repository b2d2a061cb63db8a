#include "plugin/placementstore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace {

std::unique_ptr<Placement> makePlacement(double x, double y, int32_t kind = Placement::kObject,
                                         const std::string& name = "flora_tree_01") {
    auto p = std::make_unique<Placement>();
    p->name = name;
    p->kind = kind;
    p->X = x;
    p->Y = y;
    return p;
}

struct NodeCase {
    const char* label;
    double x;
    double y;
    int32_t i; // expected node, or -1 when refused
    int32_t j;
};

// A 128 x 64 store: two cells wide, one cell high.
const NodeCase kNodeCases[] = {
    {"origin", 0.0, 0.0, 0, 0},
    {"justBelowCellEdge", 8191.9, 0.0, 63, 0},
    {"onCellEdge", 8192.0, 0.0, 64, 0},
    {"nodeStep", 128.0, 256.0, 1, 2},
    {"smallNegativeTruncatesToZero", -1.0, -127.9, 0, 0},
    {"negativeNodeIsRefused", -128.0, 0.0, -1, -1},
    {"negativeRowIsRefused", 0.0, -128.0, -1, -1},
    {"lastNode", 127 * 128.0 + 127.9, 63 * 128.0 + 127.9, 127, 63},
    {"columnEqualToCountIsRefused", 128 * 128.0, 0.0, -1, -1},
    {"rowEqualToCountIsRefused", 0.0, 64 * 128.0, -1, -1},
    {"hugePositionIsRefused", 1e300, 0.0, -1, -1},
    {"hugeNegativePositionIsRefused", 0.0, -1e300, -1, -1},
    {"infinityIsRefused", std::numeric_limits<double>::infinity(), 0.0, -1, -1},
    {"nanIsRefused", 0.0, std::numeric_limits<double>::quiet_NaN(), -1, -1},
};

class PlacementNode : public testing::TestWithParam<NodeCase> {};

TEST_P(PlacementNode, placementIsFiledUnderItsNodeOrRefused) {
    const NodeCase& c = GetParam();
    PlacementStore store(128, 64);
    auto p = makePlacement(c.x, c.y);
    const Placement* raw = p.get();
    const int32_t index = store.add(std::move(p));
    if (c.i < 0) {
        EXPECT_EQ(index, -1);
        ASSERT_NE(p, nullptr) << "a refused placement stays the caller's";
        EXPECT_EQ(p.get(), raw);
        EXPECT_EQ(store.listCount(), 0);
        std::vector<std::string> names;
        testing::internal::CaptureStdout();
        store.objectNames(names);
        std::fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "PNAME SIZE 0\n");
        EXPECT_TRUE(names.empty()) << "a refused placement records no name";
        return;
    }
    EXPECT_EQ(index, c.j * 128 + c.i);
    EXPECT_EQ(p, nullptr) << "a stored placement belongs to the store";
    const NodeList list = store.get(c.i, c.j);
    ASSERT_FALSE(list.empty());
    ASSERT_EQ(list.count(), 1);
    ASSERT_TRUE(list.at(0));
    EXPECT_EQ(list.at(0).pattern->name, "flora_tree_01");
    EXPECT_EQ(list.at(0).X, c.x);
    EXPECT_EQ(list.at(0).Y, c.y);
}

INSTANTIATE_TEST_SUITE_P(Positions, PlacementNode, testing::ValuesIn(kNodeCases),
                         [](const testing::TestParamInfo<NodeCase>& info) {
                             return std::string(info.param.label);
                         });

TEST(PlacementStore, getOutsideTheGridOrOnAnEmptyNodeReturnsNone) {
    PlacementStore store(64, 64);
    ASSERT_EQ(store.add(makePlacement(0.0, 0.0)), 0);
    const struct {
        int32_t i, j;
    } cases[] = {{-1, 0}, {0, -1}, {64, 0}, {0, 64}, {64, 64}, {1, 0}, {0, 1}, {63, 63}};
    for (const auto& c : cases)
        EXPECT_TRUE(store.get(c.i, c.j).empty()) << c.i << "," << c.j;
    EXPECT_FALSE(store.get(0, 0).empty());
}

TEST(PlacementStore, placementsOnOneNodeShareOneListInAddOrder) {
    PlacementStore store(64, 64);
    auto first = makePlacement(130.0, 300.0, Placement::kObject, "a");
    auto second = makePlacement(255.0, 383.0, Placement::kTexture, "b");
    auto other = makePlacement(0.0, 0.0);
    const int32_t firstList = store.add(std::move(first));
    const int32_t otherList = store.add(std::move(other));
    EXPECT_EQ(store.add(std::move(second)), firstList);
    EXPECT_NE(otherList, firstList);
    const NodeList list = store.get(1, 2);
    ASSERT_FALSE(list.empty());
    ASSERT_EQ(list.count(), 2);
    ASSERT_TRUE(list.at(0));
    ASSERT_TRUE(list.at(1));
    EXPECT_EQ(list.at(0).pattern->name, "a");
    EXPECT_EQ(list.at(0).pattern->kind, Placement::kObject);
    EXPECT_EQ(list.at(1).pattern->name, "b");
    EXPECT_EQ(list.at(1).pattern->kind, Placement::kTexture);
    EXPECT_EQ(list.at(1).X, 255.0);
    EXPECT_FALSE(list.at(2));
    EXPECT_FALSE(list.at(-1));
    EXPECT_EQ(store.listCount(), 2);
    EXPECT_EQ(store.placementCount(), 3);
}

// forEachList must hand out exactly what get() gives over the same
// rectangle, in the same order, wherever the rectangle meets the 64-node
// words of the occupancy bits or the grid's edges.
TEST(PlacementStore, forEachListVisitsWhatGetFindsInRowOrder) {
    PlacementStore store(130, 70);
    const std::pair<int, int> nodes[] = {{0, 0},   {63, 0},  {64, 0},  {65, 1},  {127, 1},
                                         {128, 1}, {129, 2}, {5, 69},  {64, 69}, {129, 69},
                                         {63, 35}, {64, 35}, {10, 35}, {63, 35}};
    for (const auto& [i, j] : nodes)
        ASSERT_GE(store.add(makePlacement(i * 128.0 + 3.0, j * 128.0 + 5.0)), 0);
    const struct {
        int32_t i0, j0, width, height;
    } rectangles[] = {
        {0, 0, 130, 70}, {0, 0, 64, 64},     {64, 0, 64, 64},   {63, 0, 2, 70},
        {65, 1, 63, 1},  {-10, -10, 80, 20}, {100, 60, 64, 64}, {129, 69, 1, 1},
        {130, 0, 5, 5},  {0, 70, 5, 5},      {0, 0, 0, 10},     {0, 0, 10, -1},
    };
    for (const auto& r : rectangles) {
        std::vector<std::tuple<int32_t, int32_t, const PlacementEntry*>> expected;
        for (int32_t j = r.j0; j < r.j0 + r.height; ++j)
            for (int32_t i = r.i0; i < r.i0 + r.width; ++i)
                if (const NodeList list = store.get(i, j))
                    expected.emplace_back(i, j, list.lastEntry());
        std::vector<std::tuple<int32_t, int32_t, const PlacementEntry*>> visited;
        store.forEachList(r.i0, r.j0, r.width, r.height,
                          [&](int32_t i, int32_t j, const NodeList& list) {
                              visited.emplace_back(i, j, list.lastEntry());
                          });
        EXPECT_EQ(visited, expected) << r.i0 << "," << r.j0 << " " << r.width << "x" << r.height;
    }
}

TEST(PlacementStore, missingPlacementIsRefused) {
    PlacementStore store(4, 4);
    EXPECT_EQ(store.add(nullptr), -1);
    EXPECT_EQ(store.listCount(), 0);
}

TEST(PlacementStore, emptyStoreOfNegativeSizeRefusesEverything) {
    PlacementStore store(-5, 3);
    EXPECT_EQ(store.nodeCountX(), 0);
    EXPECT_EQ(store.add(makePlacement(0.0, 0.0)), -1);
    EXPECT_TRUE(store.get(0, 0).empty());
}

// Placements of one tile fill chunks of 32, 64, … entries; nodes whose
// placements come interleaved keep each its own order across the chunks.
TEST(PlacementStore, interleavedPlacementsKeepTheirOrderPerNodeAcrossChunks) {
    PlacementStore store(64, 64);
    const std::pair<int, int> nodes[] = {{0, 0}, {5, 7}, {63, 63}};
    constexpr int kRounds = 700; // 2100 entries: past the 1024-entry chunks
    for (int k = 0; k < kRounds; ++k)
        for (const auto& [i, j] : nodes)
            ASSERT_GE(store.add(makePlacement(i * 128.0 + k % 128, j * 128.0, Placement::kObject,
                                              "n" + std::to_string(k % 3))),
                      0);
    EXPECT_EQ(store.placementCount(), 3 * kRounds);
    EXPECT_EQ(store.listCount(), 3);
    EXPECT_EQ(store.patternCount(), 3u);
    for (const auto& [i, j] : nodes) {
        const NodeList list = store.get(i, j);
        ASSERT_EQ(list.count(), kRounds);
        int k = 0;
        // Clang 14 cannot capture a structured binding; the lambda takes a copy.
        list.forEach([&, i = i](const PlacementRef& p) {
            EXPECT_EQ(p.X, i * 128.0 + k % 128) << k;
            EXPECT_EQ(p.pattern->name, "n" + std::to_string(k % 3)) << k;
            ++k;
        });
    }
}

// A pattern is kept once however often it is placed, and only an exactly
// equal one shares it: -0.0 and 0.0 write different bytes.
TEST(PlacementStore, equalPatternsAreKeptOnceAndAddAtFilesLikeAdd) {
    PlacementStore store(64, 64);
    PlacementPattern tree;
    tree.name = "flora_tree_01";
    tree.value = "f\\tree.nif";
    tree.kind = Placement::kObject;
    tree.rotationZ = 0.0;
    PlacementPattern turned = tree;
    turned.rotationZ = -0.0;
    const uint32_t a = store.addPattern(tree);
    EXPECT_EQ(store.addPattern(tree), a);
    const uint32_t b = store.addPattern(turned);
    EXPECT_NE(b, a);
    EXPECT_EQ(store.addAt(a, 128.0, 0.0), 1);
    auto full = std::make_unique<Placement>();
    static_cast<PlacementPattern&>(*full) = tree;
    full->X = 129.0;
    EXPECT_EQ(store.add(std::move(full)), 1);
    EXPECT_EQ(store.addAt(b, 130.0, 0.0), 1);
    EXPECT_EQ(store.patternCount(), 2u);
    const NodeList list = store.get(1, 0);
    ASSERT_EQ(list.count(), 3);
    EXPECT_EQ(list.at(0).pattern, list.at(1).pattern);
    EXPECT_EQ(list.at(1).X, 129.0);
    EXPECT_TRUE(std::signbit(list.at(2).pattern->rotationZ));
    const Placement copy = list.at(1).placement();
    EXPECT_EQ(copy.name, "flora_tree_01");
    EXPECT_EQ(copy.value, "f\\tree.nif");
    EXPECT_EQ(copy.X, 129.0);
    EXPECT_EQ(store.addAt(7, 0.0, 0.0), -1) << "an unknown pattern is refused";
}

struct NamesCase {
    const char* label;
    std::vector<std::pair<int32_t, std::string>> added; // kind, name
    std::string objectLine;
    std::vector<std::string> objects;
    std::string textureLine;
    std::vector<std::string> textures;
};

const NamesCase kNamesCases[] = {
    {"noPlacements", {}, "PNAME SIZE 0\n", {}, "PTEXNAME SIZE 0\n", {}},
    {"texturesSortedWithoutRepeats",
     {{0, "b"}, {0, "a"}, {0, "b"}},
     "PNAME SIZE 0\n",
     {},
     "PTEXNAME SIZE 2\n",
     {"a", "b"}},
    {"objectNamedLikeATextureIsAnObject",
     {{0, "grass"}, {1, "grass"}},
     "PNAME SIZE 1\n",
     {"grass"},
     "PTEXNAME SIZE 1\n",
     {"grass"}},
    {"everyNonZeroKindIsAnObject",
     {{7, "rock"}, {-1, "bush"}},
     "PNAME SIZE 2\n",
     {"bush", "rock"},
     "PTEXNAME SIZE 0\n",
     {}},
    {"byteOrderCaseSensitivePrefixFirst",
     {{1, "tree"}, {1, "Tree"}, {1, "tree_b"}, {1, "\xe9tang"}, {1, "tre"}, {1, ""}},
     "PNAME SIZE 6\n",
     {"", "Tree", "tre", "tree", "tree_b", "\xe9tang"},
     "PTEXNAME SIZE 0\n",
     {}},
};

class PlacementNames : public testing::TestWithParam<NamesCase> {};

TEST_P(PlacementNames, namesReadBackInByteOrderWithoutRepeats) {
    const NamesCase& c = GetParam();
    PlacementStore store(64, 64);
    double x = 0.0;
    for (const auto& [kind, name] : c.added) {
        EXPECT_GE(store.add(makePlacement(x, 0.0, kind, name)), 0);
        x += 128.0;
    }
    std::vector<std::string> objects{"kept"};
    std::vector<std::string> textures;
    testing::internal::CaptureStdout();
    store.objectNames(objects);
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.objectLine);
    testing::internal::CaptureStdout();
    store.textureNames(textures);
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.textureLine);

    std::vector<std::string> expectedObjects{"kept"}; // appended, never cleared
    expectedObjects.insert(expectedObjects.end(), c.objects.begin(), c.objects.end());
    EXPECT_EQ(objects, expectedObjects);
    EXPECT_EQ(textures, c.textures);
}

INSTANTIATE_TEST_SUITE_P(Names, PlacementNames, testing::ValuesIn(kNamesCases),
                         [](const testing::TestParamInfo<NamesCase>& info) {
                             return std::string(info.param.label);
                         });

// Sums of pattern weights per 64 x 64 tile, over tiles with more placements
// than one chunk holds, partial tiles at the grid's edge and tiles left out.
TEST(PlacementStore, tileSumsWeighEveryPlacementOfEachTile) {
    PlacementStore store(150, 70); // 3 x 2 tiles, the last ones partial
    PlacementPattern tree, texture, grass;
    tree.name = "tree";
    tree.kind = PlacementPattern::kObject;
    texture.name = "sand";
    grass.name = "grass";
    grass.kind = PlacementPattern::kObject;
    const uint32_t numbers[3] = {store.addPattern(tree), store.addPattern(texture),
                                 store.addPattern(grass)};
    const std::vector<int64_t> weights = {1, 100, 10000};
    std::vector<int64_t> expected(3 * 2, 0);
    for (int k = 0; k < 5000; ++k) {
        const int i = (k * 37) % 150, j = (k * 11) % 70;
        const int which = (k * 7) % 3;
        ASSERT_GE(store.addAt(numbers[which], i * 128.0 + 5.0, j * 128.0 + 5.0), 0);
        expected[size_t(j / 64) * 3 + size_t(i / 64)] += weights[size_t(which)];
    }
    EXPECT_EQ(store.tileSums(3, 2, weights), expected);
    // Fewer tiles than the store has: the first tiles of the first row.
    EXPECT_EQ(store.tileSums(2, 1, weights), std::vector<int64_t>({expected[0], expected[1]}));
    // More tiles than the store has: zeros beyond it.
    const std::vector<int64_t> wider = store.tileSums(4, 3, weights);
    ASSERT_EQ(wider.size(), 12u);
    EXPECT_EQ(wider[0], expected[0]);
    EXPECT_EQ(wider[4 + 2], expected[3 + 2]);
    EXPECT_EQ(wider[3], 0);
    EXPECT_EQ(wider[8], 0);
}

TEST(PlacementStore, defaultPlacementIsAnUnscaledTexture) {
    const Placement p;
    EXPECT_EQ(p.kind, Placement::kTexture);
    EXPECT_EQ(p.scale, 1.0f);
    EXPECT_EQ(p.zAdjust, 0.0f);
    for (float b : p.bounds)
        EXPECT_EQ(b, 0.0f);
    EXPECT_FALSE(p.rotationXFollowsSlope);
    EXPECT_FALSE(p.rotationYFollowsSlope);
}

} // namespace

// addNodes files a column's nodes as addAt does at their positions: the
// same lists in the same order, counts, names and tile sums, over runs that
// cross tiles, leave the grid, repeat a node, overflow a chunk and add to
// nodes that hold placements already.
TEST(PlacementStore, addNodesFilesLikeAddAtAtTheNodesPositions) {
    struct Run {
        int64_t i;
        std::vector<int64_t> rows;
        int pattern;
    };
    std::vector<Run> runs = {
        {0, {0, 1, 2, 63, 64, 65, 69}, 0},
        {149, {-1, 0, 5, 70, 1000, 6, -64}, 1},
        {-1, {0, 1}, 0},
        {150, {0, 1}, 0},
        {64, {3, 3, 3, 4}, 1},
        {0, {2, 1, 0, 64}, 1}, // onto nodes of the first run, out of order
    };
    Run dense{100, {}, 0};
    for (int k = 0; k < 300; ++k)
        dense.rows.push_back(k % 64);
    runs.push_back(dense);
    runs.push_back({100, {5, 66, 5}, 1});

    PlacementStore byAt(150, 70), byNodes(150, 70);
    PlacementPattern tree, sand;
    tree.name = "tree";
    tree.kind = PlacementPattern::kObject;
    sand.name = "sand";
    const uint32_t at[2] = {byAt.addPattern(tree), byAt.addPattern(sand)};
    const uint32_t nodes[2] = {byNodes.addPattern(tree), byNodes.addPattern(sand)};
    for (const Run& run : runs) {
        int64_t stored = 0;
        for (int64_t j : run.rows)
            stored += byAt.addAt(at[run.pattern], double(run.i) * 128.0, double(j) * 128.0) >= 0;
        EXPECT_EQ(
            byNodes.addNodes(nodes[run.pattern], run.i, run.rows.data(), int64_t(run.rows.size())),
            stored)
            << run.i;
    }
    EXPECT_EQ(byNodes.addNodes(7, 0, runs[0].rows.data(), 1), 0) << "an unknown pattern";
    EXPECT_EQ(byNodes.listCount(), byAt.listCount());
    EXPECT_EQ(byNodes.placementCount(), byAt.placementCount());
    for (int32_t j = 0; j < 70; ++j)
        for (int32_t i = 0; i < 150; ++i) {
            std::vector<std::tuple<double, double, std::string>> a, b;
            byAt.get(i, j).forEach(
                [&](const PlacementRef& p) { a.emplace_back(p.X, p.Y, p.pattern->name); });
            byNodes.get(i, j).forEach(
                [&](const PlacementRef& p) { b.emplace_back(p.X, p.Y, p.pattern->name); });
            ASSERT_EQ(b, a) << i << ", " << j;
        }
    const std::vector<int64_t> weights = {1, 1000};
    EXPECT_EQ(byNodes.tileSums(3, 2, weights), byAt.tileSums(3, 2, weights));
    std::vector<std::string> namesAt, namesNodes;
    testing::internal::CaptureStdout();
    byAt.objectNames(namesAt);
    byAt.textureNames(namesAt);
    byNodes.objectNames(namesNodes);
    byNodes.textureNames(namesNodes);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(namesNodes, namesAt);
}

namespace {

uint64_t positionBits(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof(bits));
    return bits;
}

struct OnNodeCase {
    const char* label;
    double x;
    double y;
    int32_t i; // the node it lies on
    int32_t j;
    bool positioned; // whether the entry keeps its position
};

// A 130 x 70 store. Only a position that is bit for bit its node's own
// i * 128.0, j * 128.0 plus whole game units leaves its position to the
// node.
const OnNodeCase kOnNodeCases[] = {
    {"origin", 0.0, 0.0, 0, 0, false},
    {"negativeZeroX", -0.0, 0.0, 0, 0, true},
    {"negativeZeroY", 0.0, -0.0, 0, 0, true},
    {"negativeZeroBoth", -0.0, -0.0, 0, 0, true},
    {"nodeStep", 128.0, 256.0, 1, 2, false},
    {"wholeOffsets", 128.0 + 64.0, 256.0 + 3.0, 1, 2, false},
    {"largestOffsets", 128.0 + 127.0, 256.0 + 127.0, 1, 2, false},
    {"fractionalOffset", 128.0 + 0.5, 256.0, 1, 2, true},
    {"fractionalOffsetY", 128.0, 256.0 + 126.25, 1, 2, true},
    {"justBelowNextNode", std::nextafter(256.0, 0.0), 256.0, 1, 2, true},
    {"justAboveNode", std::nextafter(128.0, 1e9), 256.0, 1, 2, true},
    {"justAboveNodeY", 128.0, std::nextafter(256.0, 1e9), 1, 2, true},
    {"negativeWholeOffsetOnNodeZero", -1.0, -127.0, 0, 0, false},
    {"negativeFractionOnNodeZero", -0.5, 0.0, 0, 0, true},
    {"cellCorner", 8192.0, 8192.0, 64, 64, false},
    {"lastNode", 129 * 128.0, 69 * 128.0, 129, 69, false},
    {"lastNodeOffsets", 129 * 128.0 + 127.0, 69 * 128.0 + 1.0, 129, 69, false},
    {"lastNodeFraction", 129 * 128.0 + 127.5, 69 * 128.0, 129, 69, true},
};

void PrintTo(const OnNodeCase& c, std::ostream* out) {
    *out << c.label;
}

class PlacementOnNode : public testing::TestWithParam<OnNodeCase> {};

// Each case is added alone and between other placements of the same node:
// the entry keeps its position only when it must, and reads back bit for
// bit.
TEST_P(PlacementOnNode, positionIsKeptOnlyOffTheNodeAndReadsBackExactly) {
    const OnNodeCase& c = GetParam();
    for (bool between : {false, true}) {
        PlacementStore store(130, 70);
        PlacementPattern tree;
        tree.name = "tree";
        tree.kind = PlacementPattern::kObject;
        const uint32_t number = store.addPattern(tree);
        const double nodeX = c.i * 128.0, nodeY = c.j * 128.0;
        if (between) {
            ASSERT_GE(store.addAt(number, nodeX + 3.25, nodeY), 0);
            ASSERT_GE(store.addAt(number, nodeX, nodeY), 0);
        }
        ASSERT_EQ(store.addAt(number, c.x, c.y), c.j * 130 + c.i);
        const NodeList list = store.get(c.i, c.j);
        ASSERT_TRUE(list);
        EXPECT_EQ(list.lastEntry()->positioned(), c.positioned) << between;
        if (between) {
            ASSERT_GE(store.addAt(number, nodeX, nodeY + 5.0), 0);
            ASSERT_GE(store.addAt(number, nodeX + 0.125, nodeY), 0);
            ASSERT_GE(store.addAt(number, nodeX, nodeY), 0);
        }
        std::vector<std::pair<uint64_t, uint64_t>> expected;
        if (between) {
            expected.emplace_back(positionBits(nodeX + 3.25), positionBits(nodeY));
            expected.emplace_back(positionBits(nodeX), positionBits(nodeY));
        }
        expected.emplace_back(positionBits(c.x), positionBits(c.y));
        if (between) {
            expected.emplace_back(positionBits(nodeX), positionBits(nodeY + 5.0));
            expected.emplace_back(positionBits(nodeX + 0.125), positionBits(nodeY));
            expected.emplace_back(positionBits(nodeX), positionBits(nodeY));
        }
        std::vector<std::pair<uint64_t, uint64_t>> read;
        store.get(c.i, c.j).forEach([&](const PlacementRef& p) {
            read.emplace_back(positionBits(p.X), positionBits(p.Y));
        });
        EXPECT_EQ(read, expected) << between;
    }
}

INSTANTIATE_TEST_SUITE_P(Positions, PlacementOnNode, testing::ValuesIn(kOnNodeCases),
                         [](const testing::TestParamInfo<OnNodeCase>& info) {
                             return std::string(info.param.label);
                         });

// One step of a mixed filing: a placement by addAt, or a column of nodes by
// addNodes when rows is not empty.
struct FileStep {
    int32_t pattern;
    double x;
    double y;
    int64_t i = 0;
    std::vector<int64_t> rows = {};
};

struct MixCase {
    const char* label;
    std::vector<FileStep> (*steps)();
};

// Fills one tile's first chunk (64 units) up to one unit short and its
// second up to two short before a positioned entry: the entry opens the next
// chunk each time and the units left over are skipped.
std::vector<FileStep> chunkEndsLeftOver() {
    std::vector<FileStep> steps;
    for (int k = 0; k < 63; ++k)
        steps.push_back({k % 2, (k % 8) * 128.0, (k % 5) * 128.0});
    steps.push_back({1, 3 * 128.0 + 0.25, 2 * 128.0});
    for (int k = 0; k < 62; ++k)
        steps.push_back({2, (k % 8) * 128.0, (k % 5) * 128.0});
    steps.push_back({0, 3 * 128.0, 2 * 128.0 + 7.5});
    steps.push_back({2, 3 * 128.0, 2 * 128.0});
    return steps;
}

// Three nodes of one tile take placements by turns, at whole and fractional
// offsets from their node and with -0.0 at the origin, across chunks of up
// to 1024 units.
std::vector<FileStep> interleavedOnAndOffNodes() {
    std::vector<FileStep> steps;
    const double offsets[] = {0.0, 0.5, 3.0, 0.0, 127.75, -0.0, 127.0};
    const std::pair<int, int> nodes[] = {{0, 0}, {5, 7}, {63, 63}};
    for (int k = 0; k < 5000; ++k)
        for (const auto& [i, j] : nodes) {
            const double dx = offsets[k % 7], dy = offsets[(k / 7) % 7];
            // At the origin the offsets are the position, -0.0 included.
            steps.push_back(
                {(k + i) % 3, i == 0 ? dx : i * 128.0 + dx, j == 0 ? dy : j * 128.0 + dy});
        }
    return steps;
}

// Columns filed by addNodes between single placements of addAt on the same
// nodes, over several tiles, partial ones at the grid's edge included.
std::vector<FileStep> columnsAmongSinglePlacements() {
    std::vector<FileStep> steps;
    uint32_t state = 12345;
    auto next = [&state] { return state = state * 1664525u + 1013904223u; };
    for (int k = 0; k < 4000; ++k) {
        const int64_t i = int64_t(next() >> 8) % 130;
        if (k % 5 == 0) {
            FileStep column{int32_t(k % 3), 0.0, 0.0, i, {}};
            for (int64_t j = int64_t(next() >> 8) % 70; j < 70; j += 1 + int64_t(next() >> 30))
                column.rows.push_back(j);
            if (!column.rows.empty()) {
                steps.push_back(column);
                continue;
            }
        }
        const int64_t j = int64_t(next() >> 8) % 70;
        const double dx = (next() >> 31) ? 0.0 : double(next() >> 25) * 0.75;
        steps.push_back({int32_t(k % 3), double(i) * 128.0 + dx, double(j) * 128.0});
    }
    return steps;
}

// One tile takes more entries than 16-bit indexes reach (64512 units): its
// nodes, some filed before and some after, keep their lists, by addAt and
// by addNodes, beside tiles that stay small.
std::vector<FileStep> tileOutgrowsSixteenBitIndexes() {
    std::vector<FileStep> steps;
    for (int k = 0; k < 30000; ++k) {
        const int i = 64 + (k * 7) % 64, j = (k * 13) % 40;
        if (k % 1000 == 999) {
            steps.push_back({k % 3, 0.0, 0.0, i, {j, j + 1, 63}});
            continue;
        }
        steps.push_back({k % 3, i * 128.0 + 0.5, j * 128.0 + (k % 128)});
        if (k % 50 == 0)
            steps.push_back({2, (k % 64) * 128.0, 65 * 128.0 + 3.0});
    }
    for (int j = 0; j < 64; ++j)
        steps.push_back({1, 0.0, 0.0, 64 + j, {j, 40, 41}});
    return steps;
}

void PrintTo(const MixCase& c, std::ostream* out) {
    *out << c.label;
}

const MixCase kMixCases[] = {
    {"chunkEndsLeftOver", chunkEndsLeftOver},
    {"interleavedOnAndOffNodes", interleavedOnAndOffNodes},
    {"columnsAmongSinglePlacements", columnsAmongSinglePlacements},
    {"tileOutgrowsSixteenBitIndexes", tileOutgrowsSixteenBitIndexes},
};

// Pattern numbers from kNearPatterns on do not fit one unit: their
// placements keep their positions, by addAt and by addNodes alike.
TEST(PlacementStore, patternNumbersTooLargeForOneUnitKeepThePosition) {
    PlacementStore store(64, 64);
    PlacementPattern pattern;
    pattern.kind = PlacementPattern::kObject;
    for (uint32_t k = 0; k <= PlacementEntry::kNearPatterns; ++k) {
        pattern.name = "p" + std::to_string(k);
        ASSERT_EQ(store.addPattern(pattern), k);
    }
    const uint32_t last = PlacementEntry::kNearPatterns - 1, beyond = last + 1;
    const int64_t rows[] = {3, 4};
    const struct {
        uint32_t pattern;
        bool byNodes;
        int32_t i;
        double dx;
        bool positioned;
    } cases[] = {
        {last, false, 1, 5.0, false}, {beyond, false, 2, 5.0, true}, {beyond, false, 3, 0.0, true},
        {last, true, 4, 0.0, false},  {beyond, true, 5, 0.0, true},
    };
    for (const auto& c : cases) {
        if (c.byNodes)
            ASSERT_EQ(store.addNodes(c.pattern, c.i, rows, 2), 2);
        else
            for (int64_t j : rows)
                ASSERT_GE(store.addAt(c.pattern, c.i * 128.0 + c.dx, j * 128.0), 0);
        for (int64_t j : rows) {
            const NodeList list = store.get(c.i, int32_t(j));
            ASSERT_EQ(list.count(), 1);
            EXPECT_EQ(list.lastEntry()->positioned(), c.positioned) << c.i;
            EXPECT_EQ(list.lastEntry()->pattern(), c.pattern) << c.i;
            EXPECT_EQ(list.at(0).pattern->name, "p" + std::to_string(c.pattern));
            EXPECT_EQ(list.at(0).X, c.i * 128.0 + c.dx);
            EXPECT_EQ(list.at(0).Y, j * 128.0);
        }
    }
    std::vector<int64_t> weights(PlacementEntry::kNearPatterns + 1, 0);
    weights[last] = 1;
    weights[beyond] = 1000;
    EXPECT_EQ(store.tileSums(1, 1, weights), std::vector<int64_t>({4 + 6000}));
}

class PlacementMix : public testing::TestWithParam<MixCase> {};

// Placements on their node and off it, mixed on the nodes and in the
// chunks: every node's list, forEachList, the counts and the tile sums agree
// with what was filed, positions bit for bit.
TEST_P(PlacementMix, mixedEntriesReadBackAsFiled) {
    using Filed = std::tuple<uint64_t, uint64_t, std::string>;
    PlacementStore store(130, 70); // 3 x 2 tiles, the last ones partial
    const char* names[3] = {"tree", "rock", "grass"};
    const std::vector<int64_t> weights = {1, 1000, 1000000};
    uint32_t numbers[3];
    for (int p = 0; p < 3; ++p) {
        PlacementPattern pattern;
        pattern.name = names[p];
        pattern.kind = PlacementPattern::kObject;
        numbers[p] = store.addPattern(pattern);
    }
    std::map<std::pair<int32_t, int32_t>, std::vector<Filed>> filed;
    std::vector<int64_t> sums(3 * 2, 0);
    int64_t count = 0;
    auto file = [&](int32_t pattern, double x, double y) {
        const int32_t i = int32_t(std::trunc(x / 128.0)), j = int32_t(std::trunc(y / 128.0));
        filed[{i, j}].emplace_back(positionBits(x), positionBits(y), names[pattern]);
        sums[size_t(j / 64) * 3 + size_t(i / 64)] += weights[size_t(pattern)];
        ++count;
    };
    for (const FileStep& step : GetParam().steps()) {
        if (step.rows.empty()) {
            ASSERT_GE(store.addAt(numbers[step.pattern], step.x, step.y), 0);
            file(step.pattern, step.x, step.y);
            continue;
        }
        ASSERT_EQ(store.addNodes(numbers[step.pattern], step.i, step.rows.data(),
                                 int64_t(step.rows.size())),
                  int64_t(step.rows.size()));
        for (int64_t j : step.rows)
            file(step.pattern, double(step.i) * 128.0, double(j) * 128.0);
    }
    EXPECT_EQ(store.placementCount(), count);
    EXPECT_EQ(store.listCount(), int32_t(filed.size()));
    EXPECT_EQ(store.tileSums(3, 2, weights), sums);

    std::map<std::pair<int32_t, int32_t>, std::vector<Filed>> read;
    std::vector<std::pair<int32_t, int32_t>> order;
    store.forEachList(0, 0, 130, 70, [&](int32_t i, int32_t j, const NodeList& list) {
        order.emplace_back(j, i);
        list.forEach([&, i = i, j = j](const PlacementRef& p) {
            read[{i, j}].emplace_back(positionBits(p.X), positionBits(p.Y), p.pattern->name);
        });
        std::vector<Filed> got;
        store.get(i, j).forEach([&](const PlacementRef& p) {
            got.emplace_back(positionBits(p.X), positionBits(p.Y), p.pattern->name);
        });
        EXPECT_EQ(got, read[std::make_pair(i, j)]) << i << ", " << j;
    });
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end())) << "row by row";
    EXPECT_EQ(read, filed);
}

INSTANTIATE_TEST_SUITE_P(Mixes, PlacementMix, testing::ValuesIn(kMixCases),
                         [](const testing::TestParamInfo<MixCase>& info) {
                             return std::string(info.param.label);
                         });

} // namespace
