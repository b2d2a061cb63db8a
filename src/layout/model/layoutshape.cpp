/*
 * Base behaviour shared by every shape: one serialize field list for both reading and writing,
 * eight resize handles on the position rectangle, hit testing, handle drags and offsets that all
 * end in moveTo, and copying of style, page and rule link. BoxShape and EmbeddedShape extend
 * serialize by calling this one first and BoxShape adds its own handles. Positions are kept
 * unnormalised as stored, so handle numbers follow the stored corners rather than the visual ones.
 */
#include "layout/model/layoutshape.h"

#include "layout/model/layoutarchive.h"
#include "layout/model/layoutdocument.h"

#include <cstdlib>

LayoutShape::LayoutShape(const LayoutRect& position) : mPosition(position) {}

LayoutShape::~LayoutShape() = default;

// The field order is the record layout of the file; reordering or inserting a call changes what
// existing files decode to.
void LayoutShape::serialize(LayoutArchive& ar) {
    ar.int32Field(mPosition.left);
    ar.int32Field(mPosition.top);
    ar.int32Field(mPosition.right);
    ar.int32Field(mPosition.bottom);
    ar.byteField(mStyle.styleFlags);
    ar.byteField(mStyle.dashStyle);
    ar.byteField(mStyle.dashCap);
    ar.byteField(mStyle.fillKind);
    ar.byteField(mStyle.extraStyle);
    ar.byteField(mStyle.transparency);
    ar.argbField(mStyle.fillColor);
    ar.argbField(mStyle.fillColor2);
    ar.argbField(mStyle.lineColor);
    ar.argbField(mStyle.lineColor2);
    ar.byteField(mStyle.lineWidth);
    ar.byteField(mStyle.fillGradientMode);
    ar.byteField(mStyle.hatchStyle);
    ar.byteField(mStyle.beginArrowSize);
    ar.byteField(mStyle.endArrowSize);
    ar.byteField(mStyle.beginCap);
    ar.byteField(mStyle.endCap);
    ar.stringField(mStyle.pictureFile);
    ar.byteField(mStyle.pictureMode);
    ar.byteField(mStyle.gradientFromCenter);
    ar.byteField(mStyle.pictureStretch);
    ar.byteField(mStyle.penFillKind);
    ar.byteField(mStyle.penGradientMode);
    // The record carries the transparency a second time; on reading, this
    // later copy is the one that counts.
    ar.byteField(mStyle.transparency);
    ar.int32Field(mRuleIndex);
    ar.stringField(mRuleName);
    ar.int32Field(mPage);
    // The record holds no hidden flag, so every loaded shape starts visible.
    if (ar.isLoading())
        mHidden = false;
}

// Besides linking the rule, the style is forced to fixed colours, the fill bit (bit 1) switched on
// and a solid outline.
void LayoutShape::attachRule(int32_t index, const std::string& name) {
    mRuleIndex = index;
    mRuleName = name;
    mStyle.fillColor = 0x59FF0000;
    mStyle.fillColor2 = 0x59FF0000;
    mStyle.styleFlags |= 2;
    mStyle.transparency = 65;
    mStyle.lineColor = 0xFFFF0000;
    mStyle.dashStyle = 0;
}

int LayoutShape::handleCount() const {
    return 8;
}

// Handles run clockwise from 1 at the stored (left, top). For (0, 10, 20, 0), handle 2 is (10, 10)
// and handle 4 is (20, 5); any other n returns handle 1.
QPoint LayoutShape::handle(int n) const {
    const LayoutRect& r = mPosition;
    const int32_t xCenter = r.left + r.width() / 2;
    const int32_t yCenter = r.top + (r.bottom - r.top) / 2;
    switch (n) {
    case 1:
        return QPoint(r.left, r.top);
    case 2:
        return QPoint(xCenter, r.top);
    case 3:
        return QPoint(r.right, r.top);
    case 4:
        return QPoint(r.right, yCenter);
    case 5:
        return QPoint(r.right, r.bottom);
    case 6:
        return QPoint(xCenter, r.bottom);
    case 7:
        return QPoint(r.left, r.bottom);
    case 8:
        return QPoint(r.left, yCenter);
    default:
        return QPoint(r.left, r.top);
    }
}

