/*
 * Finds a texture by name among the loose files and archives of a GameData and returns its bytes.
 * The constructor only copies the folders and the archive paths that were found. The first find
 * calls prepare, which indexes each folder's textures tree by normalised name, opens the archives,
 * and records failures in mProblems. Each candidate name is tried in turn, in loose folders and
 * then in archives, each from last to first, so later sources win over earlier ones.
 */
#include "gamedata/texturefinder.h"

#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Reading stops at this size: no texture is this large, and a damaged file
// must not take all memory.
constexpr uint64_t kMaxTextureBytes = uint64_t(256) << 20;

} // namespace

TextureFinder::TextureFinder(const GameData& data) {
    for (const DataFolder& folder : data.dataFolders)
        mFolders.push_back(folder.path);
    // Archives without a path are left out here with no problem recorded.
    for (const GameFile& archive : data.archives)
        if (!archive.path.empty())
            mArchivePaths.push_back(archive.path);
}

TextureFinder::~TextureFinder() = default;

std::vector<std::string> TextureFinder::candidates(const std::string& textureFile) {
    std::string name = BsaArchive::normalName(textureFile);
    if (name.rfind("textures\\", 0) != 0)
        name = "textures\\" + name;
    std::vector<std::string> out;
    const size_t dot = name.rfind('.');
    const size_t slash = name.rfind('\\');
    // A dot counts as an extension only after the last backslash, so 'a.b\c' gets .dds added,
    // giving textures\a.b\c.dds.
    const bool hasExtension = dot != std::string::npos && dot > slash;
    const std::string stem = hasExtension ? name.substr(0, dot) : name;
    if (!hasExtension || name.compare(dot, std::string::npos, ".dds") != 0)
        out.push_back(stem + ".dds");
    out.push_back(name);
    return out;
}

// mPrepared is set first, so a prepare that partly fails is not run again. mLoose gets one map per
// folder, in mFolders order, even when listing fails.
void TextureFinder::prepare() {
    mPrepared = true;
    for (const fs::path& folder : mFolders) {
        std::unordered_map<std::string, fs::path> files;
        std::error_code error;
        for (fs::directory_iterator it(folder, error), end; !error && it != end;
             it.increment(error)) {
            // Only a top-level folder named textures, in any case, is indexed; loose textures
            // elsewhere are never found.
            if (lowerAscii(it->path().filename().string()) != "textures" ||
                !it->is_directory(error))
                continue;
            const fs::path root = it->path();
            for (fs::recursive_directory_iterator file(root, error), last; !error && file != last;
                 file.increment(error)) {
                if (!file->is_regular_file(error))
                    continue;
                const std::string relative = file->path().lexically_relative(root).generic_string();
                // emplace keeps the first path when two files in one folder map to the same
                // normalised name.
                files.emplace(BsaArchive::normalName("textures/" + relative), file->path());
            }
            // An error inside one textures tree is cleared, so it neither stops the outer listing
            // nor is reported.
            error.clear();
        }
        if (error)
            mProblems.push_back(folder.string() + ": cannot list the folder: " + error.message());
        mLoose.push_back(std::move(files));
    }
    for (const fs::path& path : mArchivePaths) {
        auto archive = std::make_unique<BsaArchive>();
        if (archive->open(path))
            mArchives.push_back(std::move(archive));
        else
            mProblems.push_back(archive->errorString());
    }
}

bool TextureFinder::find(const std::string& textureFile, Found& out, std::string* error) {
    if (!mPrepared)
        prepare();
    out = Found();
    for (const std::string& name : candidates(textureFile)) {
        // For one candidate name, loose files win over archives. Candidates come first, though: a
        // .dds in an archive is found before a loose file under the name as written.
        for (auto folder = mLoose.rbegin(); folder != mLoose.rend(); ++folder) {
            const auto found = folder->find(name);
            if (found == folder->end())
                continue;
            std::error_code sizeError;
            const uint64_t size = fs::file_size(found->second, sizeError);
            std::ifstream file(found->second, std::ios::binary);
            // A file that is found but cannot be read ends the search with an error; no other
            // source is tried.
            if (sizeError || !file || size > kMaxTextureBytes) {
                if (error)
                    *error = found->second.string() + ": cannot read the texture";
                return false;
            }
            out.bytes.resize(size_t(size));
            if (size > 0 &&
                !file.read(reinterpret_cast<char*>(out.bytes.data()), std::streamsize(size))) {
                if (error)
                    *error = found->second.string() + ": cannot read the texture";
                return false;
            }
            out.name = name;
            out.source = found->second;
            return true;
        }
        for (auto archive = mArchives.rbegin(); archive != mArchives.rend(); ++archive) {
            const BsaArchive::Entry* entry = (*archive)->find(name);
            if (!entry)
                continue;
            // An archive entry that is too large or fails to read also ends the search, taking the
            // archive's own error text.
            if (entry->size > kMaxTextureBytes || !(*archive)->read(*entry, out.bytes)) {
                if (error)
                    *error = (*archive)->errorString();
                return false;
            }
            out.name = name;
            out.source = (*archive)->path();
            out.fromArchive = true;
            return true;
        }
    }
    if (error)
        *error = "\"" + textureFile + "\" is not in the game's data folders or archives";
    return false;
}
