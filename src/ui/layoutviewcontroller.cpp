/*
 * Routes the layout view's keyboard and mouse input to the current drawing tool, and keeps the
 * window's tool and edit actions in step with the view. The controller filters events on both the
 * view and its viewport. Arrow keys go to the tool's keyPress. Left presses, moves, releases and
 * double clicks go to Tool::current(), unless a pan or a zoom mode takes them. As the ToolContext,
 * it lets the tool read the document and selection, select shapes, repaint, set cursors and show
 * the net-select frame through a transparent FocusOverlay. updateCommands and onToolChanged do
 * nothing until attachActions has stored the action lookup.
 */
#include "ui/layoutviewcontroller.h"

#include "layout/editing/editcommands.h"
#include "layout/editing/tool.h"
#include "layout/editing/undosteps.h"
#include "layout/model/layoutdocument.h"
#include "layout/model/textshape.h"
#include "layout/model/undohistory.h"
#include "ui/commandids.h"
#include "ui/layoutview.h"
#include "ui/shapepropertiesdialog.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolBar>
#include <QToolButton>
#include <QWheelEvent>

namespace {

// Pairs a tool id with the command id that chooses it. commandOfTool and toolOfCommand search
// kToolCommands in order, so only the first matching row counts.
struct ToolCommand {
    int tool;
    int command;
};

// The commands that choose the tools.
constexpr ToolCommand kToolCommands[] = {
    {Tool::SelectId, cmd::EditSelect},
    {Tool::LineId, cmd::DrawLine},
    {Tool::RectangleId, cmd::DrawRect},
    {Tool::RoundRectangleId, cmd::DrawRoundRect},
    {Tool::EllipseId, cmd::DrawEllipse},
    {Tool::PolygonId, cmd::DrawPolygon},
    {Tool::ArrowId, cmd::DrawArrow},
    {Tool::TextId, cmd::DrawText},
    {Tool::ScribbleId, cmd::DrawScribble},
    {Tool::CurveId, cmd::DrawCurve},
    {Tool::ClosedCurveId, cmd::DrawClosedCurve},
};

/// Draws the dotted rectangle of a net select over the view.
class FocusOverlay : public QWidget {
public:
    // The overlay keeps only a pointer to the controller's rectangle and paints whatever it holds
    // at paint time. Mouse events pass through to the viewport beneath, and no background is
    // filled, so the view's drawing stays visible around the frame.
    FocusOverlay(QWidget* parent, const QRect* rect) : QWidget(parent), mRect(rect) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    // A null rectangle means no net select is under way. The frame is drawn twice, black on the
    // edge and white one pixel inside, so it shows over light and dark shapes alike. adjusted(0,
    // 0, -1, -1) keeps a 1-pixel pen inside the QRect: a rectangle at (10, 10) of size 20×20 is
    // outlined from pixel 10 to pixel 29.
    void paintEvent(QPaintEvent*) override {
        if (mRect->isNull())
            return;
        QPainter p(this);
        p.setPen(QPen(Qt::black, 1, Qt::DotLine));
        p.drawRect(mRect->adjusted(0, 0, -1, -1));
        p.setPen(QPen(Qt::white, 1, Qt::DotLine));
        p.setBackgroundMode(Qt::TransparentMode);
        p.drawRect(mRect->adjusted(1, 1, -2, -2));
    }

private:
    // Not owned: points at the controller's mFocusRect, which setFocusRect changes.
    const QRect* mRect;
};

// Turns a mouse event into what the tool sees: the viewport position, whether Shift is held, and
// whether the left button is down. On a left-button release the flag is false, because Qt's
// buttons() leaves out the button being released.
ToolEvent toolEvent(const QMouseEvent* e) {
    return {e->position().toPoint(), bool(e->modifiers() & Qt::ShiftModifier),
            bool(e->buttons() & Qt::LeftButton)};
}

// Paints a 32×32 cursor on a transparent pixmap for the kinds that Qt has no shape for. Every kind
// other than Pencil gets the magnifier, with the vertical stroke of the plus only for ZoomIn. The
// hot spot is the pencil tip at (1, 30) or the lens centre at (11, 11), so a click acts where the
// tip or the lens points.
QCursor drawnCursor(ToolCursor kind) {
    QPixmap pix(32, 32);
    pix.fill(Qt::transparent);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    if (kind == ToolCursor::Pencil) {
        // A pencil lying from top right to its tip at the bottom left.
        QPainterPath body;
        body.moveTo(1, 30);
        body.lineTo(5, 20);
        body.lineTo(22, 3);
        body.lineTo(28, 9);
        body.lineTo(11, 26);
        body.closeSubpath();
        p.setPen(QPen(Qt::black, 1.5));
        p.setBrush(QColor(250, 210, 80));
        p.drawPath(body);
        p.setBrush(Qt::black);
        p.drawPolygon(QPolygonF({QPointF(1, 30), QPointF(3, 25), QPointF(6, 28)}));
        p.setBrush(QColor(230, 120, 140));
        p.drawPolygon(QPolygonF({QPointF(22, 3), QPointF(25, 0), QPointF(31, 6), QPointF(28, 9)}));
        // Painting is finished before the pixmap is copied into the cursor.
        p.end();
        return QCursor(pix, 1, 30);
    }
    // A magnifier with a plus (zoom in) or a minus (zoom out).
    p.setPen(QPen(Qt::black, 3));
    // The thick handle runs from just outside the lens rim, radius 9 about (11, 11), to the
    // bottom-right corner.
    p.drawLine(QPointF(18, 18), QPointF(29, 29));
    p.setPen(QPen(Qt::black, 1.5));
    // The lens is filled with mostly opaque white, so the plus or minus stays readable over any
    // drawing.
    p.setBrush(QColor(255, 255, 255, 200));
    p.drawEllipse(QPointF(11, 11), 9, 9);
    p.setPen(QPen(Qt::black, 2));
    p.drawLine(QPointF(7, 11), QPointF(15, 11));
    if (kind == ToolCursor::ZoomIn)
        p.drawLine(QPointF(11, 7), QPointF(11, 15));
    p.end();
    return QCursor(pix, 11, 11);
}

} // namespace

