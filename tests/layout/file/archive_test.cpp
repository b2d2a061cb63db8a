// Byte-exact checks of the layout archive: the document fields, shape
// records, archive strings, class tags and object references.

#include "layout/file/archivereader.h"
#include "layout/file/archivewriter.h"
#include "layout/file/layoutfile.h"
#include "layout/model/boxshape.h"
#include "layout/model/layoutdocument.h"
#include "layout/model/polyshape.h"
#include "layout/model/textshape.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// EXPECT rather than ASSERT lets the byte comparison still run and report when encoding signals an
// error.
Bytes encode(const LayoutDocument& doc) {
    Bytes bytes;
    std::string error;
    EXPECT_TRUE(LayoutFile::encode(doc, bytes, &error)) << error;
    return bytes;
}

// Concatenates the parts in the order given.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The bytes of a default-styled BoxShape after its class tag.
Bytes defaultRectRecord(Bytes position, uint8_t shape) {
    // position is the caller's 16 bytes of rectangle, four 32-bit values, and shape becomes the
    // first byte of the last group. The record is 16 + 54 = 70 bytes, the length later tests use
    // as an offset after the 2-byte count and 15-byte tag.
    return cat({position,
                {0x05, 0x00, 0x02, 0x04, 0x00, 0x5A},
                {0xFF, 0xC0, 0xFF, 0xFF, 0xFF, 0xC0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00,
                 0x00, 0x00},
                {0x01, 0x02, 0x00, 0x02, 0x04, 0xF1, 0x13},
                {0x00},
                {0x00, 0x00, 0x00, 0x00, 0x00},
                {0x5A},
                {0xFF, 0xFF, 0xFF, 0xFF},
                {0x00},
                {0x01, 0x00, 0x00, 0x00},
                {shape, 0x10, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00}});
}

TEST(LayoutArchive, emptyLayoutStoresCountWordZero) {
    LayoutDocument doc;
    // 68 bytes in all: 1 + 48 + 1 + 4 + 2 + 4 + 4 + 4.
    const Bytes expected = cat({{0x00},                     // mapFile
                                Bytes(48, 0x00),            // twelve settings
                                {0x00},                     // cellName
                                {0x80, 0x80, 0x80, 0x00},   // paperColor
                                {0x00, 0x00},               // no shapes
                                {0x01, 0x00, 0x00, 0x00},   // pageCount
                                {0x01, 0x00, 0x00, 0x00},   // currentPage
                                {0x00, 0x00, 0x00, 0x00}}); // no embedded items
    EXPECT_EQ(encode(doc), expected);

    LayoutDocument back;
    std::string error;
    // Decoding the same bytes has to succeed and give back an empty document with the stored paper
    // colour.
    ASSERT_TRUE(LayoutFile::decode(expected.data(), expected.size(), back, &error)) << error;
    EXPECT_EQ(back.objectCount(), 0);
    EXPECT_EQ(back.paperColor(), 0x808080u);
}

