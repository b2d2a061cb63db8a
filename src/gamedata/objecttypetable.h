#pragma once

#include <filesystem>
#include <string>
#include <vector>

/// The types the catalogue gives statics; the rule pane offers them as
/// sub-rule types.
namespace objecttypes {
inline constexpr const char* kTree = "Tree";
inline constexpr const char* kGrass = "Grass";
inline constexpr const char* kFlora = "Flora";
inline constexpr const char* kRock = "Rock";
inline constexpr const char* kOther = "Other";
} // namespace objecttypes

/// One row of the type table: statics whose ID contains idText and whose
/// model path contains modelText get the type. An empty text matches any
/// static.
struct TypeRule {
    std::string type;
    std::string idText;
    std::string modelText;

    bool operator==(const TypeRule&) const = default;
};

/// Gives a static a type from its ID and model path: the first row that
/// matches wins, letters compared without regard to case and / and \ taken
/// alike; a static no row matches is "Other". The catalogue file carries the
/// table as a <typetable> of <match type=... id=... model=...> rows, so the
/// user can edit it.
class ObjectTypeTable {
public:
    /// The table written into a new catalogue: grass models (under grass\)
    /// and grass IDs, then trees, rocks and flora by ID and model.
    static ObjectTypeTable standard();

    /// Reads the <typetable> of a catalogue file. False (with error set)
    /// when the file cannot be read or holds no table.
    bool load(const std::filesystem::path& file, std::string& error);

    std::string typeOf(const std::string& id, const std::string& model) const;

    void add(TypeRule rule) { mRules.push_back(std::move(rule)); }
    const std::vector<TypeRule>& rules() const { return mRules; }

private:
    std::vector<TypeRule> mRules;
};

/// The text with ASCII letters lowered and / turned into \, for matching
/// IDs and model paths as the engines compare them.
std::string foldedPath(std::string text);
