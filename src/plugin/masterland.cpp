/*
 * Builds a merged view of the terrain in master files by scanning raw file bytes. readBytes walks
 * the 16-byte record headers, splits each LAND and LTEX body into bounds-checked subrecords,
 * decodes heights, normals and texture entries into Cell values, and collects each file's textures
 * by index. A file's cells are staged and committed to mCells only once the whole file has parsed,
 * so a failure leaves earlier state intact. Each cell keeps the index of its file, which texture()
 * uses to resolve VTEX entries against that file's own LTEX list. Later files replace earlier
 * cells at the same grid position, so files must be read in load order.
 */
#include "plugin/masterland.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

uint32_t readUInt32(const unsigned char* p) {
    // Decodes little-endian whatever the host byte order: the bytes 01 02 00 00 give 0x0201 = 513.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool hasTag(const unsigned char* p, const char (&tag)[5]) {
    return std::memcmp(p, tag, 4) == 0;
}

std::string tagText(const unsigned char* p) {
    std::string text;
    for (int k = 0; k < 4; ++k)
        text += (p[k] >= 32 && p[k] < 127) ? char(p[k]) : '?';
    return text;
}

std::string terminated(const unsigned char* p, size_t size) {
    size_t n = 0;
    // Stops at the first NUL or at the end of the subrecord, so an unterminated string is taken
    // whole and never read past size.
    while (n < size && p[n] != 0)
        ++n;
    return std::string(reinterpret_cast<const char*>(p), n);
}

struct Subrecord {
    const unsigned char* tag;
    const unsigned char* data;
    uint32_t size;
};

// The subrecords of a record body, each size checked against the body; an
// empty result with `fault` set when one runs past the end.
std::vector<Subrecord> subrecordsOf(const unsigned char* body, size_t size, std::string& fault) {
    std::vector<Subrecord> subs;
    size_t at = 0;
    while (at < size) {
        // A subrecord header is 8 bytes: a 4-byte tag and a 4-byte length.
        if (size - at < 8) {
            fault = "a subrecord header is cut short";
            return {};
        }
        const uint32_t length = readUInt32(body + at + 4);
        // Comparing against size - at - 8 rather than summing at + 8 + length cannot overflow, and
        // the check above guarantees size - at is at least 8.
        if (length > size - at - 8) {
            fault = "subrecord " + tagText(body + at) + " of " + std::to_string(length) +
                    " bytes runs past the record's end";
            return {};
        }
        // Subrecords point into the caller's buffer, so they are valid only while those bytes
        // live.
        subs.push_back({body + at, body + at + 8, length});
        at += 8 + size_t(length);
    }
    return subs;
}

} // namespace

bool MasterLand::readFile(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot open the file";
        return false;
    }
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = path + ": cannot read the file";
        return false;
    }
    return readBytes(bytes.data(), bytes.size(), path, error);
}

