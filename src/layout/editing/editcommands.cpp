/*
 * Implements the layout edit commands against a ToolContext and the document's own undo history.
 * Each command that changes the document or the selection first ends any drag through
 * Tool::endDrag. It then builds an UndoStep and hands it to doc->history().perform, which carries
 * out the step and records it. Copy and paste share the view's paste counter: copy resets it, and
 * paste uses it to shift the pasted shapes. After undo and redo, keepSelectionOnPage deselects any
 * shape that is no longer in the document or not on the current page.
 */
#include "layout/editing/editcommands.h"

#include "layout/editing/tool.h"
#include "layout/editing/toolcontext.h"
#include "layout/editing/undosteps.h"
#include "layout/file/layoutfile.h"
#include "layout/model/layoutdocument.h"

#include <QCoreApplication>

#include <memory>
#include <string>

namespace EditCommands {

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("EditCommands", text);
}

} // namespace

bool canSelectAll(const ToolContext& view) {
    return view.document() && view.document()->objectCount() > 0;
}

void selectAll(ToolContext& view) {
    // The drag ends before the document check, so it stops even when there is no document.
    Tool::endDrag(view);
    LayoutDocument* doc = view.document();
    if (!doc)
        return;
    view.select(nullptr, false);
    for (const auto& o : doc->objects()) {
        if (o->page() == doc->currentPage() && !o->isHidden())
            view.select(o.get(), true);
    }
}

bool hasSelection(const ToolContext& view) {
    return view.document() && !view.selection().empty();
}

void deleteSelection(ToolContext& view) {
    Tool::endDrag(view);
    LayoutDocument* doc = view.document();
    if (!doc || view.selection().empty())
        return;
    // The step gets its own copy of the list, and each shape is repainted before the step takes it
    // out.
    const std::vector<LayoutShape*> shapes = view.selection();
    for (LayoutShape* o : shapes)
        view.repaintShape(*o);
    doc->history().perform(std::make_unique<DeleteShapesStep>(doc, shapes));
}

bool copySelection(ToolContext& view, std::vector<uint8_t>& bytes) {
    bytes.clear();
    if (!hasSelection(view))
        return false;
    std::vector<const LayoutShape*> shapes(view.selection().begin(), view.selection().end());
    std::string error;
    if (!LayoutFile::encodeShapes(shapes, bytes, &error)) {
        bytes.clear();
        return false;
    }
    *view.pasteCounter() = 0;
    return true;
}

bool paste(ToolContext& view, const uint8_t* data, size_t size, QString* message) {
    Tool::endDrag(view);
    LayoutDocument* doc = view.document();
    if (!doc)
        return false;
    std::vector<std::unique_ptr<LayoutShape>> shapes;
    std::string error;
    // A null data pointer or a size of 0 short-circuits before decoding, leaving error empty so
    // the message says "no data".
    if (!data || size == 0 || !LayoutFile::decodeShapes(data, size, doc, shapes, &error)) {
        if (message) {
            *message = tr("Nothing was pasted: the clipboard does not hold shapes this program "
                          "can read (%1).")
                           .arg(QString::fromStdString(error.empty() ? "no data" : error));
        }
        return false;
    }
    if (shapes.empty()) {
        if (message)
            *message = tr("Nothing was pasted: the clipboard holds no shapes.");
        return false;
    }
    // Counter 0 gives a step of 10, so the shapes move by (10, -10); counter 1 gives 20.
    const int step = 10 * (*view.pasteCounter() + 1);
    for (auto& s : shapes)
        s->offset(step, -step);
    view.select(nullptr, false);
    auto action = std::make_unique<PasteShapesStep>(doc, std::move(shapes), view.pasteCounter());
    // perform returns the recorded step, which the cast treats as the PasteShapesStep built above
    // in order to reach the pasted shapes.
    auto* paste = static_cast<PasteShapesStep*>(doc->history().perform(std::move(action)));
    for (LayoutShape* o : paste->shapes()) {
        view.select(o, true);
        view.repaintShape(*o);
    }
    return true;
}

bool canChangeOrder(const ToolContext& view) {
    return view.document() && view.selection().size() == 1;
}

bool changeOrder(ToolContext& view, Order order, QString* message) {
    Tool::endDrag(view);
    LayoutDocument* doc = view.document();
    if (!canChangeOrder(view))
        return false;
    LayoutShape* shape = view.selection().front();
    const int at = doc->indexOf(shape);
    const bool towardsFront = order == Order::ToFront || order == Order::Forward;
    // Index objectCount - 1 is the front and 0 is the back: with 3 shapes, index 2 refuses ToFront
    // and Forward.
    if (towardsFront && at == doc->objectCount() - 1) {
        if (message)
            *message = tr(kAlreadyFirst);
        return false;
    }
    if (!towardsFront && at == 0) {
        if (message)
            *message = tr(kAlreadyLast);
        return false;
    }
    std::unique_ptr<UndoStep> action;
    if (order == Order::ToFront || order == Order::ToBack)
        action = std::make_unique<ToFrontBackStep>(doc, shape, towardsFront);
    else
        action = std::make_unique<RaiseLowerStep>(doc, shape, towardsFront);
    doc->history().perform(std::move(action));
    view.repaintShape(*shape);
    return true;
}

bool canEditProperties(const ToolContext& view) {
    return view.document() && view.selection().size() == 1 && Tool::currentId() == Tool::SelectId;
}

bool canUndo(const ToolContext& view) {
    // False when the view has no history.
    return view.history() && view.history()->canUndo();
}

bool canRedo(const ToolContext& view) {
    return view.history() && view.history()->canRedo();
}

namespace {

// After an undo or redo, which may have switched pages or taken shapes away:
// only shapes of the document on the current page stay selected, so that a
// command never acts on a shape the user cannot see.
void keepSelectionOnPage(ToolContext& view) {
    LayoutDocument* doc = view.document();
    // Walks a copy, so deselecting cannot disturb the loop; with no document, every selected shape
    // is deselected.
    const std::vector<LayoutShape*> selected = view.selection();
    for (LayoutShape* s : selected)
        if (!doc || doc->indexOf(s) < 0 || s->page() != doc->currentPage())
            view.deselect(s);
}

} // namespace

void undo(ToolContext& view, int steps) {
    Tool::endDrag(view);
    if (Tool::currentId() != Tool::SelectId)
        Tool::current()->cancel(view);
    // Without a history no step moves, but the selection is still trimmed and the view is
    // repainted.
    if (UndoHistory* history = view.history())
        history->undo(steps);
    keepSelectionOnPage(view);
    view.repaintAll();
}

void redo(ToolContext& view, int steps) {
    Tool::endDrag(view);
    if (Tool::currentId() != Tool::SelectId)
        Tool::current()->cancel(view);
    std::vector<LayoutShape*> back;
    // Collects the shapes named by every redone step, in redo order.
    if (UndoHistory* history = view.history())
        for (UndoStep* step : history->redo(steps))
            for (LayoutShape* s : step->redoSelection())
                back.push_back(s);
    // The selection is replaced only when shapes came back; keepSelectionOnPage then removes any
    // of them that are not on the current page.
    if (!back.empty()) {
        view.select(nullptr, false);
        for (LayoutShape* s : back)
            view.select(s, true);
    }
    keepSelectionOnPage(view);
    view.repaintAll();
}

} // namespace EditCommands
