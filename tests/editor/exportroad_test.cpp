// One layout exported through the window's road and through vekr-cli: the
// same plug-in, each shape applied the rule it names, even after the rule
// file was saved with numbers that moved.

#include "app/editor/editordocument.h"
#include "app/layoutexport/layoutexport.h"

#include "generator/mapgenerator.h"
#include "layout/model/boxshape.h"
#include "layout/model/layoutdocument.h"
#include "rules/ruleset.h"

#include "support/commandrun.h"
#include "support/decodedplugin.h"
#include "support/tempfolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string kDem = std::string(VEKR_TEST_DATA) + "/dem/jacksboro_fault_dem.tif";

// The land textures the land records use and the objects the cells place.
struct Contents {
    std::set<std::string> textures;
    std::map<std::string, int> objects;
    bool clean = true;
};

Contents contentsOf(const std::string& path) {
    const Decoded plugin = decode(path);
    Contents out;
    out.clean = plugin.clean;
    for (const auto& cell : plugin.cells)
        for (const auto& reference : cell->references)
            ++out.objects[reference->objectId];
    for (const auto& land : plugin.lands)
        for (uint16_t entry : land->textures)
            if (entry != 0) {
                const auto found = plugin.textureOfEntry.find(entry);
                out.textures.insert(found != plugin.textureOfEntry.end()
                                        ? found->second
                                        : "entry " + std::to_string(entry));
            }
    return out;
}

class ExportRoadTest : public TempFolderTest {
protected:
    ExportRoadTest() : TempFolderTest("vekr-exportroad-") {}

    // A data folder of the test's own, since the test saves rules.xml.
    void SetUp() override {
        TempFolderTest::SetUp();
        mData = path("data");
        fs::create_directories(mData);
        for (const char* name : {"empty.esp", "rules.xml", "object.xml"})
            fs::copy_file(fs::path(VEKR_DATA_DIR) / name, fs::path(mData) / name);
    }

    std::string mData;
    RecordingLogSink mLog;
};

TEST_F(ExportRoadTest, aSubRuleSavedIntoAnEarlyRuleLeavesTheWindowAndTheCommandLineAgreeing) {
    std::string error;
    // A layout whose west half carries "Rocks on slopes" and east half
    // "Lowland forest", linked against the shipped rules.
    {
        EditorDocument editor(mData);
        editor.setLogSink(&mLog);
        // The demo's heights: the valley floor lies low enough for the forest.
        ImportSettings settings;
        settings.baseHeight = -512;
        settings.maxHeight = 3200;
        settings.useMapHeightLimits = false;
        ASSERT_TRUE(editor.importMap(kDem, settings, &error)) << error;
        LayoutDocument& layout = *editor.layout();
        RuleSet& rules = *editor.map()->rules();
        const int w = layout.pageWidth() / 2, h = layout.pageHeight() / 2;
        const std::pair<const char*, LayoutRect> linked[] = {
            {"Rocks on slopes", LayoutRect(-w, h, 0, -h)},
            {"Lowland forest", LayoutRect(0, h, w, -h)},
        };
        for (const auto& [name, rect] : linked) {
            auto shape = std::make_unique<BoxShape>(rect);
            shape->attachRule(rules.findRule(name), name);
            layout.add(std::move(shape));
        }
        ASSERT_TRUE(editor.saveLayout(path("map.lay"), &error)) << error;

        // A sub-rule added to the first rule, saved: every later rule's
        // number moves, and the layout still stores the old ones.
        const int rocks = rules.findRule("Rocks on slopes");
        ASSERT_GT(rules.addItem(rules.findRule("New Rule"), {"type", "name", "value", "condition"},
                                {"Texture", "Sand", "Tx_sand_01.tga", "1"}),
                  0);
        const std::string saved = (fs::path(mData) / "rules.xml").string();
        ASSERT_TRUE(rules.saveRules(saved.c_str()));
        RuleSet reread;
        ASSERT_TRUE(reread.loadRules(saved.c_str()));
        ASSERT_NE(reread.findRule("Rocks on slopes"), rocks);
    }

    EditorDocument window(mData);
    window.setLogSink(&mLog);
    ASSERT_TRUE(window.openLayoutAndMap(path("map.lay"), &error)) << error;
    ASSERT_TRUE(window.exportMap(path("window.esp"), window.proposedExport(), &error)) << error;

    std::string output;
    ASSERT_EQ(run(std::string(VEKR_CLI) + " export '" + path("map.lay") + "' -o '" +
                      path("cli.esp") + "' --data '" + mData + "'",
                  output),
              0)
        << output;

    const std::string plugin = read(path("window.esp"));
    ASSERT_FALSE(plugin.empty());
    EXPECT_TRUE(plugin == read(path("cli.esp"))) << "the two roads wrote different plug-ins";

    // Both roads say which shapes took the rule of their name.
    for (int shape : {1, 2}) {
        const std::string said = "Warning: shape " + std::to_string(shape);
        EXPECT_NE(output.find(said), std::string::npos) << output;
        bool logged = false;
        for (const std::string& line : mLog.lines(LogLevel::Warning))
            logged = logged || (line.find(said) != std::string::npos &&
                                line.find("takes the rule of its name") != std::string::npos);
        EXPECT_TRUE(logged) << said;
    }

    // Only what the two named rules place: boulders, trees, grass and clover.
    const Contents contents = contentsOf(path("window.esp"));
    ASSERT_TRUE(contents.clean);
    EXPECT_GT(contents.objects.count("terrain_rock_ai_01"), 0u);
    EXPECT_GT(contents.objects.count("flora_tree_ai_01"), 0u);
    for (const auto& [object, count] : contents.objects)
        EXPECT_TRUE(object == "terrain_rock_ai_01" || object == "flora_tree_ai_01" ||
                    object == "flora_grass_01")
            << object << " x " << count;
    EXPECT_EQ(contents.textures, (std::set<std::string>{"AI_Clover"}));
}

} // namespace

