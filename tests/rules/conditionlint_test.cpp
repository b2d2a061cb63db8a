// The precedence lint over conditions, and the shipped rules' conditions,
// which must mean what their rules say.

#include "rules/conditionlint.h"
#include "rules/conditiontext.h"
#include "rules/formula.h"
#include "rules/ruleset.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

// The value of a condition for node properties, bound as the rule engine
// binds them.
struct Node {
    double height;
    double absSlope;
    double slope;
    double random;
};

double evaluate(const std::string& condition, const Node& node, int* compileError = nullptr) {
    std::vector<int> kinds;
    const std::string prepared = prepareCondition(condition.c_str(), kinds);
    int error = 0;
    int position = 0;
    testing::internal::CaptureStdout();
    Formula* formula = formula_compile(prepared.c_str(), &error, &position);
    testing::internal::GetCapturedStdout();
    if (compileError)
        *compileError = error;
    double variables[kFormulaVariableCount] = {99.0, 99.0, 99.0, 99.0};
    // A condition written with x0 … x3 itself reads them in this order.
    if (kinds.empty())
        kinds = {CONDITION_HEIGHT, CONDITION_ABS_SLOPE, CONDITION_SLOPE, CONDITION_RANDOM_PERCENT};
    for (size_t i = 0; i < kinds.size() && i < 4; ++i) {
        switch (kinds[i]) {
        case CONDITION_HEIGHT:
            variables[i] = node.height;
            break;
        case CONDITION_ABS_SLOPE:
            variables[i] = node.absSlope;
            break;
        case CONDITION_SLOPE:
            variables[i] = node.slope;
            break;
        default:
            variables[i] = node.random;
            break;
        }
    }
    int runtime = 0;
    const double value = formula ? formula_eval(formula, variables, &runtime) : 0.0;
    formula_free(formula);
    return value;
}

// Nodes from a valley floor to a mountain top, flat to cliff, every chance.
std::vector<Node> nodeTable() {
    std::vector<Node> nodes;
    for (double height : {-50.0, 0.0, 2.0, 3.0, 100.0, 249.0, 250.0, 251.0, 1000.0, 2000.0})
        for (double absSlope : {0.0, 5.0, 14.9, 15.0, 19.9, 20.0, 25.0, 25.1, 40.0, 89.0})
            for (double random : {1.0, 9.0, 10.0, 24.0, 25.0, 39.0, 40.0, 100.0})
                nodes.push_back({height, absSlope, -absSlope, random});
    return nodes;
}

struct LintCase {
    const char* name;
    const char* condition;
    const char* warning; // empty: none
    // What the condition was meant to say; the suggestion must compute it.
    std::function<bool(const Node&)> intended;
};

