#pragma once

#include "gamedata/gamedata.h"

#include <cstdio>
#include <string>

/// The options that say where the user's game is, shared by the commands
/// that read it: --openmw-cfg FILE or --ini FILE; without either, OpenMW's
/// configuration is looked for where the engine looks.
namespace gamedataoptions {

struct Options {
    std::string openmwConfig;
    std::string morrowindIni;
};

enum class Result {
    NotAGameDataOption, ///< argv[k] is none of these options
    Taken,              ///< stored; k stands on its last word
    Refused,            ///< a bad value; the reason is on standard error
};

Result parse(const char* command, int argc, char** argv, int& k, Options& options);

/// The option lines for a command's help.
void printOptionLines(std::FILE* out);

/// Finds and reads the game's configuration as the options say. A given
/// openmw.cfg stands for the local one: ?local? is its folder.
GameData load(const Options& options);

/// Prints every error of the data as "vekr-cli COMMAND: FILE:LINE: ..." on
/// standard error; returns whether there was one.
bool reportErrors(const char* command, const GameData& data);

} // namespace gamedataoptions
