#pragma once

// Export of a layout: the rule of every shape that carries one is applied to
// the land nodes inside the shape, then the map generator writes the plug-in.
// Log lines go to the sink `log` as info lines, in fixed wordings; a null
// sink means no log.

#include "layout/model/layoutrect.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class LayoutDocument;
class LayoutShape;
class LogSink;
class ShapeArea;
class MapGenerator;
class RuleSet;
struct TerrainShape;

/// A rectangle of land nodes as MapGenerator::applyRule takes it: top >= bottom.
struct NodeRect {
    double left = 0.0;
    double top = 0.0;
    double right = 0.0;
    double bottom = 0.0;

    friend bool operator==(const NodeRect&, const NodeRect&) = default;
};

/// The node rectangle of a normalised layout rectangle: layout point (x, y)
/// lies on node (x + pageWidth / 2, y + pageHeight / 2), the halves
/// truncated toward zero.
NodeRect layoutToNodes(const LayoutRect& rect, int32_t pageWidth, int32_t pageHeight);

/// The land nodes of the map, in layout units: the rectangle whose points
/// lie on nodes 0 <= X < nodeCountX, 0 <= Y < nodeCountY.
LayoutRect mapExtent(const MapGenerator& map, int32_t pageWidth, int32_t pageHeight);

/// Gives the rule engine the mask of the area: allocMask(width, height) of
/// the area's rectangle, then setMask(i, j, 1 or 0) for i from 0 to width - 1
/// and, within it, j from 0 to height - 1, for the layout point
/// (left + i, bottom + j). keepGoing, when given, is asked now and then; once
/// it answers false the mask is left unfinished and false returned. With
/// within given, the mask covers only the part of the area's rectangle
/// inside it (nothing when they do not meet), and left and bottom are those
/// of that part.
bool fillRuleMask(const ShapeArea& area, RuleSet& rules,
                  const std::function<bool()>& keepGoing = {}, const LayoutRect* within = nullptr);

/// The land nodes of a map of nodeCountX x nodeCountY nodes, in layout units.
LayoutRect mapExtent(int32_t nodeCountX, int32_t nodeCountY, int32_t pageWidth, int32_t pageHeight);

/// The first half of applyShapeRule, for any rule engine over a map of
/// nodeCountX x nodeCountY nodes: builds the shape's area, gives its mask to
/// rules (when not null) and logs the two "OBJECT rule" lines (when log is
/// not null). Returns the node rectangle to run the rule over, or nothing for
/// a shape without a rule (ruleIndex 0 or below). keepGoing, when given, is
/// asked now and then while the area and the mask are built; once it answers
/// false nothing is returned and *stopped (when given) is set.
std::optional<NodeRect> prepareShapeRule(const LayoutShape& shape, int32_t pageWidth,
                                         int32_t pageHeight, int32_t nodeCountX, int32_t nodeCountY,
                                         RuleSet* rules, LogSink* log,
                                         const std::function<bool()>& keepGoing = {},
                                         bool* stopped = nullptr);

/// prepareShapeRule for a rule run over some cells of the shape only: the
/// mask covers just the shape's nodes within window (a node rectangle, ends
/// excluded), and maskOrigin is set to the node of its first column and row,
/// to be given to the rule's run in place of the rectangle's corner. The
/// rectangle returned is the whole shape's, so spacing keeps its lattice.
std::optional<NodeRect>
prepareShapeRuleWithin(const LayoutShape& shape, int32_t pageWidth, int32_t pageHeight,
                       int32_t nodeCountX, int32_t nodeCountY, RuleSet& rules,
                       const NodeRect& window, std::pair<int32_t, int32_t>& maskOrigin,
                       const std::function<bool()>& keepGoing = {}, bool* stopped = nullptr);

/// Applies the rule of one shape through the map generator: builds its area
/// and mask, logs "OBJECT rule %d (%s) POS L %d T %d R %d B %d" with the
/// rule and the shape's position as stored and "OBJECT rule %d (%s) POS L %f
/// T %f R %f B %f" with the node rectangle, then calls applyRule. A shape
/// without a rule (ruleIndex 0 or below) is skipped silently; returns whether
/// the rule was applied. The result of applyRule itself is not looked at: a
/// failing rule does not stop the others.
bool applyShapeRule(const LayoutShape& shape, int32_t pageWidth, int32_t pageHeight,
                    MapGenerator& map, LogSink* log = nullptr);

/// The shapes of a layout (in list order) whose rule has a terrain
/// sub-rule, as land nodes: each one's mask, as prepareShapeRule gives it to
/// rules, and for a polyline or an open curve its line as drawn. keepGoing
/// as for prepareShapeRule; a stop gives what was collected so far and sets
/// *stopped. The engine's mask is left empty.
std::vector<TerrainShape>
collectTerrainShapes(const std::vector<const LayoutShape*>& shapes, int32_t pageWidth,
                     int32_t pageHeight, int32_t nodeCountX, int32_t nodeCountY, RuleSet& rules,
                     const std::function<bool()>& keepGoing = {}, bool* stopped = nullptr);

/// Shapes the map generator's land by the terrain sub-rules of the layout's
/// shapes (shapeMapLand), for the rules applied after it and the export.
/// Returns whether any land was shaped.
bool shapeLayoutTerrain(const LayoutDocument& doc, MapGenerator& map, LogSink* log = nullptr);

/// Called after each shape with the shapes looked at so far and in all.
using RuleProgress = std::function<void(int64_t done, int64_t total)>;

/// applyShapeRule for every shape of the layout, in list order (back to
/// front, every page, hidden or not), over the layout's page size, after
/// shapeLayoutTerrain has shaped the land they run on. Returns the number of
/// shapes whose rule was applied.
int applyLayoutRules(const LayoutDocument& doc, MapGenerator& map, LogSink* log = nullptr,
                     const RuleProgress& progress = {});

/// The Export Map command's work: applyLayoutRules, then
/// MapGenerator::exportPlugin(path). Returns what exportPlugin returns.
bool exportWithRules(const LayoutDocument& doc, MapGenerator& map, const std::string& path,
                     LogSink* log = nullptr);
