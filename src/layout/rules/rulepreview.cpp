#include "layout/rules/rulepreview.h"

#include "generator/mapgenerator.h"
#include "generator/terrainshaping.h"
#include "heightgrid/heightgrid.h"
#include "layout/file/archivewriter.h"
#include "layout/model/layoutshape.h"
#include "layout/rules/ruleapplication.h"
#include "plugin/placementstore.h"
#include "rules/ruleset.h"
#include "rules/terrainrule.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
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
    /// The names in the order they were first met.
    const std::vector<std::string>& names() const { return mNames; }
    /// The names whose first-met number is marked in used, in ascending
    /// byte order, and for each first-met number its place in that order.
    std::vector<std::string> sorted(const std::vector<char>& used,
                                    std::vector<uint16_t>& placeOf) const {
        std::vector<std::string> names;
        for (size_t n = 0; n < mNames.size() && n < used.size(); ++n)
            if (used[n])
                names.push_back(mNames[n]);
        std::sort(names.begin(), names.end());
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

namespace {

// Archives a shape's fields as the .lay file holds them, but without its
// colours: the key of what a preview computes from the shape.
class ColourlessArchive : public ArchiveWriter {
public:
    void argbField(uint32_t&) override {}
};

// Numbers the distinct object patterns of a run in the order met, in the
// preview's table: the equal sub-rules of different shapes share one. Past
// what a number holds, patterns get none.
class PatternTable {
public:
    explicit PatternTable(std::vector<PlacementPattern>& patterns) : mPatterns(patterns) {}

    // Starts from the patterns of an earlier run, numbered as there.
    void takeOver(const std::vector<PlacementPattern>& earlier) {
        mPatterns = earlier;
        mNumbers.clear();
        for (size_t n = 0; n < mPatterns.size(); ++n)
            mNumbers.emplace(keyOf(mPatterns[n]), uint16_t(n));
    }

    uint16_t number(const PlacementPattern& p) {
        std::string key = keyOf(p);
        const auto found = mNumbers.find(key);
        if (found != mNumbers.end())
            return found->second;
        if (mPatterns.size() >= RulePreview::Object::kNoPattern)
            return RulePreview::Object::kNoPattern;
        const uint16_t n = uint16_t(mPatterns.size());
        mPatterns.push_back(p);
        mNumbers.emplace(std::move(key), n);
        return n;
    }

private:
    // Everything an object takes from its pattern: its name (which gives
    // the bounds) and the numbers of its pose.
    static std::string keyOf(const PlacementPattern& p) {
        std::string key = p.name;
        key.push_back('\0');
        auto put = [&key](const auto& value) {
            key.append(reinterpret_cast<const char*>(&value), sizeof value);
        };
        put(p.rotationX);
        put(p.rotationY);
        put(p.rotationZ);
        put(p.zAdjust);
        put(p.scale);
        put(uint8_t(p.rotationXFollowsSlope | p.rotationYFollowsSlope << 1));
        return key;
    }

    std::vector<PlacementPattern>& mPatterns;
    std::unordered_map<std::string, uint16_t> mNumbers;
};

// The file of each texture name: the catalogue's value, else the value of
// the first texture sub-rule of that name in the rule tree.
std::vector<std::string> textureFilesOf(const RuleSet& rules,
                                        const std::vector<std::string>& names) {
    std::vector<std::string> files(names.size());
    std::unordered_map<std::string, size_t> missing;
    for (size_t t = 0; t < names.size(); ++t) {
        const char* value = rules.objectValueByName(names[t].c_str());
        if (value)
            files[t] = value;
        else
            missing.emplace(names[t], t);
    }
    for (int id = 1; id < rules.nodeCount() && !missing.empty(); ++id) {
        const std::vector<std::string> keys = rules.attributeNames(id);
        const std::vector<std::string> values = rules.attributeValues(id);
        const std::string *type = nullptr, *name = nullptr, *value = nullptr;
        for (size_t k = 0; k < keys.size() && k < values.size(); ++k) {
            if (keys[k] == "type")
                type = &values[k];
            else if (keys[k] == "name")
                name = &values[k];
            else if (keys[k] == "value")
                value = &values[k];
        }
        if (!type || !name || !value || type->size() != 7)
            continue;
        std::string lower = *type;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        const auto found = missing.find(*name);
        if (lower != "texture" || found == missing.end())
            continue;
        files[found->second] = *value;
        missing.erase(found);
    }
    return files;
}

} // namespace

std::string rulePreviewLandKey(const RulePreviewInput& input) {
    if (!input.grid || !input.rules)
        return {};
    const RuleSet& rules = *input.rules;
    std::string key;
    auto put = [&key](const auto& value) {
        key.append(reinterpret_cast<const char*>(&value), sizeof value);
    };
    auto putText = [&](const std::string& text) {
        put(text.size());
        key += text;
    };
    put(input.grid.get());
    put(input.nodeCountX);
    put(input.nodeCountY);
    put(input.pageWidth);
    put(input.pageHeight);
    put(input.seed);
    put(input.limitSlopes);
    for (const auto& shape : input.shapes) {
        const int32_t rule = shape->ruleIndex();
        if (!terrainrule::hasTerrainSubRules(rules, rule))
            continue;
        ColourlessArchive archive;
        archive.writeObject(shape.get());
        put(archive.bytes().size());
        key.append(reinterpret_cast<const char*>(archive.bytes().data()), archive.bytes().size());
        put(rule);
        for (int k = 0; k < rules.childCount(rule); ++k) {
            const int item = rules.childAt(rule, k);
            const std::vector<std::string> names = rules.attributeNames(item);
            const std::vector<std::string> values = rules.attributeValues(item);
            put(names.size());
            for (size_t n = 0; n < names.size(); ++n) {
                putText(names[n]);
                putText(n < values.size() ? values[n] : std::string());
            }
        }
    }
    return key;
}

bool operator==(const RulePreviewKey& a, const RulePreviewKey& b) {
    return a.grid == b.grid && a.nodeCountX == b.nodeCountX && a.nodeCountY == b.nodeCountY &&
           a.pageWidth == b.pageWidth && a.pageHeight == b.pageHeight && a.seed == b.seed &&
           a.limitSlopes == b.limitSlopes && a.shapes == b.shapes && a.catalogue == b.catalogue &&
           RuleSet::sameRuleTree(a.ruleTree.get(), b.ruleTree.get());
}

RulePreviewKey rulePreviewKey(const RulePreviewInput& input) {
    RulePreviewKey key;
    if (!input.grid || !input.rules)
        return key;
    key.grid = input.grid.get();
    key.nodeCountX = input.nodeCountX;
    key.nodeCountY = input.nodeCountY;
    key.pageWidth = input.pageWidth;
    key.pageHeight = input.pageHeight;
    key.seed = input.seed;
    key.limitSlopes = input.limitSlopes;
    for (const auto& shape : input.shapes) {
        ColourlessArchive archive;
        archive.writeObject(shape.get());
        int32_t rule = shape->ruleIndex();
        archive.int32Field(rule);
        key.shapes.push_back(archive.bytes());
    }
    key.ruleTree = input.rules->copyRuleTree();
    const RuleSet& rules = *input.rules;
    for (int id = 1; id <= rules.objectCount(); ++id) {
        const char* name = rules.objectName(id);
        const char* type = rules.objectType(id);
        key.catalogue += name ? name : "";
        key.catalogue += '\t';
        key.catalogue += type ? type : "";
        key.catalogue += '\n';
    }
    return key;
}

namespace {

// The land cells of a node rectangle within the map, ends excluded.
std::array<int32_t, 4> cellsOf(const NodeRect& nodes, int32_t nodeCountX, int32_t nodeCountY) {
    const double x0 = std::max(std::trunc(nodes.left), 0.0);
    const double x1 = std::min(std::trunc(nodes.right), double(nodeCountX));
    const double y0 = std::max(std::trunc(nodes.bottom), 0.0);
    const double y1 = std::min(std::trunc(nodes.top), double(nodeCountY));
    if (!(x0 < x1) || !(y0 < y1))
        return {0, 0, 0, 0};
    return {int32_t(x0) / 64, int32_t(y0) / 64, (int32_t(x1) + 63) / 64, (int32_t(y1) + 63) / 64};
}

// Marks the cells of r (and margin cells around them) in dirty.
void markCells(std::vector<char>& dirty, int32_t cellsX, int32_t cellsY,
               const std::array<int32_t, 4>& r, int32_t margin = 0) {
    if (r[0] >= r[2] || r[1] >= r[3])
        return;
    for (int32_t cy = std::max(r[1] - margin, 0); cy < std::min(r[3] + margin, cellsY); ++cy)
        for (int32_t cx = std::max(r[0] - margin, 0); cx < std::min(r[2] + margin, cellsX); ++cx)
            dirty[size_t(cy) * size_t(cellsX) + size_t(cx)] = 1;
}

// Whether a later run may take cells over from input.earlier: it is whole,
// kept its cells and ran over the same grid, map, page, seed, rules and
// catalogue (the shapes may differ).
bool earlierCellsServe(const RulePreviewInput& input, const RulePreviewKey& key) {
    const RulePreview* earlier = input.earlier.get();
    if (!earlier || !input.earlierKey || earlier->cancelled || !earlier->cells ||
        earlier->nodeCountX != input.nodeCountX || earlier->nodeCountY != input.nodeCountY)
        return false;
    RulePreviewKey same = key;
    same.shapes = input.earlierKey->shapes;
    return same == *input.earlierKey;
}

// Marks the cells whose land differs between a and b, and their neighbours:
// a node's slope reads the nodes next to it.
void markChangedLand(std::vector<char>& dirty, int32_t cellsX, int32_t cellsY, const HeightGrid& a,
                     const HeightGrid& b) {
    if (&a == &b)
        return;
    if (a.columns() != b.columns() || a.rows() != b.rows()) {
        std::fill(dirty.begin(), dirty.end(), 1);
        return;
    }
    for (int32_t cy = 0; cy < cellsY; ++cy) {
        for (int32_t cx = 0; cx < cellsX; ++cx) {
            bool changed = false;
            for (int32_t y = cy * 64; !changed && y < std::min(cy * 64 + 65, a.rows()); ++y)
                for (int32_t x = cx * 64; !changed && x < std::min(cx * 64 + 65, a.columns()); ++x)
                    changed = a.value(x, y) != b.value(x, y);
            if (changed)
                markCells(dirty, cellsX, cellsY, {cx, cy, cx + 1, cy + 1}, 1);
        }
    }
}

} // namespace

RulePreview
computeRulePreview(RulePreviewInput& input, const ProgressCallback& progress,
                   const std::function<void(std::shared_ptr<const RulePreview>)>& partial,
                   int partialIntervalMs) {
    static std::atomic<uint64_t> serials{0};
    RulePreview empty;
    empty.serial = ++serials;
    empty.pageWidth = input.pageWidth;
    empty.pageHeight = input.pageHeight;
    const HeightGrid* grid = input.grid.get();
    RuleSet* rules = input.rules.get();
    if (!grid || !rules || input.nodeCountX <= 0 || input.nodeCountY <= 0)
        return empty;
    const int32_t nodeCountX = input.nodeCountX;
    const int32_t nodeCountY = input.nodeCountY;
    const int32_t cellsX = (nodeCountX + 63) / 64;
    const int32_t cellsY = (nodeCountY + 63) / 64;
    const size_t cellCount = size_t(cellsX) * size_t(cellsY);
    const int32_t squaresX = (nodeCountX + 3) / 4;
    const int32_t squaresY = (nodeCountY + 3) / 4;
    const int64_t shapeCount = int64_t(input.shapes.size());
    using Clock = std::chrono::steady_clock;
    Clock::time_point lastShown = Clock::now();

    // The land takes its shape first, as in the export; the rules then run
    // on the shaped land. An earlier run's land serves when nothing it
    // depends on has changed.
    std::shared_ptr<const HeightGrid> land;
    const std::string landKey = rulePreviewLandKey(input);
    if (!input.reuseLandKey.empty() && input.reuseLandKey == landKey) {
        land = input.reuseLand;
    } else {
        std::vector<const LayoutShape*> shapes;
        for (const auto& shape : input.shapes)
            shapes.push_back(shape.get());
        bool stopped = false;
        const std::vector<TerrainShape> terrain = collectTerrainShapes(
            shapes, input.pageWidth, input.pageHeight, nodeCountX, nodeCountY, *rules,
            [&] { return reportProgress(progress, "rules", 0, shapeCount); }, &stopped);
        if (stopped) {
            empty.cancelled = true;
            return empty;
        }
        land = shapedLand(*grid, *rules, terrain, input.seed, input.limitSlopes);
    }
    const HeightGrid& ground = land ? *land : *grid;

    // Every shape's cells and its place among the shapes applied (a shape
    // without a rule is passed over, as the export passes it over).
    std::vector<std::array<int32_t, 4>> shapeCells(input.shapes.size(), {0, 0, 0, 0});
    std::vector<uint32_t> shapePlaces(input.shapes.size(), 0);
    std::vector<char> applied(input.shapes.size(), 0);
    uint32_t place = 0;
    for (size_t k = 0; k < input.shapes.size(); ++k) {
        bool stopped = false;
        const std::optional<NodeRect> nodes = prepareShapeRule(
            *input.shapes[k], input.pageWidth, input.pageHeight, nodeCountX, nodeCountY, nullptr,
            nullptr, [&] { return reportProgress(progress, "rules", 0, shapeCount); }, &stopped);
        if (stopped) {
            empty.cancelled = true;
            return empty;
        }
        shapePlaces[k] = place;
        if (nodes) {
            shapeCells[k] = cellsOf(*nodes, nodeCountX, nodeCountY);
            applied[k] = 1;
            ++place;
        }
    }
    const RulePreviewKey key = rulePreviewKey(input);
    std::vector<char> dirty(cellCount, 1);
    const RulePreviewCells* earlierCells = nullptr;
    if (earlierCellsServe(input, key)) {
        const RulePreview& earlier = *input.earlier;
        earlierCells = earlier.cells.get();
        std::fill(dirty.begin(), dirty.end(), 0);
        if (earlier.landKey != landKey)
            markChangedLand(dirty, cellsX, cellsY, earlier.land ? *earlier.land : *grid, ground);
        const auto& before = input.earlierKey->shapes;
        const size_t shapes = std::max(before.size(), key.shapes.size());
        for (size_t k = 0; k < shapes; ++k) {
            if (k < before.size() && k < key.shapes.size() && before[k] == key.shapes[k] &&
                k < earlierCells->shapePlaces.size() &&
                earlierCells->shapePlaces[k] == shapePlaces[k])
                continue;
            if (k < earlierCells->shapeCells.size())
                markCells(dirty, cellsX, cellsY, earlierCells->shapeCells[k]);
            if (k < shapeCells.size())
                markCells(dirty, cellsX, cellsY, shapeCells[k]);
        }
    }

    // Names are numbered as met, carrying on the numbering of the cells
    // taken over; squares hold those numbers + 1 until the end.
    NameTable textureNames;
    NameTable typeNames;
    // The objects' patterns, numbered as met, carrying on the numbering of
    // the cells taken over.
    std::vector<PlacementPattern> objectPatterns;
    PatternTable patterns(objectPatterns);
    std::vector<uint16_t> squares(size_t(squaresX) * size_t(squaresY), 0);
    std::vector<std::shared_ptr<RulePreviewCell>> made(cellCount);
    std::vector<std::shared_ptr<const RulePreviewCell>> cells(cellCount);
    if (earlierCells) {
        const RulePreview& earlier = *input.earlier;
        for (const std::string& name : earlierCells->textureNames)
            textureNames.number(name);
        for (const std::string& name : earlierCells->typeNames)
            typeNames.number(name);
        // The objects of the cells taken over keep their pattern numbers.
        patterns.takeOver(earlier.objectPatterns);
        // The earlier squares are numbered by its names in ascending order.
        std::vector<uint16_t> asMet(earlier.textures.size() + 1, 0);
        for (size_t t = 0; t < earlier.textures.size(); ++t)
            asMet[t + 1] = uint16_t(textureNames.number(earlier.textures[t]) + 1);
        for (size_t q = 0; q < squares.size() && q < earlier.squares.size(); ++q)
            squares[q] = earlier.squares[q] < asMet.size() ? asMet[earlier.squares[q]] : 0;
        for (size_t c = 0; c < cellCount; ++c) {
            if (!dirty[c]) {
                cells[c] = earlierCells->cells[c];
                continue;
            }
            // A cell worked out again starts bare.
            const int32_t cx = int32_t(c % size_t(cellsX)), cy = int32_t(c / size_t(cellsX));
            for (int32_t b = cy * 16; b < std::min(cy * 16 + 16, squaresY); ++b)
                std::fill(squares.begin() + b * squaresX + cx * 16,
                          squares.begin() + b * squaresX + std::min(cx * 16 + 16, squaresX), 0);
        }
    }

    // The type of each object name, numbered as met.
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

    // What is known so far, as it is to be shown: the cells' objects in
    // cell order, names in ascending order, only those still placed.
    auto assemble = [&](bool whole) {
        RulePreview out;
        out.serial = ++serials;
        out.pageWidth = input.pageWidth;
        out.pageHeight = input.pageHeight;
        out.nodeCountX = nodeCountX;
        out.nodeCountY = nodeCountY;
        out.squaresX = squaresX;
        out.squaresY = squaresY;
        out.squares = squares;
        out.land = land;
        out.landKey = landKey;
        out.cancelled = !whole;
        std::vector<char> textureUsed(textureNames.names().size(), 0);
        std::vector<char> typeUsed(typeNames.names().size(), 0);
        size_t objects = 0;
        for (size_t c = 0; c < cellCount; ++c) {
            const RulePreviewCell* cell = made[c] ? made[c].get() : cells[c].get();
            if (cell)
                objects += cell->objects.size();
        }
        out.objects.reserve(objects);
        for (size_t k = 0; k < input.shapes.size(); ++k)
            if (applied[k])
                out.counts[input.shapes[k]->ruleIndex()];
        for (size_t c = 0; c < cellCount; ++c) {
            const RulePreviewCell* cell = made[c] ? made[c].get() : cells[c].get();
            if (!cell)
                continue;
            for (const RulePreview::Object& object : cell->objects) {
                out.objects.push_back(object);
                typeUsed[object.type] = 1;
            }
            for (uint16_t t : cell->textures)
                textureUsed[t] = 1;
            for (const auto& [rule, count] : cell->counts) {
                RulePreview::RuleCount& total = out.counts[rule];
                total.textures += count.textures;
                total.objects += count.objects;
            }
        }
        std::vector<uint16_t> placeOf;
        out.textures = textureNames.sorted(textureUsed, placeOf);
        for (uint16_t& square : out.squares)
            if (square != 0)
                square = uint16_t(placeOf[square - 1] + 1);
        out.objectTypes = typeNames.sorted(typeUsed, placeOf);
        out.textureFiles = textureFilesOf(*rules, out.textures);
        out.objectPatterns = objectPatterns;
        for (RulePreview::Object& object : out.objects)
            object.type = placeOf[object.type];
        return out;
    };

    // The placements of a cell are recorded as they are made and filed into
    // the cell's entry when its cell is done.
    PlacementStore store(nodeCountX, nodeCountY);
    std::vector<PlacementStore::Recorded> recorded;
    store.recordInto(&recorded);
    std::vector<int32_t> numberOf;  // by pattern number: name number, -1 unknown
    std::vector<int32_t> patternOf; // by pattern number: number in the table, -1 unknown
    int32_t currentRule = 0;
    int64_t cellsComputed = 0;
    auto fileCell = [&](int32_t cx, int32_t cy) {
        const size_t c = size_t(cy) * size_t(cellsX) + size_t(cx);
        std::shared_ptr<RulePreviewCell>& cell = made[c];
        if (!cell)
            cell = std::make_shared<RulePreviewCell>();
        if (recorded.empty())
            return;
        RulePreview::RuleCount* count = nullptr;
        for (auto& [rule, n] : cell->counts)
            if (rule == currentRule)
                count = &n;
        if (!count)
            count = &cell->counts.emplace_back(currentRule, RulePreview::RuleCount{}).second;
        for (const PlacementStore::Recorded& placed : recorded) {
            if (placed.pattern >= numberOf.size()) {
                numberOf.resize(placed.pattern + 1, -1);
                patternOf.resize(placed.pattern + 1, -1);
            }
            const PlacementPattern& pattern = store.pattern(placed.pattern);
            int32_t& number = numberOf[placed.pattern];
            if (number < 0)
                number =
                    pattern.isTexture() ? textureNames.number(pattern.name) : typeOf(pattern.name);
            if (pattern.isTexture()) {
                ++count->textures;
                const size_t i = size_t(placed.X * (64.0 / 8192.0));
                const size_t j = size_t(placed.Y * (64.0 / 8192.0));
                squares[(j / 4) * size_t(squaresX) + i / 4] = uint16_t(number + 1);
                if (std::find(cell->textures.begin(), cell->textures.end(), uint16_t(number)) ==
                    cell->textures.end())
                    cell->textures.push_back(uint16_t(number));
            } else {
                ++count->objects;
                int32_t& inTable = patternOf[placed.pattern];
                if (inTable < 0)
                    inTable = patterns.number(pattern);
                cell->objects.push_back({placed.X, placed.Y, uint16_t(number), uint16_t(inTable)});
            }
        }
        recorded.clear();
    };

    // The cells on screen first, then the rest; over each cell every shape
    // that reaches it, in order.
    std::vector<char> visible(cellCount, 0);
    markCells(visible, cellsX, cellsY,
              {input.visibleCellX0, input.visibleCellY0, input.visibleCellX1, input.visibleCellY1});
    bool cancelled = false;
    for (int pass = 0; pass < 2 && !cancelled; ++pass) {
        auto inPass = [&](size_t c) { return dirty[c] && bool(visible[c]) == (pass == 0); };
        bool any = false;
        for (size_t c = 0; c < cellCount && !any; ++c)
            any = inPass(c);
        if (!any)
            continue;
        for (size_t k = 0; k < input.shapes.size(); ++k) {
            const auto& r = shapeCells[k];
            RuleSet::CellRun run;
            run.seed = input.seed;
            run.shape = shapePlaces[k];
            for (int32_t cx = r[0]; cx < r[2]; ++cx)
                for (int32_t cy = r[1]; cy < r[3]; ++cy)
                    if (inPass(size_t(cy) * size_t(cellsX) + size_t(cx)))
                        run.cells.emplace_back(cx, cy);
            if (run.cells.empty())
                continue;
            const LayoutShape& shape = *input.shapes[k];
            // The mask is made only over the cells of this pass: the cells
            // on screen come first without the whole shape's mask.
            NodeRect window{double(r[2]) * 64.0, double(r[1]) * 64.0, double(r[0]) * 64.0,
                            double(r[3]) * 64.0};
            for (const auto& [cx, cy] : run.cells) {
                window.left = std::min(window.left, double(cx) * 64.0);
                window.right = std::max(window.right, double(cx + 1) * 64.0);
                window.bottom = std::min(window.bottom, double(cy) * 64.0);
                window.top = std::max(window.top, double(cy + 1) * 64.0);
            }
            std::pair<int32_t, int32_t> maskOrigin{0, 0};
            // A long outline or scribble takes a while to turn into a mask:
            // a newer run or a closing window must not wait for it.
            bool stopped = false;
            const std::optional<NodeRect> nodes = prepareShapeRuleWithin(
                shape, input.pageWidth, input.pageHeight, nodeCountX, nodeCountY, *rules, window,
                maskOrigin,
                [&] { return reportProgress(progress, "rules", int64_t(k), shapeCount); },
                &stopped);
            if (stopped) {
                cancelled = true;
                break;
            }
            if (!nodes)
                continue;
            currentRule = shape.ruleIndex();
            run.cellDone = fileCell;
            if (!MapGenerator::applyRuleTo(*rules, ground, store, run, nodeCountX, nodeCountY,
                                           currentRule, nodes->left, nodes->top, nodes->right,
                                           nodes->bottom, progress, maskOrigin)) {
                cancelled = true;
                break;
            }
            if (partial && (pass == 1 || k + 1 < input.shapes.size()) &&
                Clock::now() - lastShown >= std::chrono::milliseconds(partialIntervalMs)) {
                partial(std::make_shared<RulePreview>(assemble(false)));
                lastShown = Clock::now();
            }
        }
        for (size_t c = 0; c < cellCount; ++c)
            cellsComputed += inPass(c) ? 1 : 0;
        // The cells on screen are known: they are shown while the rest are
        // worked out.
        if (pass == 0 && partial && !cancelled) {
            bool more = false;
            for (size_t c = 0; c < cellCount && !more; ++c)
                more = dirty[c] && !visible[c];
            if (more) {
                partial(std::make_shared<RulePreview>(assemble(false)));
                lastShown = Clock::now();
            }
        }
    }

    RulePreview preview = assemble(!cancelled);
    preview.cellsComputed = cellsComputed;
    if (cancelled)
        return preview;
    // The cells are kept for the next run unless their objects would take
    // too much memory (the squares are the preview's own).
    constexpr size_t kMaxCellObjects = (size_t(256) << 20) / sizeof(RulePreview::Object);
    if (preview.objects.size() <= kMaxCellObjects) {
        auto kept = std::make_shared<RulePreviewCells>();
        kept->cellsX = cellsX;
        kept->cellsY = cellsY;
        kept->cells.resize(cellCount);
        for (size_t c = 0; c < cellCount; ++c)
            kept->cells[c] = made[c] ? std::shared_ptr<const RulePreviewCell>(std::move(made[c]))
                                     : std::move(cells[c]);
        kept->textureNames = textureNames.names();
        kept->typeNames = typeNames.names();
        kept->shapeCells = std::move(shapeCells);
        kept->shapePlaces = std::move(shapePlaces);
        preview.cells = std::move(kept);
    }
    return preview;
}
