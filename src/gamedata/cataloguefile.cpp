/*
 * Writes an object catalogue as an XML document and reads back the list of content files it was
 * made from. writeCatalogueFile builds the whole document in memory with element and closing,
 * which indent three spaces per level and pass every attribute value through escaped. It then
 * writes the text to a temporary file beside the target and renames it over the target, so the
 * target is changed only once the new text is fully on disk. readCatalogueSources parses a
 * catalogue with the XML loader and takes the <content> children of its <source> element; every
 * kind of failure gives an empty list rather than an error.
 */
#include "gamedata/cataloguefile.h"

#include "base/temporaryfile.h"

#include "xml/xmldocument.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Attribute text: the markup characters as entities; other bytes as they
// are (the file is read as ISO-8859-1, one byte per character).
std::string escaped(const std::string& text) {
    // Markup characters become entities, e.g. a"b becomes a&quot;b. Tab, newline and carriage
    // return become numeric references so that an XML parser's attribute-value normalisation does
    // not read them back as spaces.
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\t':
            out += "&#9;";
            break;
        case '\n':
            out += "&#10;";
            break;
        case '\r':
            out += "&#13;";
            break;
        default:
            // The unsigned cast keeps bytes 0x80 to 0xFF, which are negative as a signed char, so
            // they are copied as they are.
            if (static_cast<unsigned char>(c) >= 0x20)
                out += c; // other control characters cannot stand in XML 1.0
        }
    }
    return out;
}

// Writes one start tag, indented three spaces per level, with the attributes in the order given.
// With close, the end tag follows on its own line: level 2 and name content give six spaces,
// <content ...>, a newline, six spaces and </content>. With close false, the caller must later
// call closing with the same level and name.
void element(std::string& out, int level, const char* name,
             std::initializer_list<std::pair<const char*, std::string>> attributes,
             bool close = true) {
    out.append(size_t(level) * 3, ' ');
    out += '<';
    out += name;
    for (const auto& [key, value] : attributes) {
        out += ' ';
        out += key;
        out += "=\"";
        out += escaped(value);
        out += '"';
    }
    out += ">\n";
    if (close) {
        out.append(size_t(level) * 3, ' ');
        out += "</";
        out += name;
        out += ">\n";
    }
}

// Ends an element that element opened with close false; the level must match so that the end tag
// lines up under its start tag.
void closing(std::string& out, int level, const char* name) {
    out.append(size_t(level) * 3, ' ');
    out += "</";
    out += name;
    out += ">\n";
}

// The comment at the head of the file. XML comments may not hold two dashes
// in a row, so options are named without them.
constexpr const char* kExplanation =
    "<!--\n"
    "  Object catalogue written by vekr-cli catalogue from the land textures (LTEX) and\n"
    "  statics (STAT) of the content files listed under <source>, read in that order: a\n"
    "  later file's record of an ID replaces an earlier one.\n"
    "\n"
    "  <objectdata> is what the rule pane and the export read: one <object> per land\n"
    "  texture (type Texture, value = its texture file) and one per static (value = its\n"
    "  model; bounds 0, since content files give none).\n"
    "\n"
    "  <typetable> gives every static its type. The first <match> row whose id text is\n"
    "  part of the static's ID and whose model text is part of its model path gives its\n"
    "  type (a row without id or model matches any; letters are compared without regard\n"
    "  to case, and / and \\ alike); a static no row matches is Other. Grass goes to an\n"
    "  OpenMW groundcover plug-in, which only takes models under grass\\. Edit the rows,\n"
    "  then run vekr-cli catalogue again with its force option to replace this file: the\n"
    "  table of the file being replaced is kept, and the types are given anew.\n"
    "-->\n";

} // namespace

