/*
 * Reads a chain of configuration files in two steps. readChain parses each file into a ConfigFile
 * and follows its config= entries depth first. finish then merges the list settings over the files
 * read, keeps the data folders that exist, and looks up each named file in them. Both steps write
 * into one GameData held by reference, so the reader must not outlive it. finish works on whatever
 * files were gathered, so it must come after every readChain call. readOpenMWConfig starts from a
 * given file; findOpenMWConfig picks the starting file from GamePaths and may read the user's
 * chain after it.
 */
#include "gamedata/openmwconfig.h"

#include "base/text.h"

#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <stack>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr const char* kFileName = "openmw.cfg";

// The settings that add up over the chain, in the order the result lists them.
constexpr const char* kListSettings[] = {"data", "content", "groundcover", "fallback-archive"};

// Values under these names are turned into folders by resolvePath; all other values are kept as
// text only.
bool isPathSetting(const std::string& name) {
    return name == "config" || name == "data" || name == "data-local" || name == "user-data" ||
           name == "resources";
}

// config is collected per file like the merged lists, but it is left out of kListSettings: finish
// does not merge it, and readChain follows it instead.
bool isListSetting(const std::string& name) {
    for (const char* list : kListSettings)
        if (name == list)
            return true;
    return name == "config";
}

struct Entry {
    std::string value; // as written (unquoted for paths)
    fs::path path;     // path settings: the folder it names; empty when dropped
    SourceLine where;
};

// One openmw.cfg, read.
struct ConfigFile {
    fs::path file;
    // Values per name, in file order; only non-empty values are stored.
    std::map<std::string, std::vector<Entry>> lists;
    // A later line with the same name overwrites an earlier one within the file.
    std::map<std::string, Entry> singles;
    // Names given by this file's replace= lines.
    std::set<std::string> replaces;

    bool replacesSetting(const std::string& name) const { return replaces.count(name) > 0; }
};

// Keys for spotting folders read twice. weakly_canonical resolves the existing part of the path,
// symlinks and . and .. included; when it fails, only lexical normalisation is done. Trailing
// separators are trimmed so 'a/b/' and 'a/b' compare equal, while a lone '/' is kept.
fs::path normalFolder(const fs::path& folder) {
    std::error_code error;
    fs::path canonical = fs::weakly_canonical(folder, error);
    if (error)
        canonical = folder.lexically_normal();
    std::string text = canonical.string();
    while (text.size() > 1 && (text.back() == '/' || text.back() == '\\'))
        text.pop_back();
    return fs::path(text);
}

class ConfigReader {
public:
    ConfigReader(const GamePaths& paths, GameData& data) : mPaths(paths), mData(data) {}

