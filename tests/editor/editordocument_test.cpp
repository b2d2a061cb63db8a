// The editor's document without a window: import, open, save and the
// refusals of layouts that cannot be used.

#include "app/editor/editordocument.h"

#include "app/common/datafolder.h"

#include "generator/mapgenerator.h"
#include "heightgrid/heightgrid.h"
#include "layout/file/layoutfile.h"
#include "layout/model/boxshape.h"
#include "layout/model/layoutdocument.h"
#include "layout/model/polyshape.h"
#include "layout/render/mapimages.h"
#include "layout/render/mappicture.h"
#include "rules/ruleset.h"

#include "../support/tempfolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <new>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Tests EditorDocument, which imports elevation maps, opens and saves layout files together with
// their map, writes plug-ins and saves rules, working in a temporary folder from TempFolderTest.
// Each test makes a fresh editor over the build's data folder, logging into a RecordingLogSink so
// the exact info and detail lines can be compared. writeLayout saves a LayoutDocument through
// LayoutFile to make input files with chosen settings and page numbers, which lets tests reach the
// refusals of bad layouts. Load tests drive loadMap with a progress callback that returns false or
// throws and check that the layout open before comes back, and RuleSaveTest copies rules.xml and
// object.xml into the temporary folder so saving rules never touches the build's files.
const std::string kDem = std::string(VEKR_TEST_DATA) + "/dem/jacksboro_fault_dem.tif";

class EditorDocumentTest : public TempFolderTest {
protected:
    // The prefix names the temporary folder each test gets.
    EditorDocumentTest() : TempFolderTest("vekr-editor-") {}

    /// The log lines the document wrote.
    RecordingLogSink mLog;

    std::unique_ptr<EditorDocument> makeEditor() {
        // Every editor logs into the fixture's sink, so lines can be read after the editor has
        // gone.
        auto editor = std::make_unique<EditorDocument>(VEKR_DATA_DIR);
        editor->setLogSink(&mLog);
        return editor;
    }

    /// A layout file with the given settings and page numbers, naming mapFile.
    std::string writeLayout(const std::string& name, const LayoutSettings& settings,
                            const std::string& mapFile, int pageCount = 1, int currentPage = 1) {
        LayoutDocument doc;
        doc.setMapFile(mapFile);
        doc.setSettings(settings);
        doc.setPageCount(pageCount);
        doc.setCurrentPage(currentPage);
        // One 20 by 20 box centred on the origin on page 1 gives every written layout a shape to
        // count and log.
        doc.add(std::make_unique<BoxShape>(LayoutRect(-10, 10, 10, -10)))->setPage(1);
        std::string error;
        // EXPECT rather than ASSERT, since a fatal gtest assertion can only be used in a function
        // returning void.
        EXPECT_TRUE(LayoutFile::saveDocument(doc, path(name), &error)) << error;
        return path(name);
    }

    // Each value lies inside the ranges the refusal test checks: base -512 within -2048 to 15000,
    // maximum 3200 within -2048 to 16000.
    static LayoutSettings goodSettings() {
        LayoutSettings s;
        s.baseHeight = -512;
        s.setMaxHeight(3200.0f);
        s.keepAspectRatio = 1;
        s.cellName = "Test";
        return s;
    }
};

