// vekr-cli given bad input: each case runs the real program in a folder of
// its own and checks the exit status, the message, that every file that was
// there before is byte for byte unchanged and that nothing was left behind.

#include "../support/tempfolder.h"

#ifdef VEKR_HAVE_LAYOUT
#include "layout/file/layoutfile.h"
#include "layout/model/layoutdocument.h"
#endif

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// gcc says so with __SANITIZE_ADDRESS__, clang through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define VEKR_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VEKR_UNDER_ASAN 1
#endif
#endif
#ifndef VEKR_UNDER_ASAN
#define VEKR_UNDER_ASAN 0
#endif

namespace fs = std::filesystem;

namespace {

// out and err hold the child's whole standard output and standard error, read back from the files
// start() sends them to.
struct CliRun {
    int status = -1; // exit status, or 128 + signal
    std::string out;
    std::string err;
};

// Starts vekr-cli with args in folder; stdout and stderr go to files there
// named .out and .err (removed after reading).
pid_t start(const fs::path& folder, const std::vector<std::string>& args, rlim_t memoryLimit = 0) {
    // Anything but 0 goes back to the caller: the child's pid, or -1 if fork failed. Only the
    // child runs the lines below.
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    // Working inside the test folder lets relative arguments such as in.tif and data resolve
    // there. 126 marks a failed chdir and 127 a failed exec; no case expects either code.
    if (::chdir(folder.c_str()) != 0)
        ::_exit(126);
    const int out = ::open(".out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(".err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out, 1);
    ::dup2(err, 2);
    // The limit is set in the child before exec, so only vekr-cli runs under the address-space cap
    // and the test process does not.
    if (memoryLimit > 0) {
        const rlimit limit{memoryLimit, memoryLimit};
        ::setrlimit(RLIMIT_AS, &limit);
    }
    std::vector<char*> argv;
    // argv[0] is the program path itself, and the list ends with the null pointer that execv
    // requires.
    argv.push_back(const_cast<char*>(VEKR_CLI));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(VEKR_CLI, argv.data());
    ::_exit(127);
}

// Waits for the child, then reads and deletes .out and .err. Deleting them keeps the capture files
// out of the checksums taken after a run.
CliRun finish(const fs::path& folder, pid_t pid) {
    int raw = 0;
    ::waitpid(pid, &raw, 0);
    CliRun run;
    // A child killed by SIGTERM, for example, reports 128 + 15 = 143.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    auto take = [&](const char* name) {
        const fs::path p = folder / name;
        std::ifstream in(p, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        in.close();
        fs::remove(p);
        return s.str();
    };
    run.out = take(".out");
    run.err = take(".err");
    return run;
}

// FNV-1a of every file below the folder, by path relative to it.
std::map<std::string, uint64_t> checksums(const fs::path& folder) {
    std::map<std::string, uint64_t> sums;
    // Only regular files are hashed, keyed by their path relative to folder. Two snapshots are
    // therefore equal only when the same files hold the same bytes.
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        uint64_t h = 1469598103934665603ull;
        char buffer[65536];
        // The loop also takes the final short read: read() reports failure on it, but gcount()
        // still counts its bytes.
        while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
            for (std::streamsize k = 0; k < in.gcount(); ++k)
                h = (h ^ uint8_t(buffer[k])) * 1099511628211ull;
        }
        sums[fs::relative(entry.path(), folder).string()] = h;
    }
    return sums;
}

// Each test gets its own folder holding in.tif, copied from the test map, and a data folder with
// the template plug-in, rules and object catalogue, so relative paths in the arguments find them.
class BadInput : public TempFolderTest {
protected:
    BadInput() : TempFolderTest("vekr_cli_bad_") {}

    void SetUp() override {
        TempFolderTest::SetUp();
        fs::copy_file(VEKR_DEM, mDir / "in.tif");
        fs::create_directories(mDir / "data");
        for (const char* name : {"empty.esp", "rules.xml", "object.xml"})
            fs::copy_file(fs::path(VEKR_DATA_DIR) / name, mDir / "data" / name);
    }

    // The test's folder name, for paths that climb out of it and back.
    std::string subFolder() const { return mDir.filename().string(); }

    // Runs vekr-cli to completion inside the test folder and returns its status and output.
    CliRun run(const std::vector<std::string>& args, rlim_t memoryLimit = 0) {
        return finish(mDir, start(mDir, args, memoryLimit));
    }
};

