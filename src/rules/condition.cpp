// Conditions of sub-rules: preparing the text, compiling it into the current
// formula and evaluating it at a land node.

#include "rules/formula.h"
#include "rules/nodeproperties.h"
#include "rules/tesmaprules.h"

#include <cstdio>
#include <cstring>

namespace {

struct Replacement {
    const char* pattern;
    const char* words;
};

// Applied in this order. No replacement contains a character a pattern looks
// for, so the text always settles and converting twice changes nothing.
constexpr Replacement kOperatorWords[] = {
    {"&&", " and "}, {"!=", " ne "}, {"||", " or "}, {"==", " eq "}, {"<=", " le "},
    {"=<", " le "},  {">=", " ge "}, {"=>", " ge "}, {"<>", " ne "}, {">", " gt "},
    {"<", " lt "},   {"!", " not "}, {"~", " not "}, {"=", " eq "},  {"&", " and "},
    {"|", " or "},
};

struct Property {
    const char* name;
    int kind; // 1 height, 2 slope, 3 absolute slope, 4 random percent
};

// Bound to x0, x1, … in this order, whatever their order in the text.
constexpr Property kProperties[] = {
    {"NodeHeight", 1},
    {"NodeAbsSlope", 3},
    {"NodeSlope", 2},
    {"RandomPercent", 4},
};

// Replaces every occurrence of pattern, left to right; returns how many.
// Because no replacement text can form a new occurrence with its
// neighbours, this gives the same text as replacing the first occurrence
// again and again, without rescanning from the start each time.
int replaceAll(std::string& text, const char* pattern, const char* replacement)
{
    const size_t length = std::strlen(pattern);
    if (length == 0)
        return 0;
    int count = 0;
    std::string out;
    size_t from = 0;
    for (size_t at = text.find(pattern); at != std::string::npos; at = text.find(pattern, from)) {
        if (count == 0)
            out.reserve(text.size() + 16);
        out.append(text, from, at - from);
        out += replacement;
        from = at + length;
        ++count;
    }
    if (count == 0)
        return 0;
    out.append(text, from, std::string::npos);
    text.swap(out);
    return count;
}

} // namespace

void tesMapRules::releaseCondition()
{
    formula_free(mFormula);
    mFormula = nullptr;
}

std::string tesMapRules::convertOperators(const char* text)
{
    std::string converted = text ? text : "";
    for (const Replacement& r : kOperatorWords)
        replaceAll(converted, r.pattern, r.words);
    return converted;
}

int tesMapRules::compileCondition(const char* text)
{
    releaseCondition();
    mVariableKinds.clear();

    std::string prepared = convertOperators(text);
    int bound = 0;
    for (const Property& p : kProperties) {
        char variable[16];
        std::snprintf(variable, sizeof variable, "x%d", bound);
        if (replaceAll(prepared, p.name, variable) > 0) {
            mVariableKinds.push_back(p.kind);
            ++bound;
        }
    }
    for (char& c : prepared) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }

    std::printf("FORMULA %s\n", prepared.c_str());
    int error = 0;
    int position = 0;
    mFormula = formula_compile(prepared.c_str(), &error, &position);
    if (error != FORMULA_OK) {
        std::printf("parser error at position %d\n", position);
        return position;
    }
    std::printf("INITIALIZED\n");
    return 0;
}

bool tesMapRules::evaluateCondition(const HeightGrid& grid, double x, double y)
{
    if (!mFormula)
        return false;
    // x0 … x3 may be bound to node properties; x4 … x9 never are and read 0.
    double variables[kFormulaVariableCount] = {99.0, 99.0, 99.0, 99.0};
    const size_t bound = mVariableKinds.size() < 4 ? mVariableKinds.size() : 4;
    for (size_t i = 0; i < bound; ++i) {
        switch (mVariableKinds[i]) {
        case 1:
            variables[i] = nodeprops::height(grid, x, y);
            break;
        case 2:
            variables[i] =
                nodeprops::radToDeg(static_cast<float>(nodeprops::nodeSlope(grid, x, y)));
            break;
        case 3:
            variables[i] =
                nodeprops::radToDeg(static_cast<float>(nodeprops::nodeAbsSlope(grid, x, y)));
            break;
        case 4:
            variables[i] = nodeprops::randomPercent();
            break;
        default:
            break;
        }
    }
    int error = 0;
    const double result = formula_eval(mFormula, variables, &error);
    std::fflush(stdout);
    return result > 0.0;
}

int tesMapRules::recompileCondition(const char* text) { return compileCondition(text); }

bool tesMapRules::replaceFirst(std::string& text, const char* pattern,
                               const char* replacement) const
{
    if (!pattern || !*pattern)
        return false;
    const size_t at = text.find(pattern);
    if (at == std::string::npos)
        return false;
    text.replace(at, std::strlen(pattern), replacement ? replacement : "");
    return true;
}
