#pragma once

#include "layout/render/viewmapping.h"
#include "layout/rules/rulepreview.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRect>

#include <cstdint>
#include <string>

/// Draws a rule preview over the map: every texture square in its texture's
/// colour (translucent, so the map shows through), a dot per object in its
/// type's colour, and a legend naming the colours.
///
/// Positions follow the layout: node (X, Y) is the layout point
/// (X - pageWidth / 2, Y - pageHeight / 2), whose one-unit square the map
/// picture fills; a texture square covers its 4 x 4 nodes' squares and an
/// object's dot sits at its position (X / 128, Y / 128 in nodes) plus half a
/// unit, the centre of its node's square when it was not moved by fuzz.
class RulePreviewPainter {
public:
    /// Alpha of the texture squares.
    static constexpr int kTextureAlpha = 120;

    /// Paints the preview. The painter's current transform maps view pixels
    /// to its device, as for LayoutRenderer::render; clip is in view pixels
    /// (empty: the viewport, or the map area when the mapping has none). The
    /// legend sits in the top-right corner of the viewport (of the map area
    /// without one).
    void paint(QPainter& painter, const RulePreview& preview, const ViewMapping& mapping,
               const QRect& clip = QRect(), bool legend = true);

    /// The colour of a texture: sand, grass, rock, dirt, snow and the like
    /// by the words of the name, others by a hue of their own; the same name
    /// always gets the same colour.
    static QColor textureColor(const std::string& name);
    /// The colour of an object type's dots, the same way.
    static QColor objectColor(const std::string& type);

    /// The texture squares as a picture: one pixel per square, row 0 the
    /// northernmost, transparent where no texture is placed.
    static QImage squaresImage(const RulePreview& preview);

private:
    void paintLegend(QPainter& painter, const RulePreview& preview, const ViewMapping& mapping,
                     const QRect& clip);

    uint64_t mSquaresSerial = 0;
    QImage mSquares;
};

/// Paints a rule preview into any painter (a view, a printer, a picture):
/// RulePreviewPainter::paint without a cache.
void paintRulePreview(QPainter& painter, const RulePreview& preview, const ViewMapping& mapping,
                      const QRect& clip = QRect(), bool legend = true);