struct BadCase {
    const char* label;
    std::vector<std::string> args;
    int status;
    std::string message;                           // expected on standard error
    std::map<std::string, std::string> files = {}; // written before the run
    // memoryLimit caps the child's address space in bytes; 0 leaves it unlimited.
    rlim_t memoryLimit = 0;
    std::map<std::string, std::string> links = {}; // hard links made before the run: name, target
};

// Builds a rule file with one rule and one sub-rule, adding item as extra attributes of that
// sub-rule, such as an out-of-range zadjust.
std::string rulesWith(const std::string& item) {
    return "<ruledata><rule type=\"Rule\" name=\"Forest\"><item type=\"Tree\" name=\"tree\" "
           "value=\"t.nif\" " +
           item + "></item></rule></ruledata>";
}

// A rule of one sub-rule with the given condition, naming an object the
// shipped catalogue holds unless told otherwise.
std::string ruleWithCondition(const std::string& condition,
                              const std::string& name = "flora_tree_ai_01") {
    // The condition goes into an XML attribute, so callers must write > as &gt;.
    return "<ruledata><rule type=\"Rule\" name=\"Forest\"><item type=\"Tree\" name=\"" + name +
           "\" value=\"t.nif\" condition=\"" + condition + "\"></item></rule></ruledata>";
}

const std::vector<std::string> kExport = {"export", "in.tif", "--data", "data"};

