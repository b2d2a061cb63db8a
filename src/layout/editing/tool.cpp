/*
 * Implements the layout view's drawing tools and the state they share. Each tool is a single
 * instance in a static table indexed by tool id, built on first lookup. One id is current, and a
 * change of it is announced through a shared notifier. All tools read and write one static State
 * record (capture flag, press and last device points, last layout point, select mode, dragged
 * handle, focus rectangle). This lets a tool that hands events to the select tool, or a drag ended
 * from outside, see the same values. Shape edits become undo steps that are either held pending in
 * the view until a drag ends or pushed straight onto the document's history.
 */
#include "layout/editing/tool.h"

#include "layout/editing/undosteps.h"
#include "layout/model/boxshape.h"
#include "layout/model/layoutdocument.h"
#include "layout/model/polyshape.h"
#include "layout/model/textshape.h"
#include "layout/render/layoutrenderer.h"
#include "layout/render/viewmapping.h"

#include <QFont>
#include <QFontMetricsF>

#include <array>
#include <cmath>
#include <memory>

namespace {

// Declared ahead so that find() and the helpers can reach the table, which is defined at the end.
std::array<std::unique_ptr<Tool>, Tool::ToolCount>& toolList();

// The select tool is current until setCurrent picks another.
int sCurrent = Tool::SelectId;

QPoint toLayout(const ToolContext& view, QPoint device) {
    return view.mapping().toLayoutPoint(device);
}

SelectTool& selectTool() {
    // The static_cast relies on toolList placing a SelectTool at SelectId.
    return static_cast<SelectTool&>(*Tool::find(Tool::SelectId));
}

// Ends a net select under way: its rectangle leaves the view and the mouse
// is no longer captured by it.
void endNetSelect(ToolContext& view) {
    // Does nothing when no net select runs and no rectangle shows. When only a rectangle is left,
    // the mode and capture are kept and just the rectangle goes.
    Tool::State& s = Tool::state();
    if (s.mode != Tool::SelectMode::NetSelect && s.focusRect.isNull())
        return;
    if (s.mode == Tool::SelectMode::NetSelect) {
        s.mode = Tool::SelectMode::None;
        s.captured = false;
    }
    s.focusRect = QRect();
    view.setFocusRect(QRect());
}

} // namespace

// ---------------------------------------------------------------------------
// Tool

Tool::Tool(int id) : mId(id) {}

Tool::~Tool() = default;

Tool::State& Tool::state() {
    // Created on first call and shared by every tool.
    static State s;
    return s;
}

Tool* Tool::find(int id) {
    // An id outside 0..ToolCount-1 gives null; the first valid lookup builds the whole table.
    if (id < 0 || id >= ToolCount)
        return nullptr;
    return toolList()[id].get();
}

int Tool::currentId() {
    return sCurrent;
}

Tool* Tool::current() {
    return find(sCurrent);
}

void Tool::setCurrent(int id) {
    // An id without a tool falls back to the select tool; no signal goes out when the id is
    // already current.
    if (!find(id))
        id = SelectId;
    if (id == sCurrent)
        return;
    sCurrent = id;
    emit notifier().currentToolChanged(id);
}

ToolNotifier& Tool::notifier() {
    static ToolNotifier n;
    return n;
}

void Tool::press(ToolContext&, const ToolEvent& e) {
    State& s = state();
    // Every press captures the mouse and resets both the press point and the last point to the
    // event's device point.
    s.captured = true;
    s.down = e.device;
    s.last = e.device;
}

void Tool::doubleClick(ToolContext&, const ToolEvent&) {}

void Tool::release(ToolContext&, const ToolEvent& e) {
    State& s = state();
    s.captured = false;
    // A release at the exact press point is a click, not a drag, and hands control back to the
    // select tool.
    if (e.device == s.down)
        setCurrent(SelectId);
}

void Tool::move(ToolContext& view, const ToolEvent& e) {
    state().last = e.device;
    view.setToolCursor(ToolCursor::Arrow);
}

void Tool::editProperties(ToolContext&) {}

bool Tool::keyPress(ToolContext&, int) {
    return false;
}

void Tool::cancel(ToolContext&) {
    setCurrent(SelectId);
}

