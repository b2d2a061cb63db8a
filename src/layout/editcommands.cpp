/*
 * Implements the layout view's edit commands against a ToolView: select all, delete, copy and
 * paste through the layout shape encoding, z-order changes, and undo and redo. Each change is
 * built as a CMAction and handed to the view's undo manager through doAction, which performs it
 * and registers it as one step. finishPending is called before each such step. The paste counter,
 * reached through the view, is shared: copy resets it, and paste uses it to shift the pasted
 * shapes and hands it to the paste step.
 */
#include "layout/editcommands.h"

#include "layout/cdrawdoc.h"
#include "layout/cdrawtool.h"
#include "layout/cundomanager.h"
#include "layout/layoutfile.h"
#include "layout/toolview.h"

#include <QCoreApplication>

#include <memory>
#include <string>

namespace EditCommands {

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("EditCommands", text);
}

} // namespace

bool canSelectAll(const ToolView& view) {
    return view.document() && view.document()->objectCount() > 0;
}

void selectAll(ToolView& view) {
    CDrawDoc* doc = view.document();
    if (!doc)
        return;
    // Clears the old selection first; only visible shapes of the current page are added, so hidden
    // shapes and shapes on other pages end up unselected.
    view.select(nullptr, false);
    for (const auto& o : doc->objects()) {
        if (o->page() == doc->currentPage() && !o->isHidden())
            view.select(o.get(), true);
    }
}

bool hasSelection(const ToolView& view) {
    return view.document() && !view.selection().empty();
}

void deleteSelection(ToolView& view) {
    CDrawDoc* doc = view.document();
    if (!doc || view.selection().empty())
        return;
    // The step gets a copy of the selection, and each shape's area is repainted while the shape is
    // still in the document.
    const std::vector<CDrawObj*> shapes = view.selection();
    for (CDrawObj* o : shapes)
        view.repaintShape(*o);
    view.finishPending();
    view.undoManager().doAction(std::make_unique<CDeleteAction>(doc, shapes));
}

bool copySelection(ToolView& view, std::vector<uint8_t>& bytes) {
    bytes.clear();
    if (!hasSelection(view))
        return false;
    std::vector<const CDrawObj*> shapes(view.selection().begin(), view.selection().end());
    std::string error;
    if (!LayoutFile::encodeShapes(shapes, bytes, &error)) {
        bytes.clear();
        return false;
    }
    *view.pasteCounter() = 0;
    return true;
}

bool paste(ToolView& view, const uint8_t* data, size_t size, QString* message) {
    CDrawDoc* doc = view.document();
    if (!doc)
        return false;
    std::vector<std::unique_ptr<CDrawObj>> shapes;
    std::string error;
    // A null or empty buffer fails without calling the decoder, so error stays empty and the
    // message reads "no data".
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
    // The offset grows with the counter: counter 0 gives 10, so each shape moves by (10, -10);
    // counter 2 gives 30.
    const int step = 10 * (*view.pasteCounter() + 1);
    {
        CDrawDoc::HistoryChange change(doc);
        for (auto& s : shapes)
            s->offset(step, -step);
    }
    view.finishPending();
    view.select(nullptr, false);
    auto action = std::make_unique<CPasteAction>(doc, std::move(shapes), view.pasteCounter());
    // doAction returns the registered step; the cast matches the CPasteAction built just above,
    // and its shapes() gives the shapes to select and repaint.
    auto* paste = static_cast<CPasteAction*>(view.undoManager().doAction(std::move(action)));
    for (CDrawObj* o : paste->shapes()) {
        view.select(o, true);
        view.repaintShape(*o);
    }
    return true;
}

bool canChangeOrder(const ToolView& view) {
    return view.document() && view.selection().size() == 1;
}

bool changeOrder(ToolView& view, Order order, QString* message) {
    CDrawDoc* doc = view.document();
    if (!canChangeOrder(view))
        return false;
    CDrawObj* shape = view.selection().front();
    const int at = doc->indexOf(shape);
    const bool towardsFront = order == Order::ToFront || order == Order::Forward;
    // The last index is the front: with 4 shapes, index 3 cannot go forward or to the front, and
    // index 0 cannot go backward or to the back.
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
    view.finishPending();
    std::unique_ptr<CMAction> action;
    if (order == Order::ToFront || order == Order::ToBack)
        action = std::make_unique<CMoveStepsAction>(doc, shape, towardsFront);
    else
        action = std::make_unique<CMoveOneStepAction>(doc, shape, towardsFront);
    view.undoManager().doAction(std::move(action));
    view.repaintShape(*shape);
    return true;
}

bool canEditProperties(const ToolView& view) {
    return view.document() && view.selection().size() == 1 &&
           CDrawTool::currentId() == CDrawTool::SelectId;
}

bool canUndo(const ToolView& view) {
    return view.undoManager().canUndo(view.document());
}

bool canRedo(const ToolView& view) {
    return view.undoManager().canRedo(view.document());
}

void undo(ToolView& view, int steps) {
    // A tool other than select is cancelled before the history moves.
    if (CDrawTool::currentId() != CDrawTool::SelectId)
        CDrawTool::current()->cancel(view);
    view.undoManager().undo(view.document(), steps);
    view.repaintAll();
}

void redo(ToolView& view, int steps) {
    if (CDrawTool::currentId() != CDrawTool::SelectId)
        CDrawTool::current()->cancel(view);
    const std::vector<CDrawObj*> back = view.undoManager().redo(view.document(), steps);
    // The selection is replaced only when the redone steps name shapes; otherwise the current
    // selection stays.
    if (!back.empty()) {
        view.select(nullptr, false);
        for (CDrawObj* o : back)
            view.select(o, true);
    }
    view.repaintAll();
}

} // namespace EditCommands
