/*
 * Undo steps for a drawing document. Each CMAction takes a unique serial and the page that was
 * current when it was made. perform, finish, undo and redo run the subclass hooks inside a
 * CDrawDoc::HistoryChange scope, and undo and redo first go back to that page. ShapeGeometry and
 * ShapeLook record shape state and put it back. Geometry actions record the before state at
 * construction and the after state when finished, while style actions apply change() to each shape
 * and record the result. Add, delete and paste pass ownership of shapes between the action and the
 * document through unique_ptr.
 */
#include "layout/undoactions.h"

#include "layout/cdrawdoc.h"
#include "layout/cdrawpoly.h"
#include "layout/cdrawrect.h"
#include "layout/cdrawtext.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>

namespace {

// Shared atomic counter, so each action gets a distinct serial. It starts at 1 because ToolView
// treats serial 0 as no action.
std::atomic<uint64_t> sNextSerial{1};

QString tr(const char* text, const char* disambiguation = nullptr, int n = -1) {
    // Every string uses the context "CMAction"; n picks the plural form for %n.
    return QCoreApplication::translate("CMAction", text, disambiguation, n);
}

// The recorded states (ShapeGeometry or ShapeLook) of some shapes, in order.
template <class State> std::vector<State> statesOf(const std::vector<CDrawObj*>& shapes) {
    // One state per shape, in the same order, so that restore pairs them by index.
    std::vector<State> states;
    states.reserve(shapes.size());
    for (const CDrawObj* s : shapes)
        states.push_back(State::of(*s));
    return states;
}

// Puts recorded states back into their shapes.
template <class State>
void restore(const std::vector<State>& states, const std::vector<CDrawObj*>& shapes) {
    // Stops at the shorter list, so if the counts differ only the common leading shapes are
    // restored.
    for (size_t i = 0; i < shapes.size() && i < states.size(); ++i)
        states[i].applyTo(*shapes[i]);
}

} // namespace

// ---------------------------------------------------------------------------
// Snapshots

ShapeGeometry ShapeGeometry::of(const CDrawObj& shape) {
    ShapeGeometry g;
    g.position = shape.position();
    // Points are recorded only for a CDrawPoly and roundness only for a CDrawRect; other fields
    // keep their default values.
    if (auto poly = dynamic_cast<const CDrawPoly*>(&shape))
        g.points = poly->points();
    if (auto rect = dynamic_cast<const CDrawRect*>(&shape))
        g.roundness = rect->roundness();
    return g;
}

void ShapeGeometry::applyTo(CDrawObj& shape) const {
    if (auto poly = dynamic_cast<CDrawPoly*>(&shape))
        poly->setPoints(points);
    if (auto rect = dynamic_cast<CDrawRect*>(&shape))
        rect->setRoundness(roundness);
    // Position is applied after the points and roundness.
    shape.setPosition(position);
}

ShapeLook ShapeLook::of(const CDrawObj& shape) {
    ShapeLook l;
    l.style = shape.style();
    l.page = shape.page();
    l.ruleIndex = shape.ruleIndex();
    l.ruleName = shape.ruleName();
    // The text fields are recorded only for a CDrawText; they stay at their defaults for other
    // shapes.
    if (auto text = dynamic_cast<const CDrawText*>(&shape)) {
        l.text = text->text();
        l.textColor = text->textColor();
        l.fontName = text->fontName();
        l.fontSize = text->fontSize();
        l.fontStyle = text->fontStyle();
        l.trimming = text->trimming();
        l.formatFlags = text->formatFlags();
        l.alignment = text->alignment();
        l.border = text->border();
    }
    return l;
}

void ShapeLook::applyTo(CDrawObj& shape) const {
    shape.setStyle(style);
    shape.setPage(page);
    shape.setRuleIndex(ruleIndex);
    shape.setRuleName(ruleName);
    if (auto text = dynamic_cast<CDrawText*>(&shape)) {
        text->setText(this->text);
        text->setTextColor(textColor);
        text->setFontName(fontName);
        text->setFontSize(fontSize);
        text->setFontStyle(fontStyle);
        text->setTrimming(trimming);
        text->setFormatFlags(formatFlags);
        text->setAlignment(alignment);
        text->setBorder(border);
    }
}

