#pragma once

#include <cstdint>
#include <string>
#include <vector>

class MapGenerator;

/// What an export put into its plug-in, told to the user as the last line of
/// an export in the window and in vekr-cli alike: the cells, the textures,
/// the objects by catalogue type, the references, the file's size and the
/// time it took.
struct ExportSummary {
    /// The objects of one catalogue type ("Flora"); objects the catalogue
    /// does not list count under "other".
    struct ObjectType {
        std::string type;
        int objects = 0;        ///< distinct object IDs placed
        int64_t references = 0; ///< placements of them
    };

    std::string path;
    int cellsX = 0;
    int cellsY = 0;
    int originX = 0;
    int originY = 0;
    int textures = 0; ///< distinct textures placed
    int objects = 0;  ///< distinct objects placed
    int64_t references = 0;
    std::vector<ObjectType> objectTypes; ///< most references first
    uint64_t fileBytes = 0;
    double seconds = 0.0;

    /// Counts what the rules have placed on the map so far; called after the
    /// rules are applied and before the plug-in is written (the export
    /// empties the placements).
    static ExportSummary ofPlacements(MapGenerator& map);
    /// Notes the written file's size and the time the export took.
    void finish(const std::string& writtenPath, double elapsedSeconds);
    /// The summary as one sentence.
    std::string sentence() const;
    /// The objects by type alone ("Flora: 3 objects, 980 references; Rock:
    /// 1 object, 82 references"); empty when nothing was placed.
    std::string objectTypesText() const;
    /// The references and objects with their types ("82 references to 1
    /// object (Rock: 1 object, 82 references)").
    std::string placedText() const;
    /// The file's size and the time taken ("609.9 KB in 0.04 s").
    std::string sizeAndTime() const;
};
