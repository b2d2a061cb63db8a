#include "layout/rules/rulepreview.h"

#include "generator/mapgenerator.h"
#include "generator/terrainshaping.h"
#include "heightgrid/heightgrid.h"
#include "layout/model/layoutshape.h"
#include "layout/rules/ruleapplication.h"
#include "plugin/placementstore.h"
#include "rules/ruleset.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <unordered_map>

namespace {

// Names met during a run, numbered in the order they were first met; put in
// ascending order at the end.
class NameTable {
public:
    uint16_t number(const std::string& name) {
        const auto found = mNumbers.find(name);
        if (found != mNumbers.end())
            return found->second;
        // More distinct names than an entry can number share the last one;
        // no plug-in comes near it.
        constexpr size_t kMaxNames = UINT16_MAX - 1;
        if (mNames.size() >= kMaxNames)
            return uint16_t(kMaxNames - 1);
        const uint16_t n = uint16_t(mNames.size());
        mNames.push_back(name);
        mNumbers.emplace(name, n);
        return n;
    }
    /// The names in ascending byte order, and for each first-met number its
    /// place in that order.
    std::vector<std::string> sorted(std::vector<uint16_t>& placeOf) const {
        std::vector<std::string> names = mNames;
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end()), names.end());
        placeOf.assign(mNames.size(), 0);
        for (size_t n = 0; n < mNames.size(); ++n)
            placeOf[n] =
                uint16_t(std::lower_bound(names.begin(), names.end(), mNames[n]) - names.begin());
        return names;
    }

private:
    std::unordered_map<std::string, uint16_t> mNumbers;
    std::vector<std::string> mNames;
};

} // namespace

const std::string& RulePreview::textureAt(int32_t a, int32_t b) const {
    static const std::string none;
    if (a < 0 || b < 0 || a >= squaresX || b >= squaresY)
        return none;
    const uint16_t entry = squares[size_t(b) * size_t(squaresX) + size_t(a)];
    return entry == 0 || entry > textures.size() ? none : textures[entry - 1];
}

int64_t RulePreview::paintedSquares() const {
    return std::count_if(squares.begin(), squares.end(), [](uint16_t s) { return s != 0; });
}

RulePreviewInput::RulePreviewInput() = default;
RulePreviewInput::~RulePreviewInput() = default;
RulePreviewInput::RulePreviewInput(RulePreviewInput&&) noexcept = default;
RulePreviewInput& RulePreviewInput::operator=(RulePreviewInput&&) noexcept = default;

RulePreview computeRulePreview(RulePreviewInput& input, const ProgressCallback& progress) {
    static std::atomic<uint64_t> serials{0};
    RulePreview preview;
    preview.serial = ++serials;
    preview.pageWidth = input.pageWidth;
    preview.pageHeight = input.pageHeight;
    const HeightGrid* grid = input.grid.get();
    RuleSet* rules = input.rules.get();
    if (!grid || !rules || input.nodeCountX <= 0 || input.nodeCountY <= 0)
        return preview;
    preview.nodeCountX = input.nodeCountX;
    preview.nodeCountY = input.nodeCountY;
    preview.squaresX = (input.nodeCountX + 3) / 4;
    preview.squaresY = (input.nodeCountY + 3) / 4;
    preview.squares.assign(size_t(preview.squaresX) * size_t(preview.squaresY), 0);

    // Texture entries hold first-met numbers + 1 until the end.
    NameTable textureNames;
    NameTable typeNames;
    std::unordered_map<std::string, uint16_t> typeOfObject;
    auto typeOf = [&](const std::string& name) {
        const auto found = typeOfObject.find(name);
        if (found != typeOfObject.end())
            return found->second;
        const char* type = rules->objectType(rules->objectIdByName(name.c_str()));
        const uint16_t n = typeNames.number(type ? type : "");
        typeOfObject.emplace(name, n);
        return n;
    };

    const int64_t shapeCount = int64_t(input.shapes.size());
    int64_t done = 0;

    // The land takes its shape first, as in the export; the rules then run
    // on the shaped land.
    {
        std::vector<const LayoutShape*> shapes;
        for (const auto& shape : input.shapes)
            shapes.push_back(shape.get());
        bool stopped = false;
        const std::vector<TerrainShape> terrain = collectTerrainShapes(
            shapes, input.pageWidth, input.pageHeight, input.nodeCountX, input.nodeCountY, *rules,
            [&] { return reportProgress(progress, "rules", 0, shapeCount); }, &stopped);
        if (stopped) {
            preview.cancelled = true;
            return preview;
        }
        std::shared_ptr<const HeightGrid> land =
            shapedLand(*grid, *rules, terrain, input.seed, input.limitSlopes);
        if (land) {
            preview.land = std::move(land);
            grid = preview.land.get();
        }
    }

    // One generator for the whole run, as the export draws every shape's
    // random values from one sequence.
    RandomGenerator random(input.seed);
    for (const auto& shape : input.shapes) {
        if (!reportProgress(progress, "rules", done, shapeCount)) {
            preview.cancelled = true;
            break;
        }
        // A long outline or scribble takes a while to turn into a mask: a
        // newer run or a closing window must not wait for it.
        bool stopped = false;
        const std::optional<NodeRect> nodes = prepareShapeRule(
            *shape, input.pageWidth, input.pageHeight, input.nodeCountX, input.nodeCountY, rules,
            nullptr, [&] { return reportProgress(progress, "rules", done, shapeCount); }, &stopped);
        if (stopped) {
            preview.cancelled = true;
            break;
        }
        ++done;
        if (!nodes)
            continue;
        // Each shape's placements go to a store of their own, read back right
        // away: placements of one store are visited node by node, and a
        // texture square shows the placement added last, so reading shape by
        // shape gives the squares the plug-in shows and tells which rule
        // placed what. Rule execution never reads the store, so the positions
        // are the export's.
        PlacementStore store(input.nodeCountX, input.nodeCountY);
        const bool finished = MapGenerator::applyRuleTo(
            *rules, *grid, store, random, input.nodeCountX, input.nodeCountY, shape->ruleIndex(),
            nodes->left, nodes->top, nodes->right, nodes->bottom, progress);
        RulePreview::RuleCount& count = preview.counts[shape->ruleIndex()];
        store.forEachList(
            0, 0, input.nodeCountX, input.nodeCountY,
            [&](int32_t i, int32_t j, const NodeList& list) {
                list.forEach([&](const PlacementRef& placed) {
                    const PlacementPattern& p = *placed.pattern;
                    if (p.isTexture()) {
                        ++count.textures;
                        preview.squares[size_t(j / 4) * size_t(preview.squaresX) + size_t(i / 4)] =
                            uint16_t(textureNames.number(p.name) + 1);
                    } else {
                        ++count.objects;
                        preview.objects.push_back({placed.X, placed.Y, typeOf(p.name)});
                    }
                });
            });
        if (!finished) {
            preview.cancelled = true;
            break;
        }
    }

    std::vector<uint16_t> placeOf;
    preview.textures = textureNames.sorted(placeOf);
    for (uint16_t& square : preview.squares)
        if (square != 0)
            square = uint16_t(placeOf[square - 1] + 1);
    preview.objectTypes = typeNames.sorted(placeOf);
    for (RulePreview::Object& object : preview.objects)
        object.type = placeOf[object.type];
    return preview;
}