// ---------------------------------------------------------------------------
// CMAction

CMAction::CMAction(CDrawDoc* doc, int kind)
    : mDoc(doc), mKind(kind), mPage(doc ? doc->currentPage() : 1), mSerial(sNextSerial++) {}

CMAction::~CMAction() = default;

void CMAction::perform() {
    // The HistoryChange object lives until performChange has returned.
    CDrawDoc::HistoryChange change(mDoc);
    performChange();
}

void CMAction::finish() {
    if (mFinished)
        return;
    // Marked finished before finishChange runs, so later calls return at once and finishChange
    // runs at most once.
    mFinished = true;
    CDrawDoc::HistoryChange change(mDoc);
    finishChange();
}

void CMAction::undo() {
    // The page is changed before the HistoryChange scope opens.
    enterPage();
    CDrawDoc::HistoryChange change(mDoc);
    undoChange();
    mUndone = true;
}

void CMAction::redo() {
    enterPage();
    CDrawDoc::HistoryChange change(mDoc);
    redoChange();
    mUndone = false;
}

void CMAction::enterPage() {
    // mPage is the document's current page at construction, or 1 when there was no document.
    if (mDoc && mDoc->currentPage() != mPage)
        mDoc->goToPage(mPage);
}

// ---------------------------------------------------------------------------
// CAddAction

CAddAction::CAddAction(CDrawDoc* doc, CDrawObj* shape) : CMAction(doc, AddKind), mShape(shape) {}

CAddAction::~CAddAction() = default;

QString CAddAction::name() const {
    if (auto poly = dynamic_cast<const CDrawPoly*>(mShape)) {
        switch (poly->polyKind()) {
        case CDrawPoly::Polyline:
            return tr("Draw Freehand Line");
        case CDrawPoly::OpenCurve:
            return tr("Draw Curve");
        case CDrawPoly::ClosedCurve:
            return tr("Draw Closed Curve");
        default:
            return tr("Draw Polygon");
        }
    }
    if (dynamic_cast<const CDrawText*>(mShape))
        return tr("Draw Text");
    if (auto rect = dynamic_cast<const CDrawRect*>(mShape)) {
        switch (rect->shape()) {
        case CDrawRect::RoundRectangle:
            return tr("Draw Round Rectangle");
        case CDrawRect::Ellipse:
            return tr("Draw Ellipse");
        case CDrawRect::Line:
            return tr("Draw Line");
        case CDrawRect::Arrow:
            return tr("Draw Arrow");
        default:
            return tr("Draw Rectangle");
        }
    }
    return tr("Add Shape");
}

void CAddAction::undoChange() {
    // Undo takes ownership of the shape back from the document. The check keeps a second undo from
    // removing it again.
    if (!mOwned)
        mOwned = mDoc->remove(mShape);
}

void CAddAction::redoChange() {
    // Hands the shape back to the document; the moved-from mOwned is then null, so a later undo
    // removes it again.
    if (mOwned)
        mDoc->add(std::move(mOwned));
}

// ---------------------------------------------------------------------------
// Geometry actions

CGeometryAction::CGeometryAction(CDrawDoc* doc, int kind, const std::vector<CDrawObj*>& shapes)
    : CMAction(doc, kind), mShapes(shapes), mBefore(statesOf<ShapeGeometry>(shapes)) {}

bool CGeometryAction::changesSomething() const {
    for (size_t i = 0; i < mShapes.size(); ++i) {
        // Before finish, mAfter is empty and the shape's current geometry is compared instead. A
        // drag that ends where it began gives equal states, so it reports no change.
        const ShapeGeometry now = mAfter.empty() ? ShapeGeometry::of(*mShapes[i]) : mAfter[i];
        if (!(now == mBefore[i]))
            return true;
    }
    return false;
}

