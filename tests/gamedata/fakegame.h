#pragma once

#include "gamedata/gamepaths.h"
#include "plugin/headerrecord.h"
#include "plugin/landtexturerecord.h"
#include "plugin/pluginstream.h"
#include "plugin/recordwriter.h"
#include "plugin/staticrecord.h"
#include "support/tempfolder.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

/// What one fake content file defines.
struct FakeContent {
    std::vector<std::pair<std::string, std::string>> textures; // ID, texture file
    std::vector<std::pair<std::string, std::string>> statics;  // ID, model
    uint32_t fileType = 0;                                     // 1 for a master
};

/// Writes a content file with our own record writer: a TES3 header, then the
/// LTEX and STAT records.
inline void writeContentFile(const std::filesystem::path& path, const FakeContent& content) {
    std::filesystem::create_directories(path.parent_path());
    std::filesystem::remove(path);
    PluginStream stream;
    ASSERT_EQ(stream.openAppend(path.string()), 0) << path;
    RecordWriter writer(stream);
    HeaderRecord header;
    header.fileType = content.fileType;
    header.author = "test";
    header.recordCount = uint32_t(content.textures.size() + content.statics.size());
    header.write(writer);
    int index = 0;
    for (const auto& [id, file] : content.textures) {
        LandTextureRecord texture;
        texture.id = id;
        texture.index = index++;
        texture.textureFile = file;
        texture.write(writer);
    }
    for (const auto& [id, model] : content.statics) {
        StaticRecord object;
        object.id = id;
        object.model = model;
        object.write(writer);
    }
    ASSERT_EQ(stream.close(), 0);
}

inline void writeText(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

/// A small OpenMW installation in a scratch folder. Its configuration chain
/// uses every token and the quoting rules:
///
///   program/openmw.cfg (local)      data=?global?data, config=?userconfig?, config=more
///   config/openmw/openmw.cfg              data="?userdata?Mods && &"More&"" (quoted, escapes),
///                                   content=Junk.esp, an unknown token
///   program/more/openmw.cfg         replace=content, content=base.ESM, Override.esp,
///                                   Missing.esp, groundcover, fallback-archive,
///                                   data-local="?local?local data"
///
/// Base.esm (global data) defines Sand, tree_a, grass_a, rock_a, flora_b;
/// Override.esp (user data) replaces SAND (another case) and tree_a's model
/// and adds a bush.
struct FakeGame {
    std::filesystem::path root;
    GamePaths paths;

    std::filesystem::path program() const { return root / "program"; }
    std::filesystem::path localConfig() const { return program() / "openmw.cfg"; }
    std::filesystem::path globalData() const { return root / "global" / "data"; }
    std::filesystem::path modFolder() const { return paths.userData / "Mods & \"More\""; }
    std::filesystem::path localData() const { return program() / "local data"; }

    explicit FakeGame(std::filesystem::path folder) : root(std::move(folder)) {
        paths.local = program();
        // Laid out as the XDG folders are, so a child process finds them.
        paths.userConfig = root / "config" / "openmw";
        paths.userData = root / "share" / "openmw";
        paths.globalConfig = root / "etc";
        paths.globalData = root / "global";

        writeText(localConfig(), "# the local configuration\n"
                                 "data=\"?global?data\"\n"
                                 "config=\"?userconfig?\"\n"
                                 "config=more\n");
        writeText(paths.userConfig / "openmw.cfg", "  # user settings\n"
                                                   "data=\"?userdata?Mods && &\"More&\"\"\n"
                                                   "data=?nope?whatever\n"
                                                   "content=Junk.esp\n"
                                                   "[Settings]\n"
                                                   "x=y\n");
        writeText(program() / "more" / "openmw.cfg", "replace=content\n"
                                                     "content=base.ESM\n"
                                                     "content = Override.esp \n"
                                                     "content=Missing.esp\n"
                                                     "groundcover=Grass.esp\n"
                                                     "fallback-archive=Base.bsa\n"
                                                     "data-local=\"?local?local data\"\n");
        writeContentFile(globalData() / "Base.esm", {{{"Sand", "Tx_sand_01.tga"}},
                                                     {{"tree_a", "trees\\a.nif"},
                                                      {"grass_a", "grass\\grass_a.nif"},
                                                      {"rock_a", "r\\terrain_rock_a.nif"},
                                                      {"flora_b", "f\\flora_b.nif"}},
                                                     1});
        writeText(globalData() / "Base.bsa", "BSA");
        writeContentFile(modFolder() / "Override.esp",
                         {{{"SAND", "Tx_sand_02.tga"}},
                          {{"TREE_A", "trees\\b.nif"}, {"bush_c", "f\\bush_c.nif"}},
                          0});
        writeContentFile(localData() / "Grass.esp", {{}, {{"grass_a", "grass\\grass_a.nif"}}, 0});
    }
};
