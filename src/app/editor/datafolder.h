#pragma once

#include <string>

/// The folder holding the data the editor reads by fixed names (empty.esp,
/// rules.xml, object.xml, the sample map and layout): the build tree's data
/// folder beside the program (build/data for build/src/app/vekr) or an
/// installed share/vekr; empty when neither holds empty.esp.
std::string findDataFolder();
