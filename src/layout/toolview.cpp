/*
 * Keeps the one undo step a tool is building, in one of two states. Either the view owns it and it
 * is not yet in the history (mPendingOwned), or it has been pushed and is known only by its serial
 * (mPendingSerial). registerPending moves it from the first state to the second. pendingAction
 * then finds it by checking the top of the undo manager's history for the document.
 */
#include "layout/toolview.h"

#include "layout/cundomanager.h"

#include <algorithm>

ToolView::ToolView(CUndoManager* undoManager) : mUndo(undoManager) {}

ToolView::~ToolView() = default;

bool ToolView::isSelected(const CDrawObj* shape) const {
    const auto& sel = selection();
    return std::find(sel.begin(), sel.end(), shape) != sel.end();
}

CUndoManager& ToolView::undoManager() const {
    // Without an undo manager given at construction, the shared instance is used.
    return mUndo ? *mUndo : CUndoManager::instance();
}

CMAction* ToolView::pendingAction() const {
    if (mPendingOwned)
        return mPendingOwned.get();
    // Serials start at 1, so 0 means no registered pending action.
    if (mPendingSerial == 0)
        return nullptr;
    // A registered pending action is only ours while it is the newest step:
    // anything registered after it, an undo or a cleared history ends it.
    CMAction* top = undoManager().top(document());
    return top && top->serial() == mPendingSerial ? top : nullptr;
}

void ToolView::setPendingAction(std::unique_ptr<CMAction> action) {
    mPendingOwned = std::move(action);
    mPendingSerial = 0;
}

void ToolView::setPendingRegistered(CMAction* action) {
    mPendingOwned.reset();
    mPendingSerial = action ? action->serial() : 0;
}

CMAction* ToolView::registerPending() {
    if (!mPendingOwned)
        return nullptr;
    std::unique_ptr<CMAction> action = std::move(mPendingOwned);
    // An action that changes nothing is destroyed when it goes out of scope here and is never
    // pushed; nothing is left pending.
    if (!action->changesSomething()) {
        mPendingSerial = 0;
        return nullptr;
    }
    CMAction* raw = undoManager().push(std::move(action));
    // A null result from push leaves nothing pending.
    mPendingSerial = raw ? raw->serial() : 0;
    return raw;
}

void ToolView::discardPending() {
    mPendingOwned.reset();
    mPendingSerial = 0;
}

void ToolView::finishPending() {
    // finish() is called only on an action that reports being registered and is not yet finished.
    if (CMAction* a = pendingAction(); a && a->isRegistered() && !a->isFinished())
        a->finish();
}
