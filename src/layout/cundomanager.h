#pragma once

#include "layout/undoactions.h"

#include <QObject>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class CDrawDoc;

/// The undo and redo history of one document. Holds at most limit undo
/// steps; when a new step would exceed it, the oldest is deleted and the
/// saved point is lost (the document stays modified until it is saved).
/// The modified callback receives "the history is away from its saved
/// point" after every change of the history.
class CActionManager {
public:
    CActionManager(int limit, std::function<void(bool)> modifiedCallback);
    ~CActionManager();

    int limit() const { return mLimit; }
    void setLimit(int limit);
    void setCallback(std::function<void(bool)> callback);

    /// Registers a done action: finishes the unfinished top action, empties
    /// the redo list, drops the oldest step when the history is full.
    CMAction* push(std::unique_ptr<CMAction> action);
    /// n steps back; each action is finished first. Returns the actions
    /// undone, newest first.
    std::vector<CMAction*> undo(int n = 1);
    /// n steps forward again. Returns the actions redone.
    std::vector<CMAction*> redo(int n = 1);
    bool canUndo(int n = 1) const { return n >= 0 && static_cast<int>(mUndo.size()) >= n; }
    bool canRedo(int n = 1) const { return n >= 0 && static_cast<int>(mRedo.size()) >= n; }
    /// Deletes every undo and redo step; the empty history is the saved point.
    void clear();
    /// Deletes the newest undo step without undoing it.
    void dropLast();
    /// The present state is the saved one.
    void markSaved();

    /// The newest undo step, or null.
    CMAction* top() const { return mUndo.empty() ? nullptr : mUndo.back().get(); }
    /// The undo steps, newest first, and the redo steps, next first.
    std::vector<const CMAction*> undoSteps() const;
    std::vector<const CMAction*> redoSteps() const;
    int undoCount() const { return static_cast<int>(mUndo.size()); }
    int redoCount() const { return static_cast<int>(mRedo.size()); }
    /// The undo count at the saved point; -1 once that point was dropped.
    int savedMarker() const { return mSavedMarker; }
    bool isAtSavedPoint() const { return static_cast<int>(mUndo.size()) == mSavedMarker; }

private:
    void notify();

    int mLimit;
    std::function<void(bool)> mCallback;
    std::deque<std::unique_ptr<CMAction>> mUndo;
    std::vector<std::unique_ptr<CMAction>> mRedo;
    int mSavedMarker = 0;
};

/// The undo registry: one history per layout document, so that Undo and
/// Redo work across every command. A document is registered when it is
/// created or opened; its history is emptied when it is saved or its
/// contents are replaced from a file, and dropped when it is destroyed.
///
/// The document's modified flag follows the history: see
/// CDrawDoc::isModified.
class CUndoManager : public QObject {
    Q_OBJECT

public:
    static constexpr int kLayoutLimit = 25;

    explicit CUndoManager(QObject* parent = nullptr);
    ~CUndoManager() override;

    /// The process's registry.
    static CUndoManager& instance();

    /// Creates the document's history with the limit (an existing history
    /// only takes the new limit).
    void registerDocument(CDrawDoc* doc, int limit = kLayoutLimit);
    void unregisterDocument(CDrawDoc* doc);
    bool isRegistered(const CDrawDoc* doc) const;
    /// The document's history, null when it has none.
    CActionManager* history(const CDrawDoc* doc) const;

    /// Registers a done action in its document's history (registering the
    /// document first when needed).
    CMAction* push(std::unique_ptr<CMAction> action);
    /// Makes the action's change (CMAction::perform) and pushes it.
    CMAction* doAction(std::unique_ptr<CMAction> action);

    void undo(CDrawDoc* doc, int n = 1);
    /// Returns the shapes the redone steps bring back (to be selected).
    std::vector<CDrawObj*> redo(CDrawDoc* doc, int n = 1);
    bool canUndo(const CDrawDoc* doc, int n = 1) const;
    bool canRedo(const CDrawDoc* doc, int n = 1) const;
    void clear(CDrawDoc* doc);
    void dropLast(CDrawDoc* doc);
    /// The document's newest undo step, or null.
    CMAction* top(const CDrawDoc* doc) const;

signals:
    /// The document's history changed (a step done, undone, redone,
    /// dropped or the history cleared): views repaint, commands re-enable.
    void historyChanged(CDrawDoc* doc);
    /// After an undo or redo: the shapes a view should select (may be empty:
    /// the view then keeps what is still in the document).
    void shapesRestored(CDrawDoc* doc, const std::vector<CDrawObj*>& shapes);

private:
    std::map<const CDrawDoc*, std::unique_ptr<CActionManager>> mHistories;
};
