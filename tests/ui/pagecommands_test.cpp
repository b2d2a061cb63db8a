// The Format toolbar's widgets and the page and output commands (pages,
// paper colour, printing, Export Picture) over a layout view with no main
// window. Printed PDF files are read back with poppler's pdftotext and
// pdfimages when they are installed.

#include "ui/pagecommands.h"

#include "base/logsink.h"
#include "layout/editing/editcommands.h"
#include "layout/editing/undosteps.h"
#include "layout/model/boxshape.h"
#include "layout/model/layoutdocument.h"
#include "layout/model/textshape.h"
#include "layout/rules/rulepreview.h"
#include "ui/commandids.h"
#include "ui/formatbar.h"
#include "ui/layoutview.h"
#include "ui/layoutviewcontroller.h"

#include "../support/tempfolder.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QFileInfo>
#include <QImage>
#include <QMenu>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <memory>

namespace {

/// A 256 x 192 map whose preview is a pattern no shape or paper shares,
/// a solid red rectangle and a text shape, shown in a view.
class PageTest : public TempFolderTest {
protected:
    // The prefix is handed to TempFolderTest, and every file these tests write is named through
    // its path().
    PageTest() : TempFolderTest("vekr-page-") {}

    // The base class is set up first. Then the preview, the two shapes and the view are built in
    // that order, so the view is given a document that is already complete.
    void SetUp() override {
        TempFolderTest::SetUp();
        QImage preview(256, 192, QImage::Format_RGB32);
        // Green is 160 at every pixel, while red cycles 40..46 and blue cycles 90..94. A green of
        // 160 therefore marks the bare map, and any other green means something was drawn over it;
        // the export tests check exactly that.
        for (int y = 0; y < preview.height(); ++y)
            for (int x = 0; x < preview.width(); ++x)
                preview.setPixel(x, y, qRgb(40 + x % 7, 160, 90 + y % 5));
        doc.setPreviewImage(preview);
        doc.computePageSize();
        // The centre of this rectangle is (-60, 50). With the origin at the page centre (128, 96)
        // and y flipped, that lands on pixel (68, 46) at scale 1.
        // exportPictureWritesThePngAtTheChosenScale relies on that mapping.
        auto r = std::make_unique<BoxShape>(LayoutRect(-100, 80, -20, 20));
        DrawStyle style;
        style.fillKind = 0;
        // An opaque red fill, with transparency 0 below, so the exported pixel inside the
        // rectangle is exactly Qt::red.
        style.fillColor = style.fillColor2 = 0xFFFF0000;
        style.styleFlags = 7;
        style.transparency = 0;
        r->setStyle(style);
        rect = doc.add(std::move(r));
        // At scale 1 this box covers pixels x 138..248 and y 106..156. The probes at (200, 180)
        // and at column 64 of row 150 therefore miss it.
        auto t = std::make_unique<TextShape>(LayoutRect(10, -10, 120, -60));
        // This caption is the text that pdftotext must find in both the printed and the exported
        // PDF.
        t->setText("Quarry Road");
        text = doc.add(std::move(t));
        view.resize(400, 300);
        view.setDocument(&doc, nullptr);
        commands.setLogSink(&log);
        // Replaces the audible beep with a counter, so the page tests can count refusals.
        commands.beep = [this] { ++beeps; };
    }
    void TearDown() override {
        // Detaches the document from the view before the base class tears down, so the view keeps
        // no pointer to the document past the test.
        view.setDocument(nullptr, nullptr);
        TempFolderTest::TearDown();
    }

