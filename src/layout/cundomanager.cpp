/*
 * Keeps undo and redo histories for layout documents. CActionManager owns one document's steps: a
 * deque of undo steps whose back is the newest, and a vector of redo steps whose back is the next
 * to redo. It also keeps a saved marker holding the undo count at the last save; after every
 * change the count is compared with it and the callback is told whether the document differs from
 * its saved state. CUndoManager maps each document to its own CActionManager, creating it on first
 * registration or push. It clears the history on save or reload, removes it when the document is
 * destroyed, and emits a signal after each change.
 */
#include "layout/cundomanager.h"

#include "layout/cdrawdoc.h"

// ---------------------------------------------------------------------------
// CActionManager

CActionManager::CActionManager(int limit, std::function<void(bool)> modifiedCallback)
    : mLimit(limit > 0 ? limit : 1), mCallback(std::move(modifiedCallback)) {}

CActionManager::~CActionManager() {
    // Newest first: a step may own shapes that older steps refer to.
    mRedo.clear();
    while (!mUndo.empty())
        mUndo.pop_back();
}

void CActionManager::setLimit(int limit) {
    // Clamped to at least 1, so 0 or -5 become 1. Existing steps are not trimmed here: with 25
    // steps and a new limit of 10, the next push pops the 16 oldest, leaving 9, then appends the
    // new one.
    mLimit = limit > 0 ? limit : 1;
}

void CActionManager::setCallback(std::function<void(bool)> callback) {
    mCallback = std::move(callback);
}

CMAction* CActionManager::push(std::unique_ptr<CMAction> action) {
    if (!action)
        return nullptr;
    // Closes the current top step before a newer step covers it.
    if (!mUndo.empty() && !mUndo.back()->isFinished())
        mUndo.back()->finish();
    // The redo steps are newer than anything left; the newest go first.
    while (!mRedo.empty())
        mRedo.pop_back();
    // Example: saved at 3 steps, two undos leave 1. Pushing now discards the redo steps, so a
    // marker of 3 can never be reached again and becomes -1, which keeps the document reported as
    // modified until the next save.
    if (mSavedMarker > static_cast<int>(mUndo.size()))
        mSavedMarker = -1; // the saved state was among the redo steps
    // The >= makes room before appending: with limit 25 and 25 steps, one pop leaves 24 and the
    // push brings it back to 25. Any pop loses the saved point, since the undo count no longer
    // lines up with the saved state.
    while (static_cast<int>(mUndo.size()) >= mLimit) {
        mUndo.pop_front();
        mSavedMarker = -1;
    }
    action->markRegistered();
    // The pointer is taken before the move; the history keeps ownership.
    CMAction* raw = action.get();
    mUndo.push_back(std::move(action));
    notify();
    return raw;
}

std::vector<CMAction*> CActionManager::undo(int n) {
    std::vector<CMAction*> done;
    for (int i = 0; i < n && !mUndo.empty(); ++i) {
        std::unique_ptr<CMAction> a = std::move(mUndo.back());
        mUndo.pop_back();
        // Every step is finished before being undone, which matters for a top step that no later
        // push has closed yet.
        a->finish();
        a->undo();
        done.push_back(a.get());
        mRedo.push_back(std::move(a));
    }
    // Notifies once after the loop, even when nothing moved (n of 0 or an empty history).
    notify();
    return done;
}

std::vector<CMAction*> CActionManager::redo(int n) {
    std::vector<CMAction*> done;
    for (int i = 0; i < n && !mRedo.empty(); ++i) {
        std::unique_ptr<CMAction> a = std::move(mRedo.back());
        mRedo.pop_back();
        a->redo();
        done.push_back(a.get());
        mUndo.push_back(std::move(a));
    }
    notify();
    return done;
}

void CActionManager::clear() {
    while (!mRedo.empty())
        mRedo.pop_back();
    while (!mUndo.empty())
        mUndo.pop_back();
    // Zero, not -1: the empty history now counts as the saved state, so notify reports it as
    // unmodified.
    mSavedMarker = 0;
    notify();
}

void CActionManager::dropLast() {
    if (mUndo.empty())
        return;
    mUndo.pop_back();
    notify();
}

void CActionManager::markSaved() {
    // Example: marker 3 with three undo steps. One undo leaves 2 and the callback gets true; a
    // redo back to 3 gives false.
    mSavedMarker = static_cast<int>(mUndo.size());
    notify();
}

std::vector<const CMAction*> CActionManager::undoSteps() const {
    std::vector<const CMAction*> steps;
    // Reverse walk: the deque's back is the newest step, so the list comes out newest first;
    // redoSteps does the same, so the next step to redo comes first.
    for (auto it = mUndo.rbegin(); it != mUndo.rend(); ++it)
        steps.push_back(it->get());
    return steps;
}

