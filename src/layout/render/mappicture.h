#pragma once

#include <QImage>
#include <QRect>
#include <QSize>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

class HeightGrid;
class NodeSampler;

/// The picture of the map under the layout, made from the height grid in
/// pieces rather than as one bitmap: a map of 500 x 500 cells has a billion
/// land nodes, and one picture of them all would take gigabytes.
///
/// The picture has one pixel per land node but the last column and row:
/// (columns - 1) x (rows - 1) pixels, pixel (p, r) showing node (p, rows - 2
/// - r), north up. Level L of the pyramid has one pixel per 2^L x 2^L
/// pixels of level 0 (their average; the last ones cover what is left of the
/// picture). The overview is the first level no more than kMaxOverviewSide
/// pixels a side; it is made whole, once. The levels below it are made in
/// tiles of kTileSize pixels when asked for and kept in a cache of at most
/// a given number of bytes, the least recently used going first.
///
/// Level-0 pixels are exactly the pixels of the generator's preview bitmap
/// (slope shading, the sea band, contour lines) or of reliefImage().
///
/// Thread-safe: tiles may be asked for from any thread. A worker thread of
/// its own makes the tiles and the overview that the screen asks for with
/// request() while the screen shows what it has.
class MapPicture {
public:
    enum class Mode {
        Preview, ///< the generator's preview: slope shading, sea band, contours
        Relief   ///< shaded relief coloured by height
    };
    /// What shapes the look of the picture.
    struct Look {
        Mode mode = Mode::Preview;
        /// Preview: the blue band of heights -4 to 4.
        bool seaLevel = true;
        /// Preview: the lines every 100 height units.
        bool elevationLines = true;
        /// Preview: the map's lowest and highest heights are equal, which
        /// shows green.
        bool flat = false;
    };

    static constexpr int kTileSize = 256;
    static constexpr int kMaxOverviewSide = 4096;
    static constexpr size_t kDefaultBudget = size_t(256) << 20;

    /// A picture of grid (null or smaller than 2 x 2: an empty picture).
    MapPicture(std::shared_ptr<const HeightGrid> grid, const Look& look,
               size_t budgetBytes = kDefaultBudget);
    ~MapPicture();
    MapPicture(const MapPicture&) = delete;
    MapPicture& operator=(const MapPicture&) = delete;

    QSize size() const { return mSize; }
    bool isEmpty() const { return mSize.isEmpty(); }
    const Look& look() const { return mLook; }

    /// The overview's level: 0 for a picture that fits kMaxOverviewSide.
    int overviewLevel() const { return mOverviewLevel; }
    /// The size of a level: the picture's divided by 2^level, rounded up.
    QSize levelSize(int level) const;
    /// The tiles of a level across and down.
    QSize tileCount(int level) const;

    /// Pixels of a level for a rectangle of it (clipped to the level), as
    /// the tiles have them; made now, not cached. Format_RGB32.
    QImage render(int level, const QRect& rect) const;

    /// The overview, made now when not made yet (over splitWorkThreads()
    /// threads); progress(done, total) may stop it by returning false,
    /// leaving no overview.
    QImage overview(const std::function<bool(int64_t, int64_t)>& progress = {});
    /// The overview when made, else null.
    QImage overviewIfMade() const;

    /// A tile of a level below the overview's: from the cache or made now.
    QImage tile(int level, int column, int row);
    /// A tile from the cache, else null.
    QImage cachedTile(int level, int column, int row) const;

    /// What the screen wants next. Replaces the wishes of the previous
    /// call; the worker makes the tiles in order, then the overview when
    /// asked, and calls the ready callback after each.
    struct Wish {
        int level;
        int column;
        int row;
    };
    void request(bool overview, const std::vector<Wish>& tiles);
    /// Holds the worker (between bands of the overview, before the next
    /// tile) while paused, so that a long job of the window has the
    /// processors to itself; what was wished is made once it goes on.
    /// Pieces made now by tile() and overview() are made all the same.
    void setPaused(bool paused);
    bool isPaused() const;

    /// Called on the worker thread whenever a wished piece is ready; set
    /// to empty before whatever it reaches goes away.
    void setReadyCallback(std::function<void()> ready);

    /// Counts the pieces made so far (tiles and the overview): what was
    /// drawn from the picture may change when it changes.
    uint64_t generation() const { return mGeneration; }

    /// Bytes the cached tiles take.
    size_t cacheBytes() const;
    /// Tiles in the cache.
    int cachedTileCount() const;

private:
    struct Key {
        int level;
        int column;
        int row;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& k) const {
            return (size_t(uint32_t(k.level)) << 58) ^ (size_t(uint32_t(k.column)) << 29) ^
                   size_t(uint32_t(k.row));
        }
    };
    struct Entry {
        QImage image;
        std::list<Key>::iterator age;
    };

    QRect tileRect(int level, int column, int row) const;
    /// Level-0 pixels of the rectangle (inside the picture) into out, whose
    /// lines are `stride` pixels apart.
    void renderFull(const QRect& rect, uint32_t* out, size_t stride) const;
    void renderPreview(const QRect& rect, uint32_t* out, size_t stride) const;
    void renderRelief(const QRect& rect, uint32_t* out, size_t stride) const;
    /// The overview over splitWorkThreads() threads; the worker's (pausable)
    /// waits between bands while the picture is paused.
    QImage makeOverview(const std::function<bool(int64_t, int64_t)>& progress, bool pausable);
    void waitWhilePaused();
    void store(const Key& key, const QImage& image);
    void work();

    std::shared_ptr<const HeightGrid> mGrid;
    std::unique_ptr<NodeSampler> mSampler; // the preview's node heights and slopes
    Look mLook;
    size_t mBudget;
    QSize mSize;
    int mOverviewLevel = 0;

    mutable std::mutex mMutex;
    QImage mOverview;
    std::unordered_map<Key, Entry, KeyHash> mCache;
    std::list<Key> mAges; // most recently used first
    size_t mCacheBytes = 0;

    // The worker and its wishes.
    std::condition_variable mWake;
    std::thread mWorker;
    bool mStopping = false;
    std::atomic<bool> mStop{false}; // mStopping, for work done without the lock
    bool mPaused = false;
    std::atomic<bool> mPausedNow{false}; // mPaused, for a look without the lock
    bool mWantOverview = false;
    std::vector<Wish> mWishes;
    std::function<void()> mReady;
    std::atomic<uint64_t> mGeneration{0};
};
