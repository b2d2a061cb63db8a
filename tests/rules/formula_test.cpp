// The formula compiler and evaluator, through formula_compile and formula_eval.

#include "rules/formula.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

struct Compiled {
    Formula* formula = nullptr;
    int error = -1;
    int position = -1;

    explicit Compiled(const std::string& text) {
        formula = formula_compile(text.c_str(), &error, &position);
    }
    ~Compiled() { formula_free(formula); }
    Compiled(const Compiled&) = delete;
    Compiled& operator=(const Compiled&) = delete;

    double eval(const std::vector<double>& x = {}, int* runtimeError = nullptr) const {
        double variables[kFormulaVariableCount] = {};
        for (size_t k = 0; k < x.size() && k < kFormulaVariableCount; ++k)
            variables[k] = x[k];
        int ignored = 0;
        return formula_eval(formula, variables, runtimeError ? runtimeError : &ignored);
    }

    std::vector<std::string> mnemonics() const {
        std::vector<std::string> out;
        if (!formula)
            return out;
        for (const FormulaInstruction& i : formula->program) {
            std::string m = formula_opcode_name(i.opcode);
            if (i.opcode == FORMULA_LOADI) {
                char buffer[64];
                std::snprintf(buffer, sizeof buffer, " %g", i.operand);
                m += buffer;
            }
            out.push_back(m);
        }
        return out;
    }
};

constexpr double kE = 2.718281828459045;
constexpr double kPi = 3.141592653589793;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

struct ValueCase {
    const char* text;
    std::vector<double> x;
    double expected;
};

// Texts that compile cleanly and the value they evaluate to.
const ValueCase kValueCases[] = {
    {"2 * 3 ^ 2", {}, 36},
    {"2 ^ 3 ^ 2", {}, 64},
    {"-2 ^ 2", {}, 4},
    {"1 + 2 * 3", {}, 7},
    {"10 - 4 - 3", {}, 3},
    {"8 / 4 / 2", {}, 1},
    {"+5", {}, 5},
    {"--5", {}, 5},
    {"-(2 + 3)", {}, -5},
    {".5", {}, 0.5},
    {"5.", {}, 5},
    {"5.25", {}, 5.25},
    {".", {}, 0},
    {"e", {}, kE},
    {"pi", {}, kPi},
    {"log(2, 8)", {}, 3},
    {"log10(1000)", {}, 3},
    {"log2(8)", {}, 3},
    {"ln(e)", {}, 1},
    {"exp(0)", {}, 1},
    {"abs(-3)", {}, 3},
    {"sqr(3)", {}, 9},
    {"sqrt(16)", {}, 4},
    {"deg(pi)", {}, 180},
    {"rad(180)", {}, kPi},
    {"cos(0)", {}, 1},
    {"sin(0)", {}, 0},
    {"tan(0)", {}, 0},
    {"atan(1)", {}, kPi / 4},
    {"acos(1)", {}, 0},
    {"asin(1)", {}, kPi / 2},
    {"not(0)", {}, 1},
    {"not(-3)", {}, 1},
    {"not(0.5)", {}, 0},
    {"2 and 3", {}, 1},
    {"0.5 or 0", {}, 1},
    {"-1 and 1", {}, 1},
    {"0 and 1", {}, 0},
    {"0 or 0", {}, 0},
    {"3 gt 2", {}, 1},
    {"2 gt 2", {}, 0},
    {"2 ge 2", {}, 1},
    {"2 eq 2", {}, 1},
    {"2 ne 2", {}, 0},
    {"2 le 2", {}, 1},
    {"2 lt 2", {}, 0},
    // One level for all additive, logical and comparison operators:
    // ((x0 gt 5) and x1) lt 3.
    {"x0 gt 5 and x1 lt 3", {10, 7}, 1},
    {"x0 gt 5 and x1 lt 3", {1, 7}, 1},
    {"(x0 gt 5) and (x1 lt 3)", {10, 7}, 0},
    {"x0 gt 5 and x1 lt 3", {10, 0}, 1},
    {"1 + 1 gt 1", {}, 1},
    {"x0", {42}, 42},
    {"x9", {0, 0, 0, 0, 0, 0, 0, 0, 0, 7}, 7},
    // What follows the expression is not read.
    {"x0 100", {8}, 8},
    {"x0 5", {3}, 3},
    {"  x0\t+\n1 ", {1}, 2},
};

