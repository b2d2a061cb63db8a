#pragma once

#include <QPoint>
#include <QRect>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class LayoutDocument;
class LayoutShape;
class TextShape;
class UndoStep;
class UndoRegistry;
class ViewMapping;

/// The cursors the tools ask for.
enum class ToolCursor {
    Arrow,
    Cross,
    Pencil,
    IBeam,
    ZoomIn,
    ZoomOut,
    SizeVertical,   ///< handles 2 and 6
    SizeHorizontal, ///< handles 4 and 8
    SizeBackDiag,   ///< handles 1 and 5 ("\" on the screen)
    SizeForeDiag,   ///< handles 3 and 7 ("/")
    SizeAll,        ///< the round rectangle's corner handle
};

/// A mouse event as the tools see it: the point in view pixels and the
/// state of Shift and of the left button.
struct ToolEvent {
    QPoint device;
    bool shift = false;
    bool leftButton = false;
};

/// What a drawing tool works on: a document, the selection of one view, the
/// mapping between view pixels and layout units, and a few services of the
/// view (repaints, cursors, dialogs, messages). The layout view implements
/// it over its widget; tests implement it with no window at all.
///
/// The view also keeps the action the current mouse operation is building
/// (its pending action) and the counter that offsets repeated pastes.
class ToolContext {
public:
    explicit ToolContext(UndoRegistry* undoManager = nullptr);
    virtual ~ToolContext();
    ToolContext(const ToolContext&) = delete;
    ToolContext& operator=(const ToolContext&) = delete;

    virtual LayoutDocument* document() const = 0;
    virtual const ViewMapping& mapping() const = 0;

    // Selection.
    virtual const std::vector<LayoutShape*>& selection() const = 0;
    /// Unless add, empties the selection; then appends the shape when it is
    /// not selected yet, is on the current page and is visible (null only
    /// empties).
    virtual void select(LayoutShape* shape, bool add) = 0;
    virtual void deselect(LayoutShape* shape) = 0;
    /// Unless add, empties the selection; selects, in document order, every
    /// shape lying inside the view rectangle.
    virtual void selectInRect(const QRect& device, bool add) = 0;
    bool isSelected(const LayoutShape* shape) const;

    // Services; the defaults do nothing.
    virtual void repaintShape(const LayoutShape&) {}
    virtual void repaintAll() {}
    virtual void setToolCursor(ToolCursor) {}
    /// The dotted rectangle of a net select, in view pixels; a null
    /// rectangle hides it.
    virtual void setFocusRect(const QRect&) {}
    /// The text dialog of the text tool; false when cancelled.
    virtual bool editText(TextShape&) { return true; }
    /// The property dialog of the selection (one or several shapes).
    virtual void editProperties() {}
    virtual void showMessage(const QString&) {}
    /// A click of the zoom tool (zoom in or out by one step about the point)
    /// or a dragged rectangle in zoom-in mode.
    virtual void zoomClick(QPoint, bool /*zoomIn*/) {}
    virtual void zoomToRect(const QRect&) {}
    /// 0 none, 1 zoom in, 2 zoom out.
    virtual int zoomMode() const { return 0; }
    /// Called after every release (the rule pane marks the selected shapes'
    /// rules).
    virtual void afterRelease() {}

    UndoRegistry& undoManager() const;

    /// The action the current mouse operation or key run builds: one not yet
    /// registered (held by the view), or the newest registered step while it
    /// is the one this view started. Null when there is none.
    UndoStep* pendingAction() const;
    /// Takes a new action, not yet registered, as the pending one.
    void setPendingAction(std::unique_ptr<UndoStep> action);
    /// Makes the registered action the pending one (arrow-key runs).
    void setPendingRegistered(UndoStep* action);
    /// Registers the held pending action without making a change (it was
    /// made already); drops it instead when it changes nothing. Returns the
    /// registered action or null.
    UndoStep* registerPending();
    /// Forgets the held pending action, deleting it when not registered.
    void discardPending();
    /// Finishes the pending action when it is registered and unfinished.
    void finishPending();

    /// How many times the clipboard was pasted since the last copy.
    const std::shared_ptr<int>& pasteCounter() const { return mPasteCounter; }

private:
    UndoRegistry* mUndo;
    std::unique_ptr<UndoStep> mPendingOwned;
    uint64_t mPendingSerial = 0;
    std::shared_ptr<int> mPasteCounter = std::make_shared<int>(0);
};