void CGeometryAction::finishChange() {
    mAfter = statesOf<ShapeGeometry>(mShapes);
}

void CGeometryAction::undoChange() {
    // Undo before finish first records the after state, so a redo can return to it.
    if (mAfter.empty())
        finishChange();
    restore(mBefore, mShapes);
}

void CGeometryAction::redoChange() {
    restore(mAfter, mShapes);
}

CSizeAction::CSizeAction(CDrawDoc* doc, CDrawObj* shape, int handle)
    : CGeometryAction(doc, SizeKind, {shape}), mHandle(handle) {}

QString CSizeAction::name() const {
    return tr("Resize");
}

CMoveAction::CMoveAction(CDrawDoc* doc, const std::vector<CDrawObj*>& shapes)
    : CGeometryAction(doc, MoveKind, shapes) {}

QString CMoveAction::name() const {
    return tr("Move");
}

CMoveSingleAction::CMoveSingleAction(CDrawDoc* doc, const std::vector<CDrawObj*>& shapes)
    : CGeometryAction(doc, MoveSingleKind, shapes) {}

QString CMoveSingleAction::name() const {
    return tr("Move with Keys");
}

// ---------------------------------------------------------------------------
// Style actions

CStyleAction::CStyleAction(CDrawDoc* doc, int kind, const std::vector<CDrawObj*>& shapes)
    : CMAction(doc, kind), mShapes(shapes), mBefore(statesOf<ShapeLook>(shapes)) {}

void CStyleAction::performChange() {
    // The after states are rebuilt on each perform; redo restores them instead of calling change()
    // again.
    mAfter.clear();
    for (CDrawObj* s : mShapes) {
        change(*s);
        mAfter.push_back(ShapeLook::of(*s));
    }
}

void CStyleAction::undoChange() {
    restore(mBefore, mShapes);
}

void CStyleAction::redoChange() {
    restore(mAfter, mShapes);
}

CEditAction::CEditAction(CDrawDoc* doc, CDrawObj* shape) : CStyleAction(doc, EditKind, {shape}) {}

QString CEditAction::name() const {
    return tr("Properties");
}

CEditMultiAction::CEditMultiAction(CDrawDoc* doc, const std::vector<CDrawObj*>& shapes)
    : CStyleAction(doc, EditMultiKind, shapes) {}

QString CEditMultiAction::name() const {
    return tr("Properties of %n Shapes", nullptr, static_cast<int>(shapes().size()));
}

CArrowAction::CArrowAction(CDrawDoc* doc, int which, const std::vector<CDrawObj*>& shapes,
                           int capCode)
    : CStyleAction(doc, which == EndArrowKind ? EndArrowKind : BeginArrowKind, shapes),
      mCapCode(capCode) {}

QString CArrowAction::name() const {
    return kind() == EndArrowKind ? tr("End Arrow") : tr("Start Arrow");
}

void CArrowAction::change(CDrawObj& shape) {
    // kind() tells setCapCode which end of the line gets the cap.
    shape.setCapCode(kind(), mCapCode);
}

CColorAction::CColorAction(CDrawDoc* doc, int kind, const std::vector<CDrawObj*>& shapes,
                           std::optional<uint32_t> argb)
    : CStyleAction(doc, kind, shapes), mColor(argb) {}

QString CColorAction::name() const {
    switch (kind()) {
    case LineColorKind:
        return tr("Line Colour");
    case FillColorKind:
        return tr("Fill Colour");
    default:
        return tr("Text Colour");
    }
}

