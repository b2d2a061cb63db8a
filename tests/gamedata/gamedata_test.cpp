/*
 * Checks how game data is gathered from a chain of engine configuration files and from an ini
 * file. Each test builds its files on disk, often through FakeGame, and calls findOpenMWConfig,
 * readOpenMWConfig or readMorrowindIni. It then compares the resulting GameData: the config files
 * read, the data folders, the content, groundcover and archive lists, and the problems with their
 * file:line prefixes. The helpers in the anonymous namespace turn these lists into strings, so a
 * failed expectation prints readable text.
 */
#include "gamedata/fakegame.h"
#include "gamedata/morrowindini.h"
#include "gamedata/openmwconfig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace fs = std::filesystem;

namespace {

// Tests build all their files under mDir, which TempFolderTest provides from this prefix.
class GameDataTest : public TempFolderTest {
protected:
    GameDataTest() : TempFolderTest("vekr-gamedata-") {}
};

// Gives file names as the config spelled them and marks each entry that has an empty path, one
// found in no data folder, as "Missing.esp (missing)". Order and presence are then checked in one
// comparison.
std::vector<std::string> names(const std::vector<GameFile>& files) {
    std::vector<std::string> out;
    for (const GameFile& f : files)
        out.push_back(f.name + (f.path.empty() ? " (missing)" : ""));
    return out;
}

// Collects the text of every problem, warnings and errors alike, for failure messages and for
// exact list comparisons.
std::vector<std::string> problemTexts(const GameData& data) {
    std::vector<std::string> out;
    for (const GameDataProblem& p : data.problems)
        out.push_back(p.text());
    return out;
}

// True only when some problem's text matches exactly, file:line prefix included, so other problems
// in the list do not fail the test.
bool hasProblem(const GameData& data, const std::string& text) {
    for (const GameDataProblem& p : data.problems)
        if (p.text() == text)
            return true;
    return false;
}

} // namespace

TEST_F(GameDataTest, openmwChainFindsFoldersAndLoadOrderAsTheEngine) {
    const FakeGame game(mDir);
    // Starting from paths.local, the chain begins at program/openmw.cfg, as the configFiles check
    // below expects.
    const GameData data = findOpenMWConfig(game.paths);
    EXPECT_TRUE(data.usable()) << testing::PrintToString(problemTexts(data));

    // The chain depth first, in the order of its config= lines.
    const std::vector<fs::path> read{game.localConfig(), game.paths.userConfig / "openmw.cfg",
                                     game.program() / "more" / "openmw.cfg"};
    EXPECT_EQ(data.configFiles, read);

    // Tokens, the quoted path with its & escapes, relative data-local.
    ASSERT_EQ(data.dataFolders.size(), 3u);
    // The ?nope? line gives no folder, so three remain: global data from the local file, the mod
    // folder from the user file, and local data from more/openmw.cfg.
    EXPECT_EQ(data.dataFolders[0].path, game.globalData());
    EXPECT_EQ(data.dataFolders[0].where.text(), game.localConfig().string() + ":2");
    // Inside quotes && became & and &" became ", which gives the folder name Mods & "More".
    EXPECT_EQ(data.dataFolders[1].path, game.modFolder());
    EXPECT_EQ(data.dataFolders[2].path, game.localData());

    // replace=content drops Junk.esp; names are found whatever their case.
    EXPECT_EQ(names(data.contentFiles),
              (std::vector<std::string>{"base.ESM", "Override.esp", "Missing.esp (missing)"}));
    // Written as base.ESM, yet the path is Base.esm on disk: the name is kept as written while the
    // match ignores case.
    EXPECT_EQ(data.contentFiles[0].path, game.globalData() / "Base.esm");
    // The line "content = Override.esp " is trimmed around the = and at its end before the lookup.
    EXPECT_EQ(data.contentFiles[1].path, game.modFolder() / "Override.esp");
    EXPECT_EQ(names(data.groundcoverFiles), std::vector<std::string>{"Grass.esp"});
    EXPECT_EQ(data.groundcoverFiles[0].path, game.localData() / "Grass.esp");
    EXPECT_EQ(names(data.archives), std::vector<std::string>{"Base.bsa"});

    // What could not be used, with file and line.
    const std::string more = (game.program() / "more" / "openmw.cfg").string();
    const std::string user = (game.paths.userConfig / "openmw.cfg").string();
    EXPECT_TRUE(hasProblem(data, more + ":4: content file Missing.esp is in none of the data "
                                        "folders"))
        << testing::PrintToString(problemTexts(data));
    EXPECT_TRUE(hasProblem(data, user + ":3: unknown token ?nope? in ?nope?whatever; the "
                                        "setting is left out"))
        << testing::PrintToString(problemTexts(data));
}

