/*
 * Turns a layout's shapes into rule runs on the map generator's land nodes. Each shape becomes a
 * ShapeArea limited to the map's extent. Its points are written into the rule engine's mask, and
 * its rectangle is moved from layout units (origin at the page centre) to node indices by half the
 * page size. applyLayoutRules first shapes the land from the shapes whose rule has terrain
 * sub-rules, then applies every shape's rule in list order. keepGoing callbacks let long mask
 * builds be abandoned, and the stop is reported through a flag.
 */
#include "layout/rules/ruleapplication.h"

#include "base/logsink.h"
#include "generator/mapgenerator.h"
#include "generator/terrainshaping.h"
#include "heightgrid/heightgrid.h"
#include "layout/model/layoutdocument.h"
#include "layout/model/layoutshape.h"
#include "layout/model/polyshape.h"
#include "layout/rules/shapearea.h"
#include "rules/ruleset.h"
#include "rules/terrainrule.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// A shape whose rectangle holds more points than this (and more than twice
// the map's nodes) is cut down to the map before its mask is built:
// the nodes that can receive anything stay the same, but a damaged or absurd
// layout cannot ask for gigabytes of mask.
constexpr int64_t kMinMaskLimit = int64_t(1) << 24;

} // namespace

// Normalising first makes top >= bottom, as NodeRect requires. The halves are integer divisions,
// so an odd size drops half a unit: pageWidth 101 gives dx 50, and layout x -50 lands on node 0.
NodeRect layoutToNodes(const LayoutRect& rect, int32_t pageWidth, int32_t pageHeight) {
    const LayoutRect n = rect.normalized();
    const double dx = pageWidth / 2;
    const double dy = pageHeight / 2;
    return {n.left + dx, n.top + dy, n.right + dx, n.bottom + dy};
}

// The rectangle spans exactly nodeCountX by nodeCountY units: 200 x 100 nodes on a 200 x 100 page
// give (-100, 50, 100, -50).
LayoutRect mapExtent(int32_t nodeCountX, int32_t nodeCountY, int32_t pageWidth,
                     int32_t pageHeight) {
    const int32_t dx = pageWidth / 2;
    const int32_t dy = pageHeight / 2;
    return LayoutRect(-dx, nodeCountY - dy, nodeCountX - dx, -dy);
}

LayoutRect mapExtent(const MapGenerator& map, int32_t pageWidth, int32_t pageHeight) {
    return mapExtent(map.nodeCountX(), map.nodeCountY(), pageWidth, pageHeight);
}

bool fillRuleMask(const ShapeArea& area, RuleSet& rules, const std::function<bool()>& keepGoing,
                  const LayoutRect* within) {
    // When within does not meet the area's rectangle, a zero-size mask is allocated and true still
    // returned, so the caller goes on with an empty mask.
    LayoutRect r = area.rect();
    if (within) {
        const LayoutRect w = within->normalized();
        r = LayoutRect(std::max(r.left, w.left), std::min(r.top, w.top), std::min(r.right, w.right),
                       std::max(r.bottom, w.bottom));
        if (r.right <= r.left || r.top <= r.bottom) {
            rules.allocMask(0, 0);
            return true;
        }
    }
    // The sizes are worked out in 64 bits because right - left of two int32 values can overflow. A
    // rectangle too large for an int gets an empty mask, not a truncated one.
    const int64_t width = int64_t(r.right) - r.left;
    const int64_t height = int64_t(r.top) - r.bottom;
    if (width > INT32_MAX || height > INT32_MAX) {
        rules.allocMask(0, 0);
        return true;
    }
    // The mask starts all 0: only the inside points are set.
    rules.allocMask(int(width), int(height));
    if (area.coversRect()) {
        rules.fillMask(1);
        return true;
    }
    // Each row's spans are clipped to the rectangle. keepGoing is asked every 256 rows, starting
    // with the first.
    if (area.usesRows()) {
        for (int j = 0; j < height; ++j) {
            if ((j & 255) == 0 && keepGoing && !keepGoing())
                return false;
            for (const ShapeArea::Span& span : area.spansOfRow(int32_t(r.bottom + j))) {
                const int64_t x0 = std::max<int64_t>(span.x0, r.left);
                const int64_t x1 = std::min<int64_t>(span.x1, r.right);
                for (int64_t x = x0; x < x1; ++x)
                    rules.setMask(int(x - r.left), j, 1);
            }
        }
        return true;
    }
    // Without row spans, contains is asked for every point. keepGoing is asked every 64 columns,
    // because each column costs a full height of tests.
    for (int i = 0; i < width; ++i) {
        if ((i & 63) == 0 && keepGoing && !keepGoing())
            return false;
        for (int j = 0; j < height; ++j)
            if (area.contains(r.left + i, r.bottom + j))
                rules.setMask(i, j, 1);
    }
    return true;
}

