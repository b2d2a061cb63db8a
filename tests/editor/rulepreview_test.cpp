// The rule preview of the demo layout against the plug-in an export of the
// same layout writes, and the export's independence of the preview.

#include "app/editor/editordocument.h"
#include "app/editor/rulepreviewrunner.h"

#include "generator/mapgenerator.h"
#include "heightgrid/heightgrid.h"
#include "layout/model/boxshape.h"
#include "layout/model/layoutdocument.h"
#include "layout/model/layoutshape.h"
#include "layout/model/polyshape.h"
#include "layout/rules/ruleapplication.h"
#include "layout/rules/rulepreview.h"
#include "plugin/cellrecord.h"
#include "plugin/landrecord.h"
#include "plugin/landtexturerecord.h"
#include "plugin/pluginstream.h"
#include "plugin/referencerecord.h"
#include "plugin/subrecordreader.h"
#include "rules/ruleset.h"
#include "rules/terrainrule.h"

#include "support/commandrun.h"
#include "support/decodedplugin.h"
#include "support/tempfolder.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "rulepreview_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app =
        QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    return app ? *app : *QCoreApplication::instance();
}

class RulePreviewTest : public TempFolderTest {
protected:
    RulePreviewTest() : TempFolderTest("vekr-rulepreview-") {}

    void SetUp() override {
        TempFolderTest::SetUp();
        mEditor = std::make_unique<EditorDocument>(VEKR_DATA_DIR);
        mEditor->setLogSink(&mLog);
        std::string error;
        ASSERT_TRUE(mEditor->openLayoutAndMap(
            (fs::path(VEKR_DATA_DIR) / "sample" / "demo.lay").string(), &error))
            << error;
        ASSERT_NE(mEditor->map()->heightGrid(), nullptr) << mEditor->mapProblem();
    }

    std::string exportDemo(const std::string& name) {
        std::string error;
        const std::string file = path(name);
        EXPECT_TRUE(mEditor->exportMap(file, mEditor->proposedExport(), &error)) << error;
        return read(file);
    }

    RecordingLogSink mLog;
    std::unique_ptr<EditorDocument> mEditor;
};

TEST_F(RulePreviewTest, demoPreviewShowsWhatTheExportedPluginHolds) {
    RulePreviewInput input = RulePreviewRunner::snapshot(*mEditor);
    ASSERT_EQ(input.shapes.size(), 8u);
    const RulePreview preview = computeRulePreview(input);
    ASSERT_FALSE(preview.cancelled);
    ASSERT_EQ(preview.squaresX, 7 * 16);
    ASSERT_EQ(preview.squaresY, 5 * 16);

    const std::string bytes = exportDemo("demo.esp");
    const Decoded plugin = decode(path("demo.esp"));
    ASSERT_TRUE(plugin.clean);
    ASSERT_EQ(plugin.lands.size(), 35u);
    const int originX = mEditor->map()->settings().cellOriginX;
    const int originY = mEditor->map()->settings().cellOriginY;

    // Every texture square of every cell, bare ones included.
    int64_t painted = 0;
    for (const auto& land : plugin.lands) {
        for (int ty = 0; ty < 16; ++ty) {
            for (int tx = 0; tx < 16; ++tx) {
                const uint16_t entry = land->textures[LandRecord::textureSquareIndex(ty, tx)];
                const auto found = plugin.textureOfEntry.find(entry);
                const std::string name = found == plugin.textureOfEntry.end() ? "" : found->second;
                const int a = (land->gridX - originX) * 16 + tx;
                const int b = (land->gridY - originY) * 16 + ty;
                ASSERT_EQ(preview.textureAt(a, b), name) << "square " << a << "," << b;
                painted += !name.empty();
            }
        }
    }
    EXPECT_GT(painted, 0);
    EXPECT_EQ(preview.paintedSquares(), painted);
    // Each texture's file, as the plug-in's land texture records name it.
    ASSERT_EQ(preview.textureFiles.size(), preview.textures.size());
    for (size_t t = 0; t < preview.textures.size(); ++t)
        EXPECT_EQ(preview.textureFiles[t], plugin.fileOfTexture.at(preview.textures[t]))
            << preview.textures[t];

    // Every object: the same positions, as the references hold them, and
    // the same count of each catalogue type.
    const RuleSet& rules = *mEditor->map()->rules();
    std::vector<std::pair<float, float>> written;
    std::map<std::string, int64_t> writtenTypes;
    for (const auto& cell : plugin.cells) {
        for (const auto& ref : cell->references) {
            written.emplace_back(ref->positionX, ref->positionY);
            const char* type = rules.objectType(rules.objectIdByName(ref->objectId.c_str()));
            ++writtenTypes[type ? type : ""];
        }
    }
    std::vector<std::pair<float, float>> previewed;
    std::map<std::string, int64_t> previewedTypes;
    for (const RulePreview::Object& object : preview.objects) {
        previewed.emplace_back(float(originX * 8192.0 + object.X),
                               float(originY * 8192.0 + object.Y));
        ++previewedTypes[preview.objectTypes.at(object.type)];
    }
    ASSERT_GT(written.size(), 0u);
    std::sort(written.begin(), written.end());
    std::sort(previewed.begin(), previewed.end());
    EXPECT_EQ(previewed, written);
    EXPECT_EQ(previewedTypes, writtenTypes);

    // The counts per rule add up to what was placed.
    int64_t objects = 0;
    int64_t textures = 0;
    for (const auto& [rule, count] : preview.counts) {
        EXPECT_GT(rule, 0);
        objects += count.objects;
        textures += count.textures;
    }
    EXPECT_EQ(objects, int64_t(written.size()));
    EXPECT_GE(textures, painted);
}

