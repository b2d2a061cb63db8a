#pragma once

#include "gamedata/ddsimage.h"

#include <cstddef>
#include <cstdint>
#include <string>

/// Decodes a Truevision TGA picture: true colour of 24 or 32 bits a pixel
/// and grey of 8 bits, plain or run-length encoded (image types 2, 3, 10 and
/// 11), stored from the bottom row up or, with bit 5 of the descriptor, from
/// the top. The 18-byte header gives the ID length, the colour map's type,
/// the image type, the size and the bits a pixel; the pixels follow the ID
/// and any colour map. Anything else, and a file cut short, is refused: false
/// with the reason in error.
bool decodeTga(const uint8_t* data, size_t size, RgbaImage& out, std::string* error = nullptr);
