#pragma once

#include "layout/editing/toolcontext.h"

#include <QCursor>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <vector>

class LayoutView;
class QAction;
class QActionGroup;
class QMenu;
class QToolBar;
class QWidget;

/// The drawing tools and the edit commands in the layout view: mouse and
/// keys of the view go through the current tool (Tool), the tool
/// commands form one exclusive group in menu and toolbar, and the edit
/// commands (Select All, Delete, Copy, Cut, Paste, the z-order commands,
/// Undo and Redo with a drop-down of steps, Esc) act on the view's selection
/// and the layout's undo history. The clipboard carries shapes under the
/// MIME type kMimeType in the layout encoding.
class LayoutViewController : public QObject, public ToolContext {
    Q_OBJECT

public:
    static constexpr const char* kMimeType = "application/x-vekr-shapes";

    explicit LayoutViewController(LayoutView* view, QObject* parent = nullptr);
    ~LayoutViewController() override;

    /// Takes the window's actions (by command id): the tool commands become
    /// one exclusive group, Undo and Redo on the toolbar get a drop-down of
    /// steps, and updateCommands keeps them enabled and checked.
    void attachActions(const std::function<QAction*(int)>& action,
                       const QList<QToolBar*>& toolbars);
    /// The command that chooses a tool (cmd::EditSelect for the select tool,
    /// ...); cmd::None for the zoom tool, which the zoom commands choose.
    static int commandOfTool(int toolId);
    /// The tool a command chooses, -1 when it chooses none.
    static int toolOfCommand(int command);

    /// Runs a command of the tools or the edit commands; false when the
    /// command is not one of them (or, like Esc, others act on it too).
    bool runCommand(int id);
    /// Ends a mouse operation under way (see Tool::endDrag).
    void endDrag();
    /// Enables and checks the attached actions as the selection, the
    /// clipboard and the history allow.
    void updateCommands();
    /// Tells the view which shapes a drag under way moves or resizes.
    void followDrag();

    /// How the text tool asks for its text (the "Properties" dialog by
    /// default); false when cancelled. Tests answer without a dialog.
    std::function<bool(TextShape&)> textPrompt;
    /// How messages reach the user (a message box by default).
    std::function<void(const QString&)> messageSink;

    // ToolContext
    LayoutDocument* document() const override;
    const ViewMapping& mapping() const override;
    const std::vector<LayoutShape*>& selection() const override;
    void select(LayoutShape* shape, bool add) override;
    void deselect(LayoutShape* shape) override;
    void selectInRect(const QRect& device, bool add) override;
    void repaintShape(const LayoutShape& shape) override;
    void repaintAll() override;
    void setToolCursor(ToolCursor cursor) override;
    void setFocusRect(const QRect& rect) override;
    /// The dotted net-select rectangle shown over the view (null: none).
    const QRect& focusRect() const { return mFocusRect; }
    bool editText(TextShape& text) override;
    /// The "Properties" sheet of the selection; OK writes it as one undo step.
    void editProperties() override;
    /// Says mapDoubleClicked.
    void doubleClickOnMap(QPoint device) override;
    void showMessage(const QString& text) override;
    int zoomMode() const override;
    void zoomClick(QPoint device, bool zoomIn) override;
    void zoomToRect(const QRect& device) override;

    /// The cursor shown for a tool cursor (the pencil and the zoom cursors
    /// are drawn here).
    static QCursor cursorFor(ToolCursor cursor);
    /// Whether a pan (middle button, or Space with the left button) is
    /// under way.
    bool isPanning() const { return mPanButton != Qt::NoButton; }
    /// Whether Space is held over the view: the left button pans.
    bool isSpaceHeld() const { return mSpaceHeld; }

signals:
    /// The view's selection changed, by whatever path (a click, a drawn
    /// shape, Select All, Paste, Delete, Undo, Redo...), once per event or
    /// command: the rule pane marks the rules of the selected shapes, the
    /// Format toolbar shows their font.
    void selectionChanged();
    /// Shapes moved without a new undo step: each arrow key after the first
    /// of a run extends the run's step. (Every other change of shapes comes
    /// with a change of the history.)
    void shapesMoved();
    /// The select tool was double-clicked where there is no shape, at the
    /// layout point (the 3D view looks there).
    void mapDoubleClicked(QPointF layoutPoint);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void chooseTool(int toolId);
    void copy();
    void paste();
    void fillStepMenu(QMenu* menu, bool undo);
    void onToolChanged(int id);
    /// The text dialog: a "Properties" sheet with a "Text" page.
    bool askText(TextShape& text);
    /// The cursor of the current tool (or zoom mode) again.
    void restoreToolCursor();

    LayoutView* mView;
    QWidget* mOverlay = nullptr;
    std::function<QAction*(int)> mAction;
    QActionGroup* mToolGroup = nullptr;
    QRect mFocusRect;
    // The button of the pan under way (NoButton: none) and where the mouse
    // was at its last move.
    Qt::MouseButton mPanButton = Qt::NoButton;
    QPoint mPanLast;
    bool mSpaceHeld = false;
};
