// The preview picture: size, colours, the BRACKET line and the BMP file.

#include "exporttesting.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>

using namespace exporttesting;

namespace {

using Rgb = std::array<int, 3>;
// Expected preview colours, in red, green, blue order.
const Rgb kSea{0, 0, 255};
const Rgb kContour{128, 128, 150};
const Rgb kFlat{20, 230, 20};

// Pixel in column p, row k from the bottom.
Rgb pixel(MapGenerator& map, int p, int k) {
    // Each row has 3 bytes per pixel, padded up to a multiple of 4. For width 127: 381 bytes
    // become 384.
    const size_t stride = (size_t(map.previewWidth()) * 3 + 3) / 4 * 4;
    // Skips the 40-byte info header at the start of the in-memory bitmap. Rows are stored
    // bottom-up, so row k counts from the bottom.
    const unsigned char* at = map.previewBitmap().data() + 40 + size_t(k) * stride + size_t(p) * 3;
    // Pixels are stored blue, green, red; this reverses them to red, green, blue.
    return {at[2], at[1], at[0]};
}

// Captures standard error so that a caller can inspect it or let it drop.
void render(MapGenerator& map, float scale, std::string* errors = nullptr) {
    testing::internal::CaptureStderr();
    map.renderPreview(scale);
    const std::string text = testing::internal::GetCapturedStderr();
    if (errors)
        *errors = text;
}

TEST(Preview, sizeIsOneLessThanTheNodesInEachDirection) {
    MapGenerator map;
    buildMap(map, 2, 1, [](int x, int) { return x; });
    render(map, 1.0f);
    // Two cells of 64 nodes give 128 nodes across and 127 pixels; one cell gives 64 nodes and 63
    // pixels.
    EXPECT_EQ(map.previewWidth(), 127u);
    EXPECT_EQ(map.previewHeight(), 63u);
    EXPECT_EQ(map.previewBitmap().size(), 40u + 384u * 63u); // rows of 381 bytes padded to 384
    EXPECT_EQ(map.previewHeader(), map.previewBitmap().data());
    render(map, 0.0f); // taken as 1.0
    EXPECT_EQ(map.previewWidth(), 127u);
    render(map, 2.0f);
    // At scale 2 the node counts double before one is taken off: 2 * 128 - 1 = 255 and 2 * 64 - 1
    // = 127.
    EXPECT_EQ(map.previewWidth(), 255u);
    EXPECT_EQ(map.previewHeight(), 127u);
}

TEST(Preview, seaBandHoldsFourButNotFourAndAHalf) {
    // Columns alternate 4 and 5; at scale 2 pixel 1 samples halfway: 4.5.
    MapGenerator map;
    buildMap(map, 1, 1, [](int x, int) { return x % 2 == 0 ? 4 : 5; });
    map.settings().showElevationLines = false;
    render(map, 2.0f);
    EXPECT_EQ(pixel(map, 0, 10), kSea);
    EXPECT_NE(pixel(map, 1, 10), kSea);
    // With sea level hidden, a height of 4 is no longer drawn as sea.
    map.settings().showSeaLevel = false;
    render(map, 2.0f);
    EXPECT_NE(pixel(map, 0, 10), kSea);
}

TEST(Preview, contourLinesEveryHundredHeightUnits) {
    const int heights[] = {100, 101, 104, 105, 5, -200, -204, -205, -4, 4, 0, 300, 1000};
    // The expected table: heights within 4 of a non-zero multiple of 100 draw a contour. 105 and
    // -205 fall just outside, and nothing near zero is marked.
    const bool contour[] = {true,  true,  true,  false, false, true, true,
                            false, false, false, false, true,  true};
    constexpr int kCount = int(sizeof heights / sizeof heights[0]);
    MapGenerator map;
    // Pixel p of a one-cell map samples node column p (p * 64 / 63 = p below 63).
    buildMap(map, 1, 1, [&](int x, int) { return x < kCount ? heights[x] : 7; });
    map.settings().showSeaLevel = false;
    map.settings().showElevationLines = true;
    render(map, 1.0f);
    for (int p = 0; p < kCount; ++p)
        EXPECT_EQ(pixel(map, p, 20) == kContour, contour[p]) << "height " << heights[p];
}

TEST(Preview, flatMapIsGreenOrAllSea) {
    MapGenerator map;
    buildMap(map, 1, 1, [](int, int) { return 0; });
    map.settings().showSeaLevel = false;
    map.settings().showElevationLines = false;
    render(map, 1.0f);
    for (int p = 0; p < 63; p += 7)
        for (int k = 0; k < 63; k += 5)
            ASSERT_EQ(pixel(map, p, k), kFlat);
    // Height 0 counts as sea, so showing sea level turns the whole flat map blue.
    map.settings().showSeaLevel = true;
    render(map, 1.0f);
    for (int p = 0; p < 63; ++p)
        for (int k = 0; k < 63; ++k)
            ASSERT_EQ(pixel(map, p, k), kSea);
}

TEST(Preview, slopeOfFortyFiveDegreesIsGrey127) {
    // 16 height units per node east and falling 16 per node north: both
    // slopes 45 degrees.
    MapGenerator map;
    // The offset keeps every node between 92 and 2108, above sea level.
    buildMap(map, 1, 1, [](int x, int y) { return 16 * x - 16 * y + 1100; });
    map.settings().showSeaLevel = false;
    map.settings().showElevationLines = false;
    render(map, 1.0f);
    EXPECT_EQ(pixel(map, 30, 30), (Rgb{127, 127, 127}));
}

TEST(Preview, bracketLineGivesHalfTheHeightRange) {
    MapGenerator map;
    // Node 0 is the lowest at -256 and node 1 the highest at 2000. The BRACKET line prints half
    // the range, (2000 + 256) / 2 = 1128, then the maximum and the minimum.
    buildMap(map, 1, 1, [](int x, int) { return x == 0 ? -256 : x == 1 ? 2000 : 0; });
    RecordingLogSink log;
    map.setLogSink(log);
    render(map, 1.0f);
    EXPECT_EQ(log.entries(),
              (std::vector<RecordingLogSink::Entry>{
                  {LogLevel::Detail, "BRACKET 1128.000000 2000.000000 -256.000000"}}));
}

TEST(Preview, savedFileIsABottomUp24BitBmp) {
    MapGenerator map;
    buildMap(map, 1, 1, [](int, int) { return 0; });
    map.settings().showSeaLevel = false;
    map.settings().showElevationLines = false;
    render(map, 1.0f);
    const fs::path file = scratchFolder("bmp") / "preview.bmp";
    ASSERT_TRUE(map.savePreview(file.string()));
    const auto bytes = readFile(file);
    // 63 x 63 pixels, rows of 189 bytes padded to 192.
    ASSERT_EQ(bytes.size(), 14u + 40u + 192u * 63u);
    const std::vector<uint8_t> header = {
        'B',  'M',  0x76, 0x2F, 0x00, 0x00, 0, 0, 0,  0, 54, 0, 0, 0, // file header: 12150 bytes
        40,   0,    0,    0,    63,   0,    0, 0, 63, 0, 0,  0, 1, 0,
        24,   0,                                  // 63 x 63, 1 plane, 24 bits
        0,    0,    0,    0,    0x40, 0x2F, 0, 0, // uncompressed, 12096 bytes
        0x13, 0x0B, 0,    0,    0x13, 0x0B, 0, 0, 0,  0, 0,  0, 0, 0,
        0,    0};
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 54), header);
    // First pixel: blue, green, red of the flat colour; row padding zero.
    EXPECT_EQ(bytes[54], 20);
    EXPECT_EQ(bytes[55], 230);
    EXPECT_EQ(bytes[56], 20);
    // Byte 54 + 189 is the first padding byte after row 0's pixels.
    EXPECT_EQ(bytes[54 + 189], 0);
}