void CColorAction::change(CDrawObj& shape) {
    DrawStyle& style = shape.style();
    switch (kind()) {
    case LineColorKind:
        // A colour sets bit 1 of styleFlags; no colour only clears that bit and leaves lineColor
        // as it was.
        if (mColor) {
            style.lineColor = *mColor;
            style.styleFlags |= 1;
        } else {
            style.styleFlags &= ~1;
        }
        break;
    case FillColorKind:
        if (mColor) {
            // One colour fills evenly, whatever the fill kind was.
            style.fillColor = *mColor;
            style.fillColor2 = *mColor;
            style.fillKind = 0;
            // Bit 2 of styleFlags plays the same part for the fill colour.
            style.styleFlags |= 2;
        } else {
            style.styleFlags &= ~2;
        }
        break;
    case TextColorKind:
        // No colour leaves text colour unchanged, and shapes that are not text are skipped.
        if (auto text = dynamic_cast<CDrawText*>(&shape); text && mColor)
            text->setTextColor(*mColor);
        break;
    default:
        break;
    }
}

CLineSizeAction::CLineSizeAction(CDrawDoc* doc, const std::vector<CDrawObj*>& shapes, int width)
    : CStyleAction(doc, LineSizeKind, shapes), mWidth(width) {}

QString CLineSizeAction::name() const {
    return tr("Line Width");
}

void CLineSizeAction::change(CDrawObj& shape) {
    shape.setLineAttribute(CDrawObj::LineWidth, mWidth);
}

CLineStyleAction::CLineStyleAction(CDrawDoc* doc, const std::vector<CDrawObj*>& shapes,
                                   int dashStyle)
    : CStyleAction(doc, LineStyleKind, shapes), mDashStyle(dashStyle) {}

QString CLineStyleAction::name() const {
    return tr("Line Style");
}

void CLineStyleAction::change(CDrawObj& shape) {
    shape.setLineAttribute(CDrawObj::DashStyle, mDashStyle);
}

CFontAction::CFontAction(CDrawDoc* doc, const std::vector<CDrawObj*>& shapes,
                         std::optional<std::string> fontName, std::optional<int> fontSize)
    : CStyleAction(doc, FontKind, shapes), mFontName(std::move(fontName)), mFontSize(fontSize) {}

QString CFontAction::name() const {
    return tr("Font");
}

void CFontAction::change(CDrawObj& shape) {
    auto text = dynamic_cast<CDrawText*>(&shape);
    if (!text)
        return;
    if (mFontName)
        text->setFontName(*mFontName);
    if (mFontSize)
        text->setFontSize(static_cast<uint8_t>(std::clamp(*mFontSize, 1, 255)));
}

// ---------------------------------------------------------------------------
// Z-order

CMoveOneStepAction::CMoveOneStepAction(CDrawDoc* doc, CDrawObj* shape, bool forward)
    : CMAction(doc, OrderKind), mShape(shape), mForward(forward) {}

QString CMoveOneStepAction::name() const {
    return mForward ? tr("Move Forward") : tr("Move Back");
}

void CMoveOneStepAction::step(bool forward) {
    // A shape no longer in the document is left alone. Undo steps the opposite way.
    const int at = mDoc->indexOf(mShape);
    if (at >= 0)
        mDoc->reorder(mShape, forward ? at + 1 : at - 1);
}

void CMoveOneStepAction::performChange() {
    step(mForward);
}

void CMoveOneStepAction::undoChange() {
    step(!mForward);
}

void CMoveOneStepAction::redoChange() {
    step(mForward);
}

CMoveStepsAction::CMoveStepsAction(CDrawDoc* doc, CDrawObj* shape, bool toFront)
    : CMAction(doc, OrderKind), mShape(shape), mSuccessor(nullptr), mToFront(toFront) {
    const int at = doc->indexOf(shape);
    // Remembers the shape just after this one so undo can place it back relative to that shape. It
    // stays null when the shape is last or not in the document.
    if (at >= 0 && at + 1 < doc->objectCount())
        mSuccessor = doc->objects()[at + 1].get();
}

QString CMoveStepsAction::name() const {
    return mToFront ? tr("Move To Front") : tr("Move To Back");
}

void CMoveStepsAction::performChange() {
    // To the front means index objectCount(); to the back means 0.
    mDoc->reorder(mShape, mToFront ? mDoc->objectCount() : 0);
}

