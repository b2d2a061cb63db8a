/*
 * Exports a small fake-game map whose placements split between a main plug-in, which names
 * Base.esm as its master, and a groundcover plug-in. The test then reads both files back as
 * records to check which statics and references each one holds. The helpers at the top turn those
 * records into the IDs and reference numbers being compared. The export report must classify each
 * placed ID, and both headers must carry the right master entry and record count. The second test,
 * built only when VEKR_CLI is defined, runs the command-line tool and checks its printed lines and
 * its exit status on bad arguments.
 */
#include "../support/commandrun.h"
#include "exporttesting.h"

#include "gamedata/cataloguefile.h"
#include "gamedata/contentcatalogue.h"
#include "gamedata/fakegame.h"
#include "gamedata/openmwconfig.h"
#include "rules/ruleset.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <set>

using namespace exporttesting;

namespace {

// Turns a subrecord's bytes into a string and drops one trailing NUL. A missing subrecord gives
// "(none)", so the comparisons below fail on it instead of dereferencing null.
std::string text(const Sub* sub) {
    if (!sub)
        return "(none)";
    std::string s(sub->data.begin(), sub->data.end());
    // Only one terminator is removed: "Base.esm\0" becomes "Base.esm".
    if (!s.empty() && s.back() == '\0')
        s.pop_back();
    return s;
}

// The NAME of every STAT record; duplicate IDs collapse into one entry.
std::set<std::string> staticIds(const std::vector<Record>& rs) {
    std::set<std::string> ids;
    for (const Record& r : rs)
        if (r.tag == "STAT")
            ids.insert(text(r.sub("NAME")));
    return ids;
}

// The object IDs of every reference in the file's cells.
std::multiset<std::string> referencedIds(const std::vector<Record>& rs) {
    std::multiset<std::string> ids;
    for (const Record& r : rs) {
        if (r.tag != "CELL")
            continue;
        // In a TES3 CELL record the first NAME names the cell itself, so counting starts at the
        // second occurrence. The loop stops at the first occurrence that is missing, and the
        // multiset keeps how often each ID is placed.
        for (int k = 1; r.sub("NAME", k); ++k)
            ids.insert(text(r.sub("NAME", k)));
    }
    return ids;
}

// Every FRMR reference number in every record, in file order, so the caller can look for repeats.
std::vector<int32_t> referenceNumbers(const std::vector<Record>& rs) {
    std::vector<int32_t> numbers;
    for (const Record& r : rs)
        for (int k = 0; r.sub("FRMR", k); ++k)
            numbers.push_back(i32(r.sub("FRMR", k)->data.data()));
    return numbers;
}

// Optional external checker; the first test skips its last part when this path does not exist.
constexpr const char* kEsmtool = "/usr/games/esmtool";

} // namespace

