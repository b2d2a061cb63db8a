// The export driver: file layout, cell order, numbering, log lines, the
// template, and what happens when something is missing.

#include "exporttesting.h"

#include "rules/ruleset.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace exporttesting;

namespace {

// Runs exportPlugin with stdout and stderr captured, so the console stays quiet, and puts its
// success into ok. It hands the stderr text out only when errors is given and returns the stdout
// text, which is the export's log that several tests compare line by line.
std::string runExport(MapGenerator& map, const fs::path& out, bool& ok,
                      std::string* errors = nullptr) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ok = map.exportPlugin(out.string());
    const std::string err = testing::internal::GetCapturedStderr();
    if (errors)
        *errors = err;
    return testing::internal::GetCapturedStdout();
}

void writeFile(const fs::path& path, const std::string& text) {
    // Binary mode writes the text byte for byte, with no newline translation, so the copy checks
    // on the template and the old plug-ins compare exactly.
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// A rule engine with a catalogue of two entries.
RuleSet* catalogue(const fs::path& folder) {
    // Lists texture "a" and object "tree", so a test can place names both inside and outside the
    // catalogue. The RuleSet is handed back as a raw pointer, and the tests pass it straight to
    // setRules.
    const fs::path objects = folder / "object.xml";
    writeFile(objects,
              "<?xml version=\"1.0\"?>\n<objectdata>\n"
              "<object type=\"Texture\" name=\"a\" value=\"Tx_a.tga\"></object>\n"
              "<object type=\"Tree\" name=\"tree\" value=\"f\\tree.nif\" maxz=\"10\"></object>\n"
              "</objectdata>\n");
    auto* rules = new RuleSet;
    EXPECT_TRUE(rules->loadObjects(objects.string().c_str()));
    return rules;
}

TEST(ExportPlugin, twoByTwoMapAtMinusOneWritesCellsSouthToNorthNumberingReferencesFrom1) {
    MapGenerator map;
    // A 2 x 2 map from cell (-1, -1): CELL and LAND records come south row first and west to east
    // within a row, which gives expectedGrid (-1,-1), (0,-1), (-1,0), (0,0). After the template
    // the file holds one STAT for "tree" and then four CELL, LAND pairs.
    buildMap(map, 2, 2, [](int, int) { return 0; });
    originalLandBytes(map);
    map.settings().cellOriginX = -1;
    map.settings().cellOriginY = -1;
    map.settings().cellName = "Vale";
    // One reference per cell: the running number goes 1 to 4.
    for (int n = 0; n < 4; ++n)
        map.placementStore()->add(
            object("tree", (n % 2) * 8192.0 + 100.0, (n / 2) * 8192.0 + 100.0));
    const fs::path out = scratchFolder("order") / "out.esp";
    bool ok = false;
    runExport(map, out, ok);
    ASSERT_TRUE(ok);
    const auto bytes = readFile(out);
    const auto prefix = templateBytes();
    ASSERT_GE(bytes.size(), prefix.size());
    const auto rs = records(bytes, prefix.size());
    ASSERT_EQ(rs.size(), 1u + 8u);
    EXPECT_EQ(rs[0].tag, "STAT");
    const int expectedGrid[4][2] = {{-1, -1}, {0, -1}, {-1, 0}, {0, 0}};
    for (int n = 0; n < 4; ++n) {
        const Record& cell = rs[size_t(1 + 2 * n)];
        const Record& land = rs[size_t(2 + 2 * n)];
        ASSERT_EQ(cell.tag, "CELL");
        ASSERT_EQ(land.tag, "LAND");
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(cell.sub("NAME")->data.data())),
                  "Vale");
        const auto& data = cell.sub("DATA")->data;
        ASSERT_EQ(data.size(), 12u);
        EXPECT_EQ(i32(&data[0]), 2);
        EXPECT_EQ(i32(&data[4]), expectedGrid[n][0]);
        EXPECT_EQ(i32(&data[8]), expectedGrid[n][1]);
        EXPECT_EQ(cell.sub("RGNN"), nullptr);
        EXPECT_EQ(i32(cell.sub("NAM0")->data.data()), 1); // the cell's reference count
        // The running reference number goes in writing order across cells, so the n-th cell's only
        // FRMR is n + 1.
        EXPECT_EQ(i32(cell.sub("FRMR")->data.data()), 1 + n);
        const auto& intv = land.sub("INTV")->data;
        EXPECT_EQ(i32(&intv[0]), expectedGrid[n][0]);
        EXPECT_EQ(i32(&intv[4]), expectedGrid[n][1]);
        EXPECT_EQ(i32(land.sub("DATA")->data.data()), 13);
        EXPECT_NE(land.sub("VTEX"), nullptr);
        EXPECT_EQ(land.sub("VCLR"), nullptr);
    }
}