// The overlay covers the whole viewport, and eventFilter keeps it that size on each Resize. Two
// filters are installed: the viewport's for mouse and resize events, and the view's own for keys.
// eventFilter tells them apart by watched.
LayoutViewController::LayoutViewController(LayoutView* view, QObject* parent)
    : QObject(parent), mView(view) {
    mOverlay = new FocusOverlay(view->viewport(), &mFocusRect);
    mOverlay->setGeometry(view->viewport()->rect());
    view->viewport()->installEventFilter(this);
    view->installEventFilter(this);
    // The view keeps the selection and says when it changed, whoever changed
    // it: a click, a command, an undo, a new shape, the rule pane.
    connect(view, &LayoutView::selectionChanged, this, &LayoutViewController::selectionChanged);
    // The commands follow the selection on every path too: a right click
    // selects the shape its pop-up menu then acts on.
    connect(view, &LayoutView::selectionChanged, this, &LayoutViewController::updateCommands);

    // Every tool change, including the Tool::setCurrent calls made by the zoom-mode lambda below,
    // reaches onToolChanged, which checks the matching action and resets the cursor.
    connect(&Tool::notifier(), &ToolNotifier::currentToolChanged, this,
            &LayoutViewController::onToolChanged);
    // An undo, a redo or a new step can change shapes anywhere, so the whole viewport is repainted
    // and Undo, Redo and the rest are re-enabled.
    connect(view, &LayoutView::historyChanged, this, [this] {
        mView->viewport()->update();
        updateCommands();
    });
    // Paste depends on what the clipboard holds, so its state is refreshed whenever copy() or
    // another program changes the clipboard.
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this,
            &LayoutViewController::updateCommands);
    // The zoom modes are the zoom tool; leaving them goes back to selecting.
    connect(view, &ZoomableView::zoomModeChanged, this, [](ZoomableView::ZoomMode mode) {
        // ZoomId has no row in kToolCommands, so while a zoom mode is on, onToolChanged leaves
        // every tool action unchecked.
        Tool::setCurrent(mode == ZoomableView::ZoomMode::None ? Tool::SelectId : Tool::ZoomId);
    });
}

LayoutViewController::~LayoutViewController() = default;

