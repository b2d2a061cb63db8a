/*
 * Turns a terrain sub-rule's attribute lists into a TerrainOperation and recognises terrain
 * sub-rules in a RuleSet's tree. readOperation looks up each attribute by name and checks it
 * against its range. It stops at the first bad value, puts the reason in the optional error string
 * and returns no operation. isTerrainSubRule and hasTerrainSubRules read the tree only through
 * RuleSet's id-based accessors, so they work on any valid id.
 */
#include "rules/terrainrule.h"

#include "base/text.h"
#include "rules/ruleset.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <strings.h>

namespace terrainrule {

// The order must follow TerrainOperation::Kind, since readOperation turns the matching index k
// straight into a Kind.
const char* const kKinds[5] = {"flatten", "raise", "lower", "road", "river"};

namespace {

// The whole text as a finite number (a leading plus allowed).
std::optional<double> wholeNumber(const std::string& text) {
    // The plus is stripped because from_chars takes no leading plus sign: " +2.5 " gives 2.5,
    // while "2.5m" fails because ptr stops short of end.
    std::string t = trimmed(text);
    if (!t.empty() && t[0] == '+')
        t.erase(0, 1);
    double value = 0.0;
    const char* end = t.data() + t.size();
    const auto result = std::from_chars(t.data(), end, value, std::chars_format::general);
    // An empty or all-space text fails here, and isfinite turns away the inf and nan that
    // from_chars would accept.
    if (t.empty() || result.ec != std::errc() || result.ptr != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::string rangeText(double low, double high) {
    auto text = [](double v) {
        char buffer[32];
        // %g keeps the bounds short in messages, e.g. 0.5 prints as "0.5" and 1000000 as "1e+06".
        std::snprintf(buffer, sizeof buffer, "%g", v);
        return std::string(buffer);
    };
    return "a number from " + text(low) + " to " + text(high);
}

} // namespace

bool isTerrainType(const char* type) {
    return type && strcasecmp(type, kType) == 0;
}

std::optional<TerrainOperation> readOperation(const std::vector<std::string>& names,
                                              const std::vector<std::string>& values,
                                              std::string* error) {
    // The first attribute of a name counts, in any case, as in execution.
    auto get = [&](const char* attribute) -> const std::string* {
        // Only pairs up to the shorter list are scanned, and the first matching name wins, so a
        // later duplicate is ignored.
        for (size_t n = 0; n < names.size() && n < values.size(); ++n)
            if (strcasecmp(names[n].c_str(), attribute) == 0)
                return &values[n];
        return nullptr;
    };
    auto fail = [&](std::string reason) -> std::optional<TerrainOperation> {
        if (error)
            *error = std::move(reason);
        return std::nullopt;
    };

    TerrainOperation op;
    const std::string* shaping = get("shaping");
    if (!shaping)
        return fail(
            "a terrain sub-rule needs a shaping: one of flatten, raise, lower, road, river");
    const std::string kind = trimmed(*shaping);
    bool known = false;
    // The loop has no break, but the five kinds are distinct, so at most one can match.
    for (int k = 0; k < 5; ++k) {
        if (strcasecmp(kind.c_str(), kKinds[k]) == 0) {
            op.kind = TerrainOperation::Kind(k);
            known = true;
        }
    }
    if (!known)
        return fail("shaping '" + kind + "' is none of flatten, raise, lower, road, river");

    // A number attribute within its range; absent keeps the default.
    auto number = [&](const char* attribute, double low, double high, double& out) {
        const std::string* text = get(attribute);
        if (!text)
            return true;
        const std::optional<double> value = wholeNumber(*text);
        if (!value || *value < low || *value > high) {
            fail(std::string(attribute) + " '" + trimmed(*text) + "' is not " +
                 rangeText(low, high));
            return false;
        }
        out = *value;
        return true;
    };

    // Only flatten and river read a level: the others leave it alone, so
    // that a sub-rule can change its shaping without losing it.
    const bool readsLevel =
        op.kind == TerrainOperation::Kind::Flatten || op.kind == TerrainOperation::Kind::River;
    // For raise, lower and road this yields null, so their level text is never read or checked.
    if (const std::string* level = readsLevel ? get("level") : nullptr) {
        const std::string text = trimmed(*level);
        if (op.kind == TerrainOperation::Kind::Flatten && strcasecmp(text.c_str(), "mean") == 0)
            op.level = TerrainOperation::Level::Mean;
        else if (op.kind == TerrainOperation::Kind::Flatten &&
                 strcasecmp(text.c_str(), "median") == 0)
            op.level = TerrainOperation::Level::Median;
        else {
            const std::optional<double> value = wholeNumber(text);
            if (!value || std::fabs(*value) > kHeightLimit)
                return fail("level '" + text + "' is not " +
                            (op.kind == TerrainOperation::Kind::Flatten
                                 ? "mean, median or " + rangeText(-kHeightLimit, kHeightLimit)
                                 : rangeText(-kHeightLimit, kHeightLimit)));
            // A level is rounded to a whole height, so 12.6 becomes 13.
            op.height = std::round(*value);
            op.hasLevel = true;
        }
    } else if (op.kind == TerrainOperation::Kind::Flatten) {
        // A flatten with no level attribute flattens to the mean.
        op.level = TerrainOperation::Level::Mean;
    }
    // The || chain stops at the first failure, so only that attribute's reason reaches error and
    // later attributes go unchecked.
    if (!number("amount", 0.0, kHeightLimit, op.amount) ||
        !number("falloff", 0.0, kBandLimit, op.falloff) ||
        !number("width", kWidthMin, kBandLimit, op.width) ||
        !number("maxgrade", 0.0, kGradeLimit, op.maxGrade) ||
        !number("depth", 0.0, kHeightLimit, op.depth))
        return std::nullopt;
    if (const std::string* downhill = get("downhill")) {
        const std::string text = trimmed(*downhill);
        // After trimming, only the exact texts "0" and "1" pass; "true" or "01" fail.
        if (text != "0" && text != "1")
            return fail("downhill '" + text + "' is not 0 or 1");
        op.downhill = text == "1";
    }
    if (const std::string* condition = get("condition"))
        op.condition = *condition;
    return op;
}

bool isTerrainSubRule(const RuleSet& rules, int item) {
    // Only level-1 nodes, sub-rules under a rule, qualify; 0 (ROOT) and ids at or past nodeCount
    // are turned away before any accessor runs.
    if (item <= 0 || item >= rules.nodeCount() || rules.levelOf(item) != 1)
        return false;
    const std::vector<std::string> names = rules.attributeNames(item);
    const std::vector<std::string> values = rules.attributeValues(item);
    // The first type attribute alone decides, even when it is not a terrain type.
    for (size_t n = 0; n < names.size() && n < values.size(); ++n)
        if (strcasecmp(names[n].c_str(), "type") == 0)
            return isTerrainType(values[n].c_str());
    return false;
}

bool hasTerrainSubRules(const RuleSet& rules, int rule) {
    // The rule must be a top-level node (level 0), and one terrain sub-rule among its children is
    // enough.
    if (rule <= 0 || rule >= rules.nodeCount() || rules.levelOf(rule) != 0)
        return false;
    for (int k = 0; k < rules.childCount(rule); ++k)
        if (isTerrainSubRule(rules, rules.childAt(rule, k)))
            return true;
    return false;
}

} // namespace terrainrule