// Cells are filled on several threads and written in order: the plug-in and
// the clamp count must not depend on how many threads did the filling.
TEST(ExportPlugin, theSameBytesWhateverTheNumberOfThreads) {
    // The bytes and clamp count of the first run (1 thread) are the reference, and the runs with 3
    // and 8 threads must match them exactly.
    const fs::path folder = scratchFolder("threads");
    std::vector<uint8_t> first;
    int64_t firstClamped = -1;
    for (int threads : {1, 3, 8}) {
        MapGenerator map;
        // Rough land with cliffs, so that some steps are clamped.
        buildMap(map, 5, 3, [](int x, int y) { return (x * 37 + y * 11) % 700 - 300; });
        map.setRules(catalogue(folder));
        map.setComputeNormals(true);
        map.setWorldMap(true);
        map.setExportThreads(threads);
        PlacementStore& store = *map.placementStore();
        // Only "a" is in the catalogue, so "b" and "c" take the rule's own value. Cycling the
        // three names by x + y spreads different textures over every cell.
        const char* names[] = {"a", "b", "c"};
        for (int y = 0; y < map.nodeCountY(); y += 3)
            for (int x = 0; x < map.nodeCountX(); x += 3)
                store.add(texture(names[(x + y) % 3], x, y));
        // Trees start every 7 nodes and sit 17 and 40 units off their node. They vary
        // slope-following rotation and scale so the per-object work differs between cells, and
        // every third column also adds a rock.
        for (int y = 1; y < map.nodeCountY(); y += 7) {
            for (int x = 2; x < map.nodeCountX(); x += 7) {
                auto tree = object("tree", x * 128.0 + 17.0, y * 128.0 + 40.0);
                tree->rotationXFollowsSlope = (x + y) % 2 == 0;
                tree->rotationYFollowsSlope = true;
                tree->scale = 0.5f + float(x % 5) * 0.25f;
                store.add(std::move(tree));
                if (x % 3 == 0)
                    store.add(object("rock", x * 128.0 + 90.0, y * 128.0 + 3.0));
            }
        }
        const fs::path out = folder / ("out" + std::to_string(threads) + ".esp");
        bool ok = false;
        runExport(map, out, ok);
        ASSERT_TRUE(ok) << threads << " threads";
        // The first pass only records, and it also requires some clamping so the clamp count is
        // really compared.
        if (first.empty()) {
            first = readFile(out);
            firstClamped = map.clampedVertexCount();
            EXPECT_GT(firstClamped, 0);
            continue;
        }
        EXPECT_EQ(readFile(out), first) << threads << " threads";
        EXPECT_EQ(map.clampedVertexCount(), firstClamped) << threads << " threads";
    }
}

TEST(ExportPlugin, templateComesFirstAndHeaderCountsTheRecordsAfterIt) {
    MapGenerator map;
    buildMap(map, 2, 1, [](int, int) { return 0; });
    map.placementStore()->add(texture("a", 1, 1));
    map.placementStore()->add(object("tree", 300.0, 300.0));
    const fs::path out = scratchFolder("header") / "out.esp";
    bool ok = false;
    runExport(map, out, ok);
    ASSERT_TRUE(ok);
    const auto bytes = readFile(out);
    const auto prefix = templateBytes();
    ASSERT_EQ(std::string(prefix.begin(), prefix.begin() + 4), "TES3");
    // Every template byte but the record count is copied unchanged.
    constexpr size_t kCount = 16 + 8 + 296;
    ASSERT_GT(bytes.size(), prefix.size());
    EXPECT_TRUE(std::equal(prefix.begin(), prefix.begin() + kCount, bytes.begin()));
    EXPECT_TRUE(std::equal(prefix.begin() + kCount + 4, prefix.end(), bytes.begin() + kCount + 4));
    // One texture and one object give one LTEX and one STAT, and the 2 x 1 map adds two CELL, LAND
    // pairs, which makes 6.
    EXPECT_EQ(u32(&bytes[kCount]), 1u + 1u + 4u); // LTEX, STAT, 2 x (CELL, LAND)
    EXPECT_EQ(records(bytes, prefix.size()).size(), 6u);
}