bool MasterLand::readBytes(const unsigned char* data, size_t size, const std::string& name,
                           std::string& error) {
    // 16 bytes is one record header, the least a file can hold.
    if (size < 16 || !hasTag(data, "TES3")) {
        error = name + ": not a Morrowind master or plug-in (no TES3 header)";
        return false;
    }
    // This is the index the file will have in mFiles once it is pushed at the end; cells store it
    // before the push, and texture() relies on it.
    const int fileIndex = int(mFiles.size());
    File file;
    file.name = name;
    // Cells are staged locally, so returning on failure partway leaves mCells and mFiles
    // untouched.
    std::map<std::pair<int32_t, int32_t>, Cell> cells;
    auto fail = [&](size_t offset, const std::string& what) {
        char where[64];
        std::snprintf(where, sizeof where, " at offset %zu", offset);
        error = name + ": " + what + where + "; its land is not read";
        return false;
    };

    size_t at = 0;
    while (at < size) {
        if (size - at < 16)
            return fail(at, "a record header is cut short");
        const uint32_t length = readUInt32(data + at + 4);
        // Records have a 16-byte header with the body length at offset 4; the comparison is
        // arranged, as in subrecordsOf, so that it cannot overflow.
        if (length > size - at - 16)
            return fail(at, "record " + tagText(data + at) + " of " + std::to_string(length) +
                                " bytes runs past the end of the file");
        const unsigned char* body = data + at + 16;
        const bool land = hasTag(data + at, "LAND");
        const bool texture = hasTag(data + at, "LTEX");
        // Records of any other kind are skipped by their length alone.
        if (land || texture) {
            std::string fault;
            const std::vector<Subrecord> subs = subrecordsOf(body, length, fault);
            if (!fault.empty())
                return fail(at, std::string(land ? "LAND" : "LTEX") + ": " + fault);
            if (texture) {
                Texture t;
                bool indexed = false;
                uint32_t index = 0;
                bool deleted = false;
                for (const Subrecord& s : subs) {
                    if (hasTag(s.tag, "NAME"))
                        t.id = terminated(s.data, s.size);
                    else if (hasTag(s.tag, "DATA"))
                        t.file = terminated(s.data, s.size);
                    else if (hasTag(s.tag, "DELE"))
                        deleted = true;
                    else if (hasTag(s.tag, "INTV")) {
                        if (s.size != 4)
                            return fail(at, "LTEX: INTV of " + std::to_string(s.size) +
                                                " bytes, expected 4");
                        index = readUInt32(s.data);
                        indexed = true;
                    }
                }
                // A texture without INTV, or one marked DELE, is dropped; a repeated index within
                // one file keeps the last definition.
                if (indexed && !deleted)
                    file.textures[index] = std::move(t);
            } else {
                Cell cell;
                cell.file = fileIndex;
                // A cell lacking VHGT keeps kDefaultHeight at every vertex; its normals and
                // texture entries stay zero, with the has-flags false.
                cell.heights.fill(kDefaultHeight);
                cell.normals.fill(0);
                cell.textures.fill(0);
                bool placed = false;
                for (const Subrecord& s : subs) {
                    if (hasTag(s.tag, "INTV")) {
                        if (s.size != 8)
                            return fail(at, "LAND: INTV of " + std::to_string(s.size) +
                                                " bytes, expected 8");
                        cell.gridX = int32_t(readUInt32(s.data));
                        cell.gridY = int32_t(readUInt32(s.data + 4));
                        placed = true;
                    } else if (hasTag(s.tag, "VHGT")) {
                        // 4232 bytes are a 4-byte float offset, 4225 one-byte deltas and 3
                        // trailing bytes.
                        if (s.size != 4 + kVertexCount + 3)
                            return fail(at, "LAND: VHGT of " + std::to_string(s.size) +
                                                " bytes, expected 4232");
                        float offset = 0.0f;
                        // memcpy avoids an unaligned float read and takes the bytes in host byte
                        // order.
                        std::memcpy(&offset, s.data, 4);
                        if (!std::isfinite(offset))
                            return fail(at, "LAND: VHGT height offset is not a number");
                        const signed char* deltas =
                            reinterpret_cast<const signed char*>(s.data + 4);
                        // The engines' walk: column 0 up the rows from the
                        // offset, then along each row, adding in float.
                        float rowValue = offset;
                        // Column 0 of each row adds to the running row start, and the other
                        // columns add along the row. With offset -256, deltas[0] = 2, deltas[1] =
                        // 3 and deltas[65] = 1, the heights come to -254 at (0, 0), -251 at (0, 1)
                        // and -253 at (1, 0).
                        for (int r = 0; r < kSide; ++r) {
                            rowValue += float(deltas[r * kSide]);
                            float value = rowValue;
                            for (int c = 0; c < kSide; ++c) {
                                if (c > 0)
                                    value += float(deltas[r * kSide + c]);
                                cell.heights[size_t(r) * kSide + size_t(c)] = value;
                                // This turns false from the first height with a fractional part,
                                // e.g. any height with an offset of -255.5, and stays false.
                                cell.wholeHeights &= value == std::trunc(value);
                            }
                        }
                    } else if (hasTag(s.tag, "VNML")) {
                        if (s.size != 3 * kVertexCount)
                            return fail(at, "LAND: VNML of " + std::to_string(s.size) +
                                                " bytes, expected 12675");
                        // The X, Y, Z triples are copied as stored; hasNormals records that they
                        // came from the file and are not the zero fill.
                        std::memcpy(cell.normals.data(), s.data, cell.normals.size());
                        cell.hasNormals = true;
                    } else if (hasTag(s.tag, "VTEX")) {
                        if (s.size != 2 * kTextureCount)
                            return fail(at, "LAND: VTEX of " + std::to_string(s.size) +
                                                " bytes, expected 512");
                        for (int k = 0; k < kTextureCount; ++k)
                            cell.textures[size_t(k)] =
                                uint16_t(s.data[2 * k] | (uint16_t(s.data[2 * k + 1]) << 8));
                        cell.hasTextures = true;
                    }
                }
                // A LAND record with no INTV fails the whole file, since the cell could not be
                // placed.
                if (!placed)
                    return fail(at, "LAND without its grid position (INTV)");
                // The key is (Y, X), so map iteration runs by Y and then X; a later record at the
                // same position in this file replaces the earlier one.
                const std::pair<int32_t, int32_t> key{cell.gridY, cell.gridX};
                cells.insert_or_assign(key, std::move(cell));
            }
        }
        // Moves past the header and the body to the next record.
        at += 16 + size_t(length);
    }
    // The file is whole: its land replaces what earlier files gave.
    for (auto& [key, cell] : cells)
        mCells.insert_or_assign(key, std::move(cell));
    mFiles.push_back(std::move(file));
    return true;
}

const MasterLand::Cell* MasterLand::cell(int32_t x, int32_t y) const {
    // The lookup key is built as (y, x) to match the (gridY, gridX) key order.
    const auto found = mCells.find({y, x});
    return found == mCells.end() ? nullptr : &found->second;
}

const MasterLand::Texture* MasterLand::texture(const Cell& cell, uint16_t entry) const {
    // Entry 0 means no texture, and a file index outside mFiles yields null instead of reading out
    // of range.
    if (entry == 0 || cell.file < 0 || size_t(cell.file) >= mFiles.size())
        return nullptr;
    const std::map<uint32_t, Texture>& textures = mFiles[size_t(cell.file)].textures;
    // A VTEX entry n refers to LTEX index n - 1 of the cell's own file: entry 17 looks up index
    // 16.
    const auto found = textures.find(uint32_t(entry - 1));
    return found == textures.end() ? nullptr : &found->second;
}
