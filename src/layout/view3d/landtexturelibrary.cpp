/*
 * Loads land textures by file name and caches the decoded images under lower-cased names. load
 * lets one caller at a time find and decode missing files, while cached and problems can read the
 * cache meanwhile under a second lock. A file that fails to load is cached as a null image, and
 * its message is kept in the problem list. decode turns BMP, DDS or TGA bytes into a square RGBA
 * image whose side is a power of two.
 */
#include "layout/view3d/landtexturelibrary.h"

#include "gamedata/ddsimage.h"
#include "gamedata/texturefinder.h"
#include "gamedata/tgaimage.h"

#include <algorithm>

LandTextureLibrary::LandTextureLibrary(GameData data) : mData(std::move(data)) {}

LandTextureLibrary::~LandTextureLibrary() = default;

std::vector<QImage> LandTextureLibrary::cached(const std::vector<std::string>& files,
                                               bool* unknown) const {
    std::lock_guard lock(mMutex);
    std::vector<QImage> images(files.size());
    bool any = false;
    for (size_t k = 0; k < files.size(); ++k) {
        if (files[k].empty())
            continue;
        // Lookups ignore ASCII case. An empty name yields a null image and does not count as
        // unknown.
        const auto found = mImages.find(lowerAscii(files[k]));
        // A failed load is cached as a null image, so it counts as known here and is not retried.
        if (found == mImages.end())
            any = true;
        else
            images[k] = found->second;
    }
    if (unknown)
        *unknown = any;
    return images;
}

std::vector<QImage> LandTextureLibrary::load(const std::vector<std::string>& files) {
    {
        // mLoadMutex is held for the whole loop, so only one load runs at a time. mMutex is taken
        // only briefly, so readers are not blocked while files are decoded.
        std::lock_guard loading(mLoadMutex);
        for (const std::string& file : files) {
            const std::string key = lowerAscii(file);
            {
                std::lock_guard lock(mMutex);
                // Names already cached are skipped, including ones that failed before.
                if (file.empty() || mImages.count(key))
                    continue;
            }
            if (!mFinder) {
                // The finder is created the first time a file actually has to be looked up.
                mFinder = std::make_unique<TextureFinder>(mData);
            }
            TextureFinder::Found found;
            std::string error;
            QImage image;
            if (mFinder->find(file, found, &error))
                image = decode(found.name, found.bytes, &error);
            // When the file was found but did not decode, the message is prefixed with where it
            // was found and under which name.
            if (image.isNull())
                error = found.name.empty()
                            ? error
                            : found.source.string() + " (" + found.name + "): " + error;
            std::lock_guard lock(mMutex);
            // Stored even when null, so the failure is remembered.
            mImages.emplace(key, image);
            if (image.isNull())
                mProblems.push_back(error);
        }
        std::lock_guard lock(mMutex);
        // Adds the finder's problems, skipping ones already listed.
        if (mFinder)
            for (const std::string& problem : mFinder->problems())
                if (std::find(mProblems.begin(), mProblems.end(), problem) == mProblems.end())
                    mProblems.push_back(problem);
    }
    // Called after the load lock is released; cached takes mMutex itself.
    return cached(files);
}

std::vector<std::string> LandTextureLibrary::problems() const {
    std::lock_guard lock(mMutex);
    return mProblems;
}

QImage LandTextureLibrary::decode(const std::string& name, const std::vector<uint8_t>& bytes,
                                  std::string* error) {
    const std::string lower = lowerAscii(name);
    // BMP is recognised only by its extension. Every other file is told apart by its first four
    // bytes, with "DDS " meaning DDS and anything else tried as TGA.
    const bool bmp = lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ".bmp") == 0;
    QImage image;
    if (bmp) {
        // loadFromData takes an int length, so the size is capped to fit.
        if (!image.loadFromData(bytes.data(), int(std::min<size_t>(bytes.size(), INT32_MAX)),
                                "BMP")) {
            if (error)
                *error = "not a BMP picture that can be read";
            return QImage();
        }
    } else {
        // DDS, TGA or, named otherwise, whichever the bytes are.
        const bool dds = bytes.size() >= 4 && std::equal(bytes.begin(), bytes.begin() + 4, "DDS ");
        RgbaImage rgba;
        std::string why;
        if (!(dds ? decodeDds(bytes.data(), bytes.size(), rgba, &why)
                  : decodeTga(bytes.data(), bytes.size(), rgba, &why))) {
            if (error)
                *error = why;
            return QImage();
        }
        image = QImage(rgba.width, rgba.height, QImage::Format_RGBA8888);
        // Copies the decoded pixels row by row into the image's scan lines.
        for (int row = 0; row < rgba.height; ++row)
            std::copy_n(rgba.pixels.data() + size_t(row) * size_t(rgba.width) * 4,
                        size_t(rgba.width) * 4, image.scanLine(row));
    }
    // One square side, a power of two no larger than kMaxSide, for the
    // layers of one texture array.
    int side = 1;
    // A 300 x 200 image gets side 512, provided kMaxSide is at least that, and is stretched to 512
    // x 512. Larger images are shrunk to kMaxSide.
    while (side < std::max(image.width(), image.height()) && side < kMaxSide)
        side *= 2;
    if (image.width() != side || image.height() != side)
        image = image.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // The BMP path can produce other formats, so this gives every layer the same format.
    return image.convertToFormat(QImage::Format_RGBA8888);
}
