// vekr-cli given bad input: each case runs the real program in a folder of
// its own and checks the exit status, the message, that every file that was
// there before is byte for byte unchanged and that nothing was left behind.

#include "../support/tempfolder.h"

#ifdef VEKR_HAVE_LAYOUT
#include "layout/cdrawdoc.h"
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

namespace fs = std::filesystem;

namespace {

struct CliRun {
    int status = -1; // exit status, or 128 + signal
    std::string out;
    std::string err;
};

// Starts vekr-cli with args in folder; stdout and stderr go to files there
// named .out and .err (removed after reading).
pid_t start(const fs::path& folder, const std::vector<std::string>& args, rlim_t memoryLimit = 0) {
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    if (::chdir(folder.c_str()) != 0)
        ::_exit(126);
    const int out = ::open(".out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(".err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out, 1);
    ::dup2(err, 2);
    if (memoryLimit > 0) {
        const rlimit limit{memoryLimit, memoryLimit};
        ::setrlimit(RLIMIT_AS, &limit);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(VEKR_CLI));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(VEKR_CLI, argv.data());
    ::_exit(127);
}

CliRun finish(const fs::path& folder, pid_t pid) {
    int raw = 0;
    ::waitpid(pid, &raw, 0);
    CliRun run;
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
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        uint64_t h = 1469598103934665603ull;
        char buffer[65536];
        while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
            for (std::streamsize k = 0; k < in.gcount(); ++k)
                h = (h ^ uint8_t(buffer[k])) * 1099511628211ull;
        }
        sums[fs::relative(entry.path(), folder).string()] = h;
    }
    return sums;
}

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
    rlim_t memoryLimit = 0;
};

std::string rulesWith(const std::string& item) {
    return "<ruledata><rule type=\"Rule\" name=\"Forest\"><item type=\"Tree\" name=\"tree\" "
           "value=\"t.nif\" " +
           item + "></item></rule></ruledata>";
}

const std::vector<std::string> kExport = {"export", "in.tif", "--data", "data"};

std::vector<std::string> exportWith(std::vector<std::string> more) {
    std::vector<std::string> args = kExport;
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

TEST_F(BadInput, eachBadInputFailsCleanlyAndChangesNothing) {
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
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.label);
#if defined(__SANITIZE_ADDRESS__)
        // AddressSanitizer reserves terabytes of shadow memory at start-up, so
        // a process under an address-space limit cannot even start.
        if (c.memoryLimit > 0)
            continue;
#endif
        for (const auto& [name, bytes] : c.files)
            write(name, bytes);
        const auto before = checksums(mDir);
        const CliRun r = run(c.args, c.memoryLimit);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.message.empty()) {
            EXPECT_EQ(r.err.find("rror"), std::string::npos) << r.err;
        } else {
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        }
        auto after = checksums(mDir);
        // A successful export adds its plug-in; nothing else may appear or change.
        if (c.status == 0) {
            EXPECT_EQ(after.erase("out.esp"), 1u);
        }
        EXPECT_EQ(after, before);
        fs::remove(mDir / "out.esp");
        for (const auto& [name, bytes] : c.files)
            fs::remove(mDir / name);
    }
}

#ifdef VEKR_HAVE_LAYOUT
struct LayoutCase {
    const char* label;
    std::function<void(LayoutSettings&)> change;
    std::string message;
};

TEST_F(BadInput, layoutSettingsOutsideTheDialogRangesAreRefused) {
    const LayoutCase cases[] = {
        {"origin X at the end of the int range",
         [](LayoutSettings& s) { s.cellOriginX = 2147483647; },
         "the cell origin X is 2147483647; it must be from -50 to 50\n"},
        {"origin Y below the range", [](LayoutSettings& s) { s.cellOriginY = -51; },
         "the cell origin Y is -51; it must be from -50 to 50\n"},
        {"base height above the range", [](LayoutSettings& s) { s.baseHeight = 15001; },
         "the base height is 15001; it must be from -2048 to 15000\n"},
        {"maximum height below the range", [](LayoutSettings& s) { s.setMaxHeight(-1e9f); },
         "the maximum height is -1e+09; it must be from -2048 to 16000\n"},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.label);
        CDrawDoc doc;
        doc.setMapFile("in.tif");
        LayoutSettings settings;
        settings.baseHeight = -2048;
        settings.setMaxHeight(16000.0f);
        settings.useMapHeightLimits = 1;
        settings.keepAspectRatio = 1;
        settings.cellName = "Bad";
        c.change(settings);
        doc.setSettings(settings);
        std::string error;
        ASSERT_TRUE(doc.save(path("bad.lay"), &error)) << error;
        const auto before = checksums(mDir);
        const CliRun r = run({"export", "bad.lay", "--data", "data", "-o", "out.esp"});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("vekr-cli export: bad.lay: " + c.message), std::string::npos) << r.err;
        EXPECT_EQ(checksums(mDir), before);
    }
}
#endif

} // namespace
