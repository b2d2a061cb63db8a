#include "layout/render/shapepainter.h"

#include "layout/model/boxshape.h"
#include "layout/model/polyshape.h"
#include "layout/model/textshape.h"

#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace {

// Our own 8 x 8 patterns for the hatch style numbers, one byte a row, bit 7
// the leftmost pixel, in the order of the style numbers.
constexpr std::array<std::array<uint8_t, 8>, 53> kHatches{{
    {0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, // 0 horizontal
    {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80}, // 1 vertical
    {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01}, // 2 forward diagonal
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80}, // 3 backward diagonal
    {0xFF, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80}, // 4 cross
    {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81}, // 5 diagonal cross
    {0x80, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00}, // 6 5 percent
    {0x80, 0x00, 0x08, 0x00, 0x80, 0x00, 0x08, 0x00}, // 7 10 percent
    {0x88, 0x00, 0x22, 0x00, 0x88, 0x00, 0x22, 0x00}, // 8 20 percent
    {0x88, 0x22, 0x88, 0x22, 0x88, 0x22, 0x88, 0x22}, // 9 25 percent
    {0xAA, 0x44, 0xAA, 0x11, 0xAA, 0x44, 0xAA, 0x11}, // 10 30 percent
    {0xAA, 0x54, 0xAA, 0x45, 0xAA, 0x54, 0xAA, 0x45}, // 11 40 percent
    {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55}, // 12 50 percent
    {0x55, 0xAB, 0x55, 0xBA, 0x55, 0xAB, 0x55, 0xBA}, // 13 60 percent
    {0x55, 0xBB, 0x55, 0xEE, 0x55, 0xBB, 0x55, 0xEE}, // 14 70 percent
    {0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD}, // 15 75 percent
    {0x77, 0xFF, 0xDD, 0xFF, 0x77, 0xFF, 0xDD, 0xFF}, // 16 80 percent
    {0x7F, 0xFF, 0xF7, 0xFF, 0x7F, 0xFF, 0xF7, 0xFF}, // 17 90 percent
    {0x88, 0x44, 0x22, 0x11, 0x88, 0x44, 0x22, 0x11}, // 18 light downward diagonal
    {0x11, 0x22, 0x44, 0x88, 0x11, 0x22, 0x44, 0x88}, // 19 light upward diagonal
    {0xCC, 0x66, 0x33, 0x99, 0xCC, 0x66, 0x33, 0x99}, // 20 dark downward diagonal
    {0x33, 0x66, 0xCC, 0x99, 0x33, 0x66, 0xCC, 0x99}, // 21 dark upward diagonal
    {0xE0, 0x70, 0x38, 0x1C, 0x0E, 0x07, 0x83, 0xC1}, // 22 wide downward diagonal
    {0x07, 0x0E, 0x1C, 0x38, 0x70, 0xE0, 0xC1, 0x83}, // 23 wide upward diagonal
    {0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88}, // 24 light vertical
    {0xFF, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00}, // 25 light horizontal
    {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}, // 26 narrow vertical
    {0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00}, // 27 narrow horizontal
    {0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC}, // 28 dark vertical
    {0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00}, // 29 dark horizontal
    {0x80, 0x40, 0x20, 0x00, 0x08, 0x04, 0x02, 0x00}, // 30 dashed downward diagonal
    {0x01, 0x02, 0x04, 0x00, 0x10, 0x20, 0x40, 0x00}, // 31 dashed upward diagonal
    {0xF0, 0x00, 0x00, 0x00, 0x0F, 0x00, 0x00, 0x00}, // 32 dashed horizontal
    {0x80, 0x80, 0x80, 0x80, 0x08, 0x08, 0x08, 0x08}, // 33 dashed vertical
    {0x80, 0x10, 0x02, 0x20, 0x01, 0x08, 0x40, 0x04}, // 34 small confetti
    {0xB1, 0x30, 0x03, 0x1B, 0xD8, 0xC0, 0x0C, 0x8D}, // 35 large confetti
    {0x81, 0x42, 0x24, 0x18, 0x81, 0x42, 0x24, 0x18}, // 36 zigzag
    {0x00, 0x18, 0xA4, 0x03, 0x00, 0x18, 0xA4, 0x03}, // 37 wave
    {0x01, 0x02, 0x04, 0x08, 0x18, 0x24, 0x42, 0x81}, // 38 diagonal brick
    {0xFF, 0x80, 0x80, 0x80, 0xFF, 0x08, 0x08, 0x08}, // 39 horizontal brick
    {0x88, 0x54, 0x22, 0x45, 0x88, 0x14, 0x22, 0x51}, // 40 weave
    {0xAA, 0x55, 0xAA, 0x55, 0xF0, 0xF0, 0xF0, 0xF0}, // 41 plaid
    {0x00, 0x10, 0x08, 0x10, 0x00, 0x01, 0x80, 0x01}, // 42 divot
    {0xAA, 0x00, 0x80, 0x00, 0x80, 0x00, 0x80, 0x00}, // 43 dotted grid
    {0x80, 0x00, 0x22, 0x00, 0x08, 0x00, 0x22, 0x00}, // 44 dotted diamond
    {0x03, 0x84, 0x48, 0x30, 0x0C, 0x02, 0x01, 0x01}, // 45 shingle
    {0xFF, 0x66, 0xFF, 0x99, 0xFF, 0x66, 0xFF, 0x99}, // 46 trellis
    {0xEE, 0x91, 0xF1, 0xF1, 0xEE, 0x19, 0x1F, 0x1F}, // 47 sphere
    {0xFF, 0x88, 0x88, 0x88, 0xFF, 0x88, 0x88, 0x88}, // 48 small grid
    {0x99, 0x66, 0x66, 0x99, 0x99, 0x66, 0x66, 0x99}, // 49 small checker board
    {0xF0, 0xF0, 0xF0, 0xF0, 0x0F, 0x0F, 0x0F, 0x0F}, // 50 large checker board
    {0x82, 0x44, 0x28, 0x10, 0x28, 0x44, 0x82, 0x01}, // 51 outlined diamond
    {0x10, 0x38, 0x7C, 0xFE, 0x7C, 0x38, 0x10, 0x00}, // 52 solid diamond
}};

