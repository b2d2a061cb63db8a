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
class UndoHistory;
class UndoStep;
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
/// The view also keeps the step the current mouse operation is building (its
/// pending step: the change shows while the mouse drags, and the step enters
/// the history when the drag ends) and the counter that offsets repeated
/// pastes.
class ToolContext {
public:
    ToolContext();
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
    /// A double click of the select tool where there is no shape, in view
    /// pixels: the window looks there in its 3D view.
    virtual void doubleClickOnMap(QPoint) {}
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

    /// The history of the document, null without one.
    UndoHistory* history() const;

    /// The step the current mouse operation builds, not yet in the history;
    /// null when there is none.
    UndoStep* pendingStep() const { return mPending.get(); }
    /// Takes a new step, made before the change it records, as the pending
    /// one (a step still pending is dropped).
    void setPendingStep(std::unique_ptr<UndoStep> step);
    /// Pushes the pending step into the document's history (its change was
    /// made); the history drops it when it changes nothing. Returns the step
    /// in the history or null.
    UndoStep* commitPending();
    /// Forgets the pending step without pushing it.
    void discardPending();

    /// How many times the clipboard was pasted since the last copy.
    const std::shared_ptr<int>& pasteCounter() const { return mPasteCounter; }

private:
    std::unique_ptr<UndoStep> mPending;
    std::shared_ptr<int> mPasteCounter = std::make_shared<int>(0);
};