void LayoutShape::setLineAttribute(int attribute, int value) {
    // Unknown attributes are ignored; values keep their low 8 bits, so 300 becomes 44.
    switch (attribute) {
    case LineWidth:
        mStyle.lineWidth = static_cast<uint8_t>(value);
        break;
    case DashStyle:
        mStyle.dashStyle = static_cast<uint8_t>(value);
        break;
    default:
        return;
    }
}

void LayoutShape::moveTo(const LayoutRect& position) {
    // Every resize, drag and offset ends here, so an override of moveTo sees all position changes.
    if (position == mPosition)
        return;
    mPosition = position;
}

int LayoutShape::hitTest(QPoint point, bool selected, int handleTolerance) const {
    // A selected shape reports the first handle within the tolerance on both axes: tolerance 3,
    // handle (10, 10) and point (12, 7) give a hit. An unselected shape answers 1 when the node
    // lies in its rectangle, else 0.
    if (selected) {
        const int count = handleCount();
        for (int n = 1; n <= count; ++n) {
            const QPoint h = handle(n);
            if (std::abs(point.x() - h.x()) <= handleTolerance &&
                std::abs(point.y() - h.y()) <= handleTolerance)
                return n;
        }
        return 0;
    }
    return mPosition.intersects(unitRect(point)) ? 1 : 0;
}

bool LayoutShape::intersects(const LayoutRect& rect) const {
    return mPosition.intersects(rect);
}

bool LayoutShape::liesInside(const LayoutRect& rect) const {
    return mPosition.liesInside(rect);
}

void LayoutShape::moveHandleTo(int n, QPoint point) {
    LayoutRect p = mPosition;
    // Each handle moves the edges of its corner or side; nothing normalises, so dragging past the
    // opposite edge leaves the rectangle flipped. Unknown numbers change nothing.
    switch (n) {
    case 1:
        p.left = point.x();
        p.top = point.y();
        break;
    case 2:
        p.top = point.y();
        break;
    case 3:
        p.right = point.x();
        p.top = point.y();
        break;
    case 4:
        p.right = point.x();
        break;
    case 5:
        p.right = point.x();
        p.bottom = point.y();
        break;
    case 6:
        p.bottom = point.y();
        break;
    case 7:
        p.left = point.x();
        p.bottom = point.y();
        break;
    case 8:
        p.left = point.x();
        break;
    default:
        return;
    }
    moveTo(p);
}

LayoutShape* LayoutShape::cloneInto(LayoutDocument& doc) const {
    // add overrides the page copied by clone, so the copy lands on the document's current page.
    return doc.add(clone());
}

void LayoutShape::offset(int32_t dx, int32_t dy) {
    LayoutRect p = mPosition;
    p.translate(dx, dy);
    moveTo(p);
}

void LayoutShape::setCapCode(LineEnd end, int code) {
    (end == LineEnd::Start ? mStyle.beginCap : mStyle.endCap) = static_cast<uint8_t>(code);
}

int LayoutShape::capCode(LineEnd end) const {
    return end == LineEnd::Start ? mStyle.beginCap : mStyle.endCap;
}

// Carries page and rule link as well as DrawStyle; position and subclass fields are left alone.
void LayoutShape::copyStyle(const LayoutShape& other) {
    mStyle = other.mStyle;
    mPage = other.mPage;
    mRuleIndex = other.mRuleIndex;
    mRuleName = other.mRuleName;
}

uint32_t LayoutShape::lineColorRef() const {
    const uint32_t c = mStyle.lineColor;
    // ARGB to 0x00BBGGRR with alpha dropped: 0xFF112233 becomes 0x00332211.
    const uint32_t r = (c >> 16) & 0xFF;
    const uint32_t g = (c >> 8) & 0xFF;
    const uint32_t b = c & 0xFF;
    return r | (g << 8) | (b << 16);
}

// Fills only the base part of a clone; each subclass copies its own fields after this call.
void LayoutShape::copyForClone(LayoutShape& target) const {
    target.mPosition = mPosition;
    target.copyStyle(*this);
}