// Edges of a normalised layout rectangle held as a QRectF (y up: the
// QRectF's "top" is the lowest y).
struct Edges {
    double left, right, bottom, top;
    explicit Edges(const QRectF& r)
        : left(r.left()), right(r.right()), bottom(r.top()), top(r.bottom()) {}
};

// A gradient needs two distinct points.
QLinearGradient gradientBetween(QPointF from, QPointF to, QColor a, QColor b) {
    if (from == to)
        to += QPointF(1.0, 0.0);
    QLinearGradient g(from, to);
    g.setColorAt(0.0, a);
    g.setColorAt(1.0, b);
    return g;
}

// Dash patterns in pen widths: dash 3-1, dot 1-1, dash-dot and
// dash-dot-dot. Qt draws round and square dash ends beyond the dash by half
// the width on each side, so with those caps the dashes are shortened and
// the gaps lengthened by one width to keep the period and the look.
QList<qreal> dashPattern(uint8_t dashStyle, bool capsExtend) {
    QList<qreal> pattern;
    switch (dashStyle) {
    case 1:
        pattern = {3, 1};
        break;
    case 2:
        pattern = {1, 1};
        break;
    case 3:
        pattern = {3, 1, 1, 1};
        break;
    case 4:
        pattern = {3, 1, 1, 1, 1, 1};
        break;
    default:
        return pattern;
    }
    if (capsExtend) {
        for (qsizetype i = 0; i < pattern.size(); ++i)
            pattern[i] = i % 2 == 0 ? std::max(pattern[i] - 1.0, 0.01) : pattern[i] + 1.0;
    }
    return pattern;
}

double headLength(uint8_t size, uint8_t lineWidth) {
    return double(size) * std::max<int>(1, lineWidth);
}

// The point where the line stops short of an arrowhead drawn at its tip.
double lineInset(int capCode, double length) {
    switch (capCode) {
    case 20:
        return length;
    case 242:
        return 0.6 * length;
    default:
        return 0.0;
    }
}