const LintCase kLintCases[] = {
    {"comparisons joined by and", "x0 gt 2 and x1 lt 20",
     "condition \"x0 gt 2 and x1 lt 20\" reads as ((x0 gt 2) and x1) lt 20; write (x0 gt 2) and "
     "(x1 lt 20)",
     [](const Node& n) { return n.height > 2 && n.absSlope < 20; }},
    {"property names and symbols", "NodeHeight > 2 && NodeAbsSlope < 20",
     "condition \"NodeHeight > 2 && NodeAbsSlope < 20\" reads as ((NodeHeight gt 2) and "
     "NodeAbsSlope) lt 20; write (NodeHeight gt 2) and (NodeAbsSlope lt 20)",
     [](const Node& n) { return n.height > 2 && n.absSlope < 20; }},
    {"the old forest condition",
     "NodeHeight  gt  2  and  NodeAbsSlope  lt  20  and  RandomPercent  lt  40",
     "condition \"NodeHeight  gt  2  and  NodeAbsSlope  lt  20  and  RandomPercent  lt  40\" "
     "reads as ((((NodeHeight gt 2) and NodeAbsSlope) lt 20) and RandomPercent) lt 40; write "
     "(NodeHeight gt 2) and (NodeAbsSlope lt 20) and (RandomPercent lt 40)",
     [](const Node& n) { return n.height > 2 && n.absSlope < 20 && n.random < 40; }},
    {"a range written as a chain", "2 lt NodeHeight lt 250",
     "condition \"2 lt NodeHeight lt 250\" reads as (2 lt NodeHeight) lt 250; write (2 lt "
     "NodeHeight) and (NodeHeight lt 250)",
     [](const Node& n) { return 2 < n.height && n.height < 250; }},
    {"or of ands", "NodeHeight lt 10 or NodeHeight gt 100 and RandomPercent lt 25",
     "condition \"NodeHeight lt 10 or NodeHeight gt 100 and RandomPercent lt 25\" reads as "
     "((((NodeHeight lt 10) or NodeHeight) gt 100) and RandomPercent) lt 25; write (NodeHeight lt "
     "10) or ((NodeHeight gt 100) and (RandomPercent lt 25))",
     [](const Node& n) { return n.height < 10 || (n.height > 100 && n.random < 25); }},
    {"arithmetic on the right of a comparison", "NodeAbsSlope lt 30 and NodeHeight gt 50 + 50",
     "condition \"NodeAbsSlope lt 30 and NodeHeight gt 50 + 50\" reads as (((NodeAbsSlope lt "
     "30) and NodeHeight) gt 50) + 50; write (NodeAbsSlope lt 30) and (NodeHeight gt (50 + 50))",
     [](const Node& n) { return n.absSlope < 30 && n.height > 100; }},
    {"trap inside a group", "not(x0 gt 5 and x1 lt 3)",
     "condition \"not(x0 gt 5 and x1 lt 3)\" reads as not(((x0 gt 5) and x1) lt 3); write "
     "not((x0 gt 5) and (x1 lt 3))",
     [](const Node& n) { return !(n.height > 5 && n.absSlope < 3); }},
    {"parenthesised already", "(NodeHeight gt 2) and (NodeAbsSlope lt 20)", "",
     [](const Node& n) { return n.height > 2 && n.absSlope < 20; }},
    {"one comparison", "NodeHeight >= 100", "", [](const Node& n) { return n.height >= 100; }},
    {"and of plain values", "x0 and x1 or x2", "", nullptr},
    {"arithmetic before a comparison", "x0 + 1 gt 5", "", nullptr},
    {"comparison then arithmetic", "x0 gt 5 + 1", "", nullptr},
    {"does not compile", "x0 gt 2 and lt 20", "", nullptr},
    {"unknown word", "height gt 2 and x1 lt 3", "", nullptr},
    {"empty", "", "", nullptr},
};

TEST(ConditionLint, saysHowAConditionReadsAndWhatWasMeant) {
    for (const LintCase& c : kLintCases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStdout();
        const std::string warning = conditionPrecedenceWarning(c.condition);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(warning, c.warning);
    }
}

TEST(ConditionLint, suggestionComputesWhatWasMeantAndNeedsNoWarning) {
    const std::vector<Node> nodes = nodeTable();
    for (const LintCase& c : kLintCases) {
        if (!c.intended)
            continue;
        SCOPED_TRACE(c.name);
        const std::string suggestion = conditionSuggestion(c.condition);
        EXPECT_EQ(suggestion.empty(), std::string(c.warning).empty());
        const std::string text = suggestion.empty() ? c.condition : suggestion;
        EXPECT_EQ(conditionPrecedenceWarning(text.c_str()), "") << text;
        int error = -1;
        evaluate(text, nodes[0], &error);
        ASSERT_EQ(error, FORMULA_OK) << text;
        for (const Node& n : nodes)
            ASSERT_EQ(evaluate(text, n) > 0.0, c.intended(n))
                << text << " at height " << n.height << " slope " << n.absSlope << " random "
                << n.random;
    }
}

TEST(ConditionLint, neverChangesWhatAConditionComputes) {
    // The trap computes its left-to-right value, warning or not.
    EXPECT_EQ(evaluate("NodeHeight  lt  250  and  NodeAbsSlope  lt  15", {1000, 50, -50, 1}), 1.0);
    EXPECT_FALSE(
        conditionPrecedenceWarning("NodeHeight  lt  250  and  NodeAbsSlope  lt  15").empty());
    EXPECT_EQ(evaluate("NodeHeight  lt  250  and  NodeAbsSlope  lt  15", {1000, 50, -50, 1}), 1.0);
}

