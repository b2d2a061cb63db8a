/*
 * Tests reading and dumping plug-in records, from single subrecord getters up to whole files
 * walked by dumpPlugin. Input bytes come either from ByteBuilder, written by hand, or from a
 * record's own writer through writtenBytes. They are read back with readRecord, with a
 * SubrecordReader over a PluginStream opened on memory, or with dumpPlugin. Each test then
 * compares the values read back, the text printed to stdout or the lines of a RecordingLogSink.
 * The corrupt-file cases are one parameterised table, each row optionally placed after the same
 * 324-byte template header.
 */
#include "plugin/cellrecord.h"
#include "plugin/dormantrecords.h"
#include "plugin/headerrecord.h"
#include "plugin/landrecord.h"
#include "plugin/landtexturerecord.h"
#include "plugin/plugindump.h"
#include "plugin/staticrecord.h"
#include "plugin/subrecordreader.h"
#include "recordtesting.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The lines of one level, each with its line end, as the console shows them.
std::string levelText(const RecordingLogSink& log, LogLevel level) {
    // Each line gets its own newline, so a level with no lines gives an empty string, which the
    // clean-walk test compares against.
    std::string text;
    for (const std::string& line : log.lines(level))
        text += line + "\n";
    return text;
}

// ---- subrecord getters and the reader ----

TEST(Subrecord, gettersAdvanceAndNeverReadPastThePayload) {
    // Thirteen payload bytes, laid out for the getters in order: little-endian int32 1, float 1.0
    // (00 00 80 3F), int16 0x1234, byte 0x7F, then "a" and a zero.
    Subrecord s(makeTag("DATA"),
                {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3F, 0x34, 0x12, 0x7F, 0x61, 0x00});
    EXPECT_EQ(s.int32(), 1);
    EXPECT_EQ(s.float32(), 1.0f);
    EXPECT_EQ(s.int16(), 0x1234);
    EXPECT_EQ(s.byte(), 0x7F);
    // rest() takes whatever is left, here the last two bytes, so the payload is used up exactly
    // and no overrun is flagged yet.
    EXPECT_EQ(s.rest(), std::string("a\0", 2)); // the terminating zero included
    EXPECT_FALSE(s.overrun());
    // With nothing left, int32 gives 0 instead of reading past the end, and only this call sets
    // the overrun flag.
    EXPECT_EQ(s.int32(), 0);
    EXPECT_TRUE(s.overrun());
}

// The record size 24 is both subrecords: INTV 8+4 plus NAME 8+4 ("abc" and its zero).
TEST(SubrecordReader, wrongOrderIsReportedAndTheReadStops) {
    // An LTEX whose INTV comes before its NAME.
    const Bytes bytes = ByteBuilder()
                            .record("LTEX", 24)
                            .sub("INTV", 4)
                            .u32(16)
                            .sub("NAME", 4)
                            .text("abc")
                            .bytes({0})
                            .build();
    LandTextureRecord back;
    std::string printed;
    std::string error;
    // readRecord gives -1 for the stop, and the wrong-order message goes to the printed text
    // rather than to the error text.
    EXPECT_EQ(readRecord(bytes, back, &printed, &error), -1);
    EXPECT_EQ(printed, "stag wrong order! expected NAME got INTV\n");
    EXPECT_TRUE(back.id.empty()) << "the discarded subrecord is never used";
    EXPECT_EQ(back.index, 0);
    EXPECT_TRUE(error.empty()) << "a wrong order is not a corrupt file";
}

TEST(SubrecordReader, expectAfterWrongOrderGivesNone) {
    // Two one-byte subrecords of 9 bytes each (8-byte header plus payload), 18 bytes in all.
    const Bytes bytes = ByteBuilder().sub("DATA", 1).bytes({1}).sub("NAME", 1).bytes({0}).build();
    PluginStream stream;
    stream.openReadMemory(bytes.data(), bytes.size());
    SubrecordReader reader(stream);
    // The record length is the full 18 bytes, so the reader would accept both subrecords if the
    // order were right.
    reader.beginRecord(static_cast<uint32_t>(bytes.size()));
    const std::string printed = capturedStdout([&] {
        // The first expect reads DATA, reports the mismatch and stops the reader. The second call
        // returns null without reading or printing again, which is why the message appears once.
        EXPECT_EQ(reader.expect(makeTag("NAME")), nullptr);
        EXPECT_EQ(reader.expect(makeTag("NAME")), nullptr);
    });
    EXPECT_EQ(printed, "stag wrong order! expected NAME got DATA\n");
    EXPECT_TRUE(reader.stopped());
    // Only the DATA subrecord was taken from the stream: 8 header bytes plus 1 payload byte give
    // 9. The NAME behind it is never read.
    EXPECT_EQ(reader.total(), 9);
    EXPECT_EQ(reader.consumed(), 9u);
}