TEST_F(GameDataTest, givenFileStartsTheChainAndLaterReplaceDropsEarlierValues) {
    const FakeGame game(mDir);
    // replace=data in the last file keeps only its own folders.
    writeText(game.program() / "more" / "openmw.cfg", "replace=data\n"
                                                      "data=\"../local data\"\n"
                                                      "content=Grass.esp\n");
    // Reading from the local file still reaches the user file and the rewritten more/openmw.cfg
    // through its config= lines.
    const GameData data = readOpenMWConfig(game.localConfig(), game.paths);
    // replace=data discards the global data folder and the mod folder named earlier. "../local
    // data" resolves against program/more, which gives program/local data.
    ASSERT_EQ(data.dataFolders.size(), 1u);
    EXPECT_EQ(data.dataFolders[0].path, game.localData());
    // Without replace=content, Junk.esp from the user file stays first. No remaining data folder
    // holds it, so it is marked missing.
    EXPECT_EQ(names(data.contentFiles),
              (std::vector<std::string>{"Junk.esp (missing)", "Grass.esp"}));
}

TEST_F(GameDataTest, quotedPathsFollowTheEnginesEscapes) {
    struct Case {
        const char* written;
        const char* folder;
        const char* problem; // empty when none
    };
    // Only & escapes inside quotes: && gives & and &" gives ". A backslash stays as it is, an
    // unquoted value is taken whole with its quotes, and a quote with no closing quote reads to
    // the line's end with a warning.
    const Case cases[] = {
        {"\"plain\"", "plain", ""},
        {"\"a&&b\"", "a&b", ""},
        {"\"say &\"hi&\"\"", "say \"hi\"", ""},
        {"\"back\\slash\"", "back\\slash", ""},
        {"unquoted \"as is\"", "unquoted \"as is\"", ""},
        {"\"cut\" here", "cut", "text after the closing quote is ignored: ' here'"},
        {"\"open", "open", "the quoted path \"open has no closing quote; read to the line's end"},
    };
    for (const Case& c : cases) {
        // Each case gets its folder made first, so the folder its data= line names exists.
        fs::create_directories(mDir / c.folder);
        writeText(mDir / "openmw.cfg", std::string("data=") + c.written + "\n");
        // With empty GamePaths and no tokens in the line, the relative folder resolves against
        // mDir, where openmw.cfg lies.
        const GameData data = readOpenMWConfig(mDir / "openmw.cfg", GamePaths{});
        ASSERT_EQ(data.dataFolders.size(), 1u) << c.written;
        EXPECT_EQ(data.dataFolders[0].path, mDir / c.folder) << c.written;
        // An empty problem string means problems[0] must not exist; otherwise only the first
        // problem is compared, with the :1: prefix.
        const std::string expected =
            *c.problem ? (mDir / "openmw.cfg").string() + ":1: " + c.problem : "";
        EXPECT_EQ(data.problems.empty() ? "" : data.problems[0].text(), expected) << c.written;
    }
}

TEST_F(GameDataTest, brokenConfigurationIsRefusedWithFileAndLine) {
    const FakeGame game(mDir);
    writeText(game.paths.userConfig / "openmw.cfg", "data=somewhere\n"
                                                    "\n"
                                                    "this line is no setting\n");
    const GameData data = findOpenMWConfig(game.paths);
    // A single error line makes the whole result unusable.
    EXPECT_FALSE(data.usable());
    std::vector<std::string> errors;
    // Warnings are filtered out, so only the refused line is compared.
    for (const GameDataProblem& p : data.problems)
        if (p.error)
            errors.push_back(p.text());
    EXPECT_EQ(errors,
              std::vector<std::string>{(game.paths.userConfig / "openmw.cfg").string() +
                                       ":3: not a setting: 'this line is no setting' (a line holds "
                                       "NAME=VALUE, or # and a comment)"});
}

