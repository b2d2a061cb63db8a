#pragma once

#include <cstdint>
#include <string>

/// A record or subrecord tag: four ASCII characters held as the uint32 whose
/// little-endian bytes are the characters, so makeTag("NAME") == 0x454D414E
/// and it is stored in a file as 4E 41 4D 45.
constexpr uint32_t makeTag(const char (&text)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(text[0])) |
           static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(text[3])) << 24;
}

/// The four characters of a tag, in reading order. Bytes that are not
/// printable ASCII (a corrupt file) are shown as '?', so a message never
/// carries control characters to the terminal.
inline std::string tagText(uint32_t tag) {
    std::string text(4, ' ');
    for (int k = 0; k < 4; ++k) {
        const auto c = static_cast<unsigned char>((tag >> (8 * k)) & 0xFF);
        text[static_cast<size_t>(k)] = (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
    }
    return text;
}