    /// The program's standard output.
    static QString run(const QString& program, const QStringList& args) {
        // Only standard output is returned, and the wait is capped at 30 seconds. A program that
        // fails to start yields an empty string.
        QProcess p;
        p.start(program, args);
        p.waitForFinished(30000);
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    LayoutDocument doc;
    LayoutShape* rect = nullptr;
    LayoutShape* text = nullptr;
    LayoutView view;
    // Member order matters here: view is declared before commands, so it is already constructed
    // when commands receives its address.
    PageCommands commands{&view, nullptr};
    RecordingLogSink log;
    int beeps = 0;
};

// Both tools are needed, because the print test reads text with one and counts images with the
// other.
bool havePoppler() {
    return !QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty() &&
           !QStandardPaths::findExecutable(QStringLiteral("pdfimages")).isEmpty();
}

/// The image rows of "pdfimages -list" (after its two header lines).
int imageCount(const QString& listing) {
    // SkipEmptyParts drops the empty piece after the final newline. Two header lines plus one
    // image row give 3 - 2 = 1. Empty output would give -2, which std::max raises to 0.
    return std::max<qsizetype>(0, listing.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size() - 2);
}

} // namespace

TEST_F(PageTest, nextAndPreviousPageStopWithABeepAtTheEnds) {
    // Pages are numbered from 1 here, so the document starts on page 1 of 3.
    doc.setPageCount(3);
    std::vector<int> shown;
    // Each signal is encoded as page * 10 + count, so 23 means page 2 of 3.
    QObject::connect(&view, &LayoutView::pageChanged,
                     [&](int page, int count) { shown.push_back(page * 10 + count); });
    view.select(rect, false);

    // On the first page the command is still handled and returns true, but it only beeps and emits
    // no pageChanged.
    EXPECT_TRUE(commands.runCommand(cmd::ViewPreviousPage));
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(doc.currentPage(), 1);
    // Moving to another page clears the selection made above.
    EXPECT_TRUE(commands.nextPage());
    EXPECT_TRUE(view.selection().empty());
    EXPECT_TRUE(commands.runCommand(cmd::ViewNextPage));
    EXPECT_EQ(doc.currentPage(), 3);
    // Past the last page nextPage returns false, beeps and leaves the page unchanged. Only the
    // three real moves appear in shown.
    EXPECT_FALSE(commands.nextPage());
    EXPECT_EQ(beeps, 2);
    EXPECT_EQ(doc.currentPage(), 3);
    EXPECT_EQ(doc.pageStatusText(), QStringLiteral("Page 3/3"));
    EXPECT_TRUE(commands.previousPage());
    EXPECT_EQ(shown, (std::vector<int>{23, 33, 23}));
    EXPECT_EQ(beeps, 2);
}

TEST_F(PageTest, paperColorStoresTheChosenColourReference) {
    // The hook stands in for the colour dialog, and it receives the current paper colour, a mid
    // grey.
    commands.askColor = [](const QColor& current) -> std::optional<QColor> {
        EXPECT_EQ(current, QColor(0x80, 0x80, 0x80));
        return QColor(0x11, 0x22, 0x33);
    };
    ASSERT_TRUE(commands.runCommand(cmd::PaperColor));
    // The colour is stored with red in the lowest byte, so (0x11, 0x22, 0x33) becomes 0x332211.
    EXPECT_EQ(doc.paperColor(), 0x332211u);
    EXPECT_TRUE(doc.isModified());

    // A cancelled choice (nullopt) leaves the stored colour as it was.
    commands.askColor = [](const QColor&) { return std::nullopt; };
    commands.runCommand(cmd::PaperColor);
    EXPECT_EQ(doc.paperColor(), 0x332211u);
}

TEST_F(PageTest, printedPdfHoldsTheShapesButNotThePreviewPicture) {
    const QString pdf = QString::fromStdString(path("printed.pdf"));
    // The hook stands in for the print dialog. It sends the output to a PDF file, and returning
    // true lets printing go ahead.
    commands.askPrinter = [&](QPrinter& printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        return true;
    };
    view.setGridVisible(true);
    ASSERT_TRUE(commands.runCommand(cmd::FilePrint));
    const int dpi = commands.printer().resolution();
    // Exactly one log line is expected, carrying the printer resolution twice and then resolution
    // / 100 twice in integer division; at 1200 dpi that would read 1200 1200 , 12 12.
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{formatText("CNetworkView::OnPrepareDC Size %d %d , %d %d",
                                                   dpi, dpi, dpi / 100, dpi / 100)}));
    ASSERT_TRUE(QFileInfo::exists(pdf));
    if (!havePoppler())
        GTEST_SKIP() << "pdftotext and pdfimages (poppler-utils) are not installed";
    const QString words = run(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    EXPECT_TRUE(words.contains(QStringLiteral("Quarry Road"))) << words.toStdString();
    EXPECT_FALSE(words.contains(QStringLiteral("cells)"))) << "the caption is not printed";
    // No image may be embedded in the print, which means the preview picture is left off paper
    // output.
    EXPECT_EQ(imageCount(run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf})), 0);

    // The same check finds the picture where there is one: a PDF export of
    // the view carries the preview.
    const QString shared = QString::fromStdString(path("shared.pdf"));
    QString error;
    ASSERT_TRUE(commands.exportPicture(shared, 1.0, &error)) << error.toStdString();
    EXPECT_GE(imageCount(run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), shared})), 1);
    EXPECT_TRUE(run(QStringLiteral("pdftotext"), {shared, QStringLiteral("-")})
                    .contains(QStringLiteral("Quarry Road")));
}