TEST(SubrecordReader, lookAheadLeavesTheSubrecordForTheNextRead) {
    const Bytes bytes = ByteBuilder().sub("DATA", 2).bytes({1, 2}).build();
    PluginStream stream;
    stream.openReadMemory(bytes.data(), bytes.size());
    SubrecordReader reader(stream);
    // 10 is exactly the one DATA subrecord: an 8-byte header plus 2 payload bytes.
    reader.beginRecord(10);
    // A non-matching look-ahead returns null but keeps DATA pending, so the reader is not yet
    // exhausted and the following expect still gets it.
    EXPECT_EQ(reader.nextIf(makeTag("RGNN")), nullptr);
    EXPECT_FALSE(reader.exhausted());
    auto data = reader.expect(makeTag("DATA"));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->size(), 2u);
    // After the 10 bytes are consumed the record is exhausted, and next() returns null rather than
    // reading beyond it.
    EXPECT_TRUE(reader.exhausted());
    EXPECT_EQ(reader.next(), nullptr);
}

TEST(SubrecordReader, unhandledSubrecordIsReported) {
    // Five zero bytes; only the tag and size appear in the report.
    const Subrecord s(makeTag("XXXX"), Bytes(5));
    PluginStream stream;
    RecordingLogSink log;
    stream.setLogSink(log);
    SubrecordReader reader(stream);
    // The report goes to the log sink set on the stream, not to stdout.
    reader.reportUnhandled(s);
    EXPECT_EQ(log.text(), "unhandled stag: \tXXXX Size: 5\n");
}

// Corrupt and truncated input: each row is a file and the one error line the
// walk must end with. The TES3 header of the template (324 bytes) comes first
// where the row says so.
struct CorruptCase {
    // Becomes the instance's test name at the INSTANTIATE below, so each label must be unique and
    // usable in a gtest name.
    const char* label;
    bool withHeader;
    Bytes tail;
    std::string error;
};

// 16-byte record header plus a 308-byte HEDR record body gives 324, the offset where every tail in
// the table starts.
Bytes templateHeader() {
    HeaderRecord header;
    header.author = "Vekr";
    return writtenBytes(header);
}

