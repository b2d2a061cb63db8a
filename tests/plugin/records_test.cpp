#include "plugin/cellrecord.h"
#include "plugin/landrecord.h"
#include "plugin/landtexturerecord.h"
#include "plugin/staticrecord.h"
#include "recordtesting.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

std::unique_ptr<ReferenceRecord> makeReference(const std::string& objectId, float scale) {
    auto r = std::make_unique<ReferenceRecord>();
    r->objectId = objectId;
    r->scale = scale;
    r->positionX = 1.0f;
    r->positionY = 2.0f;
    r->positionZ = 3.0f;
    r->rotationZ = -1.0f;
    return r;
}

// ---- cell ----

TEST(CellRecord, cellWithoutRegionOrReferencesIs46Bytes) {
    CellRecord cell;
    cell.id = "x";
    cell.gridX = 3;
    cell.gridY = -2;
    const Bytes expected =
        ByteBuilder()
            .record("CELL", 30)
            .sub("NAME", 2)
            .bytes({0x78, 0x00})
            .sub("DATA", 12)
            .bytes({0x02, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0xFE, 0xFF, 0xFF, 0xFF})
            .build();
    EXPECT_EQ(writtenBytes(cell), expected);
    EXPECT_EQ(expected.size(), 46u);
}

TEST(CellRecord, regionIsWrittenOnlyWhenNotEmpty) {
    CellRecord cell;
    cell.id = "x";
    cell.region = "Ascadian Isles";
    const Bytes bytes = writtenBytes(cell);
    // 45 + name length, plus 9 + region length.
    ASSERT_EQ(bytes.size(), 46u + 9u + 14u);
    EXPECT_EQ(Bytes(bytes.begin() + 46, bytes.end()),
              ByteBuilder().sub("RGNN", 15).text("Ascadian Isles").bytes({0}).build());
}

TEST(CellRecord, referenceWithScaleWritesXscl) {
    CellRecord cell;
    cell.id = "c";
    cell.referenceBase = 20;
    cell.addReference(makeReference("t", 1.0f));
    const Bytes expected =
        ByteBuilder()
            .record("CELL", 108)
            .sub("NAME", 2)
            .bytes({0x63, 0x00})
            .sub("DATA", 12)
            .bytes({0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})
            .sub("NAM0", 4)
            .bytes({0x01, 0, 0, 0})
            .sub("FRMR", 4)
            .bytes({0x14, 0, 0, 0})
            .sub("NAME", 2)
            .bytes({0x74, 0x00})
            .sub("XSCL", 4)
            .bytes({0x00, 0x00, 0x80, 0x3F})
            .sub("DATA", 24)
            .bytes({0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x40, 0x40, //
                    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0xBF})
            .build();
    EXPECT_EQ(writtenBytes(cell), expected);
}

TEST(CellRecord, referenceWithScaleZeroOrBelowWritesNoXscl) {
    for (float scale : {0.0f, -0.5f}) {
        CellRecord cell;
        cell.id = "c";
        cell.addReference(makeReference("t", scale));
        const Bytes bytes = writtenBytes(cell);
        // 46 + 12 for NAM0 + 53 + 1 for the reference, no XSCL.
        ASSERT_EQ(bytes.size(), 112u) << scale;
        EXPECT_EQ(Bytes(bytes.begin() + 80, bytes.begin() + 88),
                  ByteBuilder().sub("DATA", 24).build());
    }
}

TEST(CellRecord, nonFiniteReferenceValuesAreWrittenAsZeroAndSuchAScaleNotAtAll) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    CellRecord cell;
    cell.id = "c";
    auto r = makeReference("t", inf);
    r->positionX = -inf;
    r->positionY = nan;
    r->rotationX = inf;
    r->rotationZ = nan;
    cell.addReference(std::move(r));
    const Bytes bytes = writtenBytes(cell);
    // As a reference of scale 0: no XSCL; then DATA with position Z 3.0 alone.
    ASSERT_EQ(bytes.size(), 112u);
    EXPECT_EQ(Bytes(bytes.begin() + 80, bytes.end()), ByteBuilder()
                                                          .sub("DATA", 24)
                                                          .u32(0)
                                                          .u32(0)
                                                          .bytes({0x00, 0x00, 0x40, 0x40})
                                                          .u32(0)
                                                          .u32(0)
                                                          .u32(0)
                                                          .build());
}

