/*
 * Carries out the Format toolbar commands: colours, line width, dash style, arrow heads and font.
 * Each command picks its shapes from the view's selection, taking only text shapes for text colour
 * and font, and builds a StyleStep. It then passes the step to doStyleAction, which repaints the
 * shapes, performs the step in the document's history and repaints them again.
 */
#include "layout/editing/formatcommands.h"

#include "layout/editing/toolcontext.h"
#include "layout/editing/undosteps.h"
#include "layout/model/layoutdocument.h"
#include "layout/model/textshape.h"

#include <memory>
#include <vector>

namespace FormatCommands {

namespace {

// Filters the selection with a dynamic_cast to TextShape and keeps the selection's order.
std::vector<LayoutShape*> textShapes(const ToolContext& view) {
    std::vector<LayoutShape*> texts;
    for (LayoutShape* o : view.selection())
        if (dynamic_cast<TextShape*>(o))
            texts.push_back(o);
    return texts;
}

/// Does the action over its shapes as one step; each shape is repainted
/// before (its old area) and after (a wider line or arrow needs more).
void doStyleAction(ToolContext& view, std::unique_ptr<StyleStep> action) {
    // The list is copied before the step is moved into the history, because action is empty after
    // the move.
    const std::vector<LayoutShape*> shapes = action->shapes();
    for (LayoutShape* o : shapes)
        view.repaintShape(*o);
    action->document()->history().perform(std::move(action));
    for (LayoutShape* o : shapes)
        view.repaintShape(*o);
}

} // namespace

uint32_t opaqueArgb(uint32_t colorRef) {
    // Example: 0x00336699 gives r 0x99, g 0x66 and b 0x33, so the result is 0xFF996633; the top
    // byte of the input is ignored.
    const uint32_t r = colorRef & 0xFF;
    const uint32_t g = (colorRef >> 8) & 0xFF;
    const uint32_t b = (colorRef >> 16) & 0xFF;
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}

bool canFormat(const ToolContext& view) {
    return view.document() && !view.selection().empty();
}

int itemCount(Picker picker) {
    switch (picker) {
    case Picker::LineWidth:
        return kLineWidthItems;
    case Picker::LineStyle:
        return kLineStyleItems;
    case Picker::StartArrow:
    case Picker::EndArrow:
        return kArrowItems;
    }
    // Reached only for a value outside the enum; with 0 items, applyPickerItem rejects every
    // index.
    return 0;
}

bool applyColor(ToolContext& view, ColorButton button, uint32_t colorRef) {
    if (!canFormat(view))
        return false;
    // The switch overwrites this initial value for each of the three buttons.
    UndoStep::Kind kind = UndoStep::Kind::LineColor;
    std::vector<LayoutShape*> shapes = view.selection();
    switch (button) {
    case ColorButton::Line:
        kind = UndoStep::Kind::LineColor;
        break;
    case ColorButton::Fill:
        kind = UndoStep::Kind::FillColor;
        break;
    case ColorButton::Text:
        kind = UndoStep::Kind::TextColor;
        shapes = textShapes(view);
        break;
    }
    // Text colour with no text shape selected ends here, and no step is created.
    if (shapes.empty())
        return false;
    doStyleAction(view,
                  std::make_unique<ColorStep>(view.document(), kind, shapes, opaqueArgb(colorRef)));
    return true;
}

bool applyPickerItem(ToolContext& view, Picker picker, int index) {
    // The bounds come from itemCount: line width and line style accept indexes 0..8.
    if (!canFormat(view) || index < 0 || index >= itemCount(picker))
        return false;
    LayoutDocument* doc = view.document();
    const std::vector<LayoutShape*>& shapes = view.selection();
    std::unique_ptr<StyleStep> action;
    switch (picker) {
    case Picker::LineWidth:
        action = std::make_unique<LineWidthStep>(doc, shapes, index);
        break;
    case Picker::LineStyle:
        action = std::make_unique<DashStyleStep>(doc, shapes, index);
        break;
    case Picker::StartArrow:
    case Picker::EndArrow:
        // Both arrow pickers share one step type, told apart by the line end it changes; the index
        // becomes a cap code through ShapeProperties::capCodeOfIndex.
        action = std::make_unique<ArrowHeadStep>(
            doc,
            picker == Picker::StartArrow ? LayoutShape::LineEnd::Start : LayoutShape::LineEnd::End,
            shapes, ShapeProperties::capCodeOfIndex(index));
        break;
    }
    if (!action)
        return false;
    doStyleAction(view, std::move(action));
    return true;
}

bool applyFont(ToolContext& view, const std::optional<std::string>& name, std::optional<int> size) {
    // At least one of name or size must be given.
    if (!view.document() || (!name && !size))
        return false;
    const std::vector<LayoutShape*> texts = textShapes(view);
    if (texts.empty())
        return false;
    doStyleAction(view, std::make_unique<FontStep>(view.document(), texts, name, size));
    return true;
}

} // namespace FormatCommands
