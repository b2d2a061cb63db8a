#pragma once

#include "base/logsink.h"

#include "plugin/pluginrecord.h"
#include "plugin/tag.h"

#include <array>
#include <cstdint>

/// The terrain of one cell: 65 x 65 vertices (row-major, vertex (r, c) at
/// r * 65 + c) and 16 x 16 texture squares.
///
/// Written as LAND: INTV (grid X, grid Y), DATA (flags), VNML (the three
/// normal planes interleaved X0 Y0 Z0 X1 ...), VHGT (4 height-offset bytes,
/// 4225 deltas, 3 trailing bytes), WNAM (81 bytes), VCLR (colours; only with
/// flag kColoursFlag) and VTEX (256 uint16; only with flag kTexturesFlag).
/// The inherited id is never written.
class LandRecord : public PluginRecord {
public:
    static constexpr uint32_t kTag = tag::LAND;
    static constexpr int kVerticesPerSide = 65;
    static constexpr int kVertexCount = kVerticesPerSide * kVerticesPerSide; // 4225
    static constexpr int kTextureCount = 256;
    static constexpr int kWnamSize = 81;
    static constexpr int kColourSize = 3 * kVertexCount;     // 12,675
    static constexpr int kHeightSize = 4 + kVertexCount + 3; // 4232
    static constexpr int32_t kColoursFlag = 2;
    static constexpr int32_t kTexturesFlag = 4;

    LandRecord();

    int write(RecordWriter& writer) override;
    /// Reads INTV, DATA, VNML, VHGT and WNAM, then VCLR and VTEX when the
    /// record holds them (whatever the flags say).
    int read(SubrecordReader& reader) override;
    /// "XCOORD: " grid X and "YCOORD: " grid Y.
    void dump(LogSink& log = consoleLogSink()) const override;

    /// Index into textures of the square in texture row ty and column tx
    /// (each 0 to 15): the squares are stored as 4 x 4 groups of 4 x 4.
    static constexpr int textureSquareIndex(int ty, int tx) {
        return (ty / 4) * 64 + (tx / 4) * 16 + (ty % 4) * 4 + (tx % 4);
    }
    /// Index into textures of the square holding vertex (r, c), r and c from
    /// 0 to 63.
    static constexpr int textureIndexOfVertex(int r, int c) {
        return textureSquareIndex(r / 4, c / 4);
    }

    int32_t gridX = 0;
    int32_t gridY = 0;
    int32_t flags = 9;
    std::array<int8_t, kVertexCount> normalX;
    std::array<int8_t, kVertexCount> normalY;
    std::array<int8_t, kVertexCount> normalZ;
    /// The bytes of a float32 (-256.0 at construction: 00 00 80 C3).
    std::array<uint8_t, 4> heightOffset;
    std::array<int8_t, kVertexCount> heightDeltas;
    std::array<uint8_t, 3> trailing;
    std::array<uint8_t, kWnamSize> wnam;
    /// Three bytes per vertex, in vertex order.
    std::array<uint8_t, kColourSize> colours;
    /// 0 where no texture is assigned, otherwise the land texture's index + 1.
    std::array<uint16_t, kTextureCount> textures;
};