// Every export case shares the input map and data folder of kExport and appends its own options.
std::vector<std::string> exportWith(std::vector<std::string> more) {
    std::vector<std::string> args = kExport;
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

TEST_F(BadInput, eachBadInputFailsCleanlyAndChangesNothing) {
    // In these cases, status 0 means the export must succeed and add only out.esp. Status 2 goes
    // with refused arguments, such as an output that is one of the inputs, and 1 with failures met
    // while reading inputs or working. rlim_t(1000) << 20 is 1000 MiB.
    const BadCase cases[] = {
        {"rule mask far larger than the map",
         exportWith({"-o", "out.esp", "--apply", "New Rule:0,0,100000,100000"}), 0, ""},
        {"rectangle outside the map",
         exportWith({"-o", "out.esp", "--apply", "New Rule:-2000000000,-2000000000,-1,-1"}), 0,
         "vekr-cli export: the rectangle -2000000000,-2000000000,-1,-1 of rule 'New Rule' lies "
         "outside the map (0,0,448,320): it applies nowhere\n"},
        {"rectangle whose width overflows an int",
         exportWith({"-o", "out.esp", "--apply",
                     "New Rule:-2000000000,-2000000000,2000000000,2000000000"}),
         0, ""},
        {"out of memory",
         exportWith({"-o", "out.esp", "--cells", "300", "300", "--no-aspect", "--apply", "2"}),
         1,
         "vekr-cli export: out of memory while applying rule '2'\n",
         {},
         rlim_t(1000) << 20},
        {"infinite zadjust",
         exportWith({"-o", "out.esp", "--rules", "bad.xml", "--apply", "2"}),
         1,
         "vekr-cli export: bad.xml: rule 'Forest', sub-rule 'tree': zadjust '1e39' is not a "
         "number from -1000000 to 1000000\n",
         {{"bad.xml", rulesWith("zadjust=\"1e39\"")}}},
        {"infinite rotation",
         exportWith({"-o", "out.esp", "--rules", "bad.xml", "--apply", "2"}),
         1,
         "vekr-cli export: bad.xml: rule 'Forest', sub-rule 'tree': rotationX '1e39' is not a "
         "number from -1000000 to 1000000\n",
         {{"bad.xml", rulesWith("rotationX=\"1e39\"")}}},
        {"value of a megabyte",
         exportWith({"-o", "out.esp", "--rules", "big.xml"}),
         1,
         "vekr-cli export: big.xml: rule 'Forest', sub-rule 'tree': its value is 1048576 "
         "characters long; a plug-in holds file paths of at most 255\n",
         {{"big.xml", "<ruledata><rule type=\"Rule\" name=\"Forest\"><item type=\"Tree\" "
                      "name=\"tree\" value=\"" +
                          std::string(1 << 20, 'v') + "\"></item></rule></ruledata>"}}},
        // An output is never one of the inputs, by any spelling or link.
        {"plug-in over the elevation map", exportWith({"-o", "in.tif"}), 2,
         "vekr-cli export: the plug-in in.tif is the same file as the elevation map in.tif; "
         "nothing was written"},
        {"plug-in over the elevation map spelled otherwise",
         exportWith({"-o", "../" + subFolder() + "/in.tif"}), 2,
         "is the same file as the elevation map in.tif"},
        {"plug-in over a hard link of the elevation map",
         exportWith({"-o", "link.tif"}),
         2,
         "vekr-cli export: the plug-in link.tif is the same file as the elevation map in.tif",
         {},
         0,
         {{"link.tif", "in.tif"}}},
        {"preview over the elevation map", exportWith({"-o", "out.esp", "--preview", "./in.tif"}),
         2, "vekr-cli export: the preview ./in.tif is the same file as the elevation map in.tif"},
        {"plug-in over the template", exportWith({"-o", "data/empty.esp"}), 2,
         "the plug-in data/empty.esp is the same file as the template plug-in data/empty.esp"},
        {"plug-in over the rules", exportWith({"-o", "data//rules.xml"}), 2,
         "the plug-in data//rules.xml is the same file as the rule file data/rules.xml"},
        {"preview over the catalogue",
         exportWith({"-o", "out.esp", "--preview", "data/object.xml"}), 2,
         "the preview data/object.xml is the same file as the object catalogue data/object.xml"},
        {"plug-in over a master",
         exportWith({"-o", "m.esm", "--master", "m.esm"}),
         2,
         "the plug-in m.esm is the same file as the master m.esm",
         {{"m.esm", "master"}}},
        {"master cut short",
         exportWith({"-o", "out.esp", "--master", "m.esm"}),
         1,
         "vekr-cli export: --master m.esm: record TES3 of 2147483647 bytes runs past the end of "
         "the file at offset 0; its land is not read\n",
         {{"m.esm", std::string("TES3\xff\xff\xff\x7f\0\0\0\0\0\0\0\0", 16)}}},
        {"unknown choice for existing land", exportWith({"-o", "out.esp", "--existing", "keep"}), 2,
         "vekr-cli export: --existing needs skip, replace or merge, not 'keep'\n"},
        {"blend band too wide", exportWith({"-o", "out.esp", "--blend", "65"}), 2,
         "vekr-cli export: --blend needs a whole number of land nodes from 0 to 64, not '65'\n"},
        {"preview over the plug-in", exportWith({"-o", "out.esp", "--preview", "./out.esp"}), 2,
         "the preview ./out.esp is the same file as the plug-in out.esp"},
        {"catalogue over its configuration",
         {"catalogue", "--openmw-cfg", "openmw.cfg", "-o", "openmw.cfg", "--force"},
         2,
         "vekr-cli catalogue: the catalogue openmw.cfg is the same file as the configuration ",
         {{"openmw.cfg", "data=data\ncontent=empty.esp\n"}}},
        {"catalogue over a content file",
         {"catalogue", "--openmw-cfg", "openmw.cfg", "-o", "data/empty.esp", "--force"},
         2,
         "vekr-cli catalogue: the catalogue data/empty.esp is the same file as the content file ",
         {{"openmw.cfg", "data=data\ncontent=empty.esp\n"}}},
        // A file of the name earlier versions used for their temporary file
        // is the user's: an export leaves it alone.
        {"user file named like a temporary file",
         exportWith({"-o", "out.esp"}),
         0,
         "",
         {{"out.esp.vekr-tmp", "mine"}}},
        // Conditions that do not compile, and --strict.
        {"condition that does not compile",
         exportWith({"-o", "out.esp", "--rules", "c.xml", "--apply", "Forest"}),
         0,
         "Warning: rule \"Forest\", sub-rule \"flora_tree_ai_01\": condition \"NodeHeight >> 3\" "
         "does not compile: factor expected at position 14 of \"x0  gt  gt  3\"\n",
         {{"c.xml", ruleWithCondition("NodeHeight &gt;&gt; 3")}}},
        {"strict: condition that does not compile",
         exportWith({"-o", "out.esp", "--rules", "c.xml", "--apply", "Forest", "--strict"}),
         1,
         "Warning: rule \"Forest\", sub-rule \"flora_tree_ai_01\": condition \"NodeHeight >> 3\" "
         "does not compile: factor expected at position 14 of \"x0  gt  gt  3\"\n"
         "vekr-cli export: --strict: 1 rule warning; nothing was written\n",
         {{"c.xml", ruleWithCondition("NodeHeight &gt;&gt; 3")}}},
        {"strict: precedence",
         exportWith({"-o", "out.esp", "--rules", "c.xml", "--apply", "Forest", "--strict"}),
         1,
         "reads as ((NodeHeight gt 2) and NodeAbsSlope) lt 20; write (NodeHeight gt 2) and "
         "(NodeAbsSlope lt 20)\nvekr-cli export: --strict: 1 rule warning; nothing was written\n",
         {{"c.xml", ruleWithCondition("NodeHeight gt 2 and NodeAbsSlope lt 20")}}},
        {"strict: a name the catalogue does not hold",
         exportWith({"-o", "out.esp", "--rules", "c.xml", "--apply", "Forest", "--strict"}),
         1,
         "Warning: rule \"Forest\", sub-rule \"nowhere\": the object catalogue holds no "
         "\"nowhere\"\nvekr-cli export: --strict: 1 rule warning; nothing was written\n",
         {{"c.xml", ruleWithCondition("NodeHeight gt 2", "nowhere")}}},
        {"condition nesting 100,000 brackets",
         {"formula", std::string(100000, '(') + "NodeHeight"},
         1,
         "vekr-cli formula: parse error in formula at position 201: expression too complex\n"},
        // Small ones.
        {"dump of a folder",
         {"dump", "data"},
         2,
         "vekr-cli dump: data is a folder; name a plug-in file (.esp, .esm)\n"},
        {"catalogue object without a value",
         exportWith({"-o", "out.esp", "--objects", "o.xml"}),
         0,
         "Warning: o.xml: object \"bare\" has an empty value: it names no texture or model "
         "file\n",
         {{"o.xml", "<objectdata><object type=\"Tree\" name=\"bare\" value=\"\"></object>"
                    "</objectdata>"}}},
    };
    for (const BadCase& c : cases) {
        // The label tags every failure below, so a broken case is named in the report.
        SCOPED_TRACE(c.label);
#if VEKR_UNDER_ASAN
        // AddressSanitizer reserves terabytes of shadow memory at start-up, so
        // a process under an address-space limit cannot even start.
        if (c.memoryLimit > 0)
            continue;
#endif
        // Case files and hard links are made before the first snapshot, so they count as files
        // that were already there and must come through byte for byte unchanged.
        for (const auto& [name, bytes] : c.files)
            write(name, bytes);
        for (const auto& [name, target] : c.links)
            fs::create_hard_link(mDir / target, mDir / name);
        const auto before = checksums(mDir);
        const CliRun r = run(c.args, c.memoryLimit);
        // The child's standard error is printed on mismatch, to show what went wrong.
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.message.empty()) {
            // 'rror' matches both Error and error, so a case with no expected message fails on any
            // error line, while warnings are still allowed.
            EXPECT_EQ(r.err.find("rror"), std::string::npos) << r.err;
        } else {
            // The expected text only has to appear somewhere in standard error, which lets several
            // cases give just a fragment of the message.
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        }
        auto after = checksums(mDir);
        // A successful export adds its plug-in; nothing else may appear or change.
        if (c.status == 0) {
            // erase returns 1 only if out.esp exists, so a success that wrote nothing fails here.
            // Once it is erased, the two maps must match exactly.
            EXPECT_EQ(after.erase("out.esp"), 1u);
        }
        EXPECT_EQ(after, before);
        // Clears what this case added so the next case starts from the fixture's files alone;
        // removing a path that does not exist just returns false.
        fs::remove(mDir / "out.esp");
        for (const auto& [name, bytes] : c.files)
            fs::remove(mDir / name);
        // Removing the link name leaves its target, in.tif, in place.
        for (const auto& [name, target] : c.links)
            fs::remove(mDir / name);
    }
}