    // Reads the chain from one file: the file and every config= folder
    // below it, in the engine's order.
    void readChain(const fs::path& rootFile) {
        // A root that cannot be opened adds a problem, and mFiles is left unchanged.
        std::optional<ConfigFile> root = parse(rootFile, SourceLine{}, true);
        if (!root)
            return;
        // The root's own folder is marked seen, so a config= pointing back at it is reported
        // instead of being read again.
        mSeen.insert(normalFolder(rootFile.parent_path()));
        // A stack gives depth-first order. Each file's folders are pushed in reverse, so the first
        // one listed is popped first, and its own folders are read before its next sibling. If the
        // root lists A then B, and A lists C, the order read is root, A, C, B.
        std::stack<Entry> pending;
        auto pushFolders = [&pending](const ConfigFile& config) {
            const auto found = config.lists.find("config");
            if (found == config.lists.end())
                return;
            for (auto it = found->second.rbegin(); it != found->second.rend(); ++it)
                if (!it->path.empty())
                    pending.push(*it);
        };
        // Marks where this chain starts in mFiles. findOpenMWConfig may call readChain a second
        // time, which appends after the first chain, and replace=config trims only back to this
        // chain's root.
        const size_t first = mFiles.size();
        // replace=config in the root itself drops the root's own config= folders, so nothing below
        // it is read.
        if (!root->replacesSetting("config"))
            pushFolders(*root);
        mFiles.push_back(std::move(*root));
        while (!pending.empty()) {
            const Entry folder = pending.top();
            pending.pop();
            const fs::path key = normalFolder(folder.path);
            // Duplicates are checked when popped, so a folder listed twice is read where it is
            // first reached in depth-first order.
            if (!mSeen.insert(key).second) {
                mData.addProblem(folder.where, "the folder " + folder.path.string() +
                                                   " was read already; read once");
                continue;
            }
            const fs::path file = folder.path / kFileName;
            std::error_code error;
            if (!fs::is_regular_file(file, error)) {
                mData.addProblem(folder.where, "no openmw.cfg in " + folder.path.string());
                continue;
            }
            std::optional<ConfigFile> config = parse(file, folder.where, false);
            if (!config)
                continue;
            // Files read earlier in this chain, except its root, are dropped; files read by an
            // earlier chain stay. The dropped files' folders remain in mSeen, so they are not read
            // again.
            if (config->replacesSetting("config") && mFiles.size() > first + 1) {
                mData.addProblem(SourceLine{file, 0},
                                 "replace=config: leaves out the files read before it but " +
                                     mFiles[first].file.string());
                mFiles.resize(first + 1);
            }
            pushFolders(*config);
            mFiles.push_back(std::move(*config));
        }
    }

    bool hasRead(const fs::path& folder) const { return mSeen.count(normalFolder(folder)) > 0; }
    bool readAny() const { return !mFiles.empty(); }

    // Adds up the files' settings and finds the files they name.
    void finish() {
        // Only files still in mFiles are listed, so files dropped by replace=config are not
        // reported as read.
        for (const ConfigFile& config : mFiles)
            mData.configFiles.push_back(config.file);

        std::map<std::string, std::vector<Entry>> lists;
        // Each list is merged in file order, and replace=NAME clears what earlier files gave
        // before this file's values are added. With data=A in the root, then replace=data and
        // data=B in a later file, only B is left.
        for (const char* name : kListSettings) {
            std::vector<Entry>& list = lists[name];
            for (const ConfigFile& config : mFiles) {
                if (config.replacesSetting(name))
                    list.clear();
                const auto found = config.lists.find(name);
                if (found != config.lists.end())
                    list.insert(list.end(), found->second.begin(), found->second.end());
            }
        }
        std::optional<Entry> dataLocal;
        // The last file setting data-local wins even with an empty value, which then adds no
        // folder.
        for (const ConfigFile& config : mFiles) {
            const auto found = config.singles.find("data-local");
            if (found != config.singles.end())
                dataLocal = found->second;
        }

        std::vector<Entry> folders = lists["data"];
        // data-local is tested by its text, but a setting dropped for an unknown token has an
        // empty path, which the loop below skips.
        if (dataLocal && !dataLocal->value.empty())
            folders.push_back(*dataLocal);
        for (const Entry& folder : folders) {
            if (folder.path.empty())
                continue; // dropped (unknown token), already reported
            std::error_code error;
            if (fs::is_directory(folder.path, error))
                mData.dataFolders.push_back({folder.path, folder.where});
            else
                mData.addProblem(folder.where, "data folder " + folder.path.string() +
                                                   " does not exist; left out");
        }

        // Lookups run after dataFolders is filled, so they search only folders that exist.
        findFiles(lists["fallback-archive"], "archive", mData.archives);
        std::vector<Entry> content;
        for (const Entry& entry : lists["content"]) {
            // Extensions are compared lowercased, so Scripts.OMWSCRIPTS is also left out, with no
            // problem reported.
            if (lowerAscii(fs::path(entry.value).extension().string()) != ".omwscripts")
                content.push_back(entry);
        }
        findFiles(content, "content file", mData.contentFiles);
        findFiles(lists["groundcover"], "groundcover file", mData.groundcoverFiles);
    }

private:
    // Duplicates are found per list by lowercased value, so content and groundcover may name the
    // same file without a problem. A file not found is still appended, with an empty path.
    void findFiles(const std::vector<Entry>& entries, const char* what,
                   std::vector<GameFile>& out) {
        std::set<std::string> listed;
        for (const Entry& entry : entries) {
            if (!listed.insert(lowerAscii(entry.value)).second) {
                mData.addProblem(entry.where, std::string(what) + " " + entry.value +
                                                  " is listed again; loaded once, where it "
                                                  "was first listed");
                continue;
            }
            GameFile file{entry.value, findInDataFolders(mData.dataFolders, entry.value),
                          entry.where};
            if (file.path.empty())
                mData.addProblem(entry.where, std::string(what) + " " + entry.value +
                                                  " is in none of the data folders");
            out.push_back(std::move(file));
        }
    }