void CMoveStepsAction::undoChange() {
    const int at = mDoc->indexOf(mShape);
    const int successor = mSuccessor ? mDoc->indexOf(mSuccessor) : -1;
    // With no successor, either because the shape was last or because the successor is gone, the
    // shape goes to the end. Otherwise the target is successor - 1 when the shape sits ahead of
    // it: shape at 0, successor at 5, target 4.
    if (successor < 0)
        mDoc->reorder(mShape, mDoc->objectCount());
    else
        mDoc->reorder(mShape, at < successor ? successor - 1 : successor);
}

void CMoveStepsAction::redoChange() {
    performChange();
}

// ---------------------------------------------------------------------------
// Delete and paste

CDeleteAction::CDeleteAction(CDrawDoc* doc, const std::vector<CDrawObj*>& shapes)
    : CMAction(doc, DeleteKind) {
    std::vector<std::pair<int, CDrawObj*>> placed;
    for (CDrawObj* s : shapes) {
        // Shapes not in the document are dropped here.
        const int at = doc->indexOf(s);
        if (at >= 0)
            placed.emplace_back(at, s);
    }
    std::sort(placed.begin(), placed.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    // A shape listed twice gives identical (index, shape) pairs, which unique removes after the
    // sort.
    placed.erase(std::unique(placed.begin(), placed.end()), placed.end());
    for (const auto& [at, s] : placed) {
        mPlaces.push_back(at);
        mShapes.push_back(s);
    }
}

CDeleteAction::~CDeleteAction() = default;

QString CDeleteAction::name() const {
    return tr("Delete %n Shapes", nullptr, static_cast<int>(mShapes.size()));
}

void CDeleteAction::performChange() {
    mOwned.clear();
    // Removal follows ascending original index, and mOwned lines up with mShapes by index.
    for (CDrawObj* s : mShapes)
        mOwned.push_back(mDoc->remove(s));
}

void CDeleteAction::undoChange() {
    // Lowest place first, so that every shape before a place is back when
    // the shape of that place returns.
    for (size_t i = 0; i < mShapes.size(); ++i) {
        // Entries that remove returned empty are skipped.
        if (!mOwned[i])
            continue;
        // The page is read before add and set again on the shape add returns.
        const int page = mOwned[i]->page();
        CDrawObj* before =
            mPlaces[i] < mDoc->objectCount() ? mDoc->objects()[mPlaces[i]].get() : nullptr;
        CDrawObj* back = mDoc->add(std::move(mOwned[i]), before);
        back->setPage(page);
    }
    // Emptied so that redo removes the shapes afresh.
    mOwned.clear();
}

void CDeleteAction::redoChange() {
    performChange();
}

CPasteAction::CPasteAction(CDrawDoc* doc, std::vector<std::unique_ptr<CDrawObj>> shapes,
                           std::shared_ptr<int> pasteCounter)
    : CMAction(doc, PasteKind), mOwned(std::move(shapes)), mCounter(std::move(pasteCounter)) {
    // Raw pointers stay valid after ownership passes to the document, so undo can find and remove
    // the pasted shapes.
    for (const auto& s : mOwned)
        mShapes.push_back(s.get());
}

CPasteAction::~CPasteAction() = default;

QString CPasteAction::name() const {
    return tr("Paste %n Shapes", nullptr, static_cast<int>(mShapes.size()));
}

void CPasteAction::append() {
    // Null entries are skipped; after redo, these are the pointers handed back by undo.
    for (auto& s : mOwned) {
        if (s)
            mDoc->add(std::move(s));
    }
    mOwned.clear();
}

void CPasteAction::performChange() {
    append();
    // The shared paste counter goes up once per perform or redo; undo lowers it but never below 0.
    if (mCounter)
        ++*mCounter;
}

void CPasteAction::undoChange() {
    mOwned.clear();
    // Undo takes the pasted shapes back out of the document and keeps them for redo.
    for (CDrawObj* s : mShapes)
        mOwned.push_back(mDoc->remove(s));
    if (mCounter && *mCounter > 0)
        --*mCounter;
}

void CPasteAction::redoChange() {
    performChange();
}
