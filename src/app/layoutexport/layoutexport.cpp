/*
 * Implements the export steps shared by the window and the command-line tool. It finds the
 * layout's elevation map relative to the layout file and checks the layout's settings against the
 * import ranges. It links each shape to the rule its name names and reports every shape whose rule
 * number changed. It applies the rules to the generator and drops the placements when progress
 * asks to stop.
 */
#include "app/layoutexport/layoutexport.h"

#include "app/common/importranges.h"
#include "generator/mapgenerator.h"
#include "layout/model/layoutdocument.h"
#include "layout/rules/ruleapplication.h"
#include "layout/rules/rulelinker.h"
#include "rules/rulelookup.h"

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace layoutexport {

// A relative map name is joined to the layout's folder: "h.png" in "maps/a.lay" gives
// "maps/h.png".
std::string mapPathOf(const LayoutDocument& layout, const std::string& layoutPath) {
    if (layout.mapFile().empty())
        return {};
    fs::path map(layout.mapFile());
    if (map.is_relative())
        map = fs::path(layoutPath).parent_path() / map;
    return map.string();
}

std::string settingsFault(const LayoutDocument& layout) {
    const LayoutSettings& s = layout.settings();
    return importranges::settingsFault(s.cellsX, s.cellsY, s.baseHeight, s.maxHeight());
}

std::vector<Relink> relinkShapes(LayoutDocument& layout, const RuleSet& rules) {
    std::vector<Relink> before;
    before.reserve(size_t(layout.objectCount()));
    // Snapshots every shape before relinking, numbering shapes from 1 in layout order; rule stays
    // 0 until a change is found.
    for (const auto& shape : layout.objects())
        before.push_back(Relink{int(before.size()) + 1, shape->ruleIndex(), shape->ruleName(), 0,
                                isTopLevelRule(rules, shape->ruleIndex())});
    RuleLinker::relinkByName(layout, rules);
    std::vector<Relink> changes;
    // Snapshot and shapes are paired by position.
    for (size_t i = 0; i < before.size(); ++i) {
        const int now = layout.objects()[i]->ruleIndex();
        if (now == before[i].storedRule)
            continue;
        Relink change = before[i];
        // A negative index is reported as 0, which describe reads as no rule.
        change.rule = std::max(now, 0);
        changes.push_back(std::move(change));
    }
    return changes;
}

std::string describe(const Relink& change, const std::string& rulesFile) {
    const std::string shape = "Warning: shape " + std::to_string(change.shape) + " carries rule " +
                              std::to_string(change.storedRule);
    // A positive rule means the name found a rule under another number.
    if (change.rule > 0)
        return shape + " but names \"" + change.name + "\", which is rule " +
               std::to_string(change.rule) + " in " + rulesFile + "; it takes the rule of its name";
    // Otherwise the shape places nothing: either its stored number named no rule, or that rule
    // exists but its name does not.
    if (!change.storedExists)
        return shape + " (" + change.name + "), which " + rulesFile +
               " does not hold; it places nothing";
    return shape + " but names \"" + change.name + "\", a rule " + rulesFile +
           " does not hold; it places nothing";
}

bool applyRules(const LayoutDocument& layout, MapGenerator& map, LogSink* log,
                const ApplyProgress& progress) {
    bool stopped = false;
    // Once progress returns false it is not asked again.
    applyLayoutRules(layout, map, log, [&](int64_t done, int64_t total) {
        if (!stopped && progress && !progress(done, total))
            stopped = true;
    });
    if (stopped)
        map.resetPlacementStore();
    return !stopped;
}

} // namespace layoutexport
