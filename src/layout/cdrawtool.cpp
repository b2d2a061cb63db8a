#include "layout/cdrawtool.h"

#include "layout/cdrawdoc.h"
#include "layout/cdrawpoly.h"
#include "layout/cdrawrect.h"
#include "layout/cdrawtext.h"
#include "layout/cundomanager.h"
#include "layout/layoutrenderer.h"
#include "layout/viewmapping.h"

#include <QFont>
#include <QFontMetricsF>

#include <array>
#include <cmath>
#include <memory>

namespace {

std::array<std::unique_ptr<CDrawTool>, CDrawTool::ToolCount>& toolList();

int sCurrent = CDrawTool::SelectId;

QPoint toLayout(const ToolView& view, QPoint device) {
    return view.mapping().toLayoutPoint(device);
}

CSelectTool& selectTool() {
    return static_cast<CSelectTool&>(*CDrawTool::find(CDrawTool::SelectId));
}

// Ends a net select under way: its rectangle leaves the view and the mouse
// is no longer captured by it.
void endNetSelect(ToolView& view) {
    CDrawTool::State& s = CDrawTool::state();
    if (s.mode != CDrawTool::SelectMode::NetSelect && s.focusRect.isNull())
        return;
    if (s.mode == CDrawTool::SelectMode::NetSelect) {
        s.mode = CDrawTool::SelectMode::None;
        s.captured = false;
    }
    s.focusRect = QRect();
    view.setFocusRect(QRect());
}

// The commands that choose the tools, by tool id.
constexpr std::array<int, CDrawTool::ToolCount> kToolCommands = {
    32770, 32771, 32772, 32773, 32764, 32785, 32798, 31846, 32972, 32973, 32995, 0};

} // namespace

// ---------------------------------------------------------------------------
// CDrawTool

CDrawTool::CDrawTool(int id) : mId(id) {}

CDrawTool::~CDrawTool() = default;

CDrawTool::State& CDrawTool::state() {
    static State s;
    return s;
}

CDrawTool* CDrawTool::find(int id) {
    if (id < 0 || id >= ToolCount)
        return nullptr;
    return toolList()[id].get();
}

int CDrawTool::currentId() {
    return sCurrent;
}

CDrawTool* CDrawTool::current() {
    return find(sCurrent);
}

void CDrawTool::setCurrent(int id) {
    if (!find(id))
        id = SelectId;
    if (id == sCurrent)
        return;
    sCurrent = id;
    emit notifier().currentToolChanged(id);
}

ToolNotifier& CDrawTool::notifier() {
    static ToolNotifier n;
    return n;
}

int CDrawTool::commandOf(int id) {
    return id >= 0 && id < ToolCount ? kToolCommands[id] : 0;
}

int CDrawTool::toolOfCommand(int command) {
    for (int id = 0; id < ToolCount; ++id) {
        if (command != 0 && kToolCommands[id] == command)
            return id;
    }
    return -1;
}

void CDrawTool::press(ToolView&, const ToolEvent& e) {
    State& s = state();
    s.captured = true;
    s.down = e.device;
    s.last = e.device;
}

void CDrawTool::doubleClick(ToolView&, const ToolEvent&) {}

void CDrawTool::release(ToolView&, const ToolEvent& e) {
    State& s = state();
    s.captured = false;
    if (e.device == s.down)
        setCurrent(SelectId);
}

void CDrawTool::move(ToolView& view, const ToolEvent& e) {
    state().last = e.device;
    view.setToolCursor(ToolCursor::Arrow);
}

void CDrawTool::editProperties(ToolView&) {}

bool CDrawTool::keyPress(ToolView&, int) {
    return false;
}

void CDrawTool::cancel(ToolView&) {
    setCurrent(SelectId);
}

// ---------------------------------------------------------------------------
// CSelectTool

CSelectTool::CSelectTool() : CDrawTool(SelectId) {}

