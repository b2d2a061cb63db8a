/*
 * Decodes the top picture of a DDS file into 8-bit RGBA. decodeDds first checks the magic, the
 * header size, the picture size and the pixel format. It then takes one of two paths.
 * Block-compressed data has each 4x4 block expanded with blockColours, plus interpolatedAlpha for
 * DXT5. Uncompressed data has each pixel's channels pulled out by their masks with channel. The
 * data length is checked against what the picture needs before any pixel is read. On every
 * failure, out is left empty and the reason goes to error when one is given.
 */
#include "gamedata/ddsimage.h"

#include <array>

namespace {

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Little-endian 16-bit value: the bytes 34 12 give 0x1234.
uint16_t le16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}

// Packs four characters the way le32 reads them from a file, so fourCC("DDS ") can be compared
// directly with the file's first word.
constexpr uint32_t fourCC(const char (&c)[5]) {
    return uint32_t(uint8_t(c[0])) | uint32_t(uint8_t(c[1])) << 8 | uint32_t(uint8_t(c[2])) << 16 |
           uint32_t(uint8_t(c[3])) << 24;
}

// Header fields, counted from the start of the file (after "DDS ").
constexpr size_t kHeaderStart = 4;
// The header's own size field must hold 124. Together with the four magic bytes, this puts the
// pixel data at byte 128.
constexpr size_t kHeaderSize = 124;
constexpr size_t kDataStart = kHeaderStart + kHeaderSize;
constexpr uint32_t kPixelFormatSize = 32;
// Pixel format flags.
constexpr uint32_t kAlphaPixels = 0x1;
constexpr uint32_t kFourCC = 0x4;
constexpr uint32_t kRgb = 0x40;
// The second caps word: cube map and volume bits.
constexpr uint32_t kCubeMap = 0x200;
constexpr uint32_t kVolume = 0x200000;
// Limits each side; at 16384 x 16384 the RGBA buffer is 1 GiB.
constexpr int kMaxSide = 16384;

// Sets the message only when the caller asked for one. It always returns false, so it can be
// returned directly.
bool fail(std::string* error, const std::string& message) {
    if (error)
        *error = message;
    return false;
}

using Rgba = std::array<uint8_t, 4>;

// Widens 5- and 6-bit channels to 8 bits by repeating their top bits, so 31 becomes 255 and 0
// stays 0. Red 16 gives 16<<3 | 16>>2 = 128 + 4 = 132.
Rgba from565(uint16_t c) {
    const int r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
    return {uint8_t(r << 3 | r >> 2), uint8_t(g << 2 | g >> 4), uint8_t(b << 3 | b >> 2), 255};
}

// The four colours of a colour block. With threeColour (DXT1 when the first
// colour is not above the second) the third is halfway and the fourth
// transparent black.
std::array<Rgba, 4> blockColours(const uint8_t* block, bool dxt1) {
    const uint16_t c0 = le16(block), c1 = le16(block + 2);
    const Rgba a = from565(c0), b = from565(c1);
    std::array<Rgba, 4> out{a, b, Rgba{}, Rgba{}};
    // Four-colour mode, taken for DXT3 and DXT5 always and for DXT1 when c0 > c1. Colours 2 and 3
    // lie a third and two thirds of the way from a to b: red 255 and 0 give 170 and 85.
    if (!dxt1 || c0 > c1) {
        for (int k = 0; k < 3; ++k) {
            out[2][size_t(k)] = uint8_t((2 * a[size_t(k)] + b[size_t(k)]) / 3);
            out[3][size_t(k)] = uint8_t((a[size_t(k)] + 2 * b[size_t(k)]) / 3);
        }
        out[2][3] = out[3][3] = 255;
    } else {
        for (int k = 0; k < 3; ++k)
            out[2][size_t(k)] = uint8_t((a[size_t(k)] + b[size_t(k)]) / 2);
        out[2][3] = 255;
        out[3] = {0, 0, 0, 0};
    }
    return out;
}