TEST_F(EditorDocumentTest, importSizesThePageFromThePreviewAndKeepsItInMemory) {
    auto editor = makeEditor();
    // The working folder is remembered to check the import leaves no tmp.bmp file behind in it.
    const fs::path before = fs::current_path();
    std::string error;
    ASSERT_TRUE(editor->importMap(kDem, ImportSettings{}, &error)) << error;
    const LayoutDocument& doc = *editor->layout();
    const MapGenerator& map = *editor->map();
    ASSERT_FALSE(doc.previewImage().isNull());
    EXPECT_EQ(doc.pageWidth(), doc.previewImage().width());
    EXPECT_EQ(doc.pageHeight(), doc.previewImage().height());
    // 7 x 5 cells: a preview one pixel short of the node counts.
    EXPECT_EQ(doc.pageWidth(), map.nodeCountX() - 1);
    EXPECT_EQ(doc.pageHeight(), map.nodeCountY() - 1);
    EXPECT_EQ(doc.mapFile(), "jacksboro_fault_dem.tif");
    EXPECT_EQ(editor->mapPath(), fs::path(kDem).lexically_normal().string());
    // Default ImportSettings give a base of -2048, a maximum of 16000 and the map's own height
    // limits.
    EXPECT_EQ(doc.settings().baseHeight, -2048);
    EXPECT_EQ(doc.settings().maxHeight(), 16000.0f);
    EXPECT_EQ(doc.settings().useMapHeightLimits, 1);
    EXPECT_EQ(doc.settings().cellsX, 7);
    EXPECT_EQ(doc.settings().cellsY, 5);
    EXPECT_TRUE(doc.isModified());
    EXPECT_FALSE(fs::exists(before / "tmp.bmp"));
    // The editor's own lines, then the map generator's import lines and the
    // layout's page size through the same sink: the trace as detail, the
    // import's outcome as one sentence of its own.
    EXPECT_EQ(mLog.lines(LogLevel::Info),
              std::vector<std::string>{"Imported jacksboro_fault_dem.tif: 403 \u00d7 344 samples "
                                       "\u2192 7 \u00d7 5 cells, heights 236 to 1,076 \u2192 1,968 "
                                       "to 8,592 game units."});
    // The detail lines are the map generator's trace, in the order it writes them.
    const std::vector<std::string> expected = {
        "Is import map",
        "MAP SETTINGS base:-2048 cells:0 x 0 autoh:1 inv:0 maxh:16000.000000 selev:1 smoo:0",
        "SHOWELE: 1",
        "SMOOTH: 0",
        "Map is in FLOAT mode ",
        "ORIG SPACING X 0.000835406 Y 0.000835763",
        "OMIN1 236 OMAX1 1076",
        "SCALE 1 OMIN 236 OMAX 1076",
        "SCALE 1 NMIN 236 NMAX 1076",
        "DIM 403 x 344",
        "BRACKET 414.000000 1074.000000 246.000000",
        "SIZE 447 x 319"};
    EXPECT_EQ(mLog.lines(LogLevel::Detail), expected);
}

// A map wider than an overview may be (65 cells: 4159 preview pixels) keeps
// no picture of its own size: the layout holds the size, the editor a
// picture drawn in tiles whose pixels are the generator's preview's.
TEST_F(EditorDocumentTest, aWideMapIsDrawnInTilesWithThePreviewsPixels) {
    auto editor = makeEditor();
    ImportSettings settings;
    settings.cellsX = 65;
    settings.cellsY = 2;
    settings.keepAspectRatio = false;
    std::string error;
    ASSERT_TRUE(editor->importMap(kDem, settings, &error)) << error;
    const LayoutDocument& doc = *editor->layout();
    MapGenerator& map = *editor->map();
    EXPECT_TRUE(doc.previewImage().isNull());
    // Each cell is 64 preview pixels, one short as in the previous test: 65 × 64 − 1 = 4159 wide,
    // 2 × 64 − 1 = 127 high.
    EXPECT_EQ(doc.pageWidth(), 65 * 64 - 1);
    EXPECT_EQ(doc.pageHeight(), 2 * 64 - 1);
    ASSERT_NE(editor->previewPicture(), nullptr);
    ASSERT_NE(editor->reliefPicture(), nullptr);
    MapPicture& picture = *editor->previewPicture();
    // At overview level 1 the overview is half the cells' size: 65 × 64 / 2 = 2080 wide, 2 × 64 /
    // 2 = 64 high.
    EXPECT_EQ(picture.overviewLevel(), 1);
    // The overview of a picture larger than it comes in the background.
    EXPECT_EQ(picture.overview().size(), QSize(2080, 64));
    // After the import the generator holds no whole preview bitmap; the next lines render one only
    // to compare against.
    EXPECT_EQ(map.previewBitmap().size(), 0u);

    map.renderPreview(1.0f);
    const QImage whole = previewImageFromBitmap(map.previewBitmap());
    ASSERT_EQ(whole.size(), picture.size());
    // Each tile must equal the same region of the whole rendered preview, so tiles carry the
    // generator's pixels unscaled.
    for (const int column : {0, 7, 16}) {
        const QImage tile = picture.tile(0, column, 0);
        EXPECT_EQ(tile, whole.copy(column * MapPicture::kTileSize, 0, tile.width(), tile.height()))
            << column;
    }
}