// Finishes a drag the tool's own release did not end. The select and box tools get a release at
// the last known point, so a pending step is committed or a zero-size box dropped. Other tools
// except zoom are cancelled, and the zoom tool only loses the capture. The shared mode, capture
// and rectangle are reset in every case.
void Tool::endDrag(ToolContext& view) {
    State& s = state();
    if (!s.captured)
        return;
    Tool* tool = current();
    if (tool->id() == SelectId || dynamic_cast<BoxTool*>(tool)) {
        tool->release(view, ToolEvent{s.last, false, false});
    } else if (tool->id() != ZoomId) {
        tool->cancel(view);
    }
    s.captured = false;
    s.mode = SelectMode::None;
    if (!s.focusRect.isNull()) {
        s.focusRect = QRect();
        view.setFocusRect(QRect());
    }
}

// ---------------------------------------------------------------------------
// SelectTool

SelectTool::SelectTool() : Tool(SelectId) {}

// Handles 1..8 pair opposite ones to one cursor each: 1/5 back-diagonal, 3/7 fore-diagonal, 2/6
// vertical, 4/8 horizontal. Handle 9 of a round rectangle gets SizeAll, a line's handle 2 gets
// handle 5's cursor, and every handle of a poly shape gets Cross.
ToolCursor SelectTool::handleCursor(const LayoutShape& shape, int n) {
    if (auto rect = dynamic_cast<const BoxShape*>(&shape)) {
        if (rect->shape() == BoxShape::RoundRectangle && n == 9)
            return ToolCursor::SizeAll;
        if (rect->isLine() && n == 2)
            n = 5;
    }
    if (dynamic_cast<const PolyShape*>(&shape))
        return ToolCursor::Cross;
    switch (n) {
    case 1:
    case 5:
        return ToolCursor::SizeBackDiag;
    case 3:
    case 7:
        return ToolCursor::SizeForeDiag;
    case 2:
    case 6:
        return ToolCursor::SizeVertical;
    case 4:
    case 8:
        return ToolCursor::SizeHorizontal;
    default:
        return ToolCursor::Arrow;
    }
}

// Picks the drag mode in order: a handle of the only selected shape means Size, a shape under the
// press means Move, and otherwise a net select starts at a 1x1 rectangle.
void SelectTool::press(ToolContext& view, const ToolEvent& e) {
    State& s = state();
    LayoutDocument* doc = view.document();
    const QPoint local = toLayout(view, e.device);
    s.mode = SelectMode::None;
    s.dragHandle = 0;

    const auto& sel = view.selection();
    if (sel.size() == 1) {
        // handleAt works in device coordinates through the mapping; a positive result is a handle
        // number.
        const int h = LayoutRenderer::handleAt(*sel.front(), e.device, view.mapping());
        if (h > 0) {
            s.mode = SelectMode::Size;
            s.dragHandle = h;
        }
    }
    if (s.mode == SelectMode::None && doc) {
        if (LayoutShape* hit = doc->objectAt(local)) {
            s.mode = SelectMode::Move;
            // A press on a shape already selected keeps the selection, so a multi-selection drags
            // together; shift adds the hit shape.
            if (!view.isSelected(hit))
                view.select(hit, e.shift);
        }
    }
    if (s.mode == SelectMode::None) {
        if (!e.shift)
            view.select(nullptr, false);
        s.mode = SelectMode::NetSelect;
        s.focusRect = QRect(e.device, QSize(1, 1));
        view.setFocusRect(s.focusRect);
    }
    // The baseline for the first move's offset.
    s.lastLayout = local;
    Tool::press(view, e);
}

void SelectTool::doubleClick(ToolContext& view, const ToolEvent& e) {
    if (e.shift) {
        if (LayoutDocument* doc = view.document()) {
            if (LayoutShape* hit = doc->objectAt(toLayout(view, e.device)))
                view.deselect(hit);
        }
        return;
    }
    // Its first press selected what lies under it, or nothing.
    if (!view.selection().empty())
        view.editProperties();
    else
        view.doubleClickOnMap(e.device);
}