namespace {

// The common body of prepareShapeRule and prepareShapeRuleWithin. The area's limit is the larger
// of kMinMaskLimit and twice the map's nodes (computed in 64 bits): a 4096 x 4096 map allows
// 33,554,432 points. A stop returns nothing, just as a shape without a rule does, so only *stopped
// tells the two apart.
std::optional<NodeRect> prepareShape(const LayoutShape& shape, int32_t pageWidth,
                                     int32_t pageHeight, int32_t nodeCountX, int32_t nodeCountY,
                                     RuleSet* rules, LogSink* log,
                                     const std::function<bool()>& keepGoing, bool* stopped,
                                     const LayoutRect* within) {
    const int32_t rule = shape.ruleIndex();
    if (rule <= 0)
        return std::nullopt;

    const int64_t mapNodes = int64_t(nodeCountX) * nodeCountY;
    const ShapeArea area(shape, log, mapExtent(nodeCountX, nodeCountY, pageWidth, pageHeight),
                         std::max(kMinMaskLimit, 2 * mapNodes), keepGoing);
    if (area.wasStopped() || (rules && !fillRuleMask(area, *rules, keepGoing, within))) {
        if (stopped)
            *stopped = true;
        return std::nullopt;
    }

    // The node rectangle comes from the area's own rectangle, not from the part cut to within, so
    // the whole shape's extent is returned.
    const NodeRect nodes = layoutToNodes(area.rect(), pageWidth, pageHeight);
    if (log) {
        const char* name = rules ? rules->ruleName(rule) : nullptr;
        if (!name)
            name = "";
        const LayoutRect& p = shape.position();
        log->detailf("OBJECT rule %d (%s) POS L %d T %d R %d B %d", rule, name, p.left, p.top,
                     p.right, p.bottom);
        log->detailf("OBJECT rule %d (%s) POS L %f T %f R %f B %f", rule, name, nodes.left,
                     nodes.top, nodes.right, nodes.bottom);
    }
    return nodes;
}

} // namespace

std::optional<NodeRect> prepareShapeRule(const LayoutShape& shape, int32_t pageWidth,
                                         int32_t pageHeight, int32_t nodeCountX, int32_t nodeCountY,
                                         RuleSet* rules, LogSink* log,
                                         const std::function<bool()>& keepGoing, bool* stopped) {
    return prepareShape(shape, pageWidth, pageHeight, nodeCountX, nodeCountY, rules, log, keepGoing,
                        stopped, nullptr);
}

std::optional<NodeRect>
prepareShapeRuleWithin(const LayoutShape& shape, int32_t pageWidth, int32_t pageHeight,
                       int32_t nodeCountX, int32_t nodeCountY, RuleSet& rules,
                       const NodeRect& window, std::pair<int32_t, int32_t>& maskOrigin,
                       const std::function<bool()>& keepGoing, bool* stopped) {
    // Layout points are nodes less half the page (layoutToNodes).
    const int32_t dx = pageWidth / 2, dy = pageHeight / 2;
    // The same truncated halves take the window back to layout units: node window (10, 20, 30, 5)
    // on a 100 x 50 page becomes (-40, -5, -20, -20).
    const LayoutRect within(int32_t(window.left) - dx, int32_t(window.top) - dy,
                            int32_t(window.right) - dx, int32_t(window.bottom) - dy);
    const std::optional<NodeRect> nodes =
        prepareShape(shape, pageWidth, pageHeight, nodeCountX, nodeCountY, &rules, nullptr,
                     keepGoing, stopped, &within);
    // The origin is the later of the shape's truncated corner and the window's corner, which
    // matches the clipping fillRuleMask did against within.
    if (nodes)
        maskOrigin = {std::max(int32_t(std::trunc(nodes->left)), int32_t(window.left)),
                      std::max(int32_t(std::trunc(nodes->bottom)), int32_t(window.bottom))};
    return nodes;
}

