// vekr-cli demo: the main job on the bundled sample map and rules. Writes a
// plug-in and its preview picture into a folder and says where.

#include "app/cli/commands.h"
#include "app/cli/exportjob.h"
#include "app/cli/importoptions.h"
#include "app/cli/layoutexport.h"
#include "app/common/datafolder.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Relative to the data folder: cmdDemo joins it onto the result of findDataFolder(), or onto the
// current directory when that result is empty.
constexpr const char* kSampleMap = "sample/jacksboro_fault_dem.tif";

#ifdef VEKR_HAVE_LAYOUT
// The demo layout beside the sample map: a polygon, an ellipse and a curve
// linked to the shipped rules.
constexpr const char* kDemoLayout = "sample/demo.lay";

// Help for builds with layouts. The three %s all print kDemoLayout, the path relative to the data
// folder that cmdDemo reads and exports.
void printHelp() {
    std::printf("Usage: vekr-cli demo [DIR]\n"
                "\n"
                "Exports the bundled demo layout %s: the sample elevation map (the\n"
                "Jacksboro Fault, Tennessee) on 7 x 5 cells with heights from -64 to 400\n"
                "height units, and shapes carrying the shipped rules: a polygon of\n"
                "lowland forest over the south-eastern valley, an ellipse of boulders on\n"
                "the steep land of the north-west, a band of grass and bare rock along\n"
                "the fault line, and land shaped in the south-western hills: a river, a\n"
                "town plateau, a road up to it, a barrow mound and a pond. Writes\n"
                "DIR/demo.esp (cells from (30, 20), named \"Vekr\n"
                "Demo\") and the preview DIR/demo.bmp. DIR defaults to demo-out and is\n"
                "created.\n"
                "\n"
                "The same as:\n"
                "  vekr-cli export DATA/%s -o DIR/demo.esp --preview DIR/demo.bmp\n"
                "\n"
                "See the layout with: vekr-cli layout DATA/%s\n",
                kDemoLayout, kDemoLayout, kDemoLayout);
}
#else
// Help for builds without layouts, where cmdDemo sets the import settings and the three rules
// itself. The equivalent command line it prints mirrors those settings.
void printHelp() {
    std::printf(
        "Usage: vekr-cli demo [DIR]\n"
        "\n"
        "Runs the whole road on the bundled sample elevation map (the Jacksboro\n"
        "Fault, Tennessee) with the shipped rules.xml and object.xml: imports it onto 7 x 5\n"
        "cells with heights from -64 to 400 height units, lays grass and rock by\n"
        "slope, clover, trees and grass in the lowland and boulders on steep land,\n"
        "and writes DIR/demo.esp (cells from (30, 20), named \"Vekr Demo\") and\n"
        "the preview DIR/demo.bmp. DIR defaults to demo-out and is created.\n"
        "\n"
        "The same as:\n"
        "  vekr-cli export DATA/%s -o DIR/demo.esp --no-map-limits\n"
        "      --base -512 --max 3200 --cell-name \"Vekr Demo\" --origin 30 20\n"
        "      --apply \"Grass and rock by slope\" --apply \"Lowland forest\"\n"
        "      --apply \"Rocks on slopes\" --preview DIR/demo.bmp\n",
        kSampleMap);
}
#endif

} // namespace

// Takes at most one argument, the output folder. -h or --help prints help and returns 0. Any other
// word starting with '-', or a second folder, returns 2. A missing sample or layout, or a folder
// that cannot be made, returns 1. Otherwise it returns the export's own status.
int cmdDemo(int argc, char** argv) {
    std::string folder = "demo-out";
    bool folderGiven = false;
    for (int k = 1; k < argc; ++k) {
        if (!std::strcmp(argv[k], "-h") || !std::strcmp(argv[k], "--help")) {
            printHelp();
            return 0;
        }
        // Only the first character is checked, so a lone '-' is refused too. Once a folder is
        // taken, every later word is rejected.
        if (argv[k][0] == '-' || folderGiven) {
            std::fprintf(stderr, "vekr-cli demo: unexpected '%s'; run 'vekr-cli demo --help'\n",
                         argv[k]);
            return 2;
        }
        folder = argv[k];
        folderGiven = true;
    }

    ExportJob job;
    job.dataDirectory = findDataFolder();
    // An empty result from findDataFolder means no data folder was found, so the sample is looked
    // for under the current directory while job.dataDirectory stays empty.
    const fs::path data = job.dataDirectory.empty() ? fs::path(".") : fs::path(job.dataDirectory);
    std::error_code error;
    // The error_code overload keeps a permission or I/O error from throwing; any such error counts
    // as a missing sample.
    if (!fs::is_regular_file(data / kSampleMap, error)) {
        std::fprintf(stderr,
                     "vekr-cli demo: the sample map %s is missing; build the vekr_data target "
                     "(cmake --build build --target vekr_data)\n",
                     (data / kSampleMap).string().c_str());
        return 1;
    }
    // The error is not read here: the is_directory test below catches both a failed creation and a
    // path that already exists as a file.
    fs::create_directories(folder, error);
    if (!fs::is_directory(folder)) {
        std::fprintf(stderr, "vekr-cli demo: cannot create the folder %s\n", folder.c_str());
        return 1;
    }

    // Both paths are filled before the build-dependent branch because the layout export copies
    // them from job.
    job.output = (fs::path(folder) / "demo.esp").string();
    job.preview = (fs::path(folder) / "demo.bmp").string();
#ifdef VEKR_HAVE_LAYOUT
    // With layouts built in, the demo exports the layout and returns its status here. The import
    // settings and rule list below are reached only in builds without layouts.
    LayoutExportJob layoutJob;
    layoutJob.layout = (data / kDemoLayout).string();
    if (!fs::is_regular_file(layoutJob.layout, error)) {
        std::fprintf(stderr,
                     "vekr-cli demo: the demo layout %s is missing; build the vekr_data target "
                     "(cmake --build build --target vekr_data)\n",
                     layoutJob.layout.c_str());
        return 1;
    }
    // The layout job gets the same output, preview and data folder, so both builds write demo.esp
    // and demo.bmp into the chosen folder.
    layoutJob.output = job.output;
    layoutJob.preview = job.preview;
    layoutJob.dataDirectory = job.dataDirectory;
    const int layoutStatus = runLayoutExport("demo", layoutJob);
    if (layoutStatus == 0)
        std::printf("Demo plug-in: %s\nDemo preview: %s\n", job.output.c_str(),
                    job.preview.c_str());
    return layoutStatus;
#endif
    job.dem = (data / kSampleMap).string();
    // Defaults come first so that only the values the help names are overridden; every other
    // setting keeps its import default.
    importoptions::setDefaults(job.settings);
    job.settings.useMapHeightLimits = false;
    job.settings.baseHeight = -512;
    job.settings.maxHeight = 3200.0f;
    job.settings.cellName = "Vekr Demo";
    job.settings.cellOriginX = 30;
    job.settings.cellOriginY = 20;
    // Each application keeps the default RuleApplication reach, the whole map, since no rectangle
    // is set. runExportJob runs them in this order.
    for (const char* rule : {"Grass and rock by slope", "Lowland forest", "Rocks on slopes"}) {
        RuleApplication application;
        application.rule = rule;
        job.applications.push_back(application);
    }
    // The paths are printed only when the export returns 0; any other status is passed back
    // unchanged as the exit status.
    const int status = runExportJob("demo", job);
    if (status == 0)
        std::printf("Demo plug-in: %s\nDemo preview: %s\n", job.output.c_str(),
                    job.preview.c_str());
    return status;
}
