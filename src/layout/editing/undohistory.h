#pragma once

#include "layout/editing/undosteps.h"
#include "layout/model/layoutshape.h"

#include <QObject>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class LayoutDocument;

/// The undo and redo history of one document. Holds at most limit undo
/// steps; when a new step would exceed it, the oldest is deleted and the
/// saved point is lost (the document stays modified until it is saved).
/// The modified callback receives "the history is away from its saved
/// point" after every change of the history.
class UndoHistory {
public:
    UndoHistory(int limit, std::function<void(bool)> modifiedCallback);
    ~UndoHistory();

    int limit() const { return mLimit; }
    void setLimit(int limit);
    void setCallback(std::function<void(bool)> callback);

    /// Registers a done action: finishes the unfinished top action, empties
    /// the redo list, drops the oldest step when the history is full.
    UndoStep* push(std::unique_ptr<UndoStep> action);
    /// n steps back; each action is finished first. Returns the actions
    /// undone, newest first.
    std::vector<UndoStep*> undo(int n = 1);
    /// n steps forward again. Returns the actions redone.
    std::vector<UndoStep*> redo(int n = 1);
    bool canUndo(int n = 1) const { return n >= 0 && static_cast<int>(mUndo.size()) >= n; }
    bool canRedo(int n = 1) const { return n >= 0 && static_cast<int>(mRedo.size()) >= n; }
    /// Deletes every undo and redo step; the empty history is the saved point.
    void clear();
    /// Deletes the newest undo step without undoing it.
    void dropLast();
    /// The present state is the saved one.
    void markSaved();

    /// The newest undo step, or null.
    UndoStep* top() const { return mUndo.empty() ? nullptr : mUndo.back().get(); }
    /// The undo steps, newest first, and the redo steps, next first.
    std::vector<const UndoStep*> undoSteps() const;
    std::vector<const UndoStep*> redoSteps() const;
    int undoCount() const { return static_cast<int>(mUndo.size()); }
    int redoCount() const { return static_cast<int>(mRedo.size()); }
    /// The undo count at the saved point; -1 once that point was dropped.
    int savedMarker() const { return mSavedMarker; }
    bool isAtSavedPoint() const { return static_cast<int>(mUndo.size()) == mSavedMarker; }

private:
    void notify();

    int mLimit;
    std::function<void(bool)> mCallback;
    std::deque<std::unique_ptr<UndoStep>> mUndo;
    std::vector<std::unique_ptr<UndoStep>> mRedo;
    int mSavedMarker = 0;
};

/// The undo registry: one history per layout document, so that Undo and
/// Redo work across every command. A document is registered when it is
/// created or opened; its history is emptied when it is saved or its
/// contents are replaced from a file, and dropped when it is destroyed.
///
/// The document's modified flag follows the history: see
/// LayoutDocument::isModified.
class UndoRegistry : public QObject {
    Q_OBJECT

public:
    static constexpr int kLayoutLimit = 25;

    explicit UndoRegistry(QObject* parent = nullptr);
    ~UndoRegistry() override;

    /// The process's registry.
    static UndoRegistry& instance();

    /// Creates the document's history with the limit (an existing history
    /// only takes the new limit).
    void registerDocument(LayoutDocument* doc, int limit = kLayoutLimit);
    void unregisterDocument(LayoutDocument* doc);
    bool isRegistered(const LayoutDocument* doc) const;
    /// The document's history, null when it has none.
    UndoHistory* history(const LayoutDocument* doc) const;

    /// Registers a done action in its document's history (registering the
    /// document first when needed).
    UndoStep* push(std::unique_ptr<UndoStep> action);
    /// Makes the action's change (UndoStep::perform) and pushes it.
    UndoStep* doAction(std::unique_ptr<UndoStep> action);

    void undo(LayoutDocument* doc, int n = 1);
    /// Returns the shapes the redone steps bring back (to be selected).
    std::vector<LayoutShape*> redo(LayoutDocument* doc, int n = 1);
    bool canUndo(const LayoutDocument* doc, int n = 1) const;
    bool canRedo(const LayoutDocument* doc, int n = 1) const;
    void clear(LayoutDocument* doc);
    void dropLast(LayoutDocument* doc);
    /// The document's newest undo step, or null.
    UndoStep* top(const LayoutDocument* doc) const;

signals:
    /// The document's history changed (a step done, undone, redone,
    /// dropped or the history cleared): views repaint, commands re-enable.
    void historyChanged(LayoutDocument* doc);
    /// After an undo or redo: the shapes a view should select (may be empty:
    /// the view then keeps what is still in the document).
    void shapesRestored(LayoutDocument* doc, const std::vector<LayoutShape*>& shapes);

private:
    std::map<const LayoutDocument*, std::unique_ptr<UndoHistory>> mHistories;
};