// The fake game's catalogue with one more grass object whose model is not
// under grass\, exported over two cells with Base.esm as the master and a
// groundcover plug-in.
TEST(MastersAndGroundcover, splitGrassAndLeaveMasterStaticsToTheMaster) {
    const fs::path folder = scratchFolder("masters");
    const FakeGame game(folder / "game");
    const GameData data = findOpenMWConfig(game.paths);
    ContentCatalogue catalogue;
    for (const GameFile& file : data.foundContentFiles()) {
        std::string error;
        ASSERT_TRUE(catalogue.readFile(file.path, error)) << error;
    }
    const fs::path objects = folder / "objects.xml";
    std::string error;
    ASSERT_TRUE(
        writeCatalogueFile(objects, catalogue, ObjectTypeTable::standard(), data, {}, error));
    const std::vector<uint8_t> written = readFile(objects);
    std::string xml(written.begin(), written.end());
    xml.insert(xml.find("   </objectdata>"),
               "      <object type=\"Grass\" name=\"grass_x\" value=\"f\\grass_x.nif\">\n"
               "      </object>\n");
    writeText(objects, xml);

    MapGenerator map;
    // Two cells by one, with heights 40 to 46, all above sea level.
    buildMap(map, 2, 1, [](int x, int y) { return 40 + (x + y) % 7; });
    auto* rules = new RuleSet;
    ASSERT_TRUE(rules->loadObjects(objects.string().c_str()));
    map.setRules(rules);

    const fs::path base = game.globalData() / "Base.esm";
    ContentCatalogue master;
    ASSERT_TRUE(master.readFile(base, error)) << error;
    // The master's byte size goes into the header's DATA subrecord. Statics are keyed by
    // lower-case ID so that placements such as "TREE_A" can be matched against them.
    ExportMaster baseMaster{"Base.esm", uint64_t(fs::file_size(base)), {}};
    for (const CatalogueEntry& object : master.statics())
        baseMaster.statics.emplace(lowerAscii(object.id), object.value);
    map.setMasters({baseMaster});
    const fs::path grassFile = folder / "grass.esp";
    map.setGroundcoverPlugin(grassFile.string());

    map.placementStore()->add(texture("SAND", 3, 3));
    // 40 placements cycle through five IDs, so each ID is placed 8 times. For n = 1, x = 37 * 128
    // + 20 = 4756 and y = 11 * 128 + 8 = 1416, which stays inside the 128 by 64 node map.
    const char* placed[] = {"TREE_A", "rock_a", "grass_a", "grass_x", "bush_c"};
    for (int n = 0; n < 40; ++n)
        map.placementStore()->add(
            object(placed[n % 5], (n * 37 % 128) * 128.0 + 20, (n * 11 % 64) * 128.0 + 8));
    const fs::path mainFile = folder / "main.esp";
    // Keeps the export's console chatter out of the test output.
    testing::internal::CaptureStdout();
    const bool ok = map.exportPlugin(mainFile.string());
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ok);

    const ExportReport& report = map.exportReport();
    auto ids = [](const std::vector<ExportReport::Static>& list) {
        std::vector<std::string> out;
        for (const ExportReport::Static& s : list)
            out.push_back(s.id);
        return out;
    };
    // rock_a has the same model in Base.esm, so it is placed by ID and gets no record of its own.
    EXPECT_EQ(ids(report.fromMasters), std::vector<std::string>{"rock_a"});
    // Override.esp gave tree_a another model than Base.esm's: our record stays.
    EXPECT_EQ(ids(report.overridingMasters), std::vector<std::string>{"TREE_A"});
    EXPECT_EQ(ids(report.groundcover), std::vector<std::string>{"grass_a"});
    EXPECT_EQ(ids(report.grassOutsideGrassFolder), std::vector<std::string>{"grass_x"});
    // The 8 placements of grass_a.
    EXPECT_EQ(report.groundcoverReferences, 8);

    // The main plug-in: the master with its size in the header, no record
    // for the master's static, no grass_a, and a record count that fits.
    const auto mainBytes = readFile(mainFile);
    const auto rs = records(mainBytes, 0);
    ASSERT_FALSE(rs.empty());
    ASSERT_EQ(rs[0].tag, "TES3");
    EXPECT_EQ(text(rs[0].sub("MAST")), "Base.esm");
    ASSERT_NE(rs[0].sub("DATA"), nullptr);
    ASSERT_EQ(rs[0].sub("DATA")->data.size(), 8u);
    EXPECT_EQ(u32(rs[0].sub("DATA")->data.data()), fs::file_size(base));
    // In HEDR the record count follows the version, the flags, the 32-byte author and the 256-byte
    // description, which puts it at offset 296. The count excludes the TES3 header record itself.
    EXPECT_EQ(u32(rs[0].sub("HEDR")->data.data() + 296), rs.size() - 1);
    // TREE_A overrides the master, bush_c is absent from it, and grass_x is not groundcover, so
    // each of them keeps its own record.
    EXPECT_EQ(staticIds(rs), (std::set<std::string>{"TREE_A", "bush_c", "grass_x"}));
    const auto mainRefs = referencedIds(rs);
    EXPECT_EQ(mainRefs.count("rock_a"), 8u);
    EXPECT_EQ(mainRefs.count("grass_a"), 0u);
    // 40 placements minus the 8 of grass_a that moved to the groundcover file.
    EXPECT_EQ(mainRefs.size(), 32u);

    // The groundcover plug-in: no master, the grass static and cells holding
    // only grass references, numbered without repeats.
    const auto grassBytes = readFile(grassFile);
    const auto gs = records(grassBytes, 0);
    ASSERT_FALSE(gs.empty());
    EXPECT_EQ(gs[0].tag, "TES3");
    // The groundcover plug-in lists no master.
    EXPECT_EQ(gs[0].sub("MAST"), nullptr);
    EXPECT_EQ(u32(gs[0].sub("HEDR")->data.data() + 296), gs.size() - 1);
    EXPECT_EQ(staticIds(gs), std::set<std::string>{"grass_a"});
    for (size_t k = 1; k < gs.size(); ++k)
        EXPECT_TRUE(gs[k].tag == "STAT" || gs[k].tag == "CELL") << gs[k].tag;
    const auto grassRefs = referencedIds(gs);
    EXPECT_EQ(grassRefs.count("grass_a"), 8u);
    EXPECT_EQ(grassRefs.size(), 8u);
    // Reference numbers must not repeat within either file.
    for (const auto& file : {rs, gs}) {
        const auto numbers = referenceNumbers(file);
        EXPECT_EQ(std::set<int32_t>(numbers.begin(), numbers.end()).size(), numbers.size());
    }
    // No temporary file may be left beside the groundcover plug-in after a successful export.
    EXPECT_FALSE(fs::exists(grassFile.string() + ".vekr-tmp"));

    // GTEST_SKIP marks the test as skipped, but any failures recorded above still count.
    if (!fs::exists(kEsmtool))
        GTEST_SKIP() << kEsmtool << " is missing (package openmw-cs); the byte checks passed";
    for (const fs::path& file : {mainFile, grassFile}) {
        std::string output;
        // Besides a zero exit and no "ERROR", each dump must mention the master's name (main file)
        // or the grass ID (groundcover file).
        EXPECT_EQ(run(std::string(kEsmtool) + " dump -C '" + file.string() + "'", output), 0)
            << output;
        EXPECT_EQ(output.find("ERROR"), std::string::npos) << output;
        EXPECT_NE(output.find(file == mainFile ? "Base.esm" : "grass_a"), std::string::npos)
            << output;
    }
}

