#pragma once

#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class LayoutDocument;
class LayoutShape;

/// One step of a layout's undo history: a change the user can name. A step
/// records the document and the page that was current; it refers to shapes
/// of the document, never to a view. Shapes a step has taken out of the
/// document are owned by it until they go back.
///
/// A step enters the history once its change is made: either the step makes
/// it (perform, for delete, paste, drawing order and styles) or the change
/// was made while the step looked on (a drag, a dialog, a rule edit) and
/// recordResult takes down the outcome when the step is pushed.
class UndoStep {
public:
    /// What kind of change a step is.
    enum class Kind {
        Add,
        Resize,
        Move,
        ArrowKeyMove,
        Properties,
        MultiProperties,
        Order,
        StartArrow,
        EndArrow,
        LineColor,
        FillColor,
        TextColor,
        LineWidth,
        LineStyle,
        Font,
        Delete,
        Paste,
        PaperColor,
        Settings,
        Rules,
    };

    /// What a step changes of what Save writes: the layout file, the rules
    /// file, or both.
    enum Part : unsigned { LayoutPart = 1, RulesPart = 2 };

    UndoStep(LayoutDocument* doc, Kind kind);
    virtual ~UndoStep();
    UndoStep(const UndoStep&) = delete;
    UndoStep& operator=(const UndoStep&) = delete;

    Kind kind() const { return mKind; }
    LayoutDocument* document() const { return mDoc; }
    int32_t page() const { return mPage; }
    /// What the undo list shows for this step.
    virtual QString name() const = 0;
    /// The parts (a mask of Part) the step changes.
    virtual unsigned parts() const { return LayoutPart; }

    /// Makes the change, for the kinds whose doing is the change.
    void perform();
    /// The change was made: the kinds that looked on take down the outcome.
    virtual void recordResult() {}
    void undo();
    void redo();

    /// False for a step that changed nothing (a drag that ended where it
    /// began): the history drops it.
    virtual bool changesSomething() const { return true; }
    /// Takes a newer step of the same run into this one (the presses of a
    /// run of arrow keys); false when the two stay apart.
    virtual bool absorb(UndoStep& /*newer*/) { return false; }
    /// Shapes the view selects after a redo (the added or pasted ones).
    virtual std::vector<LayoutShape*> redoSelection() const { return {}; }

protected:
    virtual void performChange() {}
    virtual void undoChange() = 0;
    virtual void redoChange() = 0;

    LayoutDocument* mDoc;

private:
    /// Shows the page the step was made on before it is replayed.
    void enterPage();

    Kind mKind;
    int32_t mPage;
};

/// The undo and redo history of one layout document, owned by it. Holds at
/// most limit undo steps; when a new step would exceed it the oldest goes.
///
/// The history knows the state that was last saved (or opened) as a place
/// in it, the saved point. The layout, and apart from it the rules, are
/// modified when a step between the present and the saved point changes
/// them. Once the saved point can no longer be reached (the steps towards
/// it were dropped, or something changed outside the history) the parts
/// those steps changed stay modified until the next save.
class UndoHistory {
public:
    static constexpr int kDefaultLimit = 25;

    explicit UndoHistory(int limit = kDefaultLimit);
    ~UndoHistory();
    UndoHistory(const UndoHistory&) = delete;
    UndoHistory& operator=(const UndoHistory&) = delete;

    int limit() const { return mLimit; }
    void setLimit(int limit);
    /// Called after every change of the history, with the steps undone or
    /// redone (none for other changes).
    void setObserver(std::function<void(const std::vector<UndoStep*>&)> observer);

    /// Registers a step whose change was made: takes down its outcome,
    /// drops it when it changed nothing, merges it into the newest step when
    /// that one absorbs it (and drops the two when together they changed
    /// nothing), and empties the redo list. Returns the step in the history
    /// (the one that absorbed it), or null when dropped.
    UndoStep* push(std::unique_ptr<UndoStep> step);
    /// Makes the step's change (UndoStep::perform) and pushes it.
    UndoStep* perform(std::unique_ptr<UndoStep> step);
    /// n steps back. Returns the steps undone, newest first.
    std::vector<UndoStep*> undo(int n = 1);
    /// n steps forward again. Returns the steps redone.
    std::vector<UndoStep*> redo(int n = 1);
    bool canUndo(int n = 1) const { return n > 0 && static_cast<int>(mUndo.size()) >= n; }
    bool canRedo(int n = 1) const { return n > 0 && static_cast<int>(mRedo.size()) >= n; }
    /// Deletes every step; the present state is the saved one.
    void clear();

    /// The present state was written to the file.
    void markSaved();
    /// Something outside the history changed the parts (a mask of
    /// UndoStep::Part): they stay modified until the next save.
    void markChangedOutside(unsigned parts);
    /// The parts modified since the saved point, a mask of UndoStep::Part.
    unsigned modifiedParts() const;
    bool isLayoutModified() const { return modifiedParts() & UndoStep::LayoutPart; }
    bool isRulesModified() const { return modifiedParts() & UndoStep::RulesPart; }

    /// The newest undo step, or null.
    UndoStep* top() const { return mUndo.empty() ? nullptr : mUndo.back().get(); }
    /// The undo steps, newest first, and the redo steps, next first.
    std::vector<const UndoStep*> undoSteps() const;
    std::vector<const UndoStep*> redoSteps() const;
    int undoCount() const { return static_cast<int>(mUndo.size()); }
    int redoCount() const { return static_cast<int>(mRedo.size()); }

private:
    /// The parts the steps between the present and the saved point change.
    unsigned partsTowardsSaved() const;
    /// The saved point can no longer be reached: keeps what lay between.
    void loseSavedPoint();
    void notify(const std::vector<UndoStep*>& replayed = {});

    int mLimit;
    std::function<void(const std::vector<UndoStep*>&)> mObserver;
    std::deque<std::unique_ptr<UndoStep>> mUndo;
    /// The next step to redo is the last.
    std::vector<std::unique_ptr<UndoStep>> mRedo;
    /// The undo count at the saved point; -1 once it cannot be reached.
    int mSavedAt = 0;
    /// Parts changed by steps that are gone, or outside the history, since
    /// the saved point.
    unsigned mLostParts = 0;
};