TEST(FormulaTest, validTextsEvaluateToTheirValue) {
    for (const ValueCase& c : kValueCases) {
        SCOPED_TRACE(c.text);
        Compiled f(c.text);
        ASSERT_NE(f.formula, nullptr);
        EXPECT_EQ(f.error, FORMULA_OK);
        int runtimeError = -1;
        EXPECT_NEAR(f.eval(c.x, &runtimeError), c.expected, 1e-12);
        EXPECT_EQ(runtimeError, FORMULA_OK);
    }
}

struct ProgramCase {
    const char* text;
    std::vector<std::string> program;
};

const ProgramCase kProgramCases[] = {
    {"x0 eq 5", {"LOADX0", "LOADI 5", "EQ", "ALT"}},
    {"-2 ^ 2", {"LOADI -1", "LOADI 2", "MUL", "LOADI 2", "POW", "ALT"}},
    {"2 * 3 ^ 2", {"LOADI 2", "LOADI 3", "MUL", "LOADI 2", "POW", "ALT"}},
    {"log(2, x3)", {"LOADI 2", "LOADX3", "LOG", "ALT"}},
    {"not(x1 gt 2)", {"LOADX1", "LOADI 2", "GT", "NOT", "ALT"}},
    {"e + pi", {"LOADE", "LOADPI", "ADD", "ALT"}},
    {"x0 100", {"LOADX0", "ALT"}},
    {"a and b", {}}, // the first token is an unknown word: no program
};

TEST(FormulaTest, textsCompileToTheseInstructions) {
    for (const ProgramCase& c : kProgramCases) {
        SCOPED_TRACE(c.text);
        Compiled f(c.text);
        EXPECT_EQ(f.mnemonics(), c.program);
    }
}

TEST(FormulaTest, opcodesKeepTheirNumbers) {
    const std::pair<int, const char*> codes[] = {
        {0, "ADD"},    {1, "MUL"},     {2, "DIV"},    {3, "SUB"},   {4, "ABS"},     {5, "ACOS"},
        {6, "ASIN"},   {7, "ATAN"},    {8, "COS"},    {9, "SIN"},   {10, "EXP"},    {11, "LN"},
        {12, "LOG10"}, {13, "LOG2"},   {14, "RAD"},   {15, "SQRT"}, {16, "LOG"},    {17, "SQR"},
        {18, "DEG"},   {19, "TAN"},    {20, "POW"},   {21, "ALT"},  {22, "LOADX0"}, {31, "LOADX9"},
        {32, "LOADE"}, {33, "LOADPI"}, {34, "LOADI"}, {35, "AND"},  {36, "OR"},     {37, "GT"},
        {38, "GE"},    {39, "EQ"},     {40, "LE"},    {41, "LT"},   {42, "NOT"},    {43, "NE"},
        {44, "?"},     {-1, "?"},
    };
    for (const auto& [code, name] : codes)
        EXPECT_STREQ(formula_opcode_name(code), name) << code;
}

TEST(FormulaTest, errorCodesHaveTheirTexts) {
    const char* texts[] = {"no errors",
                           "identifier not found",
                           "'(' expected",
                           "')' expected",
                           "',' expected",
                           "factor expected",
                           "0^0 error",
                           "division by zero",
                           "invalid arcos/arcsin argument",
                           "negative root argument",
                           "invalid logarithm argument",
                           "invalid logarithm base",
                           "invalid tan argument",
                           "expression too complex"};
    for (int code = 0; code < 14; ++code)
        EXPECT_STREQ(formula_error_text(code), texts[code]) << code;
    EXPECT_STREQ(formula_error_text(99), "unknown error");
}

struct RuntimeErrorCase {
    const char* text;
    int error;
    double left; // the value the evaluation stops with
};

