// Whole-road checks with outside programs: OpenMW's esmtool reads what we
// export, and vekr-cli's demo writes a plug-in with land textures and trees.

#include "../support/commandrun.h"
#include "exporttesting.h"

#include "rules/ruleset.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sys/wait.h>

using namespace exporttesting;

namespace {

constexpr const char* kEsmtool = "/usr/games/esmtool";

// Builds a 2 by 2 cell map whose heights run from 50 to 89 and jump by 300 where x > 70, so the
// export holds a steep step as well as gentle slopes; for x = 71, y = 0 the height is 50 + 497 %
// 40 + 300 = 367.
TEST(Esmtool, readsAnExportWithTexturesAndReferencesWithoutError) {
    ASSERT_TRUE(fs::exists(kEsmtool))
        << kEsmtool << " is missing: install openmw-cs (bash scripts/install-deps.sh)";
    const fs::path folder = scratchFolder("esmtool");
    MapGenerator map;
    buildMap(map, 2, 2,
             [](int x, int y) { return 50 + (x * 7 + y * 3) % 40 + (x > 70 ? 300 : 0); });
    map.settings().cellOriginX = 10;
    map.settings().cellOriginY = -4;
    auto* rules = new RuleSet;
    // Capturing stdout hides what loadObjects prints; GetCapturedStdout ends the capture and its
    // text is dropped.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(rules->loadObjects(VEKR_DATA_DIR "/object.xml"));
    testing::internal::GetCapturedStdout();
    map.setRules(rules);
    map.setComputeNormals(true);
    map.setWorldMap(true);
    // Forty land textures alternate between AI_Grass and Sand, and forty trees are spread with
    // coordinates taken modulo 128; every third tree, from n = 0, is flora_tree_wg_01 and the
    // other 26 are flora_tree_ai_01.
    for (int n = 0; n < 40; ++n) {
        map.placementStore()->add(
            texture(n % 2 ? "AI_Grass" : "Sand", (n * 13) % 128, (n * 29) % 128));
        auto tree = object(n % 3 ? "flora_tree_ai_01" : "flora_tree_wg_01",
                           (n * 37 % 128) * 128.0 + 20, (n * 53 % 128) * 128.0 + 40);
        // Scales run from 0.80 for n = 0 to 1.19 for n = 39, and only even trees tilt with the
        // slope, so the export meets both settings.
        tree->scale = 0.8f + 0.01f * float(n);
        tree->rotationXFollowsSlope = n % 2 == 0;
        tree->bounds = {0, 0, 0, 0, 0, 768.0f};
        map.placementStore()->add(std::move(tree));
    }
    const fs::path file = folder / "esmtool.esp";
    testing::internal::CaptureStdout();
    const bool ok = map.exportPlugin(file.string());
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ok);

    std::string output;
    // The path is quoted for the shell so a scratch folder with spaces still reaches esmtool as
    // one argument.
    const int status = run(std::string(kEsmtool) + " dump -C '" + file.string() + "'", output);
    EXPECT_EQ(status, 0) << output;
    // A zero status alone is not enough: the dump text must also be free of any ERROR line.
    EXPECT_EQ(output.find("ERROR"), std::string::npos) << output;
    // It read the land textures, the statics and the references.
    EXPECT_NE(output.find("LTEX"), std::string::npos);
    EXPECT_NE(output.find("STAT"), std::string::npos);
    EXPECT_NE(output.find("flora_tree_ai_01"), std::string::npos);
    EXPECT_NE(output.find("LAND"), std::string::npos);
}

#ifdef VEKR_CLI
// One refusal: a label for the trace, the text after "export", the expected exit status and a
// piece of text the output must contain.
struct CliCase {
    const char* name;
    std::string arguments;
    int status;
    std::string says;
};

