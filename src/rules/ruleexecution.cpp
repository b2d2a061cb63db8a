// Running a rule over the land nodes of a shape: the rule mask, the
// placements each sub-rule produces, and the node properties the engine
// offers its callers.

#include "heightgrid/heightgrid.h"
#include "plugin/placementstore.h"
#include "rules/conditionlint.h"
#include "rules/conditiontext.h"
#include "rules/formula.h"
#include "rules/nodeproperties.h"
#include "rules/nodesampler.h"
#include "rules/ruleset.h"
#include "rules/terrainrule.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace {

bool equalsIgnoringCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        char ca = *a >= 'A' && *a <= 'Z' ? static_cast<char>(*a - 'A' + 'a') : *a;
        char cb = *b >= 'A' && *b <= 'Z' ? static_cast<char>(*b - 'A' + 'a') : *b;
        if (ca != cb)
            return false;
    }
    return *a == *b;
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The characters from_chars reads a leading number from: the text after its
// leading white space and a plus sign, which from_chars takes neither of.
std::pair<const char*, const char*> numberText(const char* text) {
    while (isSpace(*text))
        ++text;
    if (*text == '+')
        ++text;
    return {text, text + std::strlen(text)};
}

// A number read from the start of an attribute value; anything after it is
// ignored, and a value that does not begin with a number (or reads as an
// infinity or NaN) counts as 0.
double leadingNumber(const char* text) {
    if (!text)
        return 0.0;
    const auto [begin, end] = numberText(text);
    double value = 0.0;
    const auto result = std::from_chars(begin, end, value, std::chars_format::general);
    if (result.ec != std::errc() || !std::isfinite(value))
        return 0.0;
    return value;
}

// An integer read like leadingNumber, saturating at the int range.
int leadingInteger(const char* text) {
    if (!text)
        return 0;
    const auto [begin, end] = numberText(text);
    long long value = 0;
    const auto result = std::from_chars(begin, end, value);
    if (result.ec == std::errc::result_out_of_range)
        return *begin == '-' ? INT_MIN : INT_MAX;
    if (result.ec != std::errc())
        return 0;
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

// The attributes of one sub-rule that execution reads; null when absent.
struct SubRuleAttributes {
    std::vector<std::string> names;
    std::vector<std::string> values;

    const char* get(const char* name) const {
        for (size_t k = 0; k < names.size() && k < values.size(); ++k) {
            if (equalsIgnoringCase(names[k].c_str(), name))
                return values[k].c_str();
        }
        return nullptr;
    }
};

} // namespace

double RuleSet::nodeSlope(const HeightGrid& grid, double x, double y) const {
    return nodeprops::nodeSlope(grid, x, y);
}

double RuleSet::nodeAbsSlope(const HeightGrid& grid, double x, double y) const {
    return nodeprops::nodeAbsSlope(grid, x, y);
}

double RuleSet::slopeX(const HeightGrid& grid, double x, double y) const {
    return nodeprops::slopeX(grid, x, y);
}

double RuleSet::slopeY(const HeightGrid& grid, double x, double y) const {
    return nodeprops::slopeY(grid, x, y);
}

double RuleSet::degToRad(float degrees) const {
    return nodeprops::degToRad(degrees);
}

double RuleSet::radToDeg(float radians) const {
    return nodeprops::radToDeg(radians);
}

void RuleSet::allocMask(int rows, int rowLength) {
    if (rows < 1 || rowLength < 1) {
        rows = 0;
        rowLength = 0;
    }
    mMask.rows = rows;
    mMask.rowLength = rowLength;
    // An empty mask lets go of the memory of the last one (a map-sized mask
    // is a byte a node).
    if (rows == 0)
        std::vector<unsigned char>().swap(mMask.bytes);
    else
        mMask.bytes.assign(static_cast<size_t>(rows) * static_cast<size_t>(rowLength), 0);
}

void RuleSet::setMask(int row, int column, unsigned char value) {
    if (row < 0 || row >= mMask.rows || column < 0 || column >= mMask.rowLength)
        return;
    mMask.bytes[static_cast<size_t>(row) * static_cast<size_t>(mMask.rowLength) +
                static_cast<size_t>(column)] = value;
}

