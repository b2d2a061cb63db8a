// The demo layout exported by vekr-cli: every land texture and every object
// of the plug-in lies inside a shape whose rule places it.

#include "layout/file/layoutfile.h"
#include "layout/model/boxshape.h"
#include "layout/model/layoutdocument.h"
#include "layout/rules/shapearea.h"
#include "plugin/cellrecord.h"
#include "plugin/landrecord.h"
#include "plugin/landtexturerecord.h"
#include "plugin/pluginstream.h"
#include "plugin/subrecordreader.h"
#include "rules/ruleset.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

#if defined(VEKR_CLI) && defined(VEKR_DATA_DIR)

// What the plug-in holds, read back with the plug-in library.
struct PluginContents {
    // The key is the index each texture record stores; land entries hold that index plus one, with
    // 0 for none.
    std::map<int32_t, std::string> textureByIndex; // LTEX index -> name
    std::vector<std::unique_ptr<CellRecord>> cells;
    std::vector<std::unique_ptr<LandRecord>> lands;
    // Turns false when the file cannot be opened, a record size overruns the file, a record read
    // or skip fails, or bytes are left over.
    bool clean = true;
};

uint32_t u32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Each record starts with a 16-byte header holding the tag at offset 0 and the data size at offset
// 4. Only texture, cell and land records are parsed, and skipRest moves past whatever part of a
// record is left.
PluginContents readPlugin(const fs::path& path) {
    PluginContents out;
    PluginStream stream;
    if (stream.openRead(path.string()) != 0) {
        out.clean = false;
        return out;
    }
    SubrecordReader reader(stream);
    // The records print their dumps as they are read.
    testing::internal::CaptureStdout();
    // A tail shorter than a header ends the loop with bytes left, which the check after the loop
    // counts as a failure.
    while (stream.remaining() >= 16) {
        uint8_t header[16];
        // A size beyond the remaining bytes would read past the end of the file.
        if (stream.readBytes(header, 16) != 16 || u32(header + 4) > stream.remaining()) {
            out.clean = false;
            break;
        }
        const uint32_t tag = u32(header);
        reader.beginRecord(u32(header + 4), tag);
        if (tag == LandTextureRecord::kTag) {
            LandTextureRecord ltex;
            ltex.read(reader);
            out.textureByIndex[ltex.index] = ltex.id;
        } else if (tag == CellRecord::kTag) {
            auto cell = std::make_unique<CellRecord>();
            cell->readCell(reader);
            out.cells.push_back(std::move(cell));
        } else if (tag == LandRecord::kTag) {
            auto land = std::make_unique<LandRecord>();
            land->read(reader);
            out.lands.push_back(std::move(land));
        }
        // Once false, clean stays false; a failed read of any record is caught here.
        out.clean = out.clean && !reader.failed();
        if (!reader.skipRest()) {
            out.clean = false;
            break;
        }
    }
    // Both break paths reach this line, so the capture always ends; the printed dumps are
    // discarded.
    testing::internal::GetCapturedStdout();
    out.clean = out.clean && stream.remaining() == 0;
    return out;
}

// One shape of the layout with the names its rule places.
struct LinkedShape {
    std::unique_ptr<ShapeArea> area;
    // The names of the children of the shape's rule, matched against object ids and texture names
    // below.
    std::set<std::string> names;
};