// Worked offsets: the record header of the tail starts at 324 and its first subrecord at 340. In
// subrecordHeaderCutByItsRecord the 9-byte NAME puts "MODL" at 349, and only 4 of the 13 bytes are
// left. In the reference rows, NAME 10 + DATA 20 + NAM0 12 + FRMR 12 + NAME 10 after 340 reach
// 404. The Z word 0x7F800000 is IEEE positive infinity and the XSCL word 0x7FC00000 a quiet NaN.
// The reference number 16 is the FRMR value. 0xFFFFFFF0 is printed as 4294967280.
const CorruptCase kCorruptCases[] = {
    {"zeroLengthFile",
     false,
     {},
     "t.esp: offset 0: the file is empty (0 bytes); a plug-in starts "
     "with a TES3 header record\n"},
    {"truncatedRecordHeader", true, ByteBuilder().text("LTEX").u32(10).build(),
     "t.esp: offset 324: truncated record header: 8 bytes left, a record header needs 16\n"},
    {"truncatedRecord", true, ByteBuilder().record("LTEX", 100).sub("NAME", 2).text("a").build(),
     "t.esp: offset 324: truncated record LTEX: its size is 100 bytes but only 9 remain in the "
     "file\n"},
    {"subrecordLargerThanItsRecord", true,
     ByteBuilder().record("LTEX", 20).sub("NAME", 50).repeat({0x61}, 12).build(),
     "t.esp: offset 340: record LTEX: subrecord NAME of 50 bytes is larger than its record (12 "
     "bytes left)\n"},
    {"subrecordHeaderCutByItsRecord", true,
     ByteBuilder().record("STAT", 13).sub("NAME", 1).bytes({0}).text("MODL").build(),
     "t.esp: offset 349: record STAT: 4 bytes left in the record, too few for a subrecord header "
     "(8 bytes)\n"},
    {"fixedSubrecordOfWrongSize", true,
     ByteBuilder().record("LAND", 12).sub("INTV", 4).u32(3).build(),
     "t.esp: offset 340: record LAND: subrecord INTV has 4 bytes, expected 8\n"},
    {"hugeSizeField", true, ByteBuilder().record("CELL", 0xFFFFFFF0u).build(),
     "t.esp: offset 324: truncated record CELL: its size is 4294967280 bytes but only 0 remain "
     "in the file\n"},
    {"referenceAtAnInfinitePosition", true,
     ByteBuilder()
         .record("CELL", 96)
         .sub("NAME", 2)
         .bytes({0x63, 0})
         .sub("DATA", 12)
         .u32(2)
         .u32(0)
         .u32(0)
         .sub("NAM0", 4)
         .u32(16)
         .sub("FRMR", 4)
         .u32(16)
         .sub("NAME", 2)
         .bytes({0x74, 0})
         .sub("DATA", 24)
         .u32(0)
         .u32(0)
         .u32(0x7F800000u)
         .u32(0)
         .u32(0)
         .u32(0)
         .build(),
     "t.esp: offset 404: record CELL: subrecord DATA is corrupt: the position Z of reference 16 "
     "is not a finite number\n"},
    {"referenceOfScaleNaN", true,
     ByteBuilder()
         .record("CELL", 108)
         .sub("NAME", 2)
         .bytes({0x63, 0})
         .sub("DATA", 12)
         .u32(2)
         .u32(0)
         .u32(0)
         .sub("NAM0", 4)
         .u32(16)
         .sub("FRMR", 4)
         .u32(16)
         .sub("NAME", 2)
         .bytes({0x74, 0})
         .sub("XSCL", 4)
         .u32(0x7FC00000u)
         .sub("DATA", 24)
         .repeat({0}, 24)
         .build(),
     "t.esp: offset 404: record CELL: subrecord XSCL is corrupt: the scale of reference 16 is "
     "not a finite number\n"},
    {"notAPlugin", false, ByteBuilder().record("LTEX", 0).build(),
     "t.esp: offset 0: not a plug-in: the file starts with LTEX, not TES3\n"},
};

class CorruptPlugin : public testing::TestWithParam<CorruptCase> {};

TEST_P(CorruptPlugin, walkEndsWithAMessageNamingTheOffset) {
    const CorruptCase& c = GetParam();
    // Rows without a header (empty file, file that starts with LTEX) are checked at offset 0.
    Bytes file = c.withHeader ? templateHeader() : Bytes{};
    file.insert(file.end(), c.tail.begin(), c.tail.end());
    PluginStream stream;
    stream.openReadMemory(file.data(), file.size());
    RecordingLogSink log;
    // 1 is the result of a walk that met an error.
    EXPECT_EQ(dumpPlugin(stream, "t.esp", log), 1);
    // Only Error-level lines are compared, so whatever the walk dumped at Info level before the
    // error does not affect the row.
    EXPECT_EQ(levelText(log, LogLevel::Error), c.error);
}

INSTANTIATE_TEST_SUITE_P(Files, CorruptPlugin, testing::ValuesIn(kCorruptCases),
                         [](const testing::TestParamInfo<CorruptCase>& info) {
                             return std::string(info.param.label);
                         });

// The bad record is the same subrecordLargerThanItsRecord input, but followed by a valid STAT. The
// walk still ends with 1, yet the STAT after the bad record is dumped.
TEST(PluginDump, corruptRecordIsSkippedAndTheWalkGoesOn) {
    Bytes file = templateHeader();
    const Bytes bad = ByteBuilder().record("LTEX", 20).sub("NAME", 50).repeat({0x61}, 12).build();
    StaticRecord stat;
    stat.id = "t";
    stat.model = "m";
    const Bytes good = writtenBytes(stat);
    file.insert(file.end(), bad.begin(), bad.end());
    file.insert(file.end(), good.begin(), good.end());
    PluginStream stream;
    stream.openReadMemory(file.data(), file.size());
    RecordingLogSink log;
    const int result = dumpPlugin(stream, "t.esp", log);
    const std::string printed = levelText(log, LogLevel::Info);
    EXPECT_EQ(result, 1);
    // Size 20 is NAME "t" with its zero (10) plus MODL "m" with its zero (10).
    EXPECT_NE(printed.find("STAT Size: 20 Flags1 : 0 Flags2 : 0\nID: t\nMODEL: m\n"),
              std::string::npos)
        << printed;
}

