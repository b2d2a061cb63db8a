/*
 * Implements the non-virtual parts of ToolContext: looking up the selection, finding the
 * document's history, and keeping the pending step that commitPending pushes only while the view
 * still shows that step's document.
 */
#include "layout/editing/toolcontext.h"

#include "layout/model/layoutdocument.h"
#include "layout/model/undohistory.h"

#include <algorithm>

ToolContext::ToolContext() = default;

ToolContext::~ToolContext() = default;

bool ToolContext::isSelected(const LayoutShape* shape) const {
    const auto& sel = selection();
    return std::find(sel.begin(), sel.end(), shape) != sel.end();
}

UndoHistory* ToolContext::history() const {
    LayoutDocument* doc = document();
    return doc ? &doc->history() : nullptr;
}

void ToolContext::setPendingStep(std::unique_ptr<UndoStep> step) {
    mPending = std::move(step);
}

// The pending slot is emptied first, so a step that cannot be pushed is destroyed, not kept.
UndoStep* ToolContext::commitPending() {
    std::unique_ptr<UndoStep> step = std::move(mPending);
    if (!step)
        return nullptr;
    LayoutDocument* doc = step->document();
    // A step of another document (the view changed documents meanwhile) has
    // nowhere to go.
    if (!doc || doc != document())
        return nullptr;
    return doc->history().push(std::move(step));
}

void ToolContext::discardPending() {
    mPending.reset();
}