// The temporary file of a running export, if there is one: "out.esp.",
// eight random letters and digits, ".vekr-tmp".
bool temporaryFileExists(const fs::path& folder) {
    // With the error_code form, an unreadable folder ends the loop at once instead of throwing.
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        // 25 is 8 for "out.esp.", 8 random characters and 9 for ".vekr-tmp". The user's own
        // out.esp.vekr-tmp has 16 characters, so it never matches.
        if (name.size() == 25 && name.rfind("out.esp.", 0) == 0 && name.ends_with(".vekr-tmp"))
            return true;
    }
    return false;
}

TEST_F(BadInput, anInterruptedExportLeavesNoTemporaryFileAndKeepsTheEarlierPlugin) {
    // The earlier plug-in and the user's file must both survive an interrupt byte for byte.
    write("out.esp", "an earlier plug-in");
    write("out.esp.vekr-tmp", "a file of the user's");
    const auto before = checksums(mDir);
    // One snapshot serves both signals, so the first round must leave the folder exactly as it was
    // for the second to pass.
    for (const int signalNumber : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signalNumber);
        // 60 x 60 cells: some 60 MB, written long enough to be caught at it.
        const pid_t pid =
            start(mDir, exportWith({"-o", "out.esp", "--cells", "60", "60", "--no-aspect"}));
        bool writing = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        // Polls every millisecond for up to 120 seconds until the temporary file appears, so the
        // signal lands while the plug-in is being written. If the deadline passes, the signal is
        // still sent and the child reaped before the ASSERT reports it.
        while (!writing && std::chrono::steady_clock::now() < deadline) {
            writing = temporaryFileExists(mDir);
            if (!writing)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ::kill(pid, signalNumber);
        const CliRun r = finish(mDir, pid);
        ASSERT_TRUE(writing) << r.err;
        // The status must show death by that same signal, not an ordinary exit.
        EXPECT_EQ(r.status, 128 + signalNumber) << r.err;
        // No temporary file may be left, and the earlier out.esp must be unchanged.
        EXPECT_FALSE(temporaryFileExists(mDir));
        EXPECT_EQ(checksums(mDir), before);
    }
}

