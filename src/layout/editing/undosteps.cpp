/*
 * Defines the undo steps of the layout editor. Geometry steps snapshot position, points and
 * roundness before a change and again in recordResult; undo and redo write those snapshots back.
 * Style steps snapshot the look, apply their change to each shape in performChange, and snapshot
 * the result. Add, delete and paste steps pass ownership of shapes between the document and the
 * step, and order steps move one shape within the document's list. The helpers pair states with
 * shapes by index.
 */
#include "layout/editing/undosteps.h"

#include "layout/model/boxshape.h"
#include "layout/model/layoutdocument.h"
#include "layout/model/polyshape.h"
#include "layout/model/textshape.h"

#include <QCoreApplication>

#include <algorithm>

namespace {

// Texts are translated in the CMAction context; n picks the plural form of the %n texts.
QString tr(const char* text, const char* disambiguation = nullptr, int n = -1) {
    return QCoreApplication::translate("CMAction", text, disambiguation, n);
}

// The recorded states (ShapeGeometry or ShapeLook) of some shapes, in order.
template <class State> std::vector<State> statesOf(const std::vector<LayoutShape*>& shapes) {
    std::vector<State> states;
    states.reserve(shapes.size());
    for (const LayoutShape* s : shapes)
        states.push_back(State::of(*s));
    return states;
}

// Puts recorded states back into their shapes.
template <class State>
void restore(const std::vector<State>& states, const std::vector<LayoutShape*>& shapes) {
    // Stops at the shorter of the two lists, pairing the i-th state with the i-th shape.
    for (size_t i = 0; i < shapes.size() && i < states.size(); ++i)
        states[i].applyTo(*shapes[i]);
}

} // namespace

// ---------------------------------------------------------------------------
// Snapshots

ShapeGeometry ShapeGeometry::of(const LayoutShape& shape) {
    // Fields that do not apply to the shape's type keep their defaults.
    ShapeGeometry g;
    g.position = shape.position();
    if (auto poly = dynamic_cast<const PolyShape*>(&shape))
        g.points = poly->points();
    if (auto rect = dynamic_cast<const BoxShape*>(&shape))
        g.roundness = rect->roundness();
    return g;
}

void ShapeGeometry::applyTo(LayoutShape& shape) const {
    if (auto poly = dynamic_cast<PolyShape*>(&shape))
        poly->setPoints(points);
    if (auto rect = dynamic_cast<BoxShape*>(&shape))
        rect->setRoundness(roundness);
    shape.setPosition(position);
}

