// Preparing condition texts for the formula compiler.

#include "rules/conditiontext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct ConversionCase {
    const char* text;
    const char* converted;
};

const ConversionCase kConversions[] = {
    {"x0 && x1", "x0  and  x1"},
    {"x0 != 1", "x0  ne  1"},
    {"x0 || x1", "x0  or  x1"},
    {"x0 == 5", "x0  eq  5"},
    {"x0 <= 5", "x0  le  5"},
    {"x0 =< 5", "x0  le  5"},
    {"x0 >= 5", "x0  ge  5"},
    {"x0 => 5", "x0  ge  5"},
    {"x0 <> 5", "x0  ne  5"},
    {"x0>5", "x0 gt 5"},
    {"x0<5", "x0 lt 5"},
    {"!(x0)", " not (x0)"},
    {"~(x0)", " not (x0)"},
    {"x0=5", "x0 eq 5"},
    {"x0&x1", "x0 and x1"},
    {"x0|x1", "x0 or x1"},
    {"&&&", " and  and "},
    {">=>", " ge  gt "},
    {"=<=", " eq  le "},
    {"<<>>", " lt  ne  gt "},
    {"x0 gt 5", "x0 gt 5"},
    {"", ""},
    {"NodeHeight>100&&RandomPercent<30", "NodeHeight gt 100 and RandomPercent lt 30"},
};

TEST(ConditionTextTest, operatorSymbolsBecomeWords) {
    for (const ConversionCase& c : kConversions) {
        SCOPED_TRACE(c.text);
        const std::string once = convertOperatorWords(c.text);
        EXPECT_EQ(once, c.converted);
        EXPECT_EQ(convertOperatorWords(once.c_str()), once); // idempotent
    }
    EXPECT_EQ(convertOperatorWords(nullptr), "");
}

struct BindingCase {
    const char* text;
    const char* prepared;
    std::vector<int> kinds;
};

const BindingCase kBindings[] = {
    {"NodeHeight >= 100", "x0  ge  100", {CONDITION_HEIGHT}},
    {"RandomPercent lt 20 and NodeHeight gt 5",
     "x1 lt 20 and x0 gt 5",
     {CONDITION_HEIGHT, CONDITION_RANDOM_PERCENT}},
    {"RandomPercent + NodeSlope + NodeAbsSlope + NodeHeight",
     "x3 + x2 + x1 + x0",
     {CONDITION_HEIGHT, CONDITION_ABS_SLOPE, CONDITION_SLOPE, CONDITION_RANDOM_PERCENT}},
    {"NodeSlope gt NodeSlope", "x0 gt x0", {CONDITION_SLOPE}},
    {"NodeAbsSlope lt 30 and NodeSlope gt 0",
     "x0 lt 30 and x1 gt 0",
     {CONDITION_ABS_SLOPE, CONDITION_SLOPE}},
    // Other spellings are not bound and end up as unknown lower-case words.
    {"nodeheight gt 5", "nodeheight gt 5", {}},
    {"NODEHEIGHT gt 5", "nodeheight gt 5", {}},
    {"SQRT(X0) GT PI", "sqrt(x0) gt pi", {}},
    {"1", "1", {}},
};

TEST(ConditionTextTest, propertiesBindInFixedOrder) {
    for (const BindingCase& c : kBindings) {
        SCOPED_TRACE(c.text);
        std::vector<int> kinds = {9, 9}; // replaced, not appended to
        EXPECT_EQ(prepareCondition(c.text, kinds), c.prepared);
        EXPECT_EQ(kinds, c.kinds);
    }
}

} // namespace