TEST_F(EditorDocumentTest, openAndSaveSayWhatTheyDidInASentence) {
    auto editor = makeEditor();
    std::string error;
    // The data folder's sample layout holds 8 shapes over the test elevation map.
    ASSERT_TRUE(editor->openLayoutAndMap(std::string(VEKR_DATA_DIR) + "/sample/demo.lay", &error))
        << error;
    EXPECT_EQ(mLog.lines(LogLevel::Info).back(),
              "Opened demo.lay: 8 shapes over jacksboro_fault_dem.tif.");
    ASSERT_TRUE(editor->saveLayout(path("copy.lay"), &error)) << error;
    EXPECT_EQ(mLog.lines(LogLevel::Info).back(), "Saved copy.lay: 8 shapes.");
}

TEST_F(EditorDocumentTest, failedImportLeavesAnEmptyLayoutAndSaysWhy) {
    auto editor = makeEditor();
    const std::string missing = path("missing.tif");
    std::string error;
    EXPECT_FALSE(editor->importMap(missing, ImportSettings{}, &error));
    // The error joins the path, the system's reason and a hint at what to do.
    EXPECT_EQ(error, "Could not import " + missing +
                         ": cannot open the file: No such file or directory. Choose an elevation "
                         "map in one of the formats Import Map lists");
    // A failed import still leaves a layout, with a zero page and no map path.
    ASSERT_TRUE(editor->hasLayout());
    EXPECT_EQ(editor->layout()->pageWidth(), 0);
    EXPECT_EQ(editor->layout()->pageHeight(), 0);
    EXPECT_TRUE(editor->mapPath().empty());
}

TEST_F(EditorDocumentTest, saveCloseReopenGivesTheSameShapesAndSettings) {
    auto editor = makeEditor();
    std::string error;
    ASSERT_TRUE(editor->importMap(kDem, ImportSettings{}, &error)) << error;
    LayoutDocument& doc = *editor->layout();
    auto* rect = doc.add(std::make_unique<BoxShape>(LayoutRect(-100, 50, -20, -30)));
    // A rule of the data folder's rules.xml: the export re-links shapes by
    // name and detaches those whose rule does not exist.
    rect->attachRule(2, "New Rule");
    auto poly = std::make_unique<PolyShape>();
    poly->setPoints({QPoint(0, 0), QPoint(40, 10), QPoint(20, 60)});
    doc.add(std::move(poly));
    // The export's cell name and two numbers are kept with the layout; after reopening,
    // proposedExport gives them back.
    editor->beginExport({"Saved Cell", -3, 4});
    const LayoutSettings settings = doc.settings();
    const QSize page(doc.pageWidth(), doc.pageHeight());

    const std::string file = path("saved.lay");
    ASSERT_TRUE(editor->saveLayout(file, &error)) << error;
    // A successful save clears the layout's modified flag.
    EXPECT_FALSE(doc.isModified());
    editor->closeLayout();
    EXPECT_FALSE(editor->hasLayout());

    ASSERT_TRUE(editor->openLayoutAndMap(file, &error)) << error;
    const LayoutDocument& reopened = *editor->layout();
    EXPECT_TRUE(editor->mapProblem().empty()) << editor->mapProblem();
    EXPECT_EQ(editor->mapPath(), fs::path(kDem).lexically_normal().string());
    EXPECT_EQ(reopened.settings(), settings);
    EXPECT_EQ(QSize(reopened.pageWidth(), reopened.pageHeight()), page);
    ASSERT_EQ(reopened.objectCount(), 2);
    EXPECT_EQ(reopened.objects()[0]->kind(), ShapeKind::Box);
    EXPECT_EQ(reopened.objects()[0]->position(), LayoutRect(-100, 50, -20, -30));
    EXPECT_EQ(reopened.objects()[0]->ruleIndex(), 2);
    EXPECT_EQ(reopened.objects()[0]->ruleName(), "New Rule");
    EXPECT_EQ(reopened.objects()[1]->kind(), ShapeKind::Poly);
    // A polygon's position is its points' bounding box: x from 0 to 40, y from 0 to 60, with top
    // the larger y, so LayoutRect(0, 60, 40, 0).
    EXPECT_EQ(reopened.objects()[1]->position(), LayoutRect(0, 60, 40, 0));
    const ExportSettings proposed = editor->proposedExport();
    EXPECT_EQ(proposed, (ExportSettings{"Saved Cell", -3, 4}));
}

