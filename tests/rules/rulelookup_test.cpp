// Rule look-ups after edits: every edit the engine offers keeps findRule
// equal to a plain walk of the tree, and a rule's key follows it across
// renumbering.

#include "rules/ruleset.h"

#include "../support/samplerules.h"
#include "../support/tempfolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// The lowest id of a rule element with this name, by walking every node below
// ruledata: what findRule must answer. Rule elements are the children of
// ruledata and the copies of rules pasted deeper (type "Rule").
int walkFind(RuleSet& rules, const std::string& name) {
    int found = 0;
    std::function<void(int)> visit = [&](int id) {
        for (int k = 0; k < rules.childCount(id); ++k) {
            const int child = rules.childAt(id, k);
            const std::vector<std::string> names = rules.attributeNames(child);
            const std::vector<std::string> values = rules.attributeValues(child);
            const bool isRule =
                rules.levelOf(child) == 0 ||
                std::string(rules.ruleType(child) ? rules.ruleType(child) : "") == "Rule";
            for (size_t a = 0; a < names.size() && isRule; ++a)
                if (names[a] == "name" && values[a] == name && (found == 0 || child < found))
                    found = child;
            visit(child);
        }
    };
    rules.resetCurrentRule(); // the ruledata node
    visit(rules.currentRule());
    return found;
}

struct Step {
    const char* what;
    std::function<void(RuleSet&)> edit;
};

struct EditCase {
    const char* label;
    std::vector<Step> steps;
};

// Names looked up after every step.
const char* const kNames[] = {"New Rule", "Forest", "Meadow", "Renamed", "Sand", "x"};

int ruleNamed(RuleSet& rules, const char* name) {
    return rules.findRule(name);
}

const EditCase kCases[] = {
    {"newRules",
     {{"new Forest", [](RuleSet& r) { r.newRule("Forest"); }},
      {"new Meadow", [](RuleSet& r) { r.newRule("Meadow"); }},
      {"second Forest", [](RuleSet& r) { r.newRule("Forest"); }}}},
    {"renameAndDelete",
     {{"new Forest", [](RuleSet& r) { r.newRule("Forest"); }},
      {"rename first", [](RuleSet& r) { r.setAttribute(2, "name", "Renamed"); }},
      {"rename back", [](RuleSet& r) { r.setAttribute(2, "name", "Forest"); }},
      {"delete first", [](RuleSet& r) { r.deleteNode(2); }},
      {"remove a name", [](RuleSet& r) { r.setAttribute(2, "name", ""); }}}},
    {"copyAndPaste",
     {{"copy rule", [](RuleSet& r) { r.copyRule(2); }},
      {"rename copy", [](RuleSet& r) { r.setAttribute(5, "name", "Meadow"); }},
      {"clipboard", [](RuleSet& r) { r.copyToClipboard(5); }},
      {"paste rule", [](RuleSet& r) { r.pasteRule(); }},
      {"paste into", [](RuleSet& r) { r.pasteInto(2); }},
      {"delete original", [](RuleSet& r) { r.deleteNode(2); }},
      {"copy node", [](RuleSet& r) { r.copyNode(2, 1); }}}},
    {"itemsAndSubRules",
     {{"add item",
       [](RuleSet& r) {
           r.addItem(2, {"type", "name"}, {"Texture", "Sand"});
       }},
      {"item named like a rule",
       [](RuleSet& r) {
           r.addItem(2, {"type", "name"}, {"Tree", "Forest"});
       }},
      {"new Forest", [](RuleSet& r) { r.newRule("Forest"); }},
      {"delete item", [](RuleSet& r) { r.deleteNode(3); }},
      {"rename rule", [](RuleSet& r) { r.setAttribute(2, "name", "x"); }}}},
};

class RuleLookups : public TempFolderTest, public testing::WithParamInterface<EditCase> {
protected:
    RuleLookups() : TempFolderTest("vekr_lookup_") {}
};

TEST_P(RuleLookups, findRuleMatchesAWalkAfterEveryEdit) {
    RuleSet rules;
    rules.setLogSink(nullLogSink());
    ASSERT_TRUE(rules.loadRules(write("rules.xml", kSampleRules).c_str()));
    for (const Step& step : GetParam().steps) {
        step.edit(rules);
        for (const char* name : kNames)
            EXPECT_EQ(ruleNamed(rules, name), walkFind(rules, name))
                << "after '" << step.what << "', looking up '" << name << "'";
    }
}

INSTANTIATE_TEST_SUITE_P(Edits, RuleLookups, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<EditCase>& info) {
                             return std::string(info.param.label);
                         });

class RuleKeys : public TempFolderTest {
protected:
    RuleKeys() : TempFolderTest("vekr_keys_") {}
};

TEST_F(RuleKeys, keyFollowsItsRuleAcrossRenumbering) {
    RuleSet rules;
    rules.setLogSink(nullLogSink());
    ASSERT_TRUE(rules.loadRules(write("rules.xml", kSampleRules).c_str()));
    const int forest = rules.newRule("Forest");
    ASSERT_EQ(forest, 5);
    const uint64_t forestKey = rules.ruleKey(forest);
    const uint64_t firstKey = rules.ruleKey(2);
    EXPECT_NE(forestKey, 0u);
    EXPECT_NE(forestKey, firstKey);
    EXPECT_EQ(rules.ruleKey(99), 0u);

    // Deleting the first rule moves Forest from 5 to 2; its key finds it.
    rules.deleteNode(2);
    EXPECT_EQ(rules.ruleIdOfKey(forestKey), 2);
    EXPECT_EQ(std::string(rules.ruleName(2)), "Forest");
    EXPECT_EQ(rules.ruleIdOfKey(firstKey), 0); // gone

    // A pasted copy is another rule with its own key.
    rules.copyToClipboard(2);
    const int copy = rules.pasteRule();
    EXPECT_NE(rules.ruleKey(copy), forestKey);
    EXPECT_EQ(rules.ruleIdOfKey(forestKey), 2);

    // Renaming keeps the key.
    rules.setAttribute(2, "name", "Woods");
    EXPECT_EQ(rules.ruleIdOfKey(forestKey), 2);
}

} // namespace
