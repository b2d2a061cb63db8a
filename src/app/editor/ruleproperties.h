#pragma once

#include <QString>

#include <string>
#include <unordered_map>
#include <vector>

class RuleSet;

/// Texts of rules.xml and object.xml as the rule engine holds them: the XML
/// layer reads and writes both files as ISO-8859-1, one byte a character.
/// Every text between the rule engine and a widget passes through these two.
QString ruleText(const std::string& bytes);
/// The text as the rule engine holds it; false when it has a character
/// beyond ISO-8859-1, which the rule files cannot hold (such characters
/// become '?' in bytes).
bool toRuleBytes(const QString& text, std::string& bytes);

/// What the rule pane offers from the object catalogue: the object types a
/// sub-rule may take (every type but "Texture"), the names of each type and
/// the value (texture or model file) of each name.
class RuleCatalogue {
public:
    /// Reads the catalogue of the engine (empty without one).
    void load(const RuleSet& rules);

    /// Every type but "Texture", in the engine's order, each followed by a
    /// vertical bar ("Flora|Rock|Tree|").
    const std::string& objectTypeChoices() const { return mObjectTypes; }
    /// The names of a type, each followed by a vertical bar; empty for a type
    /// the catalogue lacks.
    std::string namesOf(const std::string& type) const;
    /// The value of a catalogue name (a name given twice keeps the later
    /// value); empty when the catalogue has none.
    std::string valueOf(const std::string& name) const;

private:
    std::string mObjectTypes;
    std::unordered_map<std::string, std::string> mTypeNames;
    std::unordered_map<std::string, std::string> mNameValues;
};

/// One row of the property list: an attribute of the selected node.
struct PropertyRow {
    enum Kind { DropDown = 0, FreeText = 1, ReadOnly = 5 };

    std::string name;
    std::string value;
    Kind kind = ReadOnly;
    /// For a drop-down: the choices, each followed by a vertical bar.
    std::string choices;
    /// What was typed, when it holds characters the rule files cannot
    /// (value then holds '?' for them): Set refuses the rows. Empty
    /// otherwise.
    QString unstorable;

    /// The choices sorted in byte order, each kept once.
    std::vector<std::string> sortedChoices() const;
};

/// The rows of the property list for one rule node and the behaviour of
/// the type, name and value rows: choosing a type empties name and value and
/// offers the type's names; choosing a name takes its value from the
/// catalogue.
class RuleProperties {
public:
    /// Fills the rows from the node's attributes, in attribute order.
    void fill(const RuleSet& rules, const RuleCatalogue& catalogue, int id);
    void clear();

    int id() const { return mId; }
    const std::vector<PropertyRow>& rows() const { return mRows; }
    /// Index of the row of that name, -1 when none.
    int rowOf(const std::string& name) const;
    const PropertyRow* row(const std::string& name) const;

    /// Typing in a free-text row.
    void setText(int row, const std::string& text);
    /// Typing in a free-text row of the pane: the text is kept as the rule
    /// engine holds it (see toRuleBytes).
    void setShownText(int row, const QString& text);
    /// Choosing an entry in a drop-down row (the type or the name row, or
    /// any other drop-down).
    void choose(int row, const std::string& entry);
    /// Choosing an entry as the pane shows it.
    void chooseShown(int row, const QString& entry);

private:
    const RuleCatalogue* mCatalogue = nullptr;
    int mId = 0;
    std::vector<PropertyRow> mRows;
};

/// What Set did with the condition row.
struct ConditionResult {
    /// Why nothing was set, for the user (UTF-8): the rows hold what a rule
    /// file may not (the same message loading such a file gives) or a
    /// character it cannot hold. Empty when Set went through.
    std::string refusal;
    bool present = false;
    /// The text stored: the row's text with operator words.
    std::string stored;
    /// 0, or the position of the parse error in the prepared text.
    int errorPosition = 0;
    /// How the condition reads when its precedence is a trap, and the
    /// parenthesised form meant; both empty when it is not.
    std::string lint;
    std::string suggestion;
};

/// Set: writes the rows into the node (an empty value removes the
/// attribute); the condition is stored with operator words after it was
/// compiled. A sub-rule must pass the checks loading rules.xml makes
/// (rulelimits::checkSubRule): when it does not, nothing changes and the
/// result's refusal says why. The caller renames the rule's shapes and the
/// tree item when the name row changed and Set was not refused.
ConditionResult applyProperties(RuleSet& rules, int id, const std::vector<PropertyRow>& rows);
