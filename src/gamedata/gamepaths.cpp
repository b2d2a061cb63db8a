/*
 * Builds the standard configuration and data folders for the platform the program is built for,
 * from environment variables with fixed fallbacks. The program's own folder is the local path on
 * every platform.
 */
#include "gamedata/gamepaths.h"

#include <cstdlib>

namespace fs = std::filesystem;

namespace {

// An unset variable and an empty one both give an empty path, which orDefault can then replace.
fs::path environment(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? fs::path(value) : fs::path();
}

fs::path orDefault(const fs::path& value, const fs::path& fallback) {
    return value.empty() ? fallback : value;
}

} // namespace

GamePaths GamePaths::standard(const fs::path& programFolder) {
    GamePaths paths;
    paths.local = programFolder;
#if defined(_WIN32)
    // User configuration and data share one folder under Documents. ProgramFiles falls back to
    // C:\Program Files when it is unset or empty.
    const fs::path profile = environment("USERPROFILE");
    paths.userConfig = profile / "Documents" / "My Games" / "OpenMW";
    paths.userData = paths.userConfig;
    const fs::path programFiles = orDefault(environment("ProgramFiles"), "C:\\Program Files");
    paths.globalConfig = programFiles / "OpenMW";
    paths.globalData = paths.globalConfig;
#elif defined(__APPLE__)
    // With HOME unset, home is empty and both user paths become relative paths.
    const fs::path home = environment("HOME");
    paths.userConfig = home / "Library" / "Preferences" / "openmw";
    paths.userData = home / "Library" / "Application Support" / "openmw";
    paths.globalConfig = "/Library/Preferences/openmw";
    paths.globalData = "/Library/Application Support/openmw";
#else
    const fs::path home = environment("HOME");
    // XDG_CONFIG_HOME and XDG_DATA_HOME, when set, replace ~/.config and ~/.local/share; openmw is
    // appended either way.
    paths.userConfig = orDefault(environment("XDG_CONFIG_HOME"), home / ".config") / "openmw";
    paths.userData = orDefault(environment("XDG_DATA_HOME"), home / ".local" / "share") / "openmw";
    paths.globalConfig = "/etc/openmw";
    paths.globalData = "/usr/share/games/openmw";
    // Added only when HOME is set, so that this extra location is never a relative path.
    if (!home.empty())
        paths.otherUserConfigs.push_back(home / ".var" / "app" / "org.openmw.OpenMW" / "config" /
                                         "openmw");
#endif
    return paths;
}