// Commits only Move and Resize steps. An AddShapeStep pending from a box tool is left for
// BoxTool::release, which commits or discards it before it calls this.
void SelectTool::release(ToolContext& view, const ToolEvent& e) {
    State& s = state();
    // A drag is one step, pushed when it ends (and dropped by the history
    // when it ended where it began).
    if (UndoStep* pending = view.pendingStep();
        pending &&
        (pending->kind() == UndoStep::Kind::Move || pending->kind() == UndoStep::Kind::Resize))
        view.commitPending();
    if (s.captured) {
        if (s.mode == SelectMode::NetSelect) {
            view.setFocusRect(QRect());
            s.focusRect = QRect();
            // Normalized so that a drag up and to the left still gives a rectangle of positive
            // size.
            view.selectInRect(QRect(s.down, e.device).normalized(), true);
        } else if (s.mode == SelectMode::Move || s.mode == SelectMode::Size) {
            view.repaintAll();
        }
    }
    Tool::release(view, e);
}

void SelectTool::move(ToolContext& view, const ToolEvent& e) {
    State& s = state();
    LayoutDocument* doc = view.document();
    const auto& sel = view.selection();
    // With no drag under way, only the hover cursor changes, shown as a resize cursor over a
    // handle of a single selected shape.
    if (!s.captured || !doc) {
        ToolCursor cursor = ToolCursor::Arrow;
        if (sel.size() == 1) {
            const int h = LayoutRenderer::handleAt(*sel.front(), e.device, view.mapping());
            if (h > 0)
                cursor = handleCursor(*sel.front(), h);
        }
        s.last = e.device;
        view.setToolCursor(cursor);
        return;
    }

    const QPoint local = toLayout(view, e.device);
    // Only the first move of a drag finds no pending step and creates one, so the step records
    // positions from before any offset.
    const bool needStep = !view.pendingStep();
    switch (s.mode) {
    case SelectMode::NetSelect:
        if (!e.leftButton) {
            // The release went elsewhere (a dialog took the mouse): the net
            // select is over and its rectangle goes.
            endNetSelect(view);
            break;
        }
        s.focusRect = QRect(s.down, e.device).normalized();
        view.setFocusRect(s.focusRect);
        break;
    case SelectMode::Move: {
        if (sel.empty())
            break;
        if (needStep)
            view.setPendingStep(std::make_unique<MoveShapesStep>(doc, sel));
        // The offset is taken from the previous move, since lastLayout is updated below: press at
        // (100,100), moves to (103,98) and (105,98) give (3,-2), then (2,0).
        const QPoint delta = local - s.lastLayout;
        if (delta.isNull())
            break;
        for (LayoutShape* o : sel) {
            // Repainting before and after the offset redraws both the area left and the area
            // entered.
            view.repaintShape(*o);
            o->offset(delta.x(), delta.y());
            view.repaintShape(*o);
        }
        break;
    }
    case SelectMode::Size: {
        if (sel.empty() || s.dragHandle <= 0)
            break;
        if (needStep)
            view.setPendingStep(std::make_unique<ResizeShapeStep>(doc, sel.front(), s.dragHandle));
        for (LayoutShape* o : sel) {
            view.repaintShape(*o);
            // Unlike Move, this takes the absolute layout point, so no delta is needed.
            o->moveHandleTo(s.dragHandle, local);
            view.repaintShape(*o);
        }
        s.lastLayout = local;
        s.last = e.device;
        view.setToolCursor(handleCursor(*sel.front(), s.dragHandle));
        // Returns early so the base move does not reset the cursor to Arrow while a handle is
        // dragged.
        return;
    }
    case SelectMode::None:
        break;
    }
    s.lastLayout = local;
    Tool::move(view, e);
}

void SelectTool::editProperties(ToolContext& view) {
    if (!view.selection().empty())
        view.editProperties();
}