// Writes one record of several kinds through one RecordWriter into memory, then walks the result.
// NPC_ is built by hand because only its tag and one NAME are needed.
TEST(PluginDump, exportedRecordsAreListedWithTheirDumps) {
    PluginStream out;
    out.openMemory();
    RecordWriter writer(out);
    HeaderRecord header;
    header.author = "Vekr";
    header.description = "test";
    header.write(writer);
    LandTextureRecord ltex;
    ltex.id = "a";
    ltex.index = 16;
    ltex.textureFile = "a.dds";
    ltex.write(writer);
    CellRecord cell;
    cell.id = "x";
    cell.gridX = 3;
    cell.gridY = -2;
    cell.write(writer);
    LandRecord land;
    land.flags = 13;
    land.gridX = 3;
    land.gridY = -2;
    land.write(writer);
    writer.beginRecord(makeTag("NPC_"));
    writer.openSubrecord(makeTag("NAME"));
    writer.putTerminatedString("someone");
    writer.closeSubrecord();
    writer.endRecord();
    // A failed write would make the dump comparison below meaningless, so it stops the test here.
    ASSERT_FALSE(writer.failed());

    PluginStream stream;
    // The reading stream points at the writer's memory buffer; the out stream must stay alive
    // while it is read.
    stream.openReadMemory(out.memory().data(), out.memory().size());
    RecordingLogSink log;
    const int result = dumpPlugin(stream, "t.esp", log);
    const std::string printed = levelText(log, LogLevel::Info);
    // 0 means the walk met no error, and the Error level stays empty.
    EXPECT_EQ(result, 0);
    EXPECT_EQ(levelText(log, LogLevel::Error), "");
    // LTEX 36 is NAME "a" 10 + INTV 12 + DATA "a.dds" 14, each string with its zero. CELL 30 is
    // NAME 10 + DATA 20. NPC_ 16 is NAME "someone" 16. The CELL dumps only its NAME, and the NPC_
    // dumps only its header line.
    EXPECT_EQ(printed, "TES3 Size: 308 Flags1 : 0 Flags2 : 0\n"
                       "VERSION: 1.30\nFILE TYPE: 0\nAUTHOR: Vekr\nDESCRIPTION: test\nRECORDS: 0\n"
                       "LTEX Size: 36 Flags1 : 0 Flags2 : 0\n"
                       "ID: a\nVALUE: 16\nFILE: a.dds\n"
                       "CELL Size: 30 Flags1 : 0 Flags2 : 0\n"
                       "NAME: x\n"
                       "LAND Size: 17560 Flags1 : 0 Flags2 : 0\n"
                       "XCOORD: 3\nYCOORD: -2\n"
                       "NPC_ Size: 16 Flags1 : 0 Flags2 : 0\n");
}

// Reads the template plug-in from the data directory given at build time. The starting value -5 is
// not a result the test accepts, so the assertion fails if the lambda never ran.
TEST(PluginDump, templatePluginBuiltWithTheProgramReadsCleanly) {
    const std::string path = std::string(VEKR_DATA_DIR) + "/empty.esp";
    int result = -5;
    // dumpPluginFile prints to stdout, which is captured here.
    const std::string printed = capturedStdout([&] { result = dumpPluginFile(path); });
    ASSERT_EQ(result, 0) << path;
    EXPECT_EQ(printed, "TES3 Size: 308 Flags1 : 0 Flags2 : 0\n"
                       "VERSION: 1.30\nFILE TYPE: 0\nAUTHOR: Vekr\n"
                       "DESCRIPTION: Exterior cells generated by Vekr from elevation data\n"
                       "RECORDS: 0\n");
}

// HEDR 300 is version float 4 + file type 4 + author field 32 + description field 256 + record
// count 4. Each text is zero-padded to its field: "Vekr" + 28 and "d" + 255. The record body is 8
// + 300 = 308.
TEST(HeaderRecord, hedrIsWrittenInItsFixedWidths) {
    HeaderRecord header;
    header.author = "Vekr";
    header.description = "d";
    const Bytes bytes = writtenBytes(header);
    Bytes expected = ByteBuilder()
                         .record("TES3", 308)
                         .sub("HEDR", 300)
                         .bytes({0x66, 0x66, 0xA6, 0x3F}) // 1.3
                         .u32(0)
                         .text("Vekr")
                         .repeat({0}, 28)
                         .text("d")
                         .repeat({0}, 255)
                         .u32(0)
                         .build();
    EXPECT_EQ(bytes, expected);
}