TEST(LayoutArchive, documentFieldsAreWrittenInOrder) {
    LayoutDocument doc;
    doc.setMapFile("a.dem");
    LayoutSettings s;
    s.baseHeight = -2048;
    s.cellsX = 4;
    s.cellsY = 2;
    s.useMapHeightLimits = 1;
    s.invertElevation = 0;
    s.setMaxHeight(16000.0f);
    s.showElevationLines = 1;
    s.smoothing = 0;
    s.keepAspectRatio = 1;
    s.showSeaLevel = 1;
    s.cellOriginX = -3;
    s.cellOriginY = 5;
    s.cellName = "My Cell";
    doc.setSettings(s);
    doc.setPaperColor(0x00112233);
    doc.setPageCount(3);
    doc.setCurrentPage(2);

    // The settings again take 48 bytes, as twelve 4-byte fields from baseHeight to cellOriginY.
    // The cell name follows them with its own length byte.
    const Bytes expected = {
        0x05, 'a',  '.',  'd',  'e',  'm',              // mapFile
        0x00, 0xF8, 0xFF, 0xFF,                         // baseHeight -2048
        0x04, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, // cellsX, cellsY
        0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // useMapHeightLimits, invertElevation
        0x00, 0x00, 0x7A, 0x46,                         // maxHeight 16000.0f
        0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // showElevationLines, smoothing
        0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, // keepAspectRatio, showSeaLevel
        0xFD, 0xFF, 0xFF, 0xFF, 0x05, 0x00, 0x00, 0x00, // cellOriginX -3, cellOriginY 5
        0x07, 'M',  'y',  ' ',  'C',  'e',  'l',  'l',  // cellName
        0x33, 0x22, 0x11, 0x00,                         // paperColor
        0x00, 0x00,                                     // no shapes
        0x03, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, // pageCount, currentPage
        0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(encode(doc), expected);

    LayoutDocument back;
    std::string error;
    ASSERT_TRUE(LayoutFile::decode(expected.data(), expected.size(), back, &error)) << error;
    EXPECT_EQ(back.mapFile(), "a.dem");
    // The decoded settings must compare equal to s field for field, including cellName and
    // maxHeight.
    EXPECT_EQ(back.settings(), s);
    EXPECT_EQ(back.pageCount(), 3);
    EXPECT_EQ(back.currentPage(), 2);
}

TEST(LayoutArchive, twoShapesOfOneClassShareTheClassTag) {
    LayoutDocument doc;
    doc.add(std::make_unique<BoxShape>(LayoutRect(-10, 10, 10, -10)));
    auto second = std::make_unique<BoxShape>(LayoutRect(1, 2, 3, 4));
    second->setShape(BoxShape::Ellipse);
    doc.add(std::move(second));

    // The first shape of a class carries the full 15-byte tag and the second only a 2-byte
    // reference. The closing 12 bytes match the page count, current page and empty item list of
    // the empty layout.
    const Bytes expected =
        cat({{0x00},
             Bytes(48, 0x00),
             {0x00},
             {0x80, 0x80, 0x80, 0x00},
             {0x02, 0x00},                                  // two shapes
             {0xFF, 0xFF, 0x00, 0x00, 0x09, 0x00},          // new class, schema 0
             {'C', 'D', 'r', 'a', 'w', 'R', 'e', 'c', 't'}, // class 1, object 2
             defaultRectRecord({0xF6, 0xFF, 0xFF, 0xFF, 0x0A, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00,
                                0x00, 0xF6, 0xFF, 0xFF, 0xFF},
                               0x00),
             {0x01, 0x80}, // class 1 again
             defaultRectRecord({0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00,
                                0x00, 0x04, 0x00, 0x00, 0x00},
                               0x02),
             {0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}});
    EXPECT_EQ(encode(doc), expected);
}

TEST(LayoutArchive, polygonRecordCarriesStyleRuleAndPoints) {
    // The record is encoded through encodeShapes, so no document fields surround it: only the
    // count, the tag and the record.
    PolyShape poly;
    poly.addPoint(QPoint(0, 0));
    poly.addPoint(QPoint(5, 0));
    poly.addPoint(QPoint(5, 5));
    poly.attachRule(3, "Forest");
    poly.setPage(1);

    const Bytes expected = {
        0x01, 0x00, // one shape
        0xFF, 0xFF, 0x00, 0x00, 0x09, 0x00, 'C',  'D',  'r',  'a',  'w',  'P',
        'o',  'l',  'y',  0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, // left 0, top 5
        0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,                   // right 5, bottom 0
        0x07, 0x00, 0x02, 0x04, 0x00, 0x41,             // flags .. transparency 65
        0x59, 0xFF, 0x00, 0x00, 0x59, 0xFF, 0x00, 0x00, // fill colours, A R G B
        0xFF, 0xFF, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, // line colours
        0x01, 0x02, 0x00, 0x02, 0x04, 0xF1, 0x13,       // width .. endCap
        0x00,                                           // pictureFile
        0x00, 0x00, 0x00, 0x00, 0x00,                   // pictureMode .. penGradientMode
        0x41,                                           // transparency again
        0x03, 0x00, 0x00, 0x00,                         // ruleIndex
        0x06, 'F',  'o',  'r',  'e',  's',  't',        // ruleName
        0x01, 0x00, 0x00, 0x00,                         // page
        0x03, 0x00, 0x0A, 0x00, 0x00,                   // 3 points, room for 10, polygon
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00};
    Bytes bytes;
    std::string error;
    ASSERT_TRUE(LayoutFile::encodeShapes({&poly}, bytes, &error)) << error;
    EXPECT_EQ(bytes, expected);
}

TEST(LayoutArchive, textRecordFollowsTheRectangleRecord) {
    TextShape text(LayoutRect(0, 0, 0, 0));
    Bytes bytes;
    std::string error;
    ASSERT_TRUE(LayoutFile::encodeShapes({&text}, bytes, &error)) << error;
    const Bytes tail = {0x00, 0x00, 0x00, 0x00,           // border
                        0x04, 'T',  'e',  'x',  't',      // text
                        0xFF, 0x00, 0x00, 0x00,           // textColor
                        0x05, 'A',  'r',  'i',  'a', 'l', // fontName
                        0x0C, 0x00, 0x00, 0x01, 0x01};    // size .. alignment
    // count, tag of "CDrawText", the rectangle record, then the text fields.
    ASSERT_EQ(bytes.size(), 2 + 6 + 9 + 70 + tail.size());
    // Only the last tail-length bytes are compared; the size check above pins down everything
    // before them.
    EXPECT_EQ(Bytes(bytes.end() - tail.size(), bytes.end()), tail);
}

TEST(LayoutArchive, ruleIndexMinusOneIsFourFFBytes) {
    BoxShape rect(LayoutRect(0, 1, 1, 0));
    Bytes bytes;
    ASSERT_TRUE(LayoutFile::encodeShapes({&rect}, bytes, nullptr));
    // count 2 + tag 15, then the ruleIndex sits 52 bytes into the record.
    const size_t at = 2 + 15 + 52;
    EXPECT_EQ(Bytes(bytes.begin() + at, bytes.begin() + at + 4), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
}

struct StringCase {
    size_t length;
    Bytes prefix;
};

class ArchiveStringLength : public ::testing::TestWithParam<StringCase> {};

TEST_P(ArchiveStringLength, usesTheShortestLengthForm) {
    // Writes a string of the case's length, checks the prefix, then reads it back and expects
    // every byte consumed.
    const StringCase& c = GetParam();
    const std::string text(c.length, 'x');
    ArchiveWriter out;
    out.putString(text);
    ASSERT_EQ(out.bytes().size(), c.prefix.size() + c.length);
    EXPECT_EQ(Bytes(out.bytes().begin(), out.bytes().begin() + c.prefix.size()), c.prefix);

    ArchiveReader in(out.bytes().data(), out.bytes().size());
    EXPECT_EQ(in.getString(), text);
    EXPECT_TRUE(in.ok()) << in.error();
    EXPECT_EQ(in.remaining(), 0u);
}

// Each case pairs a length with the prefix expected before the characters. The lengths 254/255 and
// 65533/65534 sit on either side of where the prefix grows, from 1 to 3 bytes and from 3 to 7.
INSTANTIATE_TEST_SUITE_P(
    Lengths, ArchiveStringLength,
    ::testing::Values(StringCase{0, {0x00}}, StringCase{254, {0xFE}},
                      StringCase{255, {0xFF, 0xFF, 0x00}}, StringCase{65533, {0xFF, 0xFD, 0xFF}},
                      StringCase{65534, {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}},
                      StringCase{70000, {0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00}}));

TEST(LayoutArchive, countsAboveAWordUseTheLongForm) {
    ArchiveWriter out;
    // 0xFFFE is written in two bytes and 0xFFFF in six, eight bytes in all. Reading both back in
    // order gives the same values.
    out.putCount(0xFFFE);
    out.putCount(0xFFFF);
    EXPECT_EQ(out.bytes(), (Bytes{0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}));
    ArchiveReader in(out.bytes().data(), out.bytes().size());
    EXPECT_EQ(in.getCount(), 0xFFFEu);
    EXPECT_EQ(in.getCount(), 0xFFFFu);
}

TEST(LayoutArchive, transparencyIsWrittenTwiceAndTheSecondCopyIsKept) {
    BoxShape rect(LayoutRect(0, 1, 1, 0));
    rect.style().transparency = 33;
    Bytes bytes;
    ASSERT_TRUE(LayoutFile::encodeShapes({&rect}, bytes, nullptr));
    // The record starts after the 2-byte count and the 15-byte tag; the two transparency copies
    // sit 21 and 51 bytes into it.
    const size_t record = 2 + 15;
    EXPECT_EQ(bytes[record + 21], 33);
    EXPECT_EQ(bytes[record + 51], 33);

    // Giving the two copies different values shows which one decoding keeps.
    bytes[record + 21] = 10;
    bytes[record + 51] = 20;
    std::vector<std::unique_ptr<LayoutShape>> shapes;
    std::string error;
    ASSERT_TRUE(LayoutFile::decodeShapes(bytes.data(), bytes.size(), nullptr, shapes, &error))
        << error;
    ASSERT_EQ(shapes.size(), 1u);
    EXPECT_EQ(shapes[0]->style().transparency, 20);
}

TEST(LayoutArchive, bigClassReferenceIsRead) {
    BoxShape a(LayoutRect(0, 1, 1, 0)), b(LayoutRect(2, 3, 3, 2));
    Bytes bytes;
    ASSERT_TRUE(LayoutFile::encodeShapes({&a, &b}, bytes, nullptr));
    // Replace the short class tag 0x8001 of the second shape by 0x7FFF and
    // the 32-bit 0x80000001.
    const size_t at = 2 + 15 + 70;
    ASSERT_EQ(bytes[at], 0x01);
    ASSERT_EQ(bytes[at + 1], 0x80);
    // Swapping 2 bytes for 6 shifts the rest of the data by 4. Decoding must read the longer
    // reference to stay in step and find the second position.
    bytes.erase(bytes.begin() + at, bytes.begin() + at + 2);
    const Bytes big = {0xFF, 0x7F, 0x01, 0x00, 0x00, 0x80};
    bytes.insert(bytes.begin() + at, big.begin(), big.end());

    std::vector<std::unique_ptr<LayoutShape>> shapes;
    std::string error;
    ASSERT_TRUE(LayoutFile::decodeShapes(bytes.data(), bytes.size(), nullptr, shapes, &error))
        << error;
    ASSERT_EQ(shapes.size(), 2u);
    EXPECT_EQ(shapes[1]->position(), LayoutRect(2, 3, 3, 2));
}

// A layout with every kind of shape and no default left in place.
void fillRichLayout(LayoutDocument& doc) {
    doc.setMapFile("hills.dem");
    LayoutSettings s;
    s.baseHeight = -512;
    s.cellsX = 3;
    s.setMaxHeight(1234.5f);
    // 300 characters is above 254, so the cell name needs the 3-byte length prefix.
    s.cellName = std::string(300, 'c');
    doc.setSettings(s);

    auto rect = std::make_unique<BoxShape>(LayoutRect(-5, 7, 9, -3));
    rect->setShape(BoxShape::RoundRectangle);
    rect->setRoundness(QSize(6, 8));
    rect->style().pictureFile = "grass.bmp";
    rect->style().lineColor2 = 0x12345678;
    doc.add(std::move(rect));

    auto poly = std::make_unique<PolyShape>();
    for (QPoint p : {QPoint(-20, -20), QPoint(0, 30), QPoint(25, -5), QPoint(-3, 2)})
        poly->addPoint(p);
    poly->setPolyKind(PolyShape::OpenCurve);
    poly->attachRule(7, "Pines");
    doc.add(std::move(poly));

    auto text = std::make_unique<TextShape>(LayoutRect(0, 10, 40, 0));
    text->setText("North ridge");
    text->setFontName("Courier New");
    text->setFontStyle(TextShape::Bold | TextShape::Italic);
    text->setBorder(TextShape::EllipseBorder);
    // The hidden flag is set here so that the round trip can show it is not stored.
    text->setHidden(true);
    doc.add(std::move(text));

    // A default-styled box comes last.
    doc.add(std::make_unique<BoxShape>(LayoutRect(1, 1, 2, 0)));
}

TEST(LayoutArchive, writeReadWriteGivesIdenticalBytes) {
    LayoutDocument doc;
    fillRichLayout(doc);
    const Bytes first = encode(doc);

    LayoutDocument back;
    std::string error;
    ASSERT_TRUE(LayoutFile::decode(first.data(), first.size(), back, &error)) << error;
    // Encoding the decoded document again must give the same bytes, so every field set in the rich
    // layout survives the trip.
    EXPECT_EQ(encode(back), first);

    ASSERT_EQ(back.objectCount(), 4);
    for (const auto& shape : back.objects()) {
        // Each decoded shape points back to the document it was decoded into.
        EXPECT_EQ(shape->document(), &back);
        EXPECT_FALSE(shape->isHidden()); // hidden is never stored
    }
    const auto* poly = dynamic_cast<const PolyShape*>(back.objects()[1].get());
    ASSERT_NE(poly, nullptr);
    EXPECT_EQ(poly->pointCount(), 4);
    // Four points still store room for 10, as in the polygon record.
    EXPECT_EQ(poly->allocCount(), 10);
    EXPECT_EQ(poly->polyKind(), PolyShape::OpenCurve);
    EXPECT_EQ(poly->ruleIndex(), 7);
    EXPECT_EQ(poly->ruleName(), "Pines");
    const auto* text = dynamic_cast<const TextShape*>(back.objects()[2].get());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), "North ridge");
    EXPECT_EQ(text->fontName(), "Courier New");
    EXPECT_EQ(back.settings().maxHeight(), 1234.5f);
}

} // namespace
