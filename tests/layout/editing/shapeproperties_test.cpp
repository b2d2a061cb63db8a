// What the "Properties" sheet writes into shapes, without its widgets: the
// cap picker mapping, the fields a page changed, and one undo step per edit.

#include "layout/editing/shapeproperties.h"
#include "layout/editing/undosteps.h"
#include "layout/file/layoutfile.h"
#include "layout/model/boxshape.h"
#include "layout/model/layoutdocument.h"
#include "layout/model/polyshape.h"
#include "layout/model/textshape.h"
#include "layout/render/shapepainter.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <functional>
#include <memory>
#include <vector>

using namespace ShapeProperties;

namespace {

// Encodes the whole document, so two states compare equal only when every saved field matches. A
// failed encode fails the calling test with the error text.
std::vector<uint8_t> fullState(const LayoutDocument& doc) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(LayoutFile::encode(doc, bytes, &error)) << error;
    return bytes;
}

/// Three shapes whose styles differ in every field, the unshown ones too.
struct Shapes {
    // Owns the shapes; all holds pointers to them in the order rect, arrow, poly.
    LayoutDocument doc;
    std::vector<LayoutShape*> all;

    Shapes() {
        auto rect = std::make_unique<BoxShape>(LayoutRect(0, 40, 40, 0));
        auto arrow = std::make_unique<BoxShape>(LayoutRect(50, 40, 90, 0));
        arrow->setShape(BoxShape::Arrow);
        auto poly = std::make_unique<PolyShape>();
        poly->setPoints({{0, 0}, {30, 0}, {30, 30}});
        // This style sets fields that no page edit touches. An edit that rewrote the whole style
        // instead of only the changed fields would overwrite them and fail the comparison.
        DrawStyle a;
        a.styleFlags = 7;
        a.fillKind = PictureFill;
        a.pictureFile = "stone.png";
        a.pictureMode = 3;
        a.pictureStretch = 1;
        a.dashCap = 3;
        a.penFillKind = 4;
        a.extraStyle = 9;
        a.fillColor2 = 0x80112233;
        a.lineColor2 = 0xFF445566;
        a.penGradientMode = 2;
        a.hatchStyle = 5;
        a.transparency = 30;
        rect->setStyle(a);
        DrawStyle b;
        b.styleFlags = 4; // neither outline nor fill
        b.fillKind = HatchFill;
        b.hatchStyle = 40;
        b.fillColor = 0x7F00FF00;
        b.pictureFile = "moss.png";
        b.beginCap = 18;
        b.endCap = 20;
        b.lineWidth = 6;
        b.gradientFromCenter = 1;
        arrow->setStyle(b);
        DrawStyle c;
        c.fillKind = RadialFill;
        c.dashStyle = 3;
        c.lineColor = 0x40ABCDEF;
        poly->setStyle(c);
        // add takes ownership and returns the stored shape, which is why all can keep raw
        // pointers.
        all = {doc.add(std::move(rect)), doc.add(std::move(arrow)), doc.add(std::move(poly))};
    }
};

/// One edit on the page and what it does to any shape's style.
struct EditRow {
    // edit runs on a LinePage, and expect applies the same change to a copy of a shape's style,
    // giving the style that shape must end with.
    const char* name;
    std::function<void(LinePage&)> edit;
    std::function<void(DrawStyle&)> expect;
};

