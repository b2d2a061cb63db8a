#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

/// A land texture or static defined by a content file: its ID, its texture
/// file or model, and the content file whose record gave it.
struct CatalogueEntry {
    std::string id;
    std::string value;
    std::filesystem::path source;
};

/// The land textures (LTEX) and statics (STAT) a list of content files
/// defines, read in load order: a later record of an ID (compared without
/// regard to case, as the engines do) replaces the earlier one, and a
/// deleted record removes it.
///
/// Nothing in a file is trusted: every record and subrecord size is checked
/// against what is left of its record and of the file before it is read.
class ContentCatalogue {
public:
    /// Reads one content file over what was read before. Returns false with
    /// error set ("FILE: offset N: what") when the file cannot be opened, is
    /// not a content file (no TES3 header first) or is cut short or corrupt;
    /// the catalogue then keeps nothing of this file.
    bool readFile(const std::filesystem::path& path, std::string& error);

    /// Land textures, and statics, ordered by ID without regard to case.
    std::vector<CatalogueEntry> textures() const;
    std::vector<CatalogueEntry> statics() const;
    /// The static of this ID (any case); null when none.
    const CatalogueEntry* findStatic(const std::string& id) const;
    size_t textureCount() const { return mTextures.size(); }
    size_t staticCount() const { return mStatics.size(); }

private:
    std::map<std::string, CatalogueEntry> mTextures; // by lower-case ID
    std::map<std::string, CatalogueEntry> mStatics;
};