#ifdef VEKR_HAVE_LAYOUT
// A saved layout then serves as the export's input in place of the map. Neither the layout file
// nor the map it names may be chosen as the plug-in.
TEST_F(BadInput, layoutExportRefusesToWriteOverTheLayoutOrItsMap) {
    LayoutDocument doc;
    doc.setMapFile("in.tif");
    std::string error;
    ASSERT_TRUE(LayoutFile::save(doc, path("map.lay"), &error)) << error;
    const std::pair<const char*, const char*> cases[] = {
        {"map.lay", "the plug-in map.lay is the same file as the layout map.lay"},
        {"./in.tif", "the plug-in ./in.tif is the same file as the elevation map in.tif"},
    };
    for (const auto& [output, message] : cases) {
        SCOPED_TRACE(output);
        const auto before = checksums(mDir);
        // Each refusal must exit with status 2, name the clashing input in its message and leave
        // every file as it was.
        const CliRun r = run({"export", "map.lay", "--data", "data", "-o", output});
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(std::string("vekr-cli export: ") + message), std::string::npos)
            << r.err;
        EXPECT_EQ(checksums(mDir), before);
    }
}

// change moves one setting out of range; message is the expected text after the layout file's
// name.
struct LayoutCase {
    const char* label;
    std::function<void(LayoutSettings&)> change;
    std::string message;
};

// Settings that only the dialog would hold back are written straight into the layout file, and
// export itself must refuse them.
TEST_F(BadInput, layoutSettingsOutsideTheDialogRangesAreRefused) {
    const LayoutCase cases[] = {
        {"origin X at the end of the int range",
         [](LayoutSettings& s) { s.cellOriginX = 2147483647; },
         "the cell origin X is 2147483647; it must be from -50 to 50\n"},
        {"origin Y below the range", [](LayoutSettings& s) { s.cellOriginY = -51; },
         "the cell origin Y is -51; it must be from -50 to 50\n"},
        {"base height above the range", [](LayoutSettings& s) { s.baseHeight = 15001; },
         "the baseline height is 15001; it must be from -2048 to 15000\n"},
        {"maximum height below the range", [](LayoutSettings& s) { s.setMaxHeight(-1e9f); },
         "the maximum height is -1e+09; it must be from -2048 to 16000\n"},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.label);
        LayoutDocument doc;
        doc.setMapFile("in.tif");
        LayoutSettings settings;
        // The base settings sit at the ends of the ranges in the expected messages, -2048 and
        // 16000, so each case's change is the only setting out of range.
        settings.baseHeight = -2048;
        settings.setMaxHeight(16000.0f);
        settings.useMapHeightLimits = 1;
        settings.keepAspectRatio = 1;
        settings.cellName = "Bad";
        c.change(settings);
        doc.setSettings(settings);
        std::string error;
        // The save must succeed with the bad value, so the refusal, status 1 and no change to any
        // file, comes from export reading the layout.
        ASSERT_TRUE(LayoutFile::save(doc, path("bad.lay"), &error)) << error;
        const auto before = checksums(mDir);
        const CliRun r = run({"export", "bad.lay", "--data", "data", "-o", "out.esp"});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("vekr-cli export: bad.lay: " + c.message), std::string::npos) << r.err;
        EXPECT_EQ(checksums(mDir), before);
    }
}
#endif

} // namespace