TEST(ConditionLint, refusesNestingDeeperThanTheCompilerReads) {
    const std::string message = "nests brackets or signs deeper than 199";
    for (const std::string& deep : {std::string(100000, '(') + "NodeHeight gt 2",
                                    std::string(100000, '-') + "NodeHeight gt 2"}) {
        EXPECT_EQ(conditionPrecedenceWarning(deep.c_str()),
                  "condition \"" + deep + "\" " + message);
        EXPECT_EQ(conditionSuggestion(deep.c_str()), "");
        int error = -1;
        evaluate(deep, {}, &error);
        EXPECT_EQ(error, FORMULA_TOO_COMPLEX);
    }
    // The lint reads exactly as deep as the compiler: 199 brackets compile.
    for (int depth : {199, 200}) {
        const std::string text = std::string(size_t(depth), '(') + "x0 gt 2 and x1 lt 20" +
                                 std::string(size_t(depth), ')');
        int error = -1;
        evaluate(text, {}, &error);
        EXPECT_EQ(error, depth == 199 ? FORMULA_OK : FORMULA_TOO_COMPLEX) << depth;
        EXPECT_EQ(conditionLint(text, text).find(message) == std::string::npos, depth == 199)
            << depth;
    }
}

// What each shipped sub-rule is for, by its rule and name.
const std::map<std::string, std::function<bool(const Node&)>> kShippedIntent = {
    {"New Rule/Sand", [](const Node&) { return true; }},
    {"New Rule/flora_tree_wg_01", [](const Node&) { return true; }},
    {"Grass and rock by slope/AI_Grass", [](const Node& n) { return n.absSlope < 20; }},
    {"Grass and rock by slope/Rock_Brown", [](const Node& n) { return n.absSlope >= 20; }},
    {"Rocks on slopes/terrain_rock_ai_01",
     [](const Node& n) { return n.absSlope > 25 && n.random < 10; }},
    {"Lowland forest/AI_Clover", [](const Node& n) { return n.height < 250 && n.absSlope < 15; }},
    {"Lowland forest/flora_tree_ai_01",
     [](const Node& n) {
         return n.height > 2 && n.height < 250 && n.absSlope < 15 && n.random < 25;
     }},
    {"Lowland forest/flora_grass_01",
     [](const Node& n) {
         return n.height > 2 && n.height < 250 && n.absSlope < 20 && n.random < 40;
     }},
    {"Town plateau/plateau", [](const Node& n) { return n.height > 2; }},
    {"Hill road/road", [](const Node&) { return true; }},
    {"River/river", [](const Node&) { return true; }},
    {"Barrow mound/mound", [](const Node&) { return true; }},
    {"Pond hollow/hollow", [](const Node& n) { return n.height > 2; }},
};

TEST(ShippedRules, everyConditionDoesWhatItsRuleSays) {
    RuleSet rules;
    ASSERT_TRUE(rules.loadRules((std::string(VEKR_DATA_DIR) + "/rules.xml").c_str()));
    const std::vector<Node> nodes = nodeTable();
    int checked = 0;
    for (int r = 0; r < rules.childCount(1); ++r) {
        const int rule = rules.childAt(1, r);
        for (int k = 0; k < rules.childCount(rule); ++k) {
            const int item = rules.childAt(rule, k);
            const std::string key = std::string(rules.ruleName(rule)) + "/" + rules.ruleName(item);
            SCOPED_TRACE(key);
            const auto intent = kShippedIntent.find(key);
            ASSERT_NE(intent, kShippedIntent.end())
                << "a shipped sub-rule without a checked intent";
            std::string condition;
            const std::vector<std::string> names = rules.attributeNames(item);
            const std::vector<std::string> values = rules.attributeValues(item);
            for (size_t i = 0; i < names.size(); ++i)
                if (names[i] == "condition")
                    condition = values[i];
            EXPECT_EQ(conditionPrecedenceWarning(condition.c_str()), "");
            for (const Node& n : nodes)
                ASSERT_EQ(evaluate(condition, n) > 0.0, intent->second(n))
                    << condition << " at height " << n.height << " slope " << n.absSlope
                    << " random " << n.random;
            ++checked;
        }
    }
    EXPECT_EQ(checked, int(kShippedIntent.size()));
}

} // namespace
