#pragma once

#include <string>

/// What the running command is doing right now ("importing map.tif",
/// "applying rule 'Forest'", "writing out.esp"), so that a failure that can
/// strike anywhere (running out of memory) can say where it struck.
void setActivity(std::string what);
/// The last activity set; "running the command" before any.
const std::string& activity();
