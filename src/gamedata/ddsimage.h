#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

/// A picture decoded to 8-bit red, green, blue and alpha per pixel, row by
/// row from the top.
struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels; ///< width x height x 4 bytes

    bool isEmpty() const { return width <= 0 || height <= 0; }
};

/// Decodes the largest picture of a DirectDraw Surface (.dds): block
/// compressed DXT1 (with its 1-bit alpha), DXT3 and DXT5, or uncompressed
/// 24- and 32-bit RGB(A) with any channel masks. The file starts with "DDS "
/// and a 124-byte header whose pixel format says which it is; the top
/// picture follows the header. Anything else (cube maps, volumes, the DX10
/// header, other formats), and a file too short for its picture, is refused:
/// false with the reason in error.
bool decodeDds(const uint8_t* data, size_t size, RgbaImage& out, std::string* error = nullptr);
