/*
 * An UndoStep replays its change on the page that was current when it was created. UndoHistory
 * keeps undo steps oldest first in a deque and redo steps with the next one last. push merges
 * runs, drops steps that change nothing and trims the list to the limit. The saved point is held
 * as an undo count, and the modified parts are the steps between it and the present plus the parts
 * already lost. The observer is called after each change.
 */
#include "layout/model/undohistory.h"

#include "layout/model/layoutdocument.h"

// ---------------------------------------------------------------------------
// UndoStep

UndoStep::UndoStep(LayoutDocument* doc, Kind kind)
    : mDoc(doc), mKind(kind), mPage(doc ? doc->currentPage() : 1) {}

UndoStep::~UndoStep() = default;

void UndoStep::perform() {
    performChange();
}

void UndoStep::undo() {
    // The page is shown before the change is replayed, so it applies where the user sees it.
    // perform skips this because it runs on the current page.
    enterPage();
    undoChange();
}

void UndoStep::redo() {
    enterPage();
    redoChange();
}

void UndoStep::enterPage() {
    if (mDoc && mDoc->currentPage() != mPage)
        mDoc->goToPage(mPage);
}

// ---------------------------------------------------------------------------
// UndoHistory

UndoHistory::UndoHistory(int limit) : mLimit(limit > 0 ? limit : 1) {}

UndoHistory::~UndoHistory() {
    // Newest first: a step may own shapes that older steps refer to.
    while (!mRedo.empty())
        mRedo.pop_back();
    while (!mUndo.empty())
        mUndo.pop_back();
}

void UndoHistory::setLimit(int limit) {
    // Limits of zero or below become 1. The existing steps are trimmed only on the next push.
    mLimit = limit > 0 ? limit : 1;
}

void UndoHistory::setObserver(std::function<void(const std::vector<UndoStep*>&)> observer) {
    mObserver = std::move(observer);
}

UndoStep* UndoHistory::push(std::unique_ptr<UndoStep> step) {
    if (!step)
        return nullptr;
    // The outcome is taken down before changesSomething is asked, since steps that only watched a
    // change know it only now.
    step->recordResult();
    if (!step->changesSomething())
        return nullptr;
    if (mSavedAt > undoCount())
        loseSavedPoint(); // the saved state lies among the redo steps
    // The redo steps are newer than anything left; the newest go first.
    while (!mRedo.empty())
        mRedo.pop_back();
    // A step of a run joins the newest one, unless the saved point lies
    // between them.
    if (!mUndo.empty() && mSavedAt != undoCount() && mUndo.back()->absorb(*step)) {
        // A run that came back where it started is no step at all.
        UndoStep* joined = mUndo.back().get();
        // The newer step has been merged, and its unique_ptr frees it on return. mSavedAt was
        // below the old count here, so removing a merged no-op keeps it within the list.
        if (!joined->changesSomething()) {
            mUndo.pop_back();
            joined = nullptr;
        }
        notify();
        return joined;
    }
    // Room is made for the new step. For example, with limit 25, 25 steps and a save at 3, the
    // oldest step goes, the save moves to 2, and the new step makes 25 again.
    while (undoCount() >= mLimit) {
        // mSavedAt 0 puts the saved state before the oldest step, which can no longer be undone
        // once that step is dropped.
        if (mSavedAt == 0)
            mLostParts |= mUndo.front()->parts(); // the saved state goes with it
        else
            --mSavedAt;
        mUndo.pop_front();
    }
    UndoStep* raw = step.get();
    mUndo.push_back(std::move(step));
    notify();
    return raw;
}

UndoStep* UndoHistory::perform(std::unique_ptr<UndoStep> step) {
    if (!step)
        return nullptr;
    step->perform();
    return push(std::move(step));
}

std::vector<UndoStep*> UndoHistory::undo(int n) {
    std::vector<UndoStep*> done;
    for (int i = 0; i < n && !mUndo.empty(); ++i) {
        std::unique_ptr<UndoStep> step = std::move(mUndo.back());
        mUndo.pop_back();
        step->undo();
        done.push_back(step.get());
        // Undone steps are pushed onto the back of the redo list, so the last one undone is the
        // first one redone.
        mRedo.push_back(std::move(step));
    }
    if (!done.empty())
        notify(done);
    return done;
}

std::vector<UndoStep*> UndoHistory::redo(int n) {
    std::vector<UndoStep*> done;
    for (int i = 0; i < n && !mRedo.empty(); ++i) {
        std::unique_ptr<UndoStep> step = std::move(mRedo.back());
        mRedo.pop_back();
        step->redo();
        done.push_back(step.get());
        // Redone steps go back onto the undo list and are returned in the order they were redone.
        mUndo.push_back(std::move(step));
    }
    if (!done.empty())
        notify(done);
    return done;
}

void UndoHistory::clear() {
    while (!mRedo.empty())
        mRedo.pop_back();
    while (!mUndo.empty())
        mUndo.pop_back();
    // With both lists empty, an index of 0 makes the present state the saved one.
    mSavedAt = 0;
    mLostParts = 0;
    notify();
}

void UndoHistory::markSaved() {
    mSavedAt = undoCount();
    mLostParts = 0;
    notify();
}

void UndoHistory::markChangedOutside(unsigned parts) {
    // Parts that are already marked cause no notification.
    if ((mLostParts | parts) == mLostParts)
        return;
    mLostParts |= parts;
    notify();
}

unsigned UndoHistory::modifiedParts() const {
    return mLostParts | partsTowardsSaved();
}

unsigned UndoHistory::partsTowardsSaved() const {
    unsigned parts = 0;
    const int present = undoCount();
    // Either the undo steps done since the save (for example, 5 steps with a save at 3 gives steps
    // 3 and 4) or, when the save lies ahead, the mSavedAt minus present redo steps from the back.
    for (int i = mSavedAt; i < present; ++i)
        parts |= mUndo[static_cast<std::size_t>(i)]->parts();
    // The redo steps from the next one on, up to the saved point.
    for (int i = 0; i < mSavedAt - present; ++i)
        parts |= mRedo[mRedo.size() - 1 - static_cast<std::size_t>(i)]->parts();
    return parts;
}

void UndoHistory::loseSavedPoint() {
    mLostParts |= partsTowardsSaved();
    // The index moves to the present, but the lost parts keep those changes modified until
    // markSaved or clear.
    mSavedAt = undoCount();
}

std::vector<const UndoStep*> UndoHistory::undoSteps() const {
    std::vector<const UndoStep*> steps;
    // The deque is reversed so that the newest step comes first.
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

void UndoHistory::notify(const std::vector<UndoStep*>& replayed) {
    if (mObserver)
        mObserver(replayed);
}
