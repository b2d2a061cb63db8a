// Conditions and rule execution through the rule engine, over small height
// grids and rule files written by the tests.

#include "plugin/placementstore.h"
#include "rules/nodeproperties.h"
#include "rules/ruleset.h"

#include "../support/tempfolder.h"
#include "gridtesting.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// Binary mode writes the text byte for byte. The ASSERTs on loading in loadRule catch a file that
// did not come out right.
void writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Every placement of the store, node by node (west to east within rows, south first).
std::vector<Placement> placementsOf(const PlacementStore& store) {
    // Each node's list is walked with forEach, so placements on one node keep the store's order.
    // Tests compare these sequences element by element.
    std::vector<Placement> out;
    for (int j = 0; j < store.nodeCountY(); ++j)
        for (int i = 0; i < store.nodeCountX(); ++i)
            store.get(i, j).forEach([&](const PlacementRef& p) { out.push_back(p.placement()); });
    return out;
}

// Divides each game position by 128 units per node and truncates toward zero. A fuzzed X of -1
// therefore still maps to node 0, as the store files it.
std::vector<std::pair<int, int>> nodesOf(const std::vector<Placement>& placements) {
    std::vector<std::pair<int, int>> out;
    for (const Placement& p : placements)
        out.emplace_back(int(p.X / 128), int(p.Y / 128));
    return out;
}

// Every test starts with an empty RuleSet and a flat 32 x 16 grid at height 10. Tests replace the
// grid, load a rule or set a mask as they need.
class RuleEngineTest : public testing::Test {
protected:
    static constexpr int kRule = 2; // ruledata is 1, the rule 2, its sub-rules 3, 4, …
    // The first sub-rule; onlyRulesExecute checks that executing this id directly places nothing.
    static constexpr int kSubRule = 3;

    // Loads one rule whose sub-rules are the given item elements, and a catalogue.
    void loadRule(const std::string& items) {
        // Both files take an .xml suffix after the scratch path. They are deleted as soon as they
        // are loaded, so each call starts from freshly written text.
        const std::string rulesPath = scratchPath("vekr_rules_test_rules-").string() + ".xml";
        const std::string objectsPath = scratchPath("vekr_rules_test_objects-").string() + ".xml";
        // The given items are spliced inside a single rule element named R. Items built from kTree
        // leave their opening tag open so that tests can append attributes.
        writeFile(rulesPath, "<?xml version=\"1.0\"?>\n<ruledata>\n"
                             "<rule type=\"Rule\" name=\"R\" value=\"Standard Rule\">\n" +
                                 items + "</rule>\n</ruledata>\n");
        // The catalogue holds a texture, a tree with all six bounds, and nobox, which lacks minx;
        // a placement of nobox carries no box.
        writeFile(objectsPath,
                  "<?xml version=\"1.0\"?>\n<objectdata>\n"
                  "<object type=\"Texture\" name=\"Sand\" value=\"Tx_sand_01.tga\"></object>\n"
                  "<object type=\"Tree\" name=\"tree\" value=\"f\\tree.nif\" minx=\"-1\" "
                  "miny=\"-2\" minz=\"-3\" maxx=\"4\" maxy=\"5\" maxz=\"6\"></object>\n"
                  "<object type=\"Tree\" name=\"nobox\" value=\"f\\nobox.nif\" miny=\"1\" "
                  "minz=\"2\" maxx=\"3\" maxy=\"4\" maxz=\"5\"></object>\n"
                  "</objectdata>\n");
        // A fatal assertion in a void helper returns only from loadRule, so the calling test goes
        // on even after a failed load.
        ASSERT_TRUE(rules.loadRules(rulesPath.c_str()));
        ASSERT_TRUE(rules.loadObjects(objectsPath.c_str()));
        std::remove(rulesPath.c_str());
        std::remove(objectsPath.c_str());
    }

    // Allocates the mask and sets every byte to 1. Execution reads mask row x - ox and column y -
    // oy, as textureSubRuleTestsTheMaskAtItsCentres and maskOriginShiftsTheRows show.
    void fullMask(int rows, int rowLength) {
        rules.allocMask(rows, rowLength);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < rowLength; ++c)
                rules.setMask(r, c, 1);
    }

    // Runs the rule over xs <= x < xe, ys <= y < ye and returns what it placed.
    std::vector<Placement> execute(double xs, double ys, double xe, double ye, int ox = 0,
                                   int oy = 0) {
        // A fresh store sized to the grid's nodes on each call, so placements from an earlier run
        // never mix in.
        PlacementStore store(grid.columns(), grid.rows());
        // executeRule takes the rectangle as xs, then the top bound ye, then xe, then the bottom
        // bound ys. ox and oy are the mask's origin.
        EXPECT_TRUE(rules.executeRule(store, grid, kRule, xs, ye, xe, ys, ox, oy));
        return placementsOf(store);
    }

    RuleSet rules;
    HeightGrid grid = makeGrid(32, 16, [](int, int) { return 10.0f; });
};

// The opening tag is left unclosed so tests can add attributes and the closing ></item>. A
// condition of 1 holds at every node.
const char* const kTree =
    "<item type=\"Tree\" name=\"tree\" value=\"f\\tree.nif\" condition=\"1\" ";