// Every case expects the 256 x 192 page multiplied by the scale, for example 1.5 gives 384 x 288.
TEST_F(PageTest, exportPictureWritesThePngAtTheChosenScale) {
    struct Case {
        double scale;
        QSize size;
    };
    for (const Case& c : {Case{1.0, {256, 192}}, Case{2.0, {512, 384}}, Case{0.5, {128, 96}},
                          Case{1.5, {384, 288}}}) {
        SCOPED_TRACE(c.scale);
        const QString png = QString::fromStdString(path("map.png"));
        QString error;
        ASSERT_TRUE(commands.exportPicture(png, c.scale, &error)) << error.toStdString();
        const QImage image(png);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), c.size);
        // The rectangle's fill over the map, the preview where no shape is.
        const QPoint inRect((-60 + 128) * c.scale, (96 - 50) * c.scale);
        EXPECT_EQ(image.pixelColor(inRect), QColor(Qt::red));
        // (200, 180) lies below the text shape and clear of the rectangle at every scale, so only
        // the preview can show there.
        const QRgb map = image.pixel(int(200 * c.scale), int(180 * c.scale));
        EXPECT_EQ(qGreen(map), 160);
    }
}

TEST_F(PageTest, exportPictureShowsTheGridWhenTheViewDoes) {
    const QString png = QString::fromStdString(path("grid.png"));
    // Column 64 of the map is a cell boundary (x = -64); row 150 lies clear
    // of the shapes.
    view.setGridVisible(false);
    ASSERT_TRUE(commands.exportPicture(png, 1.0, nullptr));
    // With the grid hidden, the pixel keeps the preview's green of 160. Once the grid is drawn
    // over the boundary, the green changes.
    EXPECT_EQ(qGreen(QImage(png).pixel(64, 150)), 160);
    view.setGridVisible(true);
    ASSERT_TRUE(commands.exportPicture(png, 1.0, nullptr));
    EXPECT_NE(qGreen(QImage(png).pixel(64, 150)), 160);
}

TEST_F(PageTest, exportPictureCarriesTheRulePreviewWhenTheViewShowsIt) {
    auto preview = std::make_shared<RulePreview>();
    // The preview matches the 256 x 192 node map, and 64 x 48 squares make each square 4 nodes
    // wide.
    preview->nodeCountX = preview->pageWidth = 256;
    preview->nodeCountY = preview->pageHeight = 192;
    preview->textures = {"Grass"};
    preview->squaresX = 64;
    preview->squaresY = 48;
    preview->squares.assign(64 * 48, 1);
    preview->serial = 1;
    const QString png = QString::fromStdString(path("preview.png"));
    // Pixel (200, 180) lies clear of the shapes and of the legend.
    ASSERT_TRUE(commands.exportPicture(png, 1.0, nullptr));
    const QRgb map = QImage(png).pixel(200, 180);
    view.setRulePreview(preview);
    ASSERT_TRUE(commands.exportPicture(png, 1.0, nullptr));
    // Showing the rule preview changes the probe pixel, and clearing it again restores the exact
    // earlier colour.
    EXPECT_NE(QImage(png).pixel(200, 180), map);
    view.setRulePreview(nullptr);
    ASSERT_TRUE(commands.exportPicture(png, 1.0, nullptr));
    EXPECT_EQ(QImage(png).pixel(200, 180), map);
}