// Draws an image into a layout rectangle upright (the world transform flips y).
void drawUpright(QPainter& painter, const QRectF& layout, const QImage& image) {
    painter.save();
    painter.translate(layout.left(), layout.bottom());
    painter.scale(1.0, -1.0);
    painter.drawImage(QRectF(0.0, 0.0, layout.width(), layout.height()), image);
    painter.restore();
}

} // namespace

QColor ShapePainter::argb(uint32_t value) {
    return QColor(int((value >> 16) & 0xFF), int((value >> 8) & 0xFF), int(value & 0xFF),
                  int(value >> 24));
}

QColor ShapePainter::colorRef(uint32_t value) {
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

QColor ShapePainter::solidFillColor(const DrawStyle& style) {
    QColor c = argb(style.fillColor);
    const int transparency = std::min<int>(style.transparency, 100);
    c.setAlpha((100 - transparency) * 255 / 100);
    return c;
}

const std::array<uint8_t, 8>& ShapePainter::hatchBits(int style) {
    if (style < 0 || style >= int(kHatches.size()))
        style = 0;
    return kHatches[size_t(style)];
}

QImage ShapePainter::hatchImage(int style, QColor foreground, QColor background) {
    QImage tile(8, 8, QImage::Format_ARGB32_Premultiplied);
    const QRgb fg = foreground.rgba();
    const QRgb bg = background.rgba();
    const QRgb fgp = qPremultiply(fg);
    const QRgb bgp = qPremultiply(bg);
    const std::array<uint8_t, 8>& bits = hatchBits(style);
    for (int y = 0; y < 8; ++y) {
        auto* line = reinterpret_cast<QRgb*>(tile.scanLine(y));
        for (int x = 0; x < 8; ++x)
            line[x] = (bits[size_t(y)] & (0x80 >> x)) ? fgp : bgp;
    }
    return tile;
}

QPainterPath ShapePainter::arrowHead(int capCode, QPointF tip, QPointF d, double length,
                                     bool* filled) {
    QPainterPath path;
    if (filled)
        *filled = capCode != 241;
    if (!(length > 0.0))
        return path;
    const QPointF n(-d.y(), d.x());
    const double half = length / 2.0;
    switch (capCode) {
    case 20: // a filled triangle, its tip on the end of the line
        path.moveTo(tip);
        path.lineTo(tip - d * length + n * half);
        path.lineTo(tip - d * length - n * half);
        path.closeSubpath();
        break;
    case 19: // a diamond centred on the end
        path.moveTo(tip + d * half);
        path.lineTo(tip + n * half);
        path.lineTo(tip - d * half);
        path.lineTo(tip - n * half);
        path.closeSubpath();
        break;
    case 18: // a disc centred on the end
        path.addEllipse(tip, half, half);
        break;
    case 241: // an open head: two strokes meeting at the tip
        path.moveTo(tip - d * length + n * half);
        path.lineTo(tip);
        path.lineTo(tip - d * length - n * half);
        break;
    case 242: // a filled head whose back is notched towards the tip
        path.moveTo(tip);
        path.lineTo(tip - d * length + n * half);
        path.lineTo(tip - d * lineInset(242, length));
        path.lineTo(tip - d * length - n * half);
        path.closeSubpath();
        break;
    default:
        break;
    }
    return path;
}

QRectF ShapePainter::extent(const LayoutShape& shape) {
    const DrawStyle& s = shape.style();
    double grow = std::max(1.0, double(s.lineWidth));
    const auto* rect = dynamic_cast<const BoxShape*>(&shape);
    if (rect && rect->shape() == BoxShape::Arrow && !dynamic_cast<const TextShape*>(&shape))
        grow += std::max(headLength(s.beginArrowSize, s.lineWidth),
                         headLength(s.endArrowSize, s.lineWidth));
    return shape.position().toRectF().adjusted(-grow, -grow, grow, grow);
}

void ShapePainter::draw(QPainter& painter, const LayoutShape& shape) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (const auto* text = dynamic_cast<const TextShape*>(&shape))
        drawText(painter, *text);
    else if (const auto* rect = dynamic_cast<const BoxShape*>(&shape))
        drawRect(painter, *rect);
    else if (const auto* poly = dynamic_cast<const PolyShape*>(&shape))
        drawPoly(painter, *poly);
    else if (shape.style().styleFlags & 1) {
        // An embedded object this build cannot show: its frame.
        painter.setPen(outlinePen(painter, shape.style(), shape.position().toRectF()));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(shape.position().toRectF());
    }
    painter.restore();
}

