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
#include <atomic>
#include <cctype>
#include <chrono>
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

// What a run collects: the preview with names numbered as first met, until
// they are put in ascending order.
struct Collected {
    RulePreview preview;
    NameTable textureNames;
    NameTable typeNames;

    // The preview as it is to be shown: texture entries and object types
    // numbered by the names in ascending order.
    void sortNames(RulePreview& out) const {
        std::vector<uint16_t> placeOf;
        out.textures = textureNames.sorted(placeOf);
        for (uint16_t& square : out.squares)
            if (square != 0)
                square = uint16_t(placeOf[square - 1] + 1);
        out.objectTypes = typeNames.sorted(placeOf);
        for (RulePreview::Object& object : out.objects)
            object.type = placeOf[object.type];
    }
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

// How many first shapes of input a run can take over from input.earlier:
// none unless the earlier run is whole, kept its steps and ran over the same
// land (landKey), grid, map, seed, rules and catalogue; then the shapes up
// to the first that differs. All of them when every shape is the same.
size_t reusableShapes(const RulePreviewInput& input, const std::string& landKey) {
    const RulePreview* earlier = input.earlier.get();
    const RulePreviewKey* earlierKey = input.earlierKey.get();
    if (!earlier || !earlierKey || earlier->cancelled || !earlier->steps ||
        earlier->landKey != landKey)
        return 0;
    RulePreviewKey key = rulePreviewKey(input);
    const size_t same = size_t(std::mismatch(key.shapes.begin(), key.shapes.end(),
                                             earlierKey->shapes.begin(), earlierKey->shapes.end())
                                   .first -
                               key.shapes.begin());
    // Everything but the shapes must be the same.
    key.shapes = earlierKey->shapes;
    if (!(key == *earlierKey))
        return 0;
    return std::min(same, earlier->steps->shapes.size());
}

} // namespace