TEST_F(PageTest, exportPictureRefusesScalesOutOfRangeAndWritesNothing) {
    const QString png = QString::fromStdString(path("big.png"));
    // Scales 0.5 to 2.0 are accepted elsewhere in this file, so each value here falls below or
    // above that range. Every attempt uses the same path, and no attempt may create the file.
    for (double scale : {0.0, -1.0, 0.1, 16.5, 100.0}) {
        QString error;
        EXPECT_FALSE(commands.exportPicture(png, scale, &error)) << scale;
        EXPECT_TRUE(error.contains(QStringLiteral("between"))) << error.toStdString();
        EXPECT_FALSE(QFileInfo::exists(png));
    }
}

TEST_F(PageTest, formatBarColourAndPickersActOnTheWholeSelectionAsOneStep) {
    // The actions are parented to the view, which therefore deletes them with it. The lookup
    // lambda hands them to the bar by command id.
    LayoutViewController tools(&view);
    QHash<int, QAction*> actions;
    for (int id : {cmd::TextColor, cmd::LineColor, cmd::FillColor, cmd::LineWidth, cmd::LineStyle,
                   cmd::StartArrow, cmd::EndArrow})
        actions.insert(id, new QAction(&view));
    using FormatCommands::ColorButton;
    using FormatCommands::Picker;
    FormatBar bar;
    bar.attach(
        &tools, [&](int id) { return actions.value(id); }, nullptr);
    view.select(rect, false);
    // The second select extends the selection, so rect and text are both selected.
    view.select(text, true);
    const ShapeLook rectBefore = ShapeLook::of(*rect), textBefore = ShapeLook::of(*text);

    ASSERT_TRUE(bar.chooseColor(ColorButton::Line, QColor(0x20, 0x40, 0x80)));
    // The chosen RGB gains an opaque alpha of 0xFF on each shape.
    EXPECT_EQ(rect->style().lineColor, 0xFF204080u);
    EXPECT_EQ(text->style().lineColor, 0xFF204080u);
    // A click on the button applies the last colour again.
    EXPECT_EQ(bar.buttonColor(ColorButton::Line), QColor(0x20, 0x40, 0x80));

    ASSERT_NE(bar.pickerMenu(Picker::LineWidth), nullptr);
    QAction* four = nullptr;
    for (QAction* a : bar.pickerItems(Picker::LineWidth))
        if (a->data().toInt() == 4)
            four = a;
    ASSERT_NE(four, nullptr);
    // Triggering the picker item with data 4 sets a line width of 4 on both shapes.
    four->trigger();
    EXPECT_EQ(rect->style().lineWidth, 4);
    EXPECT_EQ(text->style().lineWidth, 4);

    // The first undo reverts only the width and the second reverts only the colour. canUndo then
    // being false proves the edits made exactly two steps, each covering both shapes.
    EditCommands::undo(tools);
    EXPECT_EQ(rect->style().lineWidth, rectBefore.style.lineWidth);
    EXPECT_EQ(rect->style().lineColor, 0xFF204080u);
    EditCommands::undo(tools);
    EXPECT_EQ(ShapeLook::of(*rect), rectBefore);
    EXPECT_EQ(ShapeLook::of(*text), textBefore);
    EXPECT_FALSE(EditCommands::canUndo(tools));

    // Each picker drops from its own window action, and a click on a colour
    // button applies its last colour to its own field.
    const std::pair<int, Picker> pickers[] = {{cmd::LineWidth, Picker::LineWidth},
                                              {cmd::LineStyle, Picker::LineStyle},
                                              {cmd::StartArrow, Picker::StartArrow},
                                              {cmd::EndArrow, Picker::EndArrow}};
    for (const auto& [command, picker] : pickers)
        EXPECT_EQ(actions.value(command)->menu(), bar.pickerMenu(picker)) << command;
    // Nothing has been chosen for fill yet, so the fill button applies its first colour. The line
    // colour is left alone.
    actions.value(cmd::FillColor)->trigger();
    EXPECT_EQ(rect->style().fillColor, 0xFFFFFF00u); // yellow, the fill button's first colour
    EXPECT_EQ(rect->style().lineColor, rectBefore.style.lineColor);
    // The line button repeats the colour last chosen for it, 0x204080.
    actions.value(cmd::LineColor)->trigger();
    EXPECT_EQ(rect->style().lineColor, 0xFF204080u);
}
