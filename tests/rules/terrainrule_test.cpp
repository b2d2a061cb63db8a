// Terrain sub-rules as the rule file holds them: their attributes read into
// an operation, and the limits that refuse a rule file.

#include "rules/rulecheck.h"
#include "rules/ruleset.h"
#include "rules/terrainrule.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Parallel lists: the name at one index goes with the value at the same index, the form in which
// readOperation and checkSubRule take a sub-rule's attributes.
struct Attributes {
    std::vector<std::string> names;
    std::vector<std::string> values;
};

// Builds a terrain sub-rule that always starts with type "Terrain" and name "t", then appends the
// given pairs in order. An empty list gives just those two attributes, which the refusal test uses
// for a sub-rule with no shaping.
Attributes terrain(std::vector<std::pair<std::string, std::string>> pairs) {
    Attributes a{{"type", "name"}, {"Terrain", "t"}};
    for (auto& [name, value] : pairs) {
        a.names.push_back(name);
        a.values.push_back(value);
    }
    return a;
}

} // namespace

TEST(TerrainRule, attributesReadIntoAnOperation) {
    using Kind = TerrainOperation::Kind;
    using Level = TerrainOperation::Level;
    struct Case {
        const char* name;
        Attributes attributes;
        TerrainOperation expected;
    };
    // Each expected operation starts from a default TerrainOperation, gets its kind, and then only
    // the fields the case sets. EXPECT_EQ compares the whole operation, so any field left at its
    // default must also stay at its default when read.
    auto op = [](Kind kind, auto&& change) {
        TerrainOperation o;
        o.kind = kind;
        change(o);
        return o;
    };
    // The cases show how values are read. " 300 " with spaces reads as height 300 with hasLevel
    // set. "Median" and "FLATTEN" match in any case; a named level sets level but not hasLevel.
    // With no level attribute, the level is Mean.
    const Case cases[] = {
        {"flatten to a height",
         terrain({{"shaping", "flatten"}, {"level", " 300 "}, {"falloff", "8"}}),
         op(Kind::Flatten,
            [](TerrainOperation& o) {
                o.height = 300;
                o.hasLevel = true;
                o.falloff = 8;
            })},
        {"flatten to the median, any case",
         terrain({{"Shaping", "FLATTEN"}, {"level", "Median"}, {"condition", "NodeHeight gt 0"}}),
         op(Kind::Flatten,
            [](TerrainOperation& o) {
                o.level = Level::Median;
                o.condition = "NodeHeight gt 0";
            })},
        {"flatten without a level takes the mean", terrain({{"shaping", "flatten"}}),
         op(Kind::Flatten, [](TerrainOperation& o) { o.level = Level::Mean; })},
        {"raise", terrain({{"shaping", "raise"}, {"amount", "24"}}),
         op(Kind::Raise, [](TerrainOperation& o) { o.amount = 24; })},
        {"road", terrain({{"shaping", "road"}, {"width", "4"}, {"maxgrade", "8.5"}}),
         op(Kind::Road,
            [](TerrainOperation& o) {
                o.width = 4;
                o.maxGrade = 8.5;
            })},
        {"river at a level, free to rise",
         terrain({{"shaping", "river"}, {"level", "-10"}, {"downhill", "0"}, {"depth", "12"}}),
         op(Kind::River,
            [](TerrainOperation& o) {
                // A numeric river level is stored like a flatten height, and downhill "0" turns
                // downhill off.
                o.height = -10;
                o.hasLevel = true;
                o.downhill = false;
                o.depth = 12;
            })},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto read =
            terrainrule::readOperation(c.attributes.names, c.attributes.values, &error);
        // The ASSERT stops at the first case that fails to read, so *read is never taken from an
        // empty result.
        ASSERT_TRUE(read) << c.name << ": " << error;
        EXPECT_EQ(*read, c.expected) << c.name;
    }
}