QPen ShapePainter::outlinePen(const QPainter& painter, const DrawStyle& style,
                              const QRectF& bounds) const {
    QBrush brush(argb(style.lineColor));
    if (style.penFillKind == 4) {
        const Edges e(bounds);
        QPointF from(e.left, e.top), to(e.right, e.top);
        switch (style.penGradientMode) {
        case 1:
            to = QPointF(e.left, e.bottom);
            break;
        case 2:
            to = QPointF(e.right, e.bottom);
            break;
        case 3:
            from = QPointF(e.right, e.top);
            to = QPointF(e.left, e.bottom);
            break;
        default:
            break;
        }
        brush = QBrush(gradientBetween(from, to, argb(style.lineColor), argb(style.lineColor2)));
    }
    // Width 0, and any width that would come out thinner than a pixel when
    // zoomed out, is the thinnest line the device draws: one pixel.
    const QTransform& world = painter.worldTransform();
    const double pixelsPerUnit = std::sqrt(std::abs(world.determinant()));
    const bool hairline = style.lineWidth * pixelsPerUnit < 1.0;
    QPen pen(brush, hairline ? 0 : style.lineWidth);
    pen.setCosmetic(hairline);
    pen.setJoinStyle(Qt::MiterJoin);
    const Qt::PenCapStyle cap = style.dashCap == 2   ? Qt::RoundCap
                                : style.dashCap == 3 ? Qt::SquareCap
                                                     : Qt::FlatCap;
    const QList<qreal> pattern = dashPattern(style.dashStyle, cap != Qt::FlatCap);
    if (pattern.isEmpty()) {
        pen.setCapStyle(Qt::FlatCap);
    } else {
        pen.setCapStyle(cap);
        pen.setDashPattern(pattern);
    }
    return pen;
}

QBrush ShapePainter::hatchBrush(const QPainter& painter, const DrawStyle& style) const {
    QBrush brush(hatchImage(style.hatchStyle, argb(style.fillColor), argb(style.fillColor2)));
    // The pattern lies in view pixels: undo the world transform, then place
    // the view's pixel grid on the device.
    bool invertible = false;
    const QTransform inverse = painter.worldTransform().inverted(&invertible);
    if (invertible)
        brush.setTransform(mPixelSpace * inverse);
    return brush;
}

QImage ShapePainter::picture(const QString& name) {
    QString path = name;
    if (QFileInfo(name).isRelative() && !mPictureFolder.isEmpty())
        path = QDir(mPictureFolder).filePath(name);
    auto it = mPictures.find(path);
    if (it != mPictures.end())
        return *it;
    QImage image;
    if (!path.isEmpty() && image.load(path))
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    else
        image = QImage();
    mPictures.insert(path, image);
    return image;
}