void RuleSet::fillMask(unsigned char value) {
    std::fill(mMask.bytes.begin(), mMask.bytes.end(), value);
}

unsigned char RuleSet::getMask(int row, int column) const {
    if (row < 0 || row >= mMask.rows || column < 0 || column >= mMask.rowLength)
        return 0;
    return mMask.bytes[static_cast<size_t>(row) * static_cast<size_t>(mMask.rowLength) +
                       static_cast<size_t>(column)];
}

void RuleSet::warnAboutPrecedence(int rule, const char* subRuleName, const char* condition) {
    if (!condition)
        return;
    const char* ruleName = RuleSet::ruleName(rule);
    const std::string key = std::string(ruleName ? ruleName : "") + '\n' +
                            (subRuleName ? subRuleName : "") + '\n' + condition;
    if (mWarnedConditions.count(key))
        return;
    const std::string warning = conditionWarning(condition);
    if (warning.empty())
        return;
    mWarnedConditions.insert(key);
    mLog->warningf("Warning: rule \"%s\", sub-rule \"%s\": %s", ruleName ? ruleName : "",
                   subRuleName ? subRuleName : "", warning.c_str());
}

bool RuleSet::executeRule(PlacementStore& store, const HeightGrid& grid, int rule, double xs,
                          double ye, double xe, double ys, int ox, int oy) {
    return executeRule(store, grid, rule, xs, ye, xe, ys, ox, oy, mRandom);
}

struct RuleSet::PreparedSubRule {
    uint32_t patternNumber = 0;
    long long step = 1;
    long long amplitude = 0; // fuzz offsets lie in [-amplitude, amplitude)
    double xStart = 0.0, xEnd = 0.0, yStart = 0.0, yEnd = 0.0;
    // The compiled condition while it is not the current one (owned then).
    Formula* formula = nullptr;
    std::vector<ConditionStep> steps;
    int depth = 0;
    std::vector<int> kinds;

    // Exchanges the held condition with the engine's current one.
    void swapCondition(RuleSet& rules) {
        std::swap(formula, rules.mFormula);
        steps.swap(rules.mConditionSteps);
        std::swap(depth, rules.mConditionDepth);
        kinds.swap(rules.mVariableKinds);
    }
};

// What the sub-rules of a run reuse from one to the next.
struct RuleSet::RunScratch {
    std::vector<double> batchStack;
    std::vector<float> heights, slopes;
};

namespace {

// Progress of executeRule: kStepsPerSubRule steps per sub-rule, spread over
// its columns of candidate nodes.
constexpr int64_t kStepsPerSubRule = 1000;

// While a run lasts: the generator conditions draw from, and the sub-rules'
// conditions, freed at the end. The engine's current condition is then the
// one the run left current.
template <class Prepared> struct HeldRun {
    RandomGenerator*& slot;
    RandomGenerator* before;
    std::vector<Prepared>& subRules;
    ~HeldRun() {
        slot = before;
        for (Prepared& sub : subRules)
            formula_free(sub.formula);
    }
};

} // namespace

