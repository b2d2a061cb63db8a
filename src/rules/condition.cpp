// Conditions of sub-rules: preparing the text, compiling it into the current
// formula and evaluating it at a land node.

#include "rules/conditiontext.h"
#include "rules/formula.h"
#include "rules/nodeproperties.h"
#include "rules/nodesampler.h"
#include "rules/ruleset.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include <emmintrin.h>

void RuleSet::releaseCondition() {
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

void RuleSet::buildConditionSteps() {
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

double RuleSet::evaluateConditionSteps(const double* variables) const {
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

// Batches run over rows of nodes kLanes at a time, in vectors of the
// compiler's vector extension (an SSE2 register on x86-64); the nodes beyond
// a batch's count up to the next whole group of kGroup hold zeros and are
// ignored.
constexpr int kLanes = 2;
constexpr int kGroup = 8;
using Lanes = double __attribute__((vector_size(kLanes * sizeof(double))));
using Mask = decltype(Lanes{} > Lanes{}); // all ones where a comparison holds

int lanesFor(int count) {
    return (count + kGroup - 1) / kGroup * kGroup;
}

inline Lanes load(const double* from) {
    Lanes v;
    std::memcpy(&v, from, sizeof v);
    return v;
}

inline Lanes spread(double value) {
    Lanes v{};
    for (int k = 0; k < kLanes; ++k)
        v[k] = value;
    return v;
}

// 1.0 where the mask is set, else 0.0.
inline Lanes ones(Mask mask) {
    return reinterpret_cast<Lanes>(mask & reinterpret_cast<Mask>(spread(1.0)));
}

// truth() of every lane.
inline Mask truthOf(Lanes v) {
    return (v > 0.0) | (v < 0.0);
}

// One value of the batch stack: a row of values node by node, or one value
// for every node (a number, a preset, or what steps on those gave). The rows
// that comparisons, and, or and not wrote hold only 1.0 and 0.0.
struct BatchValue {
    const double* row; // null: value
    double value;
    bool boolean;
};

inline Mask bitsOf(Lanes v) {
    return reinterpret_cast<Mask>(v);
}

// out = op(a, b) (1 or 0) over lanes nodes, a multiple of kGroup; out may be
// a's or b's row. With kAnd or kOr, out = withRow & op(a, b) or
// withRow | op(a, b), withRow holding 1.0 and 0.0.
template <int With, typename Op>
void combine(BatchValue a, BatchValue b, double* out, int lanes, Op op,
             const double* withRow = nullptr) {
    const Mask one = bitsOf(spread(1.0));
    auto put = [&](int m, Mask mask) {
        Mask r = mask & one;
        if constexpr (With == kAnd)
            r &= bitsOf(load(withRow + m));
        else if constexpr (With == kOr)
            r |= bitsOf(load(withRow + m));
        std::memcpy(out + m, &r, sizeof r);
    };
    if (a.row && b.row) {
        for (int m = 0; m < lanes; m += kGroup)
            for (int k = m; k < m + kGroup; k += kLanes)
                put(k, op(load(a.row + k), load(b.row + k)));
    } else if (a.row) {
        const Lanes right = spread(b.value);
        for (int m = 0; m < lanes; m += kGroup)
            for (int k = m; k < m + kGroup; k += kLanes)
                put(k, op(load(a.row + k), right));
    } else {
        const Lanes left = spread(a.value);
        for (int m = 0; m < lanes; m += kGroup)
            for (int k = m; k < m + kGroup; k += kLanes)
                put(k, op(left, load(b.row + k)));
    }
}

// The comparisons as compare() answers them, and and, or as truth() does.
template <typename Visit> void withOperation(int kind, int opcode, Visit visit) {
    if (kind == kAnd)
        return visit([](Lanes l, Lanes r) { return truthOf(l) & truthOf(r); });
    if (kind == kOr)
        return visit([](Lanes l, Lanes r) { return truthOf(l) | truthOf(r); });
    switch (opcode) {
    case FORMULA_GT:
        return visit([](Lanes l, Lanes r) { return l > r; });
    case FORMULA_GE:
        return visit([](Lanes l, Lanes r) { return l >= r; });
    case FORMULA_EQ:
        return visit([](Lanes l, Lanes r) { return ~((l > r) | (l < r)); });
    case FORMULA_LE:
        return visit([](Lanes l, Lanes r) { return ~(l > r); });
    case FORMULA_LT:
        return visit([](Lanes l, Lanes r) { return ~(l >= r); });
    default: // FORMULA_NE
        return visit([](Lanes l, Lanes r) { return (l > r) | (l < r); });
    }
}

// The same on single values.
double combined(int kind, int opcode, double a, double b) {
    if (kind == kAnd)
        return truth(a) && truth(b) ? 1.0 : 0.0;
    if (kind == kOr)
        return truth(a) || truth(b) ? 1.0 : 0.0;
    return compare(opcode, a, b);
}

} // namespace

void RuleSet::evaluateConditionBatch(const double* const* variables, int count, double* stack,
                                     unsigned char* holds) const {
    const int lanes = lanesFor(count);
    // The stack holds rows and single values; a step's result goes to the
    // row of its own level.
    BatchValue values[kFormulaStackSize];
    int top = -1;
    auto level = [stack](int k) { return stack + size_t(k) * kConditionBatch; };
    auto operand = [variables](int variable, double value) {
        if (variable < 0)
            return BatchValue{nullptr, value, false};
        if (!variables[variable])
            return BatchValue{nullptr, variable < 4 ? 99.0 : 0.0, false};
        return BatchValue{variables[variable], 0.0, false};
    };
    // The value of a step on a and b, kept at level top.
    auto apply = [&](int kind, int opcode, BatchValue a, BatchValue b) {
        if (!a.row && !b.row)
            return BatchValue{nullptr, combined(kind, opcode, a.value, b.value), false};
        // A row of truth values compared with one value: each node gets what
        // 0 or 1 gets, so where both get the same, every node does; where 1
        // holds and 0 does not, the row stays as it is (at level top).
        if (kind == kCompareTop && a.row && a.boolean && !b.row) {
            const double zero = compare(opcode, 0.0, b.value);
            const double one = compare(opcode, 1.0, b.value);
            if (zero == one)
                return BatchValue{nullptr, zero, false};
            if (one > 0.0)
                return a;
        }
        if (kind == kCompareTop && b.row && b.boolean && !a.row) {
            const double zero = compare(opcode, a.value, 0.0);
            if (zero == compare(opcode, a.value, 1.0))
                return BatchValue{nullptr, zero, false};
        }
        // And and or with a single value that decides alone.
        if ((kind == kAnd || kind == kOr) && !(a.row && b.row) &&
            truth(a.row ? b.value : a.value) != (kind == kAnd))
            return BatchValue{nullptr, kind == kAnd ? 0.0 : 1.0, false};
        double* out = level(top);
        if ((kind == kAnd || kind == kOr) && a.row && a.boolean) {
            // Rows of 1.0 and 0.0 combine bit by bit; a single value
            // decides alone or leaves the row (which is at level top) as it is.
            if (!b.row) {
                if (truth(b.value) == (kind == kAnd))
                    return a;
                return BatchValue{nullptr, kind == kAnd ? 0.0 : 1.0, false};
            }
            // The row's truth is its bits; the other row's, a comparison
            // unless it holds 1.0 and 0.0 too.
            const Mask one = bitsOf(spread(1.0));
            auto run = [&](auto isAnd, auto isBoolean) {
                for (int m = 0; m < lanes; m += kLanes) {
                    const Mask x = bitsOf(load(a.row + m));
                    const Lanes y = load(b.row + m);
                    Mask t;
                    if constexpr (decltype(isBoolean)::value)
                        t = bitsOf(y);
                    else
                        t = truthOf(y) & one;
                    Mask r;
                    if constexpr (decltype(isAnd)::value)
                        r = x & t;
                    else
                        r = x | t;
                    std::memcpy(out + m, &r, sizeof r);
                }
            };
            if (kind == kAnd)
                b.boolean ? run(std::true_type{}, std::true_type{})
                          : run(std::true_type{}, std::false_type{});
            else
                b.boolean ? run(std::false_type{}, std::true_type{})
                          : run(std::false_type{}, std::false_type{});
            return BatchValue{out, 0.0, true};
        }
        withOperation(kind, opcode, [&](auto op) { combine<0>(a, b, out, lanes, op); });
        return BatchValue{out, 0.0, true};
    };
    const size_t stepCount = mConditionSteps.size();
    for (size_t s = 0; s < stepCount; ++s) {
        const ConditionStep& step = mConditionSteps[s];
        switch (step.kind) {
        case kPush:
            values[++top] = operand(step.left, step.leftValue);
            break;
        case kCompare: {
            const BatchValue a = operand(step.left, step.leftValue);
            const BatchValue b = operand(step.right, step.rightValue);
            const ConditionStep* next = s + 1 < stepCount ? &mConditionSteps[s + 1] : nullptr;
            if (next && (next->kind == kAnd || next->kind == kOr) && top >= 0 &&
                values[top].row == level(top) && values[top].boolean && (a.row || b.row)) {
                // A comparison and-ed or or-ed into the row below it at once.
                withOperation(kCompareTop, step.opcode, [&](auto op) {
                    if (next->kind == kAnd)
                        combine<kAnd>(a, b, level(top), lanes, op, level(top));
                    else
                        combine<kOr>(a, b, level(top), lanes, op, level(top));
                });
                ++s;
                break;
            }
            ++top;
            values[top] = apply(kCompareTop, step.opcode, a, b);
            break;
        }
        case kCompareTop:
        case kAnd:
        case kOr:
            --top;
            values[top] = apply(step.kind, step.opcode, values[top], values[top + 1]);
            break;
        default: { // kNot
            const BatchValue v = values[top];
            if (!v.row) {
                values[top].value = !(v.value > 0.0) ? 1.0 : 0.0;
                break;
            }
            double* out = level(top);
            for (int m = 0; m < lanes; m += kLanes) {
                const Lanes r = ones(~(load(v.row + m) > 0.0));
                std::memcpy(out + m, &r, sizeof r);
            }
            values[top] = BatchValue{out, 0.0, true};
            break;
        }
        }
    }
    if (top < 0) {
        std::memset(holds, 0, size_t(count));
        return;
    }
    const BatchValue result = values[top];
    if (!result.row) {
        std::memset(holds, result.value > 0.0 ? 1 : 0, size_t(count));
        return;
    }
    for (int m = 0; m < count; ++m)
        holds[m] = result.row[m] > 0.0;
}

namespace {

// out[m] = convert(values[at[m]]) for m < count, then zeros up to lanes;
// where the nodes lie next to each other (at[m] = at[0] + m), read as one run.
template <typename Convert>
inline void gather(const float* values, const size_t* at, bool run, int count, int lanes,
                   double* out, Convert convert) {
    int m = 0;
    if (run) {
        const float* from = values + at[0];
        for (; m + kGroup <= count; m += kGroup)
            for (int k = 0; k < kGroup; ++k)
                out[m + k] = convert(from[m + k]);
        for (; m < count; ++m)
            out[m] = convert(from[m]);
    } else {
        for (; m < count; ++m)
            out[m] = convert(values[at[m]]);
    }
    for (; m < lanes; ++m)
        out[m] = 0.0;
}

// out[m] = random.percent() for m < count, drawn in order, four at a time.
// Four draws on, the generator's state is s4 = a^4 s + c (a^3 + a^2 + a + 1)
// (mod 2^32), so four consecutive states step together; a state's value
// v < 2^15 gives v mod 100 as v - 100 floor(v 5243 / 2^19), exact below 2^15.
// Writes up to the next multiple of four past count.
void drawPercents(RandomGenerator& random, double* out, int count) {
    constexpr uint32_t kA = 214013u, kC = 2531011u;
    constexpr uint32_t kA4 = kA * kA * kA * kA;
    constexpr uint32_t kC4 = kC * (kA * kA * kA + kA * kA + kA + 1u);
    if (count <= 0)
        return;
    alignas(16) uint32_t states[4];
    uint32_t s = random.state();
    for (uint32_t& state : states) {
        s = s * kA + kC;
        state = s;
    }
    __m128i current = _mm_load_si128(reinterpret_cast<const __m128i*>(states));
    const __m128i multiplier = _mm_set1_epi32(int(kA4));
    const __m128i increment = _mm_set1_epi32(int(kC4));
    const __m128i low15 = _mm_set1_epi32(0x7fff);
    const __m128i reciprocal = _mm_set1_epi16(5243);
    const __m128i hundred = _mm_set1_epi16(100);
    const __m128i one = _mm_set1_epi32(1);
    for (int m = 0;; m += 4) {
        // Each 32-bit lane's upper half is zero: the 16-bit products leave it so.
        const __m128i v = _mm_and_si128(_mm_srli_epi32(current, 16), low15);
        const __m128i quotient = _mm_srli_epi16(_mm_mulhi_epu16(v, reciprocal), 3);
        const __m128i percent =
            _mm_add_epi32(_mm_sub_epi16(v, _mm_mullo_epi16(quotient, hundred)), one);
        _mm_storeu_pd(out + m, _mm_cvtepi32_pd(percent));
        _mm_storeu_pd(out + m + 2, _mm_cvtepi32_pd(_mm_shuffle_epi32(percent, 0xee)));
        if (m + 4 >= count) {
            _mm_store_si128(reinterpret_cast<__m128i*>(states), current);
            random.reset(states[(count - 1) - m]);
            return;
        }
        // current * kA4 + kC4 in every 32-bit lane: the even lanes' and the
        // odd lanes' 64-bit products, their low halves put back together.
        const __m128i even = _mm_mul_epu32(current, multiplier);
        const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(current, 32), multiplier);
        current = _mm_add_epi32(
            _mm_unpacklo_epi32(_mm_shuffle_epi32(even, 0x08), _mm_shuffle_epi32(odd, 0x08)),
            increment);
    }
}

} // namespace

void RuleSet::conditionHoldsBatch(const float* heights, const float* slopes, const size_t* at,
                                  int count, double* stack, unsigned char* holds) {
    const int lanes = lanesFor(count);
    // x0 ... x3 may be bound to node properties; the others read their
    // presets (a null row).
    double rows[4][kConditionBatch];
    const double* variables[kFormulaVariableCount] = {};
    int randomSlots[4];
    int randomCount = 0;
    // Nodes next to each other in the column, as where the mask is full,
    // are read as one run.
    const bool run = at[count - 1] - at[0] == size_t(count - 1);
    const size_t bound = mVariableKinds.size() < 4 ? mVariableKinds.size() : 4;
    for (size_t i = 0; i < bound; ++i) {
        double* row = rows[i];
        switch (mVariableKinds[i]) {
        case CONDITION_HEIGHT:
            gather(heights, at, run, count, lanes, row, [](float h) { return double(h); });
            break;
        case CONDITION_SLOPE:
            gather(slopes, at, run, count, lanes, row, [](float s) { return degrees(s); });
            break;
        case CONDITION_ABS_SLOPE:
            gather(slopes, at, run, count, lanes, row,
                   [](float s) { return degrees(std::fabs(s)); });
            break;
        case CONDITION_RANDOM_PERCENT:
            randomSlots[randomCount++] = int(i);
            for (int m = count; m < lanes; ++m)
                row[m] = 0.0;
            break;
        default:
            continue;
        }
        variables[i] = row;
    }
    // The random percentages node after node, as conditionHolds draws them.
    RandomGenerator& random = *mRunRandom;
    if (randomCount == 1) {
        double* row = rows[randomSlots[0]];
        drawPercents(random, row, count);
        for (int m = count; m < lanes; ++m)
            row[m] = 0.0;
    } else if (randomCount > 1) {
        for (int m = 0; m < count; ++m)
            for (int r = 0; r < randomCount; ++r)
                rows[randomSlots[r]][m] = random.percent();
    }
    evaluateConditionBatch(variables, count, stack, holds);
}

std::string RuleSet::convertOperators(const char* text) {
    return convertOperatorWords(text);
}

int RuleSet::compileCondition(const char* text) {
    releaseCondition();
    mVariableKinds.clear();

    const std::string prepared = prepareCondition(text, mVariableKinds);
    mLog->detailf("FORMULA %s", prepared.c_str());
    int error = 0;
    int position = 0;
    mFormula = formula_compile(prepared.c_str(), &error, &position, *mLog);
    buildConditionSteps();
    if (error != FORMULA_OK) {
        mLog->detailf("parser error at position %d", position);
        return position;
    }
    mLog->detail("INITIALIZED");
    return 0;
}

bool RuleSet::evaluateCondition(const HeightGrid& grid, double x, double y) {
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

bool RuleSet::conditionHolds(float height, float slope) {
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

int RuleSet::recompileCondition(const char* text) {
    return compileCondition(text);
}

bool RuleSet::replaceFirst(std::string& text, const char* pattern, const char* replacement) const {
    if (!pattern || !*pattern)
        return false;
    const size_t at = text.find(pattern);
    if (at == std::string::npos)
        return false;
    text.replace(at, std::strlen(pattern), replacement ? replacement : "");
    return true;
}