TEST(ExportPlugin, templateThatIsNoHeaderIsCopiedUnchanged) {
    const fs::path folder = scratchFolder("oddtemplate");
    // A template that does not start with a plug-in header still comes first, unchanged. With no
    // placements, only one CELL and one LAND follow it.
    writeFile(folder / "empty.esp", "not a header at all, but bytes all the same");
    MapGenerator map;
    buildMap(map, 1, 1, [](int, int) { return 0; });
    map.setDataDirectory(folder.string());
    bool ok = false;
    runExport(map, folder / "out.esp", ok);
    ASSERT_TRUE(ok);
    const auto bytes = readFile(folder / "out.esp");
    const std::string text = "not a header at all, but bytes all the same";
    ASSERT_GT(bytes.size(), text.size());
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + long(text.size())), text);
    const auto rs = records(bytes, text.size());
    ASSERT_EQ(rs.size(), 2u);
    EXPECT_EQ(rs[0].tag, "CELL");
}

TEST(ExportPlugin, nameOutsideTheCatalogueWithTwoValuesTakesThatOfItsFirstPlacement) {
    // Filed second but first in the store's order (row 2 before row 4).
    const fs::path folder = scratchFolder("twovalues");
    MapGenerator map;
    buildMap(map, 1, 1, [](int, int) { return 0; });
    map.setRules(catalogue(folder));
    map.placementStore()->add(object("Bush", 4 * 128.0, 4 * 128.0, "rule\\second.nif"));
    map.placementStore()->add(object("Bush", 10 * 128.0, 2 * 128.0, "rule\\first.nif"));
    bool ok = false;
    std::string errors;
    const std::string log = runExport(map, folder / "out.esp", ok, &errors);
    ASSERT_TRUE(ok);
    // Both Bush placements have no catalogue entry. The STAT takes the value of the one the store
    // orders first, which is first.nif, and the warning names that same value.
    EXPECT_NE(log.find("STAT Bush : rule\\first.nif\n"), std::string::npos) << log;
    EXPECT_NE(errors.find("writing the rule's value \"rule\\first.nif\""), std::string::npos)
        << errors;
}

TEST(ExportPlugin, logsTheListsInOrderAndLooksFilesUpInTheCatalogue) {
    const fs::path folder = scratchFolder("log");
    MapGenerator map;
    buildMap(map, 1, 1, [](int, int) { return 0; });
    map.setRules(catalogue(folder));
    map.placementStore()->add(texture("b", 3, 3, "Tx_b_rule.tga"));
    map.placementStore()->add(texture("a", 3, 3, "Tx_a_rule.tga"));
    map.placementStore()->add(object("tree", 500.0, 500.0, "rule\\tree.nif"));
    map.placementStore()->add(object("Bush", 600.0, 600.0, "rule\\bush.nif"));
    bool ok = false;
    std::string errors;
    const std::string log = runExport(map, folder / "out.esp", ok, &errors);
    ASSERT_TRUE(ok);
    // Each list is logged as its size and then its entries sorted by name ("Bush" sorts before
    // "tree" by byte value). A catalogue value wins over the rule's value: "a" logs Tx_a.tga and
    // "tree" logs f\tree.nif.
    EXPECT_EQ(log, "PTEXNAME SIZE 2\n"
                   "LTEXLIST SIZE 2\n"
                   "LTEX a : Tx_a.tga\n"
                   "LTEX b : Tx_b_rule.tga\n"
                   "PNAME SIZE 2\n"
                   "STATLIST SIZE 2\n"
                   "STAT Bush : rule\\bush.nif\n"
                   "STAT tree : f\\tree.nif\n");
    // One warning per name the catalogue does not list.
    EXPECT_EQ(errors, "Warning: texture \"b\" is not in the object catalogue; writing the rule's "
                      "value \"Tx_b_rule.tga\"\n"
                      "Warning: object \"Bush\" is not in the object catalogue; writing the "
                      "rule's value \"rule\\bush.nif\"\n");
    const auto rs = records(readFile(folder / "out.esp"), templateBytes().size());
    ASSERT_GE(rs.size(), 4u);
    // rs[0] is LTEX a, so rs[1] is LTEX b carrying the rule's file name, and rs[2] is the first
    // STAT, Bush.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(rs[1].sub("DATA")->data.data())),
              "Tx_b_rule.tga");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(rs[2].sub("MODL")->data.data())),
              "rule\\bush.nif");
}

