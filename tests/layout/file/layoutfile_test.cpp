// The .lay file: the compound-file container, saving through a temporary
// file, and the refusal of truncated or corrupt archives.

#include "base/logsink.h"
#include "layout/file/compoundfile.h"
#include "layout/file/layoutfile.h"
#include "layout/model/boxshape.h"
#include "layout/model/embeddedshape.h"
#include "layout/model/layoutdocument.h"
#include "layout/model/polyshape.h"
#include "layout/model/textshape.h"

#include "support/tempfolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Each test gets its own empty scratch folder under a "vekr-layout-" prefix, and the folder is
// deleted afterwards. Tests can therefore count the folder's entries to check that no temporary
// file is left over from a save.
class LayoutFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        mDir = scratchPath("vekr-layout-");
        // Any folder left by an earlier run that did not finish is removed first. Without this,
        // filesInDir() could count leftover files.
        fs::remove_all(mDir);
        fs::create_directories(mDir);
    }
    void TearDown() override { fs::remove_all(mDir); }

    std::string path(const char* name) const { return (mDir / name).string(); }
    // Reads the whole file as raw bytes. A missing file gives an empty vector.
    static Bytes readAll(const std::string& p) {
        std::ifstream f(p, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(f), {});
    }
    static void writeAll(const std::string& p, const Bytes& bytes) {
        std::ofstream f(p, std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()),
                static_cast<std::streamsize>(bytes.size()));
    }
    // Counts every entry in the scratch folder. After a successful save the expected count is 1:
    // only the target file, with no temporary left.
    size_t filesInDir() const {
        return static_cast<size_t>(std::distance(fs::directory_iterator(mDir), {}));
    }

    fs::path mDir;
};

// Builds a small layout with a map name, a triangle with a rule attached, and a hidden box. The
// tests below check their results against this content, such as objectCount() == 2 and mapFile()
// == "map.asc".
void fillLayout(LayoutDocument& doc) {
    doc.setMapFile("map.asc");
    auto poly = std::make_unique<PolyShape>();
    for (QPoint p : {QPoint(-10, -10), QPoint(10, -10), QPoint(0, 12)})
        poly->addPoint(p);
    poly->attachRule(2, "Grass");
    doc.add(std::move(poly));
    auto rect = std::make_unique<BoxShape>(LayoutRect(-3, 3, 3, -3));
    rect->setHidden(true);
    doc.add(std::move(rect));
}

TEST_F(LayoutFileTest, saveThenLoadGivesTheSameArchive) {
    LayoutDocument doc;
    fillLayout(doc);
    std::string error;
    // The error text is streamed into the failure message so a broken save says why it failed.
    ASSERT_TRUE(LayoutFile::saveDocument(doc, path("a.lay"), &error)) << error;
    // saveDocument writes through a temporary file. After success only a.lay may remain in the
    // folder.
    EXPECT_EQ(filesInDir(), 1u) << "the temporary file must be gone";

    LayoutDocument back;
    ASSERT_TRUE(LayoutFile::load(path("a.lay"), back, &error)) << error;
    Bytes before, after;
    // The two documents are compared by their encoded bytes rather than field by field. Any
    // difference in what the writer emits then fails the test.
    ASSERT_TRUE(LayoutFile::encode(doc, before, nullptr));
    ASSERT_TRUE(LayoutFile::encode(back, after, nullptr));
    EXPECT_EQ(before, after);
    EXPECT_EQ(back.mapFile(), "map.asc");
    ASSERT_EQ(back.objectCount(), 2);
    // objects()[1] is the box that fillLayout hid. The test expects it to come back not hidden, so
    // the hidden flag is not part of what is saved.
    EXPECT_FALSE(back.objects()[1]->isHidden());
}

