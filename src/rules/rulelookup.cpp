#include "rules/rulelookup.h"

#include "rules/ruleset.h"

#include <charconv>

int ruleDataId(RuleSet& rules) {
    const int saved = rules.currentRule();
    rules.resetCurrentRule();
    const int id = rules.currentRule();
    rules.setCurrentRule(saved);
    return id;
}

bool isTopLevelRule(const RuleSet& rules, int id) {
    return id > 0 && id < rules.nodeCount() && rules.levelOf(id) == 0;
}

int ruleByName(RuleSet& rules, const std::string& name) {
    const int root = ruleDataId(rules);
    if (!root || name.empty())
        return 0;
    const int count = rules.childCount(root);
    for (int k = 0; k < count; ++k) {
        const int rule = rules.childAt(root, k);
        const char* ruleName = rules.ruleName(rule);
        if (ruleName && name == ruleName)
            return rule;
    }
    return 0;
}

int resolveRule(RuleSet& rules, const std::string& nameOrId) {
    int id = 0;
    const char* end = nameOrId.data() + nameOrId.size();
    const auto result = std::from_chars(nameOrId.data(), end, id);
    if (!nameOrId.empty() && result.ec == std::errc() && result.ptr == end)
        return isTopLevelRule(rules, id) ? id : 0;
    return ruleByName(rules, nameOrId);
}