// Each refusal: its exit status and one line naming what is wrong.
TEST(CliExport, refusesBadInputWithAClearMessage) {
    const fs::path folder = scratchFolder("cli");
    const std::string dem = VEKR_TEST_DATA "/dem/jacksboro_fault_dem.tif";
    const std::string out = (folder / "out.esp").string();
    // Argument mistakes exit with 2, while failures found once the arguments parse (an unknown
    // rule, an unreadable map, no template) exit with 1; the ranges tested are -50 to 50 for
    // --origin and 0 to 500 for --cells.
    const CliCase cases[] = {
        {"origin out of range", dem + " -o " + out + " --origin 51 0", 2,
         "vekr-cli export: --origin X needs a whole number from -50 to 50, not '51'"},
        {"origin not a number", dem + " -o " + out + " --origin 0 1.5", 2,
         "vekr-cli export: --origin Y needs a whole number from -50 to 50, not '1.5'"},
        {"import option out of range", dem + " -o " + out + " --cells 501 1", 2,
         "vekr-cli export: --cells X needs a whole number from 0 to 500, not '501'"},
        {"no output", dem, 2, "vekr-cli export: no plug-in named; give it with -o OUT.esp"},
        {"no map", "-o " + out, 2, "vekr-cli export: no elevation file given"},
        {"unknown option", dem + " -o " + out + " --colour", 2, "unknown option '--colour'"},
        {"empty rectangle", dem + " -o " + out + " --apply 'Lowland forest:10,10,5,20'", 2,
         "the rectangle needs L < R and B < T"},
        {"unknown rule", dem + " -o " + out + " --apply 'No Such Rule'", 1,
         "vekr-cli export: no rule 'No Such Rule' in "},
        // Five numbers are no rectangle: the whole text names the rule.
        {"rectangle of five numbers", dem + " -o " + out + " --apply 'Lowland forest:1,2,3,4,5'", 1,
         "vekr-cli export: no rule 'Lowland forest:1,2,3,4,5' in "},
        {"missing map", (folder / "missing.tif").string() + " -o " + out, 1,
         "Could not import the map " + (folder / "missing.tif").string()},
        {"missing template",
         dem + " -o " + out + " --data " + (folder / "none").string() +
             " --rules " VEKR_DATA_DIR "/rules.xml --objects " VEKR_DATA_DIR "/object.xml",
         1, "template plug-in empty.esp not found in " + (folder / "none").string()},
    };
    // All cases share one output path, so if any refusal wrote the plug-in, the check after it
    // would fail for that case and for every later one.
    for (const CliCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string output;
        EXPECT_EQ(run(std::string("'") + VEKR_CLI + "' export " + c.arguments, output), c.status);
        EXPECT_NE(output.find(c.says), std::string::npos) << output;
        EXPECT_FALSE(fs::exists(out));
    }
}

// Exports two cells in x and one in y from origin (-5, 7), so they are (-5, 7) and (-4, 7); the
// rule covers node rectangle 0,0 to 64,64.
TEST(CliExport, appliesRulesOverARectangleAndWritesThePreview) {
    const fs::path folder = scratchFolder("cliexport");
    const std::string out = (folder / "map.esp").string();
    std::string output;
    const int status =
        run(std::string("'") + VEKR_CLI +
                "' export " VEKR_TEST_DATA "/dem/jacksboro_fault_dem.tif -o '" + out +
                "' --cells 2 1 --origin -5 7 --cell-name Ridge --apply 'New Rule:0,0,64,64' "
                "--preview '" +
                (folder / "map.bmp").string() + "' --normals --world-map --verbose",
            output);
    ASSERT_EQ(status, 0) << output;
    EXPECT_NE(output.find("Wrote " + out + ": 2 x 1 cells from (-5, 7) to (-4, 7)"),
              std::string::npos)
        << output;
    // This trace line only appears because of --verbose.
    EXPECT_NE(output.find("EXPORT SETTINGS Name Ridge XORG -5 YORG 7"), std::string::npos);
    // A line sums up what the plug-in holds, as the window's result box
    // does (the last but for the trace).
    const std::string summary = "Exported " + out + ": 2 \u00d7 1 cells from (-5, 7) to (-4, 7), ";
    // Searching with a leading newline makes the summary start a line; it uses the multiplication
    // sign where the Wrote line uses x.
    EXPECT_NE(output.find("\n" + summary), std::string::npos) << output;
    const auto bytes = readFile(out);
    // Bytes 4 to 7 give the size of the TES3 header record, and 16 more skip that record's own
    // header, so reading starts at the first record after it.
    const auto rs = records(bytes, u32(&bytes[4]) + 16);
    ASSERT_EQ(rs.size(), 2u + 4u); // Sand, the tree, 2 cells and lands
    EXPECT_EQ(rs[0].tag, "LTEX");
    EXPECT_EQ(rs[1].tag, "STAT");
    // The rule covered the west cell only: every node of it got a tree.
    EXPECT_EQ(rs[2].count("FRMR"), 64 * 64);
    // Index 4 is taken as the east cell, beyond the rule's rectangle, so it holds no references.
    EXPECT_EQ(rs[4].count("FRMR"), 0);
    // Offset 18 of a BMP header holds the image width, expected here to be 127 pixels.
    EXPECT_EQ(u32(&readFile(folder / "map.bmp")[18]), 127u);
}

