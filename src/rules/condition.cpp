// Conditions of sub-rules: preparing the text, compiling it into the current
// formula and evaluating it at a land node.

#include "rules/conditiontext.h"
#include "rules/formula.h"
#include "rules/nodeproperties.h"
#include "rules/nodesampler.h"
#include "rules/tesmaprules.h"

#include <cstring>

void tesMapRules::releaseCondition() {
    formula_free(mFormula);
    mFormula = nullptr;
}

std::string tesMapRules::convertOperators(const char* text) {
    return convertOperatorWords(text);
}

int tesMapRules::compileCondition(const char* text) {
    releaseCondition();
    mVariableKinds.clear();

    const std::string prepared = prepareCondition(text, mVariableKinds);
    mLog->infof("FORMULA %s", prepared.c_str());
    int error = 0;
    int position = 0;
    mFormula = formula_compile(prepared.c_str(), &error, &position, *mLog);
    if (error != FORMULA_OK) {
        mLog->infof("parser error at position %d", position);
        return position;
    }
    mLog->info("INITIALIZED");
    return 0;
}

bool tesMapRules::evaluateCondition(const HeightGrid& grid, double x, double y) {
    if (!mFormula)
        return false;
    // x0 … x3 may be bound to node properties; x4 … x9 never are and read 0.
    double variables[kFormulaVariableCount] = {99.0, 99.0, 99.0, 99.0};
    const size_t bound = mVariableKinds.size() < 4 ? mVariableKinds.size() : 4;
    for (size_t i = 0; i < bound; ++i) {
        switch (mVariableKinds[i]) {
        case CONDITION_HEIGHT:
            variables[i] = nodeprops::height(grid, x, y);
            break;
        case CONDITION_SLOPE:
            variables[i] =
                nodeprops::radToDeg(static_cast<float>(nodeprops::nodeSlope(grid, x, y)));
            break;
        case CONDITION_ABS_SLOPE:
            variables[i] =
                nodeprops::radToDeg(static_cast<float>(nodeprops::nodeAbsSlope(grid, x, y)));
            break;
        case CONDITION_RANDOM_PERCENT:
            variables[i] = mRunRandom->percent();
            break;
        default:
            break;
        }
    }
    int error = 0;
    const double result = formula_eval(mFormula, variables, &error);
    return result > 0.0;
}

bool tesMapRules::conditionHolds(const NodeSampler& nodes, long long x, long long y) {
    if (!mFormula)
        return false;
    // The same variables as evaluateCondition, from the same arithmetic.
    double variables[kFormulaVariableCount] = {99.0, 99.0, 99.0, 99.0};
    const size_t bound = mVariableKinds.size() < 4 ? mVariableKinds.size() : 4;
    for (size_t i = 0; i < bound; ++i) {
        switch (mVariableKinds[i]) {
        case CONDITION_HEIGHT:
            variables[i] = nodes.height(x, y);
            break;
        case CONDITION_SLOPE:
            variables[i] = nodeprops::radToDeg(static_cast<float>(nodes.nodeSlope(x, y)));
            break;
        case CONDITION_ABS_SLOPE:
            variables[i] = nodeprops::radToDeg(static_cast<float>(nodes.nodeAbsSlope(x, y)));
            break;
        case CONDITION_RANDOM_PERCENT:
            variables[i] = mRunRandom->percent();
            break;
        default:
            break;
        }
    }
    int error = 0;
    return formula_eval(mFormula, variables, &error) > 0.0;
}

int tesMapRules::recompileCondition(const char* text) {
    return compileCondition(text);
}

bool tesMapRules::replaceFirst(std::string& text, const char* pattern,
                               const char* replacement) const {
    if (!pattern || !*pattern)
        return false;
    const size_t at = text.find(pattern);
    if (at == std::string::npos)
        return false;
    text.replace(at, std::strlen(pattern), replacement ? replacement : "");
    return true;
}