std::vector<RuleSet::PreparedSubRule> RuleSet::prepareSubRules(PlacementStore& store, int rule,
                                                               double xs, double ye, double xe,
                                                               double ys) {
    std::vector<PreparedSubRule> prepared;
    const int subRules = childCount(rule);
    for (int k = 0; k < subRules; ++k) {
        const int item = childAt(rule, k);
        SubRuleAttributes attributes{attributeNames(item), attributeValues(item)};
        const char* condition = attributes.get("condition");
        const char* name = attributes.get("name");
        const char* value = attributes.get("value");
        const char* type = attributes.get("type");
        const char* spacing = attributes.get("spacing");
        const char* scale = attributes.get("scale");
        const char* fuzz = attributes.get("fuzz");
        const char* rotationX = attributes.get("rotationX");
        const char* rotationY = attributes.get("rotationY");
        const char* rotationZ = attributes.get("rotationZ");
        const char* zadjust = attributes.get("zadjust");
        // Terrain sub-rules shape the land before any rule runs; they place
        // nothing.
        if (terrainrule::isTerrainType(type))
            continue;

        PreparedSubRule sub;
        PlacementPattern pattern;
        pattern.name = name ? name : "";
        pattern.value = value ? value : "";
        sub.xStart = xs;
        sub.xEnd = xe;
        sub.yStart = ys;
        sub.yEnd = ye;

        if (type && equalsIgnoringCase(type, "Texture")) {
            // One texture per 4 x 4 node square: visit the square centres 4k + 2.
            pattern.kind = PlacementPattern::kTexture;
            sub.step = 4;
            sub.xStart = std::ceil(xs / 4.0) * 4.0 + 2.0;
            sub.yStart = std::ceil(ys / 4.0) * 4.0 + 2.0;
            sub.xEnd = std::floor(xe / 4.0) * 4.0;
            sub.yEnd = std::floor(ye / 4.0) * 4.0;
        } else {
            pattern.kind = PlacementPattern::kObject;
            sub.step = spacing ? leadingInteger(spacing) : 1;
            if (sub.step < 1)
                sub.step = 1;
            if (fuzz)
                sub.amplitude = static_cast<long long>(leadingInteger(fuzz)) * 10;
            const double s = scale ? leadingNumber(scale) : 1.0;
            pattern.scale = !(s > 0.0) ? 1.0f : s > 2.0 ? 2.0f : static_cast<float>(s);
            if (rotationX) {
                if (equalsIgnoringCase(rotationX, "slope"))
                    pattern.rotationXFollowsSlope = true;
                else
                    pattern.rotationX = degToRad(static_cast<float>(leadingNumber(rotationX)));
            }
            if (rotationY) {
                if (equalsIgnoringCase(rotationY, "slope"))
                    pattern.rotationYFollowsSlope = true;
                else
                    pattern.rotationY = degToRad(static_cast<float>(leadingNumber(rotationY)));
            }
            if (rotationZ)
                pattern.rotationZ = degToRad(static_cast<float>(leadingNumber(rotationZ)));
            if (zadjust)
                pattern.zAdjust = static_cast<float>(leadingNumber(zadjust));
            if (name) {
                const int object = objectIdByName(name);
                if (object > 0)
                    pattern.bounds = objectBounds(object);
            }
        }

        mLog->detailf("EXECUTE type %s name %s value %s cond %s curtype %d minz %f rotx %f roty %f "
                      "rotz %f",
                      type ? type : "", name ? name : "", value ? value : "",
                      condition ? condition : "", pattern.kind, double(pattern.bounds[2]),
                      double(pattern.rotationX), double(pattern.rotationY),
                      double(pattern.rotationZ));

        compileCondition(condition ? condition : "");
        warnAboutPrecedence(rule, name, condition);
        // Every placement of the sub-rule shares the pattern; the store keeps
        // it once.
        sub.patternNumber = store.addPattern(pattern);
        // The condition is put aside until the sub-rule runs.
        sub.swapCondition(*this);
        prepared.push_back(std::move(sub));
    }
    return prepared;
}