TEST_F(RulePreviewTest, previewLandIsTheLandTheWindowAndTheCommandLineExport) {
    RulePreviewInput input = RulePreviewRunner::snapshot(*mEditor);
    const RulePreview preview = computeRulePreview(input);
    // The demo's river, plateau, road, mound and pond shape the land.
    ASSERT_NE(preview.land, nullptr);
    const HeightGrid& imported = *mEditor->map()->heightGrid();
    const HeightGrid& land = *preview.land;
    ASSERT_EQ(land.columns(), imported.columns());
    ASSERT_EQ(land.rows(), imported.rows());
    int64_t shaped = 0;
    for (int y = 0; y < land.rows(); ++y)
        for (int x = 0; x < land.columns(); ++x)
            shaped += land.value(x, y) != imported.value(x, y);
    EXPECT_GT(shaped, 1000);

    // The window's export writes the previewed land, vertex for vertex,
    // rebuilt from each land's offset and steps.
    const std::string bytes = exportDemo("window.esp");
    const Decoded plugin = decode(path("window.esp"));
    ASSERT_TRUE(plugin.clean);
    const int originX = mEditor->map()->settings().cellOriginX;
    const int originY = mEditor->map()->settings().cellOriginY;
    int64_t differing = 0;
    for (const auto& cell : plugin.lands) {
        float offset;
        std::memcpy(&offset, cell->heightOffset.data(), 4);
        int rowStart = int(offset);
        for (int r = 0; r < 65; ++r) {
            rowStart += cell->heightDeltas[size_t(r) * 65];
            int value = rowStart;
            for (int c = 0; c < 65; ++c) {
                if (c > 0)
                    value += cell->heightDeltas[size_t(r) * 65 + size_t(c)];
                const int x = (cell->gridX - originX) * 64 + c;
                const int y = (cell->gridY - originY) * 64 + r;
                if (x < land.columns() && y < land.rows())
                    differing += value != land.value(x, y);
            }
        }
    }
    EXPECT_EQ(differing, 0);
    // The map generator is back on the imported land.
    EXPECT_EQ(mEditor->map()->shapedLand(), nullptr);
    EXPECT_EQ(mEditor->map()->heightGrid(), &imported);

    // vekr-cli exports the same layout byte for byte.
    std::string output;
    ASSERT_EQ(run(std::string(VEKR_CLI) + " export '" +
                      (fs::path(VEKR_DATA_DIR) / "sample" / "demo.lay").string() + "' -o '" +
                      path("cli.esp") + "' --data '" + VEKR_DATA_DIR + "'",
                  output),
              0)
        << output;
    EXPECT_TRUE(read(path("cli.esp")) == bytes) << "the window and vekr-cli wrote different land";
}

