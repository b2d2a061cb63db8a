#include "layout/editing/formatcommands.h"

#include "layout/editing/toolcontext.h"
#include "layout/editing/undohistory.h"
#include "layout/model/layoutdocument.h"
#include "layout/model/textshape.h"

#include <memory>
#include <vector>

namespace FormatCommands {

namespace {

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
    const std::vector<LayoutShape*> shapes = action->shapes();
    for (LayoutShape* o : shapes)
        view.repaintShape(*o);
    view.finishPending();
    view.undoManager().doAction(std::move(action));
    for (LayoutShape* o : shapes)
        view.repaintShape(*o);
}

} // namespace

uint32_t opaqueArgb(uint32_t colorRef) {
    const uint32_t r = colorRef & 0xFF;
    const uint32_t g = (colorRef >> 8) & 0xFF;
    const uint32_t b = (colorRef >> 16) & 0xFF;
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}

bool canFormat(const ToolContext& view) {
    return view.document() && !view.selection().empty();
}

bool applyColor(ToolContext& view, int button, uint32_t colorRef) {
    if (!canFormat(view))
        return false;
    int kind = 0;
    std::vector<LayoutShape*> shapes = view.selection();
    switch (button) {
    case kLineColor:
        kind = UndoStep::LineColorKind;
        break;
    case kFillColor:
        kind = UndoStep::FillColorKind;
        break;
    case kTextColor:
        kind = UndoStep::TextColorKind;
        shapes = textShapes(view);
        break;
    default:
        return false;
    }
    if (shapes.empty())
        return false;
    doStyleAction(view,
                  std::make_unique<ColorStep>(view.document(), kind, shapes, opaqueArgb(colorRef)));
    return true;
}

bool applyPickerItem(ToolContext& view, int itemId) {
    if (!canFormat(view))
        return false;
    LayoutDocument* doc = view.document();
    const std::vector<LayoutShape*>& shapes = view.selection();
    std::unique_ptr<StyleStep> action;
    if (itemId >= kLineWidthItem && itemId < kLineWidthItem + kLineWidthItems)
        action = std::make_unique<LineWidthStep>(doc, shapes, itemId - kLineWidthItem);
    else if (itemId >= kLineStyleItem && itemId < kLineStyleItem + kLineStyleItems)
        action = std::make_unique<DashStyleStep>(doc, shapes, itemId - kLineStyleItem);
    else if (itemId >= kStartArrowItem && itemId < kStartArrowItem + kArrowItems)
        action = std::make_unique<ArrowHeadStep>(
            doc, UndoStep::BeginArrowKind, shapes,
            ShapeProperties::capCodeOfIndex(itemId - kStartArrowItem));
    else if (itemId >= kEndArrowItem && itemId < kEndArrowItem + kArrowItems)
        action = std::make_unique<ArrowHeadStep>(
            doc, UndoStep::EndArrowKind, shapes,
            ShapeProperties::capCodeOfIndex(itemId - kEndArrowItem));
    if (!action)
        return false;
    doStyleAction(view, std::move(action));
    return true;
}

bool applyFont(ToolContext& view, const std::optional<std::string>& name, std::optional<int> size) {
    if (!view.document() || (!name && !size))
        return false;
    const std::vector<LayoutShape*> texts = textShapes(view);
    if (texts.empty())
        return false;
    doStyleAction(view, std::make_unique<FontStep>(view.document(), texts, name, size));
    return true;
}

} // namespace FormatCommands
