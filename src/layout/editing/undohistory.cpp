/*
 * Keeps the undo and redo lists of each document and a registry that maps documents to their
 * histories. UndoHistory owns its steps in a deque of undo steps and a vector of redo steps. It
 * tracks the undo count at the saved point and, after each change, reports whether it is away from
 * that point. UndoRegistry creates histories on demand, ties them to each document's saved,
 * contentsLoaded and destroyed signals, and emits historyChanged and shapesRestored after the
 * operations it forwards.
 */
#include "layout/editing/undohistory.h"

#include "layout/model/layoutdocument.h"

// ---------------------------------------------------------------------------
// UndoHistory

UndoHistory::UndoHistory(int limit, std::function<void(bool)> modifiedCallback)
    : mLimit(limit > 0 ? limit : 1), mCallback(std::move(modifiedCallback)) {}

UndoHistory::~UndoHistory() {
    // Newest first: a step may own shapes that older steps refer to.
    mRedo.clear();
    while (!mUndo.empty())
        mUndo.pop_back();
}

// A limit of zero or less becomes 1. A lower limit takes effect only at the next push, which trims
// the oldest steps.
void UndoHistory::setLimit(int limit) {
    mLimit = limit > 0 ? limit : 1;
}

void UndoHistory::setCallback(std::function<void(bool)> callback) {
    mCallback = std::move(callback);
}

UndoStep* UndoHistory::push(std::unique_ptr<UndoStep> action) {
    if (!action)
        return nullptr;
    // The previous top step is finished before a newer one lands above it.
    if (!mUndo.empty() && !mUndo.back()->isFinished())
        mUndo.back()->finish();
    // The redo steps are newer than anything left; the newest go first.
    while (!mRedo.empty())
        mRedo.pop_back();
    // Example: saved at 3 undo steps, then undone twice, leaves 1. The push makes 2, and the count
    // could never return to 3, so the history stays modified until markSaved or clear.
    if (mSavedMarker > static_cast<int>(mUndo.size()))
        mSavedMarker = -1; // the saved state was among the redo steps
    // With limit 25 and 25 steps, the oldest goes and the push brings the count back to 25. Any
    // trimmed step shifts the counts, so the saved marker is lost.
    while (static_cast<int>(mUndo.size()) >= mLimit) {
        mUndo.pop_front();
        mSavedMarker = -1;
    }
    action->markRegistered();
    UndoStep* raw = action.get();
    mUndo.push_back(std::move(action));
    notify();
    return raw;
}

// Each undone step goes to the back of the redo vector, so redo takes the most recently undone
// first. A larger n stops when the list is empty. notify runs once, even when n is zero.
std::vector<UndoStep*> UndoHistory::undo(int n) {
    std::vector<UndoStep*> done;
    for (int i = 0; i < n && !mUndo.empty(); ++i) {
        std::unique_ptr<UndoStep> a = std::move(mUndo.back());
        mUndo.pop_back();
        a->finish();
        a->undo();
        done.push_back(a.get());
        mRedo.push_back(std::move(a));
    }
    notify();
    return done;
}

// Redo neither finishes steps nor touches the marker, so returning to the saved count makes the
// document unmodified again.
std::vector<UndoStep*> UndoHistory::redo(int n) {
    std::vector<UndoStep*> done;
    for (int i = 0; i < n && !mRedo.empty(); ++i) {
        std::unique_ptr<UndoStep> a = std::move(mRedo.back());
        mRedo.pop_back();
        a->redo();
        done.push_back(a.get());
        mUndo.push_back(std::move(a));
    }
    notify();
    return done;
}

// The marker becomes 0, so the empty history counts as saved.
void UndoHistory::clear() {
    while (!mRedo.empty())
        mRedo.pop_back();
    while (!mUndo.empty())
        mUndo.pop_back();
    mSavedMarker = 0;
    notify();
}

// The redo list and the marker stay. If the marker equalled the old count, the history now reports
// modified.
void UndoHistory::dropLast() {
    if (mUndo.empty())
        return;
    mUndo.pop_back();
    notify();
}

void UndoHistory::markSaved() {
    mSavedMarker = static_cast<int>(mUndo.size());
    notify();
}

std::vector<const UndoStep*> UndoHistory::undoSteps() const {
    std::vector<const UndoStep*> steps;
    for (auto it = mUndo.rbegin(); it != mUndo.rend(); ++it)
        steps.push_back(it->get());
    return steps;
}

std::vector<const UndoStep*> UndoHistory::redoSteps() const {
    std::vector<const UndoStep*> steps;
    for (auto it = mRedo.rbegin(); it != mRedo.rend(); ++it)
        steps.push_back(it->get());
    return steps;
}

