#pragma once

#include <cstdio>

struct MapSettings;

/// The options of the Import Settings dialog on the command line, shared by
/// the commands that import a map: the same names, defaults, ranges and
/// messages everywhere.
namespace importoptions {

/// The dialog's defaults: baseline -2048, max height 16000, the map's own
/// height limits, cells from the map, keep aspect, no smoothing, elevation
/// lines and sea level shown.
void setDefaults(MapSettings& settings);

enum class Result {
    NotAnImportOption, ///< argv[k] is none of these options
    Taken,             ///< stored in settings; k stands on its last word
    Refused,           ///< a bad value; the reason is on standard error
};

/// Tries argv[k] as an import option of `command` (for messages).
Result parse(const char* command, int argc, char** argv, int& k, MapSettings& settings);

/// The help lines of the import options.
void printHelp(std::FILE* out);

} // namespace importoptions