    // A path setting's folder: unquoted, its token replaced, relative paths
    // from the file's folder. Empty when the setting is dropped.
    fs::path resolvePath(const std::string& value, const SourceLine& where, const fs::path& base) {
        // Inside quotes, & takes the next character, and a final & with nothing after it is
        // dropped. The value "a&"b" c gives a"b, and ' c' is reported as ignored.
        std::string text = value;
        if (!text.empty() && text.front() == '"') {
            std::string unquoted;
            size_t i = 1;
            bool closed = false;
            for (; i < text.size(); ++i) {
                const char c = text[i];
                if (c == '&') {
                    if (i + 1 < text.size())
                        unquoted += text[++i];
                    continue;
                }
                if (c == '"') {
                    closed = true;
                    ++i;
                    break;
                }
                unquoted += c;
            }
            if (!closed)
                mData.addProblem(where, "the quoted path " + value +
                                            " has no closing quote; read to the line's end");
            else if (i < text.size())
                mData.addProblem(where, "text after the closing quote is ignored: '" +
                                            text.substr(i) + "'");
            text = unquoted;
        }
        // Tokens are looked for after unquoting. Text starting with ? but holding no second ? is
        // taken as an ordinary relative path.
        if (!text.empty() && text.front() == '?') {
            const size_t end = text.find('?', 1);
            if (end != std::string::npos) {
                const std::string token = text.substr(0, end + 1);
                // ?global? maps to globalData, not globalConfig.
                const fs::path* folder = token == "?local?"        ? &mPaths.local
                                         : token == "?userconfig?" ? &mPaths.userConfig
                                         : token == "?userdata?"   ? &mPaths.userData
                                         : token == "?global?"     ? &mPaths.globalData
                                                                   : nullptr;
                if (!folder) {
                    mData.addProblem(where, "unknown token " + token + " in " + value +
                                                "; the setting is left out");
                    return {};
                }
                // Leading separators are stripped because appending an absolute-looking part with
                // / would replace the folder. ?userdata?/mods gives userData/mods.
                std::string rest = text.substr(end + 1);
                while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\'))
                    rest.erase(rest.begin());
                // A known token whose folder is unset drops the setting with no problem reported,
                // unlike an unknown token.
                if (folder->empty())
                    return {};
                return (rest.empty() ? *folder : *folder / rest).lexically_normal();
            }
        }
        fs::path path(text);
        // Relative paths start from the folder of the file holding them, not the working
        // directory.
        if (path.is_relative())
            path = base / path;
        return path.lexically_normal();
    }