TEST(ExportPlugin, withoutRulesWritesNoCatalogueRecordsAndZeroTextures) {
    MapGenerator map;
    buildMap(map, 1, 1, [](int, int) { return 0; });
    bool ok = false;
    const fs::path out = scratchFolder("norules") / "out.esp";
    const std::string log = runExport(map, out, ok);
    ASSERT_TRUE(ok);
    // Without rules all four lists are empty and the file holds just the cell's CELL and LAND.
    // VTEX is still written, as 512 zero bytes.
    EXPECT_EQ(log, "PTEXNAME SIZE 0\nLTEXLIST SIZE 0\nPNAME SIZE 0\nSTATLIST SIZE 0\n");
    const auto rs = records(readFile(out), templateBytes().size());
    ASSERT_EQ(rs.size(), 2u);
    EXPECT_EQ(rs[1].sub("VTEX")->data, std::vector<uint8_t>(512, 0));
}

TEST(ExportPlugin, secondExportInARowWritesNoTexturesOrReferences) {
    MapGenerator map;
    buildMap(map, 1, 1, [](int, int) { return 0; });
    map.placementStore()->add(texture("a", 1, 1));
    map.placementStore()->add(object("tree", 300.0, 300.0));
    const fs::path folder = scratchFolder("twice");
    bool ok = false;
    runExport(map, folder / "first.esp", ok);
    ASSERT_TRUE(ok);
    // The first export writes LTEX, STAT, CELL and LAND. It also empties the store, so the second
    // export has no texture and no reference.
    EXPECT_EQ(records(readFile(folder / "first.esp"), templateBytes().size()).size(), 4u);
    runExport(map, folder / "second.esp", ok);
    ASSERT_TRUE(ok);
    const auto rs = records(readFile(folder / "second.esp"), templateBytes().size());
    ASSERT_EQ(rs.size(), 2u);
    EXPECT_EQ(rs[0].tag, "CELL");
    EXPECT_EQ(rs[0].count("FRMR"), 0);
    EXPECT_EQ(rs[1].sub("VTEX")->data, std::vector<uint8_t>(512, 0));
}

TEST(ExportPlugin, earlierContentOfTheOutputNeverSurvivesAndNoTemporaryStays) {
    const fs::path folder = scratchFolder("overwrite");
    // The old file is far longer than any 1 x 1 export, so it would show if old bytes were kept.
    // The folder count afterwards proves no temporary file is left beside the output.
    writeFile(folder / "out.esp", std::string(200000, 'x'));
    MapGenerator map;
    buildMap(map, 1, 1, [](int, int) { return 0; });
    bool ok = false;
    runExport(map, folder / "out.esp", ok);
    ASSERT_TRUE(ok);
    const auto bytes = readFile(folder / "out.esp");
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "TES3");
    EXPECT_EQ(records(bytes, templateBytes().size()).size(), 2u);
    int files = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 1);
}

TEST(ExportPlugin, missingTemplateStopsBeforeWritingAnything) {
    const fs::path folder = scratchFolder("notemplate");
    writeFile(folder / "old.esp", "earlier plug-in");
    MapGenerator map;
    buildMap(map, 1, 1, [](int, int) { return 0; });
    map.placementStore()->add(texture("a", 1, 1));
    map.setDataDirectory((folder / "nowhere").string());
    bool ok = true;
    std::string errors;
    // A missing empty.esp stops the export before any log line, and the existing output stays as
    // it was.
    const std::string log = runExport(map, folder / "old.esp", ok, &errors);
    EXPECT_FALSE(ok);
    EXPECT_EQ(errors,
              "template plug-in empty.esp not found in " + (folder / "nowhere").string() + "\n");
    EXPECT_EQ(log, "");
    const auto bytes = readFile(folder / "old.esp");
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "earlier plug-in");
    runExport(map, folder / "new.esp", ok, &errors);
    EXPECT_FALSE(fs::exists(folder / "new.esp"));
    // The default folder is the current directory, named in full.
    map.setDataDirectory("");
    const fs::path here = fs::current_path();
    fs::current_path(folder);
    runExport(map, folder / "new.esp", ok, &errors);
    fs::current_path(here);
    EXPECT_FALSE(ok);
    EXPECT_EQ(errors, "template plug-in empty.esp not found in " + folder.string() + "\n");
    // The store was emptied all the same.
    std::vector<std::string> names;
    // textureNames prints to stdout, so its output is captured. An empty list shows the failed
    // exports still emptied the store.
    testing::internal::CaptureStdout();
    map.placementStore()->textureNames(names);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(names.empty());
}