// Reports true whenever the undo count differs from the marker, which includes every case where
// the marker is -1.
void UndoHistory::notify() {
    if (mCallback)
        mCallback(!isAtSavedPoint());
}

// ---------------------------------------------------------------------------
// UndoRegistry

UndoRegistry::UndoRegistry(QObject* parent) : QObject(parent) {}

UndoRegistry::~UndoRegistry() = default;

UndoRegistry& UndoRegistry::instance() {
    static UndoRegistry manager;
    return manager;
}

// The history's callback copies its away-from-saved state into the document. Erasing the entry on
// destroyed deletes the history and its steps.
void UndoRegistry::registerDocument(LayoutDocument* doc, int limit) {
    if (!doc)
        return;
    auto it = mHistories.find(doc);
    if (it != mHistories.end()) {
        it->second->setLimit(limit);
        return;
    }
    mHistories[doc] = std::make_unique<UndoHistory>(
        limit, [doc](bool awayFromSaved) { doc->setHistoryModified(awayFromSaved); });
    // Saving empties the history (the saved file is the new starting
    // point); contents read from a file make every step meaningless.
    connect(doc, &LayoutDocument::saved, this, [this, doc] { clear(doc); });
    connect(doc, &LayoutDocument::contentsLoaded, this, [this, doc] { clear(doc); });
    connect(doc, &QObject::destroyed, this, [this, doc] { mHistories.erase(doc); });
}

// Only a registered document is disconnected. That removes every connection from the document to
// this registry.
void UndoRegistry::unregisterDocument(LayoutDocument* doc) {
    if (mHistories.erase(doc) == 0)
        return;
    disconnect(doc, nullptr, this, nullptr);
}

bool UndoRegistry::isRegistered(const LayoutDocument* doc) const {
    return mHistories.count(doc) != 0;
}

UndoHistory* UndoRegistry::history(const LayoutDocument* doc) const {
    auto it = mHistories.find(doc);
    return it == mHistories.end() ? nullptr : it->second.get();
}

UndoStep* UndoRegistry::push(std::unique_ptr<UndoStep> action) {
    if (!action || !action->document())
        return nullptr;
    LayoutDocument* doc = action->document();
    if (!isRegistered(doc))
        registerDocument(doc);
    UndoStep* raw = history(doc)->push(std::move(action));
    emit historyChanged(doc);
    return raw;
}

UndoStep* UndoRegistry::doAction(std::unique_ptr<UndoStep> action) {
    if (!action)
        return nullptr;
    action->perform();
    return push(std::move(action));
}

// A missing or empty history gives no undo and no signal. shapesRestored carries an empty list
// after an undo.
void UndoRegistry::undo(LayoutDocument* doc, int n) {
    UndoHistory* h = history(doc);
    if (!h || !h->canUndo(1))
        return;
    h->undo(n);
    emit historyChanged(doc);
    emit shapesRestored(doc, {});
}

// The shapes to select come from each redone step's redoSelection, in the order the steps were
// redone.
std::vector<LayoutShape*> UndoRegistry::redo(LayoutDocument* doc, int n) {
    UndoHistory* h = history(doc);
    if (!h || !h->canRedo(1))
        return {};
    std::vector<UndoStep*> redone = h->redo(n);
    std::vector<LayoutShape*> select;
    for (UndoStep* a : redone) {
        for (LayoutShape* s : a->redoSelection())
            select.push_back(s);
    }
    emit historyChanged(doc);
    emit shapesRestored(doc, select);
    return select;
}

// Unlike UndoHistory::canUndo, an n of zero gives false here.
bool UndoRegistry::canUndo(const LayoutDocument* doc, int n) const {
    UndoHistory* h = history(doc);
    return h && n > 0 && h->canUndo(n);
}

bool UndoRegistry::canRedo(const LayoutDocument* doc, int n) const {
    UndoHistory* h = history(doc);
    return h && n > 0 && h->canRedo(n);
}

void UndoRegistry::clear(LayoutDocument* doc) {
    if (UndoHistory* h = history(doc)) {
        h->clear();
        emit historyChanged(doc);
    }
}

void UndoRegistry::dropLast(LayoutDocument* doc) {
    if (UndoHistory* h = history(doc)) {
        h->dropLast();
        emit historyChanged(doc);
    }
}

UndoStep* UndoRegistry::top(const LayoutDocument* doc) const {
    UndoHistory* h = history(doc);
    return h ? h->top() : nullptr;
}
