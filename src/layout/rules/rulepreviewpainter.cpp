/*
 * Draws a RulePreview over the layout view: the texture squares become a picture with one pixel
 * per square, stretched over their nodes; the objects become dots batched by type; and a legend
 * lists the colours. Colours come from keyword tables matched against lowered names. A hash of the
 * name picks a shade, or a hue when no word matches, so equal names always look alike. paint
 * caches the squares picture by the preview's serial, so a RulePreviewPainter kept between paints
 * rebuilds it only for a new preview.
 */
#include "layout/rules/rulepreviewpainter.h"

#include <QFont>
#include <QFontMetrics>
#include <QPolygonF>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <vector>

namespace {

// 32-bit FNV-1a over the name's bytes, giving a stable number per name for its shade or hue.
uint32_t nameHash(const std::string& text) {
    uint32_t h = 2166136261u;
    for (unsigned char c : text) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

std::string lowered(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

struct Keyword {
    const char* word;
    QColor color;
};

// The first word the name contains decides its colour; names sharing a word
// differ a little in lightness.
QColor colorByWords(const std::string& name, const Keyword* words, size_t count) {
    const std::string low = lowered(name);
    // The hash is of the name as given, not lowered, so "Sand" and "sand" share a keyword colour
    // but may get different shades.
    const uint32_t h = nameHash(name);
    // Keywords are tried in table order, so a name holding two takes the earlier one's colour:
    // "rockydirt" in the texture table is rock, not dirt.
    for (size_t k = 0; k < count; ++k) {
        if (low.find(words[k].word) == std::string::npos)
            continue;
        // shift runs from -2 to 2: h % 5 of 0 gives darker(124), 1 gives darker(112), 2 gives the
        // colour itself, 3 gives lighter(112) and 4 gives lighter(124).
        const int shift = int(h % 5) - 2;
        return shift >= 0 ? words[k].color.lighter(100 + 12 * shift)
                          : words[k].color.darker(100 - 12 * shift);
    }
    // No keyword matched: hue h % 360, saturation 170 to 229 and value 200, so unlisted names
    // differ from each other and never come out grey.
    return QColor::fromHsv(int(h % 360), 170 + int(h / 360 % 60), 200);
}

} // namespace

QColor RulePreviewPainter::textureColor(const std::string& name) {
    static const Keyword words[] = {
        {"sand", QColor(226, 200, 120)},  {"beach", QColor(226, 200, 120)},
        {"grass", QColor(90, 175, 60)},   {"moss", QColor(70, 120, 55)},
        {"swamp", QColor(70, 100, 60)},   {"bog", QColor(70, 100, 60)},
        {"rock", QColor(135, 135, 140)},  {"stone", QColor(150, 150, 155)},
        {"cliff", QColor(115, 110, 110)}, {"gravel", QColor(165, 160, 150)},
        {"dirt", QColor(140, 95, 55)},    {"mud", QColor(105, 80, 50)},
        {"soil", QColor(125, 85, 50)},    {"road", QColor(180, 150, 110)},
        {"snow", QColor(240, 244, 255)},  {"ice", QColor(200, 230, 250)},
        {"ash", QColor(95, 85, 85)},      {"lava", QColor(210, 70, 20)},
        {"water", QColor(60, 110, 210)},
    };
    return colorByWords(name, words, std::size(words));
}

QColor RulePreviewPainter::objectColor(const std::string& type) {
    // Matched against the catalogue type, not the object name; the empty type given to unlisted
    // names falls through to a hashed hue.
    static const Keyword words[] = {
        {"tree", QColor(20, 110, 30)},    {"grass", QColor(160, 230, 70)},
        {"flora", QColor(230, 90, 190)},  {"flower", QColor(230, 90, 190)},
        {"bush", QColor(100, 170, 40)},   {"rock", QColor(110, 110, 125)},
        {"stone", QColor(110, 110, 125)},
    };
    return colorByWords(type, words, std::size(words));
}

QImage RulePreviewPainter::squaresImage(const RulePreview& preview) {
    // Fewer than 4 nodes on an axis or an empty preview gives a null picture, which paint skips.
    if (preview.squaresX <= 0 || preview.squaresY <= 0)
        return QImage();
    QImage image(preview.squaresX, preview.squaresY, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return image;
    image.fill(Qt::transparent);
    // Index 0 stays transparent for unpainted squares, and texture t sits at t + 1 as in the
    // squares' encoding; values are stored premultiplied, as the image format requires.
    std::vector<QRgb> colors(preview.textures.size() + 1, 0);
    for (size_t t = 0; t < preview.textures.size(); ++t) {
        QColor c = textureColor(preview.textures[t]);
        c.setAlpha(kTextureAlpha);
        colors[t + 1] = qPremultiply(c.rgba());
    }
    for (int32_t b = 0; b < preview.squaresY; ++b) {
        // The preview's rows start in the south and the picture's row 0 is the north, so row b
        // lands on scanline squaresY - 1 - b: with 3 rows, southern row 0 becomes scanline 2.
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(preview.squaresY - 1 - b));
        const uint16_t* row = preview.squares.data() + size_t(b) * size_t(preview.squaresX);
        // An index beyond the texture list draws transparent instead of reading past colors.
        for (int32_t a = 0; a < preview.squaresX; ++a)
            line[a] = row[a] < colors.size() ? colors[row[a]] : 0;
    }
    return image;
}

void RulePreviewPainter::paint(QPainter& painter, const RulePreview& preview,
                               const ViewMapping& mapping, const QRect& clipArea, bool legend) {
    if (preview.nodeCountX <= 0 || preview.nodeCountY <= 0)
        return;
    QRect clip = clipArea;
    // An empty clip means the whole viewport, or the map area in device pixels when the mapping
    // has no viewport.
    if (clip.isEmpty())
        clip = mapping.viewportSize().isEmpty() ? mapping.toDevice(mapping.pageRect())
                                                : QRect(QPoint(0, 0), mapping.viewportSize());
    painter.save();
    painter.setClipRect(clip, Qt::IntersectClip);
    // Integer halves of the page, since node (0, 0) is the layout point (-pageWidth / 2,
    // -pageHeight / 2): a page 1025 wide gives dx = 512.
    const double dx = preview.pageWidth / 2;
    const double dy = preview.pageHeight / 2;

    // The squares, one picture pixel each, stretched over their nodes.
    if (mSquaresSerial != preview.serial || mSquares.isNull() || preview.serial == 0) {
        // Rebuilt when the serial changes, when no picture is held, or when the serial is 0, since
        // previews without a computed serial all share 0 and cannot be told apart.
        mSquares = squaresImage(preview);
        mSquaresSerial = preview.serial;
    }
    if (!mSquares.isNull()) {
        // Each square covers 4 x 4 layout units from node (0, 0)'s point, so each picture pixel
        // stretches over a whole square.
        const QRectF target =
            mapping.toDeviceF(QRectF(-dx, -dy, 4.0 * preview.squaresX, 4.0 * preview.squaresY));
        // Without smoothing, each square stays a hard-edged block instead of blurring into its
        // neighbours.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(target, mSquares);
    }

    // The objects: a dark-rimmed dot each, batched by type.
    if (!preview.objects.empty()) {
        // Dot size follows the zoom at 1.5 pixels per layout unit, held between 3 and 8: 4 pixels
        // per unit gives 6.
        const double unit = std::min(mapping.pixelsPerUnitX(), mapping.pixelsPerUnitY());
        const double size = std::clamp(unit * 1.5, 3.0, 8.0);
        // Growing the clip by the dot size keeps dots whose centre lies just outside but whose rim
        // reaches in.
        const QRectF visible = QRectF(clip).adjusted(-size, -size, size, size);
        const QTransform toDevice = mapping.transform();
        // One batch per type plus a last one that takes any type index past the list; that batch
        // is drawn in the empty name's hashed colour.
        std::vector<QPolygonF> dots(preview.objectTypes.size() + 1);
        for (const RulePreview::Object& object : preview.objects) {
            // Game units to nodes (128 per node), shifted by the page halves, plus half a unit to
            // reach the centre of the node's square.
            const QPointF at =
                toDevice.map(QPointF(object.X / 128.0 - dx + 0.5, object.Y / 128.0 - dy + 0.5));
            if (visible.contains(at))
                dots[std::min<size_t>(object.type, dots.size() - 1)].append(at);
        }
        painter.setRenderHint(QPainter::Antialiasing, true);
        for (size_t t = 0; t < dots.size(); ++t) {
            if (dots[t].isEmpty())
                continue;
            // The rim pen is 2 pixels wider than the fill pen drawn over it, leaving a 1-pixel
            // dark ring round each dot.
            QPen rim(QColor(0, 0, 0, 200), size + 2.0, Qt::SolidLine, Qt::RoundCap);
            painter.setPen(rim);
            painter.drawPoints(dots[t]);
            const std::string& type = t < preview.objectTypes.size() ? preview.objectTypes[t] : "";
            painter.setPen(QPen(objectColor(type), size, Qt::SolidLine, Qt::RoundCap));
            painter.drawPoints(dots[t]);
        }
    }
    if (legend)
        paintLegend(painter, preview, mapping, clip);
    painter.restore();
}

void RulePreviewPainter::paintLegend(QPainter& painter, const RulePreview& preview,
                                     const ViewMapping& mapping, const QRect& clip) {
    struct Entry {
        QString text;
        QColor color;
        bool dot;
    };
    std::vector<Entry> entries;
    // At most 16 texture lines and 16 type lines; surplus textures share one summary line, while
    // surplus types are left out.
    constexpr size_t kMostShown = 16;
    for (size_t t = 0; t < preview.textures.size() && t < kMostShown; ++t)
        entries.push_back({QString::fromLatin1(preview.textures[t].c_str()),
                           textureColor(preview.textures[t]), false});
    if (preview.textures.size() > kMostShown)
        entries.push_back(
            {QStringLiteral("... %1 more textures").arg(preview.textures.size() - kMostShown),
             QColor(), false});
    // Objects are counted per type index; indices past the type list are not counted.
    std::vector<int64_t> perType(preview.objectTypes.size(), 0);
    for (const RulePreview::Object& object : preview.objects)
        if (object.type < perType.size())
            ++perType[object.type];
    for (size_t t = 0; t < preview.objectTypes.size() && t < kMostShown; ++t) {
        const QString type = preview.objectTypes[t].empty()
                                 ? QStringLiteral("(not in the catalogue)")
                                 : QString::fromLatin1(preview.objectTypes[t].c_str());
        entries.push_back({QStringLiteral("%1: %2").arg(type).arg(perType[t]),
                           objectColor(preview.objectTypes[t]), true});
    }
    const QString title = preview.cancelled ? QStringLiteral("Rule preview (incomplete)")
                                            : QStringLiteral("Rule preview");
    if (entries.empty())
        entries.push_back({QStringLiteral("nothing placed"), QColor(), false});

    QFont font(QStringLiteral("Sans Serif"));
    font.setPixelSize(11);
    QFont bold = font;
    bold.setBold(true);
    const QFontMetrics metrics(font);
    const QFontMetrics boldMetrics(bold);
    // Line height is the font height, never under 12, plus 2 pixels of spacing.
    const int line = std::max(metrics.height(), 12) + 2;
    const int swatch = 10;
    int width = boldMetrics.horizontalAdvance(title);
    for (const Entry& e : entries)
        width = std::max(width, swatch + 6 + metrics.horizontalAdvance(e.text));
    const int pad = 6;
    // One line more than the entries holds the title: 3 entries with 15-pixel lines give 4 * 15 +
    // 12 = 72 pixels.
    const QSize box(width + 2 * pad, line * int(entries.size() + 1) + 2 * pad);
    const QRect area = mapping.viewportSize().isEmpty()
                           ? mapping.toDevice(mapping.pageRect())
                           : QRect(QPoint(0, 0), mapping.viewportSize());
    // Pinned 8 pixels in from the top-right corner of the viewport or map area, whatever the clip
    // is.
    const QRect frame(QPoint(area.right() - 8 - box.width(), area.top() + 8), box);
    // A paint whose clip misses the legend draws none of it.
    if (!frame.intersects(clip))
        return;

    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(QColor(60, 60, 60), 1));
    painter.setBrush(QColor(255, 255, 255, 225));
    // Half-pixel insets put the 1-pixel outline on whole pixels instead of smearing it over two.
    painter.drawRoundedRect(QRectF(frame).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    painter.setFont(bold);
    painter.setPen(Qt::black);
    int y = frame.top() + pad;
    painter.drawText(QRect(frame.left() + pad, y, width, line), Qt::AlignLeft | Qt::AlignVCenter,
                     title);
    painter.setFont(font);
    for (const Entry& e : entries) {
        y += line;
        const QRectF mark(frame.left() + pad, y + (line - swatch) / 2.0, swatch, swatch);
        // The summary and "nothing placed" lines carry an invalid colour, so they get text without
        // a swatch.
        if (e.color.isValid()) {
            painter.setPen(QPen(QColor(0, 0, 0, 200), 1));
            painter.setBrush(e.color);
            if (e.dot)
                painter.drawEllipse(mark.adjusted(1, 1, -1, -1));
            else
                painter.drawRect(mark.adjusted(0.5, 0.5, -0.5, -0.5));
        }
        painter.setPen(Qt::black);
        painter.drawText(QRect(frame.left() + pad + swatch + 6, y, width, line),
                         Qt::AlignLeft | Qt::AlignVCenter, e.text);
    }
}

void paintRulePreview(QPainter& painter, const RulePreview& preview, const ViewMapping& mapping,
                      const QRect& clip, bool legend) {
    // A fresh painter per call means the squares picture is built again every time; keep a
    // RulePreviewPainter to reuse it.
    RulePreviewPainter().paint(painter, preview, mapping, clip, legend);
}
