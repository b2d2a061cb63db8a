#pragma once

#include "layout/model/drawstyle.h"
#include "layout/model/layoutrect.h"

#include <QPoint>

#include <cstdint>
#include <memory>
#include <string>

class LayoutDocument;
class LayoutArchive;

/// The base of every shape of a layout: a position rectangle in layout
/// units, the page it belongs to, its style and the link to a generation rule
/// (ruleIndex -1 means none). The document owns its shapes.
/// The shape classes: boxes (rectangles, ellipses, lines), polygons and
/// curves, texts, and embedded items, which only old layouts hold.
enum class ShapeKind { Box, Poly, Text, Embedded };

class LayoutShape {
public:
    /// The ends of a line that carry a cap (an arrowhead or other end).
    enum class LineEnd { Start, End };
    /// Line attributes for setLineAttribute.
    enum LineAttribute { LineWidth = 0, DashStyle = 1, BeginCap = 2, EndCap = 3 };

    explicit LayoutShape(const LayoutRect& position);
    virtual ~LayoutShape();
    LayoutShape(const LayoutShape&) = delete;
    LayoutShape& operator=(const LayoutShape&) = delete;

    /// Which of the shape classes this is (the .lay file names each by its
    /// own class tag).
    virtual ShapeKind kind() const = 0;

    /// Writes or reads the shape's fields in archive order.
    virtual void serialize(LayoutArchive& ar);

    const LayoutRect& position() const { return mPosition; }
    /// Sets the rectangle as given, without the side effects of moveTo.
    void setPosition(const LayoutRect& position) { mPosition = position; }

    LayoutDocument* document() const { return mDocument; }
    void setDocument(LayoutDocument* document) { mDocument = document; }

    int32_t page() const { return mPage; }
    void setPage(int32_t page) { mPage = page; }

    bool isHidden() const { return mHidden; }
    void setHidden(bool hidden) { mHidden = hidden; }

    const DrawStyle& style() const { return mStyle; }
    DrawStyle& style() { return mStyle; }
    void setStyle(const DrawStyle& style) { mStyle = style; }

    int32_t ruleIndex() const { return mRuleIndex; }
    void setRuleIndex(int32_t index) { mRuleIndex = index; }
    const std::string& ruleName() const { return mRuleName; }
    void setRuleName(const std::string& name) { mRuleName = name; }

    /// Links the shape to a rule the way the rule pane does, which also gives
    /// it the look of a linked shape: a translucent red fill and a red outline.
    void attachRule(int32_t index, const std::string& name);

    /// Number of selection handles.
    virtual int handleCount() const;
    /// Position of handle n (1-based): 1 top-left, 2 top-middle, 3 top-right,
    /// 4 right-middle, 5 bottom-right, 6 bottom-middle, 7 bottom-left,
    /// 8 left-middle, taken from the rectangle as stored.
    virtual QPoint handle(int n) const;

    /// Called after the shape has been added to a document.
    virtual void onAdded() {}

    /// Sets line attribute 0 (lineWidth) or 1 (dashStyle); marks the
    /// document modified.
    virtual void setLineAttribute(int attribute, int value);

    /// Moves (or resizes) the shape to the rectangle.
    virtual void moveTo(const LayoutRect& position);

    /// The handle under point when selected (within handleTolerance units in
    /// x and y of the handle), else 1 when point lies in the position
    /// rectangle and 0 when not.
    virtual int hitTest(QPoint point, bool selected, int handleTolerance) const;
    /// Whether the shape touches the rectangle (normalised, half-open).
    virtual bool intersects(const LayoutRect& rect) const;
    /// Whether the shape's rectangle lies within rect.
    virtual bool liesInside(const LayoutRect& rect) const;
    /// Drags handle n to point.
    virtual void moveHandleTo(int n, QPoint point);

    /// A shape of the same class with the same position, the style copied as
    /// copyStyle does and the class's own fields. Not in any document.
    virtual std::unique_ptr<LayoutShape> clone() const = 0;
    /// clone(), appended to doc; the document owns the result.
    LayoutShape* cloneInto(LayoutDocument& doc) const;

    virtual void offset(int32_t dx, int32_t dy);

    /// Sets the cap code of one end (beginCap or endCap of the style).
    void setCapCode(LineEnd end, int code);
    /// The cap code of one end.
    int capCode(LineEnd end) const;

    /// Copies the style, page and rule link of other; position, document and
    /// hidden stay.
    void copyStyle(const LayoutShape& other);

    /// The font a format bar shows for this shape.
    virtual std::string fontName() const { return "Arial"; }

    /// lineColor as a colour reference 0x00BBGGRR.
    uint32_t lineColorRef() const;

protected:
    /// Copies what clone() carries besides the class's own fields.
    void copyForClone(LayoutShape& target) const;

    LayoutRect mPosition;

private:
    LayoutDocument* mDocument = nullptr;
    int32_t mPage = 0;
    bool mHidden = false;
    DrawStyle mStyle;
    int32_t mRuleIndex = -1;
    std::string mRuleName;
};