void ShapePainter::fillPath(QPainter& painter, const QPainterPath& path, const DrawStyle& style,
                            const QRectF& bounds, bool ellipse) {
    const Edges e(bounds);
    painter.setPen(Qt::NoPen);
    switch (style.fillKind) {
    case 1:
        painter.setBrush(hatchBrush(painter, style));
        break;
    case 2: {
        const QImage image = picture(QString::fromStdString(style.pictureFile));
        if (image.isNull()) {
            painter.setBrush(solidFillColor(style));
            break;
        }
        painter.save();
        painter.setClipPath(path, Qt::IntersectClip);
        if (style.pictureStretch) {
            drawUpright(painter, bounds, image);
        } else if (style.pictureMode == 4) {
            const QRectF at(bounds.center().x() - image.width() / 2.0,
                            bounds.center().y() - image.height() / 2.0, image.width(),
                            image.height());
            drawUpright(painter, at, image);
        } else {
            // Tiles of one layout unit per picture pixel from the shape's
            // top-left corner; the flipped modes mirror every other tile.
            const bool flipX = style.pictureMode == 1 || style.pictureMode == 3;
            const bool flipY = style.pictureMode == 2 || style.pictureMode == 3;
            QImage tile = image;
            if (flipX || flipY) {
                tile = QImage(image.width() * (flipX ? 2 : 1), image.height() * (flipY ? 2 : 1),
                              QImage::Format_ARGB32_Premultiplied);
                tile.fill(Qt::transparent);
                QPainter p(&tile);
                p.drawImage(0, 0, image);
                if (flipX)
                    p.drawImage(image.width(), 0, image.mirrored(true, false));
                if (flipY)
                    p.drawImage(0, image.height(), image.mirrored(false, true));
                if (flipX && flipY)
                    p.drawImage(image.width(), image.height(), image.mirrored(true, true));
            }
            QBrush brush(tile);
            brush.setTransform(QTransform(1.0, 0.0, 0.0, -1.0, e.left, e.top));
            painter.fillPath(path, brush);
        }
        painter.restore();
        return;
    }
    case 3: {
        // The edge colour is reached on the ellipse inside the bounds, or for
        // other shapes on the ellipse through their corners.
        const QColor centre = argb(style.gradientFromCenter ? style.fillColor2 : style.fillColor);
        const QColor edge = argb(style.gradientFromCenter ? style.fillColor : style.fillColor2);
        QRadialGradient g(QPointF(0.0, 0.0), 1.0);
        g.setColorAt(0.0, centre);
        g.setColorAt(1.0, edge);
        const double reach = ellipse ? 1.0 : std::sqrt(2.0);
        const double rx = std::max(bounds.width() / 2.0 * reach, 0.5);
        const double ry = std::max(bounds.height() / 2.0 * reach, 0.5);
        QBrush brush(g);
        brush.setTransform(QTransform(rx, 0.0, 0.0, ry, bounds.center().x(), bounds.center().y()));
        painter.setBrush(brush);
        break;
    }
    case 4: {
        const QColor c1 = argb(style.fillColor);
        const QColor c2 = argb(style.fillColor2);
        QLinearGradient g;
        switch (style.fillGradientMode) {
        case 1:
            g = gradientBetween({e.left, e.top}, {e.left, e.bottom}, c2, c1);
            break;
        case 2:
            g = gradientBetween({e.right, e.top}, {e.left, e.bottom}, c2, c1);
            break;
        case 3:
            g = gradientBetween({e.left, e.top}, {e.right, e.bottom}, c2, c1);
            break;
        default:
            g = gradientBetween({e.left, e.top}, {e.right, e.top}, c1, c2);
            break;
        }
        painter.setBrush(QBrush(g));
        break;
    }
    default:
        painter.setBrush(solidFillColor(style));
        break;
    }
    painter.drawPath(path);
}

void ShapePainter::drawRect(QPainter& painter, const BoxShape& shape) {
    const DrawStyle& s = shape.style();
    const QRectF bounds = shape.position().toRectF();
    if (shape.isLine()) {
        if (!(s.styleFlags & 1))
            return;
        QPointF a(shape.position().left, shape.position().top);
        QPointF b(shape.position().right, shape.position().bottom);
        QPen pen = outlinePen(painter, s, bounds);
        if (shape.shape() == BoxShape::Arrow && a != b) {
            const double length = std::hypot(b.x() - a.x(), b.y() - a.y());
            const QPointF d = (b - a) / length;
            const double beginLength = headLength(s.beginArrowSize, s.lineWidth);
            const double endLength = headLength(s.endArrowSize, s.lineWidth);
            // Heads in the outline's colour, solid; the line stops at the back
            // of a filled head.
            QPen headPen = pen;
            headPen.setStyle(Qt::SolidLine);
            headPen.setCapStyle(Qt::FlatCap);
            auto drawHead = [&](int code, QPointF tip, QPointF dir, double len) {
                bool filled = true;
                const QPainterPath head = arrowHead(code, tip, dir, len, &filled);
                if (head.isEmpty())
                    return;
                if (filled) {
                    painter.setPen(Qt::NoPen);
                    painter.setBrush(pen.brush());
                } else {
                    painter.setPen(headPen);
                    painter.setBrush(Qt::NoBrush);
                }
                painter.drawPath(head);
            };
            const double insetA = std::min(lineInset(s.beginCap, beginLength), length / 2.0);
            const double insetB = std::min(lineInset(s.endCap, endLength), length / 2.0);
            painter.setPen(pen);
            painter.drawLine(a + d * insetA, b - d * insetB);
            drawHead(s.beginCap, a, -d, beginLength);
            drawHead(s.endCap, b, d, endLength);
            return;
        }
        painter.setPen(pen);
        painter.drawLine(a, b);
        return;
    }

    QPainterPath path;
    switch (shape.shape()) {
    case BoxShape::RoundRectangle: {
        const double rx = std::min(std::abs(shape.roundness().width()) / 2.0, bounds.width() / 2.0);
        const double ry =
            std::min(std::abs(shape.roundness().height()) / 2.0, bounds.height() / 2.0);
        path.addRoundedRect(bounds, rx, ry);
        break;
    }
    case BoxShape::Ellipse:
        path.addEllipse(bounds);
        break;
    default:
        path.addRect(bounds);
        break;
    }
    if (s.styleFlags & 2)
        fillPath(painter, path, s, bounds, shape.shape() == BoxShape::Ellipse);
    if (s.styleFlags & 1) {
        painter.setPen(outlinePen(painter, s, bounds));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
    }
}

