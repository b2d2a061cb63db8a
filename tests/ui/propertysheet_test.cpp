// The "Properties" sheet and the Effect dialog, driven through their widgets
// headless: what confirming writes, what it refuses, and the fills surviving
// a save and reopen.

#include "layout/editing/undosteps.h"
#include "layout/file/layoutfile.h"
#include "layout/model/boxshape.h"
#include "layout/model/layoutdocument.h"
#include "layout/model/polyshape.h"
#include "layout/model/textshape.h"
#include "ui/colorpicker.h"
#include "ui/filleffectsdialog.h"
#include "ui/shapepropertiesdialog.h"

#include "../support/tempfolder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

#include <functional>
#include <memory>
#include <vector>

using namespace ShapeProperties;

namespace {

// Encodes the whole document, so comparing two byte vectors catches a change in any saved field,
// including fields no dialog shows. A failed encode fails the test but still returns whatever was
// written.
std::vector<uint8_t> fullState(const LayoutDocument& doc) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(LayoutFile::encode(doc, bytes, &error)) << error;
    return bytes;
}

/// A rectangle, an arrow and a polygon with unusual values in the fields the
/// page does not show.
struct Layout {
    LayoutDocument doc;
    // Raw pointers returned by doc.add. The document owns the shapes, ordered rectangle, arrow,
    // polygon; tests index [0] for the rectangle and [1] for the arrow.
    std::vector<LayoutShape*> shapes;

    Layout() {
        auto rect = std::make_unique<BoxShape>(LayoutRect(0, 40, 40, 0));
        auto arrow = std::make_unique<BoxShape>(LayoutRect(50, 40, 90, 0));
        // The arrow is the only shape here whose arrowhead controls are enabled, as
        // theArrowheadPickersMapEveryIndexToItsCapCodeAndBack checks.
        arrow->setShape(BoxShape::Arrow);
        auto poly = std::make_unique<PolyShape>();
        poly->setPoints({{0, 0}, {30, 0}, {30, 30}});
        DrawStyle a;
        a.fillKind = PictureFill;
        a.pictureFile = "stone.png";
        a.pictureMode = 2;
        a.dashCap = 0;
        a.penFillKind = 4;
        a.extraStyle = 3;
        // This fill's alpha is 0x40. The effect test expects a newly chosen fill colour to keep
        // it, so red becomes 0x40FF0000.
        a.fillColor = 0x40102030;
        rect->setStyle(a);
        DrawStyle b;
        b.fillKind = HatchFill;
        b.hatchStyle = 33;
        b.pictureFile = "moss.png";
        b.lineColor2 = 0xFF00AA00;
        // An end cap of 18 is one of the codes the arrowhead picker maps, at index 5.
        b.endCap = 18;
        arrow->setStyle(b);
        DrawStyle c;
        c.styleFlags = 6;
        c.fillKind = RadialFill;
        c.gradientFromCenter = 1;
        c.dashStyle = 9; // a value the dash picker does not offer
        poly->setStyle(c);
        shapes = {doc.add(std::move(rect)), doc.add(std::move(arrow)), doc.add(std::move(poly))};
        // Cleared after the adds, so each test starts from an unmodified document.
        doc.setModified(false);
    }
    // The tests expect 0 right after construction, so only the dialogs' edits count as steps.
    int steps() { return doc.history().undoCount(); }
};

} // namespace

TEST(PropertySheet, confirmingKeepsEveryFieldThePageDoesNotShow) {
    struct Row {
        const char* name;
        std::function<void(LinePropertiesPage&)> edit;
        std::function<void(DrawStyle&)> expect;
    };
    // Each row pairs an edit on the page with the single field that edit should change in the
    // expected style. Every other field, shown or not, must come through unchanged.
    const std::vector<Row> rows = {
        {"untouched", [](LinePropertiesPage&) {}, [](DrawStyle&) {}},
        {"line width", [](LinePropertiesPage& p) { p.lineWidthBox()->setValue(9); },
         [](DrawStyle& s) { s.lineWidth = 9; }},
        {"transparency slider", [](LinePropertiesPage& p) { p.transparencySlider()->setValue(40); },
         [](DrawStyle& s) { s.transparency = 40; }},
        {"no fill", [](LinePropertiesPage& p) { p.fillPicker()->choose(QColor()); },
         [](DrawStyle& s) { s.styleFlags &= ~2; }},
    };
    for (const Row& row : rows) {
        // Each row runs against the rectangle alone and then against all three shapes at once.
        for (size_t count : {size_t(1), size_t(3)}) {
            SCOPED_TRACE(std::string(row.name) + ", shapes: " + std::to_string(count));
            Layout f;
            // The long cast supplies the signed offset that iterator arithmetic needs.
            const std::vector<LayoutShape*> shapes(f.shapes.begin(),
                                                   f.shapes.begin() + long(count));
            std::vector<DrawStyle> expected;
            bool changes = false;
            for (LayoutShape* s : shapes) {
                expected.push_back(s->style());
                row.expect(expected.back());
                // An edit that leaves every style as it was, such as untouched, must record no
                // undo step.
                changes = changes || expected.back() != s->style();
            }
            const std::vector<uint8_t> before = fullState(f.doc);
            ShapePropertiesDialog sheet(shapes);
            ASSERT_NE(sheet.linePage(), nullptr);
            row.edit(*sheet.linePage());
            // accept only closes the sheet; the shapes change when apply writes the values into
            // the document.
            sheet.accept();
            ASSERT_EQ(sheet.result(), QDialog::Accepted);
            sheet.apply(&f.doc);
            for (size_t i = 0; i < shapes.size(); ++i)
                EXPECT_EQ(shapes[i]->style(), expected[i]) << "shape " << i;
            // Any change to one shape or to all three records exactly one step.
            EXPECT_EQ(f.steps(), changes ? 1 : 0);
            if (changes) {
                f.doc.history().undo();
                EXPECT_EQ(fullState(f.doc), before); // one step undoes every shape
            }
        }
    }
}

