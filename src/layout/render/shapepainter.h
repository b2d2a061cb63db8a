#pragma once

#include <QBrush>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QPainterPath>
#include <QPen>
#include <QRectF>
#include <QString>
#include <QTransform>

#include <array>
#include <cstdint>

class LayoutShape;
class PolyShape;
class BoxShape;
class TextShape;
struct DrawStyle;

/// Draws shapes with QPainter. The painter's world transform must map layout
/// units to the device (ViewMapping::transform(), y up); widths, arrowheads,
/// gradients and pictures are in layout units and zoom with the view, hatch
/// patterns are 8 x 8 device pixels and stay put on the screen.
///
/// How a shape's style is drawn:
/// - styleFlags bit 0 draws the outline, bit 1 fills the interior (of
///   rectangles, round rectangles, ellipses, polygons, closed and open
///   curves and text frames; lines and polylines are never filled).
/// - Fill kinds: 0 solid fillColor with alpha (100 - transparency) * 255 / 100;
///   1 hatch (fillColor on fillColor2); 2 picture (pictureFile, placed by
///   pictureMode and pictureStretch; a picture that cannot be read fills
///   solid instead); 3 radial gradient (fillColor at the centre, fillColor2 at
///   the edge, swapped when gradientFromCenter is set); 4 linear gradient by
///   fillGradientMode. Gradient, hatch and picture colours keep their own
///   alpha.
/// - The outline: lineColor (or, for penFillKind 4, a gradient from lineColor
///   to lineColor2 by penGradientMode), lineWidth units wide (never thinner
///   than one device pixel; 0 is one pixel), dashStyle with dashCap, mitred joins.
/// - Arrows (BoxShape shape 4) carry beginCap and endCap at their ends, in
///   the outline's colour: 16 none, 20 a filled triangle, 19 a diamond
///   centred on the end, 18 a disc centred on the end, 241 an open "V" head
///   and 242 a filled head with a notched back. A head is arrowSize x
///   lineWidth units long (lineWidth 0 counts as 1); filled heads shorten the
///   line so that it does not poke through the tip.
/// - Text: the frame (border 0 rectangle, 1 round rectangle, 2 ellipse, 3
///   none) is drawn first with the shape's style, then the text in textColor,
///   fontName at fontSize points (100 units per inch), fontStyle, wrapped
///   into the rectangle and aligned by alignment in both directions.
class ShapePainter {
public:
    ShapePainter() = default;

    /// The transform from view pixels to the painter's device; hatch patterns
    /// are anchored at multiples of 8 view pixels. Identity (the default) when
    /// the painter paints the view directly; a translation when it paints an
    /// off-screen tile of it.
    void setPixelSpace(const QTransform& viewToDevice) { mPixelSpace = viewToDevice; }
    /// Folder against which relative picture file names are resolved.
    void setPictureFolder(const QString& folder) { mPictureFolder = folder; }
    /// Forgets the pictures read so far (they are read again when next drawn).
    void clearPictureCache() { mPictures.clear(); }

    /// Draws one shape (whatever its page and hidden flag).
    void draw(QPainter& painter, const LayoutShape& shape);

    /// The area the drawn shape can touch, in layout units: the position
    /// grown by the pen and the arrowheads. Normalised (QRectF with y up).
    static QRectF extent(const LayoutShape& shape);

    /// The solid fill colour: fillColor's RGB with alpha from transparency.
    static QColor solidFillColor(const DrawStyle& style);
    /// ARGB 0xAARRGGBB as a QColor.
    static QColor argb(uint32_t value);
    /// Colour reference 0x00BBGGRR as an opaque QColor.
    static QColor colorRef(uint32_t value);

    /// Hatch style n (0..52; anything else is style 0) as 8 rows of 8 bits,
    /// bit 7 the leftmost pixel; a set bit is foreground.
    static const std::array<uint8_t, 8>& hatchBits(int style);
    /// The 8 x 8 hatch tile in the two colours.
    static QImage hatchImage(int style, QColor foreground, QColor background);

    /// The arrowhead path for cap code at tip, the line arriving from
    /// direction (unit vector pointing from the line into the tip), length
    /// units long; empty for 16 and unknown codes. filled tells whether the
    /// path is filled (else stroked).
    static QPainterPath arrowHead(int capCode, QPointF tip, QPointF direction, double length,
                                  bool* filled = nullptr);

private:
    void drawRect(QPainter& painter, const BoxShape& shape);
    void drawPoly(QPainter& painter, const PolyShape& shape);
    void drawText(QPainter& painter, const TextShape& shape);
    void fillPath(QPainter& painter, const QPainterPath& path, const DrawStyle& style,
                  const QRectF& bounds, bool ellipse);
    QPen outlinePen(const QPainter& painter, const DrawStyle& style, const QRectF& bounds) const;
    QBrush hatchBrush(const QPainter& painter, const DrawStyle& style) const;
    /// The picture named by the style, cached by its resolved path; null
    /// image when it cannot be read.
    QImage picture(const QString& name);

    QTransform mPixelSpace;
    QString mPictureFolder;
    QHash<QString, QImage> mPictures;
};
