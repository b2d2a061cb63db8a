#pragma once

#include <optional>
#include <string>
#include <vector>

class RuleSet;

/// A terrain sub-rule: an item of type "Terrain" that shapes the land under
/// its shape instead of painting it or placing objects. Its attributes:
///
/// - shaping: flatten, raise, lower, road or river;
/// - level: flatten: a height, "mean" or "median" (of the land under the
///   shape); river: an absolute height for the bed (instead of depth); the
///   other shapings ignore it;
/// - amount: raise and lower: the height added or taken away;
/// - falloff: the band of land nodes outside the shaped land over which the
///   heights blend back into the land (the banks of a road or a river);
/// - width: road and river: the width across their centre line, in nodes;
/// - maxgrade: road: the steepest grade along its centre line, in percent
///   (rise over run in game units);
/// - depth: river: how far the bed lies below its banks;
/// - downhill: river: "1" keeps the bed from rising anywhere downstream
///   (the direction the line was drawn in).
///
/// Heights, amounts and depths are in height units (8 game units), the unit
/// of NodeHeight in conditions. The condition holds node by node, as for
/// any sub-rule: a node where it does not hold keeps its height.
struct TerrainOperation {
    enum class Kind { Flatten, Raise, Lower, Road, River };
    enum class Level { Given, Mean, Median };

    Kind kind = Kind::Flatten;
    Level level = Level::Given;
    bool hasLevel = false; ///< a river whose bed lies at height
    double height = 0.0;   ///< flatten's or the river bed's level, when given
    double amount = 0.0;
    double falloff = 0.0;
    double width = 1.0;
    double maxGrade = 10.0;
    double depth = 0.0;
    bool downhill = true;
    std::string condition; ///< empty: everywhere

    friend bool operator==(const TerrainOperation&, const TerrainOperation&) = default;
};

namespace terrainrule {

/// The sub-rule type of terrain sub-rules.
inline constexpr const char* kType = "Terrain";

/// Ranges of the number attributes: heights and amounts in height units
/// (the land holds heights from -32768 to 32767), bands and widths in land
/// nodes (256 nodes are four cells), grades in percent.
inline constexpr double kHeightLimit = 32767.0;
inline constexpr double kBandLimit = 256.0;
inline constexpr double kWidthMin = 1.0;
inline constexpr double kGradeLimit = 100.0;

/// The shaping kinds as written, in the order of TerrainOperation::Kind.
extern const char* const kKinds[5];

/// Whether a sub-rule type names a terrain sub-rule (in any case).
bool isTerrainType(const char* type);

/// Reads a terrain sub-rule's attributes. The reason it cannot be used goes
/// to *error ("shaping 'tilt' is none of flatten, raise, lower, road,
/// river"); a missing attribute takes its default.
std::optional<TerrainOperation> readOperation(const std::vector<std::string>& names,
                                              const std::vector<std::string>& values,
                                              std::string* error = nullptr);

/// Whether the sub-rule item of rules is a terrain sub-rule.
bool isTerrainSubRule(const RuleSet& rules, int item);
/// Whether the rule has at least one terrain sub-rule.
bool hasTerrainSubRules(const RuleSet& rules, int rule);

} // namespace terrainrule
