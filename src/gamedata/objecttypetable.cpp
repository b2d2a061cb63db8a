/*
 * Gives a static a type name by scanning an ordered list of substring rules. The list comes either
 * from a built-in default or from the <typetable> of a catalogue XML file. Both the static's texts
 * and each rule's texts pass through foldedPath before matching.
 */
#include "gamedata/objecttypetable.h"

#include "xml/xmldocument.h"

#include <system_error>

namespace fs = std::filesystem;

// Folds only ASCII letters; other bytes pass through unchanged. 'Grass/Flora_01' becomes
// 'grass\flora_01'.
std::string foldedPath(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        else if (c == '/')
            c = '\\';
    }
    return text;
}

ObjectTypeTable ObjectTypeTable::standard() {
    using namespace objecttypes;
    ObjectTypeTable table;
    // Grass first: OpenMW's groundcover only takes models under grass\, and
    // many grass IDs begin with flora_.
    table.add({kGrass, "", "grass\\"});
    table.add({kGrass, "grass", ""});
    table.add({kTree, "tree", ""});
    table.add({kTree, "", "tree"});
    table.add({kRock, "rock", ""});
    table.add({kRock, "", "rock"});
    table.add({kRock, "boulder", ""});
    table.add({kFlora, "flora", ""});
    table.add({kFlora, "", "flora"});
    table.add({kFlora, "bush", ""});
    table.add({kFlora, "kelp", ""});
    table.add({kFlora, "plant", ""});
    return table;
}

bool ObjectTypeTable::load(const fs::path& file, std::string& error) {
    std::error_code exists;
    if (!fs::is_regular_file(file, exists)) {
        error = file.string() + ": no such file";
        return false;
    }
    std::unique_ptr<XmlDocument> document(xml_load(file.string().c_str()));
    if (!document) {
        error = file.string() + ": cannot be read";
        return false;
    }
    const XmlNode* table = xml_find(document.get(), {"typetable"});
    if (!table) {
        error = file.string() + ": holds no <typetable>";
        return false;
    }
    // Rules are cleared only after the file and the table are found, so a failed load keeps the
    // previous rules. A table with no usable rows leaves the rules empty and still returns true.
    mRules.clear();
    for (const XmlNode* row : table->children) {
        if (row->name != "match")
            continue;
        const char* type = xml_get_attr(row, "type");
        const char* id = xml_get_attr(row, "id");
        const char* model = xml_get_attr(row, "model");
        // Rows with no type or an empty type are skipped. A missing id or model attribute becomes
        // an empty text, which matches any static.
        if (!type || !*type)
            continue;
        mRules.push_back({type, id ? id : "", model ? model : ""});
    }
    return true;
}

std::string ObjectTypeTable::typeOf(const std::string& id, const std::string& model) const {
    const std::string foldedId = foldedPath(id);
    const std::string foldedModel = foldedPath(model);
    for (const TypeRule& rule : mRules) {
        // Rule texts are folded on every call rather than stored folded, so an edited table may
        // use either case or either slash.
        if (!rule.idText.empty() && foldedId.find(foldedPath(rule.idText)) == std::string::npos)
            continue;
        if (!rule.modelText.empty() &&
            foldedModel.find(foldedPath(rule.modelText)) == std::string::npos)
            continue;
        return rule.type;
    }
    // Also the result when the table has no rules.
    return objecttypes::kOther;
}