// The text fields are filled only for text shapes; for other shapes they keep their defaults.
ShapeLook ShapeLook::of(const LayoutShape& shape) {
    ShapeLook l;
    l.style = shape.style();
    l.page = shape.page();
    l.ruleIndex = shape.ruleIndex();
    l.ruleName = shape.ruleName();
    l.hidden = shape.isHidden();
    if (auto text = dynamic_cast<const TextShape*>(&shape)) {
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

void ShapeLook::applyTo(LayoutShape& shape) const {
    shape.setStyle(style);
    shape.setPage(page);
    shape.setRuleIndex(ruleIndex);
    shape.setRuleName(ruleName);
    shape.setHidden(hidden);
    if (auto text = dynamic_cast<TextShape*>(&shape)) {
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
// AddShapeStep

AddShapeStep::AddShapeStep(LayoutDocument* doc, LayoutShape* shape)
    : UndoStep(doc, Kind::Add), mShape(shape) {}

AddShapeStep::~AddShapeStep() = default;

// The name follows the shape's type. An unlisted poly kind reads as a polygon, an unlisted box
// shape as a rectangle, and any other shape as Add Shape.
QString AddShapeStep::name() const {
    if (auto poly = dynamic_cast<const PolyShape*>(mShape)) {
        switch (poly->polyKind()) {
        case PolyShape::Polyline:
            return tr("Draw Freehand Line");
        case PolyShape::OpenCurve:
            return tr("Draw Curve");
        case PolyShape::ClosedCurve:
            return tr("Draw Closed Curve");
        default:
            return tr("Draw Polygon");
        }
    }
    if (dynamic_cast<const TextShape*>(mShape))
        return tr("Draw Text");
    if (auto rect = dynamic_cast<const BoxShape*>(mShape)) {
        switch (rect->shape()) {
        case BoxShape::RoundRectangle:
            return tr("Draw Round Rectangle");
        case BoxShape::Ellipse:
            return tr("Draw Ellipse");
        case BoxShape::Line:
            return tr("Draw Line");
        case BoxShape::Arrow:
            return tr("Draw Arrow");
        default:
            return tr("Draw Rectangle");
        }
    }
    return tr("Add Shape");
}

// Undo moves the shape from the document into mOwned, and the step owns it until redo. The guard
// keeps a second undo from removing it again.
void AddShapeStep::undoChange() {
    if (!mOwned)
        mOwned = mDoc->remove(mShape);
}

// Redo hands the shape back to the document and leaves mOwned empty. A redo without a preceding
// undo does nothing.
void AddShapeStep::redoChange() {
    if (mOwned)
        mDoc->add(std::move(mOwned));
}

// ---------------------------------------------------------------------------
// Geometry actions

GeometryStep::GeometryStep(LayoutDocument* doc, Kind kind, const std::vector<LayoutShape*>& shapes)
    : UndoStep(doc, kind), mShapes(shapes), mBefore(statesOf<ShapeGeometry>(shapes)) {}

// Called after the change is made. Until then mAfter is empty, and redo would restore nothing.
void GeometryStep::recordResult() {
    mAfter = statesOf<ShapeGeometry>(mShapes);
}

// Compares the whole lists, so a move that brings every shape back to its start changes nothing.
bool GeometryStep::changesSomething() const {
    return mAfter != mBefore;
}

// Merges only a newer step over the same shapes, in the same order, that starts exactly where this
// one ended. This step then ends where the newer one ends. Example: one key press moves x from 10
// to 11 and the next from 11 to 12; the merged step spans 10 to 12, and one undo returns to 10.
bool GeometryStep::absorbGeometry(const GeometryStep& newer) {
    if (newer.mShapes != mShapes || newer.mBefore != mAfter)
        return false;
    mAfter = newer.mAfter;
    return true;
}

void GeometryStep::undoChange() {
    restore(mBefore, mShapes);
}

void GeometryStep::redoChange() {
    restore(mAfter, mShapes);
}

ResizeShapeStep::ResizeShapeStep(LayoutDocument* doc, LayoutShape* shape, int handle)
    : GeometryStep(doc, Kind::Resize, {shape}), mHandle(handle) {}

QString ResizeShapeStep::name() const {
    return tr("Resize");
}

MoveShapesStep::MoveShapesStep(LayoutDocument* doc, const std::vector<LayoutShape*>& shapes)
    : GeometryStep(doc, Kind::Move, shapes) {}

QString MoveShapesStep::name() const {
    return tr("Move");
}

ArrowKeyMoveStep::ArrowKeyMoveStep(LayoutDocument* doc, const std::vector<LayoutShape*>& shapes)
    : GeometryStep(doc, Kind::ArrowKeyMove, shapes) {}

QString ArrowKeyMoveStep::name() const {
    return tr("Move with Keys");
}

// Only another arrow-key move is absorbed; mouse moves and resizes stay separate steps.
bool ArrowKeyMoveStep::absorb(UndoStep& newer) {
    auto keys = dynamic_cast<ArrowKeyMoveStep*>(&newer);
    return keys && absorbGeometry(*keys);
}

// ---------------------------------------------------------------------------
// Style actions

StyleStep::StyleStep(LayoutDocument* doc, Kind kind, const std::vector<LayoutShape*>& shapes)
    : UndoStep(doc, kind), mShapes(shapes), mBefore(statesOf<ShapeLook>(shapes)) {}

// The after states are rebuilt on every perform, one per shape, from the shape as change left it.
// A subclass's change therefore only has to alter the shape.
void StyleStep::performChange() {
    mAfter.clear();
    for (LayoutShape* s : mShapes) {
        change(*s);
        mAfter.push_back(ShapeLook::of(*s));
    }
}

void StyleStep::undoChange() {
    restore(mBefore, mShapes);
}

void StyleStep::redoChange() {
    restore(mAfter, mShapes);
}

PropertiesStep::PropertiesStep(LayoutDocument* doc, LayoutShape* shape)
    : StyleStep(doc, Kind::Properties, {shape}) {}

QString PropertiesStep::name() const {
    return tr("Properties");
}

MultiPropertiesStep::MultiPropertiesStep(LayoutDocument* doc,
                                         const std::vector<LayoutShape*>& shapes)
    : StyleStep(doc, Kind::MultiProperties, shapes) {}

QString MultiPropertiesStep::name() const {
    return tr("Properties of %n Shapes", nullptr, static_cast<int>(shapes().size()));
}

ArrowHeadStep::ArrowHeadStep(LayoutDocument* doc, LayoutShape::LineEnd end,
                             const std::vector<LayoutShape*>& shapes, int capCode)
    : StyleStep(doc, end == LayoutShape::LineEnd::End ? Kind::EndArrow : Kind::StartArrow, shapes),
      mEnd(end), mCapCode(capCode) {}

QString ArrowHeadStep::name() const {
    return mEnd == LayoutShape::LineEnd::End ? tr("End Arrow") : tr("Start Arrow");
}

void ArrowHeadStep::change(LayoutShape& shape) {
    shape.setCapCode(mEnd, mCapCode);
}

ColorStep::ColorStep(LayoutDocument* doc, Kind kind, const std::vector<LayoutShape*>& shapes,
                     std::optional<uint32_t> argb)
    : StyleStep(doc, kind, shapes), mColor(argb) {}

QString ColorStep::name() const {
    switch (kind()) {
    case Kind::LineColor:
        return tr("Line Colour");
    case Kind::FillColor:
        return tr("Fill Colour");
    default:
        return tr("Text Colour");
    }
}

// A colour sets flag bit 1 for lines and bit 2 for fills. No colour clears only that bit, and the
// stored colour stays.
void ColorStep::change(LayoutShape& shape) {
    DrawStyle& style = shape.style();
    switch (kind()) {
    case Kind::LineColor:
        if (mColor) {
            style.lineColor = *mColor;
            style.styleFlags |= 1;
        } else {
            style.styleFlags &= ~1;
        }
        break;
    case Kind::FillColor:
        if (mColor) {
            // One colour fills evenly, whatever the fill kind was.
            style.fillColor = *mColor;
            style.fillColor2 = *mColor;
            style.fillKind = 0;
            style.styleFlags |= 2;
        } else {
            style.styleFlags &= ~2;
        }
        break;
    // Without a colour, or on a shape that is not text, the text colour is left as it was.
    case Kind::TextColor:
        if (auto text = dynamic_cast<TextShape*>(&shape); text && mColor)
            text->setTextColor(*mColor);
        break;
    default:
        break;
    }
}

LineWidthStep::LineWidthStep(LayoutDocument* doc, const std::vector<LayoutShape*>& shapes,
                             int width)
    : StyleStep(doc, Kind::LineWidth, shapes), mWidth(width) {}

QString LineWidthStep::name() const {
    return tr("Line Width");
}

void LineWidthStep::change(LayoutShape& shape) {
    shape.setLineAttribute(LayoutShape::LineWidth, mWidth);
}

DashStyleStep::DashStyleStep(LayoutDocument* doc, const std::vector<LayoutShape*>& shapes,
                             int dashStyle)
    : StyleStep(doc, Kind::LineStyle, shapes), mDashStyle(dashStyle) {}

QString DashStyleStep::name() const {
    return tr("Line Style");
}

void DashStyleStep::change(LayoutShape& shape) {
    shape.setLineAttribute(LayoutShape::DashStyle, mDashStyle);
}

FontStep::FontStep(LayoutDocument* doc, const std::vector<LayoutShape*>& shapes,
                   std::optional<std::string> fontName, std::optional<int> fontSize)
    : StyleStep(doc, Kind::Font, shapes), mFontName(std::move(fontName)), mFontSize(fontSize) {}

QString FontStep::name() const {
    return tr("Font");
}

// Only the given name or size changes. The size is clamped to 1..255 before narrowing to uint8_t,
// so 300 becomes 255 and 0 becomes 1.
void FontStep::change(LayoutShape& shape) {
    auto text = dynamic_cast<TextShape*>(&shape);
    if (!text)
        return;
    if (mFontName)
        text->setFontName(*mFontName);
    if (mFontSize)
        text->setFontSize(static_cast<uint8_t>(std::clamp(*mFontSize, 1, 255)));
}

// ---------------------------------------------------------------------------
// Z-order

RaiseLowerStep::RaiseLowerStep(LayoutDocument* doc, LayoutShape* shape, bool forward)
    : UndoStep(doc, Kind::Order), mShape(shape), mForward(forward) {}

QString RaiseLowerStep::name() const {
    return mForward ? tr("Move Forward") : tr("Move Back");
}

// Moves the shape one place in the document's list; a shape no longer in the document is skipped.
// Undo calls this with the opposite direction.
void RaiseLowerStep::step(bool forward) {
    const int at = mDoc->indexOf(mShape);
    if (at >= 0)
        mDoc->reorder(mShape, forward ? at + 1 : at - 1);
}

void RaiseLowerStep::performChange() {
    step(mForward);
}

void RaiseLowerStep::undoChange() {
    step(!mForward);
}

void RaiseLowerStep::redoChange() {
    step(mForward);
}

ToFrontBackStep::ToFrontBackStep(LayoutDocument* doc, LayoutShape* shape, bool toFront)
    : UndoStep(doc, Kind::Order), mShape(shape), mSuccessor(nullptr), mToFront(toFront) {
    // Remembers the shape that followed this one so that undo can place it back before that
    // neighbour. A shape already last has no successor.
    const int at = doc->indexOf(shape);
    if (at >= 0 && at + 1 < doc->objectCount())
        mSuccessor = doc->objects()[at + 1].get();
}

QString ToFrontBackStep::name() const {
    return mToFront ? tr("Move To Front") : tr("Move To Back");
}

void ToFrontBackStep::performChange() {
    mDoc->reorder(mShape, mToFront ? mDoc->objectCount() : 0);
}

// The target is the successor's index, less one when the shape now sits before the successor.
// Example: shape at 0 and successor at 5 gives reorder to 4. With no successor, or one that has
// left the document, the shape goes to objectCount.
void ToFrontBackStep::undoChange() {
    const int at = mDoc->indexOf(mShape);
    const int successor = mSuccessor ? mDoc->indexOf(mSuccessor) : -1;
    if (successor < 0)
        mDoc->reorder(mShape, mDoc->objectCount());
    else
        mDoc->reorder(mShape, at < successor ? successor - 1 : successor);
}

void ToFrontBackStep::redoChange() {
    performChange();
}

// ---------------------------------------------------------------------------
// Delete and paste

DeleteShapesStep::DeleteShapesStep(LayoutDocument* doc, const std::vector<LayoutShape*>& shapes)
    : UndoStep(doc, Kind::Delete) {
    // Shapes not in the document are skipped. Sorting by place and removing equal pairs leaves
    // each shape once, lowest place first.
    std::vector<std::pair<int, LayoutShape*>> placed;
    for (LayoutShape* s : shapes) {
        const int at = doc->indexOf(s);
        if (at >= 0)
            placed.emplace_back(at, s);
    }
    std::sort(placed.begin(), placed.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    placed.erase(std::unique(placed.begin(), placed.end()), placed.end());
    for (const auto& [at, s] : placed) {
        mPlaces.push_back(at);
        mShapes.push_back(s);
    }
}

DeleteShapesStep::~DeleteShapesStep() = default;

QString DeleteShapesStep::name() const {
    return tr("Delete %n Shapes", nullptr, static_cast<int>(mShapes.size()));
}

// Removes the shapes in ascending order of their original places. mPlaces keeps those original
// indices, which undo reinserts at.
void DeleteShapesStep::performChange() {
    mOwned.clear();
    for (LayoutShape* s : mShapes)
        mOwned.push_back(mDoc->remove(s));
}

void DeleteShapesStep::undoChange() {
    // Lowest place first, so that every shape before a place is back when
    // the shape of that place returns.
    for (size_t i = 0; i < mShapes.size(); ++i) {
        if (!mOwned[i])
            continue;
        // The page is read before add and set again afterwards, so the shape returns to its old
        // page whatever add does to it.
        const int page = mOwned[i]->page();
        // The shape now at the recorded place is the one to insert before, or null past the end.
        // Example: deleted from places 2 and 4; place 2 goes back first, so place 4 again counts
        // the shapes before it.
        LayoutShape* before =
            mPlaces[i] < mDoc->objectCount() ? mDoc->objects()[mPlaces[i]].get() : nullptr;
        LayoutShape* back = mDoc->add(std::move(mOwned[i]), before);
        back->setPage(page);
    }
    mOwned.clear();
}

void DeleteShapesStep::redoChange() {
    performChange();
}

// The step owns the pasted shapes until perform hands them to the document. mShapes keeps plain
// pointers to them for undo and for the count in the name.
PasteShapesStep::PasteShapesStep(LayoutDocument* doc,
                                 std::vector<std::unique_ptr<LayoutShape>> shapes,
                                 std::shared_ptr<int> pasteCounter)
    : UndoStep(doc, Kind::Paste), mOwned(std::move(shapes)), mCounter(std::move(pasteCounter)) {
    for (const auto& s : mOwned)
        mShapes.push_back(s.get());
}

PasteShapesStep::~PasteShapesStep() = default;

QString PasteShapesStep::name() const {
    return tr("Paste %n Shapes", nullptr, static_cast<int>(mShapes.size()));
}

// Null entries are skipped, and mOwned is empty afterwards.
void PasteShapesStep::append() {
    for (auto& s : mOwned) {
        if (s)
            mDoc->add(std::move(s));
    }
    mOwned.clear();
}

// Each perform or redo adds one to the shared paste counter. Undo subtracts one but never below
// zero, so the counter follows the history.
void PasteShapesStep::performChange() {
    append();
    if (mCounter)
        ++*mCounter;
}

void PasteShapesStep::undoChange() {
    mOwned.clear();
    for (LayoutShape* s : mShapes)
        mOwned.push_back(mDoc->remove(s));
    if (mCounter && *mCounter > 0)
        --*mCounter;
}

void PasteShapesStep::redoChange() {
    performChange();
}

// ---------------------------------------------------------------------------
// The document's own values

PaperColorStep::PaperColorStep(LayoutDocument* doc, uint32_t colorRef)
    : UndoStep(doc, Kind::PaperColor), mBefore(doc->paperColor()), mAfter(colorRef) {}

QString PaperColorStep::name() const {
    return tr("Paper Colour");
}

// The old colour was read in the constructor, so the step must be built before the colour changes.
void PaperColorStep::performChange() {
    mDoc->setPaperColor(mAfter);
}

void PaperColorStep::undoChange() {
    mDoc->setPaperColor(mBefore);
}

void PaperColorStep::redoChange() {
    mDoc->setPaperColor(mAfter);
}

// As with the paper colour, the old settings are read here, before the change is made.
LayoutSettingsStep::LayoutSettingsStep(LayoutDocument* doc, LayoutSettings settings, QString name)
    : UndoStep(doc, Kind::Settings), mBefore(doc->settings()), mAfter(std::move(settings)),
      mName(std::move(name)) {}

void LayoutSettingsStep::performChange() {
    mDoc->setSettings(mAfter);
}

void LayoutSettingsStep::undoChange() {
    mDoc->setSettings(mBefore);
}

void LayoutSettingsStep::redoChange() {
    mDoc->setSettings(mAfter);
}