TEST_F(EditorDocumentTest, theMapIsLookedUpBesideTheLayout) {
    fs::copy_file(kDem, path("hills.tif"));
    // The layout names the map by file name only, so the editor finds it in the layout's own
    // folder.
    const std::string layout = writeLayout("beside.lay", goodSettings(), "hills.tif");
    auto editor = makeEditor();
    std::string error;
    ASSERT_TRUE(editor->openLayoutAndMap(layout, &error)) << error;
    EXPECT_EQ(editor->mapPath(), path("hills.tif"));
    EXPECT_GT(editor->layout()->pageWidth(), 0);
    // The layout's own settings are kept: base -512, not the import default of -2048.
    EXPECT_EQ(editor->layout()->settings().baseHeight, -512);
}

TEST_F(EditorDocumentTest, theLayoutsOwnLinesReachTheEditorsSinkInOrder) {
    fs::copy_file(kDem, path("hills.tif"));
    const std::string layout = writeLayout("logged.lay", goodSettings(), "hills.tif");
    auto editor = makeEditor();
    // Stdout is captured to show the trace lines go to the sink and not to the console.
    testing::internal::CaptureStdout();
    std::string error;
    ASSERT_TRUE(editor->openLayoutAndMap(layout, &error)) << error;
    LayoutDocument& doc = *editor->layout();
    const int rule = 2;
    const std::string name = editor->map()->rules()->ruleName(rule);
    doc.objects()[0]->attachRule(rule, name);
    const bool written = editor->writePlugin(path("logged.esp"), &error);
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(written) << error;

    // Opening, sizing the page from the imported map, then the shape's rule:
    // info lines in the editor's sink (the log panel), none on the console.
    const int w = doc.pageWidth(), h = doc.pageHeight();
    // The shape is logged twice: as stored, at -10, 10, 10, -10, and then moved by half the page,
    // left w / 2 − 10 and top h / 2 + 10.
    const std::vector<std::string> ours = {
        "CDrawDoc::OnOpenDocument", formatText("SIZE %d x %d", w, h),
        formatText("OBJECT rule %d (%s) POS L -10 T 10 R 10 B -10", rule, name.c_str()),
        formatText("OBJECT rule %d (%s) POS L %f T %f R %f B %f", rule, name.c_str(),
                   double(w / 2 - 10), double(h / 2 + 10), double(w / 2 + 10), double(h / 2 - 10))};
    std::vector<std::string> seen;
    // The sink holds other lines as well, so only these four are picked out, checked to be detail
    // lines and kept in order.
    for (const auto& entry : mLog.entries())
        if (std::find(ours.begin(), ours.end(), entry.line) != ours.end()) {
            EXPECT_EQ(entry.level, LogLevel::Detail) << entry.line;
            seen.push_back(entry.line);
        }
    EXPECT_EQ(seen, ours);
    EXPECT_EQ(printed.find("OBJECT rule"), std::string::npos) << printed;
    EXPECT_EQ(printed.find(ours[1]), std::string::npos) << printed;
}