// The 16 alpha values of a DXT5 alpha block, pixel 0 first.
std::array<uint8_t, 16> interpolatedAlpha(const uint8_t* block) {
    const int a0 = block[0], a1 = block[1];
    std::array<int, 8> values{a0, a1};
    // With a0 > a1, six values lie between them in sevenths: a0 = 255 and a1 = 0 give 218 for
    // index 2. Otherwise four values lie between them in fifths, and indices 6 and 7 are fixed at
    // 0 and 255.
    if (a0 > a1) {
        for (int k = 1; k <= 6; ++k)
            values[size_t(k + 1)] = ((7 - k) * a0 + k * a1) / 7;
    } else {
        for (int k = 1; k <= 4; ++k)
            values[size_t(k + 1)] = ((5 - k) * a0 + k * a1) / 5;
        values[6] = 0;
        values[7] = 255;
    }
    // The 48 index bits sit in bytes 2 to 7, least significant first. Each pixel takes three bits,
    // with pixel 0 in the lowest.
    uint64_t bits = 0;
    for (int k = 0; k < 6; ++k)
        bits |= uint64_t(block[2 + k]) << (8 * k);
    std::array<uint8_t, 16> out{};
    for (int p = 0; p < 16; ++p)
        out[size_t(p)] = uint8_t(values[size_t((bits >> (3 * p)) & 7)]);
    return out;
}

// A channel of a pixel under a mask, scaled to 8 bits.
uint8_t channel(uint32_t pixel, uint32_t mask) {
    if (mask == 0)
        return 0;
    // Shifts down to the mask's lowest set bit and scales by the shifted mask. Mask 0x0000FF00
    // gives shift 8 and max 255; a 5-bit mask 0x1F scales 31 to 255.
    int shift = 0;
    while (!(mask & (1u << shift)))
        ++shift;
    const uint32_t max = mask >> shift;
    return uint8_t(uint64_t((pixel & mask) >> shift) * 255 / max);
}

} // namespace