// ---------------------------------------------------------------------------
// ToolContext

LayoutDocument* LayoutViewController::document() const {
    return mView->document();
}

const ViewMapping& LayoutViewController::mapping() const {
    return mView->mapping();
}

const std::vector<LayoutShape*>& LayoutViewController::selection() const {
    return mView->selection();
}

void LayoutViewController::select(LayoutShape* shape, bool add) {
    mView->select(shape, add);
}

void LayoutViewController::deselect(LayoutShape* shape) {
    mView->deselect(shape);
}

void LayoutViewController::selectInRect(const QRect& device, bool add) {
    mView->selectInRect(device, add);
}

void LayoutViewController::repaintShape(const LayoutShape& shape) {
    // Only the shape's on-screen area, as LayoutView::shapeArea gives it, is invalidated, not the
    // whole viewport.
    mView->viewport()->update(mView->shapeArea(shape));
}

void LayoutViewController::repaintAll() {
    mView->viewport()->update();
}

void LayoutViewController::setToolCursor(ToolCursor cursor) {
    mView->viewport()->setCursor(cursorFor(cursor));
}

// Both the old and the new rectangle are invalidated, each grown by one pixel on every side, so
// the old dotted frame is erased and the new one drawn. For example, going from (10, 10, 20×20) to
// (10, 10, 30×30) repaints (9, 9, 22×22) and (9, 9, 32×32). A null rectangle on either side skips
// its update.
void LayoutViewController::setFocusRect(const QRect& rect) {
    if (!mFocusRect.isNull())
        mOverlay->update(mFocusRect.adjusted(-1, -1, 1, 1));
    mFocusRect = rect;
    if (!mFocusRect.isNull())
        mOverlay->update(mFocusRect.adjusted(-1, -1, 1, 1));
}

bool LayoutViewController::editText(TextShape& text) {
    // When textPrompt is set it answers instead of the dialog; otherwise askText shows the
    // Properties sheet.
    return textPrompt ? textPrompt(text) : askText(text);
}

void LayoutViewController::showMessage(const QString& text) {
    // A set messageSink takes the message; without one, a modal information box is shown over the
    // view.
    if (messageSink)
        messageSink(text);
    else
        QMessageBox::information(mView, QStringLiteral("Vekr"), text);
}

// Maps the view's zoom mode to the plain int the tool interface uses: 1 for zoom in, 2 for zoom
// out and 0 for none. restoreToolCursor tests for 2.
int LayoutViewController::zoomMode() const {
    switch (mView->zoomMode()) {
    case ZoomableView::ZoomMode::In:
        return 1;
    case ZoomableView::ZoomMode::Out:
        return 2;
    default:
        return 0;
    }
}

void LayoutViewController::zoomClick(QPoint device, bool zoomIn) {
    // The view's zoom calls take a layout point, so the click's device position is mapped first.
    const QPointF at = mView->screenToLayout(QPointF(device));
    if (zoomIn)
        mView->zoomIn(at);
    else
        mView->zoomOut(at);
}

void LayoutViewController::zoomToRect(const QRect& device) {
    mView->zoomToRect(device);
}

// Standard shapes come straight from Qt. The diagonal names cross over: SizeBackDiag gives Qt's
// SizeFDiagCursor, and SizeForeDiag gives SizeBDiagCursor.
QCursor LayoutViewController::cursorFor(ToolCursor cursor) {
    switch (cursor) {
    case ToolCursor::Arrow:
        return QCursor(Qt::ArrowCursor);
    case ToolCursor::Cross:
        return QCursor(Qt::CrossCursor);
    case ToolCursor::IBeam:
        return QCursor(Qt::IBeamCursor);
    case ToolCursor::SizeVertical:
        return QCursor(Qt::SizeVerCursor);
    case ToolCursor::SizeHorizontal:
        return QCursor(Qt::SizeHorCursor);
    case ToolCursor::SizeBackDiag:
        return QCursor(Qt::SizeFDiagCursor);
    case ToolCursor::SizeForeDiag:
        return QCursor(Qt::SizeBDiagCursor);
    case ToolCursor::SizeAll:
        return QCursor(Qt::SizeAllCursor);
    case ToolCursor::Pencil:
    case ToolCursor::ZoomIn:
    case ToolCursor::ZoomOut: {
        // Each drawn cursor is painted once, on first use, and kept in this static hash for the
        // rest of the program, keyed by the enum value as an int.
        static QHash<int, QCursor> drawn;
        auto it = drawn.find(int(cursor));
        if (it == drawn.end())
            it = drawn.insert(int(cursor), drawnCursor(cursor));
        return *it;
    }
    }
    // Reached only for a value outside the listed enum cases.
    return QCursor(Qt::ArrowCursor);
}