TEST_F(EditorDocumentTest, aLayoutWhoseMapIsMissingOpensWithoutAMapAndSaysWhy) {
    const std::string layout = writeLayout("lost.lay", goodSettings(), "nowhere.tif");
    auto editor = makeEditor();
    std::string error;
    ASSERT_TRUE(editor->openLayoutAndMap(layout, &error)) << error;
    // The layout opens, but mapProblem names the missing map and the way to load it again.
    EXPECT_EQ(editor->mapProblem(),
              "Could not import " + path("nowhere.tif") +
                  ": the file does not exist. Open the layout's map from where it is now with "
                  "Import Map");
    // Without a map the page is 0 wide, yet the layout's one shape is kept.
    EXPECT_EQ(editor->map()->heightGrid(), nullptr);
    EXPECT_EQ(editor->layout()->pageWidth(), 0);
    EXPECT_EQ(editor->layout()->objectCount(), 1);
    // Exporting with no map is refused before any file is written.
    EXPECT_FALSE(editor->writePlugin(path("x.esp"), &error));
    EXPECT_NE(error.find("no map to export"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(path("x.esp")));
}

TEST_F(EditorDocumentTest, layoutsOutsideTheDialogRangesAreRefused) {
    struct Case {
        const char* name;
        void (*change)(LayoutSettings&);
        int pageCount;
        int currentPage;
        const char* message;
    };
    // Each case puts one value just outside its range, or sets the page count or current page so
    // the pages are out of range.
    const Case cases[] = {
        {"cellsX", [](LayoutSettings& s) { s.cellsX = 501; }, 1, 1,
         "the number of cells in X is 501; it must be from 0 to 500"},
        {"cellsY", [](LayoutSettings& s) { s.cellsY = -1; }, 1, 1,
         "the number of cells in Y is -1; it must be from 0 to 500"},
        {"base", [](LayoutSettings& s) { s.baseHeight = -2049; }, 1, 1,
         "the baseline height is -2049; it must be from -2048 to 15000"},
        {"max", [](LayoutSettings& s) { s.setMaxHeight(16001.0f); }, 1, 1,
         "the maximum height is 16001; it must be from -2048 to 16000"},
        {"page", [](LayoutSettings&) {}, 1, 2, "the current page is 2; it must be from 1 to 1"},
        {"pages", [](LayoutSettings&) {}, 0, 1, "the page count is 0; it must be at least 1"},
        {"origin X", [](LayoutSettings& s) { s.cellOriginX = 51; }, 1, 1,
         "the cell origin X is 51; it must be from -50 to 50"},
        {"origin Y", [](LayoutSettings& s) { s.cellOriginY = INT32_MIN; }, 1, 1,
         "the cell origin Y is -2147483648; it must be from -50 to 50"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LayoutSettings s = goodSettings();
        c.change(s);
        const std::string layout =
            writeLayout(std::string(c.name) + ".lay", s, "", c.pageCount, c.currentPage);
        auto editor = makeEditor();
        std::string error;
        EXPECT_FALSE(editor->openLayout(layout, &error));
        // The refusal is prefixed by the layout's path.
        EXPECT_EQ(error, layout + ": " + c.message);
        // A refused layout leaves the editor with no layout at all.
        EXPECT_FALSE(editor->hasLayout());
    }
}

TEST(DataFolder, isFoundBesideTheProgramInTheBuildTree) {
    // Tests run from build/tests/ui, two folders below the build's data
    // folder, as vekr is from build/src/app.
    EXPECT_EQ(fs::path(findDataFolder()), fs::canonical(VEKR_DATA_DIR));
}

TEST_F(EditorDocumentTest, aLoadCancelledOrThrownBringsBackTheLayoutOpenBefore) {
    const std::string demo = std::string(VEKR_DATA_DIR) + "/sample/demo.lay";
    struct Case {
        const char* name;
        bool open;   // Open Layout, else Import Map
        bool cancel; // stopped through progress, else out of memory
        // The stage whose progress says stop; null: the first report.
        const char* stopAt = nullptr;
    };
    const Case cases[] = {
        {"import cancelled", false, true},
        {"import cancelled while the map picture is made", false, true, "preview"},
        {"import out of memory", false, false},
        {"open cancelled", true, true},
        {"open out of memory", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto editor = makeEditor();
        std::string error;
        // The sample layout and its map are opened first, as the state a failed load must bring
        // back.
        ASSERT_TRUE(editor->openLayoutAndMap(demo, &error)) << error;
        LayoutDocument* before = editor->layout();
        const MapGenerator* map = editor->map();
        const std::string mapPath = editor->mapPath();
        // Marking the layout modified and the rules changed shows the restore keeps these flags
        // rather than resetting them.
        before->setModified(true);
        editor->layout()->history().markChangedOutside(UndoStep::RulesPart);

        std::string file = kDem;
        // Open Layout replaces the layout first and then loads its map from mapToLoad; Import Map
        // starts with beginImport and loads the test elevation map.
        if (c.open) {
            ASSERT_TRUE(editor->openLayout(demo, &error)) << error;
            file = editor->mapToLoad();
        } else {
            editor->beginImport(ImportSettings{});
        }
        // A new layout has taken the old one's place before the map is loaded.
        ASSERT_NE(editor->layout(), before);
        if (c.cancel) {
            const std::string_view stopAt = c.stopAt ? c.stopAt : "";
            const bool loaded =
                editor->loadMap(file, [stopAt](std::string_view stage, int64_t, int64_t) {
                    // With no stopAt, the first report returns false; with "preview", every other
                    // stage goes on and the first "preview" report stops the load.
                    return !stopAt.empty() && stage != stopAt;
                });
            EXPECT_FALSE(loaded);
            EXPECT_TRUE(editor->loadCancelled());
            std::string message;
            EXPECT_FALSE(c.open ? editor->finishOpen(loaded, &message)
                                : editor->finishImport(file, loaded, &message));
            // Cancelling an open and cancelling an import give the same message, naming the map
            // file.
            EXPECT_EQ(message, "Import of " + file + " was cancelled");
        } else {
            // Out of memory leaves loadMap as the exception itself; the caller then calls
            // restoreLayoutBeforeLoad.
            EXPECT_THROW(editor->loadMap(file,
                                         [](std::string_view, int64_t, int64_t) -> bool {
                                             throw std::bad_alloc();
                                         }),
                         std::bad_alloc);
            editor->restoreLayoutBeforeLoad();
        }
        // The same pointers come back, so the layout and map open before are restored, not
        // rebuilt.
        EXPECT_EQ(editor->layout(), before);
        EXPECT_EQ(editor->map(), map);
        EXPECT_EQ(editor->layoutPath(), fs::path(demo).lexically_normal().string());
        EXPECT_EQ(editor->mapPath(), mapPath);
        EXPECT_NE(editor->map()->heightGrid(), nullptr);
        EXPECT_EQ(before->objectCount(), 8);
        EXPECT_TRUE(before->isModified());
        EXPECT_TRUE(editor->rulesModified());
    }
}

TEST_F(EditorDocumentTest, anExportThatThrowsWritesNothingAndTheNextExportIsTheSame) {
    auto editor = makeEditor();
    std::string error;
    ASSERT_TRUE(editor->openLayoutAndMap(std::string(VEKR_DATA_DIR) + "/sample/demo.lay", &error))
        << error;
    // The first export uses the proposed settings, and its file is the reference the last export
    // must match.
    editor->beginExport(editor->proposedExport());
    ASSERT_TRUE(editor->writePlugin(path("first.esp"), &error)) << error;
    // Out of memory in the rules, and again among the cells, with the
    // plug-in half written.
    for (const char* stage : {"rules", "export"}) {
        SCOPED_TRACE(stage);
        // The callback throws at the second report of the chosen stage, once the export has begun
        // that stage.
        const auto failing = [stage](std::string_view at, int64_t done, int64_t) {
            if (at == stage && done >= 1)
                throw std::bad_alloc();
            return true;
        };
        EXPECT_THROW(editor->writePlugin(path("failed.esp"), &error, failing), std::bad_alloc);
        std::vector<std::string> files;
        // Only first.esp is in the folder, so a failed export leaves no file, whole or partly
        // written.
        for (const auto& entry : fs::directory_iterator(mDir))
            files.push_back(entry.path().filename().string());
        EXPECT_EQ(files, std::vector<std::string>{"first.esp"});
    }
    ASSERT_TRUE(editor->writePlugin(path("second.esp"), &error)) << error;
    // Equal bytes show the failed exports changed nothing the next export uses.
    EXPECT_TRUE(read(path("first.esp")) == read(path("second.esp")));
}

} // namespace

namespace {

// Editors here save rules into the test's own folder instead of the build's data folder.
class RuleSaveTest : public EditorDocumentTest {
protected:
    /// An editor over a data folder of the test's own, holding copies of the
    /// build's rule and catalogue files.
    std::unique_ptr<EditorDocument> editorWithOwnData() {
        for (const char* name : {"rules.xml", "object.xml"})
            fs::copy_file(fs::path(VEKR_DATA_DIR) / name, mDir / name);
        auto editor = std::make_unique<EditorDocument>(mDir.string());
        editor->setLogSink(&mLog);
        // newLayout gives the editor a layout to save.
        editor->newLayout();
        return editor;
    }
};

TEST_F(RuleSaveTest, saveLayoutWritesTheRulesBesideAndClearsTheChangedFlag) {
    auto editor = editorWithOwnData();
    RuleSet& rules = *editor->map()->rules();
    const std::string before = read(path("rules.xml"));
    rules.newRule("Saved With The Layout");
    // Marking the rules part changed is what makes saveLayout write rules.xml.
    editor->layout()->history().markChangedOutside(UndoStep::RulesPart);
    std::string error;
    ASSERT_TRUE(editor->saveLayout(path("a.lay"), &error)) << error;
    EXPECT_FALSE(editor->rulesModified());
    const std::string after = read(path("rules.xml"));
    EXPECT_NE(after.find("name=\"Saved With The Layout\""), std::string::npos);
    // Everything before the closing tag is unchanged: the new rule is added after the existing
    // rules.
    EXPECT_EQ(after.substr(0, before.size() - std::string("</ruledata>\n").size()),
              before.substr(0, before.size() - std::string("</ruledata>\n").size()));
    // Nothing but the files themselves is left in the folder.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(mDir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    // The folder holds only the saved layout and the two data files, so the save leaves nothing
    // else behind.
    EXPECT_EQ(names, (std::vector<std::string>{"a.lay", "object.xml", "rules.xml"}));
}

TEST_F(EditorDocumentTest, saveAsOfALayoutWithoutItsMapKeepsNamingTheSameMap) {
    struct Case {
        const char* target;  // in the test's folder
        const char* mapName; // the name the saved layout holds
        bool saved;
    };
    // mapName is the same map written relative to the saved layout's folder: from b/c/copy.lay,
    // a/maps/missing.tif is ../../a/maps/missing.tif.
    const Case cases[] = {
        {"a/copy.lay", "maps/missing.tif", true},
        {"a/maps/copy.lay", "missing.tif", true},
        {"b/copy.lay", "../a/maps/missing.tif", true},
        {"b/c/copy.lay", "../../a/maps/missing.tif", true},
        {"nowhere/copy.lay", "maps/missing.tif", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        // Each case starts from an empty folder holding only a, a/maps, b and b/c.
        fs::remove_all(mDir);
        for (const char* folder : {"a/maps", "b/c"})
            fs::create_directories(mDir / folder);
        const std::string original =
            writeLayout("a/original.lay", goodSettings(), "maps/missing.tif");
        auto editor = makeEditor();
        std::string error;
        ASSERT_TRUE(editor->openLayoutAndMap(original, &error)) << error;
        ASSERT_FALSE(editor->mapProblem().empty());
        // mapToLoad is the map's full path; no save may change it, whatever name the layout now
        // holds.
        const std::string map = editor->mapToLoad();

        EXPECT_EQ(editor->saveLayout(path(c.target), &error), c.saved) << error;
        EXPECT_EQ(editor->layout()->mapFile(), c.saved ? c.mapName : "maps/missing.tif");
        EXPECT_EQ(editor->mapToLoad(), map);
        if (!c.saved)
            continue;
        auto reopened = makeEditor();
        ASSERT_TRUE(reopened->openLayout(path(c.target), &error)) << error;
        EXPECT_EQ(reopened->layout()->mapFile(), c.mapName);
        EXPECT_EQ(reopened->mapToLoad(), map);
        // Saved beside the old file, the layout is written as it was read.
        if (std::string(c.mapName) == "maps/missing.tif") {
            EXPECT_TRUE(read(path(c.target)) == read(original));
        }
    }
}

TEST_F(RuleSaveTest, unchangedRulesAreNotWrittenSoEditsMadeElsewhereStay) {
    auto editor = editorWithOwnData();
    // Another program changes the rule file while the layout is open.
    const std::string elsewhere = read(path("rules.xml")) + "<!-- changed elsewhere -->\n";
    // Rewriting rules.xml stands for another program changing it while this editor holds its
    // rules.
    write("rules.xml", elsewhere);
    std::string error;
    ASSERT_TRUE(editor->saveLayout(path("a.lay"), &error)) << error;
    ASSERT_TRUE(editor->saveLayout(path("b.lay"), &error)) << error;
    // Neither save marked the rules changed, so neither wrote rules.xml and the outside change
    // stays.
    EXPECT_EQ(read(path("rules.xml")), elsewhere);

    // Once changed here, the rules are written with the next save only.
    editor->map()->rules()->newRule("Changed Here");
    editor->layout()->history().markChangedOutside(UndoStep::RulesPart);
    ASSERT_TRUE(editor->saveLayout(path("a.lay"), &error)) << error;
    EXPECT_NE(read(path("rules.xml")).find("name=\"Changed Here\""), std::string::npos);
    write("rules.xml", elsewhere);
    // The save that wrote the rules cleared the changed mark, so this save leaves the file alone
    // again.
    ASSERT_TRUE(editor->saveLayout(path("a.lay"), &error)) << error;
    EXPECT_EQ(read(path("rules.xml")), elsewhere);
}

TEST_F(RuleSaveTest, aFailedSaveLeavesTheLayoutAndTheRulesAsTheyWere) {
    struct Case {
        const char* name;
        bool rulesChanged;
        std::function<void(const fs::path& dir)> breakIt;
        const char* target; // the layout's new name, in the test's folder
        const char* message;
        bool rulesStillModified;
    };
    const Case cases[] = {
        {"rules.xml replaced by a folder", true,
         [](const fs::path& dir) {
             // A folder with the file's name makes writing rules.xml fail.
             fs::remove(dir / "data/rules.xml");
             fs::create_directory(dir / "data/rules.xml");
         },
         "a.lay", "The changed rules could not be written to ", true},
        {"data folder gone", true, [](const fs::path& dir) { fs::remove_all(dir / "data"); },
         "a.lay", "The changed rules could not be written to ", true},
        // The rules go first; written, they stay marked changed while the
        // layout is not saved, and go out again with the next save.
        {"layout folder missing", true, [](const fs::path&) {}, "missing/a.lay", "missing/a.lay",
         true},
        {"layout folder missing, rules unchanged", false, [](const fs::path&) {}, "missing/a.lay",
         "missing/a.lay", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(mDir);
        fs::create_directories(mDir / "data");
        for (const char* name : {"rules.xml", "object.xml"})
            fs::copy_file(fs::path(VEKR_DATA_DIR) / name, mDir / "data" / name);
        // The data folder is a subfolder of the test folder, so breaking it leaves the layout's
        // folder in place.
        auto editor = std::make_unique<EditorDocument>((mDir / "data").string());
        editor->setLogSink(&mLog);
        ASSERT_TRUE(editor->openLayout(writeLayout("before.lay", goodSettings(), ""), nullptr));
        editor->layout()->setModified(true);
        if (c.rulesChanged) {
            editor->map()->rules()->newRule("Not Lost");
            editor->layout()->history().markChangedOutside(UndoStep::RulesPart);
        }
        // The folder is broken after the editor has read its rules and opened the layout.
        c.breakIt(mDir);

        std::string error;
        EXPECT_FALSE(editor->saveLayout(path(c.target), &error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        // A failed save writes no layout file and keeps the old path, title and modified flag.
        EXPECT_FALSE(fs::exists(path(c.target)));
        EXPECT_EQ(editor->layoutPath(), path("before.lay"));
        EXPECT_EQ(editor->title(), "before.lay");
        EXPECT_TRUE(editor->layout()->isModified());
        // The rules stay marked changed when they were changed before the failed save; otherwise
        // they stay unmarked.
        EXPECT_EQ(editor->rulesModified(), c.rulesStillModified);
    }
}

} // namespace
