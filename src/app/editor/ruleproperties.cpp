/*
 * Converts rule texts between the rule engine's one-byte ISO-8859-1 strings and Qt strings, builds
 * the editable rows of one rule node and writes them back. RuleCatalogue::load reads types, names
 * and values from the RuleSet. RuleProperties::fill turns each attribute into a row whose kind
 * depends on its name and on the type row seen before it. The edit calls keep the type, name and
 * value rows in step through the catalogue pointer kept by fill. applyProperties refuses
 * unstorable characters, then tests the attributes as they would be after the Set against the
 * loader's sub-rule check, and only then writes the node.
 */
#include "app/editor/ruleproperties.h"

#include "rules/conditionlint.h"
#include "rules/rulecheck.h"
#include "rules/rulelookup.h"
#include "rules/ruleset.h"
#include "rules/terrainrule.h"

#include <algorithm>
#include <strings.h>

// Each byte becomes the character of the same code, so any byte string comes back unchanged
// through toRuleBytes.
QString ruleText(const std::string& bytes) {
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

bool toRuleBytes(const QString& text, std::string& bytes) {
    bytes.clear();
    bytes.reserve(static_cast<std::size_t>(text.size()));
    bool storable = true;
    for (const QChar c : text) {
        if (c.unicode() > 0xFF) {
            storable = false;
            bytes.push_back('?');
        } else {
            bytes.push_back(static_cast<char>(c.unicode()));
        }
    }
    return storable;
}

namespace {

// A message naming rule texts: the texts are ISO-8859-1, the message UTF-8.
std::string messageText(const std::string& latin1) {
    // ruleText widens the bytes, then toStdString encodes them as UTF-8.
    return ruleText(latin1).toStdString();
}

// "a|b|" gives {"a","b"}: the loop ends when start reaches the end, so a trailing bar adds no
// empty entry. "a||b" keeps an empty middle entry, and "" gives nothing.
std::vector<std::string> splitChoices(const std::string& choices) {
    std::vector<std::string> out;
    std::string::size_type start = 0;
    while (start < choices.size()) {
        const auto bar = choices.find('|', start);
        if (bar == std::string::npos) {
            out.push_back(choices.substr(start));
            break;
        }
        out.push_back(choices.substr(start, bar - start));
        start = bar + 1;
    }
    return out;
}

bool isFreeTextAttribute(const std::string& name) {
    // Matched exactly, case included, unlike the attribute lookup in attributesAfterSet.
    static const char* const kNames[] = {"condition", "scale",     "fuzz",      "spacing",
                                         "rotationX", "rotationY", "rotationZ", "zadjust"};
    return std::any_of(std::begin(kNames), std::end(kNames),
                       [&](const char* n) { return name == n; });
}

// The numbers of a terrain sub-rule, typed like the object numbers.
bool isTerrainTextAttribute(const std::string& name) {
    static const char* const kNames[] = {"level", "amount",   "falloff",
                                         "width", "maxgrade", "depth"};
    return std::any_of(std::begin(kNames), std::end(kNames),
                       [&](const char* n) { return name == n; });
}

// The attributes of node id as Set would leave them: each row sets the
// attribute of its name (matched without regard to case, as the XML layer
// does) or removes it when empty, the condition in its stored form.
void attributesAfterSet(RuleSet& rules, int id, const std::vector<PropertyRow>& rows,
                        std::vector<std::string>& names, std::vector<std::string>& values) {
    names = rules.attributeNames(id);
    values = rules.attributeValues(id);
    // Padded so that every name has a value, even when the engine returned fewer values.
    values.resize(names.size());
    for (const PropertyRow& row : rows) {
        const std::string value =
            row.name == "condition" ? rules.convertOperators(row.value.c_str()) : row.value;
        std::size_t at = 0;
        while (at < names.size() && strcasecmp(names[at].c_str(), row.name.c_str()) != 0)
            ++at;
        // A row for an absent attribute whose value is empty adds nothing.
        if (at == names.size()) {
            if (!value.empty()) {
                names.push_back(row.name);
                values.push_back(value);
            }
        } else if (value.empty()) {
            names.erase(names.begin() + static_cast<std::ptrdiff_t>(at));
            values.erase(values.begin() + static_cast<std::ptrdiff_t>(at));
        } else {
            values[at] = value;
        }
    }
}

// Why loading a rules.xml holding node id with these attributes would be
// refused, in the loader's words; empty when it would load (and for
// anything but a sub-rule, which the loader does not check).
std::string loadProblem(RuleSet& rules, int id, const std::vector<std::string>& names,
                        const std::vector<std::string>& values) {
    const int root = ruleDataId(rules);
    // A zero root means there is no rule data. Only level-1 nodes, the sub-rules, are checked.
    if (!root || rules.levelOf(id) != 1)
        return {};
    const std::string problem = rulelimits::checkSubRule(names, values);
    if (problem.empty())
        return {};
    // When the attributes name the sub-rule more than once, the last "name" wins. The pointer
    // points into values, which outlives its use here.
    const char* subRuleName = nullptr;
    for (std::size_t k = 0; k < names.size(); ++k)
        if (strcasecmp(names[k].c_str(), "name") == 0)
            subRuleName = values[k].c_str();
    // Finds the rule that holds id, so the message can label it by 1-based positions. Example:
    // rule r=0 with child k=2 gives labels 1 and 3.
    const int ruleCount = rules.childCount(root);
    for (int r = 0; r < ruleCount; ++r) {
        const int rule = rules.childAt(root, r);
        for (int k = 0; k < rules.childCount(rule); ++k)
            if (rules.childAt(rule, k) == id)
                return messageText(
                    "rules.xml: " +
                    rulelimits::subRuleLabel(rules.ruleName(rule), r + 1, subRuleName, k + 1) +
                    ": " + problem);
    }
    return {};
}

} // namespace

void RuleCatalogue::load(const RuleSet& rules) {
    // Cleared first, so a reload replaces the old catalogue instead of adding to it.
    mObjectTypes.clear();
    mTypeNames.clear();
    mNameValues.clear();
    for (const std::string& type : rules.objectTypes()) {
        // "Texture" is left out of the type choices but still gets its own names list.
        if (type != "Texture")
            mObjectTypes += type + "|";
        const auto names = rules.objectAttributeByType("name", type.c_str());
        const auto values = rules.objectAttributeByType("value", type.c_str());
        std::string list;
        for (std::size_t i = 0; i < names.size(); ++i) {
            list += names[i] + "|";
            // Keyed by name across all types, so a name used again, in any type, overwrites the
            // earlier value. A name without a matching value maps to "".
            mNameValues[names[i]] = i < values.size() ? values[i] : std::string();
        }
        mTypeNames[type] = list;
    }
}

std::string RuleCatalogue::namesOf(const std::string& type) const {
    const auto it = mTypeNames.find(type);
    return it == mTypeNames.end() ? std::string() : it->second;
}

std::string RuleCatalogue::valueOf(const std::string& name) const {
    const auto it = mNameValues.find(name);
    return it == mNameValues.end() ? std::string() : it->second;
}

std::vector<std::string> PropertyRow::sortedChoices() const {
    std::vector<std::string> list = splitChoices(choices);
    std::sort(list.begin(), list.end());
    // unique only drops neighbours, so the sort must come first. Example: "b|a|b|" gives
    // {"a","b"}.
    list.erase(std::unique(list.begin(), list.end()), list.end());
    return list;
}

void RuleProperties::clear() {
    mRows.clear();
    // An id of 0 marks that no node is filled. mCatalogue is kept.
    mId = 0;
}

void RuleProperties::fill(const RuleSet& rules, const RuleCatalogue& catalogue, int id) {
    clear();
    // Kept as a pointer: choose reads it later, so the catalogue must outlive these rows.
    mCatalogue = &catalogue;
    mId = id;
    const auto names = rules.attributeNames(id);
    const auto values = rules.attributeValues(id);
    std::string type;
    for (std::size_t i = 0; i < names.size(); ++i) {
        PropertyRow row;
        row.name = names[i];
        row.value = i < values.size() ? values[i] : std::string();
        // Uses the type read from earlier rows, so a name row counts as terrain only when the type
        // row comes before it. The type row itself sees the previous type, which is empty.
        const bool terrain = terrainrule::isTerrainType(type.c_str());
        if (row.name == "type") {
            type = row.value;
            // Rule, Texture and terrain types cannot be changed from the pane.
            if (type == "Rule" || type == "Texture" || terrainrule::isTerrainType(type.c_str())) {
                row.kind = PropertyRow::ReadOnly;
            } else {
                row.kind = PropertyRow::DropDown;
                row.choices = catalogue.objectTypeChoices();
            }
        } else if (row.name == "name") {
            // A terrain sub-rule's name is a label of its own; an object's
            // comes from the catalogue.
            if (type == "Rule" || terrain) {
                row.kind = PropertyRow::FreeText;
            } else {
                row.kind = PropertyRow::DropDown;
                row.choices = catalogue.namesOf(type);
            }
        } else if (terrain && row.name == "shaping") {
            row.kind = PropertyRow::DropDown;
            for (const char* kind : terrainrule::kKinds)
                row.choices += std::string(kind) + "|";
        } else if (terrain && row.name == "downhill") {
            row.kind = PropertyRow::DropDown;
            row.choices = "0|1|";
        } else if (isFreeTextAttribute(row.name) || (terrain && isTerrainTextAttribute(row.name))) {
            row.kind = PropertyRow::FreeText;
        } else {
            // Any attribute not recognised above is shown but cannot be edited.
            row.kind = PropertyRow::ReadOnly;
        }
        mRows.push_back(std::move(row));
    }
}

int RuleProperties::rowOf(const std::string& name) const {
    for (std::size_t i = 0; i < mRows.size(); ++i)
        if (mRows[i].name == name)
            return static_cast<int>(i);
    return -1;
}

const PropertyRow* RuleProperties::row(const std::string& name) const {
    const int i = rowOf(name);
    // Points into mRows and becomes invalid after fill or clear.
    return i < 0 ? nullptr : &mRows[static_cast<std::size_t>(i)];
}

void RuleProperties::setText(int row, const std::string& text) {
    // An index out of range is ignored silently.
    if (row < 0 || row >= static_cast<int>(mRows.size()))
        return;
    mRows[static_cast<std::size_t>(row)].value = text;
    // The text arrived as bytes, so any earlier unstorable note no longer applies.
    mRows[static_cast<std::size_t>(row)].unstorable.clear();
}

void RuleProperties::setShownText(int row, const QString& text) {
    if (row < 0 || row >= static_cast<int>(mRows.size()))
        return;
    std::string bytes;
    const bool storable = toRuleBytes(text, bytes);
    setText(row, bytes);
    // Must come after setText, which clears unstorable.
    mRows[static_cast<std::size_t>(row)].unstorable = storable ? QString() : text;
}

void RuleProperties::chooseShown(int row, const QString& entry) {
    // The entries come from the rule engine's own texts.
    std::string bytes;
    // The flag is ignored: entries come from the engine's texts, which are already bytes.
    toRuleBytes(entry, bytes);
    choose(row, bytes);
}

void RuleProperties::choose(int row, const std::string& entry) {
    if (row < 0 || row >= static_cast<int>(mRows.size()))
        return;
    PropertyRow& chosen = mRows[static_cast<std::size_t>(row)];
    // Worked out before the overwrite, so choosing the same type again keeps name and value.
    const bool changed = chosen.value != entry;
    chosen.value = entry;
    chosen.unstorable.clear();
    const int nameRow = rowOf("name");
    const int valueRow = rowOf("value");
    if (chosen.name == "type") {
        if (!changed)
            return;
        // Another type: the old name and value belong to the old type.
        if (valueRow >= 0)
            mRows[static_cast<std::size_t>(valueRow)].value.clear();
        if (nameRow >= 0) {
            PropertyRow& name = mRows[static_cast<std::size_t>(nameRow)];
            name.value.clear();
            // The name list is replaced by the new type's names, and becomes empty when there is
            // no catalogue.
            name.choices = mCatalogue ? mCatalogue->namesOf(entry) : std::string();
        }
    } else if (chosen.name == "name" && chosen.kind == PropertyRow::DropDown) {
        if (valueRow >= 0)
            mRows[static_cast<std::size_t>(valueRow)].value =
                mCatalogue ? mCatalogue->valueOf(entry) : std::string();
    }
}

// The first two checks return before any setAttribute, so a refusal leaves the node exactly as it
// was.
ConditionResult applyProperties(RuleSet& rules, int id, const std::vector<PropertyRow>& rows) {
    ConditionResult result;
    for (const PropertyRow& row : rows) {
        for (const QChar c : row.unstorable) {
            if (c.unicode() <= 0xFF)
                continue;
            // A character outside ISO-8859-1 would be saved as '?' and the
            // name would no longer match the catalogue, the shapes or the
            // plug-in's records.
            const QString character =
                c.isSurrogate() ? row.unstorable.mid(row.unstorable.indexOf(c), 2) : QString(c);
            result.refusal = (ruleText(row.name) + QStringLiteral(" '") + row.unstorable +
                              QStringLiteral("' holds '") + character +
                              QStringLiteral("', a character rules.xml cannot hold: rule files "
                                             "keep ISO-8859-1 (Latin-1) text. Nothing was "
                                             "set: correct the value and Set again."))
                                 .toStdString();
            return result;
        }
    }
    // A value the rule file may not hold would be saved, exported and then
    // refuse the whole rules.xml at the next start: it is refused here.
    std::vector<std::string> names;
    std::vector<std::string> values;
    // Works on copies of the names and values, so the check sees the outcome of the Set before
    // anything is written.
    attributesAfterSet(rules, id, rows, names, values);
    const std::string problem = loadProblem(rules, id, names, values);
    if (!problem.empty()) {
        result.refusal = problem + ". Nothing was set: correct the value and Set again.";
        return result;
    }
    for (const PropertyRow& row : rows) {
        if (row.name != "condition") {
            // Rows are written in row order. An empty value removes the attribute.
            rules.setAttribute(id, row.name.c_str(), row.value.c_str());
            continue;
        }
        result.present = true;
        // The condition is stored even when it fails to compile. errorPosition reports where the
        // parse failed, and 0 means it compiled.
        result.stored = rules.convertOperators(row.value.c_str());
        result.errorPosition = rules.compileCondition(result.stored.c_str());
        rules.setAttribute(id, "condition", result.stored.c_str());
        // The lint and the suggestion both read the stored form, with operator words.
        result.lint = conditionPrecedenceWarning(result.stored.c_str());
        result.suggestion = conditionSuggestion(result.stored.c_str());
    }
    return result;
}
