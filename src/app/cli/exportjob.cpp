/*
 * Runs the export steps that the command-line exporters share, around one MapGenerator passed in
 * by the caller. loadRules sets the map's data folder, normals, world map, seed and rule set, and
 * reads the rule file and the object catalogue. checkOutputsApart and checkStrict decide whether
 * anything may be written. writePlugin calls loadMasters to attach the masters' land and statics
 * to the same map, writes the plug-in, then prints the export report: counts on standard output,
 * warnings on standard error. Each step reports its own failure on standard error as "vekr-cli
 * COMMAND: ...", so callers only need the returned value.
 */
#include "app/cli/exportjob.h"
#include "app/cli/activity.h"
#include "app/cli/progress.h"

#include "gamedata/contentcatalogue.h"
#include "generator/exportsummary.h"
#include "plugin/masterland.h"
#include "rules/rulecheck.h"
#include "rules/ruleset.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// With no folder the bare name is returned, so it resolves against the working directory;
// otherwise the name is joined to the folder, e.g. "data" with "rules.xml" gives data/rules.xml on
// POSIX.
std::string inFolder(const std::string& folder, const char* name) {
    return folder.empty() ? std::string(name) : (fs::path(folder) / name).string();
}

} // namespace

namespace exportsteps {

RuleSet* loadRules(const char* command, const ExportOutput& job, MapGenerator& map,
                   std::string& rulesFile) {
    // The map is set up before any file is read, so it holds the job's seed and folders even when
    // loading fails.
    map.setDataDirectory(job.dataDirectory);
    map.setComputeNormals(job.normals);
    map.setWorldMap(job.worldMap);
    map.setSeed(job.seed);

    // The rule engine with its two files, as the rule pane loads them.
    auto* rules = new RuleSet;
    // The rule set is attached to the map before loading, so the map already has it when nullptr
    // is returned.
    map.setRules(rules);
    // rulesFile is set before reading, so the caller can name the rule file even after a failure.
    rulesFile = job.rulesFile.empty() ? inFolder(job.dataDirectory, "rules.xml") : job.rulesFile;
    const std::string objectsFile =
        job.objectsFile.empty() ? inFolder(job.dataDirectory, "object.xml") : job.objectsFile;
    setActivity("reading the rules " + rulesFile);
    // The loader's own message is preferred; the generic line is printed only when it gives none.
    if (!rules->loadRules(rulesFile.c_str())) {
        if (!rules->loadError().empty())
            std::fprintf(stderr, "vekr-cli %s: %s\n", command, rules->loadError().c_str());
        else
            std::fprintf(stderr, "vekr-cli %s: cannot read the rules %s\n", command,
                         rulesFile.c_str());
        return nullptr;
    }
    setActivity("reading the object catalogue " + objectsFile);
    if (!rules->loadObjects(objectsFile.c_str())) {
        std::fprintf(stderr, "vekr-cli %s: cannot read the object catalogue %s\n", command,
                     objectsFile.c_str());
        return nullptr;
    }
    return rules;
}

// inputs is taken by value so the job's own inputs can be appended. The default rule and catalogue
// paths repeat those in loadRules and must stay in step with them.
bool checkOutputsApart(const char* command, const ExportOutput& job, std::vector<RoleFile> inputs) {
    inputs.push_back({"the rule file", job.rulesFile.empty()
                                           ? inFolder(job.dataDirectory, "rules.xml")
                                           : job.rulesFile});
    inputs.push_back({"the object catalogue", job.objectsFile.empty()
                                                  ? inFolder(job.dataDirectory, "object.xml")
                                                  : job.objectsFile});
    inputs.push_back({"the template plug-in", inFolder(job.dataDirectory, "empty.esp")});
    for (const std::string& master : job.masters)
        inputs.push_back({"the master", master});
    // outputClash compares each output with the other outputs and the inputs; an empty result
    // means nothing clashes.
    const std::string clash = outputClash({{"the plug-in", job.output},
                                           {"the preview", job.preview},
                                           {"the groundcover plug-in", job.groundcover}},
                                          inputs);
    if (clash.empty())
        return true;
    std::fprintf(stderr, "vekr-cli %s: %s; %s\n", command, clash.c_str(), kOutputClashAdvice);
    return false;
}

bool checkStrict(const char* command, const ExportOutput& job, const RuleSet& rules,
                 const std::vector<int>& ruleIds) {
    // Without --strict the rules are not checked at all.
    if (!job.strict)
        return true;
    size_t count = 0;
    std::set<int> checked;
    for (const int id : ruleIds) {
        // A rule id listed more than once is checked once: ids {3, 3, 5} give warnings for 3 and 5
        // only.
        if (!checked.insert(id).second)
            continue;
        for (const std::string& warning : ruleWarnings(rules, id)) {
            std::fprintf(stderr, "Warning: %s\n", warning.c_str());
            ++count;
        }
    }
    if (count == 0)
        return true;
    // The count covers all rules, and the plural follows it: one warning prints "warning", two
    // print "warnings".
    std::fprintf(stderr, "vekr-cli %s: --strict: %zu rule warning%s; nothing was written\n",
                 command, count, count == 1 ? "" : "s");
    return false;
}

// Every master is fully read before the map is changed. The first file whose land or catalogue
// cannot be read returns false and leaves the map's masters as they were.
bool loadMasters(const char* command, const ExportOutput& job, MapGenerator& map) {
    std::vector<ExportMaster> masters;
    auto land = std::make_shared<MasterLand>();
    for (const std::string& file : job.masters) {
        setActivity("reading the land of " + file);
        std::string landError;
        // One MasterLand gathers the land of all masters in the order given.
        if (!land->readFile(file, landError)) {
            std::fprintf(stderr, "vekr-cli %s: --master %s\n", command, landError.c_str());
            return false;
        }
        ContentCatalogue catalogue;
        std::string error;
        if (!catalogue.readFile(file, error)) {
            std::fprintf(stderr, "vekr-cli %s: --master %s\n", command, error.c_str());
            return false;
        }
        std::error_code sizeError;
        // The error_code overload does not throw; a size that cannot be read is stored as 0.
        const uintmax_t size = fs::file_size(file, sizeError);
        ExportMaster master;
        master.name = fs::path(file).filename().string();
        master.size = sizeError ? 0 : uint64_t(size);
        for (const CatalogueEntry& object : catalogue.statics()) {
            // Static ids are stored lower-cased, so "Ex_Common" is keyed "ex_common". The cast to
            // unsigned char keeps tolower defined for bytes above 127.
            std::string key = object.id;
            for (char& c : key)
                c = char(std::tolower(static_cast<unsigned char>(c)));
            master.statics.emplace(std::move(key), object.value);
        }
        masters.push_back(std::move(master));
    }
    map.setMasters(std::move(masters));
    // A land with no entries is passed as nullptr, so the map sees no master land at all.
    map.setMasterLand(land->isEmpty() ? nullptr : std::move(land));
    map.setExistingLand(job.existing);
    map.setBlendWidth(job.blend);
    map.setBlendTextures(job.blendTextures);
    map.setGroundcoverPlugin(job.groundcover);
    return true;
}

void printMapSettings(const MapSettings& s) {
    // Written at detail level to the console log; maxHeight is widened to double for %f.
    consoleLogSink().detailf(
        "MAP SETTINGS base:%d cells:%d x %d autoh:%d inv:%d maxh:%f selev:%d smoo:%d", s.baseHeight,
        s.cellsX, s.cellsY, s.useMapHeightLimits, s.invertElevation, double(s.maxHeight),
        s.showElevationLines, s.smoothing);
}

int writePlugin(const char* command, const ExportOutput& job, MapGenerator& map,
                const std::string& source) {
    if (!loadMasters(command, job, map))
        return 1;
    const MapSettings& s = map.settings();
    consoleLogSink().detailf("EXPORT SETTINGS Name %s XORG %d YORG %d", s.cellName.c_str(),
                             s.cellOriginX, s.cellOriginY);
    Progress progress("Writing " + job.output);
    setActivity("writing " + job.output);
    // The callback only forwards counts to the bar and returns true each time. It captures
    // progress by reference, so it is cleared below before progress goes out of scope.
    map.setProgress([&progress](std::string_view, int64_t done, int64_t total) {
        progress.update(done, total);
        return true;
    });
    // The summary takes its placement data before the export, and only exportPlugin is timed.
    ExportSummary summary = ExportSummary::ofPlacements(map);
    const auto started = std::chrono::steady_clock::now();
    const bool written = map.exportPlugin(job.output);
    summary.finish(
        job.output,
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    map.setProgress({});
    std::fflush(stdout);
    progress.finish();
    if (!written) {
        std::fprintf(stderr, "vekr-cli %s: the plug-in %s was not written\n", command,
                     job.output.c_str());
        return 1;
    }
    // Reported only when some vertex was held to the 127-unit step a land record can hold.
    if (map.clampedVertexCount() > 0)
        std::fprintf(stderr,
                     "Note: %lld vertices had a height step steeper than a land record holds "
                     "(127 height units); the land catches up right after them\n",
                     static_cast<long long>(map.clampedVertexCount()));
    // The last cell is origin + count - 1: origin (-3, 2) with 4 x 2 cells prints "from (-3, 2) to
    // (0, 3)".
    std::printf("Wrote %s: %d x %d cells from (%d, %d) to (%d, %d)", job.output.c_str(), s.cellsX,
                s.cellsY, s.cellOriginX, s.cellOriginY, s.cellOriginX + s.cellsX - 1,
                s.cellOriginY + s.cellsY - 1);
    if (!source.empty())
        std::printf(", rules of %s", source.c_str());
    std::printf("\n");
    std::fflush(stdout);
    if (!job.preview.empty())
        std::printf("Preview: %s\n", job.preview.c_str());

    const ExportReport& report = map.exportReport();
    // Counts the entries in fromMasters that carry this master's name; each bool comparison adds 0
    // or 1.
    for (const ExportMaster& master : map.masters()) {
        int placed = 0;
        for (const ExportReport::Static& object : report.fromMasters)
            placed += object.master == master.name;
        std::printf("Master %s (%llu bytes): %d of its statics placed by ID\n", master.name.c_str(),
                    static_cast<unsigned long long>(master.size), placed);
    }
    // This line is printed when the map overlaps any existing land or any vertex was written at a
    // master's height.
    if (!report.existingCells.empty() || report.seamVertices > 0) {
        int64_t nodes = 0;
        for (const ExportReport::ExistingCell& cell : report.existingCells)
            nodes += cell.nodes;
        // Any setting other than Skip or Replace is reported as "merged".
        const char* what = report.existingLand == ExistingLand::Skip      ? "skipped"
                           : report.existingLand == ExistingLand::Replace ? "replaced"
                                                                          : "merged";
        std::printf("Masters' land: %zu cell%s of the map already had land (%s, %lld nodes); "
                    "%lld vertices written at a master's height, %lld eased (band %d nodes)\n",
                    report.existingCells.size(), report.existingCells.size() == 1 ? "" : "s", what,
                    static_cast<long long>(nodes), static_cast<long long>(report.seamVertices),
                    static_cast<long long>(report.blendedVertices), job.blend);
    }
    if (report.steepSeamSteps > 0)
        std::fprintf(stderr,
                     "Warning: %lld steps along the masters' edges stay steeper than a land "
                     "record holds: the master's own land is that steep there\n",
                     static_cast<long long>(report.steepSeamSteps));
    for (const auto& [x, y] : report.fractionalMasterCells)
        std::fprintf(stderr,
                     "Warning: the master's cell (%d, %d) has heights between whole height units; "
                     "the seam meets it to within one unit (8 game units)\n",
                     x, y);
    for (const ExportReport::Static& object : report.overridingMasters)
        std::fprintf(stderr,
                     "Warning: %s defines static \"%s\" with model \"%s\"; the plug-in's own "
                     "record (model \"%s\") replaces it\n",
                     object.master.c_str(), object.id.c_str(), object.masterModel.c_str(),
                     object.model.c_str());
    for (const ExportReport::Static& object : report.grassOutsideGrassFolder)
        std::fprintf(stderr,
                     "Warning: grass object \"%s\" has its model \"%s\" outside grass\\, which "
                     "OpenMW's groundcover ignores; it stays in %s\n",
                     object.id.c_str(), object.model.c_str(), job.output.c_str());
    // The two cfg lines use bare file names, not the paths given, matching how openmw.cfg names
    // content.
    if (!job.groundcover.empty()) {
        std::printf("Wrote %s: %zu grass statics, %lld references in %lld cells\n"
                    "To use it, add to openmw.cfg (after content=%s):\n"
                    "  groundcover=%s\n"
                    "and turn groundcover on in settings.cfg:\n"
                    "  [Groundcover]\n"
                    "  enabled = true\n",
                    job.groundcover.c_str(), report.groundcover.size(),
                    static_cast<long long>(report.groundcoverReferences),
                    static_cast<long long>(report.groundcoverCells),
                    fs::path(job.output).filename().string().c_str(),
                    fs::path(job.groundcover).filename().string().c_str());
    }
    // Flushes the warnings on standard error before the closing summary sentence goes to standard
    // output.
    std::fflush(stderr);
    std::printf("%s\n", summary.sentence().c_str());
    return 0;
}

} // namespace exportsteps
