/*
 * Checks the content catalogue built from a fake game's content files: later files override
 * earlier ones by id, statics get their types from an object type table, and the catalogue is
 * written as XML that RuleSet reads back together with its type table and sources. Broken content
 * files are refused with the byte offset of the fault, and with the CLI built, its gamedata and
 * catalogue commands are run against the same fake game. CatalogueTest gives each test a fresh
 * temporary folder, mDir, and readGame looks up the OpenMW configuration and then reads every
 * content file it found, in load order, into one catalogue.
 */
#include "../support/commandrun.h"
#include "gamedata/cataloguefile.h"
#include "gamedata/contentcatalogue.h"
#include "gamedata/fakegame.h"
#include "gamedata/objecttypetable.h"
#include "gamedata/openmwconfig.h"
#include "rules/ruleset.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>

namespace fs = std::filesystem;

namespace {

class CatalogueTest : public TempFolderTest {
protected:
    // Temporary folders for these tests get the vekr-catalogue- prefix.
    CatalogueTest() : TempFolderTest("vekr-catalogue-") {}

    // The fake game's catalogue, read in load order.
    ContentCatalogue readGame(const FakeGame& game, GameData& data) {
        // The configuration is handed back through data so that tests can pass it on to
        // writeCatalogueFile.
        data = findOpenMWConfig(game.paths);
        ContentCatalogue catalogue;
        for (const GameFile& file : data.foundContentFiles()) {
            std::string error;
            // A file that fails to read is reported but does not stop the loop, so the remaining
            // files are still read.
            EXPECT_TRUE(catalogue.readFile(file.path, error)) << error;
        }
        return catalogue;
    }
};

} // namespace

TEST_F(CatalogueTest, laterContentFilesOverrideEarlierOnesById) {
    const FakeGame game(mDir);
    GameData data;
    const ContentCatalogue catalogue = readGame(game, data);
    // Both files define SAND, and only one entry remains, holding the later file's Tx_sand_02.tga.
    ASSERT_EQ(catalogue.textures().size(), 1u);
    EXPECT_EQ(catalogue.textures()[0].id, "SAND");
    EXPECT_EQ(catalogue.textures()[0].value, "Tx_sand_02.tga");
    ASSERT_NE(catalogue.findStatic("tree_a"), nullptr);
    EXPECT_EQ(catalogue.findStatic("tree_a")->value, "trees\\b.nif");
    // The overriding static records Override.esp as its source, not the file that first defined
    // it.
    EXPECT_EQ(catalogue.findStatic("tree_a")->source, game.modFolder() / "Override.esp");
    EXPECT_EQ(catalogue.staticCount(), 5u);
}

TEST_F(CatalogueTest, typeTableGivesTheFirstMatchingRow) {
    struct Case {
        const char* id;
        const char* model;
        const char* type;
    };
    // The tree id could also match Flora by its prefix and is expected as Tree, so the first
    // matching row decides; my_thing has no telling id and is a Tree through its model path alone;
    // ids that match no row are Other.
    const Case cases[] = {
        {"flora_grass_01", "grass/Grass_01.NIF", "Grass"},
        {"Flora_Tree_AI_01", "f\\Flora_tree_AI_01.nif", "Tree"},
        {"terrain_rock_ai_02", "r\\Terrain_rock_AI_02.nif", "Rock"},
        {"flora_kreshweed_01", "f\\Flora_kreshweed_01.nif", "Flora"},
        {"ex_common_house", "x\\Ex_common_house.nif", "Other"},
        {"my_thing", "x\\TreeStump.nif", "Tree"},
    };
    const ObjectTypeTable table = ObjectTypeTable::standard();
    for (const Case& c : cases)
        EXPECT_EQ(table.typeOf(c.id, c.model), c.type) << c.id;
}

