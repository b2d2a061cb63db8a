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
    mConditionSteps.clear();
}

namespace {

enum StepKind : int {
    kPush,       // push an operand
    kCompare,    // push left <op> right of two operands
    kCompareTop, // replace the two top values by their comparison
    kAnd,
    kOr,
    kNot,
};

bool isComparison(int opcode) {
    return opcode >= FORMULA_GT && opcode <= FORMULA_NE && opcode != FORMULA_NOT;
}

bool isLoad(int opcode) {
    return opcode == FORMULA_LOADI || (opcode >= FORMULA_LOADX0 && opcode <= FORMULA_LOADX9);
}

// The comparisons as formula_eval writes them, NaN included.
inline double compare(int opcode, double a, double b) {
    switch (opcode) {
    case FORMULA_GT:
        return a > b ? 1.0 : 0.0;
    case FORMULA_GE:
        return a >= b ? 1.0 : 0.0;
    case FORMULA_EQ:
        return !(a > b || a < b) ? 1.0 : 0.0;
    case FORMULA_LE:
        return !(a > b) ? 1.0 : 0.0;
    case FORMULA_LT:
        return !(a >= b) ? 1.0 : 0.0;
    default: // FORMULA_NE
        return a > b || a < b ? 1.0 : 0.0;
    }
}

inline bool truth(double v) {
    return v > 0.0 || v < 0.0;
}

} // namespace

void tesMapRules::buildConditionSteps() {
    mConditionSteps.clear();
    if (!mFormula)
        return;
    const std::vector<FormulaInstruction>& program = mFormula->program;
    auto operand = [](const FormulaInstruction& load, int& variable, double& value) {
        variable = load.opcode == FORMULA_LOADI ? -1 : load.opcode - FORMULA_LOADX0;
        value = load.opcode == FORMULA_LOADI ? load.operand : 0.0;
    };
    std::vector<ConditionStep> steps;
    int depth = 0;
    for (size_t k = 0; k < program.size(); ++k) {
        const int opcode = program[k].opcode;
        ConditionStep step{kPush, 0, -1, -1, 0.0, 0.0};
        if (opcode == FORMULA_ALT)
            break; // the program's end: its top value is the result
        if (isLoad(opcode) && k + 2 < program.size() && isLoad(program[k + 1].opcode) &&
            isComparison(program[k + 2].opcode)) {
            step.kind = kCompare;
            step.opcode = program[k + 2].opcode;
            operand(program[k], step.left, step.leftValue);
            operand(program[k + 1], step.right, step.rightValue);
            k += 2;
            ++depth;
        } else if (isLoad(opcode)) {
            operand(program[k], step.left, step.leftValue);
            ++depth;
        } else if (isComparison(opcode) || opcode == FORMULA_AND || opcode == FORMULA_OR) {
            // A program short of operands stops formula_eval early: leave it
            // to formula_eval.
            if (depth < 2)
                return;
            step.kind = opcode == FORMULA_AND ? kAnd : opcode == FORMULA_OR ? kOr : kCompareTop;
            step.opcode = opcode;
            --depth;
        } else if (opcode == FORMULA_NOT) {
            if (depth < 1)
                return;
            step.kind = kNot;
        } else {
            return; // arithmetic and functions: formula_eval
        }
        steps.push_back(step);
    }
    mConditionSteps = std::move(steps);
}

double tesMapRules::evaluateConditionSteps(const double* variables) const {
    double stack[kFormulaStackSize];
    int top = -1;
    for (const ConditionStep& step : mConditionSteps) {
        switch (step.kind) {
        case kPush:
            stack[++top] = step.left >= 0 ? variables[step.left] : step.leftValue;
            break;
        case kCompare:
            stack[++top] =
                compare(step.opcode, step.left >= 0 ? variables[step.left] : step.leftValue,
                        step.right >= 0 ? variables[step.right] : step.rightValue);
            break;
        case kCompareTop:
            stack[top - 1] = compare(step.opcode, stack[top - 1], stack[top]);
            --top;
            break;
        case kAnd:
            stack[top - 1] = truth(stack[top - 1]) && truth(stack[top]) ? 1.0 : 0.0;
            --top;
            break;
        case kOr:
            stack[top - 1] = truth(stack[top - 1]) || truth(stack[top]) ? 1.0 : 0.0;
            --top;
            break;
        default: // kNot
            stack[top] = !(stack[top] > 0.0) ? 1.0 : 0.0;
            break;
        }
    }
    return top >= 0 ? stack[top] : 0.0;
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
    buildConditionSteps();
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
    if (!mConditionSteps.empty())
        return evaluateConditionSteps(variables) > 0.0;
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
