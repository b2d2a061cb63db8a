#pragma once

#include <filesystem>
#include <vector>

/// The folders OpenMW's configuration refers to, for this user on this
/// machine. The tokens of openmw.cfg stand for them: ?local? the folder of
/// the program, ?userconfig? the user's configuration folder, ?userdata? the
/// user's data folder, ?global? the global data folder. Tests build their
/// own; standard() gives those of the platform.
struct GamePaths {
    std::filesystem::path local;
    std::filesystem::path userConfig;
    std::filesystem::path userData;
    std::filesystem::path globalConfig; ///< folder of the global openmw.cfg
    std::filesystem::path globalData;
    /// Further folders that may hold the user's openmw.cfg when no chain
    /// reaches one (Flatpak's sandboxed configuration folder on Linux).
    std::vector<std::filesystem::path> otherUserConfigs;

    /// The platform's folders, as OpenMW computes them: on Linux
    /// $XDG_CONFIG_HOME/openmw (~/.config/openmw), $XDG_DATA_HOME/openmw
    /// (~/.local/share/openmw), /etc/openmw, /usr/share/games/openmw and
    /// Flatpak's ~/.var/app/org.openmw.OpenMW/config/openmw; on Windows
    /// Documents\My Games\OpenMW for the user and the installation folder for
    /// the global ones; on macOS ~/Library/Preferences/openmw and
    /// ~/Library/Application Support/openmw. programFolder is ?local?.
    static GamePaths standard(const std::filesystem::path& programFolder);
};
