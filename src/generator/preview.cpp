// The preview picture of the map generator: grey slope shading, a blue band
// at sea level and contour lines every 100 height units, kept as a 24-bit
// bottom-up bitmap (a 40-byte information header, then the pixel rows, each
// padded to a multiple of 4 bytes) and saved as a BMP file.

#include "base/temporaryfile.h"
#include "generator/mapgenerator.h"
#include "heightgrid/heightgrid.h"
#include "rules/nodeproperties.h"
#include "rules/ruleset.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <new>
#include <system_error>

namespace {

// The information header's size also sets where pixel rows start in mPreviewBitmap, and
// previewWidth and previewHeight read width and height back from its offsets 4 and 8.
constexpr size_t kInfoHeaderSize = 40;
// The file header is never held in mPreviewBitmap; savePreview builds it only when writing.
constexpr size_t kFileHeaderSize = 14;

// Little-endian, as BMP fields are stored: 0x1234 becomes bytes 0x34, 0x12.
void putUInt16(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

// Written as two little-endian halves, low half first.
void putUInt32(unsigned char* p, uint32_t v) {
    putUInt16(p, v);
    putUInt16(p + 2, v >> 16);
}

uint32_t getUInt32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Bytes of one pixel row: three per pixel, padded to a multiple of 4.
size_t rowStride(uint32_t width) {
    // Example: width 5 gives 15 bytes, rounded up to 16.
    return (size_t(width) * 3 + 3) / 4 * 4;
}

struct Colour {
    int red;
    int green;
    int blue;
};

} // namespace

// Returns true only for a flat map (lowest equals highest). It must run before the extents are
// read, since it is what computes them, and it sets the sea colour renderPreview uses.
bool MapGenerator::measurePreviewHeights() {
    if (!mHeightGrid || mHeightGrid->isEmpty())
        return false;
    mSeaColor = {0, 0, 255};
    mHeightGrid->computeHeightExtents();
    const float min = mHeightGrid->heightExtents().lowest;
    const float max = mHeightGrid->heightExtents().highest;
    // A ramp of three colours, of which only the count is used.
    const float step = (max - min) / 2.0f;
    mLog->detailf("BRACKET %f %f %f", double(step), double(max), double(min));
    // renderPreview ignores this result and makes the same flat test itself.
    return max - min == 0.0f;
}

void MapGenerator::renderPreview(float scale) {
    mPreviewBitmap.clear();
    // A negative, zero or NaN scale falls back to 1, since NaN also fails the comparison.
    if (!(scale > 0.0f))
        scale = 1.0f;
    if (!mHeightGrid || mHeightGrid->isEmpty())
        return;

    const int64_t W = int64_t(std::trunc(double(mHeightGrid->columns()) * scale));
    const int64_t H = int64_t(std::trunc(double(mHeightGrid->rows()) * scale));
    // One pixel fewer than scaled nodes each way: 65 columns at scale 1 give 64 pixels.
    const int64_t width = W - 1;
    const int64_t height = H - 1;
    measurePreviewHeights();
    const float min = mHeightGrid->heightExtents().lowest;
    const float max = mHeightGrid->heightExtents().highest;

    // A map of a single node row or column has no picture.
    if (width < 1 || height < 1 || width > 0x7FFFFFFF || height > 0x7FFFFFFF)
        return;
    const size_t stride = rowStride(uint32_t(width));
    // A map of hundreds of cells a side makes a picture of gigabytes.
    try {
        // Zero-filled, so each row's padding bytes stay zero.
        mPreviewBitmap.assign(kInfoHeaderSize + stride * size_t(height), 0);
    } catch (const std::bad_alloc&) {
        mPreviewBitmap.clear();
        mLog->errorf("Error: no memory for a preview of %lld x %lld pixels",
                     static_cast<long long>(width), static_cast<long long>(height));
        return;
    }
    unsigned char* header = mPreviewBitmap.data();
    putUInt32(header, uint32_t(kInfoHeaderSize));
    putUInt32(header + 4, uint32_t(width));
    putUInt32(header + 8, uint32_t(height)); // positive: bottom-up
    putUInt16(header + 12, 1);               // planes
    putUInt16(header + 14, 24);              // bits per pixel
    putUInt32(header + 16, 0);               // no compression
    // Size of the pixel data alone, padding included.
    putUInt32(header + 20, uint32_t(stride * size_t(height)));
    putUInt32(header + 24, 2835); // 72 dots per inch
    putUInt32(header + 28, 2835);

    const HeightGrid& grid = *mHeightGrid;
    const Colour sea{mSeaColor[0], mSeaColor[1], mSeaColor[2]};
    // k = 0 is stored first, which a bottom-up bitmap shows as its lowest row.
    for (int64_t p = 0; p < width; ++p) {
        // Integer division spreads the W scaled nodes over width pixels: with W = 65 and width =
        // 64, pixel 32 samples node 32 and pixel 63 samples node 63.
        const double x = double(p * W / width) / scale;
        for (int64_t k = 0; k < height; ++k) {
            const double y = double(k * H / height) / scale;
            const float h = grid.sample(x, y);
            const double slope =
                mRules ? mRules->nodeAbsSlope(grid, x, y) : nodeprops::nodeAbsSlope(grid, x, y);
            double d = mRules ? mRules->radToDeg(float(slope)) : nodeprops::radToDeg(float(slope));
            // Angles above 90 degrees are folded back below it, keeping the fraction: 135.5
            // becomes 45.5.
            if (d > 90.0)
                d = (d - std::trunc(d)) + double(int64_t(std::trunc(d)) % 90);

            Colour colour;
            // Priority: sea band for heights within 4 of zero, then contours, then flat-map green,
            // then slope grey. A height such as 4.5 skips both sea and contour tests.
            if (mSettings.showSeaLevel && h >= -4.0f && h <= 4.0f)
                colour = sea;
            else if (mSettings.showElevationLines && (h <= -5.0f || h >= 5.0f) &&
                     int64_t(std::trunc(std::fabs(h))) % 100 < 5)
                colour = {128, 128, 150};
            else if (max - min == 0.0f)
                colour = {20, 230, 20};
            else {
                // 255 / 90: a 90-degree slope gives 255 (white), a level node 0 (black).
                const int g = int(std::trunc(d * 2.8333333333333335));
                colour = {g, g, g};
            }
            unsigned char* pixel =
                mPreviewBitmap.data() + kInfoHeaderSize + size_t(k) * stride + size_t(p) * 3;
            // BMP stores each pixel as blue, green, red.
            pixel[0] = static_cast<unsigned char>(colour.blue);
            pixel[1] = static_cast<unsigned char>(colour.green);
            pixel[2] = static_cast<unsigned char>(colour.red);
        }
    }
}

bool MapGenerator::savePreview(const std::string& path) {
    if (mPreviewBitmap.size() < kInfoHeaderSize || path.empty())
        return false;
    const uint32_t dataSize = uint32_t(mPreviewBitmap.size());
    // Bytes 6 to 9 stay zero; only 'BM', the file size and the data offset are set.
    unsigned char fileHeader[kFileHeaderSize] = {'B', 'M'};
    putUInt32(fileHeader + 2, uint32_t(kFileHeaderSize) + dataSize);
    // Pixels begin after both headers, at byte 54.
    putUInt32(fileHeader + 10, uint32_t(kFileHeaderSize + kInfoHeaderSize));

    // Written beside the target and renamed into place, so a reader never
    // meets half a picture.
    TemporaryFile temporaryFile(path);
    if (!temporaryFile.created())
        return false;
    const std::string temporary = temporaryFile.path();
    std::FILE* f = std::fopen(temporary.c_str(), "wb");
    if (!f)
        return false;
    // Both headers must be written in full before the file is renamed into place.
    const bool written = std::fwrite(fileHeader, 1, sizeof fileHeader, f) == sizeof fileHeader &&
                         std::fwrite(mPreviewBitmap.data(), 1, dataSize, f) == dataSize;
    const bool closed = std::fclose(f) == 0;
    std::error_code error;
    // The temporary file is renamed only when writing and closing both succeeded.
    if (written && closed)
        std::filesystem::rename(temporary, path, error);
    if (!written || !closed || error)
        return false;
    // Reached only on success; every failure path returns before keep is called.
    temporaryFile.keep();
    return true;
}

void* MapGenerator::previewBlock() {
    return mPreviewBitmap.empty() ? nullptr : mPreviewBitmap.data();
}

void* MapGenerator::previewHeader() {
    return mPreviewBitmap.empty() ? nullptr : mPreviewBitmap.data();
}

bool MapGenerator::importWithPreview(const std::string& path, const std::string& previewPath) {
    if (path.empty()) {
        mLog->error("Error: no elevation file was named; name a map to import");
        return failWith("no elevation file named");
    }
    if (!load(path)) {
        if (!mCancelled)
            mLog->errorf("Could not import the map %s", path.c_str());
        return false;
    }
    renderPreview(1.0f);
    std::error_code error;
    // The old picture is removed first, error ignored, so a failed save leaves no stale preview
    // beside the new map.
    std::filesystem::remove(previewPath, error);
    // A failed preview only warns; the import still counts as done.
    if (!savePreview(previewPath))
        mLog->warningf("Warning: could not write the preview picture %s", previewPath.c_str());
    return true;
}

uint32_t MapGenerator::previewWidth() const {
    // Zero when no preview has been rendered or rendering failed.
    return mPreviewBitmap.size() < kInfoHeaderSize ? 0 : getUInt32(mPreviewBitmap.data() + 4);
}

uint32_t MapGenerator::previewHeight() const {
    return mPreviewBitmap.size() < kInfoHeaderSize ? 0 : getUInt32(mPreviewBitmap.data() + 8);
}