// ---- dormant kinds ----

TEST(GameSettingRecord, roundTripOfEveryWritableType) {
    // Each writable type is one case with its expected dump. FLTV is printed with two decimals.
    struct {
        int32_t type;
        const char* dump;
    } cases[] = {{GameSettingRecord::kInteger, "ID: iSetting\nINTV: -42\n"},
                 {GameSettingRecord::kString, "ID: iSetting\nSTRV: some text\n"},
                 {GameSettingRecord::kFloat, "ID: iSetting\nFLTV: 2.50\n"}};
    for (const auto& c : cases) {
        GameSettingRecord gmst;
        gmst.id = "iSetting";
        // All three values are set on every case, so only the type decides which value subrecord
        // is written and read back.
        gmst.type = c.type;
        gmst.intValue = -42;
        gmst.floatValue = 2.5f;
        gmst.stringValue = "some text";
        GameSettingRecord back;
        std::string printed;
        ASSERT_EQ(readRecord(writtenBytes(gmst), back, &printed), 0);
        // Reading a dormant kind prints nothing even when all goes well.
        EXPECT_EQ(printed, "") << "the dormant reads do not print";
        EXPECT_EQ(back.id, gmst.id);
        EXPECT_EQ(back.type, c.type);
        if (c.type == GameSettingRecord::kInteger) {
            EXPECT_EQ(back.intValue, -42);
        } else if (c.type == GameSettingRecord::kFloat) {
            EXPECT_EQ(back.floatValue, 2.5f);
        } else {
            EXPECT_EQ(back.stringValue, "some text");
        }
        EXPECT_EQ(capturedStdout([&] { back.dump(); }), c.dump);
    }
}

TEST(GameSettingRecord, settingWithOnlyANameIsEmpty) {
    // NAME holds "sX" without a terminating zero: 8 + 2 gives the record size 10.
    const Bytes bytes = ByteBuilder().record("GMST", 10).sub("NAME", 2).text("sX").build();
    GameSettingRecord back;
    ASSERT_EQ(readRecord(bytes, back), 0);
    EXPECT_EQ(back.type, GameSettingRecord::kEmpty);
    EXPECT_EQ(capturedStdout([&] { back.dump(); }), "ID: sX\n(EMPTY)\n");
}

TEST(GameSettingRecord, unknownValueSubrecordIsReportedAsUnhandled) {
    // 19 is NAME 10 plus XVAL 9 (8-byte header and one byte).
    const Bytes bytes = ByteBuilder()
                            .record("GMST", 19)
                            .sub("NAME", 2)
                            .text("sX")
                            .sub("XVAL", 1)
                            .bytes({5})
                            .build();
    GameSettingRecord back;
    std::string printed;
    // An unknown value subrecord is only reported; the read still succeeds.
    ASSERT_EQ(readRecord(bytes, back, &printed), 0);
    EXPECT_EQ(printed, "unhandled stag: \tXVAL Size: 1\n");
}

TEST(GameSettingRecord, typeThatCannotBeWrittenIsRefusedWithoutEndingTheProgram) {
    // kEmpty and 3 both fall outside the writable types. write returns -1, prints the message and
    // leaves the stream memory empty, so nothing partial of the record is written.
    for (int32_t type : {GameSettingRecord::kEmpty, 3}) {
        GameSettingRecord gmst;
        gmst.id = "x";
        gmst.type = type;
        PluginStream stream;
        stream.openMemory();
        RecordWriter writer(stream);
        const std::string printed = capturedStdout([&] { EXPECT_EQ(gmst.write(writer), -1); });
        EXPECT_EQ(printed, "unkown type in serialize GMST\n");
        EXPECT_TRUE(stream.memory().empty());
    }
    GameSettingRecord odd;
    odd.id = "y";
    // 5 is neither writable nor kEmpty; the dump prints a marker line instead of a value.
    odd.type = 5;
    EXPECT_EQ(capturedStdout([&] { odd.dump(); }), "ID: y\nUNEXPECTED TESTYPE\n");
}