TEST(CellRecord, referencesAreNumberedFromTheReferenceBaseAndCountedInNam0) {
    CellRecord cell;
    cell.id = "c";
    cell.referenceBase = 20;
    for (int k = 0; k < 3; ++k)
        cell.addReference(makeReference("ab", 0.0f));
    const Bytes bytes = writtenBytes(cell);
    // After the header (16), NAME (10) and DATA (20): NAM0 with the count of
    // references, then per reference FRMR (12), NAME "ab" (11) and DATA (32).
    EXPECT_EQ(Bytes(bytes.begin() + 46, bytes.begin() + 58),
              ByteBuilder().sub("NAM0", 4).u32(3).build());
    for (int k = 0; k < 3; ++k) {
        const size_t at = 58 + static_cast<size_t>(k) * 55;
        EXPECT_EQ(Bytes(bytes.begin() + at, bytes.begin() + at + 12),
                  ByteBuilder().sub("FRMR", 4).u32(20 + k).build())
            << k;
        EXPECT_EQ(cell.references[static_cast<size_t>(k)]->number, 20 + k);
    }
    EXPECT_EQ(bytes.size(), 58u + 3u * 55u);
}

TEST(CellRecord, roundTripGivesTheSameFields) {
    CellRecord cell;
    cell.id = "Vekr Land";
    cell.region = "West Gash Region";
    cell.flags = 2 | 64;
    cell.gridX = -7;
    cell.gridY = 12;
    cell.referenceBase = 31;
    cell.addReference(makeReference("flora_tree_01", 1.25f));
    cell.addReference(makeReference("rock", 0.0f));
    cell.references[1]->rotationX = 0.5f;
    const Bytes bytes = writtenBytes(cell);

    CellRecord back;
    std::string printed;
    ASSERT_EQ(readRecord(bytes, back, &printed, nullptr,
                         [&](SubrecordReader& r) { return back.readCell(r); }),
              0);
    EXPECT_EQ(printed, ""); // reading prints nothing
    RecordingLogSink dumped;
    back.dump(dumped);
    EXPECT_EQ(dumped.text(), "NAME: Vekr Land\n");
    EXPECT_EQ(back.id, cell.id);
    EXPECT_EQ(back.region, cell.region);
    EXPECT_EQ(back.flags, cell.flags);
    EXPECT_EQ(back.gridX, cell.gridX);
    EXPECT_EQ(back.gridY, cell.gridY);
    EXPECT_EQ(back.referenceBase, cell.referenceBase);
    EXPECT_EQ(back.referenceCount, 2);
    ASSERT_EQ(back.references.size(), 2u);
    for (size_t k = 0; k < 2; ++k) {
        const ReferenceRecord& a = *cell.references[k];
        const ReferenceRecord& b = *back.references[k];
        EXPECT_EQ(b.number, a.number);
        EXPECT_EQ(b.objectId, a.objectId);
        EXPECT_EQ(b.positionX, a.positionX);
        EXPECT_EQ(b.positionY, a.positionY);
        EXPECT_EQ(b.positionZ, a.positionZ);
        EXPECT_EQ(b.rotationX, a.rotationX);
        EXPECT_EQ(b.rotationY, a.rotationY);
        EXPECT_EQ(b.rotationZ, a.rotationZ);
        EXPECT_EQ(b.scale, a.scale);
    }
}

TEST(CellRecord, cellWithoutReferencesStopsAfterData) {
    CellRecord cell;
    cell.id = "x";
    cell.gridX = 3;
    cell.gridY = -2;
    CellRecord back;
    std::string printed;
    ASSERT_EQ(readRecord(writtenBytes(cell), back, &printed, nullptr,
                         [&](SubrecordReader& r) { return back.readCell(r); }),
              0);
    EXPECT_EQ(printed, ""); // no "stag wrong order" for the missing RGNN/NAM0
    RecordingLogSink dumped;
    back.dump(dumped);
    EXPECT_EQ(dumped.text(), "NAME: x\n");
    EXPECT_EQ(back.flags, 2);
    EXPECT_EQ(back.gridX, 3);
    EXPECT_EQ(back.gridY, -2);
    EXPECT_TRUE(back.references.empty());
}

TEST(CellRecord, ordinaryReadReadsNothing) {
    CellRecord cell;
    cell.id = "x";
    CellRecord back;
    EXPECT_EQ(readRecord(writtenBytes(cell), back), 1);
    EXPECT_TRUE(back.id.empty());
}

