/*
 * Builds a GameData from an INI file. It first checks the data folder beside the file, then
 * collects archive and content-file names line by line from two sections, then looks each name up
 * in the data folders and reports the ones not found. Content files are deduplicated by lowercased
 * name, timed by their last write time, and stable-sorted into masters then plug-ins, oldest
 * first. Unresolved names are appended after the sorted ones. Problems are added to the result
 * rather than stopping the read, except an unopenable file, which returns at once with only the
 * kind set.
 */
#include "gamedata/morrowindini.h"

#include "base/text.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// True when text begins with prefix. When prefix is longer than text, compare sees strings of
// different lengths, so the result is false.
bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

GameData readMorrowindIni(const fs::path& file) {
    GameData data;
    data.kind = GameData::Kind::Morrowind;
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        data.addProblem(SourceLine{file, 0}, "cannot open " + file.string(), true);
        return data;
    }
    data.configFiles.push_back(file);

    // The data folder is fixed, not read from the file. When it is missing, dataFolders stays
    // empty, so later lookups have no folder to search.
    const fs::path folder = file.parent_path() / "Data Files";
    std::error_code error;
    if (fs::is_directory(folder, error))
        data.dataFolders.push_back({folder, SourceLine{file, 0}});
    else
        data.addProblem(SourceLine{file, 0},
                        "the data folder " + folder.string() + " beside it does not exist", true);

    // Pushed before the loop so it comes before every [Archives] entry. Its line is 0 because it
    // comes from no line of the file.
    data.archives.push_back({"Morrowind.bsa", {}, SourceLine{file, 0}});
    std::vector<GameFile> listed;
    std::string section;
    std::string line;
    // number counts every line read, blanks and comments included, so each SourceLine matches the
    // file's own numbering.
    for (int number = 1; std::getline(in, line); ++number) {
        const std::string text = trimmed(line);
        if (text.empty() || text.front() == ';')
            continue;
        const SourceLine where{file, number};
        if (text.front() == '[') {
            const size_t close = text.find(']');
            // Without a closing bracket, the rest of the line becomes the section name: '[Game
            // Files' gives 'game files'.
            section = lowerAscii(trimmed(
                text.substr(1, close == std::string::npos ? std::string::npos : close - 1)));
            continue;
        }
        const size_t equals = text.find('=');
        if (equals == std::string::npos)
            continue; // the game passes over lines it cannot read
        const std::string key = lowerAscii(trimmed(text.substr(0, equals)));
        const std::string value = trimmed(text.substr(equals + 1));
        if (value.empty())
            continue;
        // Only the key's prefix is checked, so GameFile1, GameFile12 and GameFileX all count, kept
        // in file order; the digits after the prefix do not set the order.
        if (section == "game files" && startsWith(key, "gamefile"))
            listed.push_back({value, {}, where});
        else if (section == "archives" && startsWith(key, "archive"))
            data.archives.push_back({value, {}, where});
    }

    for (GameFile& archive : data.archives) {
        archive.path = findInDataFolders(data.dataFolders, archive.name);
        if (archive.path.empty())
            data.addProblem(archive.where,
                            "archive " + archive.name + " is not in " + folder.string());
    }

    // Found content files with their modification times, then the game's order.
    struct Timed {
        GameFile file;
        bool master;
        fs::file_time_type time;
        size_t listedAt;
    };
    std::vector<Timed> timed;
    std::set<std::string> seen;
    for (size_t k = 0; k < listed.size(); ++k) {
        GameFile& f = listed[k];
        // Duplicates are found by lowercased name, so 'Tribunal.esm' after 'tribunal.esm' is
        // dropped and the first keeps its place.
        if (!seen.insert(lowerAscii(f.name)).second) {
            data.addProblem(f.where, "content file " + f.name + " is listed again; loaded once");
            continue;
        }
        f.path = findInDataFolders(data.dataFolders, f.name);
        if (f.path.empty()) {
            data.addProblem(f.where, "content file " + f.name + " is not in " + folder.string());
            // Parked in contentFiles, which is still empty here, and moved behind the sorted files
            // below.
            data.contentFiles.push_back(f);
            continue;
        }
        std::error_code timeError;
        // On error the standard call returns file_time_type::min(), so a file whose time cannot be
        // read sorts first in its group.
        const fs::file_time_type time = fs::last_write_time(f.path, timeError);
        // Only the extension decides master status, without regard to case: 'Mod.ESM' is a master.
        timed.push_back({f, lowerAscii(f.path.extension().string()) == ".esm", time, k});
    }
    // Masters go first whatever their times: an older a.esp and a newer b.esm give b.esm, a.esp.
    // The stable sort keeps the listed order on equal times.
    std::stable_sort(timed.begin(), timed.end(), [](const Timed& a, const Timed& b) {
        if (a.master != b.master)
            return a.master;
        return a.time < b.time;
    });
    std::vector<GameFile> ordered;
    for (const Timed& t : timed)
        ordered.push_back(t.file);
    // Files not found keep their place after the found ones: they are shown,
    // never loaded.
    for (const GameFile& missing : data.contentFiles)
        ordered.push_back(missing);
    data.contentFiles = std::move(ordered);
    return data;
}