void ShapePainter::drawPoly(QPainter& painter, const PolyShape& shape) {
    if (shape.pointCount() == 0)
        return;
    const DrawStyle& s = shape.style();
    const QRectF bounds = shape.position().toRectF();
    // Curves are drawn along the same flattened points the region masks use.
    const QPolygonF points = shape.drawnPoints();
    const uint8_t kind = shape.polyKind();
    const bool closed = kind == PolyShape::Polygon || kind == PolyShape::ClosedCurve;
    QPainterPath path;
    path.addPolygon(points);
    if (closed)
        path.closeSubpath();
    path.setFillRule(kind == PolyShape::OpenCurve ? Qt::WindingFill : Qt::OddEvenFill);
    if ((s.styleFlags & 2) && (closed || kind == PolyShape::OpenCurve) && points.size() > 2)
        fillPath(painter, path, s, bounds, false);
    if (s.styleFlags & 1) {
        painter.setPen(outlinePen(painter, s, bounds));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
    }
}

void ShapePainter::drawText(QPainter& painter, const TextShape& shape) {
    const DrawStyle& s = shape.style();
    const QRectF bounds = shape.position().toRectF();
    if (shape.border() != TextShape::NoBorder) {
        // The frame is the rectangle shape of the same style behind the text.
        BoxShape frame(shape.position());
        frame.setStyle(s);
        frame.setRoundness(shape.roundness());
        frame.setShape(shape.border() == TextShape::RoundRectangleBorder ? BoxShape::RoundRectangle
                       : shape.border() == TextShape::EllipseBorder      ? BoxShape::Ellipse
                                                                         : BoxShape::Rectangle);
        drawRect(painter, frame);
    }
    if (shape.text().empty())
        return;

    // Text is laid out on the device, upright, at the zoomed size: points at
    // one hundred layout units per inch.
    const QTransform world = painter.worldTransform();
    const QRectF box = world.mapRect(bounds);
    const double pixels = shape.fontSize() * 100.0 / 72.0 * std::abs(world.m22());
    if (pixels < 2.0 || box.isEmpty())
        return;
    QFont font(QString::fromStdString(shape.fontName()));
    font.setPixelSize(std::max(1, int(std::lround(pixels))));
    font.setBold(shape.fontStyle() & TextShape::Bold);
    font.setItalic(shape.fontStyle() & TextShape::Italic);
    font.setUnderline(shape.fontStyle() & TextShape::Underline);
    font.setStrikeOut(shape.fontStyle() & TextShape::Strikeout);
    int flags = Qt::TextWordWrap;
    switch (shape.alignment()) {
    case 0:
        flags |= Qt::AlignLeft | Qt::AlignTop;
        break;
    case 2:
        flags |= Qt::AlignRight | Qt::AlignBottom;
        break;
    default:
        flags |= Qt::AlignHCenter | Qt::AlignVCenter;
        break;
    }
    painter.save();
    painter.resetTransform();
    painter.setClipRect(box, Qt::IntersectClip);
    painter.setFont(font);
    painter.setPen(argb(shape.textColor()));
    painter.drawText(box, flags, QString::fromStdString(shape.text()));
    painter.restore();
}