    // Reads one file; none when it cannot be opened. A line the engine would
    // refuse is an error of the result.
    std::optional<ConfigFile> parse(const fs::path& file, const SourceLine& from, bool root) {
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            mData.addProblem(from.file.empty() ? SourceLine{file, 0} : from,
                             "cannot open " + file.string(), root);
            return std::nullopt;
        }
        ConfigFile config;
        config.file = file;
        const fs::path base = file.parent_path();
        std::string line;
        std::string section;
        for (int number = 1; std::getline(in, line); ++number) {
            // The comment test uses the first non-blank character, so a # later in a line stays in
            // the value.
            const size_t first = line.find_first_not_of(" \t\r\n");
            if (first == std::string::npos || line[first] == '#')
                continue;
            const std::string text = trimmed(line);
            const SourceLine where{file, number};
            // A line starting with [ but not ending with ] is not a section line; it falls through
            // to the = test.
            if (text.front() == '[' && text.back() == ']') {
                section = text.substr(1, text.size() - 2);
                continue;
            }
            const size_t equals = text.find('=');
            // This test comes before the section check, so a line without = is an error even
            // inside a section.
            if (equals == std::string::npos) {
                mData.addProblem(where,
                                 "not a setting: '" + text +
                                     "' (a line holds NAME=VALUE, or # and a comment)",
                                 true);
                continue;
            }
            if (!section.empty())
                continue;
            const std::string name = trimmed(text.substr(0, equals));
            const std::string value = trimmed(text.substr(equals + 1));
            Entry entry{value, {}, where};
            // Paths are resolved while parsing, so relative ones start from this file's folder and
            // their problems carry this line.
            if (isPathSetting(name)) {
                if (!value.empty())
                    entry.path = resolvePath(value, where, base);
            }
            if (name == "replace") {
                // The value is taken as written, with no folding of case, so replace=Content does
                // not match content.
                config.replaces.insert(value);
            } else if (isListSetting(name)) {
                // An empty list value such as content= adds nothing; a single setting with an
                // empty value still overrides an earlier one.
                if (!value.empty())
                    config.lists[name].push_back(std::move(entry));
            } else {
                config.singles[name] = std::move(entry);
            }
        }
        return config;
    }

    const GamePaths& mPaths;
    GameData& mData;
    std::vector<ConfigFile> mFiles;
    std::set<fs::path> mSeen;
};

bool isFile(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

} // namespace

// Every problem, including an unopenable file, goes into the result. finish runs even when nothing
// was read.
GameData readOpenMWConfig(const fs::path& file, const GamePaths& paths) {
    GameData data;
    data.kind = GameData::Kind::OpenMW;
    ConfigReader reader(paths, data);
    reader.readChain(file);
    reader.finish();
    return data;
}

GameData findOpenMWConfig(const GamePaths& paths) {
    GameData data;
    data.kind = GameData::Kind::OpenMW;
    ConfigReader reader(paths, data);
    fs::path root;
    // The local file is preferred, and when it exists the global one is not read as a root.
    if (!paths.local.empty() && isFile(paths.local / kFileName))
        root = paths.local / kFileName;
    else if (!paths.globalConfig.empty() && isFile(paths.globalConfig / kFileName))
        root = paths.globalConfig / kFileName;
    if (!root.empty()) {
        reader.readChain(root);
        // The user chain is read after the root chain unless the root chain already read the user
        // folder, so its values come last in every merged list.
        if (!paths.userConfig.empty() && !reader.hasRead(paths.userConfig) &&
            isFile(paths.userConfig / kFileName))
            reader.readChain(paths.userConfig / kFileName);
    } else {
        // Without a root, only the first user folder holding a file is read with its chain; the
        // search stops there.
        std::vector<fs::path> users{paths.userConfig};
        users.insert(users.end(), paths.otherUserConfigs.begin(), paths.otherUserConfigs.end());
        for (const fs::path& folder : users) {
            if (!folder.empty() && isFile(folder / kFileName)) {
                reader.readChain(folder / kFileName);
                break;
            }
        }
    }
    if (!reader.readAny()) {
        std::string looked;
        // Empty paths among the first three are left out of the message; otherUserConfigs entries
        // are listed as they are.
        for (const fs::path& folder : {paths.local, paths.globalConfig, paths.userConfig}) {
            if (!folder.empty())
                looked += (looked.empty() ? "" : ", ") + folder.string();
        }
        for (const fs::path& folder : paths.otherUserConfigs)
            looked += (looked.empty() ? "" : ", ") + folder.string();
        data.addProblem(SourceLine{},
                        "no openmw.cfg found (looked in " + looked +
                            "); name one with --openmw-cfg FILE",
                        true);
        return data;
    }
    reader.finish();
    return data;
}
