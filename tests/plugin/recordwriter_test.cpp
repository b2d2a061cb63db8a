#include "../support/tempfolder.h"
#include "plugin/landrecord.h"
#include "plugin/recordwriter.h"
#include "plugin/tag.h"
#include "recordtesting.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

TEST(Tag, nameIsHeldAsItsLittleEndianCharacters) {
    EXPECT_EQ(makeTag("NAME"), 0x454D414Eu);
    EXPECT_EQ(tagText(makeTag("LAND")), "LAND");
    EXPECT_EQ(tagText(0x0001FF41u), "A???");
}

TEST(RecordWriter, recordWithoutSubrecordsIsItsHeaderWithSizeZero) {
    PluginStream stream;
    stream.openMemory();
    RecordWriter writer(stream);
    writer.beginRecord(makeTag("TES3"));
    EXPECT_EQ(writer.endRecord(), 0);
    EXPECT_EQ(stream.memory(), ByteBuilder().record("TES3", 0).build());
    EXPECT_EQ(writer.position(), 0u);
}

// Each row: what the payload's puts store and the bytes that must result.
struct PayloadCase {
    const char* label;
    void (*put)(RecordWriter&);
    Bytes payload;
};

const PayloadCase kPayloadCases[] = {
    {"emptyTerminatedStringIsOneZeroByte",
     [](RecordWriter& w) { w.putTerminatedString(""); },
     {0x00}},
    {"emptyBareStringIsNothing", [](RecordWriter& w) { w.putString(""); }, {}},
    {"terminatedString", [](RecordWriter& w) { w.putTerminatedString("ab"); }, {0x61, 0x62, 0x00}},
    {"bareString", [](RecordWriter& w) { w.putString("ab"); }, {0x61, 0x62}},
    {"fixedStringShorterThanWidthIsPadded",
     [](RecordWriter& w) { w.putFixedString("ab", 4); },
     {0x61, 0x62, 0x00, 0x00}},
    {"fixedStringOfExactlyWidthHasNoTerminator",
     [](RecordWriter& w) { w.putFixedString("abcd", 4); },
     {0x61, 0x62, 0x63, 0x64}},
    {"fixedStringOverWidthIsCut",
     [](RecordWriter& w) { w.putFixedString("abcdef", 4); },
     {0x61, 0x62, 0x63, 0x64}},
    {"emptyFixedStringIsAllZero",
     [](RecordWriter& w) { w.putFixedString("", 3); },
     {0x00, 0x00, 0x00}},
    {"int32IsLittleEndianTwosComplement",
     [](RecordWriter& w) { w.putInt32(-2); },
     {0xFE, 0xFF, 0xFF, 0xFF}},
    {"float32IsIeeeSingle",
     [](RecordWriter& w) { w.putFloat32(-256.0f); },
     {0x00, 0x00, 0x80, 0xC3}},
    {"int16", [](RecordWriter& w) { w.putInt16(0x1234); }, {0x34, 0x12}},
    {"byte", [](RecordWriter& w) { w.putByte(0x7F); }, {0x7F}},
};

class WriterPayload : public testing::TestWithParam<PayloadCase> {};

TEST_P(WriterPayload, subrecordHoldsExactlyWhatItsPutsStored) {
    const PayloadCase& c = GetParam();
    PluginStream stream;
    stream.openMemory();
    RecordWriter writer(stream);
    writer.beginRecord(makeTag("STAT"));
    writer.openSubrecord(makeTag("NAME"));
    c.put(writer);
    writer.closeSubrecord();
    ASSERT_EQ(writer.endRecord(), 0);
    const auto size = static_cast<uint32_t>(c.payload.size());
    Bytes expected = ByteBuilder().record("STAT", 8 + size).sub("NAME", size).build();
    expected.insert(expected.end(), c.payload.begin(), c.payload.end());
    EXPECT_EQ(stream.memory(), expected);
}

INSTANTIATE_TEST_SUITE_P(Puts, WriterPayload, testing::ValuesIn(kPayloadCases),
                         [](const testing::TestParamInfo<PayloadCase>& info) {
                             return std::string(info.param.label);
                         });

TEST(RecordWriter, beginRecordDiscardsAnUnfinishedRecord) {
    PluginStream stream;
    stream.openMemory();
    RecordWriter writer(stream);
    writer.beginRecord(makeTag("CELL"));
    writer.openSubrecord(makeTag("NAME"));
    writer.putTerminatedString("lost");
    writer.beginRecord(makeTag("STAT"));
    writer.openSubrecord(makeTag("MODL"));
    writer.putByte(1);
    writer.closeSubrecord();
    ASSERT_EQ(writer.endRecord(), 0);
    EXPECT_EQ(stream.memory(), ByteBuilder().record("STAT", 9).sub("MODL", 1).bytes({1}).build());
}

TEST(RecordWriter, bufferGrowsAndTheRecordStillLeavesInOneWrite) {
    // A 16-byte buffer must grow to hold a land record with colours
    // (30,259 bytes); the whole record is still one write.
    PluginStream stream;
    stream.openMemory();
    RecordWriter writer(stream, 16);
    LandRecord land;
    land.flags = 15;
    ASSERT_EQ(land.write(writer), 0);
    EXPECT_EQ(stream.writeCalls(), 1u);
    EXPECT_EQ(stream.memory().size(), 30259u);
    // The next record reuses the grown buffer.
    land.flags = 9;
    ASSERT_EQ(land.write(writer), 0);
    EXPECT_EQ(stream.writeCalls(), 2u);
    EXPECT_EQ(stream.memory().size(), 30259u + 17056u);
}