std::vector<const CMAction*> CActionManager::redoSteps() const {
    std::vector<const CMAction*> steps;
    for (auto it = mRedo.rbegin(); it != mRedo.rend(); ++it)
        steps.push_back(it->get());
    return steps;
}

void CActionManager::notify() {
    // Passes true whenever the undo count differs from the marker; a marker of -1 never matches,
    // so that state always reports modified.
    if (mCallback)
        mCallback(!isAtSavedPoint());
}

// ---------------------------------------------------------------------------
// CUndoManager

CUndoManager::CUndoManager(QObject* parent) : QObject(parent) {}

CUndoManager::~CUndoManager() = default;

CUndoManager& CUndoManager::instance() {
    // A function-local static, created on the first call and shared by the whole process.
    static CUndoManager manager;
    return manager;
}

void CUndoManager::registerDocument(CDrawDoc* doc, int limit) {
    if (!doc)
        return;
    auto it = mHistories.find(doc);
    if (it != mHistories.end()) {
        // A second registration only updates the limit, so the signals are never connected twice.
        it->second->setLimit(limit);
        return;
    }
    mHistories[doc] = std::make_unique<CActionManager>(
        limit, [doc](bool awayFromSaved) { doc->setHistoryModified(awayFromSaved); });
    // Saving empties the history (the saved file is the new starting
    // point); contents read from a file make every step meaningless.
    connect(doc, &CDrawDoc::saved, this, [this, doc] { clear(doc); });
    connect(doc, &CDrawDoc::contentsLoaded, this, [this, doc] { clear(doc); });
    // Erases without disconnecting; Qt drops the connections of a destroyed sender itself.
    connect(doc, &QObject::destroyed, this, [this, doc] { mHistories.erase(doc); });
}

void CUndoManager::unregisterDocument(CDrawDoc* doc) {
    if (mHistories.erase(doc) == 0)
        return;
    // Runs only when a history existed, and removes every connection from the document to this
    // registry.
    disconnect(doc, nullptr, this, nullptr);
}

bool CUndoManager::isRegistered(const CDrawDoc* doc) const {
    return mHistories.count(doc) != 0;
}

CActionManager* CUndoManager::history(const CDrawDoc* doc) const {
    auto it = mHistories.find(doc);
    return it == mHistories.end() ? nullptr : it->second.get();
}

CMAction* CUndoManager::push(std::unique_ptr<CMAction> action) {
    if (!action || !action->document())
        return nullptr;
    CDrawDoc* doc = action->document();
    // A document first seen here gets the default limit kLayoutLimit of 25.
    if (!isRegistered(doc))
        registerDocument(doc);
    CMAction* raw = history(doc)->push(std::move(action));
    emit historyChanged(doc);
    return raw;
}

CMAction* CUndoManager::doAction(std::unique_ptr<CMAction> action) {
    if (!action)
        return nullptr;
    action->perform();
    return push(std::move(action));
}

void CUndoManager::undo(CDrawDoc* doc, int n) {
    CActionManager* h = history(doc);
    // Only one step is required; if n is larger, h->undo stops once the history is empty.
    if (!h || !h->canUndo(1))
        return;
    h->undo(n);
    emit historyChanged(doc);
    emit shapesRestored(doc, {});
}

std::vector<CDrawObj*> CUndoManager::redo(CDrawDoc* doc, int n) {
    CActionManager* h = history(doc);
    if (!h || !h->canRedo(1))
        return {};
    std::vector<CMAction*> redone = h->redo(n);
    std::vector<CDrawObj*> select;
    // Collects the shapes named by every redone step, in redo order, for the views and the caller
    // to select.
    for (CMAction* a : redone) {
        for (CDrawObj* s : a->redoSelection())
            select.push_back(s);
    }
    emit historyChanged(doc);
    emit shapesRestored(doc, select);
    return select;
}

bool CUndoManager::canUndo(const CDrawDoc* doc, int n) const {
    CActionManager* h = history(doc);
    // Unlike CActionManager::canUndo, which accepts 0, a count of 0 or less reports false here.
    return h && n > 0 && h->canUndo(n);
}

bool CUndoManager::canRedo(const CDrawDoc* doc, int n) const {
    CActionManager* h = history(doc);
    return h && n > 0 && h->canRedo(n);
}

void CUndoManager::clear(CDrawDoc* doc) {
    if (CActionManager* h = history(doc)) {
        h->clear();
        emit historyChanged(doc);
    }
}

void CUndoManager::dropLast(CDrawDoc* doc) {
    if (CActionManager* h = history(doc)) {
        h->dropLast();
        emit historyChanged(doc);
    }
}

CMAction* CUndoManager::top(const CDrawDoc* doc) const {
    CActionManager* h = history(doc);
    return h ? h->top() : nullptr;
}