// ---- land ----

// The bytes of a freshly constructed land record at grid (gx, gy) with the
// given flags, spelled out subrecord by subrecord.
Bytes expectedFreshLand(int32_t gx, int32_t gy, int32_t flags) {
    const bool colours = flags & 2;
    const bool textures = flags & 4;
    const uint32_t size = 17040 + (colours ? 12683 : 0) + (textures ? 520 : 0);
    ByteBuilder b;
    b.record("LAND", size)
        .sub("INTV", 8)
        .u32(static_cast<uint32_t>(gx))
        .u32(static_cast<uint32_t>(gy))
        .sub("DATA", 4)
        .u32(static_cast<uint32_t>(flags))
        .sub("VNML", 12675)
        .repeat({0x00, 0x00, 0x7F}, 4225)
        .sub("VHGT", 4232)
        .bytes({0x00, 0x00, 0x80, 0xC3})
        .repeat({0x00}, 4225 + 3)
        .sub("WNAM", 81)
        .repeat({0x00}, 81);
    if (colours)
        b.sub("VCLR", 12675).repeat({0x7F}, 12675);
    if (textures)
        b.sub("VTEX", 512).repeat({0x00}, 512);
    return b.build();
}

struct LandSizeCase {
    int32_t flags;
    size_t length;
};

class LandBytes : public testing::TestWithParam<LandSizeCase> {};

TEST_P(LandBytes, freshLandIsWrittenByteForByte) {
    const LandSizeCase& c = GetParam();
    LandRecord land;
    land.gridX = 3;
    land.gridY = -2;
    land.flags = c.flags;
    const Bytes bytes = writtenBytes(land);
    ASSERT_EQ(bytes.size(), c.length);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 4), (Bytes{0x4C, 0x41, 0x4E, 0x44}));
    EXPECT_EQ(bytes, expectedFreshLand(3, -2, c.flags));
}

INSTANTIATE_TEST_SUITE_P(Flags, LandBytes,
                         testing::Values(LandSizeCase{9, 17056}, LandSizeCase{13, 17576},
                                         LandSizeCase{11, 29739}, LandSizeCase{15, 30259}),
                         [](const testing::TestParamInfo<LandSizeCase>& info) {
                             return "flags" + std::to_string(info.param.flags);
                         });

TEST(LandRecord, constructorGivesTheDocumentedValues) {
    const LandRecord land;
    EXPECT_EQ(land.flags, 9);
    EXPECT_EQ(land.gridX, 0);
    EXPECT_EQ(land.gridY, 0);
    float offset = 0.0f;
    std::memcpy(&offset, land.heightOffset.data(), 4);
    EXPECT_EQ(offset, -256.0f);
    for (int v = 0; v < LandRecord::kVertexCount; ++v) {
        ASSERT_EQ(land.normalX[v], 0);
        ASSERT_EQ(land.normalY[v], 0);
        ASSERT_EQ(land.normalZ[v], 127);
        ASSERT_EQ(land.heightDeltas[v], 0);
    }
    for (uint8_t c : land.colours)
        ASSERT_EQ(c, 127);
    for (uint16_t t : land.textures)
        ASSERT_EQ(t, 0);
    for (uint8_t w : land.wnam)
        ASSERT_EQ(w, 0);
    EXPECT_EQ(land.trailing, (std::array<uint8_t, 3>{0, 0, 0}));
}

TEST(LandRecord, textureSquaresAreStoredInGroupsOfFourByFour) {
    struct {
        int r, c, index;
    } cases[] = {{17, 50, 112}, {0, 0, 0},   {0, 15, 3},    {15, 0, 12},
                 {0, 16, 16},   {16, 0, 64}, {63, 63, 255}, {3, 3, 0}};
    for (const auto& v : cases)
        EXPECT_EQ(LandRecord::textureIndexOfVertex(v.r, v.c), v.index) << v.r << "," << v.c;
    EXPECT_EQ(LandRecord::textureSquareIndex(4, 12), 112);
}

TEST(LandRecord, textureEntryLandsAtItsIndexInVtex) {
    LandRecord land;
    land.flags = 13;
    land.textures[static_cast<size_t>(LandRecord::textureIndexOfVertex(17, 50))] =
        LandTextureRecord::landEntryOf(1); // second texture: index 17, entry 18
    const Bytes bytes = writtenBytes(land);
    // VTEX payload starts at 17,064; entry 112 is 224 bytes further.
    EXPECT_EQ(bytes[17064 + 224], 18);
    EXPECT_EQ(bytes[17064 + 225], 0);
}