bool applyShapeRule(const LayoutShape& shape, int32_t pageWidth, int32_t pageHeight,
                    MapGenerator& map, LogSink* log) {
    // map.rules() may be null. In that case no mask is built, but the node rectangle is still
    // returned and the rule is applied.
    const std::optional<NodeRect> nodes = prepareShapeRule(
        shape, pageWidth, pageHeight, map.nodeCountX(), map.nodeCountY(), map.rules(), log);
    if (!nodes)
        return false;
    map.applyRule(shape.ruleIndex(), nodes->left, nodes->top, nodes->right, nodes->bottom);
    return true;
}

std::vector<TerrainShape>
collectTerrainShapes(const std::vector<const LayoutShape*>& shapes, int32_t pageWidth,
                     int32_t pageHeight, int32_t nodeCountX, int32_t nodeCountY, RuleSet& rules,
                     const std::function<bool()>& keepGoing, bool* stopped) {
    std::vector<TerrainShape> terrain;
    for (const LayoutShape* shape : shapes) {
        if (!terrainrule::hasTerrainSubRules(rules, shape->ruleIndex()))
            continue;
        // A local flag is used so that a stop ends the loop at once, while a shape without a rule
        // only skips to the next one.
        bool halted = false;
        const std::optional<NodeRect> nodes =
            prepareShapeRule(*shape, pageWidth, pageHeight, nodeCountX, nodeCountY, &rules, nullptr,
                             keepGoing, &halted);
        if (halted) {
            if (stopped)
                *stopped = true;
            break;
        }
        if (!nodes)
            continue;
        TerrainShape t;
        t.rule = shape->ruleIndex();
        // The mask's origin as the rule's application takes it.
        t.originX = int32_t(std::trunc(nodes->left));
        t.originY = int32_t(std::trunc(nodes->bottom));
        // The mask is taken now because the next shape's prepareShapeRule allocates the engine's
        // mask again.
        t.mask = TerrainMask::of(rules.mask());
        // Only polylines and open curves carry a path. Their drawn points are shifted by the same
        // integer half-page offset as layoutToNodes uses.
        if (const auto* poly = dynamic_cast<const PolyShape*>(shape)) {
            if (poly->polyKind() == PolyShape::Polyline || poly->polyKind() == PolyShape::OpenCurve)
                for (const QPointF& p : poly->drawnPoints())
                    t.path.push_back({p.x() + pageWidth / 2, p.y() + pageHeight / 2});
        }
        terrain.push_back(std::move(t));
    }
    // The shapes keep their masks as bits: the engine's byte a node need not
    // stay while the land is shaped.
    rules.allocMask(0, 0);
    return terrain;
}

bool shapeLayoutTerrain(const LayoutDocument& doc, MapGenerator& map, LogSink* log) {
    // Earlier shaped land is cleared first, so a call without rules or a height grid leaves the
    // generator with none.
    map.setShapedLand(nullptr);
    if (!map.rules() || !map.heightGrid())
        return false;
    std::vector<const LayoutShape*> shapes;
    for (const auto& shape : doc.objects())
        shapes.push_back(shape.get());
    const std::vector<TerrainShape> terrain =
        collectTerrainShapes(shapes, doc.pageWidth(), doc.pageHeight(), map.nodeCountX(),
                             map.nodeCountY(), *map.rules());
    return shapeMapLand(map, terrain, log);
}

int applyLayoutRules(const LayoutDocument& doc, MapGenerator& map, LogSink* log,
                     const RuleProgress& progress) {
    // The land takes its shape first; every rule then runs on it.
    shapeLayoutTerrain(doc, map, log);
    // applied counts only the rules that were run, while progress counts every shape, including
    // those without a rule, against a total read before the loop.
    int applied = 0;
    const int64_t total = doc.objectCount();
    int64_t done = 0;
    for (const auto& shape : doc.objects()) {
        applied += applyShapeRule(*shape, doc.pageWidth(), doc.pageHeight(), map, log) ? 1 : 0;
        if (progress)
            progress(++done, total);
    }
    return applied;
}

bool exportWithRules(const LayoutDocument& doc, MapGenerator& map, const std::string& path,
                     LogSink* log) {
    // The number of applied rules is dropped; only the export's result is returned.
    applyLayoutRules(doc, map, log);
    return map.exportPlugin(path);
}
