// The Format toolbar's commands over a selection, driven without a window:
// each choice changes every selected shape as one undo step.

#include "headlessview.h"

#include "layout/editing/formatcommands.h"
#include "layout/model/boxshape.h"
#include "layout/model/polyshape.h"
#include "layout/model/textshape.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

/// A rectangle, an arrow, a polygon and a text shape, all selected.
struct Selected {
    // Owns the document that holds the shapes, so the raw shape pointers below live only as long
    // as this fixture.
    HeadlessView view;
    BoxShape* rect;
    BoxShape* arrow;
    PolyShape* poly;
    TextShape* text;
    // Each shape's look, taken as it is selected and compared index by index with looks(). This
    // relies on objects() listing the shapes in the order they were added.
    std::vector<ShapeLook> before;

    Selected() {
        LayoutDocument& d = view.doc();
        // The cast holds because add returns the shape it just took ownership of.
        rect = static_cast<BoxShape*>(
            d.add(std::make_unique<BoxShape>(LayoutRect(-100, 100, -50, 50))));
        auto a = std::make_unique<BoxShape>(LayoutRect(0, 0, 60, -40));
        // The arrow is a BoxShape with its shape set, so colour and cap commands must reach a
        // plain box and an arrow alike.
        a->setShape(BoxShape::Arrow);
        arrow = static_cast<BoxShape*>(d.add(std::move(a)));
        auto p = std::make_unique<PolyShape>();
        p->setPoints({{0, 0}, {40, 0}, {40, 40}});
        poly = static_cast<PolyShape*>(d.add(std::move(p)));
        text = static_cast<TextShape*>(
            d.add(std::make_unique<TextShape>(LayoutRect(50, -50, 150, -100))));
        // Selecting with add set to true builds up a selection of all four shapes.
        for (const auto& o : d.objects()) {
            view.select(o.get(), true);
            before.push_back(ShapeLook::of(*o));
        }
    }
    std::vector<LayoutShape*> shapes() const { return {rect, arrow, poly, text}; }
    std::vector<ShapeLook> looks() const {
        std::vector<ShapeLook> l;
        for (LayoutShape* o : shapes())
            l.push_back(ShapeLook::of(*o));
        return l;
    }
};

} // namespace

// A colour reference keeps red in its low byte, while ARGB keeps blue there. For example,
// 0x00332211 becomes 0xFF112233: the three colour bytes are reversed and alpha is set to 0xFF.
TEST(FormatCommands, colourReferenceBecomesOpaqueArgb) {
    EXPECT_EQ(FormatCommands::opaqueArgb(0x00000000), 0xFF000000u);
    EXPECT_EQ(FormatCommands::opaqueArgb(0x00332211), 0xFF112233u);
    EXPECT_EQ(FormatCommands::opaqueArgb(0x000000FF), 0xFFFF0000u); // red
    EXPECT_EQ(FormatCommands::opaqueArgb(0x00FF0000), 0xFF0000FFu); // blue
    // Whatever sits in the top byte of a colour reference is not alpha.
    EXPECT_EQ(FormatCommands::opaqueArgb(0x7F00FF00), 0xFF00FF00u);
}

// A single applyColor call on the four-shape selection must add exactly one undo step and store
// 0x00204080 as 0xFF804020. For Text, only the text shape changes and the others keep their
// earlier looks. Undo then restores every look and redo reapplies the colour.
TEST(FormatCommands, colourButtonsColourEverySelectedShapeAndUndoInOneStep) {
    using FormatCommands::ColorButton;
    struct Case {
        ColorButton button;
        std::function<uint32_t(const LayoutShape&)> colour;
        bool textOnly;
    };
    const Case cases[] = {
        {ColorButton::Line, [](const LayoutShape& o) { return o.style().lineColor; }, false},
        {ColorButton::Fill, [](const LayoutShape& o) { return o.style().fillColor; }, false},
        {ColorButton::Text,
         [](const LayoutShape& o) { return static_cast<const TextShape&>(o).textColor(); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.button));
        Selected f;
        ASSERT_TRUE(FormatCommands::applyColor(f.view, c.button, 0x00204080));
        ASSERT_EQ(f.view.doc().history().undoCount(), 1);
        const std::vector<LayoutShape*> shapes = f.shapes();
        for (size_t i = 0; i < shapes.size(); ++i) {
            if (c.textOnly && shapes[i] != f.text) {
                EXPECT_EQ(ShapeLook::of(*shapes[i]), f.before[i]);
            } else {
                EXPECT_EQ(c.colour(*shapes[i]), 0xFF804020u);
            }
            // Line colour must also switch bit 1 of styleFlags on for every shape, and fill colour
            // bit 2.
            if (c.button == ColorButton::Line) {
                EXPECT_TRUE(shapes[i]->style().styleFlags & 1);
            }
            if (c.button == ColorButton::Fill) {
                EXPECT_TRUE(shapes[i]->style().styleFlags & 2);
            }
        }
        f.view.doc().history().undo();
        EXPECT_EQ(f.looks(), f.before);
        f.view.doc().history().redo();
        for (LayoutShape* o : shapes) {
            if (!c.textOnly || o == f.text) {
                EXPECT_EQ(c.colour(*o), 0xFF804020u);
            }
        }
    }
}

