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

/// Every record and subrecord tag the plug-in code reads or writes.
namespace tag {
// Records.
inline constexpr uint32_t TES3 = makeTag("TES3");
inline constexpr uint32_t GMST = makeTag("GMST");
inline constexpr uint32_t GLOB = makeTag("GLOB");
inline constexpr uint32_t CLAS = makeTag("CLAS");
inline constexpr uint32_t FACT = makeTag("FACT");
inline constexpr uint32_t LTEX = makeTag("LTEX");
inline constexpr uint32_t STAT = makeTag("STAT");
inline constexpr uint32_t CELL = makeTag("CELL");
inline constexpr uint32_t LAND = makeTag("LAND");
// Subrecords.
inline constexpr uint32_t HEDR = makeTag("HEDR");
inline constexpr uint32_t MAST = makeTag("MAST");
inline constexpr uint32_t DATA = makeTag("DATA");
inline constexpr uint32_t NAME = makeTag("NAME");
inline constexpr uint32_t FNAM = makeTag("FNAM");
inline constexpr uint32_t MODL = makeTag("MODL");
inline constexpr uint32_t DELE = makeTag("DELE");
inline constexpr uint32_t INTV = makeTag("INTV");
inline constexpr uint32_t STRV = makeTag("STRV");
inline constexpr uint32_t FLTV = makeTag("FLTV");
inline constexpr uint32_t CLDT = makeTag("CLDT");
inline constexpr uint32_t DESC = makeTag("DESC");
inline constexpr uint32_t RNAM = makeTag("RNAM");
inline constexpr uint32_t FADT = makeTag("FADT");
inline constexpr uint32_t ANAM = makeTag("ANAM");
inline constexpr uint32_t RGNN = makeTag("RGNN");
inline constexpr uint32_t NAM0 = makeTag("NAM0");
inline constexpr uint32_t FRMR = makeTag("FRMR");
inline constexpr uint32_t XSCL = makeTag("XSCL");
inline constexpr uint32_t VNML = makeTag("VNML");
inline constexpr uint32_t VHGT = makeTag("VHGT");
inline constexpr uint32_t WNAM = makeTag("WNAM");
inline constexpr uint32_t VCLR = makeTag("VCLR");
inline constexpr uint32_t VTEX = makeTag("VTEX");
} // namespace tag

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
