/*
 * Checks a rule's sub-rules before they are used. checkSubRule finds the first type attribute and
 * lets terrainrule check a terrain sub-rule's own numbers. It then bounds the length of every
 * sub-rule's name and value, and tests each number attribute of an object sub-rule with
 * numberWithinRange, returning the first problem as a message. ruleWarnings walks the sub-rules of
 * one top-level rule and gathers their condition warnings and names the object catalogue lacks.
 * shortened and subRuleLabel build the texts these messages quote.
 */
#include "rules/rulecheck.h"
#include "rules/conditionlint.h"
#include "rules/ruleset.h"
#include "rules/terrainrule.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <strings.h>

namespace rulelimits {

const char* const kNumberAttributes[7] = {"spacing",   "scale",     "fuzz",   "rotationX",
                                          "rotationY", "rotationZ", "zadjust"};

namespace {

// Only ASCII letters fold to lower case, and other bytes must match exactly; texts of different
// lengths are unequal before any byte is compared.
bool equalsIgnoringCase(const std::string& a, const char* b) {
    const size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (size_t k = 0; k < n; ++k) {
        char ca = a[k] >= 'A' && a[k] <= 'Z' ? static_cast<char>(a[k] - 'A' + 'a') : a[k];
        char cb = b[k] >= 'A' && b[k] <= 'Z' ? static_cast<char>(b[k] - 'A' + 'a') : b[k];
        if (ca != cb)
            return false;
    }
    return true;
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

} // namespace

bool numberWithinRange(const std::string& text) {
    const char* begin = text.c_str();
    const char* end = begin + text.size();
    // from_chars takes neither leading white space nor a plus sign, so both are skipped first: "
    // +12" reads as 12.
    while (begin < end && isSpace(*begin))
        ++begin;
    if (begin < end && *begin == '+')
        ++begin;
    double value = 0.0;
    const auto result = std::from_chars(begin, end, value, std::chars_format::general);
    if (result.ec == std::errc::invalid_argument)
        return true; // not a number at all: reads as 0
    if (result.ec != std::errc())
        return false; // beyond the range of a double
    // The general format also parses "inf" and "nan", which isfinite turns away; 1000000 passes
    // and 1000001 does not.
    return std::isfinite(value) && std::fabs(value) <= double(kNumberLimit);
}

std::string shortened(const std::string& text) {
    constexpr size_t kShown = 40;
    // Three of the 40 characters go to the dots: a 50-character text becomes its first 37
    // characters followed by "...".
    return text.size() <= kShown ? text : text.substr(0, kShown - 3) + "...";
}

std::string subRuleLabel(const char* ruleName, int rulePosition, const char* subRuleName,
                         int subRulePosition) {
    // A null name falls back to the position, so rule 3 without a name reads "rule 3 (without a
    // name)".
    auto label = [](const char* name, const char* what, int position) {
        return name ? std::string(what) + " '" + shortened(name) + "'"
                    : std::string(what) + " " + std::to_string(position) + " (without a name)";
    };
    return label(ruleName, "rule", rulePosition) + ", " +
           label(subRuleName, "sub-rule", subRulePosition);
}

std::string checkSubRule(const std::vector<std::string>& names,
                         const std::vector<std::string>& values) {
    // Names and values pair up only as far as the shorter list reaches; a trailing unpaired entry
    // is never checked.
    const size_t count = std::min(names.size(), values.size());
    // The first type attribute decides, as in rule execution.
    bool isTexture = false;
    bool isTerrain = false;
    for (size_t k = 0; k < count; ++k) {
        if (equalsIgnoringCase(names[k], "type")) {
            // With no type attribute both flags stay false, and the sub-rule is checked as an
            // object sub-rule.
            isTexture = equalsIgnoringCase(values[k], "texture");
            isTerrain = terrainrule::isTerrainType(values[k].c_str());
            break;
        }
    }
    // A terrain sub-rule has numbers of its own, with their own ranges.
    if (isTerrain) {
        std::string problem;
        if (!terrainrule::readOperation(names, values, &problem))
            return problem;
    }
    for (size_t k = 0; k < count; ++k) {
        const std::string& name = names[k];
        const std::string& value = values[k];
        // The name and value limits hold for texture and terrain sub-rules too, because they are
        // tested before those kinds skip the number checks.
        if (equalsIgnoringCase(name, "name") && value.size() > kNameLength)
            return "its name is " + std::to_string(value.size()) +
                   " characters long; a plug-in holds IDs of at most " +
                   std::to_string(kNameLength);
        if (equalsIgnoringCase(name, "value") && value.size() > kValueLength)
            return "its value is " + std::to_string(value.size()) +
                   " characters long; a plug-in holds file paths of at most " +
                   std::to_string(kValueLength);
        if (isTexture || isTerrain)
            continue;
        // Every number attribute present is checked, not only the first of each name, and the
        // first that fails ends the check.
        for (const char* number : kNumberAttributes) {
            if (!equalsIgnoringCase(name, number))
                continue;
            // The comparison is exact because number comes from kNumberAttributes itself; only
            // rotationX and rotationY accept the word "slope" in any case.
            const bool slopeAllowed =
                !std::strcmp(number, "rotationX") || !std::strcmp(number, "rotationY");
            if (slopeAllowed && equalsIgnoringCase(value, "slope"))
                continue;
            if (!numberWithinRange(value))
                return std::string(number) + " '" + shortened(value) + "' is not a number from " +
                       std::to_string(-kNumberLimit) + " to " + std::to_string(kNumberLimit);
        }
    }
    return {};
}

} // namespace rulelimits

std::vector<std::string> ruleWarnings(const RuleSet& rules, int rule) {
    std::vector<std::string> warnings;
    // Ids outside 1 to nodeCount() - 1, and nodes below the top level, are not rules, so they
    // yield no warnings.
    if (rule <= 0 || rule >= rules.nodeCount() || rules.levelOf(rule) != 0)
        return warnings;
    const char* ruleName = rules.ruleName(rule);
    for (int k = 0; k < rules.childCount(rule); ++k) {
        const int item = rules.childAt(rule, k);
        const std::vector<std::string> names = rules.attributeNames(item);
        const std::vector<std::string> values = rules.attributeValues(item);
        // The first attribute of a name counts, in any case, as in execution.
        auto get = [&](const char* attribute) -> const std::string* {
            for (size_t n = 0; n < names.size() && n < values.size(); ++n)
                if (strcasecmp(names[n].c_str(), attribute) == 0)
                    return &values[n];
            return nullptr;
        };
        const std::string* name = get("name");
        const std::string* condition = get("condition");
        const std::string where = "rule \"" + std::string(ruleName ? ruleName : "") +
                                  "\", sub-rule \"" + (name ? *name : std::string()) + "\": ";
        if (condition) {
            const std::string warning = conditionWarning(condition->c_str());
            if (!warning.empty())
                warnings.push_back(where + warning);
        }
        // Terrain sub-rules place nothing, so only the others are looked up in the catalogue; one
        // with no name attribute is looked up under an empty name.
        if (!terrainrule::isTerrainSubRule(rules, item) &&
            !rules.objectValueByName(name ? name->c_str() : ""))
            warnings.push_back(where + "the object catalogue holds no \"" +
                               (name ? *name : std::string()) + "\"");
    }
    return warnings;
}