bool RuleSet::runSubRule(PlacementStore& store, const NodeSampler& nodes,
                         const PreparedSubRule& sub, int ox, int oy, double clipX0, double clipX1,
                         double clipY0, double clipY1, RandomGenerator& random, RunScratch& scratch,
                         const ProgressCallback* progress, int k, int64_t totalSteps) {
    const long long step = sub.step;
    const long long amplitude = sub.amplitude;
    const double xStart = sub.xStart, xEnd = sub.xEnd, yStart = sub.yStart, yEnd = sub.yEnd;
    const uint32_t patternNumber = sub.patternNumber;
    // Only nodes inside the mask can receive anything, so the loops start
    // at the first candidate on or after the mask's first row and column
    // (keeping the step) and stop at its end.
    auto firstFrom = [step](double start, long long limit) {
        const double s = std::trunc(start);
        if (!(s < static_cast<double>(limit)))
            return s;
        const double gap = static_cast<double>(limit) - s;
        return s + std::ceil(gap / static_cast<double>(step)) * static_cast<double>(step);
    };
    // Within the clip the lattice stays the whole rectangle's: the first
    // candidate at or after the clip's first column and row.
    auto firstOfClip = [step](double first, double clip) {
        if (!(first < clip))
            return first;
        return first +
               std::ceil((clip - first) / static_cast<double>(step)) * static_cast<double>(step);
    };
    const double xFirst = firstOfClip(firstFrom(xStart, ox), clipX0);
    const double yFirst = firstOfClip(firstFrom(yStart, oy), clipY0);
    const double xLast = std::fmin(std::fmin(xEnd, static_cast<double>(ox) + mMask.rows), clipX1);
    const double yLast =
        std::fmin(std::fmin(yEnd, static_cast<double>(oy) + mMask.rowLength), clipY1);
    if (!(xFirst < xLast) || !(yFirst < yLast))
        return true;
    // The node properties the condition reads are worked out a block of
    // columns at a time, reading the grid row by row, before the nodes
    // are visited in order (the order of the random draws).
    bool wantHeight = false, wantSlope = false;
    for (size_t v = 0; mFormula && v < mVariableKinds.size() && v < 4; ++v) {
        wantHeight |= mVariableKinds[v] == CONDITION_HEIGHT;
        wantSlope |=
            mVariableKinds[v] == CONDITION_SLOPE || mVariableKinds[v] == CONDITION_ABS_SLOPE;
    }
    long long yCount = 0;
    for (long long y = static_cast<long long>(yFirst); static_cast<double>(y) < yLast; y += step)
        ++yCount;
    // Without fuzz, or with a condition that draws nothing, the draws of
    // the conditions and of the offsets do not interleave: the condition
    // can be decided for many nodes at once.
    bool drawsRandom = false;
    for (size_t v = 0; v < mVariableKinds.size() && v < 4; ++v)
        drawsRandom |= mVariableKinds[v] == CONDITION_RANDOM_PERCENT;
    const bool batch = mFormula && !mConditionSteps.empty() && mConditionDepth > 0 &&
                       !(amplitude >= 1 && drawsRandom);
    std::vector<double>& batchStack = scratch.batchStack;
    if (batch && batchStack.size() < size_t(mConditionDepth) * kConditionBatch)
        batchStack.resize(size_t(mConditionDepth) * kConditionBatch);
    size_t batchAt[kConditionBatch];
    int64_t batchRows[kConditionBatch];
    unsigned char batchHolds[kConditionBatch];
    constexpr long long kBlockColumns = 32;
    std::vector<float>& heights = scratch.heights;
    std::vector<float>& slopes = scratch.slopes;
    long long blockEnd = LLONG_MIN; // the first column after the block filled last
    long long rowLow = 0;           // the block's first row with a node in the mask
    long long rowCount = 0;         // and its number of rows from there
    long long columnStride = 0;     // the distance of its columns in heights and slopes
    long long column = 0;           // the column's place in the block
    for (long long x = static_cast<long long>(xFirst); static_cast<double>(x) < xLast; x += step) {
        if (progress) {
            const int64_t done =
                int64_t((double(x) - xFirst) / (xLast - xFirst) * double(kStepsPerSubRule));
            if (!(*progress)("rules", k * kStepsPerSubRule + done, totalSteps))
                return false;
        }
        if ((wantHeight || wantSlope) && x >= blockEnd) {
            // The block's columns, and the rows that hold its mask nodes.
            long long columns = 0;
            long long low = yCount, high = -1;
            for (long long bx = x; columns < kBlockColumns && static_cast<double>(bx) < xLast;
                 bx += step, ++columns) {
                const unsigned char* row =
                    mMask.bytes.data() +
                    static_cast<size_t>(bx - ox) * static_cast<size_t>(mMask.rowLength) +
                    static_cast<size_t>(static_cast<long long>(yFirst) - oy);
                for (long long b = 0; b < low; ++b)
                    if (row[b * step]) {
                        low = b;
                        break;
                    }
                for (long long b = yCount - 1; b > high; --b)
                    if (row[b * step]) {
                        high = b;
                        break;
                    }
            }
            blockEnd = x + columns * step;
            column = 0;
            rowLow = low;
            rowCount = high >= low ? high - low + 1 : 0;
            // Columns of the block lie an odd number of cache lines apart:
            // a power of two apart they would all compete for the same
            // few places in the cache while the block is filled row by row.
            columnStride = (rowCount / 16) * 16 + 16;
            if ((columnStride / 16) % 2 == 0)
                columnStride += 16;
            const size_t size = static_cast<size_t>(columns * columnStride);
            if (wantHeight && heights.size() < size)
                heights.resize(size);
            if (wantSlope && slopes.size() < size)
                slopes.resize(size);
            nodes.fillBlock(x, static_cast<long long>(yFirst) + rowLow * step, step,
                            static_cast<int>(columns), static_cast<int>(rowCount),
                            wantHeight ? heights.data() : nullptr,
                            wantSlope ? slopes.data() : nullptr, static_cast<size_t>(columnStride));
        }
        const unsigned char* maskRow =
            mMask.bytes.data() + static_cast<size_t>(x - ox) * static_cast<size_t>(mMask.rowLength);
        const size_t columnStart = static_cast<size_t>(column * columnStride - rowLow);
        ++column;
        auto place = [&](long long y) {
            double placedX = static_cast<double>(x) * (1.0 / 64.0) * 8192.0;
            double placedY = static_cast<double>(y) * (1.0 / 64.0) * 8192.0;
            if (amplitude >= 1) {
                placedX += static_cast<double>(random.next() % (2 * amplitude) - amplitude);
                placedY += static_cast<double>(random.next() % (2 * amplitude) - amplitude);
            }
            store.addAt(patternNumber, placedX, placedY);
        };
        if (batch) {
            // The mask nodes of the column in batches, decided together.
            int count = 0;
            auto decide = [&] {
                conditionHoldsBatch(heights.data(), slopes.data(), batchAt, count,
                                    batchStack.data(), batchHolds);
                // The rows of the nodes that hold, gathered without a
                // branch per node.
                int placed = 0;
                for (int m = 0; m < count; ++m) {
                    batchRows[placed] = batchRows[m];
                    placed += batchHolds[m];
                }
                if (amplitude >= 1) {
                    for (int m = 0; m < placed; ++m)
                        place(batchRows[m]);
                } else {
                    // Without offsets each lands on its own node.
                    store.addNodes(patternNumber, x, batchRows, placed);
                }
                count = 0;
            };
            long long b = 0;
            for (long long y = static_cast<long long>(yFirst); static_cast<double>(y) < yLast;
                 y += step, ++b) {
                if (!maskRow[y - oy])
                    continue;
                batchAt[count] = columnStart + static_cast<size_t>(b);
                batchRows[count++] = y;
                if (count == kConditionBatch)
                    decide();
            }
            if (count)
                decide();
            continue;
        }
        long long b = 0;
        for (long long y = static_cast<long long>(yFirst); static_cast<double>(y) < yLast;
             y += step, ++b) {
            if (!maskRow[y - oy])
                continue;
            const size_t at = columnStart + static_cast<size_t>(b);
            if (!conditionHolds(wantHeight ? heights[at] : 0.0f, wantSlope ? slopes[at] : 0.0f))
                continue;
            place(y);
        }
    }
    return true;
}

