// vekr-cli export: the whole Export Map road without a window. Imports an
// elevation file, applies rules over the whole map or node rectangles and
// writes the plug-in (and, when asked, the preview picture).

#include "app/cli/activity.h"
#include "app/cli/commands.h"
#include "app/cli/exportjob.h"
#include "app/cli/importoptions.h"
#include "app/cli/layoutexport.h"
#include "app/cli/progress.h"
#include "app/common/datafolder.h"
#include "app/common/importranges.h"
#include "rules/rulelookup.h"

#include "generator/terrainshaping.h"
#include "heightgrid/heightgrid.h"
#include "rules/ruleset.h"
#include "rules/terrainrule.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// The Export Map dialog's range for the cell origin.
constexpr int kOriginMin = importranges::kOrigin.low;
// Both bounds are printed in the help and checked for each --origin value.
constexpr int kOriginMax = importranges::kOrigin.high;

// The first two %d print the origin bounds and the last the largest --blend. The import options'
// own help follows from importoptions::printHelp.
void printHelp() {
    std::printf("Usage: vekr-cli export DEM -o OUT.esp [OPTIONS]\n"
                "       vekr-cli export LAYOUT.lay -o OUT.esp [--cell-name NAME] [--origin X Y]\n"
                "\n"
                "Given a layout (.lay), opens it, imports the elevation map it names (a bare\n"
                "file name is looked up beside the layout) with the import settings stored in\n"
                "it, applies the rule of every shape that carries one to the land nodes inside\n"
                "the shape and writes OUT.esp. The cell name and origin are the layout's\n"
                "unless given. --rules, --objects, --data, --preview, --flat-normals,\n"
                "--no-world-map, --seed and --strict apply too; the import options and\n"
                "--apply do not (the layout holds its own).\n"
                "\n"
                "Imports the elevation file DEM as Import Map does, applies the named rules\n"
                "of rules.xml to the land nodes and writes the Morrowind plug-in OUT.esp:\n"
                "the template plug-in empty.esp, the land textures and statics the rules\n"
                "placed, then a cell and its land for every map cell, south to north.\n"
                "The plug-in is written beside OUT.esp under a temporary name and renamed\n"
                "into place, so a failed export leaves an earlier OUT.esp untouched.\n"
                "\n"
                "Export options (those of the Export Map dialog, and more):\n"
                "  -o, --output FILE   the plug-in to write (required)\n"
                "  --cell-name NAME    name of every exported cell (default \"My Cell\")\n"
                "  --origin X Y        game grid position of the south-west cell, each\n"
                "                      %d to %d (default 0 0)\n"
                "  --rules FILE        rule file (default: rules.xml of the data folder)\n"
                "  --objects FILE      object catalogue (default: object.xml of the data folder)\n"
                "  --apply RULE[:L,B,R,T]\n"
                "                      apply a rule, named or by id, over the whole map or\n"
                "                      over the land nodes L <= x < R, B <= y < T (one node\n"
                "                      is 128 game units; 64 nodes per cell; rectangles are\n"
                "                      clipped to the map). Repeat for more rules; they run\n"
                "                      in the order given, and the last texture on a square wins.\n"
                "                      Terrain sub-rules shape the land first, over the\n"
                "                      rectangles in that order (a road or a river along a\n"
                "                      rectangle's long middle line); the rules then run on\n"
                "                      the shaped land.\n"
                "  --preview FILE      also write the preview picture (24-bit BMP)\n"
                "  --flat-normals      write every vertex normal straight up (0, 0, 127), as\n"
                "                      the original exporter did: hills are lit as level\n"
                "                      ground (default: normals from the heights)\n"
                "  --no-world-map      write the world-map bytes as zeros, as the original\n"
                "                      exporter did (default: from the heights)\n"
                "  --normals, --world-map\n"
                "                      the defaults, accepted for older scripts\n"
                "  --seed N            start the rules' random choices (RandomPercent in\n"
                "                      conditions, fuzz offsets) from N instead of 1; the\n"
                "                      same seed gives the same plug-in\n"
                "  --master FILE       list a master file (.esm, .esp) in the plug-in's header\n"
                "                      with its size; statics it defines with the same model\n"
                "                      are placed by ID without a record of their own. Repeat\n"
                "                      for more masters, in load order. Their land is read:\n"
                "                      edges the plug-in shares with it are written at its\n"
                "                      heights, and the map eases into them\n"
                "  --existing skip|replace|merge\n"
                "                      map cells where a master already has land: skip (the\n"
                "                      default) writes neither their land nor their objects;\n"
                "                      replace writes them from the map, with a warning each;\n"
                "                      merge writes the higher of the master's land and the\n"
                "                      map's (the master's textures where its land is kept),\n"
                "                      and the objects\n"
                "  --blend N           land nodes over which heights ease from a master's edge\n"
                "                      into the map, 0 to %d (default 8)\n"
                "  --blend-textures    give the nearer half of that band the master's textures\n"
                "  --groundcover FILE  write the objects of catalogue type Grass whose model lies\n"
                "                      under grass\\ to this second plug-in for OpenMW's\n"
                "                      groundcover (their statics and cells with only them)\n"
                "  --strict            fail (exit status 1) before anything is written when a\n"
                "                      rule to apply draws a warning: a condition that does\n"
                "                      not compile or reads differently from how it looks, a\n"
                "                      sub-rule name the object catalogue does not hold\n"
                "  --data DIR          folder holding empty.esp, rules.xml and object.xml\n"
                "                      (default: the build's or installation's data folder,\n"
                "                      else the current directory)\n"
                "  -h, --help          show this help\n"
                "\n",
                kOriginMin, kOriginMax, MapGenerator::kMaxBlendWidth);
    importoptions::printHelp(stdout);
    std::printf("\nExample:\n"
                "  vekr-cli export map.tif -o map.esp --origin 10 -5 --apply \"Lowland forest\"\n"
                "      --apply \"Grass and rock by slope:0,0,128,128\" --preview map.bmp\n");
}

