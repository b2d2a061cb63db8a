/*
 * Checks TemporaryFile, which creates an empty file beside a target path under a fresh name of its
 * own. The file is deleted when the object goes out of scope unless keep() was called.
 * removeTemporaryFiles() clears every registered file that was not kept, as an interrupt would.
 * The fixture gives each test a folder of its own.
 */
#include "base/temporaryfile.h"

#include "../support/tempfolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

class TemporaryFileTest : public TempFolderTest {
protected:
    TemporaryFileTest() : TempFolderTest("vekr_tempfile_") {}
};

TEST_F(TemporaryFileTest, isCreatedBesideItsTargetUnderANameOfItsOwn) {
    const std::string target = path("out.esp");
    write("out.esp", "earlier");
    // A file that already has the bare suffixed name belongs to the user, so both temporary names
    // must avoid it and leave it unchanged.
    write("out.esp.vekr-tmp", "the user's");
    std::string first, second;
    {
        TemporaryFile a(target);
        TemporaryFile b(target);
        ASSERT_TRUE(a.created());
        ASSERT_TRUE(b.created());
        first = a.path();
        second = b.path();
        EXPECT_NE(first, second);
        for (const std::string& p : {first, second}) {
            // The 18 characters are a dot, eight characters of name and the nine of .vekr-tmp.
            EXPECT_EQ(p.size(), target.size() + 18) << p; // ".XXXXXXXX.vekr-tmp"
            EXPECT_EQ(p.rfind(target + ".", 0), 0u) << p;
            EXPECT_TRUE(p.ends_with(".vekr-tmp")) << p;
            EXPECT_TRUE(fs::is_regular_file(p));
            EXPECT_EQ(fs::file_size(p), 0u);
        }
        // Renaming b onto the target and then calling keep() is how an output gets committed; a
        // was not kept, so its file goes when the block closes.
        fs::rename(b.path(), target);
        b.keep();
    }
    // The one not kept is gone; nothing else was touched.
    EXPECT_FALSE(fs::exists(first));
    EXPECT_EQ(read(target), "");
    EXPECT_EQ(read(path("out.esp.vekr-tmp")), "the user's");
}

TEST_F(TemporaryFileTest, registeredFilesAreRemovedAsOnAnInterrupt) {
    TemporaryFile a(path("a.esp"));
    TemporaryFile kept(path("b.esp"));
    ASSERT_TRUE(a.created());
    ASSERT_TRUE(kept.created());
    const std::string keptPath = kept.path();
    kept.keep();
    // Called while both objects still exist, this deletes the file of a only; the kept file stays.
    removeTemporaryFiles();
    EXPECT_FALSE(fs::exists(a.path()));
    EXPECT_TRUE(fs::exists(keptPath));
}

// The sub-folder does not exist, so no file can be made: created() is false and path() is empty.
TEST_F(TemporaryFileTest, aFolderThatCannotBeWrittenGivesNoFile) {
    TemporaryFile a(path("missing/out.esp"));
    EXPECT_FALSE(a.created());
    EXPECT_EQ(a.path(), "");
}

} // namespace
