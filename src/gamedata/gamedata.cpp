/*
 * Small helpers for the game data description: the text of a problem's place, the usable and
 * found-files queries, and a case-blind file look-up across data folders. findInDataFolders tries
 * the folders from last to first, because a later folder takes priority, so its first hit is the
 * file that takes priority.
 */
#include "gamedata/gamedata.h"

#include <system_error>

namespace fs = std::filesystem;

std::string SourceLine::text() const {
    std::string out = file.string();
    if (line > 0)
        out += ":" + std::to_string(line);
    return out;
}

std::string GameDataProblem::text() const {
    const std::string place = where.text();
    // A problem without a place gives only its message.
    return place.empty() ? message : place + ": " + message;
}

bool GameData::usable() const {
    for (const GameDataProblem& p : problems)
        if (p.error)
            return false;
    return true;
}

std::vector<GameFile> GameData::foundContentFiles() const {
    std::vector<GameFile> found;
    for (const GameFile& f : contentFiles)
        if (!f.path.empty())
            found.push_back(f);
    return found;
}

std::string lowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

fs::path findInDataFolders(const std::vector<DataFolder>& folders, const std::string& name) {
    const std::string wanted = lowerAscii(name);
    for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
        std::error_code error;
        // The exact spelling first: one look-up instead of a folder listing.
        const fs::path exact = folder->path / name;
        if (fs::is_regular_file(exact, error))
            return exact;
        // A listing error ends the scan of this folder only; the search goes on to the next
        // folder.
        for (fs::directory_iterator it(folder->path, error), end; !error && it != end;
             it.increment(error)) {
            if (lowerAscii(it->path().filename().string()) == wanted && it->is_regular_file(error))
                return it->path();
        }
    }
    return {};
}