// The rows cover no edit, each page setter, and the two effect kinds. Each expect writes only the
// fields its edit should touch, so any other change shows as a mismatch.
const std::vector<EditRow>& editRows() {
    static const std::vector<EditRow> rows = {
        {"nothing", [](LinePage&) {}, [](DrawStyle&) {}},
        {"transparency", [](LinePage& p) { p.setTransparency(75); },
         [](DrawStyle& s) { s.transparency = 75; }},
        {"line colour", [](LinePage& p) { p.chooseLineColor(0x102030); },
         [](DrawStyle& s) {
             // A chosen colour gains alpha 0xFF and turns outline bit 1 on. Choosing none only
             // clears bit 1 and keeps the old colour value.
             s.lineColor = 0xFF102030;
             s.styleFlags |= 1;
         }},
        {"no line colour", [](LinePage& p) { p.chooseLineColor(std::nullopt); },
         [](DrawStyle& s) { s.styleFlags &= ~1; }},
        {"fill colour", [](LinePage& p) { p.chooseFillColor(0xA0B0C0); },
         [](DrawStyle& s) {
             // A fill colour also forces the solid fill kind and turns fill bit 2 on.
             s.fillColor = 0xFFA0B0C0;
             s.fillKind = SolidFill;
             s.styleFlags |= 2;
         }},
        {"no fill colour", [](LinePage& p) { p.chooseFillColor(std::nullopt); },
         [](DrawStyle& s) { s.styleFlags &= ~2; }},
        {"width and dash",
         [](LinePage& p) {
             p.setLineWidth(12);
             p.setDashStyle(4);
         },
         [](DrawStyle& s) {
             s.lineWidth = 12;
             s.dashStyle = 4;
         }},
        {"arrowheads",
         [](LinePage& p) {
             p.setBeginCapIndex(3);
             p.setEndCapIndex(0);
             p.setBeginArrowSize(7);
             p.setEndArrowSize(0);
         },
         [](DrawStyle& s) {
             // Picker indices 3 and 0 become cap codes 242 and 16 through the cap mapping, and the
             // arrow sizes, 0 included, are copied as given.
             s.beginCap = 242;
             s.endCap = 16;
             s.beginArrowSize = 7;
             s.endArrowSize = 0;
         }},
        {"hatch effect",
         [](LinePage& p) {
             // The effect starts from the page's current style. Only the fields of the hatch kind
             // may be written: kind, hatch style and both fill colours.
             DrawStyle e = p.current();
             e.fillKind = HatchFill;
             e.hatchStyle = 17;
             e.fillColor = 0xFF000080;
             e.fillColor2 = 0xFFFFFF00;
             e.pictureFile = "ignored.png"; // not a hatch field
             p.chooseEffect(e);
         },
         [](DrawStyle& s) {
             s.fillKind = HatchFill;
             s.hatchStyle = 17;
             s.fillColor = 0xFF000080;
             s.fillColor2 = 0xFFFFFF00;
             s.styleFlags |= 2;
         }},
        {"picture effect",
         [](LinePage& p) {
             // For a picture effect the file, mode and stretch are written, and the fill bit is
             // turned on as for a hatch.
             DrawStyle e = p.current();
             e.fillKind = PictureFill;
             e.pictureFile = "sand.png";
             e.pictureMode = 4;
             e.pictureStretch = 0;
             e.fillColor = 0xFF123456; // not a picture field
             p.chooseEffect(e);
         },
         [](DrawStyle& s) {
             s.fillKind = PictureFill;
             s.pictureFile = "sand.png";
             s.pictureMode = 4;
             s.pictureStretch = 0;
             s.styleFlags |= 2;
         }},
    };
    return rows;
}

} // namespace

// Indices 0 to 5 and their codes map one to one both ways. An index outside that range maps to
// code 16 and an unknown code to index 0, so an unknown cap shows as the first picker item.
TEST(CapMapping, pickerIndexAndCapCodeMapBothWays) {
    const std::vector<std::pair<int, int>> table = {{0, 16},  {1, 20}, {2, 241},
                                                    {3, 242}, {4, 19}, {5, 18}};
    for (const auto& [index, code] : table) {
        EXPECT_EQ(capCodeOfIndex(index), code) << index;
        EXPECT_EQ(capIndexOfCode(code), index) << code;
    }
    for (int index : {-1, 6, 7, 100})
        EXPECT_EQ(capCodeOfIndex(index), 16) << index;
    for (int code : {0, 1, 17, 21, 240, 243, 255, 61465})
        EXPECT_EQ(capIndexOfCode(code), 0) << code;
}

// Each row runs on one shape and then on all three. The page is seeded from the first shape only,
// yet every shape must keep its own values apart from the edited fields, which delta() carries.
TEST(LinePage, confirmingWritesOnlyTheEditedFieldsIntoOneShapeOrSeveral) {
    for (const EditRow& row : editRows()) {
        for (size_t count : {size_t(1), size_t(3)}) {
            SCOPED_TRACE(std::string(row.name) + ", shapes: " + std::to_string(count));
            Shapes f;
            const std::vector<LayoutShape*> shapes(f.all.begin(), f.all.begin() + long(count));
            std::vector<DrawStyle> expected;
            for (LayoutShape* s : shapes) {
                expected.push_back(s->style());
                row.expect(expected.back());
            }
            // isArrow tells the page whether the first shape is an arrow; the three-shape run
            // still starts from the rectangle.
            LinePage page(shapes.front()->style(), isArrow(*shapes.front()));
            row.edit(page);
            applyStyle(&f.doc, shapes, page.delta());
            for (size_t i = 0; i < shapes.size(); ++i)
                EXPECT_EQ(shapes[i]->style(), expected[i]) << "shape " << i;
        }
    }
}

// Three edits applied to three shapes must form one MultiProperties step. Undo restores every
// encoded byte and clears the modified flag, and redo gives back the exact after state.
TEST(LinePage, anEditOfSeveralShapesUndoesAndRedoesInOneStep) {
    Shapes f;
    const std::vector<uint8_t> before = fullState(f.doc);
    LinePage page(f.all.front()->style());
    page.chooseLineColor(0x00FF00);
    page.setTransparency(5);
    page.setEndCapIndex(4);
    ASSERT_NE(applyStyle(&f.doc, f.all, page.delta()), nullptr);
    const std::vector<uint8_t> after = fullState(f.doc);
    UndoHistory& history = f.doc.history();
    ASSERT_EQ(history.undoCount(), 1);
    EXPECT_EQ(history.top()->kind(), UndoStep::Kind::MultiProperties);
    EXPECT_TRUE(f.doc.isModified());
    f.doc.history().undo();
    EXPECT_EQ(fullState(f.doc), before);
    EXPECT_FALSE(f.doc.isModified());
    f.doc.history().redo();
    EXPECT_EQ(fullState(f.doc), after);
}

