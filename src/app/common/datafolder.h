#pragma once

#include <string>

/// The folder holding the data the programs read by fixed names (empty.esp,
/// rules.xml, object.xml, the sample map and layout), found from the running
/// program's place: the build tree's data folder (build/data for
/// build/src/app/vekr-cli and build/src/app/vekr), an installed share/vekr,
/// or a data folder beside the program; the first that holds empty.esp, as an
/// absolute path without "." or "..". Empty when none does.
std::string findDataFolder();
