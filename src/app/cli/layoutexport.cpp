// The layout road of vekr-cli export: Open Layout followed by Export Map,
// without a window.

#include "app/cli/layoutexport.h"
#include "app/cli/activity.h"
#include "app/cli/progress.h"

#include "generator/tesmap.h"
#include "layout/cdrawdoc.h"
#include "layout/layoutsettingssync.h"
#include "layout/mapimages.h"
#include "layout/ruleapplication.h"
#include "rules/tesmaprules.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <utility>

namespace fs = std::filesystem;

namespace {

// The Import Settings dialog's ranges for the cell counts and the heights (in
// game units), and the Export Map dialog's range for the cell origin.
constexpr int kCellsMax = 500;
constexpr int kBaseMin = -2048;
constexpr int kBaseMax = 15000;
constexpr int kMaxHeightMin = -2048;
constexpr int kMaxHeightMax = 16000;
constexpr int kOriginMin = -50;
constexpr int kOriginMax = 50;

// A layout is outside input: settings the import dialog could never have
// given are refused before they reach the import.
bool checkSettings(const char* command, const std::string& layout, const MapSettings& s) {
    auto refuse = [&](const char* what, int value, int low, int high) {
        std::fprintf(stderr, "vekr-cli %s: %s: %s is %d; it must be from %d to %d\n", command,
                     layout.c_str(), what, value, low, high);
        return false;
    };
    if (s.cellsX < 0 || s.cellsX > kCellsMax)
        return refuse("the number of cells in X", s.cellsX, 0, kCellsMax);
    if (s.cellsY < 0 || s.cellsY > kCellsMax)
        return refuse("the number of cells in Y", s.cellsY, 0, kCellsMax);
    if (!std::isfinite(s.maxHeight)) {
        std::fprintf(stderr, "vekr-cli %s: %s: the maximum height is not a number\n", command,
                     layout.c_str());
        return false;
    }
    if (s.maxHeight < float(kMaxHeightMin) || s.maxHeight > float(kMaxHeightMax)) {
        std::fprintf(stderr,
                     "vekr-cli %s: %s: the maximum height is %g; it must be from %d to %d\n",
                     command, layout.c_str(), double(s.maxHeight), kMaxHeightMin, kMaxHeightMax);
        return false;
    }
    if (s.baseHeight < kBaseMin || s.baseHeight > kBaseMax)
        return refuse("the base height", s.baseHeight, kBaseMin, kBaseMax);
    return true;
}

} // namespace

int runLayoutExport(const char* command, const LayoutExportJob& job) {
    CDrawDoc doc;
    std::string error;
    setActivity("reading the layout " + job.layout);
    if (!doc.openDocument(job.layout, &error)) {
        std::fprintf(stderr, "vekr-cli %s: %s\n", command, error.c_str());
        return 1;
    }
    if (doc.mapFile().empty()) {
        std::fprintf(stderr,
                     "vekr-cli %s: the layout %s names no elevation map; nothing to export\n",
                     command, job.layout.c_str());
        return 1;
    }
    // The layout keeps the map's file name; the map is looked up beside it.
    fs::path mapPath(doc.mapFile());
    if (mapPath.is_relative())
        mapPath = fs::path(job.layout).parent_path() / mapPath;
    if (!exportsteps::checkOutputsApart(
            command, job, {{"the layout", job.layout}, {"the elevation map", mapPath.string()}}))
        return 2;
    std::printf("CDrawDoc::OnOpenDocument: Import map %s\n", doc.mapFile().c_str());

    tesMap map;
    std::string rulesFile;
    tesMapRules* rules = exportsteps::loadRules(command, job, map, rulesFile);
    if (!rules)
        return 1;

    // The layout's settings go into the map generator, as when the rule pane
    // meets a layout with a map before it has loaded one.
    syncLayoutSettings(doc, map, std::string());
    MapSettings& s = map.settings();
    if (!checkSettings(command, job.layout, s))
        return 1;
    if (job.cellName)
        s.cellName = *job.cellName;
    if (job.originX)
        s.cellOriginX = *job.originX;
    if (job.originY)
        s.cellOriginY = *job.originY;
    // An origin the layout brings (one given on the command line was checked
    // already) keeps to the Export Map dialog's range, so cell numbers never
    // run past the int range.
    for (const auto& [what, value] : {std::pair{"the cell origin X", s.cellOriginX},
                                      std::pair{"the cell origin Y", s.cellOriginY}}) {
        if (value < kOriginMin || value > kOriginMax) {
            std::fprintf(stderr, "vekr-cli %s: %s: %s is %d; it must be from %d to %d\n", command,
                         job.layout.c_str(), what, value, kOriginMin, kOriginMax);
            return 1;
        }
    }

    // A shape may carry a rule this rules.xml does not hold: it is applied
    // (and does nothing), but say so.
    int number = 0;
    for (const auto& shape : doc.objects()) {
        ++number;
        const int rule = shape->ruleIndex();
        if (rule > 0 && (rule >= rules->nodeCount() || rules->levelOf(rule) != 0))
            std::fprintf(stderr,
                         "Warning: shape %d carries rule %d (%s), which %s does not hold; it "
                         "places nothing\n",
                         number, rule, shape->ruleName().c_str(), rulesFile.c_str());
    }

    std::vector<int> ruleIds;
    for (const auto& shape : doc.objects())
        ruleIds.push_back(shape->ruleIndex());
    if (!exportsteps::checkStrict(command, job, *rules, ruleIds))
        return 1;

    exportsteps::printMapSettings(s);
    {
        Progress progress("Importing " + mapPath.string());
        setActivity("importing " + mapPath.string());
        const bool loaded = map.load(mapPath.string());
        std::fflush(stdout);
        if (!loaded) {
            progress.finish();
            std::fprintf(stderr, "Could Not Import Map %s\n", mapPath.string().c_str());
            return 1;
        }
    }
    setActivity("drawing the preview");
    map.renderPreview(1.0f);
    if (!job.preview.empty() && !map.savePreview(job.preview)) {
        std::fprintf(stderr, "vekr-cli %s: could not write the preview %s\n", command,
                     job.preview.c_str());
        return 1;
    }
    doc.setPreviewImage(previewImageFromBitmap(map.previewBitmap()));
    doc.computePageSize();

    {
        Progress progress("Applying rules");
        setActivity("applying the rules of the layout's shapes");
        applyLayoutRules(doc, map, stdout, [&progress](int64_t done, int64_t total) {
            progress.update(done, total);
        });
    }

    return exportsteps::writePlugin(command, job, map, job.layout);
}