// Setting a field to the value it already has counts as no change: applyStyle returns null,
// records no step and leaves the document unmodified.
TEST(LinePage, anEditThatChangesNothingLeavesNoStep) {
    Shapes f;
    LinePage page(f.all.front()->style());
    page.setTransparency(f.all.front()->style().transparency); // touched, same value
    EXPECT_EQ(applyStyle(&f.doc, {f.all.front()}, page.delta()), nullptr);
    EXPECT_EQ(f.doc.history().undoCount(), 0);
    EXPECT_FALSE(f.doc.isModified());
}

TEST(LinePage, noLineColourHidesTheOutlineAndAColourShowsItAgain) {
    Shapes f;
    LayoutShape* rect = f.all.front();
    DrawStyle s = rect->style();
    s.styleFlags = 5; // outline, no fill
    s.lineColor = 0xFF000000;
    s.lineWidth = 2;
    rect->setStyle(s);
    // The rectangle (0..40 both ways) painted at one pixel per unit; the
    // outline crosses pixel (20, 1), the inside (20, 20) stays white.
    auto outlineShown = [rect] {
        QImage image(50, 50, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        // Flips y so that layout y 40 lands on pixel row 0 and y 0 on row 40, putting the
        // rectangle's top edge at the top of the image.
        p.setTransform(QTransform(1, 0, 0, -1, 0, 40));
        ShapePainter().draw(p, *rect);
        p.end();
        EXPECT_EQ(image.pixel(20, 20), QColor(Qt::white).rgb());
        // Reports whether the top-edge pixel is no longer white. The centre is asserted white on
        // every call, since fill stays off.
        return image.pixel(20, 0) != QColor(Qt::white).rgb();
    };
    ASSERT_TRUE(outlineShown());

    LinePage hide(rect->style());
    // While the outline is on, the page shows the line colour without alpha (0xFF000000 as
    // 0x000000). Once bit 1 is cleared it shows nullopt.
    EXPECT_EQ(hide.lineColor(), std::optional<uint32_t>(0x000000));
    hide.chooseLineColor(std::nullopt);
    applyStyle(&f.doc, {rect}, hide.delta());
    EXPECT_EQ(rect->style().styleFlags & 1, 0);
    EXPECT_FALSE(outlineShown());

    LinePage show(rect->style());
    EXPECT_EQ(show.lineColor(), std::nullopt);
    // Choosing blue sets bit 1 again and stores 0xFF0000FF, and the two applies leave two separate
    // undo steps.
    show.chooseLineColor(0x0000FF);
    applyStyle(&f.doc, {rect}, show.delta());
    EXPECT_EQ(rect->style().styleFlags & 1, 1);
    EXPECT_EQ(rect->style().lineColor, 0xFF0000FFu);
    EXPECT_TRUE(outlineShown());
    EXPECT_EQ(f.doc.history().undoCount(), 2);
}

// applyText writes every TextValues field in one Properties step. The format flags set beforehand
// must survive, and comparing encoded bytes after undo shows that nothing else moved.
TEST(TextValues, aTextEditIsOneUndoStep) {
    LayoutDocument doc;
    auto* text =
        static_cast<TextShape*>(doc.add(std::make_unique<TextShape>(LayoutRect(0, 20, 60, 0))));
    text->setTrimming(3);
    text->setFormatFlags(0x21);
    const std::vector<uint8_t> before = fullState(doc);
    TextValues v = TextValues::of(*text);
    v.text = "Ald'ruhn\nroad";
    v.fontName = "DejaVu Serif";
    v.fontSize = 20;
    v.fontStyle = TextShape::Bold | TextShape::Underline;
    v.textColor = 0xFF336699;
    v.alignment = 2;
    ASSERT_NE(applyText(&doc, *text, v), nullptr);
    EXPECT_EQ(TextValues::of(*text), v);
    EXPECT_EQ(text->formatFlags(), 0x21); // not on the page
    ASSERT_EQ(doc.history().undoCount(), 1);
    EXPECT_EQ(doc.history().top()->kind(), UndoStep::Kind::Properties);
    doc.history().undo();
    EXPECT_EQ(fullState(doc), before);
    doc.history().redo();
    EXPECT_EQ(TextValues::of(*text), v);
    // The same values again change nothing and add no step.
    EXPECT_EQ(applyText(&doc, *text, v), nullptr);
    EXPECT_EQ(doc.history().undoCount(), 1);
}