TEST_F(RulePreviewTest, previewRunsLeaveTheExportByteForByte) {
    application();
    const std::string before = exportDemo("before.esp");
    ASSERT_FALSE(before.empty());

    RulePreviewRunner runner(mEditor.get());
    runner.setEnabled(true);
    runner.runNow();
    // An export while a run is under way, and one after it finished.
    const std::string during = exportDemo("during.esp");
    ASSERT_TRUE(runner.waitUntilIdle(20000));
    ASSERT_NE(runner.preview(), nullptr);
    EXPECT_GT(runner.preview()->objects.size(), 0u);
    const std::string after = exportDemo("after.esp");
    runner.setEnabled(false);
    EXPECT_EQ(runner.preview(), nullptr);
    const std::string off = exportDemo("off.esp");

    EXPECT_TRUE(during == before);
    EXPECT_TRUE(after == before);
    EXPECT_TRUE(off == before);
}

int64_t placed(const RulePreview& preview) {
    int64_t n = 0;
    for (const auto& [rule, count] : preview.counts)
        n += count.textures + count.objects;
    return n;
}

// A long scribble takes a while to become a mask: a stop asked meanwhile (a
// newer edit, the window closing) ends the run before the mask is done.
TEST_F(RulePreviewTest, aStopAskedWhileAScribblesMaskIsBuiltEndsTheRunThere) {
    RulePreviewInput input = RulePreviewRunner::snapshot(*mEditor);
    ASSERT_FALSE(input.shapes.empty());
    auto line = std::make_unique<PolyShape>();
    line->setPolyKind(PolyShape::Polyline);
    std::vector<QPoint> points;
    for (int k = 0; k < 3000; ++k)
        points.emplace_back(int(100 * std::sin(k * 0.37)), int(80 * std::cos(k * 0.11)));
    line->setPoints(points);
    line->setRuleIndex(input.shapes.front()->ruleIndex());
    const LayoutRect where = line->position().normalized();
    input.shapes.clear();
    input.shapes.push_back(std::move(line));
    const RuleSet* rules = input.rules.get();
    int calls = 0;
    bool maskDone = true;
    const RulePreview preview = computeRulePreview(input, [&](std::string_view, int64_t, int64_t) {
        if (++calls == 1)
            return true;
        maskDone = false;
        for (int i = 0; i < where.width(); ++i)
            for (int j = 0; j < where.height(); ++j)
                maskDone = maskDone || rules->getMask(i, j);
        return false;
    });
    EXPECT_TRUE(preview.cancelled);
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(maskDone);
}

TEST_F(RulePreviewTest, aNewerRequestReplacesAnOlderRun) {
    application();
    RulePreviewRunner runner(mEditor.get());
    runner.setEnabled(true);
    ASSERT_TRUE(runner.waitUntilIdle(20000));
    ASSERT_NE(runner.preview(), nullptr);
    const int64_t before = placed(*runner.preview());

    // Changes close together make one run after the quiet time; a shape that
    // loses its rule takes what it placed out of the preview.
    const int runs = runner.runCount();
    LayoutShape* shape = mEditor->layout()->objects().front().get();
    const int rule = shape->ruleIndex();
    const int64_t ofTheShape =
        runner.preview()->counts.at(rule).objects + runner.preview()->counts.at(rule).textures;
    ASSERT_GT(ofTheShape, 0);
    shape->setRuleIndex(-1);
    shape->setRuleName("");
    runner.schedule();
    runner.schedule();
    ASSERT_TRUE(runner.waitUntilIdle(20000));
    EXPECT_EQ(runner.runCount(), runs + 1);
    const int64_t after = placed(*runner.preview());
    EXPECT_LT(after, before);

    // Runs started back to back: only the newest one's result stays.
    runner.runNow();
    runner.runNow();
    runner.runNow();
    ASSERT_TRUE(runner.waitUntilIdle(20000));
    EXPECT_EQ(runner.runCount(), runs + 4);
    EXPECT_FALSE(runner.preview()->cancelled);
    EXPECT_EQ(placed(*runner.preview()), after);
}