const RuntimeErrorCase kRuntimeErrorCases[] = {
    {"0 ^ 0", FORMULA_ZERO_POWER_ZERO, 0},
    {"7 / 0", FORMULA_DIVISION_BY_ZERO, 7},
    {"acos(2)", FORMULA_BAD_ARC_ARGUMENT, 2},
    {"asin(2)", FORMULA_BAD_ARC_ARGUMENT, 2},
    {"asin(-1.5)", FORMULA_BAD_ARC_ARGUMENT, -1.5},
    {"sqrt(-4)", FORMULA_NEGATIVE_ROOT, -4},
    {"ln(0)", FORMULA_BAD_LOG_ARGUMENT, 0},
    {"log10(-2)", FORMULA_BAD_LOG_ARGUMENT, -2},
    {"log2(-3)", FORMULA_BAD_LOG_ARGUMENT, -3},
    {"log(10, 0)", FORMULA_BAD_LOG_ARGUMENT, 10},
    {"log(1.5, 8)", FORMULA_BAD_LOG_BASE, 1.5},
    {"1 + sqrt(-4)", FORMULA_NEGATIVE_ROOT, -4}, // evaluation stops at once
};

TEST(FormulaTest, runtimeErrorsStopWithTheOperandOnTop) {
    for (const RuntimeErrorCase& c : kRuntimeErrorCases) {
        SCOPED_TRACE(c.text);
        Compiled f(c.text);
        ASSERT_EQ(f.error, FORMULA_OK);
        int runtimeError = -1;
        EXPECT_EQ(f.eval({}, &runtimeError), c.left);
        EXPECT_EQ(runtimeError, c.error);
    }
}

TEST(FormulaTest, nanComparesAsTheOperatorsDefine) {
    const std::pair<const char*, double> cases[] = {
        {"x0 gt 1", 0}, {"x0 ge 1", 0},  {"x0 ne 1", 0}, {"x0 eq 1", 1}, {"x0 le 1", 1},
        {"x0 lt 1", 1}, {"x0 and 1", 0}, {"x0 or 0", 0}, {"not(x0)", 1}, {"1 gt x0", 0},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        Compiled f(text);
        EXPECT_EQ(f.eval({kNaN}), expected);
    }
}

struct CompileErrorCase {
    const char* text;
    int error;
    int position;
    bool hasProgram;
};

const CompileErrorCase kCompileErrorCases[] = {
    {"", FORMULA_FACTOR_EXPECTED, 1, true},
    {"   ", FORMULA_FACTOR_EXPECTED, 4, true},
    {"x0 gt", FORMULA_FACTOR_EXPECTED, 6, true},
    {"x0 gt ", FORMULA_FACTOR_EXPECTED, 7, true},
    {"(x0", FORMULA_CLOSE_PAREN_EXPECTED, 4, true},
    {"sin x0", FORMULA_OPEN_PAREN_EXPECTED, 5, true},
    {"sin(x0", FORMULA_CLOSE_PAREN_EXPECTED, 7, true},
    {"log(2 8)", FORMULA_COMMA_EXPECTED, 7, true},
    {"log(2, 8", FORMULA_CLOSE_PAREN_EXPECTED, 9, true},
    {"log 2", FORMULA_OPEN_PAREN_EXPECTED, 5, true},
    {"foo", FORMULA_UNKNOWN_IDENTIFIER, 1, false},
    {"x0 gt foo", FORMULA_FACTOR_EXPECTED, 7, true},
    {"x0 foo", FORMULA_UNKNOWN_IDENTIFIER, 4, true},
    {"x10", FORMULA_UNKNOWN_IDENTIFIER, 1, false},
    {"and", FORMULA_FACTOR_EXPECTED, 4, true}, // read as an operator after the missing factor
    {"NodeHeight", FORMULA_FACTOR_EXPECTED, 1, true}, // capitals are not word characters
    {"x0 + )", FORMULA_FACTOR_EXPECTED, 6, true},
};

TEST(FormulaTest, compileErrorsReportCodeAndPosition) {
    for (const CompileErrorCase& c : kCompileErrorCases) {
        SCOPED_TRACE(c.text);
        Compiled f(c.text);
        EXPECT_EQ(f.error, c.error);
        EXPECT_EQ(f.position, c.position);
        EXPECT_EQ(f.formula != nullptr, c.hasProgram);
    }
}

