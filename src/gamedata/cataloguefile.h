#pragma once

#include "gamedata/contentcatalogue.h"
#include "gamedata/gamedata.h"
#include "gamedata/objecttypetable.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

/// A content file a catalogue was read from, as the catalogue file lists it.
struct CatalogueSource {
    std::string name;
    std::filesystem::path path;
    uint64_t size = 0;
};

/// Writes an object catalogue in object.xml's form, wrapped with what made
/// it:
///
///     <catalogue>
///        <source kind="OpenMW" config="...">   the content files read, in order
///           <content name="..." path="..." size="..."></content>
///        </source>
///        <typetable>                           the editable type table
///           <match type="Grass" model="grass\"></match>
///        </typetable>
///        <objectdata>                          what the rule engine reads
///           <object type="Texture" name="ID" value="texture file"></object>
///           <object type="Tree" name="ID" value="model" minx="0" ... maxz="0"></object>
///        </objectdata>
///     </catalogue>
///
/// preceded by a comment that explains the table. Land textures come first,
/// then statics, each in ID order; every static's bounds are 0 (content
/// files give none). The file is written under a temporary name beside path
/// and renamed into place when whole. Returns false with error set when it
/// cannot be written.
bool writeCatalogueFile(const std::filesystem::path& path, const ContentCatalogue& catalogue,
                        const ObjectTypeTable& types, const GameData& source,
                        const std::vector<CatalogueSource>& contentFiles, std::string& error);

/// The content files listed in a catalogue file's <source>, in order; empty
/// when it lists none or cannot be read.
std::vector<CatalogueSource> readCatalogueSources(const std::filesystem::path& path);
