// What vekr-cli and the editor share: the settings' ranges with their checks
// the rule look-up by name or id, and the test that an output would overwrite
// an input.

#include "app/common/importranges.h"
#include "app/common/samefile.h"
#include "rules/rulelookup.h"
#include "rules/ruleset.h"

#include "../support/samplerules.h"
#include "../support/tempfolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <string>

namespace {

TEST(ImportRanges, settingsOutsideTheDialogRangesAreNamed) {
    struct Case {
        int cellsX, cellsY, baseHeight;
        float maxHeight;
        std::string fault;
    };
    const Case cases[] = {
        {0, 0, -2048, 16000.0f, ""},
        {500, 500, 15000, -2048.0f, ""},
        {501, 1, 0, 0.0f, "the number of cells in X is 501; it must be from 0 to 500"},
        {1, -1, 0, 0.0f, "the number of cells in Y is -1; it must be from 0 to 500"},
        {1, 1, -2049, 0.0f, "the baseline height is -2049; it must be from -2048 to 15000"},
        {1, 1, 0, 16001.0f, "the maximum height is 16001; it must be from -2048 to 16000"},
        {1, 1, 0, -1e30f, "the maximum height is -1e+30; it must be from -2048 to 16000"},
        {1, 1, 0, std::numeric_limits<float>::quiet_NaN(), "the maximum height is not a number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        EXPECT_EQ(importranges::settingsFault(c.cellsX, c.cellsY, c.baseHeight, c.maxHeight),
                  c.fault);
    }
    // The dialog's largest cell count is the one the import keeps to.
    EXPECT_EQ(importranges::kCells.high, MapSettings::kCellsMax);
}

TEST(ImportRanges, originsOutsideTheExportRangeAreNamed) {
    EXPECT_EQ(importranges::originFault(-50, 50), "");
    EXPECT_EQ(importranges::originFault(51, 0),
              "the cell origin X is 51; it must be from -50 to 50");
    EXPECT_EQ(importranges::originFault(0, -2147483647 - 1),
              "the cell origin Y is -2147483648; it must be from -50 to 50");
}

class RuleLookup : public TempFolderTest {
protected:
    RuleLookup() : TempFolderTest("vekr_rulelookup_") {}
};

TEST_F(RuleLookup, aRuleIsFoundByNameOrIdAndSubRulesAreNoRules) {
    RuleSet rules;
    ASSERT_TRUE(rules.loadRules(write("rules.xml", kSampleRules).c_str()));
    const int forest = rules.newRule("Forest"); // added after loading
    ASSERT_GT(forest, 4);
    const std::pair<std::string, int> cases[] = {
        {"New Rule", 2},
        {"2", 2},
        {"Forest", forest},
        {std::to_string(forest), forest},
        {"Sand", 0},
        {"3", 0},
        {"1", 0},
        {"0", 0},
        {"-2", 0},
        {"999", 0},
        {"", 0},
        {"2 ", 0},
    };
    for (const auto& [text, id] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(resolveRule(rules, text), id);
    }
    rules.setAttribute(forest, "name", "Woods");
    EXPECT_EQ(resolveRule(rules, "Woods"), forest);
    EXPECT_EQ(resolveRule(rules, "Forest"), 0);
    EXPECT_TRUE(isTopLevelRule(rules, 2));
    EXPECT_FALSE(isTopLevelRule(rules, 4));
}

TEST_F(RuleLookup, anOutputOverAnInputOrAnEarlierOutputIsNamed) {
    const std::string dem = write("in.tif", "dem");
    const std::string layout = write("map.lay", "layout");
    std::filesystem::create_symlink(dem, path("link.tif"));
    const std::vector<RoleFile> inputs = {
        {"the elevation map", dem}, {"the layout", ""}, {"the layout", layout}};
    struct Case {
        std::vector<RoleFile> outputs;
        std::string clash;
    };
    const Case cases[] = {
        {{{"the plug-in", path("out.esp")}}, ""},
        {{{"the plug-in", path("link.tif")}},
         "the plug-in " + path("link.tif") + " is the same file as the elevation map " + dem},
        {{{"the plug-in", path("./map.lay")}},
         "the plug-in " + path("./map.lay") + " is the same file as the layout " + layout},
        {{{"the plug-in", path("out.esp")},
          {"the preview", ""},
          {"the preview", path("./out.esp")}},
         "the preview " + path("./out.esp") + " is the same file as the plug-in " +
             path("out.esp")},
        {{{"the plug-in", ""}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.outputs.back().path);
        EXPECT_EQ(outputClash(c.outputs, inputs), c.clash);
    }
}

} // namespace