TEST(ExportPlugin, referenceNumbersRunOverTheWholePluginInCellOrder) {
    MapGenerator map;
    buildMap(map, 3, 2, [](int, int) { return 0; });
    // Cell n (in writing order) gets n + 1 objects, none in cell 2; every
    // placement list sits on a node of its own.
    int placed = 0;
    // Cell n in writing order gets n + 1 trees, 128 units apart so each sits on its own node, and
    // cell 2 gets none. That makes 1 + 2 + 4 + 5 + 6 = 18 placed.
    for (int n = 0; n < 6; ++n) {
        if (n == 2)
            continue;
        for (int k = 0; k <= n; ++k) {
            map.placementStore()->add(
                object("tree", (n % 3) * 8192.0 + 200.0 + 128.0 * k, (n / 3) * 8192.0 + 300.0));
            ++placed;
        }
    }
    const fs::path out = scratchFolder("numbers") / "out.esp";
    bool ok = false;
    runExport(map, out, ok);
    ASSERT_TRUE(ok);
    const auto bytes = readFile(out);
    std::vector<int32_t> numbers;
    std::vector<int32_t> counts;
    for (const Record& r : records(bytes, templateBytes().size())) {
        if (r.tag != "CELL")
            continue;
        // A cell with no references may have no NAM0, and then it counts as 0. Each NAM0 must
        // equal the number of FRMR in its cell.
        counts.push_back(r.sub("NAM0") ? i32(r.sub("NAM0")->data.data()) : 0);
        EXPECT_EQ(counts.back(), r.count("FRMR"));
        for (int k = 0; k < r.count("FRMR"); ++k)
            numbers.push_back(i32(r.sub("FRMR", k)->data.data()));
    }
    EXPECT_EQ(counts, (std::vector<int32_t>{1, 2, 0, 4, 5, 6}));
    ASSERT_EQ(int(numbers.size()), placed);
    // The numbers run 1 to 18 with no gap and no restart per cell, so none is used twice.
    for (size_t k = 0; k < numbers.size(); ++k)
        EXPECT_EQ(numbers[k], int32_t(k + 1)) << k; // unique, in cell order, from 1
}

TEST(ExportPlugin, moreReferencesThanNumbersRefusesBeforeWritingAnything) {
    const fs::path folder = scratchFolder("toomany");
    writeFile(folder / "old.esp", "earlier plug-in");
    MapGenerator map;
    buildMap(map, 2, 1, [](int, int) { return 0; });
    // Trees at x 100, 3100, 6100, 9100 and 12100 all fall inside the 2 x 1 map, making 5
    // references against a limit of 4.
    for (int k = 0; k < 5; ++k)
        map.placementStore()->add(object("tree", 100.0 + 3000.0 * k, 100.0));
    map.setReferenceNumberLimit(4);
    bool ok = true;
    std::string errors;
    runExport(map, folder / "old.esp", ok, &errors);
    EXPECT_FALSE(ok);
    EXPECT_EQ(errors, "Error: the plug-in would hold 5 references, but a plug-in can number at "
                      "most 4 of its own; place fewer objects (a larger spacing or fewer rules) "
                      "or export a smaller map. " +
                          (folder / "old.esp").string() + " was not written\n");
    const auto bytes = readFile(folder / "old.esp");
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "earlier plug-in");
    EXPECT_FALSE(fs::exists(folder / "old.esp.vekr-tmp"));
    // Exactly at the limit is fine.
    for (int k = 0; k < 4; ++k)
        map.placementStore()->add(object("tree", 100.0 + 3000.0 * k, 100.0));
    runExport(map, folder / "old.esp", ok, &errors);
    EXPECT_TRUE(ok) << errors;
    // The default limit is 2^24 - 1, the largest reference number the decoding test accepts.
    EXPECT_EQ(MapGenerator::kMaxReferenceNumber, 16777215);
}