// What a preview placed, rule by rule, with the squares it paints.
std::map<int32_t, std::pair<int64_t, int64_t>> countsOf(const RulePreview& preview) {
    std::map<int32_t, std::pair<int64_t, int64_t>> counts;
    for (const auto& [rule, count] : preview.counts)
        counts[rule] = {count.textures, count.objects};
    return counts;
}

TEST_F(RulePreviewTest, runsShareTheDocumentsGridAndOutliveAMapChange) {
    application();
    const std::string demo = (fs::path(VEKR_DATA_DIR) / "sample" / "demo.lay").string();
    RulePreviewInput first = RulePreviewRunner::snapshot(*mEditor);
    // The run reads the document's own grid: no copy is made.
    EXPECT_EQ(first.grid.get(), mEditor->map()->heightGrid());
    const RulePreview reference = computeRulePreview(first);
    ASSERT_FALSE(reference.cancelled);
    ASSERT_FALSE(reference.objects.empty());
    first = RulePreviewInput();

    // A run under way while the document drops its map generator and opens
    // the layout again into a fresh one: the run keeps its grid to the end.
    RulePreviewInput input = RulePreviewRunner::snapshot(*mEditor);
    const std::weak_ptr<const HeightGrid> oldGrid = input.grid;
    RulePreview during;
    std::thread run([&] { during = computeRulePreview(input); });
    std::string error;
    const bool reopened = mEditor->openLayoutAndMap(demo, &error);
    run.join();
    ASSERT_TRUE(reopened) << error;
    EXPECT_NE(mEditor->map()->heightGrid(), input.grid.get());
    EXPECT_FALSE(during.cancelled);
    EXPECT_EQ(countsOf(during), countsOf(reference));
    EXPECT_EQ(during.squares, reference.squares);
    EXPECT_EQ(during.objects.size(), reference.objects.size());
    // The old map generator lives exactly as long as the run's input.
    EXPECT_FALSE(oldGrid.expired());
    input = RulePreviewInput();
    EXPECT_TRUE(oldGrid.expired());

    // Through the runner: a run started, then the layout closed and opened
    // again under it; the newest run gives the same counts as before.
    RulePreviewRunner runner(mEditor.get());
    runner.setEnabled(true);
    runner.runNow();
    mEditor->closeLayout();
    runner.mapChanged();
    ASSERT_TRUE(mEditor->openLayoutAndMap(demo, &error)) << error;
    runner.mapChanged();
    ASSERT_TRUE(runner.waitUntilIdle(20000));
    ASSERT_NE(runner.preview(), nullptr);
    EXPECT_FALSE(runner.preview()->cancelled);
    EXPECT_EQ(countsOf(*runner.preview()), countsOf(reference));
    EXPECT_EQ(runner.preview()->squares, reference.squares);
}

