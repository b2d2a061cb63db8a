/*
 * Writes, reads and prints LAND records. write lays out the grid position, flags, interleaved
 * normals, height bytes and WNAM, then adds VCLR and VTEX only when their flag bits are set; read
 * expects the same order but takes VCLR and VTEX by their presence, not by the flags. The
 * constructor fills every array, so a record can be written without a prior read: a -256 offset
 * with zero deltas, normals of (0, 0, 127) and colour bytes of 127. dump prints only the grid
 * coordinates.
 */
#include "plugin/landrecord.h"

#include "plugin/recordwriter.h"
#include "plugin/subrecordreader.h"

#include <bit>
#include <cstdio>
#include <cstring>

namespace {

// The three normal planes go to the file interleaved, X Y Z per vertex; this
// loop is the costliest part of writing a land record. The planes and the
// output never overlap.
void interleaveNormals(const int8_t* __restrict x, const int8_t* __restrict y,
                       const int8_t* __restrict z, uint8_t* __restrict out) {
    // Vertex v's components land at bytes 3v, 3v + 1 and 3v + 2, so vertex 1 fills bytes 3 to 5.
    for (int v = 0; v < LandRecord::kVertexCount; ++v) {
        out[3 * v] = static_cast<uint8_t>(x[v]);
        out[3 * v + 1] = static_cast<uint8_t>(y[v]);
        out[3 * v + 2] = static_cast<uint8_t>(z[v]);
    }
}

} // namespace

LandRecord::LandRecord() : PluginRecord(kTag) {
    normalX.fill(0);
    normalY.fill(0);
    normalZ.fill(127);
    heightOffset = {0x00, 0x00, 0x80, 0xC3};
    heightDeltas.fill(0);
    trailing.fill(0);
    wnam.fill(0);
    colours.fill(127);
    textures.fill(0);
}

int LandRecord::write(RecordWriter& writer) {
    writer.beginRecord(kTag);
    writer.openSubrecord(tag::INTV);
    writer.putInt32(gridX);
    writer.putInt32(gridY);
    writer.closeSubrecord();
    writer.openSubrecord(tag::DATA);
    writer.putInt32(flags);
    writer.closeSubrecord();

    writer.openSubrecord(tag::VNML);
    // The normals are interleaved straight into space reserved in the writer, 3 x 4225 = 12,675
    // bytes, which the loop fills exactly.
    interleaveNormals(normalX.data(), normalY.data(), normalZ.data(),
                      writer.reserve(3 * kVertexCount));
    writer.closeSubrecord();

    writer.openSubrecord(tag::VHGT);
    // The offset is copied as raw bytes, so its float bit pattern round-trips unchanged and is
    // never converted.
    writer.putBytes(heightOffset.data(), heightOffset.size());
    writer.putBytes(heightDeltas.data(), heightDeltas.size());
    writer.putBytes(trailing.data(), trailing.size());
    writer.closeSubrecord();

    writer.openSubrecord(tag::WNAM);
    writer.putBytes(wnam.data(), wnam.size());
    writer.closeSubrecord();

    // With the default flags of 9 neither the value-2 nor the value-4 bit is set, so a freshly
    // built record writes neither VCLR nor VTEX.
    if (flags & kColoursFlag) {
        writer.openSubrecord(tag::VCLR);
        writer.putBytes(colours.data(), colours.size());
        writer.closeSubrecord();
    }
    if (flags & kTexturesFlag) {
        writer.openSubrecord(tag::VTEX);
        uint8_t* entries = writer.reserve(2 * kTextureCount);
        // On little-endian hosts the uint16 array already has file byte order and is copied in one
        // block; otherwise each entry is split low byte first, e.g. 17 (0x0011) becomes 11 00.
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(entries, textures.data(), 2 * kTextureCount);
        } else {
            for (int k = 0; k < kTextureCount; ++k) {
                entries[2 * k] = static_cast<uint8_t>(textures[k]);
                entries[2 * k + 1] = static_cast<uint8_t>(textures[k] >> 8);
            }
        }
        writer.closeSubrecord();
    }
    return writer.endRecord();
}

int LandRecord::read(SubrecordReader& reader) {
    // Every early exit returns -1 only when the reader has stopped; fields after the point of exit
    // keep the values they had before the read.
    auto finish = [&]() { return reader.stopped() ? -1 : 0; };

    auto grid = reader.expect(tag::INTV, 8);
    if (!grid)
        return finish();
    gridX = grid->int32();
    gridY = grid->int32();
    auto data = reader.expect(tag::DATA, 4);
    if (!data)
        return finish();
    flags = data->int32();
    auto normals = reader.expect(tag::VNML, 3 * kVertexCount);
    if (!normals)
        return finish();
    // Splits each vertex's X, Y, Z triple back into the three planes, the reverse of
    // interleaveNormals.
    for (int v = 0; v < kVertexCount; ++v) {
        normalX[v] = static_cast<int8_t>(normals->byte());
        normalY[v] = static_cast<int8_t>(normals->byte());
        normalZ[v] = static_cast<int8_t>(normals->byte());
    }
    auto heights = reader.expect(tag::VHGT, kHeightSize);
    if (!heights)
        return finish();
    heights->bytes(heightOffset.data(), heightOffset.size());
    heights->bytes(heightDeltas.data(), heightDeltas.size());
    heights->bytes(trailing.data(), trailing.size());
    auto w = reader.expect(tag::WNAM, kWnamSize);
    if (!w)
        return finish();
    w->bytes(wnam.data(), wnam.size());
    // Colours and textures are optional: the flags say whether they were
    // written, but a reader looks at what is there.
    if (reader.exhausted())
        return finish();
    // VCLR is taken only when it comes next; otherwise the colours keep their previous values and
    // the read moves on to VTEX.
    if (auto c = reader.nextIf(tag::VCLR, kColourSize))
        c->bytes(colours.data(), colours.size());
    // After the optional VCLR, an empty remainder ends the read; anything else left must be VTEX.
    if (reader.exhausted() || reader.stopped())
        return finish();
    auto t = reader.expect(tag::VTEX, 2 * kTextureCount);
    if (!t)
        return finish();
    // Entries are read back in stored order, the grouped order that textureSquareIndex maps to
    // rows and columns.
    for (int k = 0; k < kTextureCount; ++k)
        textures[k] = t->uint16();
    return finish();
}

void LandRecord::dump(LogSink& log) const {
    log.infof("XCOORD: %d", gridX);
    log.infof("YCOORD: %d", gridY);
}
