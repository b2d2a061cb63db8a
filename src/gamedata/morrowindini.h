#pragma once

#include "gamedata/gamedata.h"

#include <filesystem>

/// Reads the original game's Morrowind.ini as the game does: the data folder
/// is "Data Files" beside the file; `[Game Files]` lists the content files
/// as `GameFileN=NAME`, `[Archives]` the archives as `Archive N=NAME` (after
/// Morrowind.bsa, which the game always loads first). Lines starting with
/// `;` are comments; section and key names are compared without regard to
/// case.
///
/// The load order is the game's own: masters (.esm) before plug-ins (.esp),
/// each group by the files' modification time, oldest first (a file listed
/// earlier goes first on equal times). Content files the data folder lacks
/// are reported and listed after the order, without a path.
GameData readMorrowindIni(const std::filesystem::path& file);