bool SelectTool::keyPress(ToolContext& view, int key) {
    State& s = state();
    LayoutDocument* doc = view.document();
    const auto& sel = view.selection();
    // Arrows act only in Move mode, which a press on a shape sets and release does not clear, so a
    // clicked shape can be nudged afterwards.
    if (s.mode != SelectMode::Move || !doc || sel.empty())
        return false;
    QPoint delta;
    switch (key) {
    case Qt::Key_Left:
        delta = QPoint(-1, 0);
        break;
    case Qt::Key_Right:
        delta = QPoint(1, 0);
        break;
    case Qt::Key_Up:
        // Up adds one to y because layout y grows upward, as fittedBox's top = bottom + height
        // shows, unlike device y.
        delta = QPoint(0, 1);
        break;
    case Qt::Key_Down:
        delta = QPoint(0, -1);
        break;
    default:
        return false;
    }
    // Every press is a step of its own; the history joins a run of presses
    // over the same shapes into one.
    auto step = std::make_unique<ArrowKeyMoveStep>(doc, sel);
    for (LayoutShape* o : sel) {
        view.repaintShape(*o);
        o->offset(delta.x(), delta.y());
        view.repaintShape(*o);
    }
    // Pushed straight onto the history rather than held pending, because a key press has no
    // release to commit it.
    doc->history().push(std::move(step));
    return true;
}

// ---------------------------------------------------------------------------
// BoxTool

BoxTool::BoxTool(int id, uint8_t shape) : Tool(id), mShape(shape) {}

// Adds a zero-size box at the press point at once and selects it. Size mode on handle 1 then lets
// SelectTool::move, reached through BoxTool::move, drag that corner after the mouse. The earlier
// pending step is committed first so the new AddShapeStep does not replace it.
void BoxTool::press(ToolContext& view, const ToolEvent& e) {
    LayoutDocument* doc = view.document();
    if (!doc)
        return;
    Tool::press(view, e);
    State& s = state();
    const QPoint local = toLayout(view, e.device);
    auto shape = std::make_unique<BoxShape>(LayoutRect(local.x(), local.y(), local.x(), local.y()));
    shape->setShape(mShape);
    view.commitPending();
    LayoutShape* added = doc->add(std::move(shape));
    view.select(added, false);
    // The add is pushed only when the release shows a drag: a click leaves
    // neither a shape nor a step.
    view.setPendingStep(std::make_unique<AddShapeStep>(doc, added));
    s.mode = SelectMode::Size;
    s.dragHandle = 1;
    s.lastLayout = local;
    view.repaintShape(*added);
}

void BoxTool::release(ToolContext& view, const ToolEvent& e) {
    State& s = state();
    LayoutDocument* doc = view.document();
    auto add = dynamic_cast<AddShapeStep*>(view.pendingStep());
    // A drag that came back to a zero-size box counts as a click too, as does a release at the
    // press point.
    bool noDrag = e.device == s.down;
    if (add && doc) {
        LayoutShape* shape = add->shape();
        const LayoutRect& p = shape->position();
        noDrag = noDrag || (p.width() == 0 && p.height() == 0);
        if (noDrag) {
            // Repainted before removal so the area it covered is redrawn.
            view.repaintShape(*shape);
            view.discardPending();
            doc->remove(shape);
        } else {
            view.commitPending();
        }
    }
    // By now the pending add is committed or discarded, so the select tool's release finds nothing
    // to commit. Its base release still switches to the select tool on a click.
    selectTool().release(view, e);
    if (noDrag)
        setCurrent(SelectId);
}

void BoxTool::move(ToolContext& view, const ToolEvent& e) {
    selectTool().move(view, e);
    view.setToolCursor(ToolCursor::Cross);
}

void BoxTool::cancel(ToolContext& view) {
    LayoutDocument* doc = view.document();
    auto add = dynamic_cast<AddShapeStep*>(view.pendingStep());
    if (add && doc) {
        LayoutShape* shape = add->shape();
        view.repaintShape(*shape);
        view.discardPending();
        doc->remove(shape);
    }
    State& s = state();
    s.captured = false;
    s.mode = SelectMode::None;
    Tool::cancel(view);
}

// ---------------------------------------------------------------------------
// PolyTool

PolyTool::PolyTool(int id, uint8_t polyKind) : Tool(id), mPolyKind(polyKind) {}