// ---------------------------------------------------------------------------
// Events

bool LayoutViewController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == mView) {
        // Space held over the view makes the left button a hand that pans.
        if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space && document()) {
            auto* key = static_cast<QKeyEvent*>(event);
            // Auto-repeated presses while Space is held are swallowed without changing anything,
            // so mSpaceHeld flips only on the real press and the real release.
            if (!key->isAutoRepeat()) {
                mSpaceHeld = event->type() == QEvent::KeyPress;
                // During a pan the closed hand stays. When the pan ends, the release handler picks
                // the open hand or the tool's cursor.
                if (!isPanning()) {
                    if (mSpaceHeld)
                        mView->viewport()->setCursor(Qt::OpenHandCursor);
                    else
                        restoreToolCursor();
                }
            }
            // Space is consumed whether or not it changed anything, so it never reaches the view's
            // own key handling.
            return true;
        }
        // Only key presses with a layout open go further; every other key event passes on to the
        // view.
        if (event->type() != QEvent::KeyPress || !document())
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        // The guard lasts to the end of the handler, so selection changes from endDrag and from
        // the tool fall under one guard.
        LayoutView::SelectionChange change(mView);
        // Keys that move shapes or change pages end a drag under way first:
        // the drag is a step of its own, before theirs.
        switch (key->key()) {
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            // Tool::state().captured marks a mouse drag under way.
            if (Tool::state().captured)
                endDrag();
            break;
        default:
            break;
        }
        switch (key->key()) {
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
            // A tool that handled the arrow has moved shapes. shapesMoved tells listeners, because
            // the move may only extend an existing undo step and so change no history.
            if (Tool::current()->keyPress(*this, key->key())) {
                updateCommands();
                emit shapesMoved();
                return true;
            }
            return false;
        // PageUp, PageDown and every other key pass on to the view; the page keys only had their
        // drag ended above.
        default:
            return false;
        }
    }
    // Only the view and its viewport are watched. The viewport's last events
    // (hide, destroy) come while the view is being destroyed, when the view
    // must not be called; its own pointer still tells the viewport.
    if (watched->parent() != mView)
        return false;

    switch (event->type()) {
    case QEvent::Resize:
        // The overlay is a plain child of the viewport, not managed by a layout, so it is resized
        // by hand. Returning false lets the viewport handle the resize as well.
        mOverlay->setGeometry(mView->viewport()->rect());
        return false;
    case QEvent::Wheel:
        // A zoom changes where every pixel lies: a drag under way ends
        // first, as before a command.
        if (document() && (static_cast<QWheelEvent*>(event)->modifiers() & Qt::ControlModifier) &&
            Tool::state().captured)
            endDrag();
        // The wheel event itself always passes on to the view, which does the zoom or the scroll.
        return false;
    case QEvent::MouseButtonPress: {
        auto* me = static_cast<QMouseEvent*>(event);
        // The middle button, or the left one with Space held, pans in any
        // tool; a drag under way ends first.
        if (document() && !isPanning() &&
            (me->button() == Qt::MiddleButton || (me->button() == Qt::LeftButton && mSpaceHeld))) {
            // Ending the drag first makes it a finished step before the view moves underneath it.
            if (Tool::state().captured)
                endDrag();
            // A non-NoButton mPanButton is what isPanning reports, and only a release of that same
            // button ends the pan. mPanLast is the anchor for the first move's delta.
            mPanButton = me->button();
            mPanLast = me->position().toPoint();
            mView->viewport()->setCursor(Qt::ClosedHandCursor);
            return true;
        }
        // Other buttons pressed during a pan are swallowed.
        if (isPanning())
            return true;
        // While a zoom mode is on, the view's own zoom handling takes the press.
        if (!document() || mView->zoomMode() != ZoomableView::ZoomMode::None)
            return false;
        // Returning false leaves the right press to the view. Only a drawing tool is cancelled;
        // the select tool stays, keeping its selection.
        if (me->button() == Qt::RightButton) {
            // The context menu works on the selection; drawing stops.
            if (Tool::currentId() != Tool::SelectId)
                Tool::current()->cancel(*this);
            return false;
        }
        if (me->button() != Qt::LeftButton)
            return false;
        // The view takes focus on a left press, so arrow keys and Space reach the key filter
        // afterwards.
        mView->setFocus();
        LayoutView::SelectionChange change(mView);
        // updateCommands runs after the press, so it reflects any selection the press made and a
        // newly captured drag, which enables Undo.
        Tool::current()->press(*this, toolEvent(me));
        updateCommands();
        return true;
    }
    case QEvent::MouseMove: {
        auto* me = static_cast<QMouseEvent*>(event);
        // Each move pans by the distance since the last one. A move from (100, 50) to (104, 47)
        // pans by (4, -3), and (104, 47) becomes the new anchor.
        if (isPanning()) {
            const QPoint at = me->position().toPoint();
            mView->panBy(at - mPanLast);
            mPanLast = at;
            return true;
        }
        if (document() && mView->zoomMode() == ZoomableView::ZoomMode::None) {
            // followDrag after every move tells the view which shapes are being dragged, so it
            // redraws them live over the cached rest.
            Tool::current()->move(*this, toolEvent(me));
            followDrag();
        }
        return false; // the view still reports the position under the mouse
    }
    case QEvent::MouseButtonRelease: {
        auto* me = static_cast<QMouseEvent*>(event);
        if (isPanning()) {
            // A release of any other button leaves the pan running.
            if (me->button() == mPanButton) {
                mPanButton = Qt::NoButton;
                // The cursor goes back to the open hand if Space is still held, so another left
                // press pans again; otherwise it goes back to the tool's cursor.
                if (mSpaceHeld)
                    mView->viewport()->setCursor(Qt::OpenHandCursor);
                else
                    restoreToolCursor();
            }
            return true;
        }
        if (!document() || mView->zoomMode() != ZoomableView::ZoomMode::None ||
            me->button() != Qt::LeftButton)
            return false;
        {
            // The inner block ends the selection guard before updateCommands runs. In the press
            // handler, by contrast, both run under the guard.
            LayoutView::SelectionChange change(mView);
            Tool::current()->release(*this, toolEvent(me));
        }
        updateCommands();
        return true;
    }
    case QEvent::MouseButtonDblClick: {
        auto* me = static_cast<QMouseEvent*>(event);
        // A double click during a pan, or one of the middle button, is swallowed so that it starts
        // nothing.
        if (isPanning() || me->button() == Qt::MiddleButton)
            return true;
        if (!document() || mView->zoomMode() != ZoomableView::ZoomMode::None ||
            me->button() != Qt::LeftButton)
            return false;
        LayoutView::SelectionChange change(mView);
        // Like press and release, only the left button reaches the tool, and only with a layout
        // open and no zoom mode.
        Tool::current()->doubleClick(*this, toolEvent(me));
        updateCommands();
        return true;
    }
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------
// Commands

int LayoutViewController::commandOfTool(int toolId) {
    // Returns cmd::None for a tool not in the table, such as ZoomId. onToolChanged treats that as
    // no action to check.
    for (const ToolCommand& t : kToolCommands) {
        if (t.tool == toolId)
            return t.command;
    }
    return cmd::None;
}

// -1 marks a command that chooses no tool; runCommand tells the two apart by tool ids being
// non-negative.
int LayoutViewController::toolOfCommand(int command) {
    for (const ToolCommand& t : kToolCommands) {
        if (t.command == command)
            return t.tool;
    }
    return -1;
}

void LayoutViewController::attachActions(const std::function<QAction*(int)>& action,
                                         const QList<QToolBar*>& toolbars) {
    // The lookup is kept for later updates. It may return null for an id the window never made,
    // and each use here checks for that.
    mAction = action;
    // The group is taken from the Select action, so the window must put Select in its tool group
    // before this call. Without a group, the tool actions are only made checkable.
    if (QAction* select = action(cmd::EditSelect))
        mToolGroup = select->actionGroup();
    if (mToolGroup)
        mToolGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    for (const ToolCommand& t : kToolCommands) {
        if (QAction* a = action(t.command)) {
            a->setCheckable(true);
            // Tool actions that are not yet in the group are added, so all of them exclude each
            // other.
            if (mToolGroup && a->actionGroup() != mToolGroup)
                mToolGroup->addAction(a);
        }
    }
    // Undo and Redo on the toolbars drop a list of the steps.
    for (QToolBar* bar : toolbars) {
        // Only toolbar buttons that show the Undo or Redo action get a drop-down; a bar without
        // them is skipped.
        for (bool undo : {true, false}) {
            QAction* a = action(undo ? cmd::EditUndo : cmd::EditRedo);
            auto* button = a ? qobject_cast<QToolButton*>(bar->widgetForAction(a)) : nullptr;
            if (!button)
                continue;
            // The menu is parented to the button and refilled on every aboutToShow, so it lists
            // the history as it is at that moment.
            auto* menu = new QMenu(button);
            connect(menu, &QMenu::aboutToShow, this,
                    [this, menu, undo] { fillStepMenu(menu, undo); });
            button->setMenu(menu);
            // MenuButtonPopup keeps a plain click as a single undo or redo and puts the list of
            // steps on the arrow.
            button->setPopupMode(QToolButton::MenuButtonPopup);
        }
    }
    // Earlier calls to these returned early without actions, so the current tool's action and the
    // commands are brought up to date now.
    onToolChanged(Tool::currentId());
    updateCommands();
}

// Lists the undo or redo steps by name. The item at position n undoes or redoes n steps at once:
// the third item of the Undo list calls EditCommands::undo with 3.
void LayoutViewController::fillStepMenu(QMenu* menu, bool undo) {
    menu->clear();
    UndoHistory* history = this->history();
    // With no history, for example with no layout open, the menu stays empty.
    if (!history)
        return;
    const std::vector<const UndoStep*> steps = undo ? history->undoSteps() : history->redoSteps();
    int n = 0;
    for (const UndoStep* step : steps) {
        ++n;
        QAction* item = menu->addAction(step->name());
        // n is captured by value, so each item keeps its own count after the loop moves on.
        connect(item, &QAction::triggered, this, [this, undo, n] {
            {
                LayoutView::SelectionChange change(mView);
                if (undo)
                    EditCommands::undo(*this, n);
                else
                    EditCommands::redo(*this, n);
            }
            updateCommands();
        });
    }
}

// A tool command only switches tools and reports itself handled. For edit commands, the guard
// below spans the whole switch, so Select All or Paste, which select shape by shape, report a
// single change.
bool LayoutViewController::runCommand(int id) {
    const int tool = toolOfCommand(id);
    if (tool >= 0) {
        chooseTool(tool);
        return true;
    }
    QString message;
    // Commands that select shape by shape tell the window once.
    LayoutView::SelectionChange change(mView);
    switch (id) {
    case cmd::CancelTool:
        // Esc: stop what the tool was doing and go back to selecting; the
        // window also leaves a zoom mode.
        setFocusRect(QRect());
        Tool::current()->cancel(*this);
        Tool::setCurrent(Tool::SelectId);
        followDrag();
        // Esc returns false although it acted, so the window's own runCommand also handles it and
        // leaves any zoom mode.
        return false;
    case cmd::EditSelectAll:
        EditCommands::selectAll(*this);
        break;
    case cmd::EditClear:
        EditCommands::deleteSelection(*this);
        break;
    case cmd::EditCopy:
        copy();
        break;
    case cmd::EditCut:
        // Cut copies and deletes only when something is selected; with nothing selected, the
        // clipboard is left as it was.
        if (EditCommands::hasSelection(*this)) {
            copy();
            EditCommands::deleteSelection(*this);
        }
        break;
    case cmd::EditPaste:
        paste();
        break;
    case cmd::EditUndo:
        EditCommands::undo(*this);
        break;
    case cmd::EditRedo:
        EditCommands::redo(*this);
        break;
    case cmd::MoveToFront:
    case cmd::MoveToBack:
    case cmd::MoveForward:
    case cmd::MoveBack: {
        // Of the four ids, anything that is not ToFront, ToBack or Forward is MoveBack, and it
        // maps to Backward.
        const EditCommands::Order order = id == cmd::MoveToFront   ? EditCommands::Order::ToFront
                                          : id == cmd::MoveToBack  ? EditCommands::Order::ToBack
                                          : id == cmd::MoveForward ? EditCommands::Order::Forward
                                                                   : EditCommands::Order::Backward;
        // A refused reorder shows its message only if EditCommands gave one; an empty message
        // shows nothing.
        if (!EditCommands::changeOrder(*this, order, &message) && !message.isEmpty())
            showMessage(message);
        break;
    }
    case cmd::EditProperties:
        // Properties goes through the current tool, which can call back into editProperties or
        // editText.
        Tool::current()->editProperties(*this);
        break;
    case cmd::InsertObject:
        // Insert Object is enabled with any open layout, but it only shows the kNoEmbedding text.
        showMessage(tr(EditCommands::kNoEmbedding));
        break;
    default:
        // Any other id is left to the caller's own handlers.
        return false;
    }
    // Every edit command that ran ends here, so enabled states follow the changed selection,
    // clipboard and history.
    updateCommands();
    return true;
}

void LayoutViewController::endDrag() {
    // Without a layout there is no drag to end. Otherwise the drag is finished under a selection
    // guard and the commands are refreshed, as Undo may change.
    if (!document())
        return;
    LayoutView::SelectionChange change(mView);
    Tool::endDrag(*this);
    updateCommands();
}

void LayoutViewController::chooseTool(int toolId) {
    // Switching to another tool cancels what the old tool was doing, except for the select tool,
    // whose selection is kept. Re-choosing the same tool cancels nothing.
    if (Tool::currentId() != toolId && Tool::currentId() != Tool::SelectId)
        Tool::current()->cancel(*this);
    // Choosing any tool other than zoom while a zoom mode is on toggles that mode first, then the
    // chosen tool is set.
    if (mView->zoomMode() != ZoomableView::ZoomMode::None && toolId != Tool::ZoomId)
        mView->toggleZoomMode(mView->zoomMode());
    Tool::setCurrent(toolId);
    // The action check and the cursor are updated here directly, in addition to any
    // currentToolChanged signal.
    onToolChanged(toolId);
}

void LayoutViewController::onToolChanged(int id) {
    if (!mAction)
        return;
    const int command = commandOfTool(id);
    // A tool with a command gets its action checked, and the exclusive group unchecks the others.
    // A tool without one, like zoom, leaves every tool action unchecked.
    if (QAction* a = command ? mAction(command) : nullptr) {
        a->setChecked(true);
    } else if (mToolGroup && mToolGroup->checkedAction()) {
        mToolGroup->checkedAction()->setChecked(false);
    }
    restoreToolCursor();
    updateCommands();
}

void LayoutViewController::restoreToolCursor() {
    const int id = Tool::currentId();
    // Text gets the I-beam and Select the arrow. Zoom gets the magnifier with a minus only when
    // zoomMode is 2, so both zoom-in and no zoom mode show the plus. Every other tool gets the
    // cross.
    const ToolCursor cursor = id == Tool::TextId     ? ToolCursor::IBeam
                              : id == Tool::SelectId ? ToolCursor::Arrow
                              : id == Tool::ZoomId
                                  ? (zoomMode() == 2 ? ToolCursor::ZoomOut : ToolCursor::ZoomIn)
                                  : ToolCursor::Cross;
    setToolCursor(cursor);
}

void LayoutViewController::copy() {
    std::vector<uint8_t> bytes;
    // EditCommands encodes the selection into bytes; when it refuses, the clipboard is left alone.
    if (!EditCommands::copySelection(*this, bytes))
        return;
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(kMimeType),
                  QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
    // The clipboard takes ownership of the QMimeData made above.
    QGuiApplication::clipboard()->setMimeData(data);
}

void LayoutViewController::paste() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    // With no clipboard data, or none under kMimeType, an empty byte array goes to
    // EditCommands::paste, which decides what happens; a refusal shows its message.
    const QByteArray bytes = data ? data->data(QString::fromLatin1(kMimeType)) : QByteArray();
    QString message;
    if (!EditCommands::paste(*this, reinterpret_cast<const uint8_t*>(bytes.constData()),
                             size_t(bytes.size()), &message))
        showMessage(message);
}

