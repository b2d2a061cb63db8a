#pragma once

// The rule preview: what the rules linked to a layout's shapes would place,
// worked out by the same code an export runs (the shape's mask, the clamped
// node rectangle, MapGenerator::applyRuleTo cell by cell with the streams of
// the export's seed) but on copies, so that it can run on another thread
// while the layout and the rules go on being edited, and without touching
// the map generator an export uses.

#include "base/progress.h"
#include "base/randomgenerator.h"
#include "plugin/placement.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class LayoutShape;
class HeightGrid;
class RuleSet;
struct RulePreviewCells;
struct RulePreviewKey;
struct XmlDocument;

/// What the rules of a layout would place: the land texture each 4 x 4 node
/// square would show and every object reference, as the exported plug-in
/// would hold them, with counts per rule.
struct RulePreview {
    /// One object: its position in game units from node (0, 0) (node x 128
    /// plus any fuzz offset; the cell origin is not added) and its type.
    struct Object {
        static constexpr uint16_t kNoPattern = 0xFFFF;
        double X = 0.0;
        double Y = 0.0;
        uint16_t type = 0;             ///< index in objectTypes
        uint16_t pattern = kNoPattern; ///< index in objectPatterns
    };
    /// What one rule placed over all its shapes.
    struct RuleCount {
        int64_t textures = 0; ///< texture placements (one per square painted)
        int64_t objects = 0;  ///< object placements (one reference each)
    };

    int32_t nodeCountX = 0;
    int32_t nodeCountY = 0;
    /// The layout's page, which ties layout points to nodes.
    int32_t pageWidth = 0;
    int32_t pageHeight = 0;

    /// The texture names placed, in ascending byte order (the plug-in's
    /// land texture order).
    std::vector<std::string> textures;
    /// The file of each texture, as the export writes it in the land texture
    /// record ("Tx_sand_01.tga"): the catalogue's value for the name, else
    /// that of a texture sub-rule of the name; empty when neither has one.
    std::vector<std::string> textureFiles;
    /// Texture squares across (nodeCountX / 4) and down (nodeCountY / 4).
    int32_t squaresX = 0;
    int32_t squaresY = 0;
    /// One entry per square, row by row from the south-west: 0 for none,
    /// else the index in textures + 1. A square painted twice shows the
    /// texture placed last, as in the plug-in.
    std::vector<uint16_t> squares;

    /// The catalogue type of each object name placed ("" for a name the
    /// catalogue does not list), in ascending byte order.
    std::vector<std::string> objectTypes;
    std::vector<Object> objects;
    /// What the sub-rules gave their objects besides the position (name,
    /// catalogue bounds, scale, rotations, zAdjust), once for all the
    /// objects of equal sub-rules, in the order first met.
    std::vector<PlacementPattern> objectPatterns;

    /// By rule id.
    std::map<int32_t, RuleCount> counts;

    /// The land the rules ran on when terrain sub-rules shaped it, as the
    /// export writes it (one node per land node); null when none did and
    /// the land is the map's own.
    std::shared_ptr<const HeightGrid> land;
    /// What the run placed in each land cell, for a later run that works
    /// out again only the cells an edit touches; null for a run that was
    /// stopped or whose cells would take too much memory.
    std::shared_ptr<const RulePreviewCells> cells;
    /// The land cells the run worked out (the others it took over from an
    /// earlier run).
    int64_t cellsComputed = 0;
    /// What the land depends on (rulePreviewLandKey of the run's input), so
    /// that a later run whose terrain is the same can take land as it is.
    std::string landKey;

    /// The run was stopped before the end; what is here is incomplete.
    bool cancelled = false;
    /// A number of its own for every preview computed (0 for an empty one
    /// made otherwise), for caches of what is drawn from it.
    uint64_t serial = 0;

    /// The texture of square (a, b); empty for none or outside.
    const std::string& textureAt(int32_t a, int32_t b) const;
    /// The number of squares that show a texture.
    int64_t paintedSquares() const;
};

/// What a preview run works on: copies that belong to the run alone, and the
/// height grid, which it only reads.
struct RulePreviewInput {
    RulePreviewInput();
    ~RulePreviewInput();
    RulePreviewInput(RulePreviewInput&&) noexcept;
    RulePreviewInput& operator=(RulePreviewInput&&) noexcept;