// The Sand condition has no brackets and doubled spaces, while AI_Grass has the same test
// bracketed; the rule is applied twice, over the two halves of one cell.
TEST(CliExport, warnsOnceForEachAppliedSubRuleWhoseConditionReadsOtherwise) {
    const fs::path folder = scratchFolder("clilint");
    const fs::path rulesFile = folder / "rules.xml";
    {
        std::ofstream rules(rulesFile);
        rules << "<?xml version=\"1.0\"?>\n<ruledata>\n"
                 "<rule type=\"Rule\" name=\"Trap\" value=\"\">\n"
                 "<item type=\"Texture\" name=\"Sand\" value=\"Tx_sand_01.tga\" "
                 "condition=\"NodeHeight  lt  250  and  NodeAbsSlope  lt  15\"></item>\n"
                 "<item type=\"Texture\" name=\"AI_Grass\" value=\"Tx_AI_grass_01.tga\" "
                 "condition=\"(NodeHeight  lt  250)  and  (NodeAbsSlope  lt  15)\"></item>\n"
                 "</rule>\n</ruledata>\n";
    }
    std::string output;
    const int status =
        run(std::string("'") + VEKR_CLI +
                "' export " VEKR_TEST_DATA "/dem/jacksboro_fault_dem.tif -o '" +
                (folder / "map.esp").string() + "' --cells 1 1 --rules '" + rulesFile.string() +
                "' --apply 'Trap:0,0,32,64' --apply 'Trap:32,0,64,64'",
            output);
    ASSERT_EQ(status, 0) << output;
    // The warning quotes the condition as written, doubled spaces included, and then the grouping
    // it is read as, with single spaces.
    const std::string warning =
        "Warning: rule \"Trap\", sub-rule \"Sand\": condition \"NodeHeight  lt  250  and  "
        "NodeAbsSlope  lt  15\" reads as ((NodeHeight lt 250) and NodeAbsSlope) lt 15; write "
        "(NodeHeight lt 250) and (NodeAbsSlope lt 15)\n";
    const size_t first = output.find(warning);
    ASSERT_NE(first, std::string::npos) << output;
    // Searching again from just past the first hit proves that applying the rule twice still warns
    // only once.
    EXPECT_EQ(output.find(warning, first + 1), std::string::npos) << output;
    // The bracketed sub-rule must draw no warning at all.
    EXPECT_EQ(output.find("AI_Grass\": condition"), std::string::npos) << output;
}

TEST(CliExport, computesNormalsAndWorldMapUnlessAskedForTheOriginalBytes) {
    const fs::path folder = scratchFolder("clinormals");
    // Runs once with defaults and once with --flat-normals --no-world-map, checking the LAND
    // normals and world map bytes each time.
    for (const bool original : {false, true}) {
        SCOPED_TRACE(original);
        const std::string out = (folder / (original ? "flat.esp" : "lit.esp")).string();
        std::string output;
        const int status =
            run(std::string("'") + VEKR_CLI +
                    "' export " VEKR_TEST_DATA "/dem/jacksboro_fault_dem.tif -o '" + out +
                    "' --cells 1 1" + (original ? " --flat-normals --no-world-map" : ""),
                output);
        ASSERT_EQ(status, 0) << output;
        const auto bytes = readFile(out);
        const auto rs = records(bytes, u32(&bytes[4]) + 16);
        // One cell gives exactly two records after the header, the cell and its land, so rs[1] is
        // the LAND record.
        ASSERT_EQ(rs.size(), 2u);
        const std::vector<uint8_t>& vnml = rs[1].sub("VNML")->data;
        int tilted = 0;
        // VNML holds 65 × 65 = 4225 normals of three bytes each; a normal counts as tilted unless
        // it is exactly (0, 0, 127), the straight-up value.
        for (size_t v = 0; v < 4225; ++v)
            tilted += vnml[v * 3] != 0 || vnml[v * 3 + 1] != 0 || vnml[v * 3 + 2] != 127;
        const std::vector<uint8_t>& wnam = rs[1].sub("WNAM")->data;
        if (original) {
            EXPECT_EQ(tilted, 0);
            // With no world map the 81 WNAM bytes, a 9 by 9 grid, are all zero.
            EXPECT_EQ(wnam, std::vector<uint8_t>(81, 0));
        } else {
            // Computed normals must tilt on nearly the whole cell: over 4000 of the 4225.
            EXPECT_GT(tilted, 4000);
            EXPECT_NE(wnam, std::vector<uint8_t>(81, 0));
        }
    }
}

TEST(CliDemo, writesAPluginWithLandTexturesAndTrees) {
    const fs::path folder = scratchFolder("demo");
    std::string output;
    const int status =
        run(std::string("cd '") + folder.string() + "' && '" + VEKR_CLI + "' demo out", output);
    ASSERT_EQ(status, 0) << output;
    const fs::path plugin = folder / "out" / "demo.esp";
    const fs::path preview = folder / "out" / "demo.bmp";
    ASSERT_TRUE(fs::exists(plugin)) << output;
    EXPECT_TRUE(fs::exists(preview));
    EXPECT_NE(output.find(plugin.lexically_relative(folder).string()), std::string::npos) << output;
    const auto bytes = readFile(plugin);
    const auto rs = records(bytes, u32(&bytes[4]) + 16);
    int ltex = 0;
    int trees = 0;
    // Counts LTEX records, and within each CELL counts NAME subrecords starting with flora_tree;
    // the loop over k stops when sub returns null.
    for (const Record& r : rs) {
        ltex += r.tag == "LTEX";
        if (r.tag == "CELL") {
            for (int k = 0; const Sub* name = r.sub("NAME", k); ++k)
                trees += std::string(reinterpret_cast<const char*>(name->data.data()))
                             .rfind("flora_tree", 0) == 0;
        }
    }
    EXPECT_GT(ltex, 0);
    EXPECT_GT(trees, 0);
    const auto bmp = readFile(preview);
    // A BMP needs at least its 14-byte file header and 40-byte info header, and begins with the
    // letters BM.
    ASSERT_GT(bmp.size(), 54u);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
}
#endif

} // namespace