ToolCursor CSelectTool::handleCursor(const CDrawObj& shape, int n) {
    if (auto rect = dynamic_cast<const CDrawRect*>(&shape)) {
        if (rect->shape() == CDrawRect::RoundRectangle && n == 9)
            return ToolCursor::SizeAll;
        if (rect->isLine() && n == 2)
            n = 5;
    }
    if (dynamic_cast<const CDrawPoly*>(&shape))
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

void CSelectTool::press(ToolView& view, const ToolEvent& e) {
    State& s = state();
    CDrawDoc* doc = view.document();
    const QPoint local = toLayout(view, e.device);
    s.mode = SelectMode::None;
    s.dragHandle = 0;

    const auto& sel = view.selection();
    if (sel.size() == 1) {
        const int h = LayoutRenderer::handleAt(*sel.front(), e.device, view.mapping());
        if (h > 0) {
            s.mode = SelectMode::Size;
            s.dragHandle = h;
        }
    }
    if (s.mode == SelectMode::None && doc) {
        if (CDrawObj* hit = doc->objectAt(local)) {
            s.mode = SelectMode::Move;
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
    s.lastLayout = local;
    CDrawTool::press(view, e);
}

void CSelectTool::doubleClick(ToolView& view, const ToolEvent& e) {
    if (e.shift) {
        if (CDrawDoc* doc = view.document()) {
            if (CDrawObj* hit = doc->objectAt(toLayout(view, e.device)))
                view.deselect(hit);
        }
        return;
    }
    if (!view.selection().empty())
        view.editProperties();
}

void CSelectTool::release(ToolView& view, const ToolEvent& e) {
    State& s = state();
    // A drag is one step: register it (unless it ended where it began) and
    // finish it, so that the next drag starts a step of its own.
    if (CMAction* pending = view.pendingAction();
        pending && !pending->isRegistered() &&
        (pending->kind() == CMAction::MoveKind || pending->kind() == CMAction::SizeKind)) {
        if (CMAction* done = view.registerPending())
            done->finish();
    }
    if (s.captured) {
        if (s.mode == SelectMode::NetSelect) {
            view.setFocusRect(QRect());
            s.focusRect = QRect();
            view.selectInRect(QRect(s.down, e.device).normalized(), true);
        } else if (s.mode == SelectMode::Move || s.mode == SelectMode::Size) {
            view.repaintAll();
        }
    }
    CDrawTool::release(view, e);
}

void CSelectTool::move(ToolView& view, const ToolEvent& e) {
    State& s = state();
    CDrawDoc* doc = view.document();
    const auto& sel = view.selection();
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
    CMAction* pending = view.pendingAction();
    const bool needAction = !pending || pending->isFinished();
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
        if (needAction)
            view.setPendingAction(std::make_unique<CMoveAction>(doc, sel));
        const QPoint delta = local - s.lastLayout;
        if (delta.isNull())
            break;
        CDrawDoc::HistoryChange change(doc);
        for (CDrawObj* o : sel) {
            view.repaintShape(*o);
            o->offset(delta.x(), delta.y());
            view.repaintShape(*o);
        }
        break;
    }
    case SelectMode::Size: {
        if (sel.empty() || s.dragHandle <= 0)
            break;
        if (needAction)
            view.setPendingAction(std::make_unique<CSizeAction>(doc, sel.front(), s.dragHandle));
        CDrawDoc::HistoryChange change(doc);
        for (CDrawObj* o : sel) {
            view.repaintShape(*o);
            o->moveHandleTo(s.dragHandle, local);
            view.repaintShape(*o);
        }
        s.lastLayout = local;
        s.last = e.device;
        view.setToolCursor(handleCursor(*sel.front(), s.dragHandle));
        return;
    }
    case SelectMode::None:
        break;
    }
    s.lastLayout = local;
    CDrawTool::move(view, e);
}

void CSelectTool::editProperties(ToolView& view) {
    if (!view.selection().empty())
        view.editProperties();
}

bool CSelectTool::keyPress(ToolView& view, int key) {
    State& s = state();
    CDrawDoc* doc = view.document();
    const auto& sel = view.selection();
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
        delta = QPoint(0, 1);
        break;
    case Qt::Key_Down:
        delta = QPoint(0, -1);
        break;
    default:
        return false;
    }
    // A run of key presses is one step recording every selected shape; a
    // new step starts when the run was finished or the selection changed.
    CMAction* pending = view.pendingAction();
    auto run = dynamic_cast<CMoveSingleAction*>(pending);
    if (!run || run->isFinished() || run->shapes() != sel) {
        auto action = std::make_unique<CMoveSingleAction>(doc, sel);
        view.setPendingRegistered(view.undoManager().push(std::move(action)));
    }
    CDrawDoc::HistoryChange change(doc);
    for (CDrawObj* o : sel) {
        view.repaintShape(*o);
        o->offset(delta.x(), delta.y());
        view.repaintShape(*o);
    }
    return true;
}

