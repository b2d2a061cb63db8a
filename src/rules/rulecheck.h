#pragma once

#include <cstddef>
#include <string>
#include <vector>

class RuleSet;

/// What a sub-rule read from a rule file may hold. Names and values end up in
/// the plug-in as record IDs and file paths, and every placement carries a
/// copy of both, so their length is bounded; numbers beyond any use (or
/// infinite, or not a number) would place objects nowhere the game can show.
namespace rulelimits {

/// A sub-rule's name becomes a record ID (LTEX or STAT, and every reference's
/// NAME): the game keeps IDs in 32 bytes with their terminator.
constexpr size_t kNameLength = 31;
/// A sub-rule's value is a texture or model path, kept by the game in a path
/// buffer of 256 bytes with the terminator.
constexpr size_t kValueLength = 255;
/// spacing, scale, fuzz, rotationX, rotationY, rotationZ and zadjust read as
/// numbers from -kNumberLimit to kNumberLimit: a million game units is more
/// than 120 cells, a million degrees thousands of turns.
constexpr int kNumberLimit = 1000000;

/// The number attributes of an object sub-rule, in the order they are checked.
extern const char* const kNumberAttributes[7];

/// The reason a sub-rule with these attributes cannot be used ("zadjust
/// '1e39' is not a number from -1000000 to 1000000"), or an empty text when it
/// can. The number attributes of a texture sub-rule are never read and not
/// checked.
std::string checkSubRule(const std::vector<std::string>& names,
                         const std::vector<std::string>& values);

/// The text read as a number from its start, the way rule execution reads
/// it; false when it begins with a number that is not finite or lies outside
/// the range above. Text that does not begin with a number reads as 0.
bool numberWithinRange(const std::string& text);

/// The text, cut to at most 40 characters with "..." for messages.
std::string shortened(const std::string& text);

/// Where a sub-rule stands, for messages: "rule 'Forest', sub-rule 'tree'",
/// a missing name given by the position from 1 ("sub-rule 2 (without a
/// name)").
std::string subRuleLabel(const char* ruleName, int rulePosition, const char* subRuleName,
                         int subRulePosition);

} // namespace rulelimits

/// What would draw a warning when the rule runs, one text per warning in
/// sub-rule order: a condition that does not compile or reads differently
/// from how it looks (conditionWarning), and a sub-rule name the object
/// catalogue does not hold. Each reads
///   rule "Forest", sub-rule "tree": condition "..." does not compile: ...
/// Sub-rules without a condition attribute have no condition warning. Empty
/// for a rule id that is no rule.
std::vector<std::string> ruleWarnings(const RuleSet& rules, int rule);
