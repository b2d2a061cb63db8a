#pragma once

#include "layout/model/layoutshape.h"

#include <QPainterPath>
#include <QSize>

/// Rectangle, round rectangle, ellipse, line or arrow filling its position
/// rectangle. A line or arrow runs from the top-left to the bottom-right
/// corner of the rectangle as stored.
class BoxShape : public LayoutShape {
public:
    enum Form : uint8_t { Rectangle = 0, RoundRectangle = 1, Ellipse = 2, Line = 3, Arrow = 4 };

    explicit BoxShape(const LayoutRect& position);

    ShapeKind kind() const override { return ShapeKind::Box; }
    void serialize(LayoutArchive& ar) override;

    uint8_t shape() const { return mShape; }
    void setShape(uint8_t shape) { mShape = shape; }
    /// Width and height of the corner ellipse of a round rectangle.
    QSize roundness() const { return mRoundness; }
    void setRoundness(QSize roundness) { mRoundness = roundness; }

    bool isLine() const { return mShape == Line || mShape == Arrow; }

    int handleCount() const override;
    QPoint handle(int n) const override;
    /// Adds 2 (beginCap) and 3 (endCap) to the attributes of LayoutShape.
    void setLineAttribute(int attribute, int value) override;
    bool intersects(const LayoutRect& rect) const override;
    void moveHandleTo(int n, QPoint point) override;
    std::unique_ptr<LayoutShape> clone() const override;

    /// The filled outline of a rectangle, round rectangle or ellipse in
    /// layout units (y up); empty for a line or arrow.
    QPainterPath areaPath() const;

protected:
    void copyRectFields(BoxShape& target) const;

private:
    uint8_t mShape = Rectangle;
    QSize mRoundness{16, 16};
};
