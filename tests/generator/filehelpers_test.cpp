/*
 * Tests MapGenerator's file helpers read_bin, write_file and append_file, and its ownership of the
 * rule set it is given. Each test works in a fresh scratch folder that SetUp empties and recreates
 * and TearDown removes, so no file carries over between tests. Reads are checked against the bytes
 * the fixture wrote, and writes against what the fixture reads back. Every failure case captures
 * stderr and compares the whole message, and passing 1 as the last argument makes a helper print
 * its stream state there.
 */
#include "generator/mapgenerator.h"
#include "rules/ruleset.h"

#include "../support/tempfolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class FileHelpers : public testing::Test {
protected:
    void SetUp() override {
        mDir = scratchPath("vekr-filehelpers-");
        // Any folder already at this path is removed first, so each test starts with an empty
        // folder.
        fs::remove_all(mDir);
        fs::create_directories(mDir);
    }
    void TearDown() override { fs::remove_all(mDir); }

    std::string path(const char* name) const { return (mDir / name).string(); }

    // Byte k is k * 7 + 3 cut to a char (0 gives 3, 1 gives 10), so a read that drops, repeats or
    // shifts a chunk no longer compares equal.
    static void writeBytes(const std::string& p, size_t n) {
        std::ofstream out(p, std::ios::binary);
        for (size_t k = 0; k < n; ++k)
            out.put(char(k * 7 + 3));
    }
    static std::string contents(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path mDir;
    // gtest builds a new fixture for each test, so every test gets its own MapGenerator.
    MapGenerator mMap;
};

TEST_F(FileHelpers, readBinReadsWholeFilesAcrossChunkBoundaries) {
    // The sizes cover an empty file, one byte, sizes just below, at and just past 32768, and a
    // read spanning several such blocks.
    for (size_t n :
         {size_t(0), size_t(1), size_t(32767), size_t(32768), size_t(32769), size_t(100000)}) {
        SCOPED_TRACE(n);
        const std::string p = path("in.bin");
        writeBytes(p, n);
        // Starting at -1 shows that read_bin sets the size even for the empty file.
        int32_t size = -1;
        auto data = mMap.read_bin(p.c_str(), size, 0);
        ASSERT_TRUE(data.has_value());
        EXPECT_EQ(size, int32_t(n));
        ASSERT_EQ(data->size(), n);
        EXPECT_EQ(std::string(data->begin(), data->end()), contents(p));
    }
}

TEST_F(FileHelpers, readBinReportsTheStreamStateWhenAsked) {
    const std::string p = path("in.bin");
    writeBytes(p, 10);
    int32_t size = 0;
    // With a last argument of 1, read_bin prints the stream state after reading, and 0 follows a
    // good read.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(mMap.read_bin(p.c_str(), size, 1).has_value());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "READ FILE " + p + " ERROR: 0\n");
}

TEST_F(FileHelpers, readBinFailuresReturnNothingWithTheirMessages) {
    int32_t size = 0;
    testing::internal::CaptureStderr();
    // A null name is refused before anything is opened, and the error goes to stderr.
    EXPECT_FALSE(mMap.read_bin(nullptr, size, 0).has_value());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "read_bin: File name not specified\n");

    const std::string missing = path("missing.bin");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(mMap.read_bin(missing.c_str(), size, 0).has_value());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Can't open for reading: `" + missing + "': No such file or directory\n");
}

TEST_F(FileHelpers, writeFileCreatesTruncatesAndWritesZeroLength) {
    const std::string p = path("out.bin");
    EXPECT_TRUE(mMap.write_file(p.c_str(), "abcdef", 6, 0));
    EXPECT_EQ(contents(p), "abcdef");
    // The second, shorter write must leave only "xy", so write_file truncates instead of
    // overwriting in place.
    EXPECT_TRUE(mMap.write_file(p.c_str(), "xy", 2, 0));
    EXPECT_EQ(contents(p), "xy");
    const std::string empty = path("empty.bin");
    // A null buffer with length 0 must still create the file, with size 0.
    EXPECT_TRUE(mMap.write_file(empty.c_str(), nullptr, 0, 0));
    EXPECT_TRUE(fs::exists(empty));
    EXPECT_EQ(fs::file_size(empty), 0u);
}

TEST_F(FileHelpers, appendFileAppends) {
    const std::string p = path("out.bin");
    // The first append creates the missing file, and the second adds to its end.
    EXPECT_TRUE(mMap.append_file(p.c_str(), "abc", 3, 0));
    EXPECT_TRUE(mMap.append_file(p.c_str(), "de", 2, 0));
    EXPECT_EQ(contents(p), "abcde");
}

TEST_F(FileHelpers, writeAndAppendReportTheStreamStateWhenAsked) {
    const std::string p = path("out.bin");
    testing::internal::CaptureStderr();
    EXPECT_TRUE(mMap.write_file(p.c_str(), "a", 1, 1));
    EXPECT_TRUE(mMap.append_file(p.c_str(), "b", 1, 1));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "WRITE FILE " + p + " ERROR: 0\nAPPEND FILE " + p + " ERROR: 0\n");
}

// The program keeps running after these failures: they print their message
// and report failure to the caller.
struct WriteFailureCase {
    // Shown by SCOPED_TRACE when a case fails.
    const char* name;
    bool append;
    bool noPath;
    // For a null path this is the whole expected message; otherwise the path and the system error
    // text follow it.
    const char* messageStart;
};

TEST_F(FileHelpers, writeFailuresReturnFalseWithTheirMessages) {
    // The folder is never created, so opening fails with "No such file or directory".
    const std::string unwritable = path("no-such-folder/out.bin");
    const WriteFailureCase cases[] = {
        {"write without a path", false, true, "write_file: File name not specified\n"},
        {"append without a path", true, true, "write_file: File name not specified\n"},
        {"write into a missing folder", false, false, "Can't open for writing: `"},
        {"append into a missing folder", true, false, "Can't open  for append: `"},
    };
    for (const WriteFailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        const char* p = c.noPath ? nullptr : unwritable.c_str();
        testing::internal::CaptureStderr();
        const bool ok = c.append ? mMap.append_file(p, "x", 1, 0) : mMap.write_file(p, "x", 1, 0);
        // Stderr is collected before the checks, so a failing EXPECT cannot leave the capture
        // open.
        const std::string message = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(ok);
        if (c.noPath) {
            EXPECT_EQ(message, c.messageStart);
        } else {
            EXPECT_EQ(message,
                      std::string(c.messageStart) + unwritable + "': No such file or directory\n");
        }
    }
}

TEST(TesMapOwnership, destroysTheRuleEngineItWasGiven) {
    // The RuleSet destructor prints to stdout; the inner block ends the map's life while capture
    // is on, and a single expected line shows it was destroyed exactly once.
    testing::internal::CaptureStdout();
    {
        MapGenerator map;
        map.setRules(new RuleSet);
        EXPECT_NE(map.rules(), nullptr);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "tesMapRules: Destructor Called\n");
}

} // namespace