// ---------------------------------------------------------------------------
// CRectTool

CRectTool::CRectTool(int id, uint8_t shape) : CDrawTool(id), mShape(shape) {}

void CRectTool::press(ToolView& view, const ToolEvent& e) {
    CDrawDoc* doc = view.document();
    if (!doc)
        return;
    CDrawTool::press(view, e);
    State& s = state();
    const QPoint local = toLayout(view, e.device);
    auto shape =
        std::make_unique<CDrawRect>(LayoutRect(local.x(), local.y(), local.x(), local.y()));
    shape->setShape(mShape);
    view.finishPending();
    CDrawObj* added = nullptr;
    {
        CDrawDoc::HistoryChange change(doc);
        added = doc->add(std::move(shape));
    }
    view.select(added, false);
    // The add is registered only when the release shows a drag: a click
    // leaves neither a shape nor a step.
    view.setPendingAction(std::make_unique<CAddAction>(doc, added));
    s.mode = SelectMode::Size;
    s.dragHandle = 1;
    s.lastLayout = local;
    view.repaintShape(*added);
}

void CRectTool::release(ToolView& view, const ToolEvent& e) {
    State& s = state();
    CDrawDoc* doc = view.document();
    auto add = dynamic_cast<CAddAction*>(view.pendingAction());
    bool noDrag = e.device == s.down;
    if (add && !add->isRegistered() && doc) {
        CDrawObj* shape = add->shape();
        const LayoutRect& p = shape->position();
        noDrag = noDrag || (p.width() == 0 && p.height() == 0);
        if (noDrag) {
            view.repaintShape(*shape);
            view.discardPending();
            CDrawDoc::HistoryChange change(doc);
            doc->remove(shape);
        } else if (CMAction* done = view.registerPending()) {
            done->finish();
        }
    }
    selectTool().release(view, e);
    if (noDrag)
        setCurrent(SelectId);
}

void CRectTool::move(ToolView& view, const ToolEvent& e) {
    selectTool().move(view, e);
    view.setToolCursor(ToolCursor::Cross);
}

// ---------------------------------------------------------------------------
// CPolyTool

CPolyTool::CPolyTool(int id, uint8_t polyKind) : CDrawTool(id), mPolyKind(polyKind) {}

void CPolyTool::press(ToolView& view, const ToolEvent& e) {
    CDrawDoc* doc = view.document();
    if (!doc)
        return;
    State& s = state();
    const QPoint local = toLayout(view, e.device);
    if (mShape && doc->indexOf(mShape) < 0)
        mShape = nullptr; // the shape went away under us (a new layout, an undo)
    if (!mShape) {
        CDrawTool::press(view, e);
        view.finishPending();
        auto poly =
            std::make_unique<CDrawPoly>(LayoutRect(local.x(), local.y(), local.x(), local.y()));
        poly->setPolyKind(mPolyKind);
        poly->addPoint(local);
        {
            CDrawDoc::HistoryChange change(doc);
            mShape = static_cast<CDrawPoly*>(doc->add(std::move(poly)));
        }
        view.select(mShape, false);
        view.setPendingAction(std::make_unique<CAddAction>(doc, mShape));
    } else {
        // A click on (the grab square of) the first vertex closes the shape.
        const QPointF first = view.mapping().toDevice(QPointF(mShape->points().front()));
        const int r = LayoutRenderer::handleGrabRadius(view.mapping());
        if (local == mShape->points().front() ||
            (std::abs(first.x() - e.device.x()) <= r && std::abs(first.y() - e.device.y()) <= r &&
             mShape->pointCount() > 2)) {
            std::vector<QPoint> pts = mShape->points();
            pts.pop_back(); // the rubber-band vertex
            {
                CDrawDoc::HistoryChange change(doc);
                mShape->setPoints(pts);
            }
            end(view);
            return;
        }
        s.down = e.device;
        s.last = e.device;
        // The rubber-band vertex becomes the clicked vertex.
        CDrawDoc::HistoryChange change(doc);
        mShape->moveHandleTo(mShape->pointCount(), local);
    }
    // A new rubber-band vertex, one unit right so that it differs from the
    // vertex just placed; it follows the mouse.
    {
        CDrawDoc::HistoryChange change(doc);
        mShape->addPoint(local + QPoint(1, 0));
    }
    s.captured = true;
    s.mode = SelectMode::Size;
    s.dragHandle = mShape->pointCount();
    s.lastLayout = local;
    mDragged = false;
    view.repaintShape(*mShape);
}

