// vekr-cli import: loads an elevation file and scales it onto whole cells
// exactly as Import Map does, then prints what came out.

#include "app/cli/activity.h"
#include "app/cli/commands.h"
#include "app/cli/importoptions.h"

#include "generator/mapgenerator.h"
#include "heightgrid/heightgrid.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The false passed to printOptionLines matches the false passed to importoptions::parse, so the
// help lists the options that parse accepts here.
void printHelp() {
    std::printf("Usage: vekr-cli import DEM [OPTIONS]\n"
                "\n"
                "Loads the elevation file DEM, fills its voids, optionally smooths it and\n"
                "scales it onto whole cells of 64 x 64 land nodes, as Import Map does.\n"
                "Prints the import's log lines and a summary: source size, cells and the\n"
                "height range in height units (1 height unit = 8 game units).\n"
                "\n"
                "The reader is chosen by the file's extension: .bt (BT), .dem (USGS DEM),\n"
                ".ter (Terragen), .cdf and .grd (netCDF grid; .grd starting with 'D' is a\n"
                "Surfer grid), .hdr (GTOPO30, heights in the .dem beside it), .dte/.dt0/\n"
                ".dt1/.dt2 (DTED), .pgm (PGM), anything else through GDAL (GeoTIFF,\n"
                "Arc/Info ASCII grid .asc, .bil, ...).\n"
                "\n"
                "Options (defaults are those of the Import Settings dialog):\n");
    importoptions::printOptionLines(stdout, false);
    std::printf("  -h, --help        show this help\n");
}

} // namespace

// Defaults are set before parsing so that options override them; the options write straight into
// the map's settings.
int cmdImport(int argc, char** argv) {
    MapGenerator map;
    MapSettings& s = map.settings();
    importoptions::setDefaults(s);

    const char* dem = nullptr;
    for (int k = 1; k < argc; ++k) {
        const char* a = argv[k];
        if (!std::strcmp(a, "-h") || !std::strcmp(a, "--help")) {
            printHelp();
            return 0;
        }
        const auto imported = importoptions::parse("import", argc, argv, k, s, false);
        if (imported == importoptions::Result::Refused)
            return 2;
        if (imported == importoptions::Result::Taken)
            continue;
        // A lone "-" does not count as an option, so it is taken as the elevation file name. Any
        // other argument starting with a dash is refused.
        if (a[0] == '-' && a[1] != '\0') {
            std::fprintf(stderr,
                         "vekr-cli import: unknown option '%s'; run 'vekr-cli import --help'\n", a);
            return 2;
        } else if (dem) {
            std::fprintf(stderr, "vekr-cli import: one elevation file only, got '%s' and '%s'\n",
                         dem, a);
            return 2;
        } else {
            dem = a;
        }
    }
    if (!dem) {
        std::fprintf(stderr, "vekr-cli import: no elevation file given; run 'vekr-cli import "
                             "--help'\n");
        return 2;
    }
    // An empty argument ("") counts as a file given, so it gets exit status 1 rather than the 2
    // used for a missing one.
    if (!*dem) {
        std::fprintf(stderr,
                     "vekr-cli import: the elevation file name is empty; name a map to import\n");
        return 1;
    }

    setActivity(std::string("importing ") + dem);
    if (!map.load(dem)) {
        // Flushed so the import's log lines on standard output come before the failure message.
        std::fflush(stdout);
        std::fprintf(
            stderr,
            "Could not import the map %s; run 'vekr-cli import --help' for the formats it reads\n",
            dem);
        return 1;
    }

    // The grid is dereferenced only after load has succeeded.
    HeightGrid& grid = *map.heightGrid();
    // The extents are computed before they are read, so the range matches the imported grid.
    grid.computeHeightExtents();
    const HeightRange range = grid.heightExtents();
    std::printf("Source: %d x %d nodes\n", map.sourceColumns(), map.sourceRows());
    std::printf("Cells: %d x %d (%d x %d land nodes)\n", s.cellsX, s.cellsY, map.nodeCountX(),
                map.nodeCountY());
    // Height units are converted at 8 game units each: a range of -5 to 120 prints as -40 to 960.
    std::printf("Heights: %d to %d height units (%d to %d game units)\n", int(range.lowest),
                int(range.highest), int(range.lowest) * 8, int(range.highest) * 8);
    return 0;
}