bool RuleSet::executeRule(PlacementStore& store, const HeightGrid& grid, int rule, double xs,
                          double ye, double xe, double ys, int ox, int oy, RandomGenerator& random,
                          const ProgressCallback& progress) {
    if (rule <= 0 || rule >= nodeCount() || levelOf(rule) != 0)
        return true;
    std::vector<PreparedSubRule> subRules = prepareSubRules(store, rule, xs, ye, xe, ys);
    // Conditions draw from the run's generator while the rule runs.
    HeldRun<PreparedSubRule> held{mRunRandom, mRunRandom, subRules};
    mRunRandom = &random;
    const NodeSampler nodes(grid);
    RunScratch scratch;
    const int64_t totalSteps = int64_t(subRules.size()) * kStepsPerSubRule;
    for (size_t k = 0; k < subRules.size(); ++k) {
        if (!reportProgress(progress, "rules", int64_t(k) * kStepsPerSubRule, totalSteps))
            return false;
        // The sub-rule's condition becomes the current one; the last stays.
        subRules[k].swapCondition(*this);
        if (!runSubRule(store, nodes, subRules[k], ox, oy, -HUGE_VAL, HUGE_VAL, -HUGE_VAL, HUGE_VAL,
                        random, scratch, progress ? &progress : nullptr, int(k), totalSteps))
            return false;
        if (k + 1 < subRules.size())
            subRules[k].swapCondition(*this);
    }
    return reportProgress(progress, "rules", totalSteps, totalSteps);
}