// The first press creates the shape with one vertex and a pending add. Later presses fix the
// rubber-band vertex at the click, or close the shape on a click at the first vertex. Every press
// that does not close then appends a new rubber-band vertex.
void PolyTool::press(ToolContext& view, const ToolEvent& e) {
    LayoutDocument* doc = view.document();
    if (!doc)
        return;
    State& s = state();
    const QPoint local = toLayout(view, e.device);
    // indexOf below zero means the shape is no longer in the document.
    if (mShape && doc->indexOf(mShape) < 0)
        mShape = nullptr; // the shape went away under us (a new layout, an undo)
    if (!mShape) {
        Tool::press(view, e);
        view.commitPending();
        auto poly =
            std::make_unique<PolyShape>(LayoutRect(local.x(), local.y(), local.x(), local.y()));
        poly->setPolyKind(mPolyKind);
        poly->addPoint(local);
        mShape = static_cast<PolyShape*>(doc->add(std::move(poly)));
        view.select(mShape, false);
        view.setPendingStep(std::make_unique<AddShapeStep>(doc, mShape));
    } else {
        // A click on (the grab square of) the first vertex closes the shape.
        const QPointF first = view.mapping().toDevice(QPointF(mShape->points().front()));
        const int r = LayoutRenderer::handleGrabRadius(view.mapping());
        // Closes on the exact first layout point, or within the grab radius in device pixels once
        // there are more than two points: with r 4 and the first vertex at device (50,50), a click
        // at (53,47) closes.
        if (local == mShape->points().front() ||
            (std::abs(first.x() - e.device.x()) <= r && std::abs(first.y() - e.device.y()) <= r &&
             mShape->pointCount() > 2)) {
            std::vector<QPoint> pts = mShape->points();
            pts.pop_back(); // the rubber-band vertex
            mShape->setPoints(pts);
            end(view);
            return;
        }
        s.down = e.device;
        s.last = e.device;
        // The rubber-band vertex becomes the clicked vertex.
        mShape->moveHandleTo(mShape->pointCount(), local);
    }
    // A new rubber-band vertex, one unit right so that it differs from the
    // vertex just placed; it follows the mouse.
    mShape->addPoint(local + QPoint(1, 0));
    s.captured = true;
    s.mode = SelectMode::Size;
    // With the button up, PolyTool::move hands over to SelectTool::move, which in Size mode drags
    // this handle, the rubber-band vertex.
    s.dragHandle = mShape->pointCount();
    s.lastLayout = local;
    mDragged = false;
    view.repaintShape(*mShape);
}

void PolyTool::doubleClick(ToolContext& view, const ToolEvent&) {
    if (!mShape)
        return;
    LayoutDocument* doc = view.document();
    if (!doc || doc->indexOf(mShape) < 0) {
        mShape = nullptr;
        return;
    }
    std::vector<QPoint> pts = mShape->points();
    const size_t n = pts.size();
    if (n >= 2 && (pts[n - 1] == pts[n - 2] ||
                   (pts[n - 1].x() - 1 == pts[n - 2].x() && pts[n - 1].y() == pts[n - 2].y()))) {
        pts.pop_back();
        mShape->setPoints(pts);
    }
    end(view);
}

// Tool::release is never called, so the capture and the tool stay until the shape is ended.
void PolyTool::release(ToolContext& view, const ToolEvent&) {
    // The mouse stays captured until the shape is finished. After a
    // freehand drag the last drawn point stays put and a new rubber-band
    // vertex follows the mouse.
    if (mShape && mDragged) {
        const QPoint last = mShape->points().back();
        mShape->addPoint(last + QPoint(1, 0));
        state().dragHandle = mShape->pointCount();
    }
    mDragged = false;
    view.afterRelease();
}

void PolyTool::move(ToolContext& view, const ToolEvent& e) {
    State& s = state();
    // While the button is held, each new layout point is appended, so dragging draws freehand and
    // dragHandle follows the end.
    if (mShape && e.leftButton && view.document() && view.document()->indexOf(mShape) >= 0) {
        const QPoint local = toLayout(view, e.device);
        if (local != mShape->points().back()) {
            view.repaintShape(*mShape);
            mShape->addPoint(local);
            view.repaintShape(*mShape);
        }
        s.dragHandle = mShape->pointCount();
        s.lastLayout = local;
        s.last = e.device;
        mDragged = true;
        view.setToolCursor(ToolCursor::Pencil);
        return;
    }
    selectTool().move(view, e);
    view.setToolCursor(ToolCursor::Cross);
}

