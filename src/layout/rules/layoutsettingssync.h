#pragma once

#include <string>

class LayoutDocument;
class MapGenerator;
struct MapSettings;

/// What syncLayoutSettings did.
enum class SettingsSync { Unchanged, DocumentToMap, MapToDocument };

/// Copies the layout's twelve settings and cell name into the map
/// generator's settings; maxHeight goes over as its four raw bytes.
void copySettingsToMap(const LayoutDocument& doc, MapSettings& settings);
/// Copies the map generator's twelve settings and cell name, and the file
/// name (without folder) of mapPath, into the layout.
void copySettingsFromMap(const MapSettings& settings, const std::string& mapPath,
                         LayoutDocument& doc);

/// Keeps a layout and the map generator in step, as the rule pane does
/// whenever it looks at the active layout. paneMapPath is the map the rule
/// pane has loaded (empty for none):
/// - the layout names a map and the pane has none: layout -> map generator;
/// - both name the same map (file names compared without folder): nothing;
/// - otherwise: the pane's map name and the generator's settings -> layout.
SettingsSync syncLayoutSettings(LayoutDocument& doc, MapGenerator& map,
                                const std::string& paneMapPath);
/// The same with the map generator's own map path as the pane's map.
SettingsSync syncLayoutSettings(LayoutDocument& doc, MapGenerator& map);