void CPolyTool::doubleClick(ToolView& view, const ToolEvent&) {
    if (!mShape)
        return;
    CDrawDoc* doc = view.document();
    if (!doc || doc->indexOf(mShape) < 0) {
        mShape = nullptr;
        return;
    }
    std::vector<QPoint> pts = mShape->points();
    const size_t n = pts.size();
    if (n >= 2 && (pts[n - 1] == pts[n - 2] ||
                   (pts[n - 1].x() - 1 == pts[n - 2].x() && pts[n - 1].y() == pts[n - 2].y()))) {
        pts.pop_back();
        CDrawDoc::HistoryChange change(doc);
        mShape->setPoints(pts);
    }
    end(view);
}

void CPolyTool::release(ToolView& view, const ToolEvent&) {
    // The mouse stays captured until the shape is finished. After a
    // freehand drag the last drawn point stays put and a new rubber-band
    // vertex follows the mouse.
    if (mShape && mDragged) {
        const QPoint last = mShape->points().back();
        CDrawDoc::HistoryChange change(view.document());
        mShape->addPoint(last + QPoint(1, 0));
        state().dragHandle = mShape->pointCount();
    }
    mDragged = false;
    view.afterRelease();
}

void CPolyTool::move(ToolView& view, const ToolEvent& e) {
    State& s = state();
    if (mShape && e.leftButton && view.document() && view.document()->indexOf(mShape) >= 0) {
        const QPoint local = toLayout(view, e.device);
        if (local != mShape->points().back()) {
            view.repaintShape(*mShape);
            CDrawDoc::HistoryChange change(view.document());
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

void CPolyTool::cancel(ToolView& view) {
    if (mShape && view.document() && view.document()->indexOf(mShape) >= 0) {
        std::vector<QPoint> pts = mShape->points();
        if (!mDragged && !pts.empty())
            pts.pop_back(); // the rubber-band vertex
        CDrawDoc::HistoryChange change(view.document());
        mShape->setPoints(pts);
    }
    end(view);
}

void CPolyTool::end(ToolView& view) {
    State& s = state();
    s.captured = false;
    s.mode = SelectMode::None;
    CDrawDoc* doc = view.document();
    if (mShape && doc && doc->indexOf(mShape) >= 0) {
        view.repaintShape(*mShape);
        if (mShape->pointCount() > 1) {
            if (CMAction* done = view.registerPending())
                done->finish();
        } else {
            view.discardPending();
            CDrawDoc::HistoryChange change(doc);
            doc->remove(mShape);
        }
    }
    mShape = nullptr;
    mDragged = false;
    setCurrent(SelectId);
}

CScribbleTool::CScribbleTool() : CPolyTool(ScribbleId, CDrawPoly::Polyline) {}

CCurveTool::CCurveTool() : CPolyTool(CurveId, CDrawPoly::OpenCurve) {}

CClosedCurveTool::CClosedCurveTool() : CPolyTool(ClosedCurveId, CDrawPoly::ClosedCurve) {}

// ---------------------------------------------------------------------------
// CTextTool

CTextTool::CTextTool() : CDrawTool(TextId) {}

LayoutRect CTextTool::fittedBox(const CDrawText& text) {
    QFont font(QString::fromStdString(text.fontName()));
    // Points at one hundred layout units per inch, as the text is drawn.
    font.setPixelSize(std::max(1, int(std::lround(text.fontSize() * 100.0 / 72.0))));
    font.setBold(text.fontStyle() & CDrawText::Bold);
    font.setItalic(text.fontStyle() & CDrawText::Italic);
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

void CTextTool::press(ToolView& view, const ToolEvent& e) {
    CDrawDoc* doc = view.document();
    if (!doc)
        return;
    // Whatever the select tool was doing before is over: no net select
    // rectangle or drag carries on into the text or after it.
    endNetSelect(view);
    CDrawTool::press(view, e);
    state().mode = SelectMode::None;
    mCancelled = false;
    const QPoint local = toLayout(view, e.device);
    auto text = std::make_unique<CDrawText>(
        LayoutRect(local.x(), local.y() + 500, local.x() + 500, local.y()));
    if (!view.editText(*text)) {
        // Cancelled: the shape goes with the unique_ptr, and the release of
        // this press, which comes once the dialog has closed, is ignored.
        state().captured = false;
        mCancelled = true;
        return;
    }
    text->setPosition(fittedBox(*text));
    view.finishPending();
    CDrawObj* added = nullptr;
    {
        CDrawDoc::HistoryChange change(doc);
        added = doc->add(std::move(text));
    }
    view.select(added, false);
    if (CMAction* done = view.undoManager().push(std::make_unique<CAddAction>(doc, added)))
        done->finish();
    view.repaintShape(*added);
    // The text is placed on the press; its dialog usually takes the release,
    // and a release that does come has nothing left to finish.
    state().captured = false;
    setCurrent(SelectId);
}

void CTextTool::release(ToolView& view, const ToolEvent& e) {
    if (mCancelled) {
        // The press ended in a cancelled dialog: its release is no click of
        // the select tool, and the text tool stays for another try.
        mCancelled = false;
        return;
    }
    if (e.device == state().down)
        selectTool().press(view, e);
    selectTool().release(view, e);
}

void CTextTool::move(ToolView& view, const ToolEvent& e) {
    state().last = e.device;
    view.setToolCursor(ToolCursor::IBeam);
}

// ---------------------------------------------------------------------------
// CZoomTool

CZoomTool::CZoomTool() : CDrawTool(ZoomId) {}

void CZoomTool::press(ToolView& view, const ToolEvent& e) {
    CDrawTool::press(view, e);
    state().mode = SelectMode::None;
    view.setToolCursor(view.zoomMode() == 2 ? ToolCursor::ZoomOut : ToolCursor::ZoomIn);
}

void CZoomTool::release(ToolView& view, const ToolEvent& e) {
    State& s = state();
    const bool zoomIn = view.zoomMode() != 2;
    const QRect dragged = QRect(s.down, e.device).normalized();
    view.setFocusRect(QRect());
    s.captured = false;
    if (zoomIn && std::max(dragged.width(), dragged.height()) >= 10)
        view.zoomToRect(dragged);
    else
        view.zoomClick(e.device, zoomIn);
}

void CZoomTool::move(ToolView& view, const ToolEvent& e) {
    State& s = state();
    s.last = e.device;
    const bool zoomIn = view.zoomMode() != 2;
    if (s.captured && zoomIn)
        view.setFocusRect(QRect(s.down, e.device).normalized());
    view.setToolCursor(zoomIn ? ToolCursor::ZoomIn : ToolCursor::ZoomOut);
}

// ---------------------------------------------------------------------------

namespace {

std::array<std::unique_ptr<CDrawTool>, CDrawTool::ToolCount>& toolList() {
    static std::array<std::unique_ptr<CDrawTool>, CDrawTool::ToolCount> tools = [] {
        std::array<std::unique_ptr<CDrawTool>, CDrawTool::ToolCount> t;
        t[CDrawTool::SelectId] = std::make_unique<CSelectTool>();
        t[CDrawTool::LineId] = std::make_unique<CRectTool>(CDrawTool::LineId, CDrawRect::Line);
        t[CDrawTool::RectangleId] =
            std::make_unique<CRectTool>(CDrawTool::RectangleId, CDrawRect::Rectangle);
        t[CDrawTool::RoundRectangleId] =
            std::make_unique<CRectTool>(CDrawTool::RoundRectangleId, CDrawRect::RoundRectangle);
        t[CDrawTool::EllipseId] =
            std::make_unique<CRectTool>(CDrawTool::EllipseId, CDrawRect::Ellipse);
        t[CDrawTool::PolygonId] =
            std::make_unique<CPolyTool>(CDrawTool::PolygonId, CDrawPoly::Polygon);
        t[CDrawTool::ArrowId] = std::make_unique<CRectTool>(CDrawTool::ArrowId, CDrawRect::Arrow);
        t[CDrawTool::TextId] = std::make_unique<CTextTool>();
        t[CDrawTool::ScribbleId] = std::make_unique<CScribbleTool>();
        t[CDrawTool::CurveId] = std::make_unique<CCurveTool>();
        t[CDrawTool::ClosedCurveId] = std::make_unique<CClosedCurveTool>();
        t[CDrawTool::ZoomId] = std::make_unique<CZoomTool>();
        return t;
    }();
    return tools;
}

} // namespace
