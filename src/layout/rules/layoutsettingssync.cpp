/*
 * Copies the layout's map settings to and from the map generator's settings, and picks the
 * direction from the map file each side names. The two copy functions mirror each other field for
 * field: the layout's integer flags become bools (any nonzero is true) and go back as 0 or 1, and
 * maxHeight travels as its raw bit pattern. Only the map-to-layout direction also rewrites the
 * layout's map file name.
 */
#include "layout/rules/layoutsettingssync.h"

#include "generator/mapgenerator.h"
#include "layout/model/layoutdocument.h"

#include <bit>
#include <filesystem>

namespace {

// Only the last path component is kept, so paths to the same file name in different folders
// compare equal.
std::string fileNameOf(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

} // namespace

void copySettingsToMap(const LayoutDocument& doc, MapSettings& m) {
    const LayoutSettings& s = doc.settings();
    m.baseHeight = s.baseHeight;
    m.cellsX = s.cellsX;
    m.cellsY = s.cellsY;
    m.useMapHeightLimits = s.useMapHeightLimits != 0;
    m.invertElevation = s.invertElevation != 0;
    m.maxHeight = std::bit_cast<float>(s.maxHeightBits);
    m.showElevationLines = s.showElevationLines != 0;
    m.smoothing = s.smoothing != 0;
    m.keepAspectRatio = s.keepAspectRatio != 0;
    m.showSeaLevel = s.showSeaLevel != 0;
    m.cellOriginX = s.cellOriginX;
    m.cellOriginY = s.cellOriginY;
    m.cellName = s.cellName;
}

void copySettingsFromMap(const MapSettings& m, const std::string& mapPath, LayoutDocument& doc) {
    LayoutSettings s = doc.settings();
    s.baseHeight = m.baseHeight;
    s.cellsX = m.cellsX;
    s.cellsY = m.cellsY;
    s.useMapHeightLimits = m.useMapHeightLimits ? 1 : 0;
    s.invertElevation = m.invertElevation ? 1 : 0;
    s.maxHeightBits = std::bit_cast<uint32_t>(m.maxHeight);
    s.showElevationLines = m.showElevationLines ? 1 : 0;
    s.smoothing = m.smoothing ? 1 : 0;
    s.keepAspectRatio = m.keepAspectRatio ? 1 : 0;
    s.showSeaLevel = m.showSeaLevel ? 1 : 0;
    s.cellOriginX = m.cellOriginX;
    s.cellOriginY = m.cellOriginY;
    s.cellName = m.cellName;
    doc.setSettings(s);
    doc.setMapFile(fileNameOf(mapPath));
}

SettingsSync syncLayoutSettings(LayoutDocument& doc, MapGenerator& map,
                                const std::string& paneMapPath) {
    // A layout that names a map while the pane has none pushes its settings into the generator,
    // and its own map name is left as it is.
    if (!doc.mapFile().empty() && paneMapPath.empty()) {
        copySettingsToMap(doc, map.settings());
        return SettingsSync::DocumentToMap;
    }
    if (!doc.mapFile().empty() && fileNameOf(doc.mapFile()) == fileNameOf(paneMapPath))
        return SettingsSync::Unchanged;
    copySettingsFromMap(map.settings(), paneMapPath, doc);
    return SettingsSync::MapToDocument;
}

SettingsSync syncLayoutSettings(LayoutDocument& doc, MapGenerator& map) {
    return syncLayoutSettings(doc, map, map.mapFile());
}