bool RuleSet::executeRuleByCells(PlacementStore& store, const HeightGrid& grid, int rule, double xs,
                                 double ye, double xe, double ys, int ox, int oy,
                                 const CellRun& run, const ProgressCallback& progress) {
    if (rule <= 0 || rule >= nodeCount() || levelOf(rule) != 0)
        return true;
    std::vector<PreparedSubRule> subRules = prepareSubRules(store, rule, xs, ye, xe, ys);
    RandomGenerator random;
    HeldRun<PreparedSubRule> held{mRunRandom, mRunRandom, subRules};
    mRunRandom = &random;
    // The cells holding nodes the rule can reach: inside the rectangle and
    // the mask.
    const double x0 = std::fmax(xs, double(ox)), x1 = std::fmin(xe, double(ox) + mMask.rows);
    const double y0 = std::fmax(ys, double(oy)), y1 = std::fmin(ye, double(oy) + mMask.rowLength);
    if (subRules.empty() || !(x0 < x1) || !(y0 < y1))
        return reportProgress(progress, "rules", 1, 1);
    const int32_t cellX0 = int32_t(std::floor(x0 / 64.0));
    const int32_t cellX1 = int32_t(std::ceil(x1 / 64.0));
    const int32_t cellY0 = int32_t(std::floor(y0 / 64.0));
    const int32_t cellY1 = int32_t(std::ceil(y1 / 64.0));
    std::vector<std::pair<int32_t, int32_t>> every;
    const std::vector<std::pair<int32_t, int32_t>>* cells = &run.cells;
    if (run.cells.empty()) {
        every.reserve(size_t(cellX1 - cellX0) * size_t(cellY1 - cellY0));
        for (int32_t cx = cellX0; cx < cellX1; ++cx)
            for (int32_t cy = cellY0; cy < cellY1; ++cy)
                every.emplace_back(cx, cy);
        cells = &every;
    }
    const NodeSampler nodes(grid);
    RunScratch scratch;
    const int64_t total = int64_t(cells->size());
    int64_t done = 0;
    for (const auto& [cx, cy] : *cells) {
        if (!reportProgress(progress, "rules", done++, total))
            return false;
        if (cx < cellX0 || cx >= cellX1 || cy < cellY0 || cy >= cellY1)
            continue;
        random.reset(RandomGenerator::cellStreamState(run.seed, run.shape, cx, cy));
        const double clipX0 = double(cx) * 64.0, clipY0 = double(cy) * 64.0;
        for (PreparedSubRule& sub : subRules) {
            sub.swapCondition(*this);
            runSubRule(store, nodes, sub, ox, oy, clipX0, clipX0 + 64.0, clipY0, clipY0 + 64.0,
                       random, scratch, nullptr, 0, 0);
            sub.swapCondition(*this);
        }
        if (run.cellDone)
            run.cellDone(cx, cy);
    }
    // The last sub-rule's condition stays the current one, as executeRule
    // leaves it.
    subRules.back().swapCondition(*this);
    return reportProgress(progress, "rules", total, total);
}
