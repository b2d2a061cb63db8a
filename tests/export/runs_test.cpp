// The seams a window needs around an export: the log sink, progress and
// stopping, and the random generator of each run.

#include "exporttesting.h"
#include "rules/ruleset.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <sys/wait.h>

namespace {

using namespace exporttesting;

const char* const kDem = VEKR_TEST_DATA "/dem/jacksboro_fault_dem.tif";

// A map generator set up as vekr-cli sets it up: the shipped rules and
// catalogue, the Import Settings dialog's defaults, 3 x 2 cells.
std::unique_ptr<MapGenerator> makeMap(LogSink* log = nullptr) {
    auto map = std::make_unique<MapGenerator>();
    if (log)
        map->setLogSink(*log);
    map->setDataDirectory(VEKR_DATA_DIR);
    auto* rules = new RuleSet;
    map->setRules(rules);
    EXPECT_TRUE(rules->loadRules(VEKR_DATA_DIR "/rules.xml"));
    EXPECT_TRUE(rules->loadObjects(VEKR_DATA_DIR "/object.xml"));
    MapSettings& s = map->settings();
    s.baseHeight = -2048;
    s.maxHeight = 16000.0f;
    s.useMapHeightLimits = true;
    s.cellsX = 3;
    s.cellsY = 2;
    s.keepAspectRatio = false;
    return map;
}

// Applies every shipped rule over the whole map, as `--apply` does.
void applyAllRules(MapGenerator& map) {
    RuleSet& rules = *map.rules();
    const int w = map.nodeCountX();
    const int h = map.nodeCountY();
    for (const char* name :
         {"New Rule", "Grass and rock by slope", "Rocks on slopes", "Lowland forest"}) {
        const int id = rules.findRule(name);
        ASSERT_GT(id, 0) << name;
        rules.allocMask(w, h);
        for (int i = 0; i < w; ++i)
            for (int j = 0; j < h; ++j)
                rules.setMask(i, j, 1);
        map.applyRule(id, 0, h, w, 0);
    }
}

// Import, all rules, export: the whole road of `vekr-cli export`.
void runWholeExport(MapGenerator& map, const fs::path& out) {
    ASSERT_TRUE(map.load(kDem));
    applyAllRules(map);
    ASSERT_TRUE(map.exportPlugin(out.string())) << map.lastError();
}

// Every level's lines as the console shows them with --verbose: info and
// detail on standard output, the rest on standard error.
std::pair<std::string, std::string> consoleTexts(const RecordingLogSink& log) {
    std::string out, err;
    for (const RecordingLogSink::Entry& e : log.entries())
        (e.level == LogLevel::Info || e.level == LogLevel::Detail ? out : err) += e.line + "\n";
    return {out, err};
}

class RunsTest : public testing::Test {
protected:
    void SetUp() override {
        mFolder = scratchPath("runs");
        fs::remove_all(mFolder);
        fs::create_directories(mFolder);
    }
    void TearDown() override { fs::remove_all(mFolder); }
    fs::path mFolder;
};

TEST_F(RunsTest, sinkReceivesExactlyTheLinesTheConsoleGets) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    {
        auto map = makeMap();
        runWholeExport(*map, mFolder / "console.esp");
    }
    std::fflush(stdout);
    const std::string consoleOut = testing::internal::GetCapturedStdout();
    const std::string consoleErr = testing::internal::GetCapturedStderr();

    RecordingLogSink log;
    {
        auto map = makeMap(&log);
        runWholeExport(*map, mFolder / "sink.esp");
    }
    const auto [out, err] = consoleTexts(log);
    EXPECT_EQ(out, consoleOut);
    EXPECT_EQ(err, consoleErr);
    EXPECT_NE(out.find("LTEXLIST SIZE"), std::string::npos);
    EXPECT_NE(out.find("EXECUTE type"), std::string::npos);
    EXPECT_EQ(log.lines().back(), "tesMapRules: Destructor Called");
    EXPECT_EQ(readFile(mFolder / "console.esp"), readFile(mFolder / "sink.esp"));
}

TEST_F(RunsTest, twoExportsOfTheSameLayoutInOneProcessAreIdentical) {
    NullLogSink quiet;
    auto map = makeMap(&quiet);
    runWholeExport(*map, mFolder / "first.esp");
    applyAllRules(*map);
    ASSERT_TRUE(map->exportPlugin((mFolder / "second.esp").string()));
    const auto first = readFile(mFolder / "first.esp");
    EXPECT_EQ(first, readFile(mFolder / "second.esp"));

    // Another seed makes other random choices (RandomPercent, fuzz offsets).
    map->setSeed(2);
    applyAllRules(*map);
    ASSERT_TRUE(map->exportPlugin((mFolder / "seed2.esp").string()));
    const auto seeded = readFile(mFolder / "seed2.esp");
    EXPECT_EQ(seeded.size() == first.size() && seeded == first, false);
    // And the default seed again gives the first bytes.
    map->setSeed(RandomGenerator::kStartState);
    applyAllRules(*map);
    ASSERT_TRUE(map->exportPlugin((mFolder / "third.esp").string()));
    EXPECT_EQ(first, readFile(mFolder / "third.esp"));
}

