#pragma once

#include "gamedata/bsaarchive.h"
#include "gamedata/gamedata.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

/// Finds the file of a texture in a game installation as the engines do. A
/// texture named "Tx_sand_01.tga" is the file "textures\tx_sand_01.tga",
/// without regard to case; a .dds file of the same stem, where there is one,
/// is used instead of the named file. Loose files in the data folders hide
/// files in the archives (the last folder holding one wins), and a later
/// archive hides an earlier one.
///
/// The data folders' textures are listed and the archives opened on the
/// first look-up; an archive that cannot be read is left out and reported in
/// problems(). Not for use from two threads at once.
class TextureFinder {
public:
    /// A texture's file: its bytes, its name ("textures\tx_sand_01.dds") and
    /// where it came from (the loose file or the archive).
    struct Found {
        std::vector<uint8_t> bytes;
        std::string name;
        std::filesystem::path source;
        bool fromArchive = false;
    };

    explicit TextureFinder(const GameData& data);
    ~TextureFinder();

    /// Looks up a texture file name; false with error when it is nowhere or
    /// cannot be read.
    bool find(const std::string& textureFile, Found& out, std::string* error = nullptr);
    /// What went wrong while opening the archives and listing the folders.
    const std::vector<std::string>& problems() const { return mProblems; }

    /// The names a texture file is looked for under, in order of preference:
    /// "textures\<stem>.dds", then "textures\<name>" (lower case, '\').
    static std::vector<std::string> candidates(const std::string& textureFile);

private:
    void prepare();

    std::vector<std::filesystem::path> mFolders;
    std::vector<std::filesystem::path> mArchivePaths;
    bool mPrepared = false;
    // Per data folder, lowest priority first: its files under "textures" by
    // normal name.
    std::vector<std::unordered_map<std::string, std::filesystem::path>> mLoose;
    std::vector<std::unique_ptr<BsaArchive>> mArchives;
    std::vector<std::string> mProblems;
};