// The CLI exports the sample layout; the test then loads the same layout and rule file itself and
// checks the plug-in against them.
TEST(DemoLayout, exportPlacesTexturesAndObjectsOnlyInsideTheShapes) {
    const fs::path layoutPath = fs::path(VEKR_DATA_DIR) / "sample" / "demo.lay";
    ASSERT_TRUE(fs::is_regular_file(layoutPath)) << layoutPath;
    const fs::path folder =
        fs::temp_directory_path() / ("vekr-demolayout-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path plugin = folder / "demo.esp";
    // Paths are single-quoted for the shell, and output and errors go to a log inside the folder.
    const std::string command = std::string("'") + VEKR_CLI + "' export '" + layoutPath.string() +
                                "' -o '" + plugin.string() + "' > '" + (folder / "log").string() +
                                "' 2>&1";
    // std::system returns 0 only when the command exited with status 0.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    // The layout and the rules its shapes carry.
    LayoutDocument doc;
    std::string error;
    ASSERT_TRUE(LayoutFile::load(layoutPath.string(), doc, &error)) << error;
    ASSERT_EQ(doc.objectCount(), 8);
    RuleSet rules;
    ASSERT_TRUE(rules.loadRules((fs::path(VEKR_DATA_DIR) / "rules.xml").string().c_str()));
    std::vector<LinkedShape> shapes;
    for (const auto& shape : doc.objects()) {
        LinkedShape linked;
        // With no log sink, the area writes no trace lines.
        linked.area = std::make_unique<ShapeArea>(*shape, nullptr);
        const int rule = shape->ruleIndex();
        // Every demo shape must carry a rule; index 0 is the root of the rule document, not a
        // rule.
        ASSERT_GT(rule, 0);
        EXPECT_EQ(shape->ruleName(), rules.ruleName(rule));
        // A child without a name gives null and is skipped.
        for (int k = 0; k < rules.childCount(rule); ++k)
            if (const char* name = rules.ruleName(rules.childAt(rule, k)))
                linked.names.insert(name);
        shapes.push_back(std::move(linked));
    }
    // A match needs one shape that both lists the name and contains the point; containment by a
    // shape with another rule does not count.
    auto insideAShapePlacing = [&](const std::string& name, int x, int y) {
        for (const LinkedShape& s : shapes)
            if (s.names.count(name) && s.area->contains(x, y))
                return true;
        return false;
    };

    const PluginContents contents = readPlugin(plugin);
    ASSERT_TRUE(contents.clean);
    ASSERT_EQ(contents.cells.size(), 35u); // 7 x 5 cells from (30, 20)
    ASSERT_EQ(contents.lands.size(), 35u);
    // The page is the preview: one unit less than the 448 x 320 nodes.
    const int halfWidth = (7 * 64 - 1) / 2;
    const int halfHeight = (5 * 64 - 1) / 2;

    // Objects: each lies within half a node of the node it was placed on.
    std::map<std::string, int> objects;
    for (const auto& cell : contents.cells) {
        for (const auto& ref : cell->references) {
            // Positions are in world units, 8192 per cell and 128 per node, counted from cell (30,
            // 20); 30 * 8192 + 1000 gives 1000 / 128 = 7.8, which rounds to node 8.
            const int nodeX = int(std::lround((double(ref->positionX) - 30 * 8192.0) / 128.0));
            const int nodeY = int(std::lround((double(ref->positionY) - 20 * 8192.0) / 128.0));
            EXPECT_TRUE(insideAShapePlacing(ref->objectId, nodeX - halfWidth, nodeY - halfHeight))
                << ref->objectId << " on node " << nodeX << "," << nodeY;
            ++objects[ref->objectId];
        }
    }
    EXPECT_GT(objects["flora_tree_ai_01"], 0);
    EXPECT_GT(objects["terrain_rock_ai_01"], 0);

    // Textures: a texture square is given by the node at its centre.
    std::map<std::string, int> textures;
    for (const auto& land : contents.lands) {
        // A land holds 16 x 16 texture squares, each 4 nodes wide, so a cell is 64 nodes wide.
        for (int ty = 0; ty < 16; ++ty) {
            for (int tx = 0; tx < 16; ++tx) {
                const uint16_t entry = land->textures[LandRecord::textureSquareIndex(ty, tx)];
                if (entry == 0)
                    continue;
                // The stored entry is the texture index plus one.
                const auto found = contents.textureByIndex.find(entry - 1);
                ASSERT_NE(found, contents.textureByIndex.end()) << entry;
                // Square tx has its centre node at 4 * tx + 2 within its cell; for gridX 31 and tx
                // 3 that is 64 + 12 + 2 = 78.
                const int nodeX = (land->gridX - 30) * 64 + 4 * tx + 2;
                const int nodeY = (land->gridY - 20) * 64 + 4 * ty + 2;
                EXPECT_TRUE(
                    insideAShapePlacing(found->second, nodeX - halfWidth, nodeY - halfHeight))
                    << found->second << " on node " << nodeX << "," << nodeY;
                ++textures[found->second];
            }
        }
    }
    EXPECT_GT(textures["AI_Clover"], 0);
    EXPECT_GT(textures["AI_Grass"] + textures["Rock_Brown"], 0);
    // The shapes cover part of the map only: most of it stays bare.
    int squares = 0;
    for (const auto& [name, count] : textures)
        squares += count;
    // That is fewer than half of the 35 * 256 = 8960 squares, so under 4480.
    EXPECT_LT(squares, 35 * 256 / 2);
    fs::remove_all(folder);
}

// --cell-name and --origin take the place of the name and origin the export would use otherwise.
TEST(DemoLayout, cellNameAndOriginGivenOnTheCommandLineWin) {
    const fs::path layoutPath = fs::path(VEKR_DATA_DIR) / "sample" / "demo.lay";
    const fs::path plugin = fs::temp_directory_path() /
                            ("vekr-demolayout-origin-" + std::to_string(::getpid()) + ".esp");
    const std::string command = std::string("'") + VEKR_CLI + "' export '" + layoutPath.string() +
                                "' -o '" + plugin.string() +
                                "' --cell-name 'Far Shore' --origin -3 4 > /dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const PluginContents contents = readPlugin(plugin);
    ASSERT_TRUE(contents.clean);
    ASSERT_EQ(contents.cells.size(), 35u);
    EXPECT_EQ(contents.cells.front()->id, "Far Shore");
    EXPECT_EQ(contents.cells.front()->gridX, -3);
    EXPECT_EQ(contents.cells.front()->gridY, 4);
    // Seven columns and five rows from (-3, 4) end at (-3 + 6, 4 + 4) = (3, 8).
    EXPECT_EQ(contents.cells.back()->gridX, 3);
    EXPECT_EQ(contents.cells.back()->gridY, 8);
    fs::remove(plugin);
}

// A layout written here, with one rectangle, naming the given map.
fs::path writeLayout(const fs::path& folder, const std::string& mapFile) {
    // This uses EXPECT because gtest's ASSERT macros need a function that returns void; the path
    // is returned even when saving fails.
    LayoutDocument doc;
    doc.setMapFile(mapFile);
    auto shape = std::make_unique<BoxShape>(LayoutRect(-5, 5, 5, -5));
    shape->attachRule(1, "New Rule");
    doc.add(std::move(shape));
    const fs::path path = folder / "test.lay";
    std::string error;
    EXPECT_TRUE(LayoutFile::saveDocument(doc, path.string(), &error)) << error;
    return path;
}

// An empty map name and a map that cannot be read must each end the export with status 1, a
// message in the log and no plug-in.
TEST(DemoLayout, layoutWithoutAUsableMapIsRefusedWithAMessage) {
    const fs::path folder =
        fs::temp_directory_path() / ("vekr-demolayout-nomap-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    struct Case {
        std::string mapFile;
        std::string message;
    };
    // A relative map name is looked up beside the layout, as the folder in the expected message
    // shows.
    const Case cases[] = {
        {"", "names no elevation map; nothing to export"},
        {"missing.tif", "Could not import the map " + (folder / "missing.tif").string()},
    };
    for (const Case& c : cases) {
        const fs::path layout = writeLayout(folder, c.mapFile);
        const fs::path log = folder / "log";
        const std::string command = std::string("'") + VEKR_CLI + "' export '" + layout.string() +
                                    "' -o '" + (folder / "out.esp").string() + "' > '" +
                                    log.string() + "' 2>&1";
        const int status = std::system(command.c_str());
        // WIFEXITED tells a normal exit from a signal, and WEXITSTATUS is then the exit code.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << c.mapFile;
        std::ifstream in(log);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        EXPECT_NE(text.find(c.message), std::string::npos) << text;
        // A refused export writes no plug-in.
        EXPECT_FALSE(fs::exists(folder / "out.esp"));
    }
    fs::remove_all(folder);
}

// Each case saves a one-box layout that uses the real sample map, runs the export and looks for an
// exit code and a log message.
TEST(DemoLayout, impossibleSettingsAndUnknownRulesAreReported) {
    const fs::path folder =
        fs::temp_directory_path() / ("vekr-demolayout-settings-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    // With a real elevation map the export gets past the map check to the settings and rules.
    const std::string map =
        (fs::path(VEKR_DATA_DIR) / "sample" / "jacksboro_fault_dem.tif").string();
    struct Case {
        int32_t cellsX;
        int32_t rule;
        std::string name;
        int status;
        std::string message;
    };
    // A shape follows the name of its rule, whatever number it stores.
    const Case cases[] = {
        {100000, 1, "New Rule", 1, "the number of cells in X is 100000; it must be from 0 to 500"},
        {2, 999, "New Rule", 0,
         "Warning: shape 1 carries rule 999 but names \"New Rule\", which is rule 2"},
        {2, 999, "Gone", 0, "Warning: shape 1 carries rule 999 (Gone), which"},
    };
    // An X cell count outside 0..500 refuses the export with status 1; a rule number that does not
    // match the stored name only warns, with status 0, and the name decides the rule.
    for (const Case& c : cases) {
        LayoutDocument doc;
        doc.setMapFile(map);
        LayoutSettings settings;
        settings.cellsX = c.cellsX;
        settings.cellsY = 2;
        settings.baseHeight = -512;
        // These height settings pass, since two of the cases end with status 0.
        settings.setMaxHeight(3200.0f);
        doc.setSettings(settings);
        auto shape = std::make_unique<BoxShape>(LayoutRect(-5, 5, 5, -5));
        shape->attachRule(c.rule, c.name);
        doc.add(std::move(shape));
        const fs::path layout = folder / "settings.lay";
        std::string error;
        ASSERT_TRUE(LayoutFile::saveDocument(doc, layout.string(), &error)) << error;
        const fs::path log = folder / "log";
        const std::string command = std::string("'") + VEKR_CLI + "' export '" + layout.string() +
                                    "' -o '" + (folder / "out.esp").string() + "' > '" +
                                    log.string() + "' 2>&1";
        const int status = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.status) << c.cellsX;
        std::ifstream in(log);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        EXPECT_NE(text.find(c.message), std::string::npos) << text;
    }
    fs::remove_all(folder);
}

// --base and --apply are import options, so export must refuse either one with status 2, which
// differs from the status 1 of a refused layout; only the status is checked.
TEST(DemoLayout, exportRefusesImportOptionsAndRules) {
    const fs::path layoutPath = fs::path(VEKR_DATA_DIR) / "sample" / "demo.lay";
    for (const char* extra : {"--base 0", "--apply Sand"}) {
        const std::string command = std::string("'") + VEKR_CLI + "' export '" +
                                    layoutPath.string() + "' -o /nonexistent/x.esp " + extra +
                                    " > /dev/null 2>&1";
        const int status = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << extra;
    }
}

#endif

} // namespace