// Which edits change what a preview computes: the key follows the shapes'
// places, rules and the seed, not their colours or a shape without a rule.
TEST_F(RulePreviewTest, theKeyFollowsWhatTheRulesReadAndNothingElse) {
    LayoutDocument& layout = *mEditor->layout();
    LayoutShape* ruled = nullptr;
    for (const auto& shape : layout.objects())
        if (shape->ruleIndex() > 0)
            ruled = shape.get();
    ASSERT_NE(ruled, nullptr);
    const int32_t rule = ruled->ruleIndex();
    const std::string ruleName = ruled->ruleName();
    LayoutShape* plain = layout.add(std::make_unique<BoxShape>(LayoutRect(-20, 20, 20, -20)));
    const RulePreviewKey before = rulePreviewKey(RulePreviewRunner::snapshot(*mEditor));

    struct Edit {
        const char* what;
        std::function<void()> apply;
        std::function<void()> undo;
        bool changesKey;
    };
    const std::vector<Edit> edits = {
        {"colour of a ruled shape", [&] { ruled->style().fillColor ^= 0x00ff00u; },
         [&] { ruled->style().fillColor ^= 0x00ff00u; }, false},
        {"line colour of a ruled shape", [&] { ruled->style().lineColor ^= 0x0000ffu; },
         [&] { ruled->style().lineColor ^= 0x0000ffu; }, false},
        {"a shape without a rule moved", [&] { plain->offset(7, 3); },
         [&] { plain->offset(-7, -3); }, false},
        {"a ruled shape moved", [&] { ruled->offset(7, 3); }, [&] { ruled->offset(-7, -3); }, true},
        {"its rule taken away",
         [&] {
             ruled->setRuleIndex(-1);
             ruled->setRuleName("");
         },
         [&] {
             ruled->setRuleIndex(rule);
             ruled->setRuleName(ruleName);
         },
         true},
        {"another seed", [&] { mEditor->map()->setSeed(2); },
         [&] { mEditor->map()->setSeed(RandomGenerator::kStartState); }, true},
    };
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.what);
        edit.apply();
        const RulePreviewKey after = rulePreviewKey(RulePreviewRunner::snapshot(*mEditor));
        EXPECT_EQ(after == before, !edit.changesKey);
        edit.undo();
        EXPECT_TRUE(rulePreviewKey(RulePreviewRunner::snapshot(*mEditor)) == before);
    }

    // Through the runner: an edit that leaves the key alone starts no run,
    // one that changes it does.
    application();
    RulePreviewRunner runner(mEditor.get());
    runner.setEnabled(true);
    ASSERT_TRUE(runner.waitUntilIdle(20000));
    const int runs = runner.runCount();
    ruled->style().fillColor ^= 0x00ff00u;
    plain->offset(7, 3);
    runner.schedule();
    ASSERT_TRUE(runner.waitUntilIdle(20000));
    EXPECT_EQ(runner.runCount(), runs);
    ruled->offset(7, 3);
    runner.schedule();
    ASSERT_TRUE(runner.waitUntilIdle(20000));
    EXPECT_EQ(runner.runCount(), runs + 1);
    EXPECT_FALSE(runner.preview()->cancelled);
}

// A long run shows what it has so far; the parts grow toward the whole,
// which is what a run without parts gives.
TEST_F(RulePreviewTest, aRunShowsItsFirstShapesBeforeTheWhole) {
    RulePreviewInput plainInput = RulePreviewRunner::snapshot(*mEditor);
    const RulePreview whole = computeRulePreview(plainInput);
    ASSERT_FALSE(whole.cancelled);

    std::vector<std::shared_ptr<const RulePreview>> parts;
    RulePreviewInput input = RulePreviewRunner::snapshot(*mEditor);
    const RulePreview last = computeRulePreview(
        input, {}, [&](std::shared_ptr<const RulePreview> part) { parts.push_back(part); }, 0);
    ASSERT_FALSE(last.cancelled);
    EXPECT_EQ(last.squares, whole.squares);
    EXPECT_EQ(last.objects.size(), whole.objects.size());
    EXPECT_EQ(countsOf(last), countsOf(whole));
    ASSERT_GE(parts.size(), 2u);
    int64_t before = 0;
    for (const auto& part : parts) {
        EXPECT_TRUE(part->cancelled);
        EXPECT_NE(part->serial, last.serial);
        EXPECT_GE(placed(*part), before);
        EXPECT_LE(placed(*part), placed(whole));
        before = placed(*part);
    }

    // The runner shows the parts as they come (marked incomplete), then the
    // whole.
    application();
    RulePreviewRunner runner(mEditor.get());
    runner.setPartialInterval(0);
    int incomplete = 0;
    QObject::connect(&runner, &RulePreviewRunner::previewChanged, [&] {
        if (runner.preview() && runner.preview()->cancelled)
            ++incomplete;
    });
    runner.setEnabled(true);
    ASSERT_TRUE(runner.waitUntilIdle(20000));
    EXPECT_GE(incomplete, 1);
    ASSERT_NE(runner.preview(), nullptr);
    EXPECT_FALSE(runner.preview()->cancelled);
    EXPECT_EQ(runner.preview()->squares, whole.squares);
}