TEST(TypedValueRecord, roundTripAndDumpByType) {
    struct {
        char type;
        float value;
        const char* line;
    } cases[] = {
        {'f', 3.14159f, "VALUE: 3.1\n"},
        {'l', -123456.0f, "VALUE: -123456\n"},
        {'s', 7.9f, "VALUE: 7\n"},
        {'s', 70000.0f, "VALUE: 32767\n"},            // clamped to a short
        {'l', 1e30f, "VALUE: 9223372036854775807\n"}, // clamped to a long
    };
    for (const auto& c : cases) {
        TypedValueRecord glob;
        glob.id = "g";
        glob.type = c.type;
        glob.value = c.value;
        const Bytes bytes = writtenBytes(glob);
        // 30 is NAME "g" 9 + FNAM 9 (the type letter) + FLTV 12, the float written as its raw
        // bits.
        EXPECT_EQ(bytes, ByteBuilder()
                             .record("GLOB", 30)
                             .sub("NAME", 1)
                             .text("g")
                             .sub("FNAM", 1)
                             .bytes({c.type})
                             .sub("FLTV", 4)
                             .u32(std::bit_cast<uint32_t>(c.value))
                             .build());
        TypedValueRecord back;
        ASSERT_EQ(readRecord(bytes, back), 0);
        EXPECT_EQ(back.type, c.type);
        EXPECT_EQ(back.value, c.value);
        EXPECT_EQ(capturedStdout([&] { back.dump(); }),
                  std::string("ID: g\nTYPE: ") + c.type + "\n" + c.line);
    }
}

// Flags combine to 0x24003, the value the CLDT and the dump below show.
ClassRecord sampleClass() {
    ClassRecord cls;
    cls.id = "knight";
    cls.name = "Knight";
    cls.primaryAttribute1 = 0;
    cls.primaryAttribute2 = 6;
    cls.specialisation = 0;
    cls.majorSkills = {5, 3, 0, 1, 26};
    cls.minorSkills = {10, 11, 12, 13, 14};
    cls.playable = 1;
    cls.flags = 0x1 | 0x2 | 0x4000 | 0x20000;
    cls.description = "A warrior.";
    return cls;
}

// CLDT holds 15 words: the two primary attributes, the specialisation, five minor/major pairs,
// playable and flags. Majors follow their list order, while the minors land in slots 0, 3, 4, 2,
// 1.
TEST(ClassRecord, cldtHoldsMinorMajorPairsInItsOwnSlotOrder) {
    ClassRecord cls = sampleClass();
    const Bytes bytes = writtenBytes(cls);
    // NAME "knight" (14) and FNAM "Knight" (14) follow the header.
    const Bytes cldt(bytes.begin() + 44, bytes.begin() + 112);
    EXPECT_EQ(cldt, ByteBuilder()
                        .sub("CLDT", 60)
                        .u32(0)
                        .u32(6)
                        .u32(0)
                        .u32(10)
                        .u32(5) // pair 1: minor skill 0, major skill 0
                        .u32(13)
                        .u32(3) // pair 2: minor skill 3
                        .u32(14)
                        .u32(0) // pair 3: minor skill 4
                        .u32(12)
                        .u32(1) // pair 4: minor skill 2
                        .u32(11)
                        .u32(26) // pair 5: minor skill 1
                        .u32(1)
                        .u32(0x24003)
                        .build());
}

TEST(ClassRecord, roundTripAndDump) {
    ClassRecord cls = sampleClass();
    ClassRecord back;
    ASSERT_EQ(readRecord(writtenBytes(cls), back), 0);
    EXPECT_EQ(back.id, cls.id);
    EXPECT_EQ(back.name, cls.name);
    EXPECT_EQ(back.primaryAttribute1, cls.primaryAttribute1);
    EXPECT_EQ(back.primaryAttribute2, cls.primaryAttribute2);
    EXPECT_EQ(back.specialisation, cls.specialisation);
    EXPECT_EQ(back.majorSkills, cls.majorSkills);
    EXPECT_EQ(back.minorSkills, cls.minorSkills);
    EXPECT_EQ(back.playable, cls.playable);
    EXPECT_EQ(back.flags, cls.flags);
    EXPECT_EQ(back.description, cls.description);
    // Attributes, specialisation and skills are printed by name from their indices, and the flags
    // both in hex and as the two named groups.
    EXPECT_EQ(capturedStdout([&] { back.dump(); }), "Object Id: 'knight'\n"
                                                    "Name: Knight\n"
                                                    "Primary Attribute 1: Strenght\n"
                                                    "Primary Attribute 2: Personality\n"
                                                    "Specialisation: Combat\n"
                                                    "Major Skill 0: Long Blade\n"
                                                    "Major Skill 1: Heavy Armor\n"
                                                    "Major Skill 2: Block\n"
                                                    "Major Skill 3: Armorer\n"
                                                    "Major Skill 4: Hand-to-Hand\n"
                                                    "Minor Skill 0: Destruction\n"
                                                    "Minor Skill 1: Alteration\n"
                                                    "Minor Skill 2: Illusion\n"
                                                    "Minor Skill 3: Conjuration\n"
                                                    "Minor Skill 4: Mysticism\n"
                                                    "Playable: yes\n"
                                                    "Flags: 0x24003\n"
                                                    "Auto Calc / Barter: Weapons, Armor\n"
                                                    "Other: Training, Repair\n"
                                                    "DESC: A warrior.\n");
}