TEST_F(GameDataTest, configLoopsAreReadOnceAndNothingFoundIsAnError) {
    // a and b name each other. The second visit to a is refused with a warning and not followed,
    // so reading ends instead of looping.
    writeText(mDir / "a" / "openmw.cfg", "config=../b\n");
    writeText(mDir / "b" / "openmw.cfg", "config=\"../a\"\nconfig=../nowhere\n");
    const GameData data = readOpenMWConfig(mDir / "a" / "openmw.cfg", GamePaths{});
    // Each file is counted once: a, then b.
    EXPECT_EQ(data.configFiles.size(), 2u);
    // The loop and the absent ../nowhere are only warnings, so the result stays usable even
    // without data folders.
    EXPECT_TRUE(data.usable());
    EXPECT_EQ(problemTexts(data), (std::vector<std::string>{
                                      (mDir / "b" / "openmw.cfg").string() + ":1: the folder " +
                                          (mDir / "a").string() + " was read already; read once",
                                      (mDir / "b" / "openmw.cfg").string() +
                                          ":2: no openmw.cfg in " + (mDir / "nowhere").string()}));

    // Only local is set, and mDir/x holds no openmw.cfg; finding no configuration at all makes the
    // result unusable.
    GamePaths nowhere;
    nowhere.local = mDir / "x";
    const GameData none = findOpenMWConfig(nowhere);
    EXPECT_FALSE(none.usable());
}

TEST_F(GameDataTest, userConfigIsReadLastWhenTheGlobalChainDoesNotReachIt) {
    // An engine older than config= chains: the global file, then the user's.
    GamePaths paths;
    paths.local = mDir / "program";
    paths.globalConfig = mDir / "etc";
    paths.userConfig = mDir / "user";
    fs::create_directories(mDir / "d1");
    fs::create_directories(mDir / "d2");
    // Neither file names the other with config=, yet the user file is still read after the global
    // one.
    writeText(mDir / "etc" / "openmw.cfg", "data=../d1\n");
    writeText(mDir / "user" / "openmw.cfg", "data=../d2\n");
    const GameData data = findOpenMWConfig(paths);
    ASSERT_EQ(data.dataFolders.size(), 2u);
    // Index 1 holds d2 because the user file is read after the global file; ../d2 resolves against
    // mDir/user.
    EXPECT_EQ(data.dataFolders[1].path, mDir / "d2");
}

TEST_F(GameDataTest, morrowindIniLoadsMastersFirstThenByFileTime) {
    const fs::path data = mDir / "Data Files";
    writeContentFile(data / "A.esm", {});
    writeContentFile(data / "b.esp", {});
    writeContentFile(data / "C.esm", {});
    writeText(data / "Tribunal.bsa", "BSA");
    const auto now = fs::file_time_type::clock::now();
    fs::last_write_time(data / "b.esp", now - std::chrono::hours(30)); // oldest, yet a plug-in
    fs::last_write_time(data / "C.esm", now - std::chrono::hours(20));
    fs::last_write_time(data / "A.esm", now - std::chrono::hours(10));
    // Lines end in CRLF. The [General] GameFile0 is ignored because only [Game Files] lists
    // content, and the ; line is a comment.
    writeText(mDir / "Morrowind.ini", "[General]\r\n"
                                      "GameFile0=Ignored.esm\r\n"
                                      "[Game Files]\r\n"
                                      "; comment\r\n"
                                      "GameFile0=B.esp\r\n"
                                      "GameFile1=A.esm\r\n"
                                      "GameFile2=C.esm\r\n"
                                      "GameFile3=Missing.esp\r\n"
                                      "[Archives]\r\n"
                                      "Archive 0=Tribunal.bsa\r\n");
    // Masters load first, ordered by file time: C.esm (20 hours old) comes before A.esm (10
    // hours). B.esp follows even though it is the oldest, then Missing.esp, which has no file to
    // date.
    const GameData game = readMorrowindIni(mDir / "Morrowind.ini");
    EXPECT_TRUE(game.usable());
    // Names keep the ini's spelling, B.esp, though the file on disk is b.esp.
    EXPECT_EQ(names(game.contentFiles),
              (std::vector<std::string>{"C.esm", "A.esm", "B.esp", "Missing.esp (missing)"}));
    // Morrowind.bsa is listed before the ini's archives without being named in it, and here it has
    // no file.
    EXPECT_EQ(names(game.archives),
              (std::vector<std::string>{"Morrowind.bsa (missing)", "Tribunal.bsa"}));
    const std::string ini = (mDir / "Morrowind.ini").string();
    EXPECT_TRUE(hasProblem(game, ini + ":8: content file Missing.esp is not in " + data.string()))
        << testing::PrintToString(problemTexts(game));
}