TEST_F(RuleEngineTest, compileConditionLogsThePreparedTextAndTheOutcome) {
    struct Case {
        const char* condition;
        int result;
        const char* log;
    };
    // Symbols become spaced words (>= to ge, && to and), and NodeHeight becomes slot x0. The
    // result is 0 on success, otherwise the parser's error position; "x0 gt" fails at 6, one past
    // its five characters. Lower-case nodeheight is not recognised.
    const Case cases[] = {
        {"NodeHeight >= 100", 0, "FORMULA x0  ge  100\nINITIALIZED\n"},
        {"x0 gt", 6, "FORMULA x0 gt\nparser error at position 6\n"},
        {"", 1, "FORMULA \nparser error at position 1\n"},
        {"nodeheight > 5", 1,
         "FORMULA nodeheight  gt  5\nNOT FOUND identif nodeheight\nparser error at position 1\n"},
        {"(x0 > 5) && (x1 < 3)", 0, "FORMULA (x0  gt  5)  and  (x1  lt  3)\nINITIALIZED\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.condition);
        // The engine reports the prepared formula and its outcome on standard output, so capture
        // must begin before the call.
        testing::internal::CaptureStdout();
        const int result = rules.compileCondition(c.condition);
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(log, c.log);
    }
}

TEST_F(RuleEngineTest, recompileConditionCompilesToo) {
    // Gives the same results as compileCondition: 6 for the incomplete text, and 0 once the
    // comparison has its operand.
    EXPECT_EQ(rules.recompileCondition("x0 gt"), 6);
    EXPECT_EQ(rules.recompileCondition("x0 gt 1"), 0);
}

TEST_F(RuleEngineTest, conditionSeesNodeHeight) {
    // Column 0 holds 100 and every other column holds 99, so only x = 0 passes the condition.
    const HeightGrid g = makeGrid(3, 3, [](int i, int) { return i == 0 ? 100.0f : 99.0f; });
    ASSERT_EQ(rules.compileCondition("NodeHeight >= 100"), 0);
    EXPECT_TRUE(rules.evaluateCondition(g, 0, 1));
    EXPECT_FALSE(rules.evaluateCondition(g, 2, 1));
    // Halfway between 100 and 99: 99.5.
    EXPECT_FALSE(rules.evaluateCondition(g, 0.5, 1));
}

TEST_F(RuleEngineTest, conditionSeesSlopesInDegrees) {
    // 16 height units per node step eastward: slopeX is 45 degrees, nodeSlope 22.5.
    const HeightGrid g = makeGrid(5, 5, [](int i, int) { return float(16 * i); });
    const std::pair<const char*, bool> cases[] = {
        {"NodeSlope gt 30 and NodeSlope lt 3", true}, // one level: ((0 and 22.5) lt 3)
        {"(NodeSlope gt 22.4) and (NodeSlope lt 22.6)", true},
        {"(NodeAbsSlope gt 22.4) and (NodeAbsSlope lt 22.6)", true},
        {"NodeSlope lt 0", false},
    };
    for (const auto& [condition, expected] : cases) {
        SCOPED_TRACE(condition);
        // The result is not checked, since every text in the list compiles.
        rules.compileCondition(condition);
        EXPECT_EQ(rules.evaluateCondition(g, 2, 2), expected);
    }
    // Land rising northward gives a node slope near -22.5 degrees and an absolute slope near
    // +22.5.
    const HeightGrid north = makeGrid(5, 5, [](int, int j) { return float(16 * j); });
    rules.compileCondition("(NodeSlope lt -22.4) and (NodeAbsSlope gt 22.4)");
    EXPECT_TRUE(rules.evaluateCondition(north, 2, 2));
}

TEST_F(RuleEngineTest, conditionBindsAllFourPropertiesInFixedOrder) {
    const HeightGrid g = makeGrid(5, 5, [](int, int) { return 12.0f; });
    // The generator is reset before compiling, so evaluation draws the first percentage after a
    // reset, which is 42.
    rules.random().reset();
    ASSERT_EQ(rules.compileCondition("(RandomPercent eq 42) and (NodeSlope eq 0) and "
                                     "(NodeAbsSlope eq 0) and (NodeHeight eq 12)"),
              0);
    EXPECT_TRUE(rules.evaluateCondition(g, 2, 2));
    // x0 … x3 are height, absolute slope, slope, random percent.
    rules.random().reset();
    // Naming all four properties binds them whatever their order in the text. x0 is still the
    // height 12, and x3 is still the first percentage, 42.
    ASSERT_EQ(rules.compileCondition("RandomPercent + NodeSlope + NodeAbsSlope + NodeHeight gt "
                                     "0 and (x0 eq 12) and (x3 eq 42)"),
              0);
    EXPECT_TRUE(rules.evaluateCondition(g, 2, 2));
}

TEST_F(RuleEngineTest, unboundSlotsReadTheirPresets) {
    const HeightGrid g = makeGrid(3, 3, [](int, int) { return 5.0f; });
    const std::pair<const char*, bool> cases[] = {
        {"x0 eq 99", true}, // nothing bound: four slots at 99
        {"x3 eq 99", true}, {"(NodeHeight eq 5) and (x1 eq 99)", true},
        {"x4 eq 0", true}, // never bound: 0
        {"x9 eq 0", true},
    };
    for (const auto& [condition, expected] : cases) {
        SCOPED_TRACE(condition);
        rules.compileCondition(condition);
        EXPECT_EQ(rules.evaluateCondition(g, 1, 1), expected);
    }
}

// Each case holds exactly when the value left is greater than zero: -4, NaN and 0 fail, while 2
// and 0.001 pass.
TEST_F(RuleEngineTest, conditionAnswersByTheValueLeft) {
    const HeightGrid g = makeGrid(3, 3, [](int, int) { return 5.0f; });
    const std::pair<const char*, bool> cases[] = {
        {"sqrt(-4)", false},              // stops leaving -4
        {"asin(2)", true},                // stops leaving 2
        {"exp(1000) - exp(1000)", false}, // NaN
        {"x0 gt", false},                 // incomplete program: 0
        {"", false},
        {"0.001", true},
        {"0", false},
    };
    for (const auto& [condition, expected] : cases) {
        SCOPED_TRACE(condition);
        rules.compileCondition(condition);
        EXPECT_EQ(rules.evaluateCondition(g, 1, 1), expected);
    }
}

TEST_F(RuleEngineTest, noFormulaAnswersFalse) {
    const HeightGrid g = makeGrid(3, 3, [](int, int) { return 5.0f; });
    // Nothing has been compiled yet, so there is no program to run.
    EXPECT_FALSE(rules.evaluateCondition(g, 1, 1));
    rules.compileCondition("foo"); // unreadable first word: no program
    EXPECT_FALSE(rules.evaluateCondition(g, 1, 1));
    rules.compileCondition(std::string(300, '(').c_str()); // too complex: no program
    EXPECT_FALSE(rules.evaluateCondition(g, 1, 1));
}

TEST_F(RuleEngineTest, randomPercentIsDrawnOnlyWhenNamed) {
    const HeightGrid g = makeGrid(3, 3, [](int, int) { return 5.0f; });
    rules.random().reset();
    rules.compileCondition("NodeHeight gt 0");
    for (int k = 0; k < 5; ++k)
        rules.evaluateCondition(g, 1, 1);
    // 41 is the generator's first value after a reset, so none of the five evaluations drew a
    // number.
    EXPECT_EQ(rules.random().next(), 41); // still the first value
    rules.random().reset();
    rules.compileCondition("RandomPercent le 100");
    rules.evaluateCondition(g, 1, 1);
    EXPECT_EQ(rules.random().next(), 18467); // the second value
}

TEST_F(RuleEngineTest, replaceFirstReplacesOneOccurrence) {
    std::string text = "a<b<c";
    EXPECT_TRUE(rules.replaceFirst(text, "<", " lt "));
    EXPECT_EQ(text, "a lt b<c");
    EXPECT_FALSE(rules.replaceFirst(text, ">", " gt "));
    EXPECT_EQ(text, "a lt b<c");
    EXPECT_FALSE(rules.replaceFirst(text, "", "x")); // an empty pattern never matches
    // An empty replacement deletes the first occurrence of b.
    EXPECT_TRUE(rules.replaceFirst(text, "b", ""));
    EXPECT_EQ(text, "a lt <c");
}

TEST_F(RuleEngineTest, convertOperatorsIsTheEnginesConversion) {
    // Each symbol becomes its word padded with a space on each side, so "&&!" turns into " and "
    // followed by " not ", two spaces apart.
    EXPECT_EQ(rules.convertOperators("NodeHeight>=100&&!(x0)"), "NodeHeight ge 100 and  not (x0)");
}

TEST_F(RuleEngineTest, maskOutsideItsRangeReadsZero) {
    // Two rows of three bytes; only rows 0 to 1 and columns 0 to 2 are stored.
    rules.allocMask(2, 3);
    rules.setMask(1, 2, 7);
    rules.setMask(2, 0, 1);  // ignored
    rules.setMask(0, 3, 1);  // ignored
    rules.setMask(-1, 0, 1); // ignored
    EXPECT_EQ(rules.getMask(1, 2), 7);
    EXPECT_EQ(rules.getMask(0, 0), 0);
    EXPECT_EQ(rules.getMask(2, 0), 0);
    EXPECT_EQ(rules.getMask(0, 3), 0);
    EXPECT_EQ(rules.getMask(-1, -1), 0);
    // Reallocating the same size clears the byte set before.
    rules.allocMask(2, 3); // replaced by zeros
    EXPECT_EQ(rules.getMask(1, 2), 0);
    // fillMask sets every byte within the allocated range; reads outside that range still give 0.
    rules.fillMask(1);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(rules.getMask(r, c), 1) << r << ", " << c;
    EXPECT_EQ(rules.getMask(2, 0), 0);
}

TEST_F(RuleEngineTest, textureSubRuleVisitsSquareCentres) {
    loadRule("<item type=\"TEXTURE\" name=\"Sand\" value=\"Tx_sand_01.tga\" condition=\"1\">"
             "</item>\n");
    fullMask(40, 20);
    // Texture squares are four nodes wide and aligned to multiples of 4. Only squares wholly
    // inside 5 <= x < 23 and 0 <= y < 9 count: x squares start at 8, 12 and 16 (20 to 24 passes
    // 23), and y squares at 0 and 4, so the centres are 4k + 2.
    const auto nodes = nodesOf(execute(5, 0, 23, 9, 5, 0));
    const std::vector<std::pair<int, int>> expected = {{10, 2}, {14, 2}, {18, 2},
                                                       {10, 6}, {14, 6}, {18, 6}};
    EXPECT_EQ(nodes, expected);
}

TEST_F(RuleEngineTest, textureSubRuleTestsTheMaskAtItsCentres) {
    loadRule("<item type=\"Texture\" name=\"Sand\" value=\"Tx_sand_01.tga\" condition=\"1\">"
             "</item>\n");
    // One mask byte at a time: only rows 5, 9, 13 and columns 2, 6 matter.
    for (int row = 0; row < 18; ++row) {
        for (int column = 0; column < 9; ++column) {
            // Reallocating on each pass clears the byte set on the previous pass, so exactly one
            // byte is set.
            rules.allocMask(18, 9);
            rules.setMask(row, column, 1);
            const auto placements = execute(5, 0, 23, 9, 5, 0);
            // Mask rows are x minus the origin 5, so centres 10, 14 and 18 fall on rows 5, 9 and
            // 13. Mask columns are y itself, because the y origin is 0.
            const bool tested = (row == 5 || row == 9 || row == 13) && (column == 2 || column == 6);
            ASSERT_EQ(placements.size(), tested ? 1u : 0u) << row << ", " << column;
            if (tested) {
                // A texture sits exactly on its centre node, 128 game units per node, with no
                // fuzz.
                EXPECT_EQ(placements[0].X, (row + 5) * 128.0);
                EXPECT_EQ(placements[0].Y, column * 128.0);
                EXPECT_EQ(placements[0].kind, Placement::kTexture);
                EXPECT_EQ(placements[0].name, "Sand");
                EXPECT_EQ(placements[0].value, "Tx_sand_01.tga");
            }
        }
    }
}

TEST_F(RuleEngineTest, textureSubRuleIgnoresObjectAttributes) {
    loadRule("<item type=\"texture\" name=\"tree\" value=\"t.tga\" condition=\"1\" scale=\"0.5\" "
             "fuzz=\"3\" rotationX=\"90\" zadjust=\"7\" spacing=\"5\"></item>\n");
    fullMask(8, 8);
    const auto placements = execute(0, 0, 8, 8);
    // An 8 x 8 rectangle holds two squares on each axis, so there are four centres.
    ASSERT_EQ(placements.size(), 4u);
    for (const Placement& p : placements) {
        EXPECT_EQ(p.kind, Placement::kTexture);
        EXPECT_EQ(p.scale, 1.0f);
        EXPECT_EQ(p.rotationX, 0.0);
        EXPECT_EQ(p.zAdjust, 0.0f);
        EXPECT_EQ(p.bounds, (std::array<float, 6>{})); // the catalogue is not consulted
        EXPECT_EQ(std::fmod(p.X, 128.0), 0.0);         // no offsets
    }
}

TEST_F(RuleEngineTest, spacingStepsOverCandidates) {
    struct Case {
        const char* spacing;
        std::vector<int> xs;
    };
    // Spacing is taken as a whole number, so 3.9 steps like 3. Zero, negative, unreadable or
    // absent spacing steps one node at a time.
    const Case cases[] = {
        {"spacing=\"3\"", {0, 3, 6}},
        {"spacing=\"3.9\"", {0, 3, 6}},
        {"spacing=\"0\"", {0, 1, 2, 3, 4, 5, 6}},
        {"spacing=\"-2\"", {0, 1, 2, 3, 4, 5, 6}},
        {"spacing=\"x\"", {0, 1, 2, 3, 4, 5, 6}},
        {"", {0, 1, 2, 3, 4, 5, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spacing);
        loadRule(std::string(kTree) + c.spacing + "></item>\n");
        fullMask(7, 1);
        std::vector<int> xs;
        // A single row at y = 0; the 7 x 1 mask covers every x from 0 to 6.
        for (const auto& [x, y] : nodesOf(execute(0, 0, 7, 1)))
            xs.push_back(x);
        EXPECT_EQ(xs, c.xs);
    }
}

TEST_F(RuleEngineTest, fuzzOffsetsStayWithinTenTimesFuzz) {
    loadRule(std::string(kTree) + "fuzz=\"2\"></item>\n");
    fullMask(32, 16);
    rules.random().reset();
    const auto placements = execute(0, 0, 32, 16);
    // No condition limits it, so every one of the 512 nodes places a tree.
    ASSERT_EQ(placements.size(), 32u * 16u);
    double lowest = 1e9, highest = -1e9;
    for (const Placement& p : placements) {
        // Offsets from the nearest node. With fuzz 2 each offset is next() % 40 - 20, a whole
        // number from -20 to 19, which rounding still assigns to the same node.
        for (double offset :
             {p.X - std::round(p.X / 128) * 128, p.Y - std::round(p.Y / 128) * 128}) {
            EXPECT_GE(offset, -20.0);
            EXPECT_LE(offset, 19.0);
            EXPECT_EQ(offset, std::floor(offset));
            lowest = std::min(lowest, offset);
            highest = std::max(highest, offset);
        }
    }
    // Over 1024 draws both ends of the range occur.
    EXPECT_EQ(lowest, -20.0);
    EXPECT_EQ(highest, 19.0);
}

TEST_F(RuleEngineTest, fuzzOffsetsFollowTheGenerator) {
    loadRule(std::string(kTree) + "fuzz=\"1\"></item>\n");
    fullMask(32, 16);
    rules.random().reset();
    // The rectangle holds the single node (3, 4), so exactly two draws are made for its offsets.
    const auto placements = execute(3, 4, 4, 5);
    ASSERT_EQ(placements.size(), 1u);
    // 41 mod 20 - 10 and 18467 mod 20 - 10.
    EXPECT_EQ(placements[0].X, 3 * 128.0 + (41 % 20 - 10));
    EXPECT_EQ(placements[0].Y, 4 * 128.0 + (18467 % 20 - 10));
}

TEST_F(RuleEngineTest, noFuzzMeansNoOffset) {
    // Zero, negative, absent and unreadable fuzz all add no offset and draw no random numbers.
    for (const char* fuzz : {"fuzz=\"0\"", "fuzz=\"-3\"", "", "fuzz=\"abc\""}) {
        SCOPED_TRACE(fuzz);
        loadRule(std::string(kTree) + fuzz + "></item>\n");
        fullMask(4, 4);
        rules.random().reset();
        for (const Placement& p : execute(0, 0, 4, 4)) {
            EXPECT_EQ(std::fmod(p.X, 128.0), 0.0);
            EXPECT_EQ(std::fmod(p.Y, 128.0), 0.0);
        }
        EXPECT_EQ(rules.random().next(), 41); // nothing drawn
    }
}

TEST_F(RuleEngineTest, scaleIsClampedIntoItsRange) {
    // Scale is read from a leading number, so 1.5x gives 1.5, and anything above 2 is clamped to
    // 2. Zero, negative or unreadable values fall back to 1.
    const std::pair<const char*, float> cases[] = {
        {"scale=\"0\"", 1.0f},     {"scale=\"abc\"", 1.0f},  {"scale=\"5\"", 2.0f},
        {"scale=\"0.25\"", 0.25f}, {"scale=\"-1\"", 1.0f},   {"", 1.0f},
        {"scale=\"2.0\"", 2.0f},   {"scale=\"1.5x\"", 1.5f},
    };
    // A scale of "nan" or "inf" never gets here: reading the rules refuses it.
    for (const auto& [scale, expected] : cases) {
        SCOPED_TRACE(scale);
        loadRule(std::string(kTree) + scale + "></item>\n");
        fullMask(1, 1);
        const auto placements = execute(0, 0, 1, 1);
        ASSERT_EQ(placements.size(), 1u);
        EXPECT_EQ(placements[0].scale, expected);
    }
}

TEST_F(RuleEngineTest, rotationsAreRadiansOrFollowTheSlope) {
    struct Case {
        const char* attributes;
        double rotationX, rotationY, rotationZ;
        bool followX, followY;
    };
    // Angles in degrees become radians. "slope" in any letter case sets the follow flag for X or Y
    // and leaves the angle 0. rotationZ has no follow flag, and "slopes" reads as an angle of 0.
    const Case cases[] = {
        {"rotationX=\"Slope\"", 0, 0, 0, true, false},
        {"rotationY=\"SLOPE\"", 0, 0, 0, false, true},
        {"rotationX=\"slope\" rotationY=\"sLoPe\"", 0, 0, 0, true, true},
        {"rotationX=\"90\" rotationY=\"-45\" rotationZ=\"180\"", kPi / 2, -kPi / 4, kPi, false,
         false},
        {"rotationX=\"slopes\"", 0, 0, 0, false, false},
        {"rotationZ=\"slope\"", 0, 0, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        loadRule(std::string(kTree) + c.attributes + "></item>\n");
        fullMask(1, 1);
        const auto placements = execute(0, 0, 1, 1);
        ASSERT_EQ(placements.size(), 1u);
        EXPECT_DOUBLE_EQ(placements[0].rotationX, c.rotationX);
        EXPECT_DOUBLE_EQ(placements[0].rotationY, c.rotationY);
        EXPECT_DOUBLE_EQ(placements[0].rotationZ, c.rotationZ);
        EXPECT_EQ(placements[0].rotationXFollowsSlope, c.followX);
        EXPECT_EQ(placements[0].rotationYFollowsSlope, c.followY);
    }
}

TEST_F(RuleEngineTest, objectCarriesCatalogueBoundsAndItsAttributes) {
    loadRule(std::string(kTree) +
             "zadjust=\"-12.5\"></item>\n"
             "<item type=\"Tree\" name=\"nobox\" value=\"n.nif\" condition=\"1\"></item>\n"
             "<item type=\"Tree\" name=\"unknown\" value=\"u.nif\" condition=\"1\"></item>\n");
    fullMask(3, 1);
    // The rectangle holds only node (1, 0), and each of the three sub-rules places one item there.
    const auto placements = execute(1, 0, 2, 1);
    ASSERT_EQ(placements.size(), 3u); // one per sub-rule, all on node (1, 0)
    EXPECT_EQ(placements[0].name, "tree");
    EXPECT_EQ(placements[0].value, "f\\tree.nif");
    EXPECT_EQ(placements[0].kind, Placement::kObject);
    EXPECT_EQ(placements[0].bounds, (std::array<float, 6>{-1, -2, -3, 4, 5, 6}));
    EXPECT_EQ(placements[0].zAdjust, -12.5f);
    // Node 1 on the X axis, 128 game units, with no fuzz applied.
    EXPECT_EQ(placements[0].X, 128.0);
    EXPECT_EQ(placements[1].bounds, (std::array<float, 6>{})); // no minx: no box
    EXPECT_EQ(placements[2].bounds, (std::array<float, 6>{})); // not in the catalogue
    EXPECT_EQ(placements[2].name, "unknown");
}

TEST_F(RuleEngineTest, executeLogsEverySubRule) {
    loadRule(std::string(kTree) + "rotationX=\"90\"></item>\n"
                                  "<item type=\"Texture\" name=\"Sand\" value=\"Tx_sand_01.tga\" "
                                  "condition=\"NodeHeight &gt; 5\"></item>\n");
    fullMask(1, 1);
    testing::internal::CaptureStdout();
    execute(0, 0, 1, 1);
    const std::string log = testing::internal::GetCapturedStdout();
    // Each sub-rule logs its attributes before its condition is compiled. curtype is 1 for the
    // tree and 0 for the texture, and minz -3 comes from the catalogue. rotx shows 90 degrees as
    // 1.570796 radians, and the XML's &gt; reaches the condition as >.
    EXPECT_EQ(log, "EXECUTE type Tree name tree value f\\tree.nif cond 1 curtype 1 minz -3.000000 "
                   "rotx 1.570796 roty 0.000000 rotz 0.000000\n"
                   "FORMULA 1\nINITIALIZED\n"
                   "EXECUTE type Texture name Sand value Tx_sand_01.tga cond NodeHeight > 5 "
                   "curtype 0 minz 0.000000 rotx 0.000000 roty 0.000000 rotz 0.000000\n"
                   "FORMULA x0  gt  5\nINITIALIZED\n");
}

TEST_F(RuleEngineTest, conditionDecidesPerNode) {
    // Heights are 10 * x, so NodeHeight >= 30 holds from x = 3 to 7.
    grid = makeGrid(8, 2, [](int i, int) { return float(i * 10); });
    loadRule("<item type=\"Tree\" name=\"tree\" value=\"t\" condition=\"NodeHeight >= 30\">"
             "</item>\n"
             "<item type=\"Tree\" name=\"other\" value=\"t\"></item>\n"); // no condition: never
    fullMask(8, 1);
    std::vector<int> xs;
    for (const auto& [x, y] : nodesOf(execute(0, 0, 8, 1)))
        xs.push_back(x);
    // The second item has no condition, so it never places anything.
    EXPECT_EQ(xs, (std::vector<int>{3, 4, 5, 6, 7}));
}

TEST_F(RuleEngineTest, maskIsTestedBeforeTheCondition) {
    loadRule("<item type=\"Tree\" name=\"tree\" value=\"t\" condition=\"RandomPercent gt 0\">"
             "</item>\n");
    // A 10 x 10 mask with one byte set, at row 2 and column 3, which is node (2, 3).
    rules.allocMask(10, 10);
    rules.setMask(2, 3, 1);
    rules.random().reset();
    const auto nodes = nodesOf(execute(0, 0, 10, 10));
    EXPECT_EQ(nodes, (std::vector<std::pair<int, int>>{{2, 3}}));
    // Only the node that passes the mask evaluates its condition and draws one percentage, so the
    // next value is the generator's second.
    EXPECT_EQ(rules.random().next(), 18467); // one evaluation only
}

TEST_F(RuleEngineTest, maskOriginShiftsTheRows) {
    loadRule(std::string(kTree) + "></item>\n");
    // The shape's rectangle started at (-2, -1) before it was clipped to the grid.
    rules.allocMask(4, 3);
    rules.setMask(2, 1, 1); // node (0, 0)
    rules.setMask(3, 2, 1); // node (1, 1)
    rules.setMask(0, 0, 1); // node (-2, -1): outside the rectangle
    // With origin (-2, -1), node (x, y) reads mask row x + 2 and column y + 1. Byte (0, 0) belongs
    // to node (-2, -1), which lies outside the rectangle.
    const auto nodes = nodesOf(execute(0, 0, 2, 2, -2, -1));
    EXPECT_EQ(nodes, (std::vector<std::pair<int, int>>{{0, 0}, {1, 1}}));
}

TEST_F(RuleEngineTest, smallMaskLeavesTheRestOut) {
    loadRule(std::string(kTree) + "></item>\n");
    fullMask(2, 2);
    // Only nodes 0 and 1 on each axis fall inside the 2 x 2 mask.
    EXPECT_EQ(execute(0, 0, 10, 10).size(), 4u);
    // An empty mask places nothing, whatever the rectangle.
    rules.allocMask(0, 0);
    EXPECT_EQ(execute(0, 0, 10, 10).size(), 0u);
}

TEST_F(RuleEngineTest, placementsOutsideTheStoreAreDropped) {
    loadRule(std::string(kTree) + "></item>\n");
    fullMask(40, 40);
    // The rectangle reaches past the 32 x 16 grid; the store keeps what fits.
    EXPECT_EQ(execute(30, 14, 34, 18).size(), 4u);
}

TEST_F(RuleEngineTest, onlyRulesExecute) {
    loadRule(std::string(kTree) + "></item>\n");
    fullMask(4, 4);
    PlacementStore store(grid.columns(), grid.rows());
    // A sub-rule id, the ruledata root, zero, a negative id and one past the end all return true,
    // log nothing and place nothing.
    for (int id : {kSubRule, 1, 0, -1, 99}) {
        testing::internal::CaptureStdout();
        EXPECT_TRUE(rules.executeRule(store, grid, id, 0, 4, 4, 0, 0, 0)) << id;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << id;
    }
    EXPECT_EQ(store.listCount(), 0);
}

TEST_F(RuleEngineTest, sameRunGivesSamePlacements) {
    loadRule("<item type=\"Tree\" name=\"tree\" value=\"t\" condition=\"RandomPercent lt 40\" "
             "fuzz=\"3\"></item>\n");
    fullMask(32, 16);
    // Resetting inside the lambda gives both runs the same draws from the start.
    auto run = [this] {
        rules.random().reset();
        std::vector<std::pair<double, double>> positions;
        for (const Placement& p : execute(0, 0, 32, 16))
            positions.emplace_back(p.X, p.Y);
        return positions;
    };
    const auto first = run();
    // RandomPercent lt 40 keeps part of the 512 nodes: neither none nor all.
    EXPECT_GT(first.size(), 100u);
    EXPECT_LT(first.size(), 32u * 16u);
    EXPECT_EQ(run(), first);
}

// Execution evaluates conditions its own way (a sampler of the grid, fused
// comparisons, one flush per sub-rule); it must place exactly where
// evaluateCondition holds, visiting nodes column by column and drawing the
// same random numbers.
TEST_F(RuleEngineTest, executionPlacesWhereEvaluateConditionHolds) {
    // A void at node (7, 5) and quarter-unit steps every third column test void and fractional
    // heights in execution.
    grid = makeGrid(32, 16, [](int i, int j) {
        if (i == 7 && j == 5)
            return -32768.0f;
        return float((i * 37 + j * 11) % 50) - 10.0f + (i % 3 == 0 ? 0.25f : 0.0f);
    });
    const char* const conditions[] = {
        "RandomPercent lt 40",
        "(NodeHeight > 10) && (NodeAbsSlope < 30) && (RandomPercent < 60)",
        "NodeHeight > 10 && NodeAbsSlope < 30 && RandomPercent < 60",
        "(NodeSlope >= -5) || !(NodeHeight <= 0)",
        "NodeHeight + NodeSlope * 2 > 20",
        "NodeHeight",
        "(RandomPercent = 50) or (NodeAbsSlope <> NodeSlope)",
        "x0 gt",
    };
    for (const char* condition : conditions) {
        SCOPED_TRACE(condition);
        std::string escaped;
        // Escapes &, < and > so the condition survives inside the XML attribute and reaches the
        // engine unchanged.
        for (const char* c = condition; *c; ++c)
            escaped += *c == '&'   ? "&amp;"
                       : *c == '<' ? "&lt;"
                       : *c == '>' ? "&gt;"
                                   : std::string(1, *c);
        loadRule("<item type=\"Tree\" name=\"tree\" value=\"t\" condition=\"" + escaped +
                 "\"></item>\n");
        fullMask(32, 16);
        testing::internal::CaptureStdout();
        rules.random().reset();
        const std::vector<Placement> placed = execute(0, 0, 32, 16);
        rules.random().reset();
        // Compiled again outside execution. The generator is reset after compiling so the
        // evaluations start from the same draw that execution started from.
        rules.compileCondition(condition);
        rules.random().reset();
        std::vector<std::pair<int, int>> expected;
        // x outer and y inner is the order execution visits nodes in, so each RandomPercent draw
        // lands on the same node.
        for (int x = 0; x < 32; ++x)
            for (int y = 0; y < 16; ++y)
                if (rules.evaluateCondition(grid, x, y))
                    expected.emplace_back(x, y);
        // The output is captured only to keep the logs quiet, and is discarded.
        testing::internal::GetCapturedStdout();
        // Sorted south first, then west to east, which is the order placementsOf lists the store
        // in.
        std::sort(expected.begin(), expected.end(), [](auto a, auto b) {
            return std::make_pair(a.second, a.first) < std::make_pair(b.second, b.first);
        });
        EXPECT_EQ(nodesOf(placed), expected);
    }
}

} // namespace

namespace {

// A grid of the map's kind (int16 heights, extents the node indices) or of
// float heights, over columns x rows nodes.
HeightGrid makeStoredGrid(int columns, int rows, bool floatMode, float verticalScale,
                          const std::function<float(int, int)>& height) {
    HeightGrid g;
    EXPECT_TRUE(
        g.create({0.0, double(rows - 1), double(columns - 1), 0.0}, columns, rows, floatMode));
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < columns; ++i) {
            if (floatMode)
                g.floatRow(j)[i] = height(i, j);
            else
                g.shortRow(j)[i] = int16_t(height(i, j));
        }
    // The vertical scale is applied after the raw heights are stored, so int16 cells keep the
    // unscaled whole values.
    g.setVerticalScale(verticalScale);
    return g;
}

} // namespace

// Execution works out node properties a block of columns at a time and
// decides conditions in batches where the draws allow it. Over grids wide
// enough for several blocks (with and without voids, zero heights, int16 and
// float storage, scaled), with holes in the mask, spacings and fuzz, it must
// place exactly what visiting the nodes one by one with evaluateCondition
// places, with the same random draws in the same order.
TEST_F(RuleEngineTest, executionMatchesNodeByNodeEvaluation) {
    constexpr int kColumns = 75, kRows = 40;
    // Truncated to whole numbers so int16 and float grids start from the same values; the float
    // grid then scales them by 0.37.
    auto hills = [](int i, int j) {
        return float(int(60.0 * std::sin(i * 0.3) * std::cos(j * 0.2) + 3.0 * ((i * j) % 7)));
    };
    struct GridCase {
        const char* label;
        HeightGrid grid;
    };
    const GridCase grids[] = {
        {"int16", makeStoredGrid(kColumns, kRows, false, 1.0f, hills)},
        {"int16Scaled", makeStoredGrid(kColumns, kRows, false, 0.3048f, hills)},
        {"int16WithVoid", makeStoredGrid(kColumns, kRows, false, 1.0f,
                                         [&](int i, int j) {
                                             return i == 40 && j == 17 ? -32768.0f : hills(i, j);
                                         })},
        {"float", makeStoredGrid(kColumns, kRows, true, 1.0f,
                                 [&](int i, int j) {
                                     return (i + j) % 9 == 0 ? ((i % 2) ? -0.0f : 0.0f)
                                                             : hills(i, j) * 0.37f;
                                 })},
    };
    struct RuleCase {
        const char* condition;
        const char* extra; // further attributes of the sub-rule
    };
    const RuleCase ruleCases[] = {
        {"(NodeHeight gt 10) and (NodeAbsSlope lt 30) and (RandomPercent lt 60)", ""},
        {"NodeHeight gt 10 and NodeAbsSlope lt 30 and RandomPercent lt 60", ""},
        {"(NodeSlope ge -5) or not(NodeHeight le 0)", "spacing=\"3\""},
        {"RandomPercent lt 40", "fuzz=\"5\""},
        {"(NodeSlope gt 2) and (RandomPercent lt 70)", "fuzz=\"2\" spacing=\"2\""},
        {"(NodeAbsSlope lt 20) and (NodeHeight ne 0)", "fuzz=\"3\""},
        {"NodeHeight + NodeSlope * 2 gt 20", ""},
        // Truth values and numbers mixed, single numbers on either side.
        {"(NodeHeight gt 10) and 1 or (NodeSlope lt -3)", ""},
        {"(5 lt NodeHeight) and 0 or not(NodeAbsSlope)", ""},
        {"(NodeHeight gt 10) eq (NodeSlope lt 0) or NodeHeight", ""},
        {"(NodeSlope ne 0) and RandomPercent lt 50 or (NodeHeight le 0)", ""},
        // Truth values compared with a number, and single numbers that decide
        // an and or an or alone.
        {"(NodeHeight gt 10) ge 1 and (RandomPercent lt 60)", ""},
        {"(NodeHeight gt 10) lt 1 and (NodeSlope lt 4)", ""},
        {"5 gt (NodeHeight gt 10) and (NodeSlope lt 3)", ""},
        {"(NodeAbsSlope and 0) or (NodeHeight gt 10) eq 1", ""},
        {"(1 or NodeSlope) and RandomPercent lt 50 and 0 lt (NodeHeight gt 5)", ""},
    };
    for (const GridCase& g : grids) {
        grid = g.grid;
        for (const RuleCase& r : ruleCases) {
            SCOPED_TRACE(std::string(g.label) + ": " + r.condition + " " + r.extra);
            loadRule(std::string("<item type=\"Tree\" name=\"tree\" value=\"t\" condition=\"") +
                     r.condition + "\" " + r.extra + "></item>\n");
            // A mask with a hole and a ragged edge, two rows beyond the grid.
            rules.allocMask(kColumns, kRows + 2);
            for (int x = 0; x < kColumns; ++x)
                for (int y = 0; y < kRows + 2; ++y)
                    rules.setMask(x, y, !(x > 20 && x < 30 && y > 5 && y < 25) && y < 30 + x % 7);
            testing::internal::CaptureStdout();
            rules.random().reset();
            const std::vector<Placement> placed = execute(0, 0, kColumns, kRows + 2);
            // The same node by node.
            rules.compileCondition(r.condition);
            rules.random().reset();
            // Step and fuzz are recovered from the extra attributes. Only single-digit fuzz is
            // parsed, which covers every case here.
            const int step = std::strstr(r.extra, "spacing=\"3\"")   ? 3
                             : std::strstr(r.extra, "spacing=\"2\"") ? 2
                                                                     : 1;
            const char* fuzz = std::strstr(r.extra, "fuzz=\"");
            // Ten game units per fuzz unit: fuzz 5 gives offsets next() % 100 - 50, from -50 to
            // 49.
            const long long amplitude = fuzz ? (fuzz[6] - '0') * 10 : 0;
            std::vector<Placement> expected;
            for (int x = 0; x < kColumns; x += step)
                for (int y = 0; y < kRows + 2; y += step) {
                    // The mask is tested before the condition, so masked nodes draw nothing, as
                    // maskIsTestedBeforeTheCondition requires.
                    if (!rules.getMask(x, y) || !rules.evaluateCondition(grid, x, y))
                        continue;
                    Placement p;
                    p.X = x * 128.0;
                    p.Y = y * 128.0;
                    if (amplitude) {
                        p.X += double(rules.random().next() % (2 * amplitude) - amplitude);
                        p.Y += double(rules.random().next() % (2 * amplitude) - amplitude);
                    }
                    // The store keeps what lies on a node of the grid (-1 lies on node 0).
                    const double i = std::trunc(p.X / 128.0), j = std::trunc(p.Y / 128.0);
                    // Drops placements from the two rows past the grid and any that fuzz pushes
                    // off it, as the store does.
                    if (i >= 0 && j >= 0 && i < kColumns && j < kRows)
                        expected.push_back(p);
                }
            testing::internal::GetCapturedStdout();
            // Node by node, as the store lists them; in visiting order within a node.
            std::stable_sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) {
                return std::make_pair(int(a.Y / 128), int(a.X / 128)) <
                       std::make_pair(int(b.Y / 128), int(b.X / 128));
            });
            ASSERT_EQ(placed.size(), expected.size());
            // A lower bound on placements, so a condition that places almost nothing cannot pass
            // the comparison trivially.
            EXPECT_GT(placed.size(), 20u);
            for (size_t k = 0; k < placed.size(); ++k) {
                EXPECT_EQ(placed[k].X, expected[k].X) << k;
                EXPECT_EQ(placed[k].Y, expected[k].Y) << k;
            }
        }
    }
}