TEST(RecordWriter, recordThatCannotBeWrittenIsReported) {
    // A stream that was never opened takes nothing: the short write is
    // reported instead of passing silently.
    PluginStream closed;
    RecordWriter writer(closed);
    writer.beginRecord(makeTag("STAT"));
    EXPECT_EQ(writer.endRecord(), -1);
    EXPECT_TRUE(writer.failed());
}

TEST(PluginStream, appendAddsToTheEndOfAnExistingFile) {
    const std::string path = scratchPath("vekr_append_test-").string() + ".esp";
    std::remove(path.c_str());
    {
        PluginStream stream;
        ASSERT_EQ(stream.openAppend(path), 0);
        EXPECT_EQ(stream.writeBytes("ab", 2), 2);
    }
    {
        PluginStream stream;
        ASSERT_EQ(stream.openAppend(path), 0);
        EXPECT_EQ(stream.writeBytes("cd", 2), 2);
        stream.close();
        stream.close(); // closing a closed stream does nothing
    }
    PluginStream in;
    ASSERT_EQ(in.openRead(path), 0);
    EXPECT_EQ(in.remaining(), 4u);
    char text[5] = {};
    EXPECT_EQ(in.readBytes(text, 4), 4);
    EXPECT_STREQ(text, "abcd");
    EXPECT_EQ(capturedStdout([&] { EXPECT_EQ(in.readBytes(text, 1), 0); }), "end\n");
    std::remove(path.c_str());
}

TEST(RecordWriter, writerWithoutStreamKeepsItsRecordsUntilTakenAndReusesTheRoomGiven) {
    RecordWriter writer(nullLogSink(), 16);
    auto record = [&](uint8_t byte) {
        writer.beginRecord(makeTag("CELL"));
        writer.openSubrecord(makeTag("DATA"));
        writer.putByte(byte);
        writer.closeSubrecord();
        EXPECT_EQ(writer.endRecord(), 0);
    };
    record(7);
    writer.beginRecord(makeTag("LAND")); // discarded: begun again below
    record(8);
    const Bytes one = ByteBuilder().record("CELL", 9).sub("DATA", 1).bytes({7}).build();
    const Bytes two = ByteBuilder().record("CELL", 9).sub("DATA", 1).bytes({8}).build();
    Bytes both = one;
    both.insert(both.end(), two.begin(), two.end());
    EXPECT_EQ(writer.keptSize(), both.size());
    std::vector<uint8_t> taken(100, 0xEE);
    const uint8_t* room = taken.data();
    ASSERT_EQ(writer.takeRecords(taken), both.size());
    EXPECT_EQ(Bytes(taken.begin(), taken.begin() + long(both.size())), both);
    EXPECT_EQ(writer.keptSize(), 0u);
    // The next records go into the room handed in.
    record(7);
    std::vector<uint8_t> next;
    ASSERT_EQ(writer.takeRecords(next), one.size());
    EXPECT_EQ(next.data(), room);
    EXPECT_EQ(Bytes(next.begin(), next.begin() + long(one.size())), one);
}

TEST(PluginStream, largeBlocksReachTheFileInOrderWithTheBufferedBytes) {
    const std::string path = scratchPath("vekr_direct_test-").string() + ".bin";
    std::remove(path.c_str());
    Bytes expected;
    {
        PluginStream stream;
        ASSERT_EQ(stream.openAppend(path), 0);
        for (const size_t n : {size_t(10), PluginStream::kDirectWriteSize, size_t(3),
                               PluginStream::kDirectWriteSize * 3 + 1, size_t(5)}) {
            const Bytes block(n, uint8_t(expected.size() % 251));
            EXPECT_EQ(stream.writeBytes(block.data(), n), int64_t(n));
            expected.insert(expected.end(), block.begin(), block.end());
        }
        EXPECT_EQ(stream.offset(), expected.size());
        EXPECT_EQ(stream.close(), 0);
    }
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    Bytes read(expected.size() + 1);
    EXPECT_EQ(std::fread(read.data(), 1, read.size(), f), expected.size());
    std::fclose(f);
    read.resize(expected.size());
    EXPECT_EQ(read, expected);
    std::remove(path.c_str());
}

TEST(PluginStream, fullDeviceFailsALargeBlockAtOnceAndBufferedBytesAtClose) {
    PluginStream stream;
    ASSERT_EQ(stream.openAppend("/dev/full"), 0);
    const Bytes block(PluginStream::kDirectWriteSize, 1);
    EXPECT_LT(stream.writeBytes(block.data(), block.size()), int64_t(block.size()));
    EXPECT_EQ(stream.writeBytes("ab", 2), 2); // buffered
    EXPECT_EQ(stream.close(), -1);
}

TEST(PluginStream, fileThatCannotBeOpenedGivesTwo) {
    PluginStream stream;
    EXPECT_EQ(stream.openAppend("/nonexistent-folder/out.esp"), 2);
    EXPECT_EQ(stream.openRead("/nonexistent-folder/in.esp"), 2);
    EXPECT_FALSE(stream.isOpen());
}

} // namespace