TEST(PropertySheet, aRefusedValueKeepsTheSheetOpenWithAMessageNamingTheRange) {
    struct Row {
        const char* name;
        std::function<void(LinePropertiesPage&)> edit;
    };
    // The size rows clear the spin boxes' line edits. Every refused value, size or transparency,
    // yields the same 0 to 100 message.
    const std::vector<Row> rows = {
        {"transparency 101", [](LinePropertiesPage& p) { p.transparencyEdit()->setText("101"); }},
        {"transparency -1", [](LinePropertiesPage& p) { p.transparencyEdit()->setText("-1"); }},
        {"transparency text", [](LinePropertiesPage& p) { p.transparencyEdit()->setText("half"); }},
        {"empty line size",
         [](LinePropertiesPage& p) { p.lineWidthBox()->findChild<QLineEdit*>()->setText(""); }},
        {"empty end size",
         [](LinePropertiesPage& p) { p.endSizeBox()->findChild<QLineEdit*>()->setText(""); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Layout f;
        const std::vector<uint8_t> before = fullState(f.doc);
        // The arrow is used so that its end size box, which is disabled on other shapes, takes
        // input.
        ShapePropertiesDialog sheet({f.shapes[1]});
        QStringList messages;
        // Messages are collected here instead of being shown.
        sheet.messageSink = [&messages](const QString& m) { messages << m; };
        row.edit(*sheet.linePage());
        sheet.accept();
        // A refused value leaves the sheet not accepted. apply is never called, and the document's
        // bytes must still match.
        EXPECT_NE(sheet.result(), QDialog::Accepted);
        EXPECT_EQ(messages, QStringList{"Please enter an integer between 0 and 100."});
        EXPECT_EQ(fullState(f.doc), before);
    }
    // The transparency field follows the slider, which steps by 1 and 10.
    Layout f;
    ShapePropertiesDialog sheet({f.shapes[0]});
    QSlider* slider = sheet.linePage()->transparencySlider();
    EXPECT_EQ(slider->singleStep(), 1);
    EXPECT_EQ(slider->pageStep(), 10);
    slider->triggerAction(QAbstractSlider::SliderPageStepAdd);
    // The existing comment's arithmetic implies the rectangle's transparency is 90 when the sheet
    // opens, so one page step reaches 100.
    EXPECT_EQ(sheet.linePage()->transparencyEdit()->text(), "100"); // 90 + 10
    slider->triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_EQ(sheet.linePage()->transparencyEdit()->text(), "99");
    // The field steps the same way from the keyboard.
    QLineEdit* field = sheet.linePage()->transparencyEdit();
    const std::pair<Qt::Key, const char*> keys[] = {
        {Qt::Key_PageDown, "89"}, {Qt::Key_Down, "88"}, {Qt::Key_Up, "89"}, {Qt::Key_PageUp, "99"}};
    for (const auto& [key, text] : keys) {
        QTest::keyClick(field, key);
        EXPECT_EQ(field->text(), text) << key;
    }
    EXPECT_EQ(slider->value(), 99);
}

TEST(PropertySheet, theArrowheadPickersMapEveryIndexToItsCapCodeAndBack) {
    const int codes[] = {16, 20, 241, 242, 19, 18};
    // The begin picker takes index and the end picker takes 5 - index, so the two differ on every
    // run and each of the six codes is written at both ends.
    for (int index = 0; index < 6; ++index) {
        SCOPED_TRACE(index);
        Layout f;
        LayoutShape* arrow = f.shapes[1];
        {
            ShapePropertiesDialog sheet({arrow});
            ASSERT_TRUE(sheet.linePage()->beginStyleBox()->isEnabled());
            ASSERT_TRUE(sheet.linePage()->endSizeBox()->isEnabled());
            sheet.linePage()->beginStyleBox()->setCurrentIndex(index);
            sheet.linePage()->endStyleBox()->setCurrentIndex(5 - index);
            sheet.accept();
            sheet.apply(&f.doc);
        }
        EXPECT_EQ(arrow->style().beginCap, codes[index]);
        EXPECT_EQ(arrow->style().endCap, codes[5 - index]);
        ShapePropertiesDialog reopened({arrow});
        // Reopening maps each stored cap code back to the index it came from.
        EXPECT_EQ(reopened.linePage()->beginStyleBox()->currentIndex(), index);
        EXPECT_EQ(reopened.linePage()->endStyleBox()->currentIndex(), 5 - index);
    }
    // Other shapes keep their arrowhead controls disabled.
    Layout f;
    ShapePropertiesDialog rect({f.shapes[0]});
    // On the rectangle all four arrowhead controls stay disabled.
    for (QWidget* w : std::initializer_list<QWidget*>{
             rect.linePage()->beginStyleBox(), rect.linePage()->endStyleBox(),
             rect.linePage()->beginSizeBox(), rect.linePage()->endSizeBox()})
        EXPECT_FALSE(w->isEnabled());
}

TEST(PropertySheet, aTextShapeGetsTheTextPageAndItsEditIsOneStep) {
    Layout f;
    auto* text =
        static_cast<TextShape*>(f.doc.add(std::make_unique<TextShape>(LayoutRect(0, 20, 60, 0))));
    // These format flags are set directly, not through the page, and confirming must keep them.
    text->setFormatFlags(0x21);
    const std::vector<uint8_t> before = fullState(f.doc);
    ShapePropertiesDialog sheet({text});
    ASSERT_NE(sheet.textPage(), nullptr);
    // A text shape gets the text page in place of the line page.
    EXPECT_EQ(sheet.linePage(), nullptr);
    TextPropertiesPage& page = *sheet.textPage();
    page.textEdit()->setPlainText("Balmora");
    page.fontBox()->setCurrentText("DejaVu Serif");
    page.fontSizeBox()->setValue(18);
    page.styleBox(TextShape::Italic)->setChecked(true);
    page.colorPicker()->choose(QColor(0x33, 0x66, 0x99));
    page.alignmentBox()->setCurrentIndex(0);
    page.trimmingBox()->setCurrentIndex(4);
    sheet.accept();
    // A non-null result from apply accompanies a real change here.
    ASSERT_NE(sheet.apply(&f.doc), nullptr);
    EXPECT_EQ(text->text(), "Balmora");
    EXPECT_EQ(text->fontName(), "DejaVu Serif");
    EXPECT_EQ(text->fontSize(), 18);
    EXPECT_EQ(text->fontStyle(), TextShape::Italic);
    // Here the chosen colour is stored as opaque ARGB, 0xFF336699.
    EXPECT_EQ(text->textColor(), 0xFF336699u);
    EXPECT_EQ(text->alignment(), 0);
    EXPECT_EQ(text->trimming(), 4);
    EXPECT_EQ(text->formatFlags(), 0x21);
    // All seven field edits make a single undo step, and undoing it restores the whole saved
    // state.
    EXPECT_EQ(f.steps(), 1);
    f.doc.history().undo();
    EXPECT_EQ(fullState(f.doc), before);
}

TEST(PropertySheet, theTextPageOpensWithTheKeyboardInItsText) {
    Layout f;
    auto* text =
        static_cast<TextShape*>(f.doc.add(std::make_unique<TextShape>(LayoutRect(0, 20, 60, 0))));
    ShapePropertiesDialog sheet({text});
    sheet.show();
    // Focus is only checked once the window is active, since a hidden dialog has no focus widget.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
    QWidget* focus = QApplication::focusWidget();
    ASSERT_EQ(focus, sheet.textPage()->textEdit());
    // What is typed replaces the shape's text.
    QTest::keyClicks(focus, QStringLiteral("Ald-ruhn"));
    EXPECT_EQ(sheet.textPage()->textEdit()->toPlainText(), QStringLiteral("Ald-ruhn"));
}

TEST(EffectDialog, itsChoicesRoundTripThroughSaveAndReopen) {
    struct Row {
        const char* name;
        std::function<void(FillEffectsDialog&)> choose;
        std::function<void(const DrawStyle&)> check;
    };
    const std::vector<Row> rows = {
        {"radial gradient",
         [](FillEffectsDialog& d) {
             // Each row picks its tab and finds controls by object name, much as a user would
             // click through them.
             d.tabs()->setCurrentIndex(FillEffectsDialog::GradientTab);
             d.findChild<QRadioButton*>("gradientRadial")->setChecked(true);
             d.findChild<QCheckBox*>("gradientFromCenter")->setChecked(true);
             d.findChild<ColorPicker*>("gradientColor1")->choose(QColor(255, 0, 0));
             d.findChild<ColorPicker*>("gradientColor2")->choose(QColor(0, 0, 255));
         },
         [](const DrawStyle& s) {
             EXPECT_EQ(s.fillKind, RadialFill);
             EXPECT_EQ(s.gradientFromCenter, 1);
             // The first gradient colour keeps the rectangle's fill alpha, 0x40. The second
             // colour's alpha is not checked, only its low 24 bits.
             EXPECT_EQ(s.fillColor, 0x40FF0000u); // a chosen colour keeps the slot's alpha
             EXPECT_EQ(s.fillColor2 & 0xFFFFFFu, 0x0000FFu);
         }},
        {"linear gradient",
         [](FillEffectsDialog& d) {
             d.tabs()->setCurrentIndex(FillEffectsDialog::GradientTab);
             d.findChild<QRadioButton*>("gradientLinear")->setChecked(true);
             d.findChild<QComboBox*>("gradientDirection")->setCurrentIndex(3);
         },
         [](const DrawStyle& s) {
             EXPECT_EQ(s.fillKind, LinearFill);
             EXPECT_EQ(s.fillGradientMode, 3);
         }},
        {"pattern",
         [](FillEffectsDialog& d) {
             d.tabs()->setCurrentIndex(FillEffectsDialog::PatternTab);
             // The row index in the hatch list is stored directly as the hatch style, so row 17
             // gives 17.
             d.findChild<QListWidget*>("hatchList")->setCurrentRow(17);
             d.findChild<ColorPicker*>("hatchForeground")->choose(QColor(0, 0, 128));
             d.findChild<ColorPicker*>("hatchBackground")->choose(QColor(255, 255, 0));
         },
         [](const DrawStyle& s) {
             EXPECT_EQ(s.fillKind, HatchFill);
             EXPECT_EQ(s.hatchStyle, 17);
             EXPECT_EQ(s.fillColor, 0x40000080u);
             EXPECT_EQ(s.fillColor2, 0xFFFFFF00u);
         }},
        {"picture",
         [](FillEffectsDialog& d) {
             d.tabs()->setCurrentIndex(FillEffectsDialog::PictureTab);
             d.findChild<QLineEdit*>("pictureFile")->setText("textures/sand.png");
             d.findChild<QComboBox*>("pictureMode")->setCurrentIndex(3);
             d.findChild<QCheckBox*>("pictureStretch")->setChecked(true);
         },
         [](const DrawStyle& s) {
             EXPECT_EQ(s.fillKind, PictureFill);
             EXPECT_EQ(s.pictureFile, "textures/sand.png");
             EXPECT_EQ(s.pictureMode, 3);
             EXPECT_EQ(s.pictureStretch, 1);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Layout f;
        LayoutShape* rect = f.shapes[0];
        ShapePropertiesDialog sheet({rect});
        // The hook stands in for the modal effect dialog. It runs the row's choices and returns
        // the dialog's result as the new fill.
        sheet.linePage()->effectPrompt = [&row](const DrawStyle& style) {
            FillEffectsDialog dialog(style);
            row.choose(dialog);
            // The sample shows the choice as it is made.
            EXPECT_EQ(dialog.sample()->drawStyle(), dialog.effect());
            dialog.accept();
            return std::optional<DrawStyle>(dialog.effect());
        };
        // Emitting the picker's signal runs the hook, just as the Fill Effects entry of the picker
        // would.
        emit sheet.linePage()->fillPicker()->effectsRequested();
        sheet.accept();
        sheet.apply(&f.doc);
        row.check(rect->style());
        // Choosing an effect sets style flag bit 2, the same bit the no fill row clears.
        EXPECT_TRUE(rect->style().styleFlags & 2);

        // The scratch file is deleted as soon as it has been reloaded.
        const std::string path = (scratchPath("vekr-effect-") += ".lay").string();
        std::string error;
        ASSERT_TRUE(LayoutFile::saveDocument(f.doc, path, &error)) << error;
        LayoutDocument reopened;
        ASSERT_TRUE(LayoutFile::load(path, reopened, &error)) << error;
        std::filesystem::remove(path);
        // All three shapes survive the round trip, and the rectangle is still first.
        ASSERT_EQ(reopened.objectCount(), 3);
        EXPECT_EQ(reopened.objects()[0]->style(), rect->style());
        row.check(reopened.objects()[0]->style());
        // Reopening the dialog on the saved shape shows the same choice.
        FillEffectsDialog again(reopened.objects()[0]->style());
        // A dialog opened on a saved style and left untouched returns that style unchanged.
        EXPECT_EQ(again.effect(), reopened.objects()[0]->style());
    }
}