void PolyTool::cancel(ToolContext& view) {
    if (mShape && view.document() && view.document()->indexOf(mShape) >= 0) {
        std::vector<QPoint> pts = mShape->points();
        // After a freehand drag the last point is a drawn one and stays; otherwise the rubber-band
        // vertex is dropped.
        if (!mDragged && !pts.empty())
            pts.pop_back(); // the rubber-band vertex
        mShape->setPoints(pts);
    }
    end(view);
}

void PolyTool::end(ToolContext& view) {
    State& s = state();
    s.captured = false;
    s.mode = SelectMode::None;
    LayoutDocument* doc = view.document();
    if (mShape && doc && doc->indexOf(mShape) >= 0) {
        view.repaintShape(*mShape);
        // A shape of one vertex or none is removed and its pending add discarded; otherwise the
        // add is committed. Either way the select tool becomes current.
        if (mShape->pointCount() > 1) {
            view.commitPending();
        } else {
            view.discardPending();
            doc->remove(mShape);
        }
    }
    mShape = nullptr;
    mDragged = false;
    setCurrent(SelectId);
}

FreehandTool::FreehandTool() : PolyTool(ScribbleId, PolyShape::Polyline) {}

CurveTool::CurveTool() : PolyTool(CurveId, PolyShape::OpenCurve) {}

ClosedCurveTool::ClosedCurveTool() : PolyTool(ClosedCurveId, PolyShape::ClosedCurve) {}

// ---------------------------------------------------------------------------
// TextTool

TextTool::TextTool() : Tool(TextId) {}

// Measures the text at the shape's font and pads it by twice the line width plus 4 across and 2
// down. With size 12 the pixel size is round(12 * 100 / 72) = 17. Text 30.2 wide with line width 1
// gives 31 + 2 + 4 = 37. Empty text uses 4 by 9. Left and bottom are kept and the box grows
// upward.
LayoutRect TextTool::fittedBox(const TextShape& text) {
    QFont font(QString::fromStdString(text.fontName()));
    // Points at one hundred layout units per inch, as the text is drawn.
    font.setPixelSize(std::max(1, int(std::lround(text.fontSize() * 100.0 / 72.0))));
    font.setBold(text.fontStyle() & TextShape::Bold);
    font.setItalic(text.fontStyle() & TextShape::Italic);
    double w = 4;
    double h = 9;
    if (!text.text().empty()) {
        const QFontMetricsF metrics(font);
        const QRectF box =
            metrics.boundingRect(QRectF(0, 0, 1e6, 1e6), Qt::AlignLeft | Qt::AlignTop,
                                 QString::fromStdString(text.text()));
        w = box.width();
        h = box.height();
    }
    const int lw = text.style().lineWidth;
    const int width = int(std::ceil(w)) + 2 * lw + 4;
    const int height = int(std::ceil(h)) + 2 * lw + 2;
    const LayoutRect p = text.position().normalized();
    return LayoutRect(p.left, p.bottom + height, p.left + width, p.bottom);
}

// The dialog from editText runs while the press is handled. On success the box is fitted, the
// shape added and its step pushed straight onto the history rather than held pending.
void TextTool::press(ToolContext& view, const ToolEvent& e) {
    LayoutDocument* doc = view.document();
    if (!doc)
        return;
    // Whatever the select tool was doing before is over: no net select
    // rectangle or drag carries on into the text or after it.
    endNetSelect(view);
    Tool::press(view, e);
    state().mode = SelectMode::None;
    mCancelled = false;
    const QPoint local = toLayout(view, e.device);
    auto text = std::make_unique<TextShape>(
        LayoutRect(local.x(), local.y() + 500, local.x() + 500, local.y()));
    if (!view.editText(*text)) {
        // Cancelled: the shape goes with the unique_ptr, and the release of
        // this press, which comes once the dialog has closed, is ignored.
        state().captured = false;
        mCancelled = true;
        return;
    }
    text->setPosition(fittedBox(*text));
    // Closes any step still pending from an earlier drag before the new shape is added.
    view.commitPending();
    LayoutShape* added = doc->add(std::move(text));
    view.select(added, false);
    doc->history().push(std::make_unique<AddShapeStep>(doc, added));
    view.repaintShape(*added);
    // The text is placed on the press; its dialog usually takes the release,
    // and a release that does come has nothing left to finish.
    state().captured = false;
    setCurrent(SelectId);
}

