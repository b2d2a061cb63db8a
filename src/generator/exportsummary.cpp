/*
 * Builds a one-sentence report of an export from the placements a map generator holds and from the
 * file that was written. ofPlacements walks every node list of the placement store. It counts
 * distinct texture names and a reference count per object name, then groups the objects by the
 * rule set's object type. finish adds the path, elapsed time and file size afterwards, and the
 * text methods format these fields with grouped numbers and singular or plural nouns.
 */
#include "generator/exportsummary.h"

#include "base/logsink.h"
#include "generator/mapgenerator.h"
#include "plugin/placementstore.h"
#include "rules/ruleset.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

namespace {

// The singular noun is used only for exactly 1, so 0 reads "0 bytes".
std::string plural(long long count, const char* one, const char* many) {
    return groupedNumber(count) + " " + (count == 1 ? one : many);
}

// Below 1024 bytes it gives whole bytes; otherwise it gives one decimal of KB or MB, stepping by
// 1024, so 624538 bytes gives 609.9 KB.
std::string sizeText(uint64_t bytes) {
    if (bytes < 1024)
        return plural(static_cast<long long>(bytes), "byte", "bytes");
    if (bytes < 1024 * 1024)
        return formatText("%.1f KB", double(bytes) / 1024.0);
    return formatText("%.1f MB", double(bytes) / (1024.0 * 1024.0));
}

} // namespace

ExportSummary ExportSummary::ofPlacements(MapGenerator& map) {
    ExportSummary summary;
    const MapSettings& s = map.settings();
    summary.cellsX = s.cellsX;
    summary.cellsY = s.cellsY;
    summary.originX = s.cellOriginX;
    summary.originY = s.cellOriginY;
    const PlacementStore* store = map.placementStore();
    // Without a store only the cell grid is reported, and every count stays zero.
    if (!store)
        return summary;
    std::set<std::string> textures;
    std::map<std::string, int64_t> references;
    store->forEachList(0, 0, store->nodeCountX(), store->nodeCountY(),
                       [&](int32_t, int32_t, const NodeList& list) {
                           list.forEach([&](const PlacementRef& p) {
                               // Textures are counted by distinct name only; objects keep a count
                               // per name, so their placements can be summed.
                               if (p.pattern->isTexture())
                                   textures.insert(p.pattern->name);
                               else
                                   ++references[p.pattern->name];
                           });
                       });
    summary.textures = int(textures.size());
    summary.objects = int(references.size());
    const RuleSet* rules = map.rules();
    std::map<std::string, ObjectType> types;
    for (const auto& [name, count] : references) {
        // A missing rule set, an unknown name (negative id) or an empty type string files the
        // object under "other".
        const int id = rules ? rules->objectIdByName(name.c_str()) : -1;
        const char* type = id >= 0 && rules ? rules->objectType(id) : nullptr;
        const std::string key = type && *type ? type : "other";
        ObjectType& entry = types[key];
        entry.type = key;
        ++entry.objects;
        entry.references += count;
        // The total counts object placements only, never textures.
        summary.references += count;
    }
    for (auto& [key, entry] : types)
        summary.objectTypes.push_back(std::move(entry));
    // A stable sort keeps types with equal references in the map's alphabetical key order.
    std::stable_sort(
        summary.objectTypes.begin(), summary.objectTypes.end(),
        [](const ObjectType& a, const ObjectType& b) { return a.references > b.references; });
    return summary;
}

void ExportSummary::finish(const std::string& writtenPath, double elapsedSeconds) {
    path = writtenPath;
    seconds = elapsedSeconds;
    std::error_code error;
    const auto size = std::filesystem::file_size(writtenPath, error);
    // An unreadable size is reported as 0 bytes instead of failing the summary.
    fileBytes = error ? 0 : uint64_t(size);
}

std::string ExportSummary::objectTypesText() const {
    std::string text;
    for (const ObjectType& type : objectTypes) {
        if (!text.empty())
            text += "; ";
        text += type.type + ": " + plural(type.objects, "object", "objects") + ", " +
                plural(type.references, "reference", "references");
    }
    return text;
}

std::string ExportSummary::placedText() const {
    std::string text = plural(references, "reference", "references") + " to " +
                       plural(objects, "object", "objects");
    // The brackets are left out when no object was placed.
    if (!objectTypes.empty())
        text += " (" + objectTypesText() + ")";
    return text;
}

std::string ExportSummary::sizeAndTime() const {
    // Times under a second get two decimals and longer ones get one, as in 0.04 s or 12.3 s.
    return sizeText(fileBytes) + formatText(seconds < 1.0 ? " in %.2f s" : " in %.1f s", seconds);
}

std::string ExportSummary::sentence() const {
    // The last cell is the origin plus the count minus 1, so 4 cells from -2 run to 1.
    return "Exported " + path + ": " + groupedNumber(cellsX) + " \u00d7 " + groupedNumber(cellsY) +
           " cells from (" + std::to_string(originX) + ", " + std::to_string(originY) + ") to (" +
           std::to_string(originX + cellsX - 1) + ", " + std::to_string(originY + cellsY - 1) +
           "), " + plural(textures, "texture", "textures") + ", " + placedText() + "; " +
           sizeAndTime() + ".";
}