TEST(LandRecord, roundTripGivesTheSameFields) {
    for (int32_t flags : {9, 13, 15}) {
        LandRecord land;
        land.flags = flags;
        land.gridX = -4;
        land.gridY = 9;
        for (int v = 0; v < LandRecord::kVertexCount; ++v) {
            land.normalX[v] = static_cast<int8_t>(v * 7);
            land.normalY[v] = static_cast<int8_t>(-v);
            land.normalZ[v] = static_cast<int8_t>(v * 3);
            land.heightDeltas[v] = static_cast<int8_t>(v * 13);
        }
        land.heightOffset = {0x00, 0x00, 0x20, 0x41};
        land.trailing = {1, 2, 3};
        for (size_t k = 0; k < land.wnam.size(); ++k)
            land.wnam[k] = static_cast<uint8_t>(k);
        if (flags & LandRecord::kColoursFlag) {
            for (size_t k = 0; k < land.colours.size(); ++k)
                land.colours[k] = static_cast<uint8_t>(k * 5);
        }
        if (flags & LandRecord::kTexturesFlag) {
            for (size_t k = 0; k < land.textures.size(); ++k)
                land.textures[k] = static_cast<uint16_t>(k * 257);
        }

        LandRecord back;
        std::string printed;
        ASSERT_EQ(readRecord(writtenBytes(land), back, &printed), 0) << flags;
        EXPECT_EQ(printed, "") << "no wrong-order message"; // reading prints nothing
        RecordingLogSink dumped;
        back.dump(dumped);
        EXPECT_EQ(dumped.text(), "XCOORD: -4\nYCOORD: 9\n");
        EXPECT_EQ(back.gridX, land.gridX);
        EXPECT_EQ(back.gridY, land.gridY);
        EXPECT_EQ(back.flags, land.flags);
        EXPECT_EQ(back.normalX, land.normalX);
        EXPECT_EQ(back.normalY, land.normalY);
        EXPECT_EQ(back.normalZ, land.normalZ);
        EXPECT_EQ(back.heightOffset, land.heightOffset);
        EXPECT_EQ(back.heightDeltas, land.heightDeltas);
        EXPECT_EQ(back.trailing, land.trailing);
        EXPECT_EQ(back.wnam, land.wnam);
        EXPECT_EQ(back.colours, land.colours);
        EXPECT_EQ(back.textures, land.textures);
    }
}

// ---- land texture and static ----

TEST(LandTextureRecord, oneCharacterIdAndFiveCharacterFileMake52Bytes) {
    LandTextureRecord ltex;
    ltex.id = "a";
    ltex.index = 16;
    ltex.textureFile = "b.dds";
    const Bytes expected = ByteBuilder()
                               .record("LTEX", 36)
                               .sub("NAME", 2)
                               .bytes({0x61, 0x00})
                               .sub("INTV", 4)
                               .bytes({0x10, 0x00, 0x00, 0x00})
                               .sub("DATA", 6)
                               .bytes({0x62, 0x2E, 0x64, 0x64, 0x73, 0x00})
                               .build();
    EXPECT_EQ(writtenBytes(ltex), expected);
    EXPECT_EQ(expected.size(), 52u);
}

TEST(LandTextureRecord, roundTripGivesTheSameFields) {
    LandTextureRecord ltex;
    ltex.id = "Grass";
    ltex.index = 17;
    ltex.textureFile = "tx_grass_01.dds";
    LandTextureRecord back;
    std::string printed;
    ASSERT_EQ(readRecord(writtenBytes(ltex), back, &printed), 0);
    EXPECT_EQ(back.id, "Grass");
    EXPECT_EQ(back.index, 17);
    EXPECT_EQ(back.textureFile, "tx_grass_01.dds");
    EXPECT_EQ(printed, ""); // reading prints nothing
    RecordingLogSink dumped;
    back.dump(dumped);
    EXPECT_EQ(dumped.text(), "ID: Grass\nVALUE: 17\nFILE: tx_grass_01.dds\n");
}