namespace {

TEST_F(ExportRoadTest, relinkingSaysWhatEachShapeNowCarries) {
    RuleSet rules;
    ASSERT_TRUE(rules.loadRules((fs::path(mData) / "rules.xml").c_str()));
    const int forest = rules.findRule("Lowland forest");
    const int rocks = rules.findRule("Rocks on slopes");
    struct Case {
        int stored;
        std::string name;
        int rule;            // after relinking; -1 detached
        std::string warning; // empty: no change
    };
    const Case cases[] = {
        {forest, "Lowland forest", forest, ""},
        {rocks, "Lowland forest", forest,
         "Warning: shape 2 carries rule " + std::to_string(rocks) +
             " but names \"Lowland forest\", which is rule " + std::to_string(forest) +
             " in rules.xml; it takes the rule of its name"},
        {rocks, "Gone", -1,
         "Warning: shape 3 carries rule " + std::to_string(rocks) +
             " but names \"Gone\", a rule rules.xml does not hold; it places nothing"},
        {999, "Gone", -1,
         "Warning: shape 4 carries rule 999 (Gone), which rules.xml does not hold; it places "
         "nothing"},
    };
    LayoutDocument layout;
    for (const Case& c : cases) {
        auto shape = std::make_unique<BoxShape>(LayoutRect(0, 1, 1, 0));
        shape->attachRule(c.stored, c.name);
        layout.add(std::move(shape));
    }
    std::vector<std::string> said;
    for (const auto& change : layoutexport::relinkShapes(layout, rules))
        said.push_back(layoutexport::describe(change, "rules.xml"));
    std::vector<std::string> expected;
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(layout.objects()[i]->ruleIndex(), cases[i].rule) << "shape " << i + 1;
        if (!cases[i].warning.empty())
            expected.push_back(cases[i].warning);
    }
    EXPECT_EQ(said, expected);
}

} // namespace

// The window's export reads the masters its dialog names: one that cannot be
// read refuses the export with its reason and writes nothing; a readable one
// leaves its cell to the master, and the next Export Map proposes the same
// masters and choices.
TEST_F(ExportRoadTest, theWindowsExportReadsTheMastersItNames) {
    std::string error;
    EditorDocument editor(mData);
    editor.setLogSink(&mLog);
    ASSERT_TRUE(editor.importMap(kDem, ImportSettings{}, &error)) << error;
    ExportSettings values = editor.proposedExport();
    const int cells = editor.map()->settings().cellsX * editor.map()->settings().cellsY;

    // A master cut short, then one with land at the export's first cell.
    const std::string master = path("M.esm");
    std::string bytes("TES3\x10\0\0\0\0\0\0\0\0\0\0\0", 16);
    write("M.esm", bytes);
    values.masters = {master};
    values.existing = ExistingLand::Skip;
    values.blend = 5;
    EXPECT_FALSE(editor.exportMap(path("cut.esp"), values, &error));
    EXPECT_NE(error.find("record TES3 of 16 bytes runs past the end of the file"),
              std::string::npos)
        << error;
    EXPECT_FALSE(fs::exists(path("cut.esp")));

    bytes = std::string("TES3\0\0\0\0\0\0\0\0\0\0\0\0", 16) +
            std::string("LAND\x10\0\0\0\0\0\0\0\0\0\0\0INTV\x08\0\0\0", 24) +
            std::string(reinterpret_cast<const char*>(&values.originX), 4) +
            std::string(reinterpret_cast<const char*>(&values.originY), 4);
    write("M.esm", bytes);
    ASSERT_TRUE(editor.exportMap(path("map.esp"), values, &error)) << error;
    const Decoded plugin = decode(path("map.esp"));
    EXPECT_TRUE(plugin.clean);
    EXPECT_EQ(int(plugin.lands.size()), cells - 1);
    EXPECT_EQ(editor.map()->exportReport().existingCells.size(), 1u);
    EXPECT_EQ(editor.proposedExport(), values);
}
