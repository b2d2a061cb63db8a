#include "app/cli/importoptions.h"

#include "app/common/importranges.h"
#include "generator/mapgenerator.h"

#include <charconv>
#include <cstring>

namespace {

// Ranges and defaults of the Import Settings dialog.
using importranges::kDefaultBaseHeight;
using importranges::kDefaultMaxHeight;
constexpr int kBaseMin = importranges::kBaseHeight.low;
constexpr int kBaseMax = importranges::kBaseHeight.high;
constexpr int kMaxHeightMin = importranges::kMaxHeight.low;
constexpr int kMaxHeightMax = importranges::kMaxHeight.high;
constexpr int kCellsMin = importranges::kCells.low;
constexpr int kCellsMax = importranges::kCells.high;

// A whole decimal integer within [low, high]; prints why not.
bool parseInt(const char* command, const char* option, const char* text, int low, int high,
              int& out) {
    int value = 0;
    const char* end = text + std::strlen(text);
    const auto result = std::from_chars(text, end, value);
    if (!*text || result.ec != std::errc() || result.ptr != end || value < low || value > high) {
        std::fprintf(stderr, "vekr-cli %s: %s needs a whole number from %d to %d, not '%s'\n",
                     command, option, low, high, text);
        return false;
    }
    out = value;
    return true;
}

} // namespace

namespace importoptions {

void setDefaults(MapSettings& s) {
    s.baseHeight = kDefaultBaseHeight;
    s.maxHeight = float(kDefaultMaxHeight);
    s.useMapHeightLimits = true;
    s.cellsX = 0;
    s.cellsY = 0;
    s.keepAspectRatio = true;
    s.smoothing = false;
    s.showElevationLines = true;
    s.showSeaLevel = true;
}

Result parse(const char* command, int argc, char** argv, int& k, MapSettings& s, bool withPreview) {
    const char* a = argv[k];
    auto flag = [&](const char* name, bool& setting, bool value) {
        if (std::strcmp(a, name) != 0)
            return false;
        setting = value;
        return true;
    };
    if (flag("--map-limits", s.useMapHeightLimits, true) ||
        flag("--no-map-limits", s.useMapHeightLimits, false) ||
        flag("--aspect", s.keepAspectRatio, true) ||
        flag("--no-aspect", s.keepAspectRatio, false) || flag("--smooth", s.smoothing, true) ||
        flag("--no-smooth", s.smoothing, false))
        return Result::Taken;
    if (withPreview && (flag("--no-elevation-lines", s.showElevationLines, false) ||
                        flag("--no-sea-level", s.showSeaLevel, false)))
        return Result::Taken;

    const bool base = !std::strcmp(a, "--base");
    const bool max = !std::strcmp(a, "--max");
    if (base || max) {
        if (k + 1 >= argc) {
            std::fprintf(stderr, "vekr-cli %s: %s needs a value\n", command, a);
            return Result::Refused;
        }
        int value = 0;
        if (!parseInt(command, a, argv[k + 1], base ? kBaseMin : kMaxHeightMin,
                      base ? kBaseMax : kMaxHeightMax, value))
            return Result::Refused;
        ++k;
        if (base)
            s.baseHeight = value;
        else
            s.maxHeight = float(value);
        return Result::Taken;
    }
    if (!std::strcmp(a, "--cells")) {
        if (k + 2 >= argc) {
            std::fprintf(stderr, "vekr-cli %s: --cells needs two values, X and Y\n", command);
            return Result::Refused;
        }
        int x = 0;
        int y = 0;
        if (!parseInt(command, "--cells X", argv[k + 1], kCellsMin, kCellsMax, x) ||
            !parseInt(command, "--cells Y", argv[k + 2], kCellsMin, kCellsMax, y))
            return Result::Refused;
        k += 2;
        s.cellsX = x;
        s.cellsY = y;
        return Result::Taken;
    }
    return Result::NotAnImportOption;
}

void printHelp(std::FILE* out) {
    std::fputs("Import options (defaults are those of the Import Settings dialog):\n", out);
    printOptionLines(out, true);
}

void printOptionLines(std::FILE* out, bool withPreview) {
    std::fprintf(out,
                 "  --base N          baseline (lowest) height in game units, %d to %d\n"
                 "                    (default %d); used with --no-map-limits\n"
                 "  --max N           highest height in game units, %d to %d (default %d);\n"
                 "                    used with --no-map-limits\n"
                 "  --map-limits      take the height range from the map itself (default)\n"
                 "  --no-map-limits   use --base and --max instead\n"
                 "  --cells X Y       number of cells across and down, each %d to %d;\n"
                 "                    X = 0 sizes the map from its own size (default 0 0)\n"
                 "  --aspect          the cells down follow the cells across and the map's\n"
                 "                    shape, whatever Y says (default)\n"
                 "  --no-aspect       keep the cells down as given; 0 in either count\n"
                 "                    sizes both from the map\n"
                 "  --smooth          smooth the map before scaling\n"
                 "  --no-smooth       do not smooth (default)\n",
                 kBaseMin, kBaseMax, kDefaultBaseHeight, kMaxHeightMin, kMaxHeightMax,
                 kDefaultMaxHeight, kCellsMin, kCellsMax);
    if (withPreview)
        std::fputs("  --no-elevation-lines  leave the contour lines out of the preview\n"
                   "  --no-sea-level    leave the sea-level band out of the preview\n",
                   out);
}

} // namespace importoptions