TEST(ClassRecord, classWithoutDescriptionWritesAndReadsNoDesc) {
    ClassRecord cls = sampleClass();
    cls.description.clear();
    const Bytes bytes = writtenBytes(cls);
    // 112 bytes ends right after CLDT: with an empty description no DESC subrecord is written, and
    // reading finds nothing to report.
    EXPECT_EQ(bytes.size(), 112u);
    ClassRecord back;
    std::string printed;
    ASSERT_EQ(readRecord(bytes, back, &printed), 0);
    EXPECT_EQ(printed, "");
    EXPECT_TRUE(back.description.empty());
}

TEST(ClassRecord, unknownFlagIsReportedAndTheDumpGoesOn) {
    ClassRecord cls = sampleClass();
    // 0x48000 mixes one bit the dump names with one it does not know. The unknown bit is reported
    // with a line and the named groups are still printed.
    cls.flags = 0x00040000 | 0x8000;
    const std::string printed = capturedStdout([&] { cls.dump(); });
    EXPECT_NE(printed.find("Flags: 0x48000\nUNKNOWN FLAG ENCOUNTERED!\n"
                           "Auto Calc / Barter: \nOther: Spellmaking\nDESC: A warrior.\n"),
              std::string::npos)
        << printed;
}

TEST(FactionRecord, roundTripAndDump) {
    FactionRecord fact;
    fact.id = "Mages";
    fact.name = "Mages Guild";
    fact.rankNames = {"Associate", "Apprentice"};
    for (int k = 0; k < FactionRecord::kDataCount; ++k)
        fact.data[static_cast<size_t>(k)] = k * 3 - 10;
    fact.reactionFactions = {"Fighters", "Thieves"};
    fact.reactionValues = {2, -1};
    const Bytes bytes = writtenBytes(fact);
    // NAME 13, FNAM 19, two RNAM of 40, FADT 248, two ANAM + INTV pairs.
    EXPECT_EQ(bytes.size(), 16u + 13 + 19 + 80 + 248 + (16 + 12) + (15 + 12));
    // Bytes 48 to 88 are the first RNAM (16 + 13 + 19 = 48). The rank name is zero-padded to a
    // fixed 32 bytes.
    EXPECT_EQ(Bytes(bytes.begin() + 48, bytes.begin() + 88),
              ByteBuilder().sub("RNAM", 32).text("Associate").repeat({0}, 23).build());
    FactionRecord back;
    ASSERT_EQ(readRecord(bytes, back), 0);
    EXPECT_EQ(back.id, fact.id);
    EXPECT_EQ(back.name, fact.name);
    EXPECT_EQ(back.rankNames, fact.rankNames);
    EXPECT_EQ(back.data, fact.data);
    EXPECT_EQ(back.reactionFactions, fact.reactionFactions);
    EXPECT_EQ(back.reactionValues, fact.reactionValues);
    const std::string printed = capturedStdout([&] { back.dump(); });
    // Position 0 checks that the dump starts with the id, name and rank lines.
    EXPECT_EQ(printed.find("Object Id: 'Mages'\nFaction Name: 'Mages Guild'\n"
                           "Rank 0: Associate\nRank 1: Apprentice\n"),
              0u);
    EXPECT_NE(printed.find("Faction Data 0: -10\n"), std::string::npos);
    EXPECT_NE(printed.find("Faction Data 59: 167\n"), std::string::npos);
    EXPECT_NE(printed.find("Reaction (Faction): 1: Thieves\nReaction (Value): 1: -1\n"),
              std::string::npos);
}

} // namespace