// Everything a preview shows, for comparing two runs.
void expectSamePreview(const RulePreview& a, const RulePreview& b) {
    EXPECT_FALSE(a.cancelled);
    EXPECT_FALSE(b.cancelled);
    EXPECT_EQ(a.textures, b.textures);
    EXPECT_EQ(a.squares, b.squares);
    EXPECT_EQ(a.objectTypes, b.objectTypes);
    ASSERT_EQ(a.objects.size(), b.objects.size());
    for (size_t n = 0; n < a.objects.size(); ++n) {
        ASSERT_EQ(a.objects[n].X, b.objects[n].X) << n;
        ASSERT_EQ(a.objects[n].Y, b.objects[n].Y) << n;
        ASSERT_EQ(a.objects[n].type, b.objects[n].type) << n;
        // Numbered as each run met them: the same sub-rule's pattern.
        ASSERT_LT(a.objects[n].pattern, a.objectPatterns.size()) << n;
        ASSERT_LT(b.objects[n].pattern, b.objectPatterns.size()) << n;
        const PlacementPattern& pa = a.objectPatterns[a.objects[n].pattern];
        const PlacementPattern& pb = b.objectPatterns[b.objects[n].pattern];
        ASSERT_EQ(std::tie(pa.name, pa.bounds, pa.scale, pa.rotationX, pa.rotationY, pa.rotationZ,
                           pa.zAdjust, pa.rotationXFollowsSlope, pa.rotationYFollowsSlope),
                  std::tie(pb.name, pb.bounds, pb.scale, pb.rotationX, pb.rotationY, pb.rotationZ,
                           pb.zAdjust, pb.rotationXFollowsSlope, pb.rotationYFollowsSlope))
            << n;
    }
    EXPECT_EQ(countsOf(a), countsOf(b));
    EXPECT_EQ(a.landKey, b.landKey);
    ASSERT_EQ(a.land == nullptr, b.land == nullptr);
    if (a.land) {
        ASSERT_EQ(a.land->columns(), b.land->columns());
        ASSERT_EQ(a.land->rows(), b.land->rows());
        for (int32_t y = 0; y < a.land->rows(); ++y)
            for (int32_t x = 0; x < a.land->columns(); ++x)
                ASSERT_EQ(a.land->value(x, y), b.land->value(x, y)) << x << "," << y;
    }
}

// The land cells a shape's rule runs over, ends excluded, from the node
// rectangle the export gives it.
std::array<int32_t, 4> cellsOfShape(const LayoutShape& shape, const RulePreviewInput& input) {
    const std::optional<NodeRect> nodes =
        prepareShapeRule(shape, input.pageWidth, input.pageHeight, input.nodeCountX,
                         input.nodeCountY, nullptr, nullptr);
    if (!nodes)
        return {0, 0, 0, 0};
    const int32_t x0 = std::max(int32_t(nodes->left), 0);
    const int32_t x1 = std::min(int32_t(nodes->right), input.nodeCountX);
    const int32_t y0 = std::max(int32_t(nodes->bottom), 0);
    const int32_t y1 = std::min(int32_t(nodes->top), input.nodeCountY);
    if (x0 >= x1 || y0 >= y1)
        return {0, 0, 0, 0};
    return {x0 / 64, y0 / 64, (x1 + 63) / 64, (y1 + 63) / 64};
}

