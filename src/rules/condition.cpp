// Conditions of sub-rules: preparing the text, compiling it into the current
// formula and evaluating it at a land node.

#include "rules/conditiontext.h"
#include "rules/formula.h"
#include "rules/nodeproperties.h"
#include "rules/nodesampler.h"
#include "rules/tesmaprules.h"

#include <algorithm>
#include <cmath>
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

// nodeprops::radToDeg, the same arithmetic inline.
inline double degrees(float radians) {
    return static_cast<double>(radians) * 180.0 / 3.141592653589793;
}

} // namespace

void tesMapRules::buildConditionSteps() {
    mConditionSteps.clear();
    mConditionDepth = 0;
    if (!mFormula)
        return;
    const std::vector<FormulaInstruction>& program = mFormula->program;
    auto operand = [](const FormulaInstruction& load, int& variable, double& value) {
        variable = load.opcode == FORMULA_LOADI ? -1 : load.opcode - FORMULA_LOADX0;
        value = load.opcode == FORMULA_LOADI ? load.operand : 0.0;
    };
    std::vector<ConditionStep> steps;
    int depth = 0;
    int maxDepth = 0;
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
        maxDepth = std::max(maxDepth, depth);
    }
    mConditionSteps = std::move(steps);
    mConditionDepth = maxDepth;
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

namespace {

// Batches run in groups of kLanes nodes: loops of a fixed length, which the
// compiler turns into vector instructions. Nodes beyond a batch's count up to
// the next whole group hold zeros and are ignored.
constexpr int kLanes = 16;

int lanesFor(int count) {
    return (count + kLanes - 1) / kLanes * kLanes;
}

// out[m] = op(a[m], b[m]) (1 or 0) for the comparisons and and, or; out may
// be a.
template <typename Op>
inline void combine(const double* a, const double* b, double* out, int lanes, Op op) {
    for (int m = 0; m < lanes; m += kLanes) {
        double result[kLanes];
        for (int k = 0; k < kLanes; ++k)
            result[k] = op(a[m + k], b[m + k]) ? 1.0 : 0.0;
        for (int k = 0; k < kLanes; ++k)
            out[m + k] = result[k];
    }
}

// truth() without a branch.
inline bool truthOf(double v) {
    return (v > 0.0) | (v < 0.0);
}

void combine(int kind, int opcode, const double* a, const double* b, double* out, int lanes) {
    if (kind == kAnd)
        return combine(a, b, out, lanes,
                       [](double l, double r) { return truthOf(l) & truthOf(r); });
    if (kind == kOr)
        return combine(a, b, out, lanes,
                       [](double l, double r) { return truthOf(l) | truthOf(r); });
    switch (opcode) {
    case FORMULA_GT:
        return combine(a, b, out, lanes, [](double l, double r) { return l > r; });
    case FORMULA_GE:
        return combine(a, b, out, lanes, [](double l, double r) { return l >= r; });
    case FORMULA_EQ:
        return combine(a, b, out, lanes, [](double l, double r) { return !((l > r) | (l < r)); });
    case FORMULA_LE:
        return combine(a, b, out, lanes, [](double l, double r) { return !(l > r); });
    case FORMULA_LT:
        return combine(a, b, out, lanes, [](double l, double r) { return !(l >= r); });
    default: // FORMULA_NE
        return combine(a, b, out, lanes, [](double l, double r) { return (l > r) | (l < r); });
    }
}

void fill(double* row, int lanes, double value) {
    for (int m = 0; m < lanes; ++m)
        row[m] = value;
}

} // namespace

void tesMapRules::evaluateConditionBatch(const double* const* variables, int count, double* stack,
                                         unsigned char* holds) const {
    const int lanes = lanesFor(count);
    // A number operand is spread over a row of its own.
    double left[kConditionBatch], right[kConditionBatch];
    auto operand = [&](int variable, double value, double* row) -> const double* {
        if (variable >= 0)
            return variables[variable];
        fill(row, lanes, value);
        return row;
    };
    int top = -1;
    auto level = [stack](int k) { return stack + size_t(k) * kConditionBatch; };
    for (const ConditionStep& step : mConditionSteps) {
        switch (step.kind) {
        case kPush: {
            const double* values = operand(step.left, step.leftValue, left);
            std::memcpy(level(++top), values, size_t(lanes) * sizeof(double));
            break;
        }
        case kCompare:
            ++top;
            combine(kCompareTop, step.opcode, operand(step.left, step.leftValue, left),
                    operand(step.right, step.rightValue, right), level(top), lanes);
            break;
        case kCompareTop:
        case kAnd:
        case kOr:
            combine(step.kind, step.opcode, level(top - 1), level(top), level(top - 1), lanes);
            --top;
            break;
        default: { // kNot
            double* out = level(top);
            for (int m = 0; m < lanes; ++m)
                out[m] = !(out[m] > 0.0) ? 1.0 : 0.0;
            break;
        }
        }
    }
    if (top < 0) {
        std::memset(holds, 0, size_t(count));
        return;
    }
    const double* result = level(top);
    for (int m = 0; m < count; ++m)
        holds[m] = result[m] > 0.0;
}

