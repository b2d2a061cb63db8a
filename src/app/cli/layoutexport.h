#pragma once

#include "app/cli/exportjob.h"

#include <cctype>
#include <optional>
#include <string>

/// Everything `vekr-cli export LAYOUT.lay` does in one run: open the layout,
/// import the map it names with its settings, apply the rule of every linked
/// shape inside the shape and write the plug-in.
struct LayoutExportJob : ExportOutput {
    std::string layout;
    /// The Export Map dialog's values; the layout's own when not given.
    std::optional<std::string> cellName;
    std::optional<int> originX;
    std::optional<int> originY;
};

/// Whether path names a layout file (ends in ".lay", any case).
inline bool isLayoutPath(const std::string& path) {
    if (path.size() < 4)
        return false;
    std::string end = path.substr(path.size() - 4);
    for (char& c : end)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return end == ".lay";
}

/// Runs the job; messages name `command`. Returns the exit status. Only in
/// builds with the layout model.
int runLayoutExport(const char* command, const LayoutExportJob& job);