// Succeeds only when text is non-empty and std::from_chars reads all of it as an int. '12' gives
// 12, while '', '12x', ' 12', '+5' and a value outside int's range (result_out_of_range) all fail.
// A leading '-' is accepted, so callers check the sign themselves.
bool parseWhole(const char* text, int& out) {
    const char* end = text + std::strlen(text);
    const auto result = std::from_chars(text, end, out);
    return *text && result.ec == std::errc() && result.ptr == end;
}

// RULE or RULE:L,B,R,T. The name itself may hold colons; the rectangle is
// what follows the last one, when it reads as four numbers.
bool parseApplication(const char* text, RuleApplication& out) {
    // Worked case: 'Lowland forest:0,0,128,128' splits at the last colon into the name 'Lowland
    // forest' and the rectangle 0,0,128,128, with wholeMap false. 'a:b', 'R:1,2,3' and
    // 'R:1,2,3,4,5' keep the whole text as the rule name and the default whole-map reach, because
    // the tail is not exactly four numbers.
    std::string argument = text;
    // Resetting out first means a name without a rectangle leaves wholeMap and the bounds at
    // RuleApplication's defaults.
    out = RuleApplication{};
    const size_t colon = argument.rfind(':');
    if (colon != std::string::npos) {
        // Exactly four whole numbers separated by commas.
        const std::string rect = argument.substr(colon + 1);
        int values[4];
        int n = 0;
        size_t start = 0;
        for (;;) {
            const size_t comma = rect.find(',', start);
            // With no further comma, substr gets npos as its length and takes the rest of the
            // string, the last number.
            const std::string part =
                rect.substr(start, comma == std::string::npos ? comma : comma - start);
            // n == 4 here means a fifth part exists. That, or any part that is not a whole number
            // (an empty one between two commas included), sets n to -1 so the rectangle is
            // dropped.
            if (n == 4 || !parseWhole(part.c_str(), values[n])) {
                n = -1;
                break;
            }
            ++n;
            if (comma == std::string::npos)
                break;
            start = comma + 1;
        }
        if (n == 4) {
            out.wholeMap = false;
            out.left = values[0];
            out.bottom = values[1];
            out.right = values[2];
            out.top = values[3];
            // Only a complete rectangle is cut off the name; otherwise the colon and what follows
            // stay part of the rule name.
            argument.resize(colon);
        }
    }
    out.rule = argument;
    // An empty name fails, as with an empty argument or ':0,0,1,1', whose name is cut to nothing
    // once the rectangle is taken.
    return !out.rule.empty();
}