RulePreview
computeRulePreview(RulePreviewInput& input, const ProgressCallback& progress,
                   const std::function<void(std::shared_ptr<const RulePreview>)>& partial,
                   int partialIntervalMs) {
    static std::atomic<uint64_t> serials{0};
    Collected collected;
    RulePreview& preview = collected.preview;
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
    std::unordered_map<std::string, uint16_t> typeOfObject;
    auto typeOf = [&](const std::string& name) {
        const auto found = typeOfObject.find(name);
        if (found != typeOfObject.end())
            return found->second;
        const char* type = rules->objectType(rules->objectIdByName(name.c_str()));
        const uint16_t n = collected.typeNames.number(type ? type : "");
        typeOfObject.emplace(name, n);
        return n;
    };

    const int64_t shapeCount = int64_t(input.shapes.size());
    int64_t done = 0;
    using Clock = std::chrono::steady_clock;
    Clock::time_point lastShown = Clock::now();

    // The land takes its shape first, as in the export; the rules then run
    // on the shaped land. An earlier run's land serves when nothing it
    // depends on has changed.
    preview.landKey = rulePreviewLandKey(input);
    if (!input.reuseLandKey.empty() && input.reuseLandKey == preview.landKey) {
        preview.land = input.reuseLand;
        if (preview.land)
            grid = preview.land.get();
    } else {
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

    PatternTable patterns(preview.objectPatterns);

    // One generator for the whole run, as the export draws every shape's
    // random values from one sequence.
    RandomGenerator random(input.seed);
    auto steps = std::make_shared<RulePreviewSteps>();
    // Beyond this many squares painted in all, a run keeps no steps.
    constexpr size_t kMaxStepSquares = size_t(1) << 25;
    size_t stepSquares = 0;
    bool keepSteps = true;

    // The first shapes of an earlier run over the same land, rules, seed and
    // map: what they added is taken over.
    const size_t reused = reusableShapes(input, preview.landKey);
    if (reused > 0) {
        const RulePreview& earlier = *input.earlier;
        const RulePreviewSteps& earlierSteps = *earlier.steps;
        const RulePreviewStep& last = *earlierSteps.shapes[reused - 1];
        for (size_t n = 0; n < last.textureNamesEnd; ++n)
            collected.textureNames.number(earlierSteps.textureNames[n]);
        for (size_t n = 0; n < last.typeNamesEnd; ++n)
            collected.typeNames.number(earlierSteps.typeNames[n]);
        // The earlier preview numbers types in ascending order; the run
        // numbers them as met. Only the types met by the shapes taken over
        // count: no object of theirs has another.
        std::unordered_map<std::string, uint16_t> metBefore;
        for (size_t n = 0; n < last.typeNamesEnd; ++n)
            metBefore.emplace(earlierSteps.typeNames[n], uint16_t(n));
        std::vector<uint16_t> typeAsMet(earlier.objectTypes.size(), 0);
        for (size_t t = 0; t < earlier.objectTypes.size(); ++t) {
            const auto found = metBefore.find(earlier.objectTypes[t]);
            if (found != metBefore.end())
                typeAsMet[t] = found->second;
        }
        // Their objects keep their pattern numbers.
        patterns.takeOver(earlier.objectPatterns);
        preview.objects.reserve(earlier.objects.size());
        for (size_t n = 0; n < last.objectsEnd; ++n) {
            RulePreview::Object object = earlier.objects[n];
            object.type = typeAsMet[object.type];
            preview.objects.push_back(object);
        }
        for (size_t k = 0; k < reused; ++k) {
            const RulePreviewStep& step = *earlierSteps.shapes[k];
            if (step.applied) {
                RulePreview::RuleCount& count = preview.counts[step.rule];
                count.textures += step.count.textures;
                count.objects += step.count.objects;
            }
            for (const auto& [square, texture] : step.painted)
                preview.squares[square] = texture;
            stepSquares += step.painted.size();
            steps->shapes.push_back(earlierSteps.shapes[k]);
        }
        random.reset(last.randomState);
        done = int64_t(reused);
    }

    for (size_t k = reused; k < input.shapes.size(); ++k) {
        const auto& shape = input.shapes[k];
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
        auto step = std::make_shared<RulePreviewStep>();
        step->rule = shape->ruleIndex();
        step->applied = bool(nodes);
        if (!nodes) {
            step->randomState = random.state();
            step->objectsEnd = preview.objects.size();
            step->textureNamesEnd = collected.textureNames.names().size();
            step->typeNamesEnd = collected.typeNames.names().size();
            steps->shapes.push_back(std::move(step));
            continue;
        }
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
        const RulePreview::RuleCount countBefore = count;
        // A store keeps one pattern per sub-rule: its name is looked up once,
        // not once per placement. Texture entries are first-met numbers + 1,
        // object entries first-met type numbers.
        std::unordered_map<const PlacementPattern*, uint16_t> numberOf;
        const PlacementPattern* lastPattern = nullptr;
        uint16_t lastNumber = 0;
        auto numberOfPattern = [&](const PlacementPattern* p) {
            if (p == lastPattern)
                return lastNumber;
            auto found = numberOf.find(p);
            if (found == numberOf.end())
                found = numberOf
                            .emplace(p, p->isTexture()
                                            ? uint16_t(collected.textureNames.number(p->name) + 1)
                                            : typeOf(p->name))
                            .first;
            lastPattern = p;
            lastNumber = found->second;
            return lastNumber;
        };
        // An object's pattern in the preview's table, the same way.
        std::unordered_map<const PlacementPattern*, uint16_t> patternNumberOf;
        const PlacementPattern* lastObjectPattern = nullptr;
        uint16_t lastPatternNumber = RulePreview::Object::kNoPattern;
        auto patternOf = [&](const PlacementPattern* p) {
            if (p != lastObjectPattern) {
                auto found = patternNumberOf.find(p);
                if (found == patternNumberOf.end())
                    found = patternNumberOf.emplace(p, patterns.number(*p)).first;
                lastObjectPattern = p;
                lastPatternNumber = found->second;
            }
            return lastPatternNumber;
        };
        uint16_t* squares = preview.squares.data();
        const size_t squaresX = size_t(preview.squaresX);
        store.forEachList(0, 0, input.nodeCountX, input.nodeCountY,
                          [&](int32_t i, int32_t j, const NodeList& list) {
                              list.forEach([&](const PlacementRef& placed) {
                                  const uint16_t number = numberOfPattern(placed.pattern);
                                  if (placed.pattern->isTexture()) {
                                      ++count.textures;
                                      const size_t square =
                                          size_t(j / 4) * squaresX + size_t(i / 4);
                                      squares[square] = number;
                                      if (keepSteps)
                                          step->painted.emplace_back(uint32_t(square), number);
                                  } else {
                                      ++count.objects;
                                      preview.objects.push_back(
                                          {placed.X, placed.Y, number, patternOf(placed.pattern)});
                                  }
                              });
                          });
        if (!finished) {
            preview.cancelled = true;
            break;
        }
        step->count.textures = count.textures - countBefore.textures;
        step->count.objects = count.objects - countBefore.objects;
        step->randomState = random.state();
        step->objectsEnd = preview.objects.size();
        step->textureNamesEnd = collected.textureNames.names().size();
        step->typeNamesEnd = collected.typeNames.names().size();
        stepSquares += step->painted.size();
        steps->shapes.push_back(std::move(step));
        if (keepSteps && stepSquares > kMaxStepSquares) {
            // Too many to keep: what the shapes so far painted goes now,
            // not at the end of the run.
            keepSteps = false;
            steps->shapes.clear();
            steps->shapes.shrink_to_fit();
        }
        // What is known so far, shown while the rest is worked out.
        if (partial && done < shapeCount &&
            Clock::now() - lastShown >= std::chrono::milliseconds(partialIntervalMs)) {
            auto soFar = std::make_shared<RulePreview>(preview);
            soFar->cancelled = true;
            soFar->serial = ++serials;
            collected.sortNames(*soFar);
            soFar->textureFiles = textureFilesOf(*rules, soFar->textures);
            partial(std::move(soFar));
            lastShown = Clock::now();
        }
    }

    if (!preview.cancelled && keepSteps) {
        steps->textureNames = collected.textureNames.names();
        steps->typeNames = collected.typeNames.names();
        preview.steps = std::move(steps);
    }
    collected.sortNames(preview);
    preview.textureFiles = textureFilesOf(*rules, preview.textures);
    return std::move(preview);
}
