#pragma once

#include "generator/tesmap.h"

#include <string>
#include <vector>

/// One rule to apply before the export: over the whole map, or over the land
/// nodes left <= x < right, bottom <= y < top.
struct RuleApplication {
    std::string rule; ///< rule name, or its id as a number
    bool wholeMap = true;
    int left = 0;
    int bottom = 0;
    int right = 0;
    int top = 0;
};

/// Everything `vekr-cli export` does in one run: import, preview, rules,
/// plug-in.
struct ExportJob {
    std::string dem;
    std::string output;
    std::string preview;       ///< empty: no preview file
    std::string rulesFile;     ///< empty: rules.xml of the data folder
    std::string objectsFile;   ///< empty: object.xml of the data folder
    std::string dataDirectory; ///< folder of empty.esp, rules.xml, object.xml
    MapSettings settings;      ///< import settings, cell name and origin
    std::vector<RuleApplication> applications;
    bool normals = false;
    bool worldMap = false;
};

/// Runs the job; messages name `command`. Returns the exit status.
int runExportJob(const char* command, const ExportJob& job);

/// The folder holding the data vekr-cli reads by fixed names: beside the
/// build's data (build/data for build/src/app/vekr-cli) or an installed
/// share/vekr; the current directory when neither holds empty.esp.
std::string findDataDirectory();
