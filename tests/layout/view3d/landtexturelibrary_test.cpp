// The land textures' pictures from a game installation: found as the
// engines find them, decoded, made square, read once, and the textures
// missing or damaged said why.

#include "layout/view3d/landtexturelibrary.h"
#include "support/tempfolder.h"
#include "support/texturefixtures.h"

#include <gtest/gtest.h>

using namespace texturefixtures;

namespace {

class LandTextureLibraryTest : public TempFolderTest {
protected:
    LandTextureLibraryTest() : TempFolderTest("vekr-landtex-") {}
};

TEST_F(LandTextureLibraryTest, picturesComeFromTheGameDataOnce) {
    const std::filesystem::path data = mDir / "Data Files";
    // Red as a loose DDS hides the TGA of the name; green only as a TGA;
    // blue in an archive; a damaged DDS; a 512 x 256 picture made square.
    writeBytes(data / "Textures" / "tx_red.dds",
               ddsBytes(8, 8, {"DXT1"}, dxt1Uniform(8, 8, 0xF800)));
    writeBytes(data / "Textures" / "tx_red.tga", tgaUniform(2, 2, 0, 255, 0));
    writeBytes(data / "Textures" / "tx_green.tga", tgaUniform(2, 2, 0, 255, 0));
    writeBytes(data / "Textures" / "tx_bad.dds", Bytes{'D', 'D', 'S', ' ', 1, 2});
    writeBytes(data / "Textures" / "tx_wide.dds",
               ddsBytes(512, 256, {"DXT1"}, dxt1Uniform(512, 256, 0x07E0)));
    writeBytes(data / "Morrowind.bsa",
               bsaBytes({{"textures\\tx_blue.dds", [] {
                              const Bytes b = ddsBytes(4, 4, {"DXT1"}, dxt1Uniform(4, 4, 0x001F));
                              return std::string(b.begin(), b.end());
                          }()}}));
    GameData game;
    game.dataFolders = {{data, {}}};
    game.archives = {{"Morrowind.bsa", data / "Morrowind.bsa", {}}};
    LandTextureLibrary library(game);

    const std::vector<std::string> files = {"Tx_Red.tga",
                                            "tx_green.tga",
                                            "tx_blue.tga",
                                            "tx_bad.tga",
                                            "tx_none.tga",
                                            "tx_wide.tga",
                                            ""};
    bool unknown = false;
    library.cached(files, &unknown);
    EXPECT_TRUE(unknown);
    const std::vector<QImage> images = library.load(files);
    ASSERT_EQ(images.size(), files.size());
    const struct {
        size_t file;
        QColor colour; // invalid: no picture
        int side;
    } rows[] = {{0, QColor(255, 0, 0), 8}, {1, QColor(0, 255, 0), 2}, {2, QColor(0, 0, 255), 4},
                {3, QColor(), 0},          {4, QColor(), 0},          {5, QColor(0, 255, 0), 256},
                {6, QColor(), 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(files[row.file]);
        const QImage& image = images[row.file];
        EXPECT_EQ(image.isNull(), !row.colour.isValid());
        if (image.isNull())
            continue;
        EXPECT_EQ(image.size(), QSize(row.side, row.side));
        EXPECT_EQ(image.pixelColor(0, 0), row.colour);
    }
    // Known now, found or not: the same pictures without reading again.
    const std::vector<QImage> again = library.cached(files, &unknown);
    EXPECT_FALSE(unknown);
    EXPECT_EQ(again[0].cacheKey(), images[0].cacheKey());
    const std::vector<std::string> problems = library.problems();
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_NE(problems[0].find("tx_bad.dds (textures\\tx_bad.dds): the DDS header is cut short"),
              std::string::npos)
        << problems[0];
    EXPECT_EQ(problems[1], "\"tx_none.tga\" is not in the game's data folders or archives");
}

} // namespace
