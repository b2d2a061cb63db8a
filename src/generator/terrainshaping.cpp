#include "generator/terrainshaping.h"

#include "base/logsink.h"
#include "generator/mapgenerator.h"
#include "generator/slopelimit.h"
#include "heightgrid/heightgrid.h"
#include "rules/ruleset.h"
#include "rules/terrainrule.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <optional>

namespace {

using Kind = TerrainOperation::Kind;

// The grade along a road is kept this much below its maximum, in height
// units per node, so that over any stretch of kGradeRun nodes or more the
// heights, rounded to whole height units, still keep to the maximum.
constexpr double kGradeRun = 16.0;
// One node is 128 game units across; one height unit is 8 game units.
constexpr double kHeightUnitsPerNodePerPercent = 128.0 / 8.0 / 100.0;

// A rectangle of nodes, x0 <= x < x1, y0 <= y < y1.
struct NodeBox {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int width() const { return x1 - x0; }
    int height() const { return y1 - y0; }
    bool isEmpty() const { return x1 <= x0 || y1 <= y0; }
    size_t at(int x, int y) const { return size_t(y - y0) * size_t(width()) + size_t(x - x0); }
};

NodeBox clipped(double x0, double y0, double x1, double y1, const HeightGrid& grid) {
    NodeBox box;
    box.x0 = int(std::max(0.0, std::floor(x0)));
    box.y0 = int(std::max(0.0, std::floor(y0)));
    box.x1 = int(std::min(double(grid.columns()), std::ceil(x1)));
    box.y1 = int(std::min(double(grid.rows()), std::ceil(y1)));
    if (box.isEmpty())
        box = NodeBox{};
    return box;
}

bool insideMask(const TerrainShape& shape, int x, int y) {
    return shape.mask.at(x - shape.originX, y - shape.originY);
}

// Smooth 0 at t = 0 to 1 at t = 1, rising all the way.
double smoothstep(double t) {
    t = std::clamp(t, 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

int16_t toHeight(double h) {
    return int16_t(std::clamp(std::round(h), -32767.0, 32767.0));
}

// Squared distances, in one line, to the nearest point where f is 0
// (f is 0 there and "infinite" elsewhere): the lower envelope of parabolas.
void distanceLine(const std::vector<double>& f, std::vector<double>& d, std::vector<int>& v,
                  std::vector<double>& z) {
    const int n = int(f.size());
    constexpr double kInf = std::numeric_limits<double>::infinity();
    d.assign(size_t(n), kInf);
    v.assign(size_t(n), 0);
    z.assign(size_t(n) + 1, 0.0);
    int k = -1;
    for (int q = 0; q < n; ++q) {
        if (!std::isfinite(f[size_t(q)]))
            continue;
        if (k < 0) {
            k = 0;
            v[0] = q;
            z[0] = -kInf;
            z[1] = kInf;
            continue;
        }
        double s;
        for (;;) {
            const int p = v[size_t(k)];
            s = ((f[size_t(q)] + double(q) * q) - (f[size_t(p)] + double(p) * p)) /
                (2.0 * q - 2.0 * p);
            if (s <= z[size_t(k)] && k > 0) {
                --k;
                continue;
            }
            break;
        }
        if (s <= z[size_t(k)]) {
            // Only when k is 0: the new parabola replaces the first.
            v[0] = q;
            z[0] = -kInf;
            z[1] = kInf;
            continue;
        }
        ++k;
        v[size_t(k)] = q;
        z[size_t(k)] = s;
        z[size_t(k) + 1] = kInf;
    }
    if (k < 0)
        return;
    int j = 0;
    for (int q = 0; q < n; ++q) {
        while (z[size_t(j) + 1] < q)
            ++j;
        const int p = v[size_t(j)];
        d[size_t(q)] = double(q - p) * (q - p) + f[size_t(p)];
    }
}

// The distance from the nodes of box to the nearest node marked in inside
// (box-sized, row after row), exact and Euclidean, one row at a time from
// the south, so that a map-sized shape needs no grid of distances: first
// the squared distance along each column to the nearest marked node of the
// column (the nearest at or below the row, kept as the rows go by, and the
// nearest at or above it, looked up once the row passes it), then the lower
// envelope of parabolas along the row over those.
class RowDistances {
public:
    RowDistances(const NodeBox& box, const std::vector<unsigned char>& inside)
        : mWidth(box.width()), mHeight(box.height()), mInside(inside),
          mBelow(size_t(mWidth), kNone), mAbove(size_t(mWidth), -1), mColumn(size_t(mWidth)) {}

    // The distances of row y of the box (0 for its south row), infinite
    // with none marked; rows are asked in order, each once.
    const std::vector<double>& row(int y) {
        constexpr double kInf = std::numeric_limits<double>::infinity();
        for (int x = 0; x < mWidth; ++x) {
            int& below = mBelow[size_t(x)];
            int& above = mAbove[size_t(x)];
            if (isMarked(x, y))
                below = y;
            if (above != kNone && above < y) {
                above = kNone;
                for (int k = y; k < mHeight; ++k) {
                    if (isMarked(x, k)) {
                        above = k;
                        break;
                    }
                }
            }
            double squared = kInf;
            if (below != kNone)
                squared = double(y - below) * double(y - below);
            if (above != kNone)
                squared = std::min(squared, double(above - y) * double(above - y));
            mColumn[size_t(x)] = squared;
        }
        distanceLine(mColumn, mSquared, mV, mZ);
        mDistance.resize(size_t(mWidth));
        for (int x = 0; x < mWidth; ++x)
            mDistance[size_t(x)] = std::sqrt(mSquared[size_t(x)]);
        return mDistance;
    }

private:
    static constexpr int kNone = INT_MIN;
    bool isMarked(int x, int y) const { return mInside[size_t(y) * size_t(mWidth) + size_t(x)]; }

    int mWidth;
    int mHeight;
    const std::vector<unsigned char>& mInside;
    // Per column: the nearest marked row at or below the last row asked,
    // and at or above it (-1 before the first row: not looked up yet);
    // kNone for none.
    std::vector<int> mBelow;
    std::vector<int> mAbove;
    std::vector<double> mColumn, mSquared, mZ, mDistance;
    std::vector<int> mV;
};

// Bilinear height at a node position, the position held to the grid.
double landAt(const HeightGrid& grid, double x, double y) {
    x = std::clamp(x, 0.0, double(grid.columns() - 1));
    y = std::clamp(y, 0.0, double(grid.rows() - 1));
    const int i = std::min(int(x), grid.columns() - 1);
    const int j = std::min(int(y), grid.rows() - 1);
    const int i1 = std::min(i + 1, grid.columns() - 1);
    const int j1 = std::min(j + 1, grid.rows() - 1);
    const double fx = x - i, fy = y - j;
    const double south = grid.floatValue(i, j) * (1.0 - fx) + grid.floatValue(i1, j) * fx;
    const double north = grid.floatValue(i, j1) * (1.0 - fx) + grid.floatValue(i1, j1) * fx;
    return south * (1.0 - fy) + north * fy;
}

// Decides a sub-rule's condition at every node of box, on the land as it is.
class ConditionMap {
public:
    ConditionMap(RuleSet& rules, const HeightGrid& grid, const NodeBox& box,
                 const std::string& condition)
        : mBox(box) {
        std::string text = condition;
        if (text.find_first_not_of(" \t\r\n") == std::string::npos)
            return; // no condition: everywhere
        mHolds.assign(size_t(box.width()) * size_t(box.height()), 0);
        rules.compileCondition(text.c_str());
        for (int y = box.y0; y < box.y1; ++y)
            for (int x = box.x0; x < box.x1; ++x)
                mHolds[box.at(x, y)] = rules.evaluateCondition(grid, x, y) ? 1 : 0;
    }
    bool holds(int x, int y) const { return mHolds.empty() || mHolds[mBox.at(x, y)]; }

private:
    NodeBox mBox;
    std::vector<unsigned char> mHolds;
};

// Writes h at (x, y) when it changes the node; counts the change.
void write(HeightGrid& grid, int x, int y, double h, int64_t& changed) {
    if (grid.isVoid(x, y))
        return;
    const int16_t value = toHeight(h);
    if (grid.value(x, y) != value) {
        grid.setValue(x, y, value);
        ++changed;
    }
}

// Flatten, raise and lower: the nodes of the mask where the condition holds,
// and a band around them blending back into the land.
int64_t shapeArea(HeightGrid& grid, RuleSet& rules, const TerrainShape& shape,
                  const TerrainOperation& op) {
    const int band = int(std::ceil(op.falloff));
    const NodeBox box = clipped(double(shape.originX) - band, double(shape.originY) - band,
                                double(shape.originX) + shape.mask.rows + band,
                                double(shape.originY) + shape.mask.rowLength + band, grid);
    if (box.isEmpty())
        return 0;
    const ConditionMap condition(rules, grid, box, op.condition);
    std::vector<unsigned char> inside(size_t(box.width()) * size_t(box.height()), 0);
    // The heights inside, counted per value (a list of them would take 4
    // bytes a node): their sum is exact in a double, whatever the order,
    // and the median is read from the counts. The land shaped is int16
    // (shapedLand takes no float grid).
    std::vector<int64_t> heightCounts(size_t(1) << 16, 0);
    int64_t insideCount = 0;
    double sum = 0.0;
    for (int y = box.y0; y < box.y1; ++y)
        for (int x = box.x0; x < box.x1; ++x)
            if (insideMask(shape, x, y) && condition.holds(x, y) && !grid.isVoid(x, y)) {
                inside[box.at(x, y)] = 1;
                const int h = grid.value(x, y);
                ++heightCounts[size_t(std::clamp(h, -32768, 32767) + 32768)];
                ++insideCount;
                sum += h;
            }
    if (insideCount == 0)
        return 0;

    double target = op.height;
    if (op.kind == Kind::Flatten && op.level == TerrainOperation::Level::Mean) {
        target = std::round(sum / double(insideCount));
    } else if (op.kind == Kind::Flatten && op.level == TerrainOperation::Level::Median) {
        // The ((count - 1) / 2)-th height from the lowest.
        int64_t rank = (insideCount - 1) / 2;
        size_t value = 0;
        while (rank >= heightCounts[value])
            rank -= heightCounts[value++];
        target = double(int(value) - 32768);
    }
    const double amount = op.kind == Kind::Raise ? op.amount : -op.amount;

    std::optional<RowDistances> distances;
    if (band > 0)
        distances.emplace(box, inside);
    int64_t changed = 0;
    for (int y = box.y0; y < box.y1; ++y) {
        const std::vector<double>* distance = distances ? &distances->row(y - box.y0) : nullptr;
        for (int x = box.x0; x < box.x1; ++x) {
            if (!condition.holds(x, y))
                continue;
            const size_t at = box.at(x, y);
            // How much of the land stays: 0 inside, rising to 1 at the
            // band's outer edge.
            double keep = 0.0;
            if (!inside[at]) {
                if (band <= 0)
                    continue;
                const double d = (*distance)[size_t(x - box.x0)];
                if (!(d <= op.falloff))
                    continue;
                keep = smoothstep(d / (op.falloff + 1.0));
            }
            const double h = grid.value(x, y);
            if (op.kind == Kind::Flatten)
                write(grid, x, y, target + (h - target) * keep, changed);
            else
                write(grid, x, y, h + amount * (1.0 - keep), changed);
        }
    }
    return changed;
}

// Where a node lies against a line: its distance and the arc length of the
// nearest point.
struct LinePlace {
    double distance = std::numeric_limits<double>::infinity();
    double along = 0.0;
};

class CentreLine {
public:
    explicit CentreLine(std::vector<std::array<double, 2>> points) : mPoints(std::move(points)) {
        // Repeated points make no segment.
        mPoints.erase(std::unique(mPoints.begin(), mPoints.end()), mPoints.end());
        mStart.push_back(0.0);
        for (size_t k = 1; k < mPoints.size(); ++k)
            mStart.push_back(mStart.back() + std::hypot(mPoints[k][0] - mPoints[k - 1][0],
                                                        mPoints[k][1] - mPoints[k - 1][1]));
    }
    bool isEmpty() const { return mPoints.size() < 2; }
    double length() const { return mStart.back(); }
    const std::vector<std::array<double, 2>>& points() const { return mPoints; }

    // The point at arc length s and the unit direction there.
    void at(double s, double& x, double& y, double& dx, double& dy) const {
        size_t k = size_t(std::upper_bound(mStart.begin(), mStart.end(), s) - mStart.begin());
        k = std::clamp<size_t>(k, 1, mPoints.size() - 1);
        const double length = mStart[k] - mStart[k - 1];
        const double t = length > 0.0 ? std::clamp((s - mStart[k - 1]) / length, 0.0, 1.0) : 0.0;
        x = mPoints[k - 1][0] + (mPoints[k][0] - mPoints[k - 1][0]) * t;
        y = mPoints[k - 1][1] + (mPoints[k][1] - mPoints[k - 1][1]) * t;
        dx = length > 0.0 ? (mPoints[k][0] - mPoints[k - 1][0]) / length : 1.0;
        dy = length > 0.0 ? (mPoints[k][1] - mPoints[k - 1][1]) / length : 0.0;
    }

    // Where every node of box lies against the line, as far as reach from
    // it (farther nodes keep an infinite distance): segment by segment over
    // the nodes near each, so that a long line over a large map costs its
    // length times its reach, not segments times nodes.
    std::vector<LinePlace> places(const NodeBox& box, double reach) const {
        std::vector<LinePlace> out(size_t(box.width()) * size_t(box.height()));
        for (size_t k = 1; k < mPoints.size(); ++k) {
            const double ax = mPoints[k - 1][0], ay = mPoints[k - 1][1];
            const double ux = mPoints[k][0] - ax, uy = mPoints[k][1] - ay;
            const double lengthSquared = ux * ux + uy * uy;
            const int x0 = std::max(box.x0, int(std::floor(std::min(ax, ax + ux) - reach)));
            const int x1 = std::min(box.x1, int(std::ceil(std::max(ax, ax + ux) + reach)) + 1);
            const int y0 = std::max(box.y0, int(std::floor(std::min(ay, ay + uy) - reach)));
            const int y1 = std::min(box.y1, int(std::ceil(std::max(ay, ay + uy) + reach)) + 1);
            for (int y = y0; y < y1; ++y) {
                for (int x = x0; x < x1; ++x) {
                    const double t =
                        std::clamp(((x - ax) * ux + (y - ay) * uy) / lengthSquared, 0.0, 1.0);
                    const double d = std::hypot(x - ax - ux * t, y - ay - uy * t);
                    LinePlace& best = out[box.at(x, y)];
                    if (d < best.distance) {
                        best.distance = d;
                        best.along = mStart[k - 1] + (mStart[k] - mStart[k - 1]) * t;
                    }
                }
            }
        }
        return out;
    }

private:
    std::vector<std::array<double, 2>> mPoints;
    std::vector<double> mStart; // arc length at each point
};

// The path of a road or river on a shape: its line, or the long middle line
// of its mask's rectangle.
std::vector<std::array<double, 2>> pathOf(const TerrainShape& shape) {
    if (shape.path.size() >= 2)
        return shape.path;
    const double x0 = shape.originX, y0 = shape.originY;
    const double w = shape.mask.rows, h = shape.mask.rowLength;
    if (w >= h)
        return {{x0, y0 + std::floor(h / 2.0)}, {x0 + w - 1.0, y0 + std::floor(h / 2.0)}};
    return {{x0 + std::floor(w / 2.0), y0}, {x0 + std::floor(w / 2.0), y0 + h - 1.0}};
}

// The heights along a line, one sample per node of arc length or less, and
// the value of such a profile at any arc length.
struct Profile {
    double step = 1.0;
    std::vector<double> values;

    double at(double s) const {
        const double k = std::clamp(s / step, 0.0, double(values.size() - 1));
        const size_t i = std::min(size_t(k), values.size() - 1);
        const size_t j = std::min(i + 1, values.size() - 1);
        return values[i] + (values[j] - values[i]) * (k - double(i));
    }
};

// Makes the profile rise or fall at most grade per unit of arc length: the
// mean of the highest profile at or below it and the lowest at or above it
// that keep to the grade, each found in one sweep either way.
void limitGrade(std::vector<double>& values, double step, double grade) {
    const double most = grade * step;
    std::vector<double> below = values, above = values;
    for (size_t k = 1; k < values.size(); ++k) {
        below[k] = std::min(below[k], below[k - 1] + most);
        above[k] = std::max(above[k], above[k - 1] - most);
    }
    for (size_t k = values.size() - 1; k-- > 0;) {
        below[k] = std::min(below[k], below[k + 1] + most);
        above[k] = std::max(above[k], above[k + 1] - most);
    }
    for (size_t k = 0; k < values.size(); ++k)
        values[k] = (below[k] + above[k]) / 2.0;
}

// Roads and rivers: the land across the width of a line follows a profile
// along it; banks blend back into the land over the falloff band.
int64_t shapeLine(HeightGrid& grid, RuleSet& rules, const TerrainShape& shape,
                  const TerrainOperation& op) {
    const CentreLine line(pathOf(shape));
    if (line.isEmpty())
        return 0;
    const double half = op.width / 2.0;
    const double reach = half + op.falloff;

    // One sample per node of arc length (a little less to end on the end).
    Profile profile;
    const int intervals = std::max(1, int(std::ceil(line.length() - 1e-9)));
    profile.step = line.length() / intervals;
    profile.values.resize(size_t(intervals) + 1);
    for (int k = 0; k <= intervals; ++k) {
        double x, y, dx, dy;
        line.at(k * profile.step, x, y, dx, dy);
        if (op.kind == Kind::Road) {
            profile.values[size_t(k)] = landAt(grid, x, y);
            continue;
        }
        // A river's banks: the land just beyond them on either side.
        const double out = reach + 1.0;
        const double left = std::round(landAt(grid, x - dy * out, y + dx * out));
        const double right = std::round(landAt(grid, x + dy * out, y - dx * out));
        profile.values[size_t(k)] =
            op.hasLevel ? op.height : std::min(left, right) - std::round(op.depth);
    }
    if (op.kind == Kind::Road) {
        // Smoothed over a stretch a few road widths long, then held to the
        // grade; smoothing first keeps the grade limit from leaving kinks.
        const int radius = std::max(2, int(std::lround(2.0 * op.width / profile.step)));
        std::vector<double> smooth(profile.values.size());
        const int n = int(profile.values.size());
        for (int k = 0; k < n; ++k) {
            double sum = 0.0, weights = 0.0;
            for (int m = std::max(0, k - radius); m <= std::min(n - 1, k + radius); ++m) {
                const double weight = double(radius + 1 - std::abs(m - k));
                sum += profile.values[size_t(m)] * weight;
                weights += weight;
            }
            smooth[size_t(k)] = sum / weights;
        }
        profile.values = std::move(smooth);
        const double grade = op.maxGrade * kHeightUnitsPerNodePerPercent;
        limitGrade(profile.values, profile.step, std::max(0.0, grade - 1.0 / kGradeRun));
    } else if (op.downhill) {
        for (size_t k = 1; k < profile.values.size(); ++k)
            profile.values[k] = std::min(profile.values[k], profile.values[k - 1]);
    }

    double x0 = line.points()[0][0], x1 = x0, y0 = line.points()[0][1], y1 = y0;
    for (const auto& p : line.points()) {
        x0 = std::min(x0, p[0]);
        x1 = std::max(x1, p[0]);
        y0 = std::min(y0, p[1]);
        y1 = std::max(y1, p[1]);
    }
    const NodeBox box =
        clipped(x0 - reach - 1.0, y0 - reach - 1.0, x1 + reach + 2.0, y1 + reach + 2.0, grid);
    if (box.isEmpty())
        return 0;
    const ConditionMap condition(rules, grid, box, op.condition);
    const std::vector<LinePlace> places = line.places(box, reach);
    int64_t changed = 0;
    for (int y = box.y0; y < box.y1; ++y) {
        for (int x = box.x0; x < box.x1; ++x) {
            const LinePlace& place = places[box.at(x, y)];
            if (!(place.distance <= reach) || !condition.holds(x, y))
                continue;
            const double h = grid.value(x, y);
            const double level = profile.at(place.along);
            if (op.kind == Kind::Road) {
                const double keep = place.distance <= half
                                        ? 0.0
                                        : smoothstep((place.distance - half) / (op.falloff + 1.0));
                write(grid, x, y, level + (h - level) * keep, changed);
            } else {
                // The bed, and banks sloping straight up to the land. A
                // river only ever cuts into the land.
                const double keep =
                    place.distance <= half ? 0.0 : (place.distance - half) / (op.falloff + 1.0);
                const double bed = std::round(level);
                write(grid, x, y, std::min(h, bed + (h - bed) * keep), changed);
            }
        }
    }
    return changed;
}

} // namespace

TerrainMask TerrainMask::of(const RuleMask& mask) {
    TerrainMask out;
    out.rows = mask.rows;
    out.rowLength = mask.rowLength;
    const size_t n = mask.bytes.size();
    out.bits.assign((n + 63) / 64, 0);
    for (size_t k = 0; k < n; ++k)
        if (mask.bytes[k])
            out.bits[k >> 6] |= uint64_t(1) << (k & 63);
    return out;
}

TerrainMask TerrainMask::full(int rows, int rowLength) {
    TerrainMask out;
    if (rows < 1 || rowLength < 1)
        return out;
    out.rows = rows;
    out.rowLength = rowLength;
    const size_t n = size_t(rows) * size_t(rowLength);
    out.bits.assign((n + 63) / 64, ~uint64_t(0));
    if (n & 63)
        out.bits.back() = (uint64_t(1) << (n & 63)) - 1;
    return out;
}

int64_t applyTerrainOperation(HeightGrid& grid, RuleSet& rules, const TerrainShape& shape,
                              const TerrainOperation& op) {
    if (grid.isEmpty())
        return 0;
    if (op.kind == Kind::Road || op.kind == Kind::River)
        return shapeLine(grid, rules, shape, op);
    return shapeArea(grid, rules, shape, op);
}

TerrainShapingResult shapeTerrain(HeightGrid& grid, RuleSet& rules,
                                  const std::vector<TerrainShape>& shapes, uint32_t seed) {
    TerrainShapingResult result;
    // Conditions that read RandomPercent draw from a generator of the run
    // alone, so the same layout shapes the same land every time.
    const RandomGenerator before = rules.random();
    rules.random() = RandomGenerator(seed);
    for (const TerrainShape& shape : shapes) {
        const int rule = shape.rule;
        if (!terrainrule::hasTerrainSubRules(rules, rule))
            continue;
        for (int k = 0; k < rules.childCount(rule); ++k) {
            const int item = rules.childAt(rule, k);
            if (!terrainrule::isTerrainSubRule(rules, item))
                continue;
            const std::optional<TerrainOperation> op =
                terrainrule::readOperation(rules.attributeNames(item), rules.attributeValues(item));
            if (!op)
                continue; // the rule file's check has told why
            result.changedNodes += applyTerrainOperation(grid, rules, shape, *op);
            ++result.operations;
        }
    }
    rules.random() = before;
    return result;
}

std::unique_ptr<HeightGrid> shapedLand(const HeightGrid& grid, RuleSet& rules,
                                       const std::vector<TerrainShape>& shapes, uint32_t seed,
                                       bool limitSteps, TerrainShapingResult* result) {
    const bool any = std::any_of(shapes.begin(), shapes.end(), [&](const TerrainShape& shape) {
        return terrainrule::hasTerrainSubRules(rules, shape.rule);
    });
    if (!any || grid.isEmpty() || grid.isFloat())
        return nullptr;
    auto land = std::make_unique<HeightGrid>(grid);
    const TerrainShapingResult done = shapeTerrain(*land, rules, shapes, seed);
    if (limitSteps)
        limitSlopes(*land);
    if (result)
        *result = done;
    return land;
}

bool shapeMapLand(MapGenerator& map, const std::vector<TerrainShape>& shapes, LogSink* log) {
    map.setShapedLand(nullptr);
    if (!map.heightGrid() || !map.rules())
        return false;
    TerrainShapingResult result;
    std::unique_ptr<HeightGrid> land = shapedLand(*map.heightGrid(), *map.rules(), shapes,
                                                  map.seed(), map.limitsSlopes(), &result);
    if (!land)
        return false;
    if (log)
        log->detailf("TERRAIN %d shaping operations changed %lld nodes", result.operations,
                     static_cast<long long>(result.changedNodes));
    map.setShapedLand(std::move(land));
    return true;
}
