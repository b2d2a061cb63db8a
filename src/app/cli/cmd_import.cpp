// vekr-cli import: loads an elevation file and scales it onto whole cells
// exactly as Import Map does, then prints what came out.

#include "app/cli/commands.h"

#include "generator/heightgrid.h"
#include "generator/tesmap.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Ranges and defaults of the Import Settings dialog.
constexpr int kBaseMin = -2048;
constexpr int kBaseMax = 15000;
constexpr int kBaseDefault = -2048;
constexpr int kMaxHeightMin = -2048;
constexpr int kMaxHeightMax = 16000;
constexpr int kMaxHeightDefault = 16000;
constexpr int kCellsMin = 0;
constexpr int kCellsMax = 500;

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
                "Options (defaults are those of the Import Settings dialog):\n"
                "  --base N          baseline (lowest) height in game units, %d to %d\n"
                "                    (default %d); used with --no-map-limits\n"
                "  --max N           highest height in game units, %d to %d (default %d);\n"
                "                    used with --no-map-limits\n"
                "  --map-limits      take the height range from the map itself (default)\n"
                "  --no-map-limits   use --base and --max instead\n"
                "  --cells X Y       number of cells across and down, each %d to %d;\n"
                "                    0 for either sizes both from the map (default 0 0)\n"
                "  --aspect          derive the cells down from the cells across and the\n"
                "                    map's shape (default)\n"
                "  --no-aspect       keep the cells down as given\n"
                "  --smooth          smooth the map before scaling\n"
                "  --no-smooth       do not smooth (default)\n"
                "  -h, --help        show this help\n",
                kBaseMin, kBaseMax, kBaseDefault, kMaxHeightMin, kMaxHeightMax, kMaxHeightDefault,
                kCellsMin, kCellsMax);
}

// Parses a whole decimal integer within [low, high]; prints why not.
bool parseInt(const char* option, const char* text, int low, int high, int& out) {
    int value = 0;
    const char* end = text + std::strlen(text);
    const auto result = std::from_chars(text, end, value);
    if (!*text || result.ec != std::errc() || result.ptr != end || value < low || value > high) {
        std::fprintf(stderr, "vekr-cli import: %s needs a whole number from %d to %d, not '%s'\n",
                     option, low, high, text);
        return false;
    }
    out = value;
    return true;
}

} // namespace

int cmdImport(int argc, char** argv) {
    tesMap map;
    MapSettings& s = map.settings();
    s.baseHeight = kBaseDefault;
    s.maxHeight = float(kMaxHeightDefault);
    s.useMapHeightLimits = true;
    s.cellsX = 0;
    s.cellsY = 0;
    s.keepAspectRatio = true;
    s.smoothing = false;

    const char* dem = nullptr;
    for (int k = 1; k < argc; ++k) {
        const char* a = argv[k];
        auto value = [&](const char* option) -> const char* {
            if (k + 1 >= argc) {
                std::fprintf(stderr, "vekr-cli import: %s needs a value\n", option);
                return nullptr;
            }
            return argv[++k];
        };
        if (!std::strcmp(a, "-h") || !std::strcmp(a, "--help")) {
            printHelp();
            return 0;
        } else if (!std::strcmp(a, "--base")) {
            const char* v = value(a);
            int base = 0;
            if (!v || !parseInt(a, v, kBaseMin, kBaseMax, base))
                return 2;
            s.baseHeight = base;
        } else if (!std::strcmp(a, "--max")) {
            const char* v = value(a);
            int max = 0;
            if (!v || !parseInt(a, v, kMaxHeightMin, kMaxHeightMax, max))
                return 2;
            s.maxHeight = float(max);
        } else if (!std::strcmp(a, "--cells")) {
            if (k + 2 >= argc) {
                std::fprintf(stderr, "vekr-cli import: --cells needs two values, X and Y\n");
                return 2;
            }
            int x = 0;
            int y = 0;
            if (!parseInt("--cells X", argv[k + 1], kCellsMin, kCellsMax, x) ||
                !parseInt("--cells Y", argv[k + 2], kCellsMin, kCellsMax, y))
                return 2;
            k += 2;
            s.cellsX = x;
            s.cellsY = y;
        } else if (!std::strcmp(a, "--map-limits")) {
            s.useMapHeightLimits = true;
        } else if (!std::strcmp(a, "--no-map-limits")) {
            s.useMapHeightLimits = false;
        } else if (!std::strcmp(a, "--aspect")) {
            s.keepAspectRatio = true;
        } else if (!std::strcmp(a, "--no-aspect")) {
            s.keepAspectRatio = false;
        } else if (!std::strcmp(a, "--smooth")) {
            s.smoothing = true;
        } else if (!std::strcmp(a, "--no-smooth")) {
            s.smoothing = false;
        } else if (a[0] == '-' && a[1] != '\0') {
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
    if (!*dem) {
        std::printf("Error opening file\n");
        return 1;
    }

    if (!map.load(dem)) {
        std::fflush(stdout);
        std::fprintf(stderr, "Could Not Import Map %s\n", dem);
        return 1;
    }

    HeightGrid& grid = *map.heightGrid();
    grid.computeHeightExtents();
    const HeightRange range = grid.heightExtents();
    std::printf("Source: %d x %d nodes\n", map.sourceColumns(), map.sourceRows());
    std::printf("Cells: %d x %d (%d x %d land nodes)\n", s.cellsX, s.cellsY, map.nodeCountX(),
                map.nodeCountY());
    std::printf("Heights: %d to %d height units (%d to %d game units)\n", int(range.lowest),
                int(range.highest), int(range.lowest) * 8, int(range.highest) * 8);
    return 0;
}
