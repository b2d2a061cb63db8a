#pragma once

#include "gamedata/gamedata.h"

#include <QImage>

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

class TextureFinder;

/// The pictures of land textures from a game installation, for the 3D view:
/// each texture file is looked up as the engines do (TextureFinder), decoded
/// (DDS by decodeDds, TGA by decodeTga, BMP by Qt's reader), and kept by its file
/// name, found or not, so that it is read once. A picture is made square,
/// at most kMaxSide pixels a side.
///
/// load() reads and decodes: run it off the window's thread. Both calls
/// may be made from any thread.
class LandTextureLibrary {
public:
    static constexpr int kMaxSide = 256;

    explicit LandTextureLibrary(GameData data);
    ~LandTextureLibrary();

    const GameData& gameData() const { return mData; }

    /// The pictures of the files known so far, one per file (null where it
    /// was not found or could not be decoded, or is not known yet); unknown,
    /// when given, is set to whether any file was never looked up.
    std::vector<QImage> cached(const std::vector<std::string>& files,
                               bool* unknown = nullptr) const;
    /// Looks up and decodes the files not known yet, and returns the
    /// pictures of all of them as cached() does.
    std::vector<QImage> load(const std::vector<std::string>& files);
    /// Why each file looked up and not shown was left out, in the order
    /// met (a file once).
    std::vector<std::string> problems() const;

    /// A texture file's bytes as a square picture of kMaxSide pixels a side
    /// at most; null with error when the bytes are not a picture read here.
    /// name is the file's name (its extension picks the reader).
    static QImage decode(const std::string& name, const std::vector<uint8_t>& bytes,
                         std::string* error = nullptr);

private:
    GameData mData;
    mutable std::mutex mMutex;
    std::unique_ptr<TextureFinder> mFinder;          // used under mLoadMutex
    std::mutex mLoadMutex;                           // one load at a time
    std::unordered_map<std::string, QImage> mImages; // by lower-case file name
    std::vector<std::string> mProblems;
};
