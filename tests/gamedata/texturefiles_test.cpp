// Land texture files from the game data: archives listed and read with every
// size checked, DDS and TGA pictures decoded, and a texture's file found
// where the engines find it.

#include "gamedata/bsaarchive.h"
#include "gamedata/ddsimage.h"
#include "gamedata/texturefinder.h"
#include "gamedata/tgaimage.h"
#include "support/tempfolder.h"
#include "support/texturefixtures.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

using namespace texturefixtures;

namespace {

// Tests write their files under mDir, which TempFolderTest provides from this prefix.
class TextureFilesTest : public TempFolderTest {
protected:
    TextureFilesTest() : TempFolderTest("vekr-texfiles-") {}

    // Writes the bytes to mDir/name and returns that path for open().
    std::filesystem::path writeFile(const std::string& name, const Bytes& bytes) {
        const std::filesystem::path p = mDir / name;
        writeBytes(p, bytes);
        return p;
    }
};

// Two files, "textures\a.dds" (3 bytes "abc") and "b.txt" (2 bytes "hi"):
// 12 header bytes, 16 of sizes and offsets, 8 of name offsets, 21 of names
// (15 + 6), 16 of hashes, then 5 of data. The hash table lies 24 + 21 = 45
// bytes after the header.
const Bytes kTwoFiles = {0x00, 0x01, 0x00, 0x00, 45,  0,   0,   0,   2,    0,   0,   0, // header
                         3,    0,    0,    0,    0,   0,   0,   0,   2,    0,   0,   0,
                         3,    0,    0,    0,                      // sizes, offsets
                         0,    0,    0,    0,    15,  0,   0,   0, // name offsets
                         't',  'e',  'x',  't',  'u', 'r', 'e', 's', '\\', 'a', '.', 'd',
                         'd',  's',  0,                  // names
                         'b',  '.',  't',  'x',  't', 0, //
                         0,    0,    0,    0,    0,   0,   0,   0,   0,    0,   0,   0,
                         0,    0,    0,    0,          // hashes
                         'a',  'b',  'c',  'h',  'i'}; // data

TEST_F(TextureFilesTest, archiveListsAndReadsItsFiles) {
    // bsaBytes from the fixtures must build exactly this hand-written table, so the generator and
    // the table check each other.
    ASSERT_EQ(bsaBytes({{"textures\\a.dds", "abc"}, {"b.txt", "hi"}}), kTwoFiles);
    BsaArchive archive;
    ASSERT_TRUE(archive.open(writeFile("two.bsa", kTwoFiles))) << archive.errorString();
    ASSERT_EQ(archive.entries().size(), 2u);
    EXPECT_EQ(archive.entries()[0].name, "textures\\a.dds");
    // Offsets are absolute. The hash table starts at 12 + 45 = 57 and its 16 bytes end at 73,
    // where the data begins, so the first file's data offset 0 lands there.
    EXPECT_EQ(archive.entries()[0].offset, 73u);
    EXPECT_EQ(archive.entries()[1].name, "b.txt");
    // b.txt's 2 bytes sit at data offset 3, right after "abc".
    EXPECT_EQ(archive.entries()[1].size, 2u);
    // Without regard to case, '/' as '\'.
    const BsaArchive::Entry* a = archive.find("Textures/A.DDS");
    ASSERT_NE(a, nullptr);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(archive.read(*a, bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "abc");
    ASSERT_TRUE(archive.read(*archive.find("b.txt"), bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "hi");
    EXPECT_EQ(archive.find("c.txt"), nullptr);
}

TEST_F(TextureFilesTest, damagedArchiveIsRefusedWithItsReason) {
    // Copies the good archive with one byte changed, so each row breaks a single field.
    auto with = [](size_t at, uint8_t value) {
        Bytes b = kTwoFiles;
        b[at] = value;
        return b;
    };
    // The full archive is 78 bytes, so dropping one byte gives the 77 in the message. Byte 11 is
    // the top byte of the file count and byte 4 the low byte of the hash offset. Bytes 12 and 24
    // are the first file's size and the second file's data offset, and byte 32 is the second name
    // offset. Twenty-two bytes from the end lies the zero that ends "b.txt".
    const struct {
        const char* name;
        Bytes bytes;
        const char* reason;
    } rows[] = {
        {"empty", {}, "too short for an archive header"},
        {"not an archive", with(1, 0x02), "not a Morrowind archive"},
        {"truncated data", Bytes(kTwoFiles.begin(), kTwoFiles.end() - 1),
         "\"b.txt\": its 2 bytes at data offset 3 run past the end of the archive (77 bytes)"},
        {"truncated tables", Bytes(kTwoFiles.begin(), kTwoFiles.begin() + 60),
         "the hash table offset 45 lies outside the archive"},
        {"huge count", with(11, 0x7f), "more than the archive's 78 bytes can hold"},
        {"hash offset too small", with(4, 10), "the hash table offset 10 lies outside"},
        {"name offset outside", with(32, 200), "file 2 of 2: its name offset 200 lies outside"},
        {"file offset outside", with(24, 0xff), "\"b.txt\": its 2 bytes at data offset 255"},
        {"size outside", with(12, 0xff), "\"textures\\a.dds\": its 255 bytes"},
        {"name unterminated", with(kTwoFiles.size() - 22, 'x'),
         "file 2 of 2: its name is not terminated"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::filesystem::path p = writeFile("bad.bsa", row.bytes);
        BsaArchive archive;
        EXPECT_FALSE(archive.open(p));
        // Only a part of the reason is matched. The whole message must still start with the
        // archive path and ": ".
        EXPECT_NE(archive.errorString().find(row.reason), std::string::npos)
            << archive.errorString();
        EXPECT_EQ(archive.errorString().rfind(p.string() + ": ", 0), 0u);
        // A refused archive keeps no entries from a partly read table.
        EXPECT_TRUE(archive.entries().empty());
    }
}

// Reads the RGBA bytes at column x, row y, with rows of width pixels of 4 bytes each and the top
// row first. The sizes are widened before multiplying.
std::array<uint8_t, 4> pixel(const RgbaImage& image, int x, int y) {
    const uint8_t* p = image.pixels.data() + (size_t(y) * size_t(image.width) + size_t(x)) * 4;
    return {p[0], p[1], p[2], p[3]};
}

using Rgba = std::array<uint8_t, 4>;

TEST(DdsImage, decodesCompressedAndUncompressedPictures) {
    // Colour blocks: pixel p of a row takes index p, so a row shows the
    // block's four colours in order. Red (0xF800) above blue (0x001F) gives
    // four opaque colours, two thirds of the way each; blue above red (the
    // first not greater) gives the halfway colour and transparent black.
    Bytes redBlue, blueRed;
    // Red's 565 value 0xF800 is greater than blue's 0x001F, which picks four-colour mode. Index 2
    // is two thirds red and one third blue (170, 0, 85), and index 3 the reverse (85, 0, 170).
    put16(redBlue, 0xF800);
    put16(redBlue, 0x001F);
    // 0xE4 is 11 10 01 00 in binary; read two bits at a time from the low end it gives indices 0,
    // 1, 2, 3.
    put32(redBlue, 0xE4E4E4E4);
    // Blue comes first and is not greater, so index 2 is the halfway colour (127, 0, 127) and
    // index 3 transparent black.
    put16(blueRed, 0x001F);
    put16(blueRed, 0xF800);
    put32(blueRed, 0xE4E4E4E4);
    // DXT3: 4 bits of alpha a pixel, pixel p having p x 17.
    Bytes dxt3 = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE};
    // DXT3 takes its colours from blueRed yet still gets four colours: pixel (3, 0), index 3, is
    // two thirds red (170, 0, 85), not transparent. Its alpha is 3 x 17 = 51, and pixel (3, 3),
    // the sixteenth, has 15 x 17 = 255.
    dxt3.insert(dxt3.end(), blueRed.begin(), blueRed.end());
    // DXT5: alpha 255 and 0 with indices 0, 1, 7 for pixels 0, 1, 2 (then
    // 0): 7 is one seventh of the way (36); 255 and 0 in the other order
    // make index 6 zero and 7 full.
    Bytes dxt5 = {255, 0, 0xC8, 0x01, 0, 0, 0, 0};
    // Alpha indices run from the low end three bits at a time. 0xC8 and 0x01 give 000, then 001,
    // then 7 from 0xC8's top two bits and 0x01's low bit. With 255 above 0, index 7 is 255 / 7,
    // about 36.
    dxt5.insert(dxt5.end(), redBlue.begin(), redBlue.end());
    // With 0 not above 255, index 6 is 0 and index 7 is 255. Pixel 0, at index 0, takes the first
    // alpha, which is 0.
    Bytes dxt5Low = {0, 255, 0xF0, 0x01, 0, 0, 0, 0}; // pixels 0..2: 0, 6, 7
    dxt5Low.insert(dxt5Low.end(), redBlue.begin(), redBlue.end());
    // 32-bit BGRA and 24-bit BGR, 2 x 1 pixels.
    const Bytes bgra = {0x10, 0x20, 0x30, 0x40, 0xff, 0x00, 0x80, 0xc0};
    const Bytes bgr = {0x10, 0x20, 0x30, 0xff, 0x00, 0x80};
    // The masks pick red, green, blue and alpha from a little-endian pixel. Bytes 10 20 30 40 read
    // as 0x40302010, which gives red 0x30, green 0x20, blue 0x10 and alpha 0x40.
    const DdsFormat argb{"", 32, {0xff0000, 0xff00, 0xff, 0xff000000}};
    // With no alpha mask, each pixel comes out opaque, alpha 255.
    const DdsFormat rgb{"", 24, {0xff0000, 0xff00, 0xff, 0}};

    // A 2 x 1 DXT1 picture still takes a whole 4 x 4 block and keeps only that block's first two
    // pixels of row 0.
    const struct {
        const char* name;
        Bytes file;
        std::vector<std::pair<std::array<int, 2>, Rgba>> pixels;
    } rows[] = {
        {"DXT1, four colours",
         ddsBytes(4, 4, {"DXT1"}, redBlue),
         {{{0, 0}, {255, 0, 0, 255}},
          {{1, 0}, {0, 0, 255, 255}},
          {{2, 0}, {170, 0, 85, 255}},
          {{3, 3}, {85, 0, 170, 255}}}},
        {"DXT1, one-bit alpha",
         ddsBytes(4, 4, {"DXT1"}, blueRed),
         {{{0, 1}, {0, 0, 255, 255}}, {{2, 1}, {127, 0, 127, 255}}, {{3, 1}, {0, 0, 0, 0}}}},
        {"DXT1, a picture smaller than a block",
         ddsBytes(2, 1, {"DXT1"}, redBlue),
         {{{0, 0}, {255, 0, 0, 255}}, {{1, 0}, {0, 0, 255, 255}}}},
        {"DXT3",
         ddsBytes(4, 4, {"DXT3"}, dxt3),
         {{{0, 0}, {0, 0, 255, 0}}, {{3, 0}, {170, 0, 85, 51}}, {{3, 3}, {170, 0, 85, 255}}}},
        {"DXT5",
         ddsBytes(4, 4, {"DXT5"}, dxt5),
         {{{0, 0}, {255, 0, 0, 255}}, {{1, 0}, {0, 0, 255, 0}}, {{2, 0}, {170, 0, 85, 36}}}},
        {"DXT5, six-step alpha",
         ddsBytes(4, 4, {"DXT5"}, dxt5Low),
         {{{0, 0}, {255, 0, 0, 0}}, {{1, 0}, {0, 0, 255, 0}}, {{2, 0}, {170, 0, 85, 255}}}},
        {"32-bit",
         ddsBytes(2, 1, argb, bgra),
         {{{0, 0}, {0x30, 0x20, 0x10, 0x40}}, {{1, 0}, {0x80, 0x00, 0xff, 0xc0}}}},
        {"24-bit",
         ddsBytes(2, 1, rgb, bgr),
         {{{0, 0}, {0x30, 0x20, 0x10, 255}}, {{1, 0}, {0x80, 0x00, 0xff, 255}}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RgbaImage image;
        std::string error;
        // Every row must decode; the error text is printed only to explain a failure.
        ASSERT_TRUE(decodeDds(row.file.data(), row.file.size(), image, &error)) << error;
        for (const auto& [at, colour] : row.pixels) {
            SCOPED_TRACE(std::to_string(at[0]) + "," + std::to_string(at[1]));
            EXPECT_EQ(pixel(image, at[0], at[1]), colour);
        }
    }
}

TEST(DdsImage, badFilesAreRefusedWithTheirReason) {
    // An 8 x 8 DXT1 picture is 2 x 2 blocks of 8 bytes, so 32 data bytes follow the 128-byte
    // header. The rows below cut or change this one file.
    const Bytes good = ddsBytes(8, 8, {"DXT1"}, dxt1Uniform(8, 8, 0xF800));
    auto with = [&](size_t at, uint8_t value) {
        Bytes b = good;
        b[at] = value;
        return b;
    };
    // Byte 4 is the header size and bytes 16 to 19 the width, 8, so 0xff at byte 18 makes
    // 0x00FF0008 = 16711688. Byte 76 is the pixel format size, and dropping the last byte leaves
    // 31 of the 32 data bytes.
    const struct {
        const char* name;
        Bytes file;
        const char* reason;
    } rows[] = {
        {"empty", {}, "not a DDS file"},
        {"no magic", with(0, 'X'), "not a DDS file"},
        {"header cut short", Bytes(good.begin(), good.begin() + 100),
         "the DDS header is cut short (100 bytes, the header needs 128)"},
        {"header size", with(4, 100), "the DDS header size is 100, not 124"},
        {"no width", with(16, 0), "the DDS picture is 0 x 8 pixels"},
        {"too wide", with(18, 0xff), "the DDS picture is 16711688 x 8 pixels"},
        {"pixel format size", with(76, 31), "the DDS pixel format size is 31, not 32"},
        {"data cut short", Bytes(good.begin(), good.end() - 1),
         "the DDS data is cut short: 31 bytes where a 8 x 8 picture needs 32"},
        {"other compression", ddsBytes(4, 4, {"DX10"}, Bytes(64, 0)), "the DDS format \"DX10\""},
        {"16-bit", ddsBytes(2, 2, {"", 16, {0xf800, 0x7e0, 0x1f, 0}}, Bytes(8, 0)),
         "DDS pictures of 16 bits a pixel are not read"},
        {"cube map", ddsBytes(4, 4, {"DXT1"}, Bytes(8, 0), 0x200), "cube maps"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RgbaImage image;
        std::string error;
        EXPECT_FALSE(decodeDds(row.file.data(), row.file.size(), image, &error));
        EXPECT_NE(error.find(row.reason), std::string::npos) << error;
        // A refused file must leave the image empty, not partly filled.
        EXPECT_TRUE(image.isEmpty());
    }
}

TEST(TgaImage, decodesPlainAndRunLengthPictures) {
    // 2 x 2, stored from the bottom row: bottom blue, green; top red, white.
    Bytes plain = {0, 0,  2, 0,   0, 0, 0, 0,   0, 0, 0, 0,   2,   0,   2,
                   0, 24, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    // The same as runs: one raw packet of the bottom row, then a repeat of
    // red and a raw white, in 32 bits with alpha 128.
    Bytes runs = {0,   0,    10, 0,  0,   0,    0,    0,   0,   0,   0,  0,   2,
                  0,   2,    0,  32, 0,   0x01, 255,  0,   0,   128, 0,  255, 0,
                  128, 0x80, 0,  0,  255, 128,  0x00, 255, 255, 255, 128};
    // In the headers, byte 2 is the image type (2 plain, 10 run-length), bytes 12 to 15 hold width
    // and height, and byte 16 holds the bits per pixel. A zero byte 17 stores rows bottom first.
    // Pixels are BGR(A), so 255, 0, 0 is blue. In the runs file, 0x01 starts two raw pixels, 0x80
    // one repeated pixel and 0x00 one raw pixel.
    for (const Bytes* file : {&plain, &runs}) {
        RgbaImage image;
        std::string error;
        ASSERT_TRUE(decodeTga(file->data(), file->size(), image, &error)) << error;
        // Only alpha differs: 24-bit pixels come out opaque, while the 32-bit run file carries
        // 128.
        const uint8_t alpha = file == &plain ? 255 : 128;
        // Decoded rows run top first, so the first stored pixel, blue, appears at row 1.
        EXPECT_EQ(pixel(image, 0, 1), (Rgba{0, 0, 255, alpha}));
        EXPECT_EQ(pixel(image, 1, 1), (Rgba{0, 255, 0, alpha}));
        EXPECT_EQ(pixel(image, 0, 0), (Rgba{255, 0, 0, alpha}));
        EXPECT_EQ(pixel(image, 1, 0), (Rgba{255, 255, 255, alpha}));
    }
    // Cut short, in both kinds, a size far beyond the data, and a
    // colour-mapped picture.
    Bytes huge = runs;
    // Bytes 12 to 15 make the picture 65535 x 65535, far more pixels than the data holds.
    huge[12] = huge[13] = huge[14] = huge[15] = 0xff;
    Bytes mapped = plain;
    // Setting byte 2, the image type, to 1 marks a colour-mapped picture.
    mapped[2] = 1;
    // Plain loses its last byte, and runs loses two, so the final raw white pixel is left without
    // all four of its bytes.
    for (const Bytes& bad : {Bytes(plain.begin(), plain.end() - 1),
                             Bytes(runs.begin(), runs.end() - 2), huge, mapped}) {
        RgbaImage image;
        std::string error;
        EXPECT_FALSE(decodeTga(bad.data(), bad.size(), image, &error));
        EXPECT_FALSE(error.empty());
        EXPECT_TRUE(image.isEmpty());
    }
}

TEST(TextureFinder, looksForTheDdsFirstUnderTextures) {
    // The name is lowercased and placed under textures\, and the .dds is tried before the name as
    // given.
    EXPECT_EQ(TextureFinder::candidates("Tx_Sand_01.tga"),
              (std::vector<std::string>{"textures\\tx_sand_01.dds", "textures\\tx_sand_01.tga"}));
    // Already under textures and already .dds: '/' becomes '\' and only one candidate remains.
    EXPECT_EQ(TextureFinder::candidates("textures/sub/a.DDS"),
              (std::vector<std::string>{"textures\\sub\\a.dds"}));
    // With no extension, .dds is appended rather than substituted.
    EXPECT_EQ(TextureFinder::candidates("noextension"),
              (std::vector<std::string>{"textures\\noextension.dds", "textures\\noextension"}));
}

TEST_F(TextureFilesTest, findsTexturesWhereTheEnginesDo) {
    // Two data folders (the second wins) and two archives (the second
    // wins); loose files hide archived ones, and a .dds hides the named
    // .tga wherever it is.
    const std::filesystem::path low = mDir / "low", high = mDir / "high";
    auto text = [](const char* s) { return Bytes(s, s + std::strlen(s)); };
    // Folder and file names on disk differ in case from the names looked up, such as Textures and
    // TX_BOTH.TGA.
    writeBytes(low / "Textures" / "Tx_Loose.tga", text("low tga"));
    writeBytes(low / "Textures" / "tx_both.tga", text("low both"));
    writeBytes(high / "textures" / "TX_BOTH.TGA", text("high both"));
    writeBytes(high / "textures" / "tx_dds.tga", text("loose tga"));
    writeBytes(high / "textures" / "tx_dds.dds", text("loose dds"));
    writeBytes(high / "textures" / "sub" / "tx_deep.tga", text("deep"));
    writeBytes(high / "textures" / "tx_hidden.tga", text("loose hides archive"));
    writeBytes(mDir / "first.bsa", bsaBytes({{"textures\\tx_archived.tga", "first archive"},
                                             {"textures\\tx_hidden.tga", "archived"},
                                             {"textures\\tx_later.tga", "first"}}));
    writeBytes(mDir / "second.bsa", bsaBytes({{"textures\\tx_later.tga", "second"},
                                              {"textures\\tx_arcdds.dds", "archived dds"}}));
    writeBytes(high / "textures" / "tx_arcdds.tga", text("loose tga, archived dds"));
    // The damaged archive is kTwoFiles with one byte cut, the same damage the "truncated data" row
    // refuses.
    writeBytes(mDir / "broken.bsa", Bytes(kTwoFiles.begin(), kTwoFiles.end() - 1));
    GameData data;
    // Order matters: for each row the later folder or archive is the one expected to be found.
    data.dataFolders = {{low, {}}, {high, {}}};
    // missing.bsa has an empty path, like an archive that is listed but not found; unlike
    // broken.bsa it raises no problem.
    data.archives = {{"first.bsa", mDir / "first.bsa", {}},
                     {"broken.bsa", mDir / "broken.bsa", {}},
                     {"missing.bsa", {}, {}},
                     {"second.bsa", mDir / "second.bsa", {}}};
    TextureFinder finder(data);
    // tx_both: high's loose file beats low's. TX_DDS.TGA: the loose .dds beats the loose .tga.
    // tx_hidden: the loose file beats the archived one. tx_later: second.bsa beats first.bsa.
    // tx_arcdds: the archived .dds beats the loose .tga, because the .dds candidate is tried
    // first. found.name is the matching candidate, in lower case.
    const struct {
        const char* texture;
        const char* bytes;
        const char* name;
        bool fromArchive;
    } rows[] = {
        {"Tx_Loose.tga", "low tga", "textures\\tx_loose.tga", false},
        {"tx_both.tga", "high both", "textures\\tx_both.tga", false},
        {"TX_DDS.TGA", "loose dds", "textures\\tx_dds.dds", false},
        {"sub\\tx_deep.tga", "deep", "textures\\sub\\tx_deep.tga", false},
        {"tx_archived.tga", "first archive", "textures\\tx_archived.tga", true},
        {"tx_hidden.tga", "loose hides archive", "textures\\tx_hidden.tga", false},
        {"tx_later.tga", "second", "textures\\tx_later.tga", true},
        {"tx_arcdds.tga", "archived dds", "textures\\tx_arcdds.dds", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.texture);
        TextureFinder::Found found;
        std::string error;
        ASSERT_TRUE(finder.find(row.texture, found, &error)) << error;
        EXPECT_EQ(std::string(found.bytes.begin(), found.bytes.end()), row.bytes);
        EXPECT_EQ(found.name, row.name);
        EXPECT_EQ(found.fromArchive, row.fromArchive);
    }
    TextureFinder::Found found;
    std::string error;
    // A name found in no folder or archive fails with this exact message.
    EXPECT_FALSE(finder.find("tx_nowhere.tga", found, &error));
    EXPECT_EQ(error, "\"tx_nowhere.tga\" is not in the game's data folders or archives");
    // The damaged archive is reported and left out.
    ASSERT_EQ(finder.problems().size(), 1u);
    // The problem names the archive file and "b.txt", the entry whose data runs past the archive's
    // end.
    EXPECT_NE(finder.problems()[0].find("broken.bsa: \"b.txt\""), std::string::npos)
        << finder.problems()[0];
}

} // namespace