TEST(ExportPlugin, unwritableOutputFailsAndKeepsTheEarlierFile) {
    MapGenerator map;
    buildMap(map, 1, 1, [](int, int) { return 0; });
    const fs::path folder = scratchFolder("unwritable");
    bool ok = true;
    std::string errors;
    // The parent folder does not exist, so opening fails. The export must not create that folder.
    runExport(map, folder / "missing-folder" / "out.esp", ok, &errors);
    EXPECT_FALSE(ok);
    EXPECT_NE(errors.find("Can't open for writing"), std::string::npos);
    EXPECT_FALSE(fs::exists(folder / "missing-folder"));
}

TEST(ExportPlugin, exportWithoutAMapIsRefused) {
    MapGenerator map;
    bool ok = true;
    std::string errors;
    const fs::path folder = scratchFolder("nomap");
    // A MapGenerator with no imported heights is refused with a message naming the output, and no
    // file is made.
    runExport(map, folder / "out.esp", ok, &errors);
    EXPECT_FALSE(ok);
    EXPECT_EQ(errors, "Error: no map imported: import an elevation map before exporting " +
                          (folder / "out.esp").string() + "\n");
    EXPECT_FALSE(fs::exists(folder / "out.esp"));
}

// A rule engine that only records how it was asked to run a rule: the
// rule, the rectangle, the mask's origin, then the seed and the shape's place
// in the run that its cells' streams start from.
class RecordingRules : public RuleSet {
public:
    // Stores every argument as a double in call order: rule, xs, ye, xe, ys, the mask origin, the
    // run's seed and its shape. It returns true without placing anything.
    bool executeRuleByCells(PlacementStore&, const HeightGrid&, int rule, double xs, double ye,
                            double xe, double ys, int ox, int oy, const CellRun& run,
                            const ProgressCallback&) override {
        calls.push_back({double(rule), xs, ye, xe, ys, double(ox), double(oy), double(run.seed),
                         double(run.shape)});
        return true;
    }
    std::vector<std::vector<double>> calls;
};

TEST(ApplyRule, clampsToTheGridAndKeepsTheMaskOriginFromBeforeClamping) {
    MapGenerator map;
    buildMap(map, 2, 2, [](int, int) { return 0; });
    map.setSeed(77);
    auto* rules = new RecordingRules;
    map.setRules(rules);
    // On a 2 x 2 map of 128 x 128 nodes, -10.7 and -3.5 clamp to 0 and 200.9 and 300.2 clamp to
    // 128. The mask origin is the unclamped start truncated toward zero, giving -10 and -3.
    EXPECT_TRUE(map.applyRule(3, -10.7, 200.9, 300.2, -3.5));
    // Inside the grid the coordinates are only truncated: 117.9 becomes 117, 73.2 becomes 73,
    // 127.5 becomes 127 and 53.8 becomes 53. The origin is 117, 53, and as the run's second shape
    // it gets shape 1 with the same seed, 77.
    EXPECT_TRUE(map.applyRule(4, 117.9, 73.2, 127.5, 53.8));
    ASSERT_EQ(rules->calls.size(), 2u);
    EXPECT_EQ(rules->calls[0], (std::vector<double>{3, 0, 128, 128, 0, -10, -3, 77, 0}));
    EXPECT_EQ(rules->calls[1], (std::vector<double>{4, 117, 73, 127, 53, 117, 53, 77, 1}));
    // A new run counts its shapes from 0 again.
    map.resetPlacementStore();
    EXPECT_TRUE(map.applyRule(3, 0, 10, 10, 0));
    ASSERT_EQ(rules->calls.size(), 3u);
    EXPECT_EQ(rules->calls[2].back(), 0);
}

TEST(ApplyRule, withoutAMapOrRulesAppliesNothing) {
    MapGenerator map;
    // With no map there is nothing to apply, and once a map exists the missing rule set still
    // refuses.
    EXPECT_FALSE(map.applyRule(1, 0, 10, 10, 0));
    buildMap(map, 1, 1, [](int, int) { return 0; });
    EXPECT_FALSE(map.applyRule(1, 0, 10, 10, 0));
}

} // namespace