// Nodes of the map an application covers, clipped to the map in 64-bit
// arithmetic so that a rectangle of any size costs no more than the map.
struct NodeRect {
    // int64_t keeps the clipped bounds and their differences exact whatever int values the
    // application carried.
    int64_t left = 0, bottom = 0, right = 0, top = 0;
};

// The application's rectangle clipped to the map; nothing when it lies
// outside.
std::optional<NodeRect> clippedToMap(const RuleApplication& a, const MapGenerator& map) {
    // Starts as the whole map, 0,0 up to the node counts, which is already the answer for a
    // whole-map application.
    NodeRect r{0, 0, map.nodeCountX(), map.nodeCountY()};
    if (a.wholeMap)
        return r;
    // Example: on a map of 448 by 320 nodes, -10,0,100,500 becomes 0,0,100,320. By contrast,
    // 500,0,600,10 clips to left 500 and right 448 and is rejected below.
    r.left = std::max<int64_t>(a.left, 0);
    r.bottom = std::max<int64_t>(a.bottom, 0);
    r.right = std::min<int64_t>(a.right, map.nodeCountX());
    r.top = std::min<int64_t>(a.top, map.nodeCountY());
    // An empty or inverted result means no node of the rectangle lies on the map.
    if (r.right <= r.left || r.top <= r.bottom)
        return std::nullopt;
    return r;
}

} // namespace

// Steps run so that a bad rule name or a strict warning stops the job before the import starts.
// The order is: outputs apart from the elevation map, rules loaded, names resolved, strict check,
// import, terrain shaping, rule application and finally the plug-in. Returns 2 for clashing paths,
// 1 for any later failure, else the status of writePlugin.
int runExportJob(const char* command, const ExportJob& job) {
    if (!exportsteps::checkOutputsApart(command, job, {{"the elevation map", job.dem}}))
        return 2;
    MapGenerator map;
    map.settings() = job.settings;
    std::string rulesFile;
    // loadRules also fills rulesFile with the file it read, which the not-found message names. A
    // null result means loading failed.
    RuleSet* rules = exportsteps::loadRules(command, job, map, rulesFile);
    if (!rules)
        return 1;
    // Every rule must exist before any work starts.
    std::vector<int> ruleIds;
    // ruleIds stays parallel to job.applications: entry n is the id for application n, and both
    // later loops index them together.
    for (const RuleApplication& a : job.applications) {
        const int id = resolveRule(*rules, a.rule);
        // A result of 0 is the not-found case; the help says a rule may be given by name or by id.
        if (id == 0) {
            std::fprintf(stderr, "vekr-cli %s: no rule '%s' in %s\n", command, a.rule.c_str(),
                         rulesFile.c_str());
            return 1;
        }
        ruleIds.push_back(id);
    }
    if (!exportsteps::checkStrict(command, job, *rules, ruleIds))
        return 1;

    exportsteps::printMapSettings(map.settings());
    {
        Progress progress("Importing " + job.dem);
        setActivity("importing " + job.dem);
        const bool loaded =
            job.preview.empty() ? map.load(job.dem) : map.importWithPreview(job.dem, job.preview);
        std::fflush(stdout);
        if (!loaded) {
            // The progress display is finished before any message. Only the plain load prints one
            // here; a failed preview import returns 1 without a message from this function.
            progress.finish();
            if (job.preview.empty())
                std::fprintf(stderr,
                             "Could not import the map %s; run 'vekr-cli import --help' for the "
                             "formats it reads\n",
                             job.dem.c_str());
            return 1;
        }
    }
    // A successful import does not by itself show the picture exists, so the file is checked
    // before going on.
    if (!job.preview.empty() && !fs::is_regular_file(job.preview)) {
        std::fprintf(stderr, "vekr-cli %s: could not write the preview %s\n", command,
                     job.preview.c_str());
        return 1;
    }

    // Terrain sub-rules shape the land first, over the rectangles in the
    // order given, and the rules then run on the shaped land.
    {
        std::vector<TerrainShape> terrain;
        // Only applications whose rule has terrain sub-rules and whose rectangle touches the map
        // become shapes. Out-of-map ones are skipped quietly here and reported in the next loop.
        for (size_t n = 0; n < job.applications.size(); ++n) {
            const RuleApplication& a = job.applications[n];
            if (!terrainrule::hasTerrainSubRules(*rules, ruleIds[n]))
                continue;
            const std::optional<NodeRect> r = clippedToMap(a, map);
            if (!r)
                continue;
            TerrainShape shape;
            shape.rule = ruleIds[n];
            // The clipped bounds fit int32_t because they lie between 0 and the node counts, which
            // are ints.
            shape.originX = int32_t(r->left);
            shape.originY = int32_t(r->bottom);
            // A full mask covers every node of the clipped rectangle: width right - left by height
            // top - bottom.
            shape.mask = TerrainMask::full(int(r->right - r->left), int(r->top - r->bottom));
            terrain.push_back(std::move(shape));
        }
        if (!terrain.empty()) {
            setActivity("shaping the land");
            // All shapes are handed over in one call, in application order, so the land is shaped
            // before any rule below reads it.
            shapeMapLand(map, terrain, &map.logSink());
        }
    }

    {
        Progress progress("Applying rules");
        // Each application gets its own mask sized to its clipped rectangle, set by allocMask and
        // fillMask just before its applyRule.
        for (size_t n = 0; n < job.applications.size(); ++n) {
            const RuleApplication& a = job.applications[n];
            // The rectangle is clipped to the map before its mask is sized:
            // nodes outside the map never receive anything.
            const std::optional<NodeRect> r = clippedToMap(a, map);
            if (!r) {
                std::fprintf(stderr,
                             "vekr-cli %s: the rectangle %d,%d,%d,%d of rule '%s' lies "
                             "outside the map (0,0,%d,%d): it applies nowhere\n",
                             command, a.left, a.bottom, a.right, a.top, a.rule.c_str(),
                             map.nodeCountX(), map.nodeCountY());
                // Progress still counts a skipped application, so the display reaches its total.
                progress.update(int64_t(n + 1), int64_t(job.applications.size()));
                continue;
            }
            const int64_t left = r->left, bottom = r->bottom, right = r->right, top = r->top;
            setActivity("applying rule '" + a.rule + "'");
            // The mask covers the whole rectangle: every node of it may
            // receive the rule.
            const int width = int(right - left);
            const int height = int(top - bottom);
            // The mask is width by height of the clipped rectangle and filled with 1, so every
            // node in it may receive the rule. Its size matches the bounds passed next.
            rules->allocMask(width, height);
            rules->fillMask(1);
            // applyRule takes the bounds as left, top, right, bottom, not in NodeRect's left,
            // bottom, right, top order.
            map.applyRule(ruleIds[n], double(left), double(top), double(right), double(bottom));
            progress.update(int64_t(n + 1), int64_t(job.applications.size()));
        }
    }

    return exportsteps::writePlugin(command, job, map, std::string());
}

