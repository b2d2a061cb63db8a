#pragma once

// The road of exporting a layout, taken by Export Map in the window and by
// `vekr-cli export LAYOUT.lay` alike: where the layout's elevation map is,
// whether the settings the layout brings can be used, which rule each shape
// carries, and the application of those rules to the map generator. Each
// front end reads its files and writes the plug-in in its own way around
// these steps; between them the two give the same plug-in for one layout.

#include <functional>
#include <string>
#include <vector>

class LayoutDocument;
class LogSink;
class MapGenerator;
class RuleSet;

namespace layoutexport {

/// The elevation map a layout names: its stored name, looked up in the
/// layout file's folder unless it is absolute. Empty when the layout names
/// no map.
std::string mapPathOf(const LayoutDocument& layout, const std::string& layoutPath);

/// Why the import settings a layout brings cannot be used: a cell count or
/// height outside the Import Settings ranges. Empty when they can.
std::string settingsFault(const LayoutDocument& layout);

/// One shape whose stored rule number and rule name did not agree.
struct Relink {
    int shape = 0;             ///< 1-based place of the shape in the layout
    int storedRule = 0;        ///< the rule number the layout stored
    std::string name;          ///< the rule name the shape carries
    int rule = 0;              ///< the rule of that name now, 0 when none (detached)
    bool storedExists = false; ///< whether the stored number names a rule
};

/// Gives every shape the rule its name names, as the rule tree is now: a
/// rule file saved since the layout was linked may have moved the numbers.
/// A shape whose name names no rule is detached, so that no shape is ever
/// applied a rule other than the one it names. Returns what changed.
std::vector<Relink> relinkShapes(LayoutDocument& layout, const RuleSet& rules);

/// A warning line for a change of relinkShapes, naming the rule file.
std::string describe(const Relink& change, const std::string& rulesFile);

/// Called with the shapes looked at so far and in all; false stops.
using ApplyProgress = std::function<bool(long long done, long long total)>;

/// Applies the rule of every linked shape to the map generator, in the
/// layout's order, logging the "OBJECT rule" lines. False when progress
/// stopped it: the placements made so far are dropped.
bool applyRules(const LayoutDocument& layout, MapGenerator& map, LogSink* log,
                const ApplyProgress& progress = {});

} // namespace layoutexport
