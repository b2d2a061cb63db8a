// The layout document: defaults, the shape list, picking, pages and the
// page size.

#include "base/logsink.h"
#include "layout/model/boxshape.h"
#include "layout/model/layoutdocument.h"
#include "layout/model/polyshape.h"

#include <gtest/gtest.h>

namespace {

TEST(Document, newDocumentHasTheDefaults) {
    LayoutDocument doc;
    EXPECT_EQ(doc.mapFile(), "");
    EXPECT_EQ(doc.settings(), LayoutSettings());
    EXPECT_EQ(doc.settings().maxHeightBits, 0u);
    EXPECT_EQ(doc.settings().cellName, "");
    EXPECT_EQ(doc.paperColor(), 0x808080u);
    EXPECT_EQ(doc.objectCount(), 0);
    EXPECT_EQ(doc.pageCount(), 1);
    EXPECT_EQ(doc.currentPage(), 1);
    EXPECT_EQ(doc.pageWidth(), 0);
    EXPECT_EQ(doc.pageHeight(), 0);
    EXPECT_TRUE(doc.previewImage().isNull());
    EXPECT_FALSE(doc.isModified());
}

// The document is moved to page 2 first, so the test can show that add() puts new shapes on the
// current page rather than page 1.
TEST(Document, addSetsDocumentAndCurrentPageAndAddBeforeInserts) {
    LayoutDocument doc;
    doc.setPageCount(3);
    doc.setCurrentPage(2);
    LayoutShape* a = doc.add(std::make_unique<BoxShape>(LayoutRect(0, 1, 1, 0)));
    // A second argument makes add() insert before that shape: b goes in front of a. Passing
    // nullptr appends, as c shows.
    LayoutShape* b = doc.add(std::make_unique<BoxShape>(LayoutRect(0, 1, 1, 0)), a);
    LayoutShape* c = doc.add(std::make_unique<BoxShape>(LayoutRect(0, 1, 1, 0)), nullptr);
    ASSERT_EQ(doc.objectCount(), 3);
    EXPECT_EQ(doc.indexOf(b), 0);
    EXPECT_EQ(doc.indexOf(a), 1);
    EXPECT_EQ(doc.indexOf(c), 2);
    for (const auto& o : doc.objects()) {
        EXPECT_EQ(o->document(), &doc);
        EXPECT_EQ(o->page(), 2);
    }
}

TEST(Document, removeHandsTheShapeBackAndAnnouncesIt) {
    LayoutDocument doc;
    LayoutShape* a = doc.add(std::make_unique<BoxShape>(LayoutRect(0, 1, 1, 0)));
    LayoutShape* announced = nullptr;
    QObject::connect(&doc, &LayoutDocument::shapeRemoved, [&](LayoutShape* s) { announced = s; });
    // remove() gives ownership back to the caller and signals shapeRemoved with the same pointer.
    std::unique_ptr<LayoutShape> taken = doc.remove(a);
    EXPECT_EQ(taken.get(), a);
    EXPECT_EQ(announced, a);
    EXPECT_EQ(doc.objectCount(), 0);
    // Removing a pointer that is no longer in the list returns null rather than a second owner.
    EXPECT_EQ(doc.remove(a), nullptr) << "a shape not in the list is not removed twice";
}

TEST(Document, objectAtPicksTheFrontVisibleShapeOnTheCurrentPage) {
    LayoutDocument doc;
    doc.setPageCount(2);
    LayoutShape* back = doc.add(std::make_unique<BoxShape>(LayoutRect(-10, 10, 10, -10)));
    LayoutShape* front = doc.add(std::make_unique<BoxShape>(LayoutRect(0, 10, 10, 0)));
    // Both boxes cover (5, 5). The one added later is in front, so it is picked.
    EXPECT_EQ(doc.objectAt(QPoint(5, 5)), front);
    EXPECT_EQ(doc.objectAt(QPoint(-5, -5)), back);
    EXPECT_EQ(doc.objectAt(QPoint(50, 50)), nullptr);
    front->setHidden(true);
    // A hidden shape is skipped, and the pick falls through to the shape behind it.
    EXPECT_EQ(doc.objectAt(QPoint(5, 5)), back);
    back->setPage(2);
    // A shape on another page is not picked until that page is current.
    EXPECT_EQ(doc.objectAt(QPoint(5, 5)), nullptr);
    doc.goToPage(2);
    EXPECT_EQ(doc.objectAt(QPoint(5, 5)), back);
}

TEST(Document, pageNavigationStaysWithinTheRange) {
    struct Step {
        const char* action;
        int32_t argument;
        bool accepted;
        int32_t pageAfter;
    };
    // Each row gives the call, its argument, whether the move is accepted, and the page
    // afterwards. On 3 pages, goto 0, 4 or -2 is rejected and leaves the page as it was.
    const Step steps[] = {
        {"previous", 0, false, 1}, {"next", 0, true, 2},   {"next", 0, true, 3},
        {"next", 0, false, 3},     {"goto", 0, false, 3},  {"goto", 4, false, 3},
        {"goto", 1, true, 1},      {"goto", -2, false, 1}, {"goto", 3, true, 3},
        {"previous", 0, true, 2},
    };
    LayoutDocument doc;
    doc.setPageCount(3);
    int announced = 0;
    QObject::connect(&doc, &LayoutDocument::currentPageChanged, [&](int, int) { ++announced; });
    int expectedAnnouncements = 0;
    for (const Step& s : steps) {
        const std::string action = s.action;
        bool accepted = action == "next"       ? doc.nextPage()
                        : action == "previous" ? doc.previousPage()
                                               : doc.goToPage(s.argument);
        EXPECT_EQ(accepted, s.accepted) << action << " " << s.argument;
        EXPECT_EQ(doc.currentPage(), s.pageAfter) << action << " " << s.argument;
        // Only accepted moves are counted. The final check then shows that rejected moves send no
        // currentPageChanged.
        expectedAnnouncements += accepted ? 1 : 0;
    }
    EXPECT_EQ(announced, expectedAnnouncements);
    // The last step leaves page 2, so the status text reads "Page 2/3".
    EXPECT_EQ(doc.pageStatusText(), QString("Page 2/3"));
}

TEST(Document, pageSizeFollowsThePreviewAndIsAnnouncedOnlyWhenItChanges) {
    LayoutDocument doc;
    int announced = 0;
    QObject::connect(&doc, &LayoutDocument::pageSizeChanged, [&](QSize) { ++announced; });
    RecordingLogSink log;
    doc.setLogSink(&log);
    testing::internal::CaptureStdout();
    // With no preview the page size is 0 by 0. It is still logged, but it is not announced because
    // nothing changed.
    doc.computePageSize();
    doc.setPreviewImage(QImage(255, 127, QImage::Format_RGB888));
    doc.computePageSize();
    // Computing the same size again logs again but does not signal. Across the three calls only
    // the change to 255 by 127 is announced.
    doc.computePageSize();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(log.lines(LogLevel::Detail),
              (std::vector<std::string>{"SIZE 0 x 0", "SIZE 255 x 127", "SIZE 255 x 127"}));
    EXPECT_EQ(log.entries().size(), 3u);
    EXPECT_EQ(doc.pageWidth(), 255);
    EXPECT_EQ(doc.pageHeight(), 127);
    EXPECT_EQ(announced, 1);
}

TEST(Document, missingPreviewLeavesTheOldOne) {
    LayoutDocument doc;
    doc.setPreviewImage(QImage(4, 2, QImage::Format_RGB888));
    // A preview that cannot be loaded returns false and keeps the 4 by 2 image already set.
    EXPECT_FALSE(doc.loadPreview("/nonexistent/tmp.bmp"));
    EXPECT_EQ(doc.previewImage().size(), QSize(4, 2));
}

} // namespace
