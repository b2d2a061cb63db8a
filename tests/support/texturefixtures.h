#pragma once

// Texture files made by the tests: archives, DDS and TGA pictures, written
// byte by byte as the formats lay them out.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace texturefixtures {

using Bytes = std::vector<uint8_t>;

inline void put32(Bytes& out, uint32_t v) {
    for (int k = 0; k < 4; ++k)
        out.push_back(uint8_t(v >> (8 * k)));
}

inline void put16(Bytes& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

/// A Morrowind archive of the files (name, bytes) in the order given: the
/// header, the size/offset records, the name offsets, the names, the hashes
/// (left zero: nothing reads them) and the data.
inline Bytes bsaBytes(const std::vector<std::pair<std::string, std::string>>& files) {
    const uint32_t count = uint32_t(files.size());
    uint32_t namesSize = 0;
    for (const auto& file : files)
        namesSize += uint32_t(file.first.size() + 1);
    Bytes out;
    put32(out, 0x100);
    put32(out, count * 12 + namesSize);
    put32(out, count);
    uint32_t offset = 0;
    for (const auto& file : files) {
        put32(out, uint32_t(file.second.size()));
        put32(out, offset);
        offset += uint32_t(file.second.size());
    }
    uint32_t nameOffset = 0;
    for (const auto& file : files) {
        put32(out, nameOffset);
        nameOffset += uint32_t(file.first.size() + 1);
    }
    for (const auto& file : files) {
        out.insert(out.end(), file.first.begin(), file.first.end());
        out.push_back(0);
    }
    out.insert(out.end(), size_t(count) * 8, 0);
    for (const auto& file : files)
        out.insert(out.end(), file.second.begin(), file.second.end());
    return out;
}

/// A DDS file: "DDS ", the 124-byte header of a width x height picture with
/// its pixel format (a four-character code, or RGB of bits with masks), then
/// data.
struct DdsFormat {
    std::string fourCC; ///< "DXT1", "DXT3", "DXT5"; empty for RGB
    uint32_t bits = 0;
    uint32_t masks[4] = {0, 0, 0, 0}; ///< red, green, blue, alpha (0: no alpha)
};

inline Bytes ddsBytes(uint32_t width, uint32_t height, const DdsFormat& format, const Bytes& data,
                      uint32_t caps2 = 0) {
    Bytes out = {'D', 'D', 'S', ' '};
    put32(out, 124);    // header size
    put32(out, 0x1007); // caps, height, width, pixel format
    put32(out, height);
    put32(out, width);
    put32(out, 0); // pitch or linear size
    put32(out, 0); // depth
    put32(out, 1); // mipmaps
    out.insert(out.end(), 11 * 4, 0);
    put32(out, 32); // pixel format size
    if (!format.fourCC.empty()) {
        put32(out, 0x4);
        out.insert(out.end(), format.fourCC.begin(), format.fourCC.end());
        out.insert(out.end(), 5 * 4, 0);
    } else {
        put32(out, 0x40 | (format.masks[3] ? 0x1u : 0u));
        put32(out, 0);
        put32(out, format.bits);
        for (uint32_t mask : format.masks)
            put32(out, mask);
    }
    put32(out, 0x1000); // caps: a texture
    put32(out, caps2);
    out.insert(out.end(), 3 * 4, 0);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

/// DXT1 data of a width x height picture in one 565 colour all over.
inline Bytes dxt1Uniform(uint32_t width, uint32_t height, uint16_t colour565) {
    Bytes data;
    for (uint32_t k = 0; k < ((width + 3) / 4) * ((height + 3) / 4); ++k) {
        put16(data, colour565);
        put16(data, 0);
        put32(data, 0); // every pixel colour 0
    }
    return data;
}

/// An uncompressed true-colour TGA of width x height pixels, stored from
/// the top row, each pixel the colour (r, g, b).
inline Bytes tgaUniform(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
    Bytes out = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    put16(out, uint16_t(width));
    put16(out, uint16_t(height));
    out.push_back(24);
    out.push_back(0x20);
    for (int k = 0; k < width * height; ++k) {
        out.push_back(b);
        out.push_back(g);
        out.push_back(r);
    }
    return out;
}

inline void writeBytes(const std::filesystem::path& path, const Bytes& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

} // namespace texturefixtures
