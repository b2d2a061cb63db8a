#include "layout/editing/editcommands.h"

#include "layout/editing/tool.h"
#include "layout/editing/toolcontext.h"
#include "layout/editing/undohistory.h"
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
    const std::vector<LayoutShape*> shapes = view.selection();
    for (LayoutShape* o : shapes)
        view.repaintShape(*o);
    view.finishPending();
    view.undoManager().doAction(std::make_unique<DeleteShapesStep>(doc, shapes));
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
    const int step = 10 * (*view.pasteCounter() + 1);
    {
        LayoutDocument::HistoryChange change(doc);
        for (auto& s : shapes)
            s->offset(step, -step);
    }
    view.finishPending();
    view.select(nullptr, false);
    auto action = std::make_unique<PasteShapesStep>(doc, std::move(shapes), view.pasteCounter());
    auto* paste = static_cast<PasteShapesStep*>(view.undoManager().doAction(std::move(action)));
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
    std::unique_ptr<UndoStep> action;
    if (order == Order::ToFront || order == Order::ToBack)
        action = std::make_unique<ToFrontBackStep>(doc, shape, towardsFront);
    else
        action = std::make_unique<RaiseLowerStep>(doc, shape, towardsFront);
    view.undoManager().doAction(std::move(action));
    view.repaintShape(*shape);
    return true;
}

bool canEditProperties(const ToolContext& view) {
    return view.document() && view.selection().size() == 1 && Tool::currentId() == Tool::SelectId;
}

bool canUndo(const ToolContext& view) {
    return view.undoManager().canUndo(view.document());
}

bool canRedo(const ToolContext& view) {
    return view.undoManager().canRedo(view.document());
}

void undo(ToolContext& view, int steps) {
    Tool::endDrag(view);
    if (Tool::currentId() != Tool::SelectId)
        Tool::current()->cancel(view);
    view.undoManager().undo(view.document(), steps);
    view.repaintAll();
}

void redo(ToolContext& view, int steps) {
    Tool::endDrag(view);
    if (Tool::currentId() != Tool::SelectId)
        Tool::current()->cancel(view);
    const std::vector<LayoutShape*> back = view.undoManager().redo(view.document(), steps);
    if (!back.empty()) {
        view.select(nullptr, false);
        for (LayoutShape* o : back)
            view.select(o, true);
    }
    view.repaintAll();
}

} // namespace EditCommands
