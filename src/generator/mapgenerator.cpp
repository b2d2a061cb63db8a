#include "generator/mapgenerator.h"
#include "generator/slopelimit.h"

#include "base/splitwork.h"

#include "heightgrid/elevationreaders.h"
#include "heightgrid/heightgrid.h"
#include "plugin/placementstore.h"
#include "rules/ruleset.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <system_error>
#include <type_traits>
#include <utility>

namespace {

constexpr float kVoid = float(kVoidHeight);
// Heights of this magnitude or more are no-data markers, never elevations.
constexpr float kOutlierHeight = 1e7f;
// Below this many nodes a grid is worked on by one thread.
constexpr int64_t kNodesWorthAThread = 1 << 18;
// Rows resampled between two progress reports: one row of cells.
constexpr int kRowsPerBatch = 64;

// A scaled height as stored in the height grid: truncated toward zero and
// held inside -32767..32767 (-32768 would read as void).
int16_t clampedHeight(float h) {
    if (std::isnan(h))
        return 0;
    const float t = std::trunc(h);
    if (t < -32767.0f)
        return -32767;
    if (t > 32767.0f)
        return 32767;
    return int16_t(t);
}

// heights[c] = clampedHeight(low + (samples[c] - lowest)) for c below count.
void heightsOf(const float* samples, int16_t* heights, int count, float low, float lowest) {
    int c = 0;
#ifdef __SSE2__
    // Eight at a time: NaN becomes 0, then held to -32767..32767 before the
    // truncation, which gives what truncating first gives.
    const __m128 lowV = _mm_set1_ps(low);
    const __m128 lowestV = _mm_set1_ps(lowest);
    const __m128 top = _mm_set1_ps(32767.0f);
    const __m128 bottom = _mm_set1_ps(-32767.0f);
    auto four = [&](const float* from) {
        __m128 h = _mm_add_ps(lowV, _mm_sub_ps(_mm_loadu_ps(from), lowestV));
        h = _mm_and_ps(h, _mm_cmpord_ps(h, h));
        return _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(h, bottom), top));
    };
    for (; c + 8 <= count; c += 8)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(heights + c),
                         _mm_packs_epi32(four(samples + c), four(samples + c + 4)));
#endif
    for (; c < count; ++c)
        heights[c] = clampedHeight(low + (samples[c] - lowest));
}

