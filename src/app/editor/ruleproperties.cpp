#include "app/editor/ruleproperties.h"

#include "rules/conditionlint.h"
#include "rules/ruleset.h"

#include <algorithm>

namespace {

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
    static const char* const kNames[] = {"condition", "scale",     "fuzz",      "spacing",
                                         "rotationX", "rotationY", "rotationZ", "zadjust"};
    return std::any_of(std::begin(kNames), std::end(kNames),
                       [&](const char* n) { return name == n; });
}

} // namespace

void RuleCatalogue::load(const RuleSet& rules) {
    mObjectTypes.clear();
    mTypeNames.clear();
    mNameValues.clear();
    for (const std::string& type : rules.objectTypes()) {
        if (type != "Texture")
            mObjectTypes += type + "|";
        const auto names = rules.objectAttributeByType("name", type.c_str());
        const auto values = rules.objectAttributeByType("value", type.c_str());
        std::string list;
        for (std::size_t i = 0; i < names.size(); ++i) {
            list += names[i] + "|";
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
    list.erase(std::unique(list.begin(), list.end()), list.end());
    return list;
}

void RuleProperties::clear() {
    mRows.clear();
    mId = 0;
}

void RuleProperties::fill(const RuleSet& rules, const RuleCatalogue& catalogue, int id) {
    clear();
    mCatalogue = &catalogue;
    mId = id;
    const auto names = rules.attributeNames(id);
    const auto values = rules.attributeValues(id);
    std::string type;
    for (std::size_t i = 0; i < names.size(); ++i) {
        PropertyRow row;
        row.name = names[i];
        row.value = i < values.size() ? values[i] : std::string();
        if (row.name == "type") {
            type = row.value;
            if (type == "Rule" || type == "Texture") {
                row.kind = PropertyRow::ReadOnly;
            } else {
                row.kind = PropertyRow::DropDown;
                row.choices = catalogue.objectTypeChoices();
            }
        } else if (row.name == "name") {
            if (type == "Rule") {
                row.kind = PropertyRow::FreeText;
            } else {
                row.kind = PropertyRow::DropDown;
                row.choices = catalogue.namesOf(type);
            }
        } else if (isFreeTextAttribute(row.name)) {
            row.kind = PropertyRow::FreeText;
        } else {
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
    return i < 0 ? nullptr : &mRows[static_cast<std::size_t>(i)];
}

void RuleProperties::setText(int row, const std::string& text) {
    if (row < 0 || row >= static_cast<int>(mRows.size()))
        return;
    mRows[static_cast<std::size_t>(row)].value = text;
}

void RuleProperties::choose(int row, const std::string& entry) {
    if (row < 0 || row >= static_cast<int>(mRows.size()))
        return;
    PropertyRow& chosen = mRows[static_cast<std::size_t>(row)];
    const bool changed = chosen.value != entry;
    chosen.value = entry;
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
            name.choices = mCatalogue ? mCatalogue->namesOf(entry) : std::string();
        }
    } else if (chosen.name == "name" && chosen.kind == PropertyRow::DropDown) {
        if (valueRow >= 0)
            mRows[static_cast<std::size_t>(valueRow)].value =
                mCatalogue ? mCatalogue->valueOf(entry) : std::string();
    }
}

ConditionResult applyProperties(RuleSet& rules, int id, const std::vector<PropertyRow>& rows) {
    ConditionResult result;
    for (const PropertyRow& row : rows) {
        if (row.name != "condition") {
            rules.setAttribute(id, row.name.c_str(), row.value.c_str());
            continue;
        }
        result.present = true;
        result.stored = rules.convertOperators(row.value.c_str());
        result.errorPosition = rules.compileCondition(result.stored.c_str());
        rules.setAttribute(id, "condition", result.stored.c_str());
        result.lint = conditionPrecedenceWarning(result.stored.c_str());
        result.suggestion = conditionSuggestion(result.stored.c_str());
    }
    return result;
}
