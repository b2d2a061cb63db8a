#pragma once

#include <filesystem>
#include <string>
#include <vector>

/// Where a setting came from: the configuration file and its line (from 1;
/// 0 when the value was not written in a file, e.g. an archive the engine
/// always loads).
struct SourceLine {
    std::filesystem::path file;
    int line = 0;

    /// "FILE:LINE", or "FILE" without a line.
    std::string text() const;
};

/// One thing the search for the game data met: a setting it could not use
/// or a file it could not find. An error makes the whole result unusable
/// (a configuration file the engine itself would refuse); anything else is
/// reported and left out.
struct GameDataProblem {
    SourceLine where;
    std::string message;
    bool error = false;

    /// "FILE:LINE: message".
    std::string text() const;
};

/// A file the game loads, by the name the configuration gives and the path
/// it was found at (empty when it was not found).
struct GameFile {
    std::string name;
    std::filesystem::path path;
    SourceLine where;
};

/// A data folder the game reads files from.
struct DataFolder {
    std::filesystem::path path;
    SourceLine where;
};

/// What a game installation loads, as its engine finds it.
struct GameData {
    enum class Kind { OpenMW, Morrowind };

    Kind kind = Kind::OpenMW;
    /// The configuration files read, in the order they were read.
    std::vector<std::filesystem::path> configFiles;
    /// Data folders, lowest priority first: a file in a later folder hides a
    /// file of the same name in an earlier one.
    std::vector<DataFolder> dataFolders;
    /// Archives (.bsa) in the order they are loaded; only found ones have a
    /// path.
    std::vector<GameFile> archives;
    /// Content files (masters and plug-ins) in load order.
    std::vector<GameFile> contentFiles;
    /// OpenMW's groundcover plug-ins, in load order.
    std::vector<GameFile> groundcoverFiles;
    std::vector<GameDataProblem> problems;

    /// True when no problem is an error.
    bool usable() const;
    /// The content files that were found, in load order.
    std::vector<GameFile> foundContentFiles() const;
    void addProblem(const SourceLine& where, const std::string& message, bool error = false) {
        problems.push_back({where, message, error});
    }
};

/// Lower-case ASCII copy: the engines compare file names and record IDs
/// without regard to case.
std::string lowerAscii(std::string text);

/// Looks a file name up in the data folders as the engines do: without
/// regard to case, and the last folder holding it wins. Empty when none does.
std::filesystem::path findInDataFolders(const std::vector<DataFolder>& folders,
                                        const std::string& name);