// Stopping an export at a share of its cells leaves the earlier plug-in as it
// was and no temporary file beside it.
class StoppedExport : public RunsTest, public testing::WithParamInterface<int> {};

TEST_P(StoppedExport, keepsTheEarlierFileByteForByte) {
    const int percent = GetParam();
    NullLogSink quiet;
    auto map = makeMap(&quiet);
    const fs::path out = mFolder / "map.esp";
    runWholeExport(*map, out);
    const auto earlier = readFile(out);

    map->setSeed(2); // a different plug-in, were it written
    applyAllRules(*map);
    int64_t stoppedAt = -1;
    map->setProgress([&](std::string_view stage, int64_t done, int64_t total) {
        if (stage != "export" || done * 100 < percent * total)
            return true;
        stoppedAt = done;
        return false;
    });
    EXPECT_FALSE(map->exportPlugin(out.string()));
    EXPECT_TRUE(map->wasCancelled());
    EXPECT_EQ(map->lastError(), "cancelled");
    EXPECT_GE(stoppedAt, 1);
    EXPECT_EQ(readFile(out), earlier);
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(mFolder))
        left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<fs::path>{"map.esp"});

    // Without an earlier file, a stopped export leaves nothing at all.
    applyAllRules(*map);
    EXPECT_FALSE(map->exportPlugin((mFolder / "new.esp").string()));
    EXPECT_FALSE(fs::exists(mFolder / "new.esp"));
    EXPECT_FALSE(fs::exists(mFolder / "new.esp.vekr-tmp"));
}

INSTANTIATE_TEST_SUITE_P(Percent, StoppedExport, testing::Values(10, 50, 99));

// Stopping an import at any stage keeps the previous map: its heights, size,
// placements and file name.
class StoppedImport : public RunsTest, public testing::WithParamInterface<const char*> {};

TEST_P(StoppedImport, keepsThePreviousMap) {
    const std::string stopStage = GetParam();
    NullLogSink quiet;
    auto map = makeMap(&quiet);
    ASSERT_TRUE(map->load(kDem));
    const HeightGrid* grid = map->heightGrid();
    const int16_t corner = int16_t(grid->value(10, 10));
    const MapSettings before = map->settings();

    map->settings().cellsX = 5;
    map->settings().cellsY = 4;
    map->settings().smoothing = true;
    std::vector<std::string> stages;
    map->setProgress([&](std::string_view stage, int64_t, int64_t) {
        if (stages.empty() || stages.back() != stage)
            stages.emplace_back(stage);
        return stage != stopStage;
    });
    const fs::path other = mFolder / "other.tif";
    fs::copy_file(kDem, other);
    EXPECT_FALSE(map->load(other.string()));
    EXPECT_TRUE(map->wasCancelled());
    EXPECT_EQ(map->mapFile(), kDem);
    EXPECT_EQ(map->lastError(), "cancelled");
    EXPECT_EQ(stages.back(), stopStage);
    EXPECT_EQ(map->heightGrid(), grid);
    EXPECT_EQ(map->heightGrid()->value(10, 10), corner);
    EXPECT_EQ(map->nodeCountX(), before.cellsX * 64);
    EXPECT_EQ(map->settings().cellsX, 5); // the settings asked for stay asked for
    EXPECT_EQ(map->placementStore()->nodeCountX(), before.cellsX * 64);
}

INSTANTIATE_TEST_SUITE_P(Stages, StoppedImport, testing::Values("load", "smooth", "resample"));

TEST_F(RunsTest, stoppedRuleApplicationEndsEarly) {
    NullLogSink quiet;
    auto map = makeMap(&quiet);
    ASSERT_TRUE(map->load(kDem));
    int calls = 0;
    map->setProgress([&](std::string_view stage, int64_t, int64_t) {
        EXPECT_EQ(stage, "rules");
        return ++calls < 3;
    });
    RuleSet& rules = *map->rules();
    rules.allocMask(map->nodeCountX(), map->nodeCountY());
    EXPECT_FALSE(map->applyRule(rules.findRule("Lowland forest"), 0, map->nodeCountY(),
                                map->nodeCountX(), 0));
    EXPECT_TRUE(map->wasCancelled());
    EXPECT_EQ(calls, 3);
}

#ifdef VEKR_CLI
int run(const std::string& command) {
    const int status = std::system((command + " >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(RunsTest, cliSeedChangesTheRandomChoicesOnly) {
    const std::string base = std::string("'") + VEKR_CLI + "' export " + kDem +
                             " --cells 2 2 --apply 'Lowland forest' --apply 'Rocks on slopes' -o '";
    auto exportTo = [&](const std::string& name, const std::string& extra) {
        EXPECT_EQ(run(base + (mFolder / name).string() + "'" + extra), 0) << name;
        return readFile(mFolder / name);
    };
    const auto plain = exportTo("plain.esp", "");
    EXPECT_EQ(exportTo("seed1.esp", " --seed 1"), plain);
    EXPECT_NE(exportTo("seed2.esp", " --seed 2"), plain);
    EXPECT_EQ(exportTo("seed2-again.esp", " --seed 2"), readFile(mFolder / "seed2.esp"));
    EXPECT_EQ(run(base + (mFolder / "bad.esp").string() + "' --seed -1"), 2);
}
#endif

} // namespace