// The whole document is built before any file is touched, so a failure at any later step leaves
// the target as it was.
bool writeCatalogueFile(const fs::path& path, const ContentCatalogue& catalogue,
                        const ObjectTypeTable& types, const GameData& source,
                        const std::vector<CatalogueSource>& contentFiles, std::string& error) {
    std::string out = "<?xml version=\"1.0\"?>\n";
    out += kExplanation;
    out += "<catalogue>\n";
    // Only the first configuration file read is recorded; an empty list gives an empty config
    // attribute.
    const std::string config =
        source.configFiles.empty() ? "" : source.configFiles.front().string();
    element(out, 1, "source",
            {{"kind", source.kind == GameData::Kind::OpenMW ? "OpenMW" : "Morrowind"},
             {"config", config}},
            false);
    // Content files are listed in the order given, which readCatalogueSources later returns
    // unchanged.
    for (const CatalogueSource& file : contentFiles)
        element(out, 2, "content",
                {{"name", file.name},
                 {"path", file.path.string()},
                 {"size", std::to_string(file.size)}});
    closing(out, 1, "source");

    element(out, 1, "typetable", {}, false);
    for (const TypeRule& rule : types.rules()) {
        // A rule with both texts writes both attributes. A rule with neither text falls through to
        // the last branch and writes an empty model attribute.
        if (!rule.idText.empty() && !rule.modelText.empty())
            element(out, 2, "match",
                    {{"type", rule.type}, {"id", rule.idText}, {"model", rule.modelText}});
        else if (!rule.idText.empty())
            element(out, 2, "match", {{"type", rule.type}, {"id", rule.idText}});
        else
            element(out, 2, "match", {{"type", rule.type}, {"model", rule.modelText}});
    }
    closing(out, 1, "typetable");

    element(out, 1, "objectdata", {}, false);
    for (const CatalogueEntry& texture : catalogue.textures())
        element(out, 2, "object",
                {{"type", "Texture"}, {"name", texture.id}, {"value", texture.value}});
    // Each static's type is worked out now from its ID and model against the table's current rows.
    // Its bounds are written as the text "0".
    for (const CatalogueEntry& object : catalogue.statics())
        element(out, 2, "object",
                {{"type", types.typeOf(object.id, object.value)},
                 {"name", object.id},
                 {"value", object.value},
                 {"minx", "0"},
                 {"miny", "0"},
                 {"minz", "0"},
                 {"maxx", "0"},
                 {"maxy", "0"},
                 {"maxz", "0"}});
    closing(out, 1, "objectdata");
    out += "</catalogue>\n";

    // keep() is reached only after a successful rename; every earlier return leaves the
    // TemporaryFile without it.
    TemporaryFile temporaryFile(path.string());
    if (!temporaryFile.created()) {
        error = "cannot write beside " + path.string();
        return false;
    }
    const fs::path temporary = temporaryFile.path();
    std::FILE* file = std::fopen(temporary.string().c_str(), "wb");
    if (!file) {
        error = "cannot write " + temporary.string();
        return false;
    }
    // Both results are taken before either is tested, so the file is closed even after a short
    // write; fclose can also report a write that failed late.
    const bool written = std::fwrite(out.data(), 1, out.size(), file) == out.size();
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        error = "could not write all of " + path.string();
        return false;
    }
    std::error_code renameError;
    // fs::rename replaces an existing file at path. The error_code form reports a failure here
    // instead of throwing.
    fs::rename(temporary, path, renameError);
    if (renameError) {
        error = "cannot replace " + path.string() + ": " + renameError.message();
        return false;
    }
    temporaryFile.keep();
    return true;
}

// A missing regular file, XML that does not parse and a document without <source> all give an
// empty list.
std::vector<CatalogueSource> readCatalogueSources(const fs::path& path) {
    std::vector<CatalogueSource> sources;
    std::error_code exists;
    if (!fs::is_regular_file(path, exists))
        return sources;
    std::unique_ptr<XmlDocument> document(xml_load(path.string().c_str()));
    const XmlNode* source = document ? xml_find(document.get(), {"source"}) : nullptr;
    if (!source)
        return sources;
    for (const XmlNode* content : source->children) {
        const char* name = xml_get_attr(content, "name");
        const char* file = xml_get_attr(content, "path");
        const char* size = xml_get_attr(content, "size");
        // Children that are not <content>, or that lack a name, are skipped. A missing path
        // becomes empty and a missing size becomes 0.
        if (content->name != "content" || !name)
            continue;
        // strtoull stops at the first non-digit, so a size of "12kb" reads as 12 and text that is
        // not a number reads as 0.
        sources.push_back({name, file ? file : "", size ? std::strtoull(size, nullptr, 10) : 0});
    }
    return sources;
}