void LayoutViewController::followDrag() {
    // Shapes moved or resized with the select tool change while the rest of
    // the view stays: the view keeps the rest in an image until they stop.
    const Tool::State& s = Tool::state();
    // The dragged set is the selection only while the select tool has the mouse captured in Move
    // or Size mode with a step pending. In every other case an empty vector clears it, and the
    // view stops caching.
    const bool dragging = document() && pendingStep() && s.captured &&
                          Tool::currentId() == Tool::SelectId &&
                          (s.mode == Tool::SelectMode::Move || s.mode == Tool::SelectMode::Size);
    mView->setDraggedShapes(dragging ? selection() : std::vector<LayoutShape*>());
}

void LayoutViewController::updateCommands() {
    // followDrag runs even before actions are attached, so the view's drag state is right after
    // every event.
    followDrag();
    if (!mAction)
        return;
    const bool open = document() != nullptr;
    // Enabling an action also removes a "(not available yet)" status tip that the window's
    // updateCommands may have added to the same action.
    auto enable = [this](int id, bool on) {
        if (QAction* a = mAction(id)) {
            a->setEnabled(on);
            if (a->statusTip().endsWith(tr("(not available yet)")))
                a->setStatusTip(QString());
        }
    };
    for (const ToolCommand& t : kToolCommands)
        enable(t.command, open);
    const QMimeData* clip = QGuiApplication::clipboard()->mimeData();
    enable(cmd::EditSelectAll, EditCommands::canSelectAll(*this));
    enable(cmd::EditClear, EditCommands::hasSelection(*this));
    enable(cmd::EditCopy, EditCommands::hasSelection(*this));
    enable(cmd::EditCut, EditCommands::hasSelection(*this));
    // Paste needs an open layout and clipboard data in this controller's own MIME type.
    enable(cmd::EditPaste, open && clip && clip->hasFormat(QString::fromLatin1(kMimeType)));
    // A drag under way is a step to come: Undo ends it, then undoes it, even
    // in a history that is empty until then.
    enable(cmd::EditUndo, open && (EditCommands::canUndo(*this) || Tool::state().captured));
    enable(cmd::EditRedo, open && EditCommands::canRedo(*this));
    // The four z-order commands share one condition.
    for (int id : {cmd::MoveToFront, cmd::MoveToBack, cmd::MoveForward, cmd::MoveBack})
        enable(id, EditCommands::canChangeOrder(*this));
    enable(cmd::InsertObject, open);
    enable(cmd::EditProperties, EditCommands::canEditProperties(*this));
}

bool LayoutViewController::askText(TextShape& text) {
    // The sheet opens on the text shape alone. Only an accepted sheet writes the text back; Cancel
    // leaves the shape untouched and returns false.
    ShapePropertiesDialog sheet({&text}, mView);
    if (sheet.exec() != QDialog::Accepted)
        return false;
    sheet.writeText(text);
    return true;
}

void LayoutViewController::doubleClickOnMap(QPoint device) {
    // The device point is mapped to layout coordinates before it is emitted.
    emit mapDoubleClicked(mapping().toLayout(QPointF(device)));
}

void LayoutViewController::editProperties() {
    LayoutDocument* doc = document();
    // Without a layout or a selection there is nothing to edit.
    if (!doc || selection().empty())
        return;
    // The shapes are the selection as the sheet opens; the view keeps them
    // selected while the modal sheet is up.
    const std::vector<LayoutShape*> shapes = selection();
    ShapePropertiesDialog sheet(shapes, mView);
    if (sheet.exec() != QDialog::Accepted)
        return;
    // The sheet writes its values into the document. The whole view is repainted, since any of the
    // shapes may have changed size or look.
    sheet.apply(doc);
    repaintAll();
    updateCommands();
}