TEST(LandTextureRecord, readKeepsWhatFollowsAMissingTerminator) {
    // A payload written without its zero byte loses nothing when read.
    const Bytes bytes = ByteBuilder()
                            .record("LTEX", 32)
                            .sub("NAME", 2)
                            .text("ab")
                            .sub("INTV", 4)
                            .u32(16)
                            .sub("DATA", 2)
                            .text("f")
                            .bytes({0})
                            .build();
    LandTextureRecord back;
    ASSERT_EQ(readRecord(bytes, back), 0);
    EXPECT_EQ(back.id, "ab");
    EXPECT_EQ(back.textureFile, "f");
}

TEST(StaticRecord, writtenByteForByte) {
    StaticRecord stat;
    stat.id = "t";
    stat.model = "m.nif";
    const Bytes expected = ByteBuilder()
                               .record("STAT", 24)
                               .sub("NAME", 2)
                               .bytes({0x74, 0x00})
                               .sub("MODL", 6)
                               .text("m.nif")
                               .bytes({0x00})
                               .build();
    EXPECT_EQ(writtenBytes(stat), expected);
}

TEST(StaticRecord, roundTripGivesTheSameFields) {
    StaticRecord stat;
    stat.id = "flora_tree_ai_01";
    stat.model = "f\\flora_tree_ai_01.nif";
    StaticRecord back;
    std::string printed;
    ASSERT_EQ(readRecord(writtenBytes(stat), back, &printed), 0);
    EXPECT_EQ(back.id, stat.id);
    EXPECT_EQ(back.model, stat.model);
    EXPECT_EQ(printed, ""); // reading prints nothing
    RecordingLogSink dumped;
    back.dump(dumped);
    EXPECT_EQ(dumped.text(), "ID: flora_tree_ai_01\nMODEL: f\\flora_tree_ai_01.nif\n");
}

TEST(CatalogueLists, landTexturesAreNumberedFromSixteen) {
    PluginStream stream;
    stream.openMemory();
    RecordWriter writer(stream);
    const std::vector<std::string> names{"a", "b"};
    const std::vector<std::string> files{"a.dds", "b.dds"};
    RecordingLogSink log;
    EXPECT_EQ(writeLandTextureList(writer, names, files, log), 0);
    EXPECT_EQ(log.text(), "LTEXLIST SIZE 2\nLTEX a : a.dds\nLTEX b : b.dds\n");
    const Bytes expected = ByteBuilder()
                               .record("LTEX", 36)
                               .sub("NAME", 2)
                               .text("a")
                               .bytes({0})
                               .sub("INTV", 4)
                               .u32(16)
                               .sub("DATA", 6)
                               .text("a.dds")
                               .bytes({0})
                               .record("LTEX", 36)
                               .sub("NAME", 2)
                               .text("b")
                               .bytes({0})
                               .sub("INTV", 4)
                               .u32(17)
                               .sub("DATA", 6)
                               .text("b.dds")
                               .bytes({0})
                               .build();
    EXPECT_EQ(stream.memory(), expected);
    EXPECT_EQ(LandTextureRecord::landEntryOf(0), 17);
}

TEST(CatalogueLists, emptyListsWriteNothingAndPrintZero) {
    PluginStream stream;
    stream.openMemory();
    RecordWriter writer(stream);
    RecordingLogSink log;
    EXPECT_EQ(writeLandTextureList(writer, {}, {}, log), 0);
    EXPECT_EQ(writeStaticList(writer, {}, {}, log), 0);
    EXPECT_EQ(log.text(), "LTEXLIST SIZE 0\nSTATLIST SIZE 0\n");
    EXPECT_TRUE(stream.memory().empty());
}

TEST(CatalogueLists, nameWithoutCatalogueValueGetsAnEmptyValue) {
    PluginStream stream;
    stream.openMemory();
    RecordWriter writer(stream);
    RecordingLogSink log;
    EXPECT_EQ(writeStaticList(writer, {"rock", "tree"}, {"r.nif"}, log), 0);
    EXPECT_EQ(log.text(), "STATLIST SIZE 2\nSTAT rock : r.nif\nSTAT tree : \n");
    const Bytes expected = ByteBuilder()
                               .record("STAT", 27)
                               .sub("NAME", 5)
                               .text("rock")
                               .bytes({0})
                               .sub("MODL", 6)
                               .text("r.nif")
                               .bytes({0})
                               .record("STAT", 22)
                               .sub("NAME", 5)
                               .text("tree")
                               .bytes({0})
                               .sub("MODL", 1)
                               .bytes({0})
                               .build();
    EXPECT_EQ(stream.memory(), expected);
}

} // namespace