void tesMapRules::conditionHoldsBatch(const float* heights, const float* slopes, const size_t* at,
                                      int count, double* stack, unsigned char* holds) {
    const int lanes = lanesFor(count);
    // x0 ... x3 may be bound to node properties; the others read their presets.
    double preset[kConditionBatch], zero[kConditionBatch];
    double rows[4][kConditionBatch];
    const double* variables[kFormulaVariableCount];
    for (int v = 0; v < kFormulaVariableCount; ++v)
        variables[v] = nullptr;
    int randomSlots[4];
    int randomCount = 0;
    // Nodes next to each other in the column, as where the mask is full,
    // are read as one run.
    const bool run = at[count - 1] - at[0] == size_t(count - 1);
    const size_t first = at[0];
    const size_t bound = mVariableKinds.size() < 4 ? mVariableKinds.size() : 4;
    for (size_t i = 0; i < bound; ++i) {
        double* row = rows[i];
        switch (mVariableKinds[i]) {
        case CONDITION_HEIGHT:
            if (run)
                for (int m = 0; m < count; ++m)
                    row[m] = heights[first + size_t(m)];
            else
                for (int m = 0; m < count; ++m)
                    row[m] = heights[at[m]];
            break;
        case CONDITION_SLOPE:
            if (run)
                for (int m = 0; m < count; ++m)
                    row[m] = degrees(slopes[first + size_t(m)]);
            else
                for (int m = 0; m < count; ++m)
                    row[m] = degrees(slopes[at[m]]);
            break;
        case CONDITION_ABS_SLOPE:
            if (run)
                for (int m = 0; m < count; ++m)
                    row[m] = degrees(std::fabs(slopes[first + size_t(m)]));
            else
                for (int m = 0; m < count; ++m)
                    row[m] = degrees(std::fabs(slopes[at[m]]));
            break;
        case CONDITION_RANDOM_PERCENT:
            randomSlots[randomCount++] = int(i);
            break;
        default:
            continue;
        }
        for (int m = count; m < lanes; ++m)
            row[m] = 0.0;
        variables[i] = row;
    }
    // The random percentages node after node, as conditionHolds draws them.
    RandomGenerator& random = *mRunRandom;
    if (randomCount == 1) {
        double* row = rows[randomSlots[0]];
        for (int m = 0; m < count; ++m)
            row[m] = random.percent();
    } else if (randomCount > 1) {
        for (int m = 0; m < count; ++m)
            for (int r = 0; r < randomCount; ++r)
                rows[randomSlots[r]][m] = random.percent();
    }
    // Unbound variables read their presets: 99 for x0 ... x3, 0 for the rest.
    bool presetFilled = false, zeroFilled = false;
    for (int v = 0; v < kFormulaVariableCount; ++v) {
        if (variables[v])
            continue;
        if (v < 4 && !presetFilled) {
            fill(preset, lanes, 99.0);
            presetFilled = true;
        } else if (v >= 4 && !zeroFilled) {
            fill(zero, lanes, 0.0);
            zeroFilled = true;
        }
        variables[v] = v < 4 ? preset : zero;
    }
    evaluateConditionBatch(variables, count, stack, holds);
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

bool tesMapRules::conditionHolds(float height, float slope) {
    if (!mFormula)
        return false;
    // The same variables as evaluateCondition, from the same arithmetic.
    double variables[kFormulaVariableCount] = {99.0, 99.0, 99.0, 99.0};
    const size_t bound = mVariableKinds.size() < 4 ? mVariableKinds.size() : 4;
    for (size_t i = 0; i < bound; ++i) {
        switch (mVariableKinds[i]) {
        case CONDITION_HEIGHT:
            variables[i] = height;
            break;
        case CONDITION_SLOPE:
            variables[i] = degrees(slope);
            break;
        case CONDITION_ABS_SLOPE:
            variables[i] = degrees(std::fabs(slope));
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
