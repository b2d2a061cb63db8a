/*
 * Applies colour, line, arrow and font changes from the format controls to the shapes selected in
 * a ToolView. Each apply function checks that there is a document and something to change, builds
 * one CStyleAction subclass over the chosen shapes and passes it to doStyleAction. doStyleAction
 * repaints the shapes, finishes pending work, hands the action to the undo manager and repaints
 * again. Every apply function returns false when nothing was done.
 */
#include "layout/formatcommands.h"

#include "layout/cdrawdoc.h"
#include "layout/cdrawtext.h"
#include "layout/cundomanager.h"
#include "layout/toolview.h"

#include <memory>
#include <vector>

namespace FormatCommands {

namespace {

// Keeps only the text shapes of the selection, in selection order.
std::vector<CDrawObj*> textShapes(const ToolView& view) {
    std::vector<CDrawObj*> texts;
    for (CDrawObj* o : view.selection())
        if (dynamic_cast<CDrawText*>(o))
            texts.push_back(o);
    return texts;
}

/// Does the action over its shapes as one step; each shape is repainted
/// before (its old area) and after (a wider line or arrow needs more).
void doStyleAction(ToolView& view, std::unique_ptr<CStyleAction> action) {
    // The shape list is copied out before the action is moved into the undo manager, since action
    // is empty after the move.
    const std::vector<CDrawObj*> shapes = action->shapes();
    for (CDrawObj* o : shapes)
        view.repaintShape(*o);
    view.finishPending();
    view.undoManager().doAction(std::move(action));
    for (CDrawObj* o : shapes)
        view.repaintShape(*o);
}

} // namespace

// colorRef holds red in its low byte and blue in bits 16 to 23; the result swaps them into ARGB
// with full alpha and drops the top byte. Example: 0x000000FF becomes 0xFFFF0000.
uint32_t opaqueArgb(uint32_t colorRef) {
    const uint32_t r = colorRef & 0xFF;
    const uint32_t g = (colorRef >> 8) & 0xFF;
    const uint32_t b = (colorRef >> 16) & 0xFF;
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}

bool canFormat(const ToolView& view) {
    return view.document() && !view.selection().empty();
}

bool applyColor(ToolView& view, int button, uint32_t colorRef) {
    if (!canFormat(view))
        return false;
    // Line and fill colour use the whole selection; text colour uses only its text shapes, so a
    // selection without text returns false.
    int kind = 0;
    std::vector<CDrawObj*> shapes = view.selection();
    switch (button) {
    case kLineColor:
        kind = CMAction::LineColorKind;
        break;
    case kFillColor:
        kind = CMAction::FillColorKind;
        break;
    case kTextColor:
        kind = CMAction::TextColorKind;
        shapes = textShapes(view);
        break;
    default:
        return false;
    }
    if (shapes.empty())
        return false;
    doStyleAction(
        view, std::make_unique<CColorAction>(view.document(), kind, shapes, opaqueArgb(colorRef)));
    return true;
}

bool applyPickerItem(ToolView& view, int itemId) {
    if (!canFormat(view))
        return false;
    CDrawDoc* doc = view.document();
    const std::vector<CDrawObj*>& shapes = view.selection();
    std::unique_ptr<CStyleAction> action;
    // Each picker group is a run of consecutive ids, and the offset within the run picks the
    // entry: kLineWidthItem + 2 gives width index 2. Arrow offsets are turned into cap codes by
    // capCodeOfIndex.
    if (itemId >= kLineWidthItem && itemId < kLineWidthItem + kLineWidthItems)
        action = std::make_unique<CLineSizeAction>(doc, shapes, itemId - kLineWidthItem);
    else if (itemId >= kLineStyleItem && itemId < kLineStyleItem + kLineStyleItems)
        action = std::make_unique<CLineStyleAction>(doc, shapes, itemId - kLineStyleItem);
    else if (itemId >= kStartArrowItem && itemId < kStartArrowItem + kArrowItems)
        action = std::make_unique<CArrowAction>(
            doc, CMAction::BeginArrowKind, shapes,
            ShapeProperties::capCodeOfIndex(itemId - kStartArrowItem));
    else if (itemId >= kEndArrowItem && itemId < kEndArrowItem + kArrowItems)
        action =
            std::make_unique<CArrowAction>(doc, CMAction::EndArrowKind, shapes,
                                           ShapeProperties::capCodeOfIndex(itemId - kEndArrowItem));
    // An id outside every run leaves action empty.
    if (!action)
        return false;
    doStyleAction(view, std::move(action));
    return true;
}

bool applyFont(ToolView& view, const std::optional<std::string>& name, std::optional<int> size) {
    // A call with neither a name nor a size has nothing to change.
    if (!view.document() || (!name && !size))
        return false;
    const std::vector<CDrawObj*> texts = textShapes(view);
    if (texts.empty())
        return false;
    doStyleAction(view, std::make_unique<CFontAction>(view.document(), texts, name, size));
    return true;
}

} // namespace FormatCommands