TEST_F(CatalogueTest, ruleEngineReadsTheWrittenCatalogue) {
    const FakeGame game(mDir);
    GameData data;
    const ContentCatalogue catalogue = readGame(game, data);
    const fs::path file = mDir / "object.xml";
    std::string error;
    // One source is recorded, Base.esm, with a size of 123 that is read back below.
    ASSERT_TRUE(writeCatalogueFile(file, catalogue, ObjectTypeTable::standard(), data,
                                   {{"Base.esm", game.globalData() / "Base.esm", 123}}, error))
        << error;
    // No file with the .vekr-tmp suffix may be left beside the catalogue after writing it.
    EXPECT_FALSE(fs::exists(file.string() + ".vekr-tmp"));

    RuleSet rules;
    ASSERT_TRUE(rules.loadObjects(file.string().c_str()));
    // Six objects: the one land texture and the five statics.
    EXPECT_EQ(rules.objectCount(), 6);
    EXPECT_STREQ(rules.objectValueByName("SAND"), "Tx_sand_02.tga");
    EXPECT_STREQ(rules.objectValueByName("TREE_A"), "trees\\b.nif");
    EXPECT_EQ(rules.objectTypes(),
              (std::vector<std::string>{"Flora", "Grass", "Rock", "Texture", "Tree"}));
    // The two Flora statics, bush_c and flora_b, are listed under their type.
    EXPECT_EQ(rules.objectAttributeByType("name", "Flora"),
              (std::vector<std::string>{"bush_c", "flora_b"}));
    // Every static's bounds are written as 0.
    for (int id = 1; id <= rules.objectCount() + 1; ++id)
        for (float v : rules.objectBounds(id))
            EXPECT_EQ(v, 0.0f);

    // The file carries its type table and its sources.
    ObjectTypeTable table;
    // The type table is read back from the catalogue file itself and must equal the standard one
    // used to write it.
    ASSERT_TRUE(table.load(file, error)) << error;
    EXPECT_EQ(table.rules(), ObjectTypeTable::standard().rules());
    const std::vector<CatalogueSource> sources = readCatalogueSources(file);
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_EQ(sources[0].name, "Base.esm");
    EXPECT_EQ(sources[0].size, 123u);
}

TEST_F(CatalogueTest, markupInIdsIsEscaped) {
    // The texture id and value contain &, < and >, and the static id holds a double quote; reading
    // them back unchanged shows the XML writer escaped them.
    writeContentFile(mDir / "odd.esp", {{{"a&b", "x<y>.dds"}}, {{"q\"uote", "m\\o.nif"}}, 0});
    ContentCatalogue catalogue;
    std::string error;
    ASSERT_TRUE(catalogue.readFile(mDir / "odd.esp", error)) << error;
    ASSERT_TRUE(writeCatalogueFile(mDir / "o.xml", catalogue, ObjectTypeTable::standard(),
                                   GameData{}, {}, error));
    RuleSet rules;
    ASSERT_TRUE(rules.loadObjects((mDir / "o.xml").string().c_str()));
    EXPECT_STREQ(rules.objectValueByName("a&b"), "x<y>.dds");
    EXPECT_STREQ(rules.objectValueByName("q\"uote"), "m\\o.nif");
}

TEST_F(CatalogueTest, truncatedOrForeignContentFilesAreRefusedWithTheOffset) {
    const FakeGame game(mDir);
    const fs::path base = game.globalData() / "Base.esm";
    const std::string bytes = read(base.string());
    struct Case {
        const char* name;
        std::string bytes;
        std::string error;
    };
    // The expected offsets are counted from the end: the last record starts 54 bytes before the
    // end of the whole file.
    const uint64_t size = bytes.size();
    const Case cases[] = {
        // The last record, STAT flora_b, is 16 + 38 bytes: NAME "flora_b" and
        // MODL "f\flora_b.nif", terminated, with their 8-byte headers.
        {"cut.esm", bytes.substr(0, size - 5),
         "offset " + std::to_string(size - 54) + ": truncated record STAT: its size is 38 " +
             "bytes but only 33 remain"},
        {"header.esm", bytes.substr(0, size - 44),
         "offset " + std::to_string(size - 54) + ": truncated record header: 10 bytes left, a " +
             "record header needs 16"},
        {"empty.esm", "",
         "offset 0: the file is empty; a content file starts with a TES3 header "
         "record"},
        {"text.esm", std::string("LTEX", 4) + std::string(12, '\0'),
         "offset 0: not a content file: it starts with LTEX, not TES3"},
    };
    for (const Case& c : cases) {
        const std::string path = write(c.name, c.bytes);
        ContentCatalogue catalogue;
        std::string error;
        EXPECT_FALSE(catalogue.readFile(path, error)) << c.name;
        EXPECT_EQ(error, path + ": " + c.error) << c.name;
        // A refused file leaves no statics, even when its earlier records were whole.
        EXPECT_EQ(catalogue.staticCount(), 0u) << c.name;
    }
}