TEST(TerrainRule, badAttributesAreRefusedWithTheirReason) {
    struct Case {
        Attributes attributes;
        const char* reason;
    };
    // Reasons are compared as whole strings. "mean" is a valid level for flatten but refused for
    // river, which takes only numbers. "1e39" is beyond a float and is refused even where the
    // range looks wide.
    const Case cases[] = {
        {terrain({}),
         "a terrain sub-rule needs a shaping: one of flatten, raise, lower, road, river"},
        {terrain({{"shaping", "tilt"}}),
         "shaping 'tilt' is none of flatten, raise, lower, road, river"},
        {terrain({{"shaping", "flatten"}, {"level", "high"}}),
         "level 'high' is not mean, median or a number from -32767 to 32767"},
        {terrain({{"shaping", "river"}, {"level", "mean"}}),
         "level 'mean' is not a number from -32767 to 32767"},
        {terrain({{"shaping", "raise"}, {"amount", "-5"}}),
         "amount '-5' is not a number from 0 to 32767"},
        {terrain({{"shaping", "road"}, {"falloff", "1e39"}}),
         "falloff '1e39' is not a number from 0 to 256"},
        {terrain({{"shaping", "road"}, {"width", "0"}}), "width '0' is not a number from 1 to 256"},
        {terrain({{"shaping", "road"}, {"maxgrade", "150"}}),
         "maxgrade '150' is not a number from 0 to 100"},
        {terrain({{"shaping", "river"}, {"downhill", "yes"}}), "downhill 'yes' is not 0 or 1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rulelimits::checkSubRule(c.attributes.names, c.attributes.values), c.reason);
    }
    // The object numbers do not apply to a terrain sub-rule.
    const Attributes fine = terrain({{"shaping", "lower"}, {"zadjust", "1e39"}});
    // An empty reason means accepted. A zadjust of "1e39" is not checked on a terrain sub-rule,
    // while the object sub-rules in the rule-file tests refuse it.
    EXPECT_EQ(rulelimits::checkSubRule(fine.names, fine.values), "");
}

TEST(TerrainRule, aRuleFileWithABadTerrainNumberIsRefusedAndTheCatalogueIsNotAsked) {
    // The folder is removed at the end only if the test runs that far.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / "vekr-terrainrule-test";
    std::filesystem::create_directories(folder);
    const std::string file = (folder / "rules.xml").string();
    auto write = [&](const char* item) {
        // Each call overwrites the same file with a single rule "Shaped" holding one Terrain item,
        // "p", carrying the given attributes.
        std::ofstream(file) << "<?xml version=\"1.0\"?>\n<ruledata>\n<rule type=\"Rule\" "
                               "name=\"Shaped\" value=\"\">\n<item type=\"Terrain\" name=\"p\" "
                            << item << "></item>\n</rule>\n</ruledata>\n";
    };
    write("shaping=\"flatten\" falloff=\"300\"");
    RuleSet bad;
    // Stdout stays captured across both loads and is released only after the good load; gtest
    // allows one capture at a time.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(bad.loadRules(file.c_str()));
    // The error is prefixed with the file path, the rule name and the sub-rule name; a falloff of
    // 300 is above the limit of 256.
    EXPECT_EQ(bad.loadError(),
              file + ": rule 'Shaped', sub-rule 'p': falloff '300' is not a number from 0 to 256");

    write("shaping=\"flatten\" level=\"mean\"");
    RuleSet good;
    EXPECT_TRUE(good.loadRules(file.c_str()));
    testing::internal::GetCapturedStdout();
    const int rule = good.findRule("Shaped");
    EXPECT_TRUE(terrainrule::hasTerrainSubRules(good, rule));
    // No catalogue was loaded into this engine, so the empty warning list shows that a terrain
    // sub-rule needs no catalogue entry.
    EXPECT_TRUE(ruleWarnings(good, rule).empty());
    std::filesystem::remove_all(folder);
}
