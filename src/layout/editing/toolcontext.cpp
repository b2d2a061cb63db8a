#include "layout/editing/toolcontext.h"

#include "layout/editing/undohistory.h"

#include <algorithm>

ToolContext::ToolContext(UndoRegistry* undoManager) : mUndo(undoManager) {}

ToolContext::~ToolContext() = default;

bool ToolContext::isSelected(const LayoutShape* shape) const {
    const auto& sel = selection();
    return std::find(sel.begin(), sel.end(), shape) != sel.end();
}

UndoRegistry& ToolContext::undoManager() const {
    return mUndo ? *mUndo : UndoRegistry::instance();
}

UndoStep* ToolContext::pendingAction() const {
    if (mPendingOwned)
        return mPendingOwned.get();
    if (mPendingSerial == 0)
        return nullptr;
    // A registered pending action is only ours while it is the newest step:
    // anything registered after it, an undo or a cleared history ends it.
    UndoStep* top = undoManager().top(document());
    return top && top->serial() == mPendingSerial ? top : nullptr;
}

void ToolContext::setPendingAction(std::unique_ptr<UndoStep> action) {
    mPendingOwned = std::move(action);
    mPendingSerial = 0;
}

void ToolContext::setPendingRegistered(UndoStep* action) {
    mPendingOwned.reset();
    mPendingSerial = action ? action->serial() : 0;
}

UndoStep* ToolContext::registerPending() {
    if (!mPendingOwned)
        return nullptr;
    std::unique_ptr<UndoStep> action = std::move(mPendingOwned);
    if (!action->changesSomething()) {
        mPendingSerial = 0;
        return nullptr;
    }
    UndoStep* raw = undoManager().push(std::move(action));
    mPendingSerial = raw ? raw->serial() : 0;
    return raw;
}

void ToolContext::discardPending() {
    mPendingOwned.reset();
    mPendingSerial = 0;
}

void ToolContext::finishPending() {
    if (UndoStep* a = pendingAction(); a && a->isRegistered() && !a->isFinished())
        a->finish();
}
