#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

/// The land of master files as the game shows it once they are loaded: for
/// each grid position the heights and texture squares of the last LAND
/// record there, and the land textures of the file holding that record.
///
/// Only LAND and LTEX records are read. Every size in the file is checked
/// against the bytes that remain before anything is read, so a truncated or
/// damaged file is refused with a message naming the offset and record.
class MasterLand {
public:
    static constexpr int kSide = 65;
    static constexpr int kVertexCount = kSide * kSide;
    static constexpr int kTextureCount = 256;
    /// The height of a land record without heights, in height units: the
    /// engines draw such a cell flat at -2048 game units.
    static constexpr float kDefaultHeight = -256.0f;

    /// A land texture a file defines: VTEX value n of that file means the
    /// texture of index n - 1.
    struct Texture {
        std::string id;
        std::string file;
    };

    struct Cell {
        int32_t gridX = 0;
        int32_t gridY = 0;
        int file = 0; ///< index into files() of the file whose record this is
        /// Heights in height units (game units / 8), vertex (r, c) at
        /// r * 65 + c, decoded as the engines do: the float offset, then the
        /// row deltas added in float.
        std::array<float, kVertexCount> heights;
        /// Whether every height is a whole number of height units.
        bool wholeHeights = true;
        /// Whether the record holds VNML; the vertex normals (X, Y, Z per
        /// vertex, in vertex order) the engines light the land by.
        bool hasNormals = false;
        std::array<int8_t, 3 * kVertexCount> normals;
        /// Whether the record holds VTEX; the entries as stored (4 x 4
        /// groups of 4 x 4 squares), 0 where none.
        bool hasTextures = false;
        std::array<uint16_t, kTextureCount> textures;

        /// Height at vertex (r, c).
        float height(int r, int c) const { return heights[size_t(r) * kSide + size_t(c)]; }
    };

    /// Reads the LAND and LTEX records of a master file and lays its land
    /// over what earlier files gave. Returns false (the land left as it was)
    /// with a message naming the file in error.
    bool readFile(const std::string& path, std::string& error);
    /// readFile over bytes in memory; `name` names the file in messages and
    /// in files().
    bool readBytes(const unsigned char* data, size_t size, const std::string& name,
                   std::string& error);

    /// The land at grid position (x, y); null where no file has any.
    const Cell* cell(int32_t x, int32_t y) const;
    /// Every cell, ordered by grid Y, then X.
    const std::map<std::pair<int32_t, int32_t>, Cell>& cells() const { return mCells; }
    bool isEmpty() const { return mCells.empty(); }

    /// The files read, in order: their names and their land textures by
    /// index.
    struct File {
        std::string name;
        std::map<uint32_t, Texture> textures;
    };
    const std::vector<File>& files() const { return mFiles; }
    /// The texture VTEX entry `entry` of the cell means; null for 0 and for
    /// an index its file does not define.
    const Texture* texture(const Cell& cell, uint16_t entry) const;

private:
    // Keyed by (gridY, gridX).
    std::map<std::pair<int32_t, int32_t>, Cell> mCells;
    std::vector<File> mFiles;
};
