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

/// Tries argv[k] as an import option of `command` (for messages). Without
/// `withPreview` the preview options are none of these options, for commands
/// that draw no preview.
Result parse(const char* command, int argc, char** argv, int& k, MapSettings& settings,
             bool withPreview = true);

/// The help lines of the import options under their own heading.
void printHelp(std::FILE* out);

/// Just the option lines, for a command that lists them under its own heading.
void printOptionLines(std::FILE* out, bool withPreview);

} // namespace importoptions