void TextTool::release(ToolContext& view, const ToolEvent& e) {
    if (mCancelled) {
        // The press ended in a cancelled dialog: its release is no click of
        // the select tool, and the text tool stays for another try.
        mCancelled = false;
        return;
    }
    // A release at the press point is replayed as a click of the select tool there, press and then
    // release.
    if (e.device == state().down)
        selectTool().press(view, e);
    selectTool().release(view, e);
}

void TextTool::move(ToolContext& view, const ToolEvent& e) {
    state().last = e.device;
    view.setToolCursor(ToolCursor::IBeam);
}

// ---------------------------------------------------------------------------
// ZoomTool

ZoomTool::ZoomTool() : Tool(ZoomId) {}

void ZoomTool::press(ToolContext& view, const ToolEvent& e) {
    Tool::press(view, e);
    state().mode = SelectMode::None;
    // Mode 2 gives the zoom-out cursor; any other mode zooms in, as release and move also read it.
    view.setToolCursor(view.zoomMode() == 2 ? ToolCursor::ZoomOut : ToolCursor::ZoomIn);
}

void ZoomTool::release(ToolContext& view, const ToolEvent& e) {
    State& s = state();
    const bool zoomIn = view.zoomMode() != 2;
    const QRect dragged = QRect(s.down, e.device).normalized();
    view.setFocusRect(QRect());
    s.captured = false;
    // A zoom-in drag of at least 10 device pixels on its longer side zooms to the rectangle: 12 by
    // 3 does, 8 by 8 counts as a click. Zooming out is always a click.
    if (zoomIn && std::max(dragged.width(), dragged.height()) >= 10)
        view.zoomToRect(dragged);
    else
        view.zoomClick(e.device, zoomIn);
}

void ZoomTool::move(ToolContext& view, const ToolEvent& e) {
    State& s = state();
    s.last = e.device;
    const bool zoomIn = view.zoomMode() != 2;
    // Only a captured zoom-in drag shows its rectangle.
    if (s.captured && zoomIn)
        view.setFocusRect(QRect(s.down, e.device).normalized());
    view.setToolCursor(zoomIn ? ToolCursor::ZoomIn : ToolCursor::ZoomOut);
}

// ---------------------------------------------------------------------------

namespace {

std::array<std::unique_ptr<Tool>, Tool::ToolCount>& toolList() {
    // Built once, by the immediately run lambda, on first call. Any id left without an entry stays
    // null, so find() returns null for it and setCurrent falls back to the select tool.
    static std::array<std::unique_ptr<Tool>, Tool::ToolCount> tools = [] {
        std::array<std::unique_ptr<Tool>, Tool::ToolCount> t;
        t[Tool::SelectId] = std::make_unique<SelectTool>();
        t[Tool::LineId] = std::make_unique<BoxTool>(Tool::LineId, BoxShape::Line);
        t[Tool::RectangleId] = std::make_unique<BoxTool>(Tool::RectangleId, BoxShape::Rectangle);
        t[Tool::RoundRectangleId] =
            std::make_unique<BoxTool>(Tool::RoundRectangleId, BoxShape::RoundRectangle);
        t[Tool::EllipseId] = std::make_unique<BoxTool>(Tool::EllipseId, BoxShape::Ellipse);
        t[Tool::PolygonId] = std::make_unique<PolyTool>(Tool::PolygonId, PolyShape::Polygon);
        t[Tool::ArrowId] = std::make_unique<BoxTool>(Tool::ArrowId, BoxShape::Arrow);
        t[Tool::TextId] = std::make_unique<TextTool>();
        t[Tool::ScribbleId] = std::make_unique<FreehandTool>();
        t[Tool::CurveId] = std::make_unique<CurveTool>();
        t[Tool::ClosedCurveId] = std::make_unique<ClosedCurveTool>();
        t[Tool::ZoomId] = std::make_unique<ZoomTool>();
        return t;
    }();
    return tools;
}

} // namespace