#ifdef VEKR_CLI
TEST_F(CatalogueTest, cliWritesTheCatalogueAndRefusesToOverwriteIt) {
    const FakeGame game(mDir);
    // The child finds ?userconfig? and ?userdata? through the XDG folders;
    // ?global? is the system's, so the data folder is given relative here.
    writeText(game.localConfig(), "data=../global/data\nconfig=\"?userconfig?\"\nconfig=more\n");
    // The XDG folders point the child process into mDir, where the fake game's user config and
    // data live.
    const std::string cli = "XDG_CONFIG_HOME='" + (mDir / "config").string() + "' XDG_DATA_HOME='" +
                            (mDir / "share").string() + "' '" + VEKR_CLI + "'";
    const std::string cfg = " --openmw-cfg '" + game.localConfig().string() + "'";
    const std::string out = (mDir / "object.xml").string();
    std::string output;

    // gamedata prints the load order and marks Missing.esp as not found instead of failing.
    EXPECT_EQ(run(cli + " gamedata" + cfg, output), 0) << output;
    EXPECT_NE(output.find("Content files in load order:\n  1 base.ESM  " +
                          (game.globalData() / "Base.esm").string() + "\n  2 Override.esp  " +
                          (game.modFolder() / "Override.esp").string() +
                          "\n  3 Missing.esp  (not found)\n"),
              std::string::npos)
        << output;

    ASSERT_EQ(run(cli + " catalogue -o '" + out + "'" + cfg, output), 0) << output;
    // Missing.esp is left out, so the catalogue comes from two content files, and its five statics
    // are broken down by type.
    EXPECT_NE(output.find("Wrote " + out +
                          ": 1 land textures, 5 statics (2 Flora, 1 Grass, "
                          "1 Rock, 1 Tree) from 2 content files"),
              std::string::npos)
        << output;
    const std::string first = read(out);

    // A second run without --force exits with 1 rather than replace the file.
    EXPECT_EQ(run(cli + " catalogue -o '" + out + "'" + cfg, output), 1);
    EXPECT_NE(output.find(out + " exists; give --force to replace it"), std::string::npos)
        << output;

    // An edited type table survives --force.
    std::string edited = first;
    const std::string row = "<match type=\"Flora\" id=\"bush\">";
    ASSERT_NE(edited.find(row), std::string::npos);
    // Renaming the bush row's type to Shrub and rerunning with --force shows the table is taken
    // from the existing catalogue file, since bush_c then comes out as Shrub.
    edited.replace(edited.find(row), row.size(), "<match type=\"Shrub\" id=\"bush\">");
    write("object.xml", edited);
    ASSERT_EQ(run(cli + " catalogue --force -o '" + out + "'" + cfg, output), 0) << output;
    EXPECT_NE(read(out).find("<object type=\"Shrub\" name=\"bush_c\""), std::string::npos);

    // A broken configuration is refused with its file and line, nothing written.
    writeText(game.paths.userConfig / "openmw.cfg", "data=x\nbroken\n");
    // Removing the catalogue first lets the check below prove the failed run wrote nothing.
    fs::remove(out);
    EXPECT_EQ(run(cli + " catalogue -o '" + out + "'" + cfg, output), 1);
    EXPECT_NE(output.find((game.paths.userConfig / "openmw.cfg").string() + ":2: not a setting"),
              std::string::npos)
        << output;
    EXPECT_FALSE(fs::exists(out));
}
#endif