#ifdef VEKR_CLI
TEST(MastersAndGroundcover, cliPrintsTheGroundcoverLineAndRefusesBadFiles) {
    const fs::path folder = scratchFolder("cli-masters");
    const FakeGame game(folder / "game");
    const GameData data = findOpenMWConfig(game.paths);
    ContentCatalogue catalogue;
    for (const GameFile& file : data.foundContentFiles()) {
        std::string error;
        ASSERT_TRUE(catalogue.readFile(file.path, error)) << error;
    }
    const fs::path objects = folder / "objects.xml";
    std::string error;
    ASSERT_TRUE(
        writeCatalogueFile(objects, catalogue, ObjectTypeTable::standard(), data, {}, error));
    // The rule "All" places grass_a every 16 nodes and rock_a every 32 over the whole one-cell
    // map.
    writeText(folder / "rules.xml",
              "<?xml version=\"1.0\"?>\n<ruledata>\n"
              "<rule type=\"Rule\" name=\"All\" value=\"\">\n"
              "<item type=\"Grass\" name=\"grass_a\" value=\"grass\\grass_a.nif\" condition=\"1\" "
              "spacing=\"16\"></item>\n"
              "<item type=\"Rock\" name=\"rock_a\" value=\"r\\terrain_rock_a.nif\" "
              "condition=\"1\" spacing=\"32\"></item>\n"
              "</rule>\n</ruledata>\n");
    const std::string base = (game.globalData() / "Base.esm").string();
    const std::string common =
        std::string("'") + VEKR_CLI +
        "' export " VEKR_TEST_DATA "/dem/jacksboro_fault_dem.tif --cells 1 1" + " --rules '" +
        (folder / "rules.xml").string() + "' --objects '" + objects.string() + "' --apply All";
    const std::string out = (folder / "map.esp").string();
    const std::string grass = (folder / "grass.esp").string();

    std::string output;
    ASSERT_EQ(
        run(common + " -o '" + out + "' --master '" + base + "' --groundcover '" + grass + "'",
            output),
        0)
        << output;
    // Expected lines: one master static placed by ID, 16 grass references in the single cell, and
    // instructions for enabling groundcover.
    for (const std::string& line :
         {"Master Base.esm (" + std::to_string(fs::file_size(base)) +
              " bytes): 1 of its statics placed by ID\n",
          "Wrote " + grass + ": 1 grass statics, 16 references in 1 cells\n",
          std::string("To use it, add to openmw.cfg (after content=map.esp):\n"
                      "  groundcover=grass.esp\n"
                      "and turn groundcover on in settings.cfg:\n"
                      "  [Groundcover]\n"
                      "  enabled = true\n")})
        EXPECT_NE(output.find(line), std::string::npos) << line << "\n" << output;

    struct Refusal {
        std::string arguments;
        int status;
        std::string says;
    };
    // Giving the output file as the groundcover file must exit with status 2. A master that cannot
    // be opened must exit with status 1. Each refusal must print its own message.
    const Refusal refusals[] = {
        {" -o '" + out + "' --groundcover '" + out + "'", 2,
         "vekr-cli export: --groundcover needs a file of its own, not the plug-in " + out},
        {" -o '" + out + "' --master '" + (folder / "none.esm").string() + "'", 1,
         "vekr-cli export: --master " + (folder / "none.esm").string() + ": cannot open the file"},
    };
    for (const Refusal& r : refusals) {
        EXPECT_EQ(run(common + r.arguments, output), r.status) << r.arguments;
        EXPECT_NE(output.find(r.says), std::string::npos) << output;
    }
}
#endif