// A run after an edit takes from the run before its land, when no terrain
// changed, and every cell no changed shape reaches (each shape draws over
// each cell from the cell's own stream); it works out the others and gives
// what a run from scratch gives.
TEST_F(RulePreviewTest, aRunAfterAnEditEqualsARunFromScratch) {
    RulePreviewInput first = RulePreviewRunner::snapshot(*mEditor);
    const auto firstKey = std::make_shared<const RulePreviewKey>(rulePreviewKey(first));
    const auto before = std::make_shared<const RulePreview>(computeRulePreview(first));
    ASSERT_NE(before->land, nullptr) << "the demo shapes its land";
    ASSERT_NE(before->cells, nullptr);
    const int64_t allCells = int64_t(before->cells->cellsX) * before->cells->cellsY;
    EXPECT_EQ(before->cellsComputed, allCells);
    const RuleSet& rules = *mEditor->map()->rules();
    LayoutDocument& layout = *mEditor->layout();
    // The last shape that only paints and places, and the last that shapes
    // the land.
    LayoutShape* plainShape = nullptr;
    LayoutShape* terrainShape = nullptr;
    for (const auto& shape : layout.objects()) {
        if (shape->ruleIndex() <= 0)
            continue;
        if (terrainrule::hasTerrainSubRules(rules, shape->ruleIndex()))
            terrainShape = shape.get();
        else
            plainShape = shape.get();
    }
    ASSERT_NE(plainShape, nullptr);
    ASSERT_NE(terrainShape, nullptr);
    const LayoutRect plainPlace = plainShape->position();
    const int32_t plainRule = plainShape->ruleIndex();
    const std::string plainRuleName = plainShape->ruleName();

    // Each edit is made and then taken back. cellsOf gives the cells the
    // edit must work out: the old and new cells of every shape whose fields
    // or place among the ruled shapes changed (0: not counted, the land
    // changed too).
    std::unique_ptr<LayoutShape> removed;
    LayoutShape* follower = nullptr; // the shape after the one removed
    LayoutShape* added = nullptr;
    const struct {
        const char* what;
        std::function<void()> edit;
        std::function<void()> undo;
        bool landKept;
    } cases[] = {
        {"a shape that only paints and places moved", [&] { plainShape->offset(9, -5); },
         [&] { plainShape->offset(-9, 5); }, true},
        {"a shape that only paints and places resized",
         [&] {
             LayoutRect r = plainPlace.normalized();
             r.right += 40;
             r.top += 25;
             plainShape->moveTo(r);
         },
         [&] { plainShape->moveTo(plainPlace); }, true},
        {"a shape that only paints and places deleted",
         [&] {
             const auto& objects = layout.objects();
             for (size_t k = 0; k + 1 < objects.size(); ++k)
                 if (objects[k].get() == plainShape)
                     follower = objects[k + 1].get();
             removed = layout.remove(plainShape);
         },
         [&] { plainShape = layout.add(std::move(removed), follower); }, true},
        {"a box with a rule added",
         [&] {
             auto box = std::make_unique<BoxShape>(LayoutRect(-30, 20, 50, -40));
             box->setRuleIndex(plainRule);
             box->setRuleName(plainRuleName);
             added = layout.add(std::move(box));
         },
         [&] { layout.remove(added); }, true},
        {"a shape that shapes the land moved", [&] { terrainShape->offset(9, -5); },
         [&] { terrainShape->offset(-9, 5); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.edit();
        RulePreviewInput again = RulePreviewRunner::snapshot(*mEditor);
        again.reuseLand = before->land;
        again.reuseLandKey = before->landKey;
        again.earlier = before;
        again.earlierKey = firstKey;
        // The cells the edit touches, from the shapes before and after.
        std::set<std::pair<int32_t, int32_t>> touched;
        const RulePreviewKey key = rulePreviewKey(again);
        for (size_t k = 0; k < std::max(key.shapes.size(), firstKey->shapes.size()); ++k) {
            if (k < key.shapes.size() && k < firstKey->shapes.size() &&
                key.shapes[k] == firstKey->shapes[k])
                continue;
            std::vector<std::array<int32_t, 4>> rects;
            if (k < first.shapes.size())
                rects.push_back(cellsOfShape(*first.shapes[k], first));
            if (k < again.shapes.size())
                rects.push_back(cellsOfShape(*again.shapes[k], again));
            for (const auto& r : rects)
                for (int32_t cx = r[0]; cx < r[2]; ++cx)
                    for (int32_t cy = r[1]; cy < r[3]; ++cy)
                        touched.emplace(cx, cy);
        }
        const RulePreview reused = computeRulePreview(again);
        RulePreviewInput fresh = RulePreviewRunner::snapshot(*mEditor);
        const RulePreview scratch = computeRulePreview(fresh);
        EXPECT_EQ(reused.land == before->land, c.landKept);
        ASSERT_NE(reused.cells, nullptr);
        EXPECT_EQ(scratch.cellsComputed, allCells);
        if (c.landKept) {
            EXPECT_EQ(reused.cellsComputed, int64_t(touched.size()));
            EXPECT_LT(reused.cellsComputed, allCells);
        } else {
            EXPECT_GE(reused.cellsComputed, int64_t(touched.size()));
        }
        // A cell nothing touched is the earlier run's own.
        int64_t shared = 0;
        for (size_t cell = 0; cell < reused.cells->cells.size(); ++cell)
            shared += reused.cells->cells[cell] &&
                      reused.cells->cells[cell] == before->cells->cells[cell];
        EXPECT_GT(shared, 0);
        expectSamePreview(reused, scratch);
        c.undo();
    }
}

// The cells on screen are worked out first and shown as a part of their
// own; the whole that follows is what a run without them gives.
TEST_F(RulePreviewTest, theCellsOnScreenComeFirst) {
    RulePreviewInput plainInput = RulePreviewRunner::snapshot(*mEditor);
    const RulePreview whole = computeRulePreview(plainInput);
    RulePreviewInput input = RulePreviewRunner::snapshot(*mEditor);
    input.visibleCellX0 = 2;
    input.visibleCellY0 = 1;
    input.visibleCellX1 = 4;
    input.visibleCellY1 = 3;
    std::vector<std::shared_ptr<const RulePreview>> parts;
    const RulePreview last = computeRulePreview(
        input, {}, [&](std::shared_ptr<const RulePreview> part) { parts.push_back(part); },
        1000000);
    ASSERT_EQ(parts.size(), 1u);
    const RulePreview& part = *parts[0];
    EXPECT_TRUE(part.cancelled);
    // The part holds the squares of the four cells on screen as the whole
    // shows them, and nothing else.
    int64_t shown = 0;
    for (int32_t b = 0; b < whole.squaresY; ++b) {
        for (int32_t a = 0; a < whole.squaresX; ++a) {
            const bool onScreen = a / 16 >= 2 && a / 16 < 4 && b / 16 >= 1 && b / 16 < 3;
            ASSERT_EQ(part.textureAt(a, b), onScreen ? whole.textureAt(a, b) : "") << a << "," << b;
            shown += onScreen && !whole.textureAt(a, b).empty();
        }
    }
    EXPECT_GT(shown, 0);
    for (const RulePreview::Object& object : part.objects) {
        // An object's fuzz may carry it a little way off its cell.
        EXPECT_GE(object.X, 2 * 8192.0 - 1000.0);
        EXPECT_LT(object.X, 4 * 8192.0 + 1000.0);
    }
    expectSamePreview(last, whole);

    // The runner asks for the cells of the nodes the window shows: the
    // same four cells come first.
    application();
    RulePreviewRunner runner(mEditor.get());
    runner.setPartialInterval(1000000);
    runner.setVisibleNodes(130, 70, 250, 190);
    std::vector<std::shared_ptr<const RulePreview>> announced;
    QObject::connect(&runner, &RulePreviewRunner::previewChanged,
                     [&] { announced.push_back(runner.preview()); });
    runner.setEnabled(true);
    ASSERT_TRUE(runner.waitUntilIdle(20000));
    ASSERT_EQ(announced.size(), 2u);
    ASSERT_TRUE(announced[0]->cancelled);
    EXPECT_EQ(announced[0]->squares, part.squares);
    EXPECT_FALSE(announced[1]->cancelled);
    EXPECT_EQ(announced[1]->squares, whole.squares);
}

} // namespace