int truncToInt(double v) {
    if (std::isnan(v))
        return 0;
    const double t = std::trunc(v);
    if (t < double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    if (t > double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return int(t);
}

} // namespace

MapGenerator::MapGenerator() = default;

MapGenerator::~MapGenerator() {
    if (mStoreRelease.joinable())
        mStoreRelease.join();
    mHeightGrid.reset();
    mPlacementStore.reset();
    mPreviewBitmap.clear();
    mPreviewBitmap.shrink_to_fit();
    delete mRules;
    mRules = nullptr;
}

void MapGenerator::setRules(RuleSet* rules) {
    if (rules != mRules)
        delete mRules;
    mRules = rules;
    if (mRules)
        mRules->setLogSink(*mLog);
}

void MapGenerator::setLogSink(LogSink& log) {
    mLog = &log;
    if (mRules)
        mRules->setLogSink(log);
}

void MapGenerator::setSeed(uint32_t seed) {
    mSeed = seed;
    mRulesApplied = 0;
}

bool MapGenerator::failWith(std::string reason) {
    mLastError = std::move(reason);
    return false;
}

bool MapGenerator::progressed(std::string_view stage, int64_t done, int64_t total) {
    if (reportProgress(mProgress, stage, done, total))
        return true;
    mCancelled = true;
    return false;
}

void MapGenerator::resetPlacementStore() {
    if (mStoreRelease.joinable())
        mStoreRelease.join();
    std::unique_ptr<PlacementStore> old = std::move(mPlacementStore);
    // Below this many node lists the store goes at once: a thread would
    // cost more than it saves.
    constexpr int32_t kListsWorthAThread = 65536;
    if (old && old->listCount() >= kListsWorthAThread) {
        try {
            mStoreRelease = std::thread([store = std::move(old)]() mutable { store.reset(); });
        } catch (const std::system_error&) {
            // No thread to be had: the store went with the closure that
            // was to carry it, here and now.
        }
    }
    old.reset();
    mPlacementStore = std::make_unique<PlacementStore>(mNodeCountX, mNodeCountY);
    mRulesApplied = 0;
    mShapedLand.reset();
}

void MapGenerator::setShapedLand(std::unique_ptr<HeightGrid> land) {
    mShapedLand = std::move(land);
}

namespace {

// What a look over rows of a grid finds.
struct SurveyPart {
    size_t outliers = 0; // heights voidHeightsBeyond(kOutlierHeight) makes void
    size_t rawVoids = 0; // nodes holding the void marker itself (hasVoids)
    size_t voids = 0;    // nodes isVoid reports
    // Void nodes with a non-void node among their eight neighbours, row by
    // row from the south, west to east.
    std::vector<std::pair<int, int>> nextToData;
    // computeHeightExtents' result over the non-void nodes (its start values
    // included).
    float lowest = 100000.0f;
    float highest = -100000.0f;
};

template <typename T>
void surveyRows(const HeightGrid& grid, const T* data, int first, int last, SurveyPart& s) {
    const int columns = grid.columns();
    const int rows = grid.rows();
    const float scale = grid.verticalScale();
    // The height floatValue gives for a stored value.
    auto height = [scale](T stored) {
        const float h = float(stored);
        return h == kVoid || scale == 1.0f ? h : h * scale;
    };
    auto visit = [&](const T* row, int i, int j) {
        const T stored = row[i];
        if constexpr (std::is_same_v<T, float>) {
            s.outliers += stored != kVoid && !(std::fabs(stored) < kOutlierHeight);
            s.rawVoids += stored == kVoid;
        } else {
            s.outliers +=
                stored != kVoidHeight && !(std::fabs(float(stored) * scale) < kOutlierHeight);
            s.rawVoids += stored == kVoidHeight;
        }
        const float h = height(stored);
        if (h != kVoid) {
            s.lowest = std::min(s.lowest, h);
            s.highest = std::max(s.highest, h);
            return;
        }
        ++s.voids;
        bool nextToData = false;
        for (int jj = std::max(j - 1, 0); jj <= std::min(j + 1, rows - 1) && !nextToData; ++jj) {
            const T* near = data + size_t(jj) * size_t(columns);
            for (int ii = std::max(i - 1, 0); ii <= std::min(i + 1, columns - 1); ++ii)
                nextToData = nextToData || height(near[ii]) != kVoid;
        }
        if (nextToData)
            s.nextToData.emplace_back(i, j);
    };
    for (int j = first; j < last; ++j) {
        const T* row = data + size_t(j) * size_t(columns);
        int i = 0;
#ifdef __SSE2__
        // Float heights without a vertical scale go four at a time, a group
        // with a void or an outlier node by node. min(v, lowest) keeps lowest
        // on a tie, as std::min(lowest, v) does; which of two equal heights
        // is kept only shows for 0 and -0, and load measures such a grid
        // again.
        if constexpr (std::is_same_v<T, float>) {
            if (scale == 1.0f) {
                const __m128 voidMark = _mm_set1_ps(kVoid);
                const __m128 outlier = _mm_set1_ps(kOutlierHeight);
                const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
                __m128 low = _mm_set1_ps(s.lowest);
                __m128 high = _mm_set1_ps(s.highest);
                for (; i + 4 <= columns; i += 4) {
                    const __m128 v = _mm_loadu_ps(row + i);
                    const __m128 odd = _mm_or_ps(_mm_cmpeq_ps(v, voidMark),
                                                 _mm_cmpnlt_ps(_mm_and_ps(v, magnitude), outlier));
                    if (_mm_movemask_ps(odd) != 0) {
                        for (int k = i; k < i + 4; ++k)
                            visit(row, k, j);
                        continue;
                    }
                    low = _mm_min_ps(v, low);
                    high = _mm_max_ps(v, high);
                }
                alignas(16) float lows[4];
                alignas(16) float highs[4];
                _mm_store_ps(lows, low);
                _mm_store_ps(highs, high);
                for (int lane = 0; lane < 4; ++lane) {
                    s.lowest = std::min(s.lowest, lows[lane]);
                    s.highest = std::max(s.highest, highs[lane]);
                }
            }
        }
#endif
        for (; i < columns; ++i)
            visit(row, i, j);
    }
}

// One look over the grid, on several threads, a band of rows each.
SurveyPart surveyGrid(const HeightGrid& grid) {
    const int rows = grid.rows();
    const int threads =
        int64_t(grid.columns()) * rows >= kNodesWorthAThread ? splitWorkThreads() : 1;
    std::vector<SurveyPart> parts(static_cast<size_t>(splitWorkParts(rows, threads)));
    splitWork(rows, int(parts.size()), [&](int part, int64_t first, int64_t last) {
        if (grid.isFloat())
            surveyRows(grid, grid.floatRow(0), int(first), int(last), parts[size_t(part)]);
        else
            surveyRows(grid, grid.shortRow(0), int(first), int(last), parts[size_t(part)]);
    });
    SurveyPart all = std::move(parts[0]);
    for (size_t k = 1; k < parts.size(); ++k) {
        SurveyPart& p = parts[k];
        all.outliers += p.outliers;
        all.rawVoids += p.rawVoids;
        all.voids += p.voids;
        all.nextToData.insert(all.nextToData.end(), p.nextToData.begin(), p.nextToData.end());
        all.lowest = std::min(all.lowest, p.lowest);
        all.highest = std::max(all.highest, p.highest);
    }
    return all;
}

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

} // namespace

struct MapGenerator::SourceSurvey : SurveyPart {
    void take(SurveyPart&& part) { static_cast<SurveyPart&>(*this) = std::move(part); }
};

bool MapGenerator::load(const std::string& path) {
    mCancelled = false;
    mLastError.clear();
    const std::string previousMapFile = mMapFile;
    mMapFile = path;
    const std::string extension = elevationExtension(path);
    auto fail = [&](const std::string& reason) {
        mLog->errorf("Error: %s: %s", path.c_str(), reason.c_str());
        mLog->detailf("LOAD FAILED extension %s", extension.c_str());
        return failWith(path + ": " + reason);
    };
    // Stopped by the progress callback: as if the load had never started.
    auto cancelled = [&] {
        mMapFile = previousMapFile;
        return failWith("cancelled");
    };
    if (!progressed("load", 0, 1))
        return cancelled();

    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return fail(std::string("cannot open the file: ") + std::strerror(errno));
    const int firstByte = std::fgetc(file);
    std::fclose(file);

    const ElevationFormat format = elevationFormatFor(extension, firstByte);
    auto source = std::make_unique<HeightGrid>();
    std::string error;
    bool stopped = false;
    const ProgressCallback readProgress = [this](std::string_view, int64_t done, int64_t total) {
        return progressed("load", done, total);
    };
    if (!readElevationGrid(format, path, *source, error, readProgress, &stopped)) {
        if (stopped)
            return cancelled();
        return fail(std::string(elevationFormatName(format)) + " reader: " + error);
    }
    if (!progressed("load", 1, 1))
        return cancelled();

    // No elevation data holds heights of ten million units; values like that
    // are no-data markers the file does not declare (1e30, -3.4e38), and one
    // of them would squeeze the whole map flat.
    SourceSurvey survey;
    survey.take(surveyGrid(*source));
    if (survey.outliers > 0) {
        const size_t outliers = source->voidHeightsBeyond(kOutlierHeight);
        mLog->notef("Note: %s: %zu heights of magnitude 1e7 or more were taken as no data",
                    path.c_str(), outliers);
        survey.take(surveyGrid(*source));
    }
    if (!fillSurveyedVoids(*source, survey)) {
        if (mCancelled)
            return cancelled();
        mLog->errorf("Error: %s: the map holds no height at all (every node is void)",
                     path.c_str());
        return failWith(path + ": the map holds no height at all (every node is void)");
    }
    // The survey and the filling saw every height the grid now holds, so
    // their extents are computeHeightExtents' own, but for which of two
    // equal heights is kept: only 0 and -0 tell apart, and then the grid is
    // measured again.
    const float known[2] = {survey.lowest, survey.highest};
    const bool measured = !mSettings.smoothing && known[0] != 0.0f && known[1] != 0.0f;
    if (mSettings.smoothing) {
        smoothGrid(*source);
        if (mCancelled)
            return cancelled();
    }
    if (!importMeasured(*source, measured ? known : nullptr))
        return mCancelled ? cancelled() : false;
    mLog->info(importSummary());
    return true;
}

std::string MapGenerator::importSummary() const {
    if (!mHeightGrid)
        return {};
    HeightGrid& grid = *mHeightGrid;
    grid.computeHeightExtents();
    const HeightRange range = grid.heightExtents();
    // Whole source heights unless the range is too small to tell them apart.
    auto sourceHeight = [this](float h) {
        if (mSourceHighest - mSourceLowest >= 10.0f)
            return groupedNumber(std::lround(h));
        std::string text = formatText("%.2f", double(std::fabs(h)));
        return h < 0.0f ? "\u2212" + text : text;
    };
    std::string name = mMapFile;
    if (const size_t slash = name.find_last_of("/\\"); slash != std::string::npos)
        name.erase(0, slash + 1);
    std::string text = "Imported " + name + ": " + groupedNumber(mSourceColumns) + " \u00d7 " +
                       groupedNumber(mSourceRows) + " samples \u2192 " +
                       groupedNumber(mSettings.cellsX) + " \u00d7 " +
                       groupedNumber(mSettings.cellsY) + " cells, heights " +
                       sourceHeight(mSourceLowest) + " to " + sourceHeight(mSourceHighest) +
                       " \u2192 " + groupedNumber(std::lround(range.lowest) * 8) + " to " +
                       groupedNumber(std::lround(range.highest) * 8) + " game units";
    if (mEasedNodes > 0)
        text += "; " + groupedNumber(mEasedNodes) +
                (mEasedNodes == 1 ? " node eased" : " nodes eased") + " by the slope limit";
    return text + ".";
}

namespace {

// Mean of the non-void values among the nine nodes around (i, j); void when
// all nine are void.
float neighbourMean(const HeightGrid& grid, int i, int j) {
    float sum = 0.0f;
    int count = 0;
    for (int di = -1; di <= 1; ++di) {
        for (int dj = -1; dj <= 1; ++dj) {
            const float v = grid.floatValueSafe(i + di, j + dj);
            if (v != kVoid) {
                sum += v;
                ++count;
            }
        }
    }
    return count > 0 ? sum / float(count) : kVoid;
}

} // namespace

bool MapGenerator::fillVoids(HeightGrid& grid) {
    SourceSurvey survey;
    if (grid.hasVoids())
        survey.take(surveyGrid(grid));
    return fillSurveyedVoids(grid, survey);
}

bool MapGenerator::fillSurveyedVoids(HeightGrid& grid, SourceSurvey& survey) {
    mCancelled = false;
    if (survey.rawVoids == 0)
        return true;

    // The passes of fillVoidsPass, but visiting only the void nodes that can
    // be filled: those with a non-void node among their eight neighbours.
    // A pass writes exactly those (the others find nothing to average), so
    // the result is the same, while a wide void area west of the data, which
    // fills one column per pass, no longer costs a scan of every void node
    // in every pass.
    const int columns = grid.columns();
    const int rows = grid.rows();
    std::vector<std::vector<int>> frontier(static_cast<size_t>(columns)); // rows per column
    // Zeroed pages from the system: only those around voids are touched.
    const std::unique_ptr<char, FreeDeleter> queuedNodes(
        static_cast<char*>(std::calloc(size_t(columns) * size_t(rows), 1)));
    if (!queuedNodes)
        throw std::bad_alloc();
    char* const queued = queuedNodes.get();
    auto flag = [&](int i, int j) -> char& {
        return queued[size_t(j) * size_t(columns) + size_t(i)];
    };
    auto enqueue = [&](int i, int j) {
        if (i < 0 || j < 0 || i >= columns || j >= rows || flag(i, j) || !grid.isVoid(i, j))
            return;
        flag(i, j) = 1;
        frontier[size_t(i)].push_back(j);
    };

    // The void nodes next to data, in the order of a single pass over the
    // rows.
    size_t voids = survey.voids;
    for (const auto& [i, j] : survey.nextToData)
        enqueue(i, j);

    std::vector<int> current;
    std::vector<float> values;
    const int64_t allVoids = int64_t(voids);
    while (voids > 0) {
        if (!progressed("fill", allVoids - int64_t(voids), allVoids))
            return false;
        bool filled = false;
        for (int i = 0; i < columns; ++i) {
            if (frontier[size_t(i)].empty())
                continue;
            // Nodes queued for this column from now on (its own rows next to
            // the ones filled here) wait for the next pass: the column is
            // read as it was before the pass.
            current.swap(frontier[size_t(i)]);
            frontier[size_t(i)].clear();
            values.resize(current.size());
            for (size_t k = 0; k < current.size(); ++k)
                values[k] = neighbourMean(grid, i, current[k]);
            for (size_t k = 0; k < current.size(); ++k) {
                const int j = current[k];
                flag(i, j) = 0;
                if (values[k] == kVoid)
                    continue;
                grid.setFloatValue(i, j, values[k]);
                const float stored = grid.floatValue(i, j);
                if (stored != kVoid) {
                    survey.lowest = std::min(survey.lowest, stored);
                    survey.highest = std::max(survey.highest, stored);
                }
                filled = true;
                --voids;
                // Columns east of this one are still to come in this pass
                // and see the new value, as in fillVoidsPass.
                for (int di = -1; di <= 1; ++di)
                    for (int dj = -1; dj <= 1; ++dj)
                        enqueue(i + di, j + dj);
            }
        }
        // A pass that fills nothing would repeat forever: the grid has no
        // data at all.
        if (!filled)
            return false;
    }
    return true;
}

bool MapGenerator::fillVoidsPass(HeightGrid& grid, std::vector<char>& pending, bool& filled) {
    const int columns = grid.columns();
    const int rows = grid.rows();
    pending.resize(size_t(columns), 0);
    std::vector<float> buffer(static_cast<size_t>(rows), kVoid);
    bool metVoid = false;
    filled = false;
    for (int i = 0; i < columns; ++i) {
        if (!pending[size_t(i)])
            continue;
        pending[size_t(i)] = 0;
        std::fill(buffer.begin(), buffer.end(), kVoid);
        for (int j = 0; j < rows; ++j) {
            if (!grid.isVoid(i, j))
                continue;
            pending[size_t(i)] = 1;
            metVoid = true;
            buffer[size_t(j)] = neighbourMean(grid, i, j);
        }
        // The column's own rows were read as they were before the pass; the
        // next column already sees this one repaired.
        for (int j = 0; j < rows; ++j) {
            if (buffer[size_t(j)] != kVoid) {
                grid.setFloatValue(i, j, buffer[size_t(j)]);
                filled = true;
            }
        }
    }
    return metVoid;
}

void MapGenerator::smoothGrid(HeightGrid& grid) {
    mCancelled = false;
    const GridExtents area = grid.areaExtents();
    const GridSpacing step = grid.spacing();
    for (int i = 0; i < grid.columns(); ++i) {
        // Stopping leaves the grid half smoothed; load then drops it.
        if (!progressed("smooth", i, grid.columns()))
            return;
        for (int j = 0; j < grid.rows(); ++j) {
            const float v =
                grid.sampleGapTolerant(area.left + i * step.x, area.bottom + j * step.y);
            // A node whose neighbourhood gives no sample keeps its height.
            if (v != kVoid)
                grid.setFloatValue(i, j, v);
        }
    }
}

bool MapGenerator::importGrid(HeightGrid& source) {
    return importMeasured(source, nullptr);
}

MapGenerator::CellCount MapGenerator::cellsFor(const MapSettings& s, int32_t sourceColumns,
                                               int32_t sourceRows) {
    CellCount count;
    int cellsX = s.cellsX;
    int cellsY = s.cellsY;
    const int columns = std::max(sourceColumns, 1);
    const int rows = std::max(sourceRows, 1);
    // With the aspect kept, only X = 0 sizes the map from the source: Y
    // follows X whatever it holds. Without, a 0 in either sizes both.
    if (s.keepAspectRatio ? cellsX < 1 : cellsX < 1 || cellsY < 1) {
        cellsX = columns / 64 + 1;
        cellsY = rows / 64 + 1;
    }
    if (s.keepAspectRatio) {
        cellsY = truncToInt(double(cellsX) * rows / columns);
        // A source much wider than tall still gets one row of cells.
        if (cellsY < 1)
            cellsY = 1;
    }
    count.askedX = cellsX;
    count.askedY = cellsY;
    // A source of 1 x 2000 pixels would ask for 2000 cells down (and one of
    // 100000 pixels across for gigabytes of land): the counts keep to the
    // dialog's range.
    count.x = std::clamp(cellsX, MapSettings::kCellsMin, MapSettings::kCellsMax);
    count.y = std::clamp(cellsY, MapSettings::kCellsMin, MapSettings::kCellsMax);
    return count;
}

MapGenerator::HeightTarget MapGenerator::heightTargetFor(const MapSettings& s, float lowest,
                                                         float highest) {
    HeightTarget target;
    int low = s.useMapHeightLimits ? truncToInt(lowest) : truncToInt(s.baseHeight * 0.125);
    if (low > 16000)
        low = 0;
    float high = s.useMapHeightLimits ? highest : s.maxHeight * 0.125f;
    if (high > 2000.0f || !(high > float(low)))
        high = 2000.0f;
    const float range = highest - lowest;
    // With map limits on land whose lowest point lies above the cap, the rule
    // above leaves high below low and the relief would come out upside down;
    // keep the map's own vertical scale instead.
    if (!(high > float(low)))
        high = float(low) + range;
    target.low = low;
    target.high = high;
    // A flat source has no range to stretch: it becomes a flat map at low.
    target.scale = range > 0.0f ? (high - float(low)) / range : 0.0f;
    return target;
}

namespace {

// scaleHeights(factor) and then computeHeightExtents() of a float grid, in
// one pass on several threads: the lowest and highest scaled height.
std::pair<float, float> scaleFloatsMeasured(HeightGrid& grid, float factor) {
    const int rows = grid.rows();
    const int columns = grid.columns();
    const float scale = grid.verticalScale();
    const int threads = int64_t(columns) * rows >= kNodesWorthAThread ? splitWorkThreads() : 1;
    std::vector<std::pair<float, float>> parts(static_cast<size_t>(splitWorkParts(rows, threads)),
                                               {100000.0f, -100000.0f});
    splitWork(rows, int(parts.size()), [&](int part, int64_t first, int64_t last) {
        float lowest = 100000.0f;
        float highest = -100000.0f;
        for (int j = int(first); j < int(last); ++j) {
            float* row = grid.floatRow(j);
            for (int i = 0; i < columns; ++i) {
                float h = row[i];
                if (h == kVoid)
                    continue;
                h *= factor;
                row[i] = h;
                if (h == kVoid)
                    continue;
                if (scale != 1.0f)
                    h *= scale;
                if (h == kVoid)
                    continue;
                lowest = std::min(lowest, h);
                highest = std::max(highest, h);
            }
        }
        parts[size_t(part)] = {lowest, highest};
    });
    // Parts in order: as one pass over the nodes.
    std::pair<float, float> all = {100000.0f, -100000.0f};
    for (const auto& [lowest, highest] : parts) {
        all.first = std::min(all.first, lowest);
        all.second = std::max(all.second, highest);
    }
    return all;
}

} // namespace

bool MapGenerator::importMeasured(HeightGrid& source, const float* known) {
    mCancelled = false;
    // Each line is built whole; a stream's numbers print as printf's "%g".
    if (source.isFloat())
        mLog->detail("Map is in FLOAT mode ");
    const GridSpacing spacing = source.spacing();
    mLog->detailf("ORIG SPACING X %g Y %g", spacing.x, spacing.y);

    if (!known)
        source.computeHeightExtents();
    const float min = known ? known[0] : source.heightExtents().lowest;
    const float max = known ? known[1] : source.heightExtents().highest;
    mLog->detailf("OMIN1 %g OMAX1 %g", double(min), double(max));

    const HeightTarget target = heightTargetFor(mSettings, min, max);
    const int low = target.low;
    const float scale = target.scale;
    if (!progressed("scale", 0, 1))
        return failWith("cancelled");

    std::pair<float, float> scaled;
    if (source.isFloat()) {
        scaled = scaleFloatsMeasured(source, scale);
    } else {
        source.scaleHeights(scale);
        source.computeHeightExtents();
        scaled = {source.heightExtents().lowest, source.heightExtents().highest};
    }
    if (!progressed("scale", 1, 1))
        return failWith("cancelled");
    mLog->detailf("SCALE %g OMIN %g OMAX %g", double(scale), double(min), double(max));
    const float scaledLowest = scaled.first;
    mLog->detailf("SCALE %g NMIN %g NMAX %g", double(scale), double(scaledLowest),
                  double(scaled.second));

    const int sourceColumns = source.columns();
    const int sourceRows = source.rows();
    mLog->detailf("DIM %d x %d", sourceColumns, sourceRows);

    const CellCount count = cellsFor(mSettings, sourceColumns, sourceRows);
    if (count.x != count.askedX || count.y != count.askedY)
        mLog->notef("Note: the map's size asks for %d x %d cells; each count is held to %d to "
                    "%d, so the map gets %d x %d cells",
                    count.askedX, count.askedY, MapSettings::kCellsMin, MapSettings::kCellsMax,
                    count.x, count.y);
    const int cellsX = count.x;
    const int cellsY = count.y;

    const int columns = cellsX * 64;
    const int rows = cellsY * 64;
    auto grid = std::make_unique<HeightGrid>();
    if (cellsX > std::numeric_limits<int>::max() / 64 ||
        cellsY > std::numeric_limits<int>::max() / 64 ||
        // Every node is written below.
        !grid->create({0.0, double(rows - 1), double(columns - 1), 0.0}, columns, rows, false,
                      source.spatialReference(), HeightGrid::Nodes::Unset)) {
        mLog->errorf("Error: a map of %d x %d cells is too large to hold", cellsX, cellsY);
        return failWith(formatText("a map of %d x %d cells is too large to hold", cellsX, cellsY));
    }

    // Each node takes the source's height at the south-west corner of its
    // share of the source's extent, measured from the source's lowest height
    // so that the map spans exactly low..high; a void or outside sample
    // repeats the last good one, across row ends too, and a node before any
    // good sample lies at low.
    const double L = source.left();
    const double T = source.top();
    const double R = source.right();
    const double B = source.bottom();
    const float lowF = float(low);
    std::vector<double> xs(static_cast<size_t>(columns));
    std::vector<char> inside(static_cast<size_t>(columns));
    for (int c = 0; c < columns; ++c) {
        xs[size_t(c)] = double(c) / columns * (R - L) + L;
        inside[size_t(c)] = L <= xs[size_t(c)] && xs[size_t(c)] <= R;
    }
    const HeightGrid::SampleColumns sampleColumns = source.sampleColumns(xs.data(), columns);
    // A batch of rows at a time (one progress report each), split over the
    // threads. A part other than the first does not know the carry it
    // starts with until the parts before it are done: it leaves the nodes
    // before its own first good sample for later and says how many.
    struct Part {
        std::vector<float> samples;
        std::vector<int16_t> heights; // clampedHeight of each sample from low
        int64_t waiting = 0;
        bool good = false;
        float carry = 0.0f;
    };
    const int threads = int64_t(columns) * rows >= kNodesWorthAThread ? splitWorkThreads() : 1;
    std::vector<Part> parts(static_cast<size_t>(threads));
    for (Part& part : parts) {
        part.samples.resize(static_cast<size_t>(columns));
        part.heights.resize(static_cast<size_t>(columns));
    }
    auto height = [&](float carry) { return clampedHeight(lowF + (carry - scaledLowest)); };
    auto resampleRows = [&](Part& part, int first, int last, bool known, float carry) {
        part.waiting = 0;
        // The height of the carried sample, worked out with the sample.
        int16_t carried = height(carry);
        for (int r = first; r < last; ++r) {
            const double y = double(r) / rows * (T - B) + B;
            const bool rowInside = B <= y && y <= T;
            int16_t* out = grid->shortRow(r);
            if (!rowInside) {
                if (known)
                    std::fill(out, out + columns, carried);
                else
                    part.waiting += columns;
                continue;
            }
            source.sampleRow(sampleColumns, y, part.samples.data());
            heightsOf(part.samples.data(), part.heights.data(), columns, lowF, scaledLowest);
            for (int c = 0; c < columns; ++c) {
                if (inside[size_t(c)] && part.samples[size_t(c)] != kVoid) {
                    carry = part.samples[size_t(c)];
                    carried = part.heights[size_t(c)];
                    known = true;
                }
                if (known)
                    out[c] = carried;
                else
                    ++part.waiting;
            }
        }
        part.good = known;
        part.carry = carry;
    };
    float carry = scaledLowest;
    for (int r = 0; r < rows; r += kRowsPerBatch) {
        if (!progressed("resample", r, rows))
            return failWith("cancelled");
        const int batch = std::min(kRowsPerBatch, rows - r);
        const int used = splitWorkParts(batch, threads);
        splitWork(batch, used, [&](int part, int64_t first, int64_t last) {
            resampleRows(parts[size_t(part)], r + int(first), r + int(last), part == 0, carry);
        });
        for (int part = 0; part < used; ++part) {
            const Part& done = parts[size_t(part)];
            const int first = r + int(int64_t(batch) * part / used);
            int16_t* out = grid->shortRow(first);
            std::fill(out, out + done.waiting, height(carry));
            if (done.good)
                carry = done.carry;
        }
    }

    if (!progressed("resample", rows, rows))
        return failWith("cancelled");
    // A land record holds each step between neighbouring vertices in a
    // signed byte. Steeper steps are eased here, once, so that the rules, the
    // preview, the references and the land records all see the land the
    // player will walk on.
    SlopeLimitResult limited;
    if (mLimitSlopes) {
        const ProgressCallback slopeProgress = [this](std::string_view, int64_t done,
                                                      int64_t total) {
            return progressed("slope limit", done, total);
        };
        limited = limitSlopes(*grid, kLandStepLimit, slopeProgress);
        if (mCancelled)
            return failWith("cancelled");
    }
    if (limited.changedNodes > 0)
        mLog->detailf("SLOPE LIMIT %lld nodes changed by at most %d height units",
                      static_cast<long long>(limited.changedNodes), limited.largestChange);

    mSettings.cellsX = cellsX;
    mSettings.cellsY = cellsY;
    mSourceLowest = min;
    mSourceHighest = max;
    mEasedNodes = limited.changedNodes;
    mHeightGrid = std::move(grid);
    mNodeCountX = columns;
    mNodeCountY = rows;
    mSourceColumns = sourceColumns;
    mSourceRows = sourceRows;
    resetPlacementStore();
    return true;
}

std::optional<std::vector<unsigned char>> MapGenerator::read_bin(const char* path, int32_t& size,
                                                                 int32_t flags) {
    if (!path) {
        mLog->error("read_bin: File name not specified");
        return std::nullopt;
    }
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        mLog->errorf("Can't open for reading: `%s': %s", path, std::strerror(errno));
        return std::nullopt;
    }
    constexpr size_t kChunk = 32768;
    std::vector<unsigned char> buffer;
    size_t total = 0;
    for (;;) {
        if (total > size_t(std::numeric_limits<int32_t>::max()) - kChunk) {
            mLog->errorf("READ FILE %s ERROR: file larger than 2 GB", path);
            std::fclose(f);
            return std::nullopt;
        }
        buffer.resize(total + kChunk);
        const size_t n = std::fread(buffer.data() + total, 1, kChunk, f);
        total += n;
        if (n < kChunk)
            break;
    }
    buffer.resize(total);
    if (flags & 1)
        mLog->notef("READ FILE %s ERROR: %d", path, std::ferror(f));
    std::fclose(f);
    size = int32_t(total);
    return buffer;
}

namespace {

bool writeOrAppend(LogSink& log, const char* path, const void* data, uint32_t length, int32_t flags,
                   bool append) {
    if (!path) {
        log.error("write_file: File name not specified");
        return false;
    }
    FILE* f = std::fopen(path, append ? "ab" : "wb");
    if (!f) {
        if (append)
            log.errorf("Can't open  for append: `%s': %s", path, std::strerror(errno));
        else
            log.errorf("Can't open for writing: `%s': %s", path, std::strerror(errno));
        return false;
    }
    const size_t written = length > 0 ? std::fwrite(data, 1, length, f) : 0;
    const int error = std::ferror(f);
    if (flags & 1)
        log.notef(append ? "APPEND FILE %s ERROR: %d" : "WRITE FILE %s ERROR: %d", path, error);
    const bool closed = std::fclose(f) == 0;
    return written == length && error == 0 && closed;
}

} // namespace

bool MapGenerator::write_file(const char* path, const void* data, uint32_t length, int32_t flags) {
    return writeOrAppend(*mLog, path, data, length, flags, false);
}

bool MapGenerator::append_file(const char* path, const void* data, uint32_t length, int32_t flags) {
    return writeOrAppend(*mLog, path, data, length, flags, true);
}