TEST(FormulaTest, positionIsSetWithoutError) {
    Compiled f("x0 gt 12");
    EXPECT_EQ(f.error, FORMULA_OK);
    EXPECT_EQ(f.position, 9); // the end of the text is the last token read
}

TEST(FormulaTest, incompleteProgramsYieldZero) {
    // Too few operands for an instruction, or no value at all: 0, never a
    // read outside the stack.
    const char* texts[] = {"", "x0 gt", "+", "-", "sqrt()", "log(,)", "(", "* 3"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        Compiled f(text);
        ASSERT_NE(f.formula, nullptr);
        EXPECT_NE(f.error, FORMULA_OK);
        EXPECT_EQ(f.eval({5}), 0.0);
    }
    EXPECT_EQ(formula_eval(nullptr, nullptr, nullptr), 0.0);
}

TEST(FormulaTest, tokensLongerThan79CharactersAreRefused) {
    const std::string digits79(79, '1');
    const std::string digits80(80, '1');
    Compiled ok(digits79);
    EXPECT_EQ(ok.error, FORMULA_OK);

    Compiled longNumber("x0 + " + digits80);
    EXPECT_EQ(longNumber.error, FORMULA_FACTOR_EXPECTED);
    EXPECT_EQ(longNumber.position, 6);

    Compiled longWord("x0 + " + std::string(80, 'a'));
    EXPECT_EQ(longWord.error, FORMULA_FACTOR_EXPECTED);
    EXPECT_EQ(longWord.position, 6);

    Compiled first(std::string(100, 'z'));
    EXPECT_EQ(first.error, FORMULA_FACTOR_EXPECTED);
    EXPECT_EQ(first.position, 1);
    EXPECT_EQ(first.formula, nullptr);
}

TEST(FormulaTest, expressionsNeedingMoreThan200ValuesAreRefused) {
    // "1 + (1 + (1 + …" keeps one value per open parenthesis waiting.
    auto nested = [](int values) {
        std::string text;
        for (int k = 1; k < values; ++k)
            text += "1 + (";
        text += "1";
        text += std::string(values - 1, ')');
        return text;
    };
    Compiled fits(nested(200));
    ASSERT_NE(fits.formula, nullptr);
    EXPECT_EQ(fits.error, FORMULA_OK);
    EXPECT_EQ(fits.eval(), 200);

    Compiled deep(nested(201));
    EXPECT_EQ(deep.formula, nullptr);
    EXPECT_EQ(deep.error, FORMULA_TOO_COMPLEX);
    EXPECT_EQ(deep.position, 1 + 200 * 5); // the 201st "1"

    // Unary signs keep their -1 waiting too.
    Compiled signs(std::string(300, '-') + "1");
    EXPECT_EQ(signs.formula, nullptr);
    EXPECT_EQ(signs.error, FORMULA_TOO_COMPLEX);

    // Deep nesting that needs few values is refused as well, so no text can
    // exhaust the compiler's own stack.
    Compiled parens(std::string(100000, '(') + "1");
    EXPECT_EQ(parens.formula, nullptr);
    EXPECT_EQ(parens.error, FORMULA_TOO_COMPLEX);
}

TEST(FormulaTest, unknownVariablesReadNothingOutsideTheirArray) {
    Compiled f("x9 + 1");
    EXPECT_EQ(formula_eval(f.formula, nullptr, nullptr), 1.0); // no variables: all 0
}

TEST(FormulaTest, formulaKeepsItsText) {
    Compiled f("x0 gt 5");
    ASSERT_NE(f.formula, nullptr);
    EXPECT_EQ(f.formula->text, "x0 gt 5");
}

TEST(FormulaTest, listingShowsOneInstructionPerLine) {
    Compiled f("x0 ge 100.5");
    EXPECT_EQ(formula_listing(f.formula), "  0 LOADX0\n  1 LOADI 100.5\n  2 GE\n  3 ALT\n");
}

} // namespace