TEST_F(LayoutFileTest, archiveIsTheContentsStreamOfTheRootStorage) {
    LayoutDocument doc;
    fillLayout(doc);
    ASSERT_TRUE(LayoutFile::saveDocument(doc, path("a.lay"), nullptr));

    // The file starts with the compound-file signature...
    const Bytes file = readAll(path("a.lay"));
    // A prefix of 512 bytes is required before the signature check, so that reading the first 8
    // bytes stays in range.
    ASSERT_GE(file.size(), 512u);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 8),
              (Bytes{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1}));
    // ...and its "Contents" stream is exactly the archive.
    Bytes stream, archive;
    std::string error;
    // readStream pulls the named stream out of the container in memory. It must equal a fresh
    // encode of the same document byte for byte.
    ASSERT_TRUE(CompoundFile::readStream(file.data(), file.size(), "Contents", stream, error))
        << error;
    ASSERT_TRUE(LayoutFile::encode(doc, archive, nullptr));
    EXPECT_EQ(stream, archive);
}

// Cross-checks the container against an outside reader. The test passes only if that reader exits
// with 0 and its listing names the "Contents" stream.
TEST_F(LayoutFileTest, anotherCompoundFileReaderListsTheStream) {
    // The external tool is optional. The test is skipped, not failed, when the shell cannot find
    // it.
    if (std::system("command -v gsf >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "gsf (libgsf-bin) is not installed";
    LayoutDocument doc;
    fillLayout(doc);
    ASSERT_TRUE(LayoutFile::saveDocument(doc, path("a.lay"), nullptr));
    // The path is single-quoted so the shell reads it as one argument.
    const std::string command = "gsf list '" + path("a.lay") + "'";
    FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[256];
    // Collects all of the tool's output so it can be searched and shown on failure.
    while (std::fgets(buf, sizeof buf, p))
        out += buf;
    EXPECT_EQ(pclose(p), 0) << out;
    EXPECT_NE(out.find("Contents"), std::string::npos) << out;
}

// A save that fails must not touch the file already on disk and must not leave its temporary file
// behind.
TEST_F(LayoutFileTest, failedSaveKeepsThePreviousLayout) {
    LayoutDocument doc;
    fillLayout(doc);
    ASSERT_TRUE(LayoutFile::saveDocument(doc, path("a.lay"), nullptr));
    const Bytes before = readAll(path("a.lay"));

    // An embedded shape is something the writer refuses. The expected error names CDrawOleObj.
    doc.add(std::make_unique<EmbeddedShape>(LayoutRect(0, 1, 1, 0)));
    std::string error;
    EXPECT_FALSE(LayoutFile::saveDocument(doc, path("a.lay"), &error));
    EXPECT_NE(error.find("embedded object (CDrawOleObj)"), std::string::npos) << error;
    // The file still holds the bytes of the first, successful save.
    EXPECT_EQ(readAll(path("a.lay")), before);
    // Only a.lay is in the folder, so the failed save's temporary file was removed.
    EXPECT_EQ(filesInDir(), 1u);
}

TEST_F(LayoutFileTest, saveIntoMissingFolderIsReported) {
    LayoutDocument doc;
    std::string error;
    EXPECT_FALSE(LayoutFile::saveDocument(doc, path("no-such-folder/a.lay"), &error));
    // rfind(prefix, 0) == 0 tests that the error starts with the path followed by ": ". Errors
    // that come from the file system name the file first.
    EXPECT_EQ(error.rfind(path("no-such-folder/a.lay") + ": ", 0), 0u) << error;
}

TEST_F(LayoutFileTest, openingLogsAndLeavesTheDocumentUnmodified) {
    LayoutDocument doc;
    fillLayout(doc);
    ASSERT_TRUE(LayoutFile::saveDocument(doc, path("a.lay"), nullptr));

    // The document starts marked modified and with a log sink attached. This shows that open()
    // clears the modified flag and logs to the sink rather than to stdout.
    LayoutDocument opened;
    opened.setModified(true);
    int pageAnnouncements = 0;
    QObject::connect(&opened, &LayoutDocument::currentPageChanged,
                     [&](int, int) { ++pageAnnouncements; });
    RecordingLogSink log;
    opened.setLogSink(&log);
    testing::internal::CaptureStdout();
    std::string error;
    // open() is checked on top of what load() does: it logs one Detail entry, prints nothing to
    // stdout, clears the modified flag and announces the current page exactly once.
    EXPECT_TRUE(LayoutFile::open(path("a.lay"), opened, &error)) << error;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(log.entries(), (std::vector<RecordingLogSink::Entry>{
                                 {LogLevel::Detail, "CDrawDoc::OnOpenDocument"}}));
    EXPECT_FALSE(opened.isModified());
    EXPECT_EQ(pageAnnouncements, 1);
    EXPECT_EQ(opened.objectCount(), 2);
}

TEST_F(LayoutFileTest, layoutWithoutAMapReopensWithoutOne) {
    LayoutDocument doc;
    doc.add(std::make_unique<BoxShape>(LayoutRect(0, 1, 1, 0)));
    ASSERT_TRUE(LayoutFile::saveDocument(doc, path("nomap.lay"), nullptr));
    LayoutDocument back;
    // A map name is set beforehand so the test can show that loading a layout without a map clears
    // it to "" instead of keeping the old value.
    back.setMapFile("stale.dem");
    ASSERT_TRUE(LayoutFile::load(path("nomap.lay"), back, nullptr));
    EXPECT_EQ(back.mapFile(), "");
    EXPECT_EQ(back.objectCount(), 1);
}

TEST_F(LayoutFileTest, fileThatIsNotACompoundFileIsRefused) {
    // 600 bytes of a single letter. This is over the 512 used above as a minimum size, yet it
    // lacks the compound-file signature.
    writeAll(path("plain.lay"), Bytes(600, 0x41));
    LayoutDocument doc;
    fillLayout(doc);
    std::string error;
    EXPECT_FALSE(LayoutFile::load(path("plain.lay"), doc, &error));
    EXPECT_NE(error.find("not a compound file"), std::string::npos) << error;
    // load() must leave the target document untouched on failure. The two shapes and the map name
    // from fillLayout are still there.
    EXPECT_EQ(doc.objectCount(), 2) << "a failed load leaves the document as it was";
    EXPECT_EQ(doc.mapFile(), "map.asc");
}

TEST_F(LayoutFileTest, compoundFileWithoutTheStreamIsRefused) {
    Bytes file;
    std::string error;
    // A valid container whose only stream has a different name. Reading must fail with the "no
    // \"Contents\" stream" message rather than a format error.
    ASSERT_TRUE(CompoundFile::build("Other", Bytes{1, 2, 3}, file, error)) << error;
    writeAll(path("other.lay"), file);
    LayoutDocument doc;
    EXPECT_FALSE(LayoutFile::load(path("other.lay"), doc, &error));
    EXPECT_NE(error.find("no \"Contents\" stream"), std::string::npos) << error;
}

TEST_F(LayoutFileTest, missingFileIsReported) {
    LayoutDocument doc;
    std::string error;
    EXPECT_FALSE(LayoutFile::load(path("none.lay"), doc, &error));
    // The whole message is fixed: the path, "cannot open", then the system's text for a missing
    // file.
    EXPECT_EQ(error, path("none.lay") + ": cannot open: No such file or directory");
}

// Feeds readStream prefixes of a real saved file. Each one must either be refused with a non-empty
// error, or, if the cut left the stream whole, yield exactly the archive. No cut may crash.
TEST_F(LayoutFileTest, truncatedCompoundFilesAreRefusedWithoutCrashing) {
    LayoutDocument doc;
    fillLayout(doc);
    ASSERT_TRUE(LayoutFile::saveDocument(doc, path("a.lay"), nullptr));
    const Bytes file = readAll(path("a.lay"));
    for (size_t cut :
         {size_t(0), size_t(8), size_t(511), size_t(512), file.size() / 2, file.size() - 1}) {
        Bytes stream;
        std::string error;
        const bool ok = CompoundFile::readStream(file.data(), cut, "Contents", stream, error);
        if (ok) {
            // A cut that keeps the stream whole must still give the archive.
            Bytes archive;
            ASSERT_TRUE(LayoutFile::encode(doc, archive, nullptr));
            EXPECT_EQ(stream, archive) << "cut at " << cut;
        } else {
            EXPECT_FALSE(error.empty()) << "cut at " << cut;
        }
    }
}

// Archives that must be refused, with the words the message must contain.
struct CorruptCase {
    // Used as the test-name suffix in the instantiation below.
    const char* name;
    Bytes shapeList; // a shape list (count, references), read on its own
    // A substring that the decoder's error must contain.
    const char* message;
};

Bytes rectTag() {
    // The 15 bytes that name the CDrawRect class. They are placed right after a list count when
    // building shape lists by hand.
    return {0xFF, 0xFF, 0x00, 0x00, 0x09, 0x00, 'C', 'D', 'r', 'a', 'w', 'R', 'e', 'c', 't'};
}

Bytes rectRecord() {
    BoxShape rect(LayoutRect(0, 1, 1, 0));
    Bytes bytes;
    LayoutFile::encodeShapes({&rect}, bytes, nullptr);
    // Drops the 2-byte count and the 15 tag bytes, leaving only the box's own record. Cases can
    // then put a box after their own count and tag.
    return Bytes(bytes.begin() + 2 + 15, bytes.end());
}

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Each CorruptCase becomes one run of isRefusedWithAMessage.
class CorruptShapeList : public ::testing::TestWithParam<CorruptCase> {};

TEST_P(CorruptShapeList, isRefusedWithAMessage) {
    const CorruptCase& c = GetParam();
    std::vector<std::unique_ptr<LayoutShape>> shapes;
    std::string error;
    EXPECT_FALSE(
        LayoutFile::decodeShapes(c.shapeList.data(), c.shapeList.size(), nullptr, shapes, &error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    // Every decoding error starts with "offset ", so the message locates the bad byte.
    EXPECT_EQ(error.rfind("offset ", 0), 0u) << error;
    // A refused list yields no shapes at all, not just the shapes read before the error.
    EXPECT_TRUE(shapes.empty());
}

// A polygon record whose point count is 'count' (room for 'alloc') with no points after it.
Bytes polyWithoutPoints(uint16_t count, uint16_t alloc) {
    PolyShape poly;
    Bytes bytes;
    LayoutFile::encodeShapes({&poly}, bytes, nullptr);
    // Removes the last 5 bytes that the writer emitted for the empty polygon. The 5 bytes added
    // back in their place carry the chosen count and room, each low byte first.
    bytes.resize(bytes.size() - 5);
    const Bytes tail = {uint8_t(count), uint8_t(count >> 8), uint8_t(alloc), uint8_t(alloc >> 8),
                        0};
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
}

// Each case is a hand-built shape list and the phrase its refusal must contain. The test-name
// generator at the end uses each case's name.
INSTANTIATE_TEST_SUITE_P(
    Cases, CorruptShapeList,
    ::testing::Values(
        CorruptCase{"unknownClass",
                    {0x01, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x08, 0x00, 'C', 'D', 'r', 'a', 'w', 'F',
                     'o', 'o'},
                    "unknown class \"CDrawFoo\""},
        CorruptCase{"unprintableClassName",
                    {0x01, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x09, 0x00, 'C', 'D', 'r', 'a', 'w', '\n',
                     'e', 'c', 't'},
                    "unknown class \"CDraw\\x0Aect\""},
        CorruptCase{"schemaOne",
                    {0x01, 0x00, 0xFF, 0xFF, 0x01, 0x00, 0x09, 0x00, 'C', 'D', 'r', 'a', 'w', 'R',
                     'e', 'c', 't'},
                    "schema 1"},
        CorruptCase{"embeddedObject",
                    {0x01, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x0B, 0x00, 'C', 'D', 'r', 'a', 'w', 'O',
                     'l', 'e', 'O', 'b', 'j'},
                    "embedded object (CDrawOleObj)"},
        CorruptCase{"containerItem",
                    {0x01, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x0D, 0x00, 'C', 'D', 'r', 'a', 'w', 'C',
                     'n', 't', 'r', 'I', 't', 'e', 'm'},
                    "embedded object (CDrawCntrItem)"},
        CorruptCase{"objectNotYetRead", {0x01, 0x00, 0x05, 0x00}, "object 5, which has not been read"},
        CorruptCase{"classNotYetRead", {0x01, 0x00, 0x01, 0x80}, "class 1, which has not been read"},
        CorruptCase{"bigObjectNotYetRead", {0x01, 0x00, 0xFF, 0x7F, 0x00, 0x00, 0x01, 0x00},
                    "object 65536, which has not been read"},
        CorruptCase{"nullShape", {0x01, 0x00, 0x00, 0x00}, "null reference"},
        CorruptCase{"shapeListedTwice", join({{0x02, 0x00}, rectTag(), rectRecord(), {0x02, 0x00}}),
                    "object 2 appears twice"},
        CorruptCase{"objectUsedAsClass", join({{0x02, 0x00}, rectTag(), rectRecord(), {0x02, 0x80}}),
                    "index 2 is an object, not a class"},
        CorruptCase{"countBeyondTheBytes", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "shape list"},
        CorruptCase{"classNameBeyondTheBytes", {0x01, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0x7F, 'C'},
                    "ends inside a class name"},
        CorruptCase{"pointsBeyondTheBytes", polyWithoutPoints(1000, 1000),
                    "polygon points: 1000 of 8 bytes each announced"},
        CorruptCase{"morePointsThanRoom", polyWithoutPoints(3, 2), "3 points has room for only 2"},
        CorruptCase{"stringBeyondTheBytes",
                    [] {
                        // One box listed with its tag. Below it is cut and given a string tail, so
                        // only the string decides the outcome.
                        Bytes b = join({{0x01, 0x00}, rectTag(), rectRecord()});
                        b.resize(2 + 15 + 45); // up to the picture file name
                        // A length prefix announcing far more text than follows it. The expected
                        // message states the length the decoder reads from it.
                        const Bytes s = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 'a'};
                        b.insert(b.end(), s.begin(), s.end());
                        return b;
                    }(),
                    "text of 2147483647 characters runs past the end"},
        CorruptCase{"wideString",
                    [] {
                        Bytes b = join({{0x01, 0x00}, rectTag(), rectRecord()});
                        b.resize(2 + 15 + 45);
                        // A string prefix that the decoder must reject with its "wide-character
                        // text" message.
                        const Bytes s = {0xFF, 0xFE, 0xFF, 0x01, 'a', 0x00};
                        b.insert(b.end(), s.begin(), s.end());
                        return b;
                    }(),
                    "wide-character text"}),
    [](const ::testing::TestParamInfo<CorruptCase>& info) { return std::string(info.param.name); });

// Tries every proper prefix of a whole archive, from 0 bytes up to one byte short. Each must fail
// with an "offset " error and leave the document with no shapes.
TEST(LayoutArchiveReading, everyTruncationIsRefusedWithAMessage) {
    LayoutDocument doc;
    fillLayout(doc);
    Bytes archive;
    ASSERT_TRUE(LayoutFile::encode(doc, archive, nullptr));
    for (size_t cut = 0; cut < archive.size(); ++cut) {
        LayoutDocument back;
        std::string error;
        EXPECT_FALSE(LayoutFile::decode(archive.data(), cut, back, &error)) << "cut at " << cut;
        EXPECT_EQ(error.rfind("offset ", 0), 0u) << "cut at " << cut << ": " << error;
        EXPECT_EQ(back.objectCount(), 0);
    }
}

TEST(LayoutArchiveReading, embeddedItemCountIsRefused) {
    LayoutDocument doc;
    Bytes archive;
    ASSERT_TRUE(LayoutFile::encode(doc, archive, nullptr));
    // Changes one byte of an empty document's archive, four from the end. Decoding must then
    // refuse with "lists 1 embedded objects".
    archive[archive.size() - 4] = 1;
    LayoutDocument back;
    std::string error;
    EXPECT_FALSE(LayoutFile::decode(archive.data(), archive.size(), back, &error));
    EXPECT_NE(error.find("lists 1 embedded objects"), std::string::npos) << error;
}

// Hostile layouts, written with the layout writer: a shape on a page the
// layout lacks, or a coordinate beyond the reach of any map, is refused when
// read with a message naming the shape.
TEST(LayoutArchiveReading, shapesOffThePagesOrBeyondReachAreRefused) {
    // One unit past the limit. The "at the limit" case shows that the limit itself is still
    // accepted.
    constexpr int32_t far = kLayoutCoordinateLimit + 1;
    struct Case {
        const char* name;
        std::function<void(LayoutDocument&)> fill;
        // A case with an empty message must read back with the same shape count. Any other case
        // must be refused with exactly that message.
        std::string message; // empty: read as written
    };
    auto box = [](const LayoutRect& r) { return std::make_unique<BoxShape>(r); };
    const Case cases[] = {
        {"page beyond the count",
         [&](LayoutDocument& doc) {
             doc.setPageCount(2);
             doc.add(box(LayoutRect(0, 5, 5, 0)));
             // add() returns the new shape, so its page can be set right away. This second box is
             // the one the message calls shape 2.
             doc.add(box(LayoutRect(0, 5, 5, 0)))->setPage(3);
         },
         "shape 2 lies on page 3, which the layout does not have (its pages are 1 to 2); the "
         "layout is damaged and cannot be opened"},
        {"page 0", [&](LayoutDocument& doc) { doc.add(box(LayoutRect(0, 5, 5, 0)))->setPage(0); },
         "shape 1 lies on page 0, which the layout does not have (its pages are 1 to 1); the "
         "layout is damaged and cannot be opened"},
        {"position", [&](LayoutDocument& doc) { doc.add(box(LayoutRect(-far, 5, 5, 0))); },
         "shape 1: its position (-16777217, 5, 5, 0) lies beyond 16777216 units from the page "
         "centre; the layout is damaged and cannot be opened"},
        {"point",
         [&](LayoutDocument& doc) {
             auto poly = std::make_unique<PolyShape>();
             poly->addPoint(QPoint(0, 0));
             poly->addPoint(QPoint(3, 3));
             doc.add(std::move(poly));
             // The points move; the position stays within reach.
             static_cast<PolyShape*>(doc.objects().back().get())
                 ->setPoints({QPoint(0, 0), QPoint(3, INT32_MAX)});
             doc.objects().back()->setPosition(LayoutRect(0, 3, 3, 0));
         },
         "shape 1: its point 2 (3, 2147483647) lies beyond 16777216 units from the page centre; "
         "the layout is damaged and cannot be opened"},
        {"corner",
         [&](LayoutDocument& doc) {
             doc.add(box(LayoutRect(0, 5, 5, 0)));
             // Only the corner size is out of reach, while the box's position stays small. The
             // refusal then comes from the corner check alone.
             static_cast<BoxShape*>(doc.objects().back().get())->setRoundness(QSize(far, 1));
         },
         "shape 1: its corner size (16777217, 1) is beyond 16777216 units; the layout is "
         "damaged and cannot be opened"},
        {"at the limit",
         [&](LayoutDocument& doc) {
             doc.setPageCount(2);
             // Every edge is exactly at the limit and the box is on page 2 of 2, so nothing here
             // should be refused.
             doc.add(box(LayoutRect(-kLayoutCoordinateLimit, kLayoutCoordinateLimit,
                                    kLayoutCoordinateLimit, -kLayoutCoordinateLimit)))
                 ->setPage(2);
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LayoutDocument doc;
        c.fill(doc);
        Bytes archive;
        // The writer does not check pages or reach; only reading refuses these layouts.
        ASSERT_TRUE(LayoutFile::encode(doc, archive, nullptr));
        LayoutDocument back;
        std::string error;
        const bool read = LayoutFile::decode(archive.data(), archive.size(), back, &error);
        if (c.message.empty()) {
            EXPECT_TRUE(read) << error;
            EXPECT_EQ(back.objectCount(), doc.objectCount());
            continue;
        }
        EXPECT_FALSE(read);
        EXPECT_EQ(back.objectCount(), 0);
        // The message is compared after the first ": ". This skips the "offset ..." prefix, whose
        // number depends on the byte layout.
        const auto colon = error.find(": ");
        ASSERT_EQ(error.rfind("offset ", 0), 0u) << error;
        EXPECT_EQ(error.substr(colon + 2), c.message);
    }

    // Shapes on the clipboard are read the same way.
    LayoutDocument doc;
    // The box's top is one unit past the limit.
    const LayoutShape* shape = doc.add(box(LayoutRect(0, far, 5, 0)));
    Bytes list;
    ASSERT_TRUE(LayoutFile::encodeShapes({shape}, list, nullptr));
    std::vector<std::unique_ptr<LayoutShape>> pasted;
    std::string error;
    // decodeShapes applies the same reach check as full document decoding, so a pasted list is
    // refused too.
    EXPECT_FALSE(LayoutFile::decodeShapes(list.data(), list.size(), nullptr, pasted, &error));
    EXPECT_NE(error.find("shape 1: its position (0, 16777217, 5, 0) lies beyond"),
              std::string::npos)
        << error;
}

} // namespace
