#pragma once

#include "app/common/samefile.h"
#include "generator/mapgenerator.h"

#include <string>
#include <vector>

class RuleSet;

/// One rule to apply before the export: over the whole map, or over the land
/// nodes left <= x < right, bottom <= y < top.
struct RuleApplication {
    std::string rule; ///< rule name, or its id as a number
    bool wholeMap = true;
    int left = 0;
    int bottom = 0;
    int right = 0;
    int top = 0;
};

/// The files and switches of every export, from an elevation file or from a
/// layout.
struct ExportOutput {
    std::string output;
    std::string preview;       ///< empty: no preview file
    std::string rulesFile;     ///< empty: rules.xml of the data folder
    std::string objectsFile;   ///< empty: object.xml of the data folder
    std::string dataDirectory; ///< folder of empty.esp, rules.xml, object.xml
    bool normals = true;       ///< vertex normals from the heights; false: flat (0, 0, 127)
    bool worldMap = true;      ///< world-map bytes from the heights; false: zeros
    /// Start state of the rules' random generator (RandomPercent, fuzz).
    uint32_t seed = RandomGenerator::kStartState;
    /// Master files the plug-in's header lists (paths), in order.
    std::vector<std::string> masters;
    /// What to do with map cells whose grid position has land in a master.
    ExistingLand existing = ExistingLand::Skip;
    /// Land nodes over which the map eases from a master's edge.
    int blend = 8;
    /// Carry the masters' textures into the nearer half of that band.
    bool blendTextures = false;
    /// The groundcover plug-in for grass objects; empty: none.
    std::string groundcover;
    /// Rule warnings (a condition that does not compile or reads differently
    /// from how it looks, a name the catalogue does not hold) fail the export
    /// before anything is written.
    bool strict = false;
};

/// Everything `vekr-cli export` does in one run: import, preview, rules,
/// plug-in.
struct ExportJob : ExportOutput {
    std::string dem;
    MapSettings settings; ///< import settings, cell name and origin
    std::vector<RuleApplication> applications;
};

/// Runs the job; messages name `command`. Returns the exit status.
int runExportJob(const char* command, const ExportJob& job);

/// The steps both export roads share.
namespace exportsteps {

/// Gives map the job's data folder and switches and a rule engine loaded with
/// the job's rule file and object catalogue (by default those of the data
/// folder); rulesFile receives the rule file's path for later messages.
/// Returns the engine, which map owns, or null after saying which file could
/// not be read.
RuleSet* loadRules(const char* command, const ExportOutput& job, MapGenerator& map,
                   std::string& rulesFile);

/// Refuses, before any work, outputs of the job (plug-in, preview,
/// groundcover plug-in) that are the same file as one of its inputs (those
/// given and the job's rule file, object catalogue, template plug-in and
/// masters) or as each other. Returns false after the message.
bool checkOutputsApart(const char* command, const ExportOutput& job, std::vector<RoleFile> inputs);

/// With job.strict, prints every warning the given rules would draw
/// (ruleWarnings) and refuses the export when there is one. Returns false
/// after the messages; true without strict.
bool checkStrict(const char* command, const ExportOutput& job, const RuleSet& rules,
                 const std::vector<int>& ruleIds);

/// The line of import settings printed before the import.
void printMapSettings(const MapSettings& s);

/// Reads the job's master files (their size, statics and land) into the map.
/// Returns false after saying which one could not be read.
bool loadMasters(const char* command, const ExportOutput& job, MapGenerator& map);

/// Writes the plug-in with a progress display and reports the outcome: the
/// export settings before, the cells and the preview after. `source`, when
/// not empty, is named as where the rules came from. Returns the exit status.
int writePlugin(const char* command, const ExportOutput& job, MapGenerator& map,
                const std::string& source);

} // namespace exportsteps
