// The layout road of vekr-cli export: Open Layout followed by Export Map,
// without a window.

#include "app/cli/layoutexport.h"
#include "app/cli/activity.h"
#include "app/cli/progress.h"
#include "app/common/importranges.h"
#include "app/layoutexport/layoutexport.h"

#include "base/logsink.h"
#include "generator/mapgenerator.h"
#include "heightgrid/heightgrid.h"
#include "layout/file/layoutfile.h"
#include "layout/model/layoutdocument.h"
#include "layout/rules/layoutsettingssync.h"
#include "rules/ruleset.h"

#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// The layout's log lines ("CDrawDoc::OnOpenDocument", "SIZE", the "IS" and
// "OBJECT rule" lines) on the console, with standard output flushed after
// each, so that they stand before the progress line or a message on standard
// error that follows them when both streams go to one place.
class FlushingConsoleLogSink : public LogSink {
public:
    void write(LogLevel level, std::string_view line) override {
        consoleLogSink().write(level, line);
        std::fflush(stdout);
    }
};

// A layout is outside input: settings the import dialog could never have
// given are refused before they reach the import.
bool checkSettings(const char* command, const std::string& layout, const LayoutDocument& doc) {
    const std::string fault = layoutexport::settingsFault(doc);
    if (fault.empty())
        return true;
    std::fprintf(stderr, "vekr-cli %s: %s: %s\n", command, layout.c_str(), fault.c_str());
    return false;
}

} // namespace

int runLayoutExport(const char* command, const LayoutExportJob& job) {
    FlushingConsoleLogSink log;
    LayoutDocument doc;
    doc.setLogSink(&log);
    std::string error;
    setActivity("reading the layout " + job.layout);
    if (!LayoutFile::open(job.layout, doc, &error)) {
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
    const fs::path mapPath = layoutexport::mapPathOf(doc, job.layout);
    if (!exportsteps::checkOutputsApart(
            command, job, {{"the layout", job.layout}, {"the elevation map", mapPath.string()}}))
        return 2;
    consoleLogSink().detailf("CDrawDoc::OnOpenDocument: Import map %s", doc.mapFile().c_str());

    MapGenerator map;
    std::string rulesFile;
    RuleSet* rules = exportsteps::loadRules(command, job, map, rulesFile);
    if (!rules)
        return 1;

    // The layout's settings go into the map generator, as when the rule pane
    // meets a layout with a map before it has loaded one.
    syncLayoutSettings(doc, map, std::string());
    MapSettings& s = map.settings();
    if (!checkSettings(command, job.layout, doc))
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
    const std::string originFault = importranges::originFault(s.cellOriginX, s.cellOriginY);
    if (!originFault.empty()) {
        std::fprintf(stderr, "vekr-cli %s: %s: %s\n", command, job.layout.c_str(),
                     originFault.c_str());
        return 1;
    }

    // Every shape is applied by the rule it names, as in the window: a rule
    // file saved since the layout was linked may have moved the numbers.
    for (const auto& change : layoutexport::relinkShapes(doc, *rules))
        std::fprintf(stderr, "%s\n", layoutexport::describe(change, rulesFile).c_str());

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
            std::fprintf(stderr,
                         "Could not import the map %s; run 'vekr-cli import --help' for the "
                         "formats it reads\n",
                         mapPath.string().c_str());
            return 1;
        }
    }
    // The layout needs the preview's size only: one pixel per land node but
    // the last column and row. The bitmap is drawn for the preview file.
    if (job.preview.empty()) {
        map.measurePreviewHeights();
    } else {
        setActivity("drawing the preview");
        map.renderPreview(1.0f);
        const bool saved = map.savePreview(job.preview);
        map.previewBitmap() = {};
        if (!saved) {
            std::fprintf(stderr, "vekr-cli %s: could not write the preview %s\n", command,
                         job.preview.c_str());
            return 1;
        }
    }
    const HeightGrid* grid = map.heightGrid();
    if (grid && !grid->isEmpty() && grid->columns() > 1 && grid->rows() > 1)
        doc.setPreviewSize(QSize(grid->columns() - 1, grid->rows() - 1));
    else
        doc.setPreviewSize(QSize());
    doc.computePageSize();

    {
        Progress progress("Applying rules");
        setActivity("applying the rules of the layout's shapes");
        layoutexport::applyRules(doc, map, &log, [&progress](long long done, long long total) {
            progress.update(done, total);
            return true;
        });
    }

    return exportsteps::writePlugin(command, job, map, job.layout);
}