bool decodeDds(const uint8_t* data, size_t size, RgbaImage& out, std::string* error) {
    out = RgbaImage();
    // One test catches both a short file and a wrong magic, and the message then tells them apart.
    // le32(data) is read only once size is at least 128.
    if (size < kDataStart || le32(data) != fourCC("DDS "))
        return fail(error, size < 4 || le32(data) != fourCC("DDS ")
                               ? "not a DDS file (no \"DDS \" at the start)"
                               : "the DDS header is cut short (" + std::to_string(size) +
                                     " bytes, the header needs 128)");
    const uint8_t* h = data + kHeaderStart;
    if (le32(h) != kHeaderSize)
        return fail(error, "the DDS header size is " + std::to_string(le32(h)) + ", not 124");
    // Height comes before width in the header. Both are held in 64 bits, so the range check sees
    // the full 32-bit values.
    const int64_t height = le32(h + 8);
    const int64_t width = le32(h + 12);
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide)
        return fail(error, "the DDS picture is " + std::to_string(width) + " x " +
                               std::to_string(height) + " pixels; 1 to 16384 a side are read");
    // The pixel format block starts 72 bytes into the header and must give its own size as 32.
    const uint8_t* format = h + 72;
    if (le32(format) != kPixelFormatSize)
        return fail(error,
                    "the DDS pixel format size is " + std::to_string(le32(format)) + ", not 32");
    const uint32_t caps2 = le32(h + 108);
    if (caps2 & (kCubeMap | kVolume))
        return fail(error, "DDS cube maps and volume textures are not read");
    const uint32_t flags = le32(format + 4);
    const uint8_t* pixels = data + kDataStart;
    // This cannot wrap, since size was checked above to be at least kDataStart.
    const size_t available = size - kDataStart;
    // The pixel data must hold what the picture's size and format need.
    auto cutShort = [&](size_t needed) {
        out = RgbaImage();
        return fail(error, "the DDS data is cut short: " + std::to_string(available) +
                               " bytes where a " + std::to_string(width) + " x " +
                               std::to_string(height) + " picture needs " + std::to_string(needed));
    };
    out.width = int(width);
    out.height = int(height);

    if (flags & kFourCC) {
        const uint32_t code = le32(format + 8);
        int kind = 0;
        if (code == fourCC("DXT1"))
            kind = 1;
        else if (code == fourCC("DXT3"))
            kind = 3;
        else if (code == fourCC("DXT5"))
            kind = 5;
        else {
            std::string name;
            // An unknown code is shown as four characters: printable ASCII is kept and any other
            // byte becomes '?'.
            for (int k = 0; k < 4; ++k) {
                const char c = char((code >> (8 * k)) & 0xff);
                name += (c >= 32 && c < 127) ? c : '?';
            }
            out = RgbaImage();
            return fail(error, "the DDS format \"" + name +
                                   "\" is not read (DXT1, DXT3, DXT5 and uncompressed RGB are)");
        }
        // Blocks cover 4x4 pixels, rounding up. A 10 x 6 picture has 3 x 2 = 6 blocks, which is 48
        // bytes in DXT1 and 96 in DXT3 or DXT5.
        const int64_t blocksX = (width + 3) / 4, blocksY = (height + 3) / 4;
        const size_t blockSize = kind == 1 ? 8 : 16;
        const size_t needed = size_t(blocksX * blocksY) * blockSize;
        if (available < needed)
            return cutShort(needed);
        out.pixels.assign(size_t(width * height) * 4, 0);
        for (int64_t by = 0; by < blocksY; ++by) {
            for (int64_t bx = 0; bx < blocksX; ++bx) {
                const uint8_t* block = pixels + size_t(by * blocksX + bx) * blockSize;
                // DXT3 and DXT5 blocks hold 8 alpha bytes first and the colour block after them.
                // Only DXT1 colour blocks may use the three-colour mode.
                const uint8_t* colourBlock = kind == 1 ? block : block + 8;
                const std::array<Rgba, 4> colours = blockColours(colourBlock, kind == 1);
                std::array<uint8_t, 16> alpha{};
                if (kind == 5)
                    alpha = interpolatedAlpha(block);
                // Two index bits per pixel, pixel 0 in the lowest bits, row by row within the
                // block.
                const uint32_t indices = le32(colourBlock + 4);
                for (int p = 0; p < 16; ++p) {
                    const int64_t x = bx * 4 + p % 4, y = by * 4 + p / 4;
                    // Edge blocks of a picture whose sides are not multiples of 4 hold pixels
                    // outside the picture; those pixels are dropped.
                    if (x >= width || y >= height)
                        continue;
                    Rgba c = colours[(indices >> (2 * p)) & 3];
                    if (kind == 3) {
                        // DXT3 stores 4-bit alpha, two pixels per byte, low nibble first.
                        // Multiplying by 17 maps 15 to 255.
                        const int nibble = (block[p / 2] >> (4 * (p % 2))) & 15;
                        c[3] = uint8_t(nibble * 17);
                    } else if (kind == 5) {
                        c[3] = alpha[size_t(p)];
                    }
                    uint8_t* o = out.pixels.data() + size_t(y * width + x) * 4;
                    for (int k = 0; k < 4; ++k)
                        o[k] = c[size_t(k)];
                }
            }
        }
        return true;
    }

    if (flags & kRgb) {
        const uint32_t bits = le32(format + 12);
        if (bits != 24 && bits != 32) {
            out = RgbaImage();
            return fail(error, "DDS pictures of " + std::to_string(bits) +
                                   " bits a pixel are not read (24 and 32 are)");
        }
        const uint32_t red = le32(format + 16), green = le32(format + 20), blue = le32(format + 24);
        const uint32_t alphaMask = (flags & kAlphaPixels) ? le32(format + 28) : 0;
        const size_t bytes = bits / 8;
        // Pixels are packed with no row padding, so a 3 x 2 picture at 24 bits needs 18 bytes.
        const size_t needed = size_t(width * height) * bytes;
        if (available < needed)
            return cutShort(needed);
        out.pixels.resize(size_t(width * height) * 4);
        for (size_t p = 0; p < size_t(width * height); ++p) {
            const uint8_t* in = pixels + p * bytes;
            // A 24-bit pixel is built from three little-endian bytes, with the top byte zero.
            const uint32_t value =
                bytes == 4 ? le32(in) : uint32_t(in[0] | in[1] << 8 | in[2] << 16);
            uint8_t* o = out.pixels.data() + p * 4;
            o[0] = channel(value, red);
            o[1] = channel(value, green);
            o[2] = channel(value, blue);
            // Without the alpha-pixels flag, the alpha mask is ignored and every pixel is opaque.
            o[3] = alphaMask ? channel(value, alphaMask) : 255;
        }
        return true;
    }
    out = RgbaImage();
    return fail(error, "the DDS pixel format is neither compressed (DXT1, DXT3, DXT5) nor RGB");
}