// Parses the command line into an ExportJob. It then runs runExportJob on an elevation file, or
// builds a LayoutExportJob when the input is a layout. Returns 2 for any command-line error, 0
// after help, otherwise the export's status.
int cmdExport(int argc, char** argv) {
    ExportJob job;
    importoptions::setDefaults(job.settings);
    bool dataGiven = false;
    // What the layout road must know was given (it keeps the layout's own
    // values otherwise) or must refuse.
    bool cellNameGiven = false;
    bool originGiven = false;
    // Holds the first import option seen, so the layout road can name it when refusing.
    const char* importOptionGiven = nullptr;
    for (int k = 1; k < argc; ++k) {
        // a is read before importoptions::parse is called, so importOptionGiven records the word
        // at k as it stood then.
        const char* a = argv[k];
        // Import options are offered to importoptions::parse first. Refused ends with status 2,
        // and Taken moves to the next argument without checking the export options.
        const auto imported = importoptions::parse("export", argc, argv, k, job.settings);
        if (imported == importoptions::Result::Refused)
            return 2;
        if (imported == importoptions::Result::Taken) {
            if (!importOptionGiven)
                importOptionGiven = a;
            continue;
        }
        // Reads the next argument as the option's value and advances k past it. At the end of the
        // line it prints a message and returns null, which every caller turns into status 2.
        auto value = [&](const char* option) -> const char* {
            if (k + 1 >= argc) {
                std::fprintf(stderr, "vekr-cli export: %s needs a value\n", option);
                return nullptr;
            }
            return argv[++k];
        };
        if (!std::strcmp(a, "-h") || !std::strcmp(a, "--help")) {
            printHelp();
            return 0;
        } else if (!std::strcmp(a, "-o") || !std::strcmp(a, "--output")) {
            const char* v = value(a);
            if (!v)
                return 2;
            job.output = v;
        } else if (!std::strcmp(a, "--cell-name")) {
            const char* v = value(a);
            if (!v)
                return 2;
            job.settings.cellName = v;
            cellNameGiven = true;
        } else if (!std::strcmp(a, "--origin")) {
            // Each of X and Y must parse as a whole number from kOriginMin to kOriginMax. A
            // missing or bad value returns 2, and the message says which one failed.
            int xy[2];
            for (int n = 0; n < 2; ++n) {
                if (k + 1 >= argc) {
                    std::fprintf(stderr, "vekr-cli export: --origin needs two values, X and Y\n");
                    return 2;
                }
                const char* v = argv[++k];
                if (!parseWhole(v, xy[n]) || xy[n] < kOriginMin || xy[n] > kOriginMax) {
                    std::fprintf(stderr,
                                 "vekr-cli export: --origin %s needs a whole number from %d to "
                                 "%d, not '%s'\n",
                                 n == 0 ? "X" : "Y", kOriginMin, kOriginMax, v);
                    return 2;
                }
            }
            job.settings.cellOriginX = xy[0];
            job.settings.cellOriginY = xy[1];
            originGiven = true;
        } else if (!std::strcmp(a, "--rules") || !std::strcmp(a, "--objects") ||
                   !std::strcmp(a, "--preview") || !std::strcmp(a, "--data")) {
            const char* v = value(a);
            if (!v)
                return 2;
            // The four options differ at their third character ('r', 'o', 'p', 'd'), which picks
            // the job field to set.
            std::string& target = a[2] == 'r'   ? job.rulesFile
                                  : a[2] == 'o' ? job.objectsFile
                                  : a[2] == 'p' ? job.preview
                                                : job.dataDirectory;
            target = v;
            // Only --data stops findDataFolder from being consulted after the loop.
            dataGiven = dataGiven || a[2] == 'd';
        } else if (!std::strcmp(a, "--apply")) {
            const char* v = value(a);
            if (!v)
                return 2;
            RuleApplication application;
            if (!parseApplication(v, application)) {
                std::fprintf(stderr,
                             "vekr-cli export: --apply needs RULE or RULE:L,B,R,T, not '%s'\n", v);
                return 2;
            }
            // The rectangle must not be empty or inverted. One partly or wholly outside the map is
            // accepted here and later clipped, or reported, during the export.
            if (!application.wholeMap &&
                (application.left >= application.right || application.bottom >= application.top)) {
                std::fprintf(stderr,
                             "vekr-cli export: --apply %s: the rectangle needs L < R and B < T\n",
                             v);
                return 2;
            }
            job.applications.push_back(application);
        } else if (!std::strcmp(a, "--seed")) {
            const char* v = value(a);
            if (!v)
                return 2;
            int seed = 0;
            // Negative seeds are refused so the cast to uint32_t keeps the value; parseWhole
            // already rejects anything beyond int.
            if (!parseWhole(v, seed) || seed < 0) {
                std::fprintf(stderr,
                             "vekr-cli export: --seed needs a whole number from 0 to %d, not "
                             "'%s'\n",
                             std::numeric_limits<int>::max(), v);
                return 2;
            }
            job.seed = uint32_t(seed);
        } else if (!std::strcmp(a, "--master") || !std::strcmp(a, "--groundcover")) {
            const char* v = value(a);
            if (!v)
                return 2;
            // --master and --groundcover differ at their third character. Masters accumulate in
            // the order given, while a later --groundcover replaces an earlier one.
            if (a[2] == 'm')
                job.masters.push_back(v);
            else
                job.groundcover = v;
        } else if (!std::strcmp(a, "--existing")) {
            const char* v = value(a);
            if (!v)
                return 2;
            if (!std::strcmp(v, "skip"))
                job.existing = ExistingLand::Skip;
            else if (!std::strcmp(v, "replace"))
                job.existing = ExistingLand::Replace;
            else if (!std::strcmp(v, "merge"))
                job.existing = ExistingLand::Merge;
            else {
                std::fprintf(stderr,
                             "vekr-cli export: --existing needs skip, replace or merge, not "
                             "'%s'\n",
                             v);
                return 2;
            }
        } else if (!std::strcmp(a, "--blend")) {
            const char* v = value(a);
            if (!v)
                return 2;
            int nodes = 0;
            if (!parseWhole(v, nodes) || nodes < 0 || nodes > MapGenerator::kMaxBlendWidth) {
                std::fprintf(stderr,
                             "vekr-cli export: --blend needs a whole number of land nodes from 0 "
                             "to %d, not '%s'\n",
                             MapGenerator::kMaxBlendWidth, v);
                return 2;
            }
            job.blend = nodes;
        } else if (!std::strcmp(a, "--blend-textures")) {
            job.blendTextures = true;
        } else if (!std::strcmp(a, "--strict")) {
            job.strict = true;
        } else if (!std::strcmp(a, "--normals")) {
            job.normals = true;
        } else if (!std::strcmp(a, "--world-map")) {
            job.worldMap = true;
        } else if (!std::strcmp(a, "--flat-normals")) {
            job.normals = false;
        } else if (!std::strcmp(a, "--no-world-map")) {
            job.worldMap = false;
        } else if (a[0] == '-' && a[1] != '\0') {
            std::fprintf(stderr,
                         "vekr-cli export: unknown option '%s'; run 'vekr-cli export --help'\n", a);
            return 2;
        } else if (!job.dem.empty()) {
            std::fprintf(stderr, "vekr-cli export: one elevation file only, got '%s' and '%s'\n",
                         job.dem.c_str(), a);
            return 2;
        } else {
            job.dem = a;
        }
    }
    if (job.dem.empty()) {
        std::fprintf(stderr,
                     "vekr-cli export: no elevation file given; run 'vekr-cli export --help'\n");
        return 2;
    }
    if (job.output.empty()) {
        std::fprintf(stderr, "vekr-cli export: no plug-in named; give it with -o OUT.esp\n");
        return 2;
    }
    // weakly_canonical resolves the existing part of each path before comparing, so 'out.esp' and
    // './out.esp' count as the same file.
    if (!job.groundcover.empty() &&
        fs::weakly_canonical(job.groundcover) == fs::weakly_canonical(job.output)) {
        std::fprintf(stderr,
                     "vekr-cli export: --groundcover needs a file of its own, not the plug-in "
                     "%s\n",
                     job.output.c_str());
        return 2;
    }
    // The data folder is looked up only when --data was not given; whatever it returns, empty
    // included, goes into the job as is.
    if (!dataGiven)
        job.dataDirectory = findDataFolder();
    // A non-layout input takes the plain road, where every export option given applies.
    if (!isLayoutPath(job.dem))
        return runExportJob("export", job);

    // The layout road: the layout holds the import settings and the rules'
    // places.
    if (importOptionGiven) {
        std::fprintf(stderr,
                     "vekr-cli export: %s does not apply to a layout, which holds its own import "
                     "settings\n",
                     importOptionGiven);
        return 2;
    }
    if (!job.applications.empty()) {
        std::fprintf(stderr,
                     "vekr-cli export: --apply does not apply to a layout; its shapes carry the "
                     "rules\n");
        return 2;
    }
    LayoutExportJob layoutJob;
    // Assigning through the ExportOutput base copies only the fields the two jobs share; the
    // import settings and rule list of job are left behind.
    static_cast<ExportOutput&>(layoutJob) = job;
    layoutJob.layout = job.dem;
    // The cell name and origin are passed on only when given. Otherwise job.settings holds mere
    // defaults, and the layout keeps its own values.
    if (cellNameGiven)
        layoutJob.cellName = job.settings.cellName;
    if (originGiven) {
        layoutJob.originX = job.settings.cellOriginX;
        layoutJob.originY = job.settings.cellOriginY;
    }
#ifdef VEKR_HAVE_LAYOUT
    return runLayoutExport("export", layoutJob);
#else
    // Without layout support a layout input cannot be exported, so the command ends with status 1
    // after the full parse above.
    std::fprintf(stderr,
                 "vekr-cli export: this vekr-cli was built without layouts (core only); "
                 "it cannot export %s\n",
                 job.dem.c_str());
    return 1;
#endif
}