TEST(Preview, saveFailsWithoutAPictureOrAWritableFolder) {
    MapGenerator map;
    const fs::path folder = scratchFolder("bmpfail");
    // Saving before any preview has been rendered fails.
    EXPECT_FALSE(map.savePreview((folder / "a.bmp").string()));
    buildMap(map, 1, 1, [](int, int) { return 0; });
    render(map, 1.0f);
    // Saving into a folder that does not exist fails without creating that folder.
    EXPECT_FALSE(map.savePreview((folder / "no" / "a.bmp").string()));
    EXPECT_FALSE(fs::exists(folder / "no"));
}

TEST(Preview, importRewritesThePreviewFile) {
    const fs::path folder = scratchFolder("import");
    const fs::path preview = folder / "tmp.bmp";
    {
        // A stale file, to show that a successful import overwrites it.
        std::ofstream stale(preview, std::ios::binary);
        stale << "stale";
    }
    MapGenerator map;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const bool loaded =
        map.importWithPreview(VEKR_TEST_DATA "/dem/jacksboro_fault_dem.tif", preview.string());
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(loaded);
    const auto bytes = readFile(preview);
    ASSERT_GT(bytes.size(), 54u);
    EXPECT_EQ(bytes[0], 'B');
    // The image width sits at offset 18, inside the info header that follows the 14-byte file
    // header.
    EXPECT_EQ(u32(&bytes[18]), map.previewWidth());
    EXPECT_EQ(map.previewWidth(), uint32_t(map.nodeCountX() - 1));

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(map.importWithPreview((folder / "missing.tif").string(), preview.string()));
    const std::string errors = testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    EXPECT_NE(errors.find("Could not import the map " + (folder / "missing.tif").string() + "\n"),
              std::string::npos);
    EXPECT_EQ(readFile(preview), bytes); // a failed import keeps the picture
}

} // namespace