// Line width and dash style store the picker index itself. The arrow pickers map indices 0 to 5 to
// cap codes 16, 20, 241, 242, 19 and 18. After one undo every look matches and nothing remains to
// undo, so each pick is a single step.
TEST(FormatCommands, pickerItemsSetTheirFieldOnEverySelectedShape) {
    using FormatCommands::Picker;
    const auto width = [](const LayoutShape& o) { return int(o.style().lineWidth); };
    const auto dash = [](const LayoutShape& o) { return int(o.style().dashStyle); };
    const auto start = [](const LayoutShape& o) { return int(o.style().beginCap); };
    const auto end = [](const LayoutShape& o) { return int(o.style().endCap); };
    struct Case {
        Picker picker;
        int index;
        std::function<int(const LayoutShape&)> field;
        int expected;
    };
    const Case cases[] = {
        {Picker::LineWidth, 0, width, 0},    {Picker::LineWidth, 3, width, 3},
        {Picker::LineWidth, 8, width, 8},    {Picker::LineStyle, 0, dash, 0},
        {Picker::LineStyle, 4, dash, 4},     {Picker::StartArrow, 0, start, 16},
        {Picker::StartArrow, 1, start, 20},  {Picker::StartArrow, 2, start, 241},
        {Picker::StartArrow, 3, start, 242}, {Picker::StartArrow, 4, start, 19},
        {Picker::StartArrow, 5, start, 18},  {Picker::EndArrow, 0, end, 16},
        {Picker::EndArrow, 2, end, 241},     {Picker::EndArrow, 5, end, 18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.picker) << " item " << c.index);
        Selected f;
        ASSERT_TRUE(FormatCommands::applyPickerItem(f.view, c.picker, c.index));
        for (LayoutShape* o : f.shapes())
            EXPECT_EQ(c.field(*o), c.expected);
        f.view.doc().history().undo();
        EXPECT_EQ(f.looks(), f.before);
        EXPECT_FALSE(f.view.doc().history().canUndo());
    }
}

// Indices below 0, or from 9 for width and style and from 6 for the arrows, make applyPickerItem
// return false with no change and no step.
TEST(FormatCommands, itemsOutsideThePickersAndAnEmptySelectionChangeNothing) {
    using FormatCommands::Picker;
    const std::pair<Picker, int> outside[] = {
        {Picker::LineWidth, -1}, {Picker::LineWidth, 9},  {Picker::LineStyle, -1},
        {Picker::LineStyle, 9},  {Picker::StartArrow, 6}, {Picker::EndArrow, -1},
        {Picker::EndArrow, 6},
    };
    for (const auto& [picker, index] : outside) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(picker) << " item " << index);
        Selected f;
        EXPECT_FALSE(FormatCommands::applyPickerItem(f.view, picker, index));
        EXPECT_EQ(f.looks(), f.before);
        EXPECT_FALSE(f.view.doc().history().canUndo());
    }
    Selected f;
    // A null shape with add set to false clears the selection and selects nothing.
    f.view.select(nullptr, false);
    EXPECT_FALSE(FormatCommands::applyColor(f.view, FormatCommands::ColorButton::Fill, 0xFF));
    EXPECT_FALSE(FormatCommands::applyPickerItem(f.view, Picker::LineWidth, 3));
    EXPECT_EQ(f.looks(), f.before);
    EXPECT_FALSE(f.view.doc().history().canUndo());
}

// The first applyFont records a Font step. Passing nullopt as the name keeps "Courier" and changes
// only the size, and undo(2) returns to the starting looks. With only the rectangle selected,
// neither the font nor the text colour has a target, so both fail and add no step.
TEST(FormatCommands, fontBoxesChangeOnlyTheSelectedTextShapes) {
    Selected f;
    ASSERT_TRUE(FormatCommands::applyFont(f.view, std::string("Courier"), 20));
    EXPECT_EQ(f.text->fontName(), "Courier");
    EXPECT_EQ(f.text->fontSize(), 20);
    EXPECT_EQ(f.view.doc().history().top()->kind(), UndoStep::Kind::Font);
    ASSERT_TRUE(FormatCommands::applyFont(f.view, std::nullopt, 36));
    EXPECT_EQ(f.text->fontName(), "Courier");
    EXPECT_EQ(f.text->fontSize(), 36);
    f.view.doc().history().undo(2);
    EXPECT_EQ(f.looks(), f.before);

    // Without a text shape in the selection there is nothing to change.
    f.view.select(f.rect, false);
    EXPECT_FALSE(FormatCommands::applyFont(f.view, std::string("Courier"), 20));
    EXPECT_FALSE(FormatCommands::applyColor(f.view, FormatCommands::ColorButton::Text, 0));
    EXPECT_FALSE(f.view.doc().history().canUndo());
}