namespace {

// A placement as a recording store hands it over, for comparing sequences.
using Made = std::tuple<uint32_t, double, double>;

} // namespace

// A rule run cell by cell draws over each cell from the cell's own stream, so
// each cell gets the same placements whether the rule runs over the whole
// rectangle, over its cells in another order, or over one cell at a time.
TEST_F(RuleEngineTest, aRuleRunByCellsPlacesTheSameInEveryCellWhateverTheOrder) {
    // A flat 128 x 128 grid at height 10, so NodeHeight gt 5 always holds and only the draws
    // decide.
    grid = makeGrid(128, 128, [](int, int) { return 10.0f; });
    loadRule("<item type=\"Texture\" name=\"Sand\" value=\"Tx_sand_01.tga\" "
             "condition=\"RandomPercent lt 60\"></item>\n"
             "<item type=\"Tree\" name=\"tree\" value=\"f\\tree.nif\" "
             "condition=\"(NodeHeight gt 5) and (RandomPercent lt 50)\" fuzz=\"7\" "
             "spacing=\"3\"></item>\n");
    // The rectangle 5 <= x < 123, 3 <= y < 126 reaches the four cells of
    // the grid; its mask is whole.
    const double xs = 5, xe = 123, ys = 3, ye = 126;
    // Mask rows run along x: 118 rows of 123 bytes, matching the rectangle with origin (xs, ys).
    rules.allocMask(int(xe - xs), int(ye - ys));
    rules.fillMask(1);
    RuleSet::CellRun run;
    // Seed and shape feed cellStreamState together with each cell's coordinates.
    run.seed = 9;
    run.shape = 4;

    // Worked out by hand: per cell, from the cell's stream, the centres of
    // the squares wholly inside (4k + 2 from x = 10 to 118, y = 6 to 122),
    // the spacing's nodes (5 + 3k, 3 + 3k), each x outer and y inner, a
    // percentage per node and two fuzz offsets per tree placed.
    std::map<std::pair<int, int>, std::vector<std::pair<bool, std::pair<double, double>>>> expected;
    // Cells are 64 nodes square (x / 64 == cx), so the 128-node grid holds 2 x 2 cells.
    for (int cx = 0; cx < 2; ++cx) {
        for (int cy = 0; cy < 2; ++cy) {
            RandomGenerator random(RandomGenerator::cellStreamState(9, 4, cx, cy));
            auto& cell = expected[{cx, cy}];
            // Textures first over the whole rectangle, then trees. Sub-rules run in order, each
            // visiting only this cell's nodes and drawing from this cell's generator.
            for (int x = 10; x < 120; x += 4)
                for (int y = 6; y < 124; y += 4)
                    if (x / 64 == cx && y / 64 == cy && random.percent() < 60)
                        cell.push_back({true, {x * 128.0, y * 128.0}});
            for (int x = 5; x < 123; x += 3) {
                for (int y = 3; y < 126; y += 3) {
                    if (x / 64 != cx || y / 64 != cy || !(random.percent() < 50))
                        continue;
                    // Fuzz 7 gives an amplitude of 70, so offsets are next() % 140 - 70, from -70
                    // to 69.
                    const double X = x * 128.0 + double(random.next() % 140 - 70);
                    const double Y = y * 128.0 + double(random.next() % 140 - 70);
                    // The store keeps what lies on the grid.
                    if (X > -128.0 && Y > -128.0 && X < 128 * 128.0 && Y < 128 * 128.0)
                        cell.push_back({false, {X, Y}});
                }
            }
        }
    }
    testing::internal::CaptureStdout();
    auto runOver = [&](PlacementStore& store, std::vector<std::pair<int32_t, int32_t>> cells,
                       std::map<std::pair<int, int>, std::vector<Made>>* byCell) {
        std::vector<PlacementStore::Recorded> recorded;
        // Records only when cells are compared. cellDone moves what was recorded since the last
        // cell into that cell's list, then clears the buffer.
        if (byCell)
            store.recordInto(&recorded);
        // An empty cell list runs the whole rectangle.
        run.cells = std::move(cells);
        run.cellDone = [&](int32_t cx, int32_t cy) {
            for (const PlacementStore::Recorded& r : recorded)
                (*byCell)[{cx, cy}].emplace_back(r.pattern, r.X, r.Y);
            recorded.clear();
        };
        EXPECT_TRUE(
            rules.executeRuleByCells(store, grid, kRule, xs, ye, xe, ys, int(xs), int(ys), run));
        store.recordInto(nullptr);
    };
    std::map<std::pair<int, int>, std::vector<Made>> whole, reversed;
    PlacementStore wholeStore(128, 128), reversedStore(128, 128);
    runOver(wholeStore, {}, &whole);
    // The four cells in reverse order, plus (2, 0), which starts at x = 128 past the rectangle;
    // the checks look only at the four cells.
    runOver(reversedStore, {{1, 1}, {0, 1}, {1, 0}, {0, 0}, {2, 0}}, &reversed);
    // One cell at a time, filed in the store.
    PlacementStore filedWhole(128, 128), filedOneByOne(128, 128);
    runOver(filedWhole, {}, nullptr);
    for (const auto& cell : {std::pair{0, 1}, std::pair{1, 1}, std::pair{0, 0}, std::pair{1, 0}})
        runOver(filedOneByOne, {cell}, nullptr);
    testing::internal::GetCapturedStdout();

    // Only cells that recorded something get an entry, so all four cells placed.
    ASSERT_EQ(whole.size(), 4u);
    for (const auto& [cell, placements] : expected) {
        SCOPED_TRACE(testing::Message() << "cell " << cell.first << "," << cell.second);
        const std::vector<Made>& made = whole[cell];
        ASSERT_EQ(made.size(), placements.size());
        EXPECT_GT(placements.size(), 100u);
        for (size_t k = 0; k < made.size(); ++k) {
            // The recorded pattern tells a texture from a tree, and the kind must match the
            // hand-worked order.
            EXPECT_EQ(wholeStore.pattern(std::get<0>(made[k])).isTexture(), placements[k].first);
            EXPECT_EQ(std::get<1>(made[k]), placements[k].second.first) << k;
            EXPECT_EQ(std::get<2>(made[k]), placements[k].second.second) << k;
        }
        // Running the cells in reverse order gives each cell the same sequence, because each
        // cell's draws come only from its own stream.
        EXPECT_EQ(reversed[cell], made);
    }
    const std::vector<Placement> filed = placementsOf(filedWhole);
    // Filed one cell at a time, the store holds placements on the same nodes in the same node
    // order. Positions are compared after sorting, so order within a node does not matter.
    EXPECT_EQ(nodesOf(placementsOf(filedOneByOne)), nodesOf(filed));
    std::vector<std::pair<double, double>> a, b;
    for (const Placement& p : filed)
        a.emplace_back(p.X, p.Y);
    for (const Placement& p : placementsOf(filedOneByOne))
        b.emplace_back(p.X, p.Y);
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(a, b);
}