    /// The map generator's height grid, shared with the editor and other
    /// runs, which keeps it alive and unchanged while the run reads it.
    std::shared_ptr<const HeightGrid> grid;
    int32_t nodeCountX = 0;
    int32_t nodeCountY = 0;
    /// A snapshot of the rule engine (RuleSet::snapshot); the run fills
    /// its mask and compiles its conditions.
    std::unique_ptr<RuleSet> rules;
    /// Copies of the shapes that carry a rule, in the layout's list order,
    /// linked as an export would apply them.
    std::vector<std::unique_ptr<LayoutShape>> shapes;
    int32_t pageWidth = 0;
    int32_t pageHeight = 0;
    /// The start state of the run's generator: the map generator's seed, from
    /// which every export starts.
    uint32_t seed = RandomGenerator::kStartState;
    /// Whether shaped land has its steps limited to what a land record
    /// holds, as the map generator's export does (MapGenerator::limitsSlopes).
    bool limitSlopes = true;
    /// The land of an earlier run (RulePreview::land, null for the map's
    /// own) and its landKey: when the run's own land key is the same, the
    /// run takes that land instead of shaping it again. Ignored while
    /// reuseLandKey is empty.
    std::shared_ptr<const HeightGrid> reuseLand;
    std::string reuseLandKey;
    /// An earlier whole run and the key of its input. A shape's rule draws
    /// over each land cell from a stream of its own (the seed, the shape's
    /// place among the ruled shapes, the cell), so what a cell holds depends
    /// only on the land, the rules and the shapes over it: when the run's
    /// rules, seed and map are the earlier run's, the run works out again
    /// only the cells of the shapes that changed place or fields (their old
    /// and new rectangles) and the cells whose land changed (and their
    /// neighbours, whose slopes read it), every shape over such a cell
    /// applied again in order; the other cells it takes over.
    std::shared_ptr<const RulePreview> earlier;
    std::shared_ptr<const RulePreviewKey> earlierKey;
    /// The land cells on screen, cellX0 <= x < cellX1, cellY0 <= y < cellY1
    /// (cell (0, 0) holding nodes 0 to 63 on both axes): worked out first
    /// and shown as a part of their own before the rest. Empty: no cell
    /// goes first.
    int32_t visibleCellX0 = 0;
    int32_t visibleCellY0 = 0;
    int32_t visibleCellX1 = 0;
    int32_t visibleCellY1 = 0;
};

/// What one land cell of a run holds: the objects whose rule ran over a
/// node of the cell (an object's fuzz may carry it into a neighbour), the
/// texture names placed there and the counts per rule. Its squares are the
/// preview's own: a texture square lies in one cell.
struct RulePreviewCell {
    /// Types numbered as RulePreviewCells::typeNames.
    std::vector<RulePreview::Object> objects;
    /// Numbers in RulePreviewCells::textureNames, each once.
    std::vector<uint16_t> textures;
    std::vector<std::pair<int32_t, RulePreview::RuleCount>> counts;
};

/// The cells of a whole run and what a later run needs to take them over.
struct RulePreviewCells {
    int32_t cellsX = 0;
    int32_t cellsY = 0;
    /// Row by row of cells from the south-west; null for a cell nothing
    /// reached.
    std::vector<std::shared_ptr<const RulePreviewCell>> cells;
    /// The names in the order the run (and the runs it took cells over
    /// from) met them.
    std::vector<std::string> textureNames;
    std::vector<std::string> typeNames;
    /// Per shape of the input, in order: the cells its rule ran over
    /// (x0, y0, x1, y1, ends excluded); all 0 for none.
    std::vector<std::array<int32_t, 4>> shapeCells;
    /// Per shape of the input: its place among the shapes whose rule was
    /// applied, which its cells' streams start from.
    std::vector<uint32_t> shapePlaces;
};

/// What a run's result depends on, taken from its input: the grid (by
/// identity), the map's size, page, seed and slope setting, every shape's
/// fields except its colours (which no rule reads) with its rule, the rule
/// tree and the catalogue's types. Two inputs with equal keys give the same
/// preview, so an edit that leaves the key alone (selecting, colouring or
/// moving a shape that carries no rule) needs no new run.
struct RulePreviewKey {
    const HeightGrid* grid = nullptr;
    int32_t nodeCountX = 0;
    int32_t nodeCountY = 0;
    int32_t pageWidth = 0;
    int32_t pageHeight = 0;
    uint32_t seed = 0;
    bool limitSlopes = true;
    /// Per shape in order: its archived fields without colours, then its
    /// rule id.
    std::vector<std::vector<uint8_t>> shapes;
    std::shared_ptr<const XmlDocument> ruleTree;
    /// Each catalogue entry's name and type.
    std::string catalogue;

    friend bool operator==(const RulePreviewKey& a, const RulePreviewKey& b);
};

/// The key of what input would compute; an input without grid or rules has
/// the key of an empty preview.
RulePreviewKey rulePreviewKey(const RulePreviewInput& input);

/// What the shaped land of a run over input depends on: the grid (by
/// identity), the map's size, page, seed and slope setting and, for each
/// shape whose rule has a terrain sub-rule, in order, its fields except its
/// colours, its rule and every attribute of the rule's sub-rules. Empty for
/// an input without grid or rules.
std::string rulePreviewLandKey(const RulePreviewInput& input);

/// Shapes the land by the terrain sub-rules of the input's shapes (or takes
/// the input's reuseLand when the land key says it is the same), then
/// applies the rule of every shape, in order, each with its mask, exactly as
/// an export applies them, and collects what the plug-in
/// would hold. progress (stage "rules") may stop the run: the result is then
/// marked cancelled. An input without grid or rules gives an empty preview.
///
/// partial, when given, is handed what is known so far (marked cancelled, as
/// it is incomplete): once the cells on screen are worked out, and after a
/// shape once at least partialIntervalMs have passed since the run began or
/// since the last one, so that a long run shows its first shapes while the
/// rest are worked out; never after the last shape.
RulePreview
computeRulePreview(RulePreviewInput& input, const ProgressCallback& progress = {},
                   const std::function<void(std::shared_ptr<const RulePreview>)>& partial = {},
                   int partialIntervalMs = 500);
