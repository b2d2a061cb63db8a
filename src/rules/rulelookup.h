#pragma once

#include <string>

class RuleSet;

/// The id of the ruledata node, the parent of every top-level rule; 0
/// without a rule document.
int ruleDataId(RuleSet& rules);

/// Whether id names a top-level rule (not the ruledata node, not a
/// sub-rule).
bool isTopLevelRule(const RuleSet& rules, int id);

/// The first top-level rule named name, in the tree as it is now (renamed
/// and new rules included); 0 when none.
int ruleByName(RuleSet& rules, const std::string& name);

/// A top-level rule given by its id as a whole number or by its name (as
/// vekr-cli export --apply takes it); 0 when the text names none.
int resolveRule(RuleSet& rules, const std::string& nameOrId);
