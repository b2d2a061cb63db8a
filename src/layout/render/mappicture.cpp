/*
 * Turns a height grid into a pyramid of pictures that are made piece by piece instead of as one
 * bitmap. Level-0 pixels come from renderFull, which uses either the node sampler with the
 * preview's colour tests or the shaded relief from mapimages. A pixel of a higher level is the
 * rounded average of the level-0 pixels under it, built one line at a time. Tiles below the
 * overview level are kept in a map plus an age list that evicts the least recently used under a
 * byte budget, and the overview is stored once. All of this is guarded by one mutex, and a lazily
 * started worker thread serves request() wishes.
 */
#include "layout/render/mappicture.h"

#include "base/splitwork.h"
#include "heightgrid/heightgrid.h"
#include "layout/render/mapimages.h"
#include "rules/nodeproperties.h"
#include "rules/nodesampler.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

// The preview's colours, as the generator's bitmap has them.
constexpr QRgb kSea = 0xFF0000FF;
constexpr QRgb kContour = 0xFF808096;
constexpr QRgb kFlat = 0xFF14E614;

// One pixel of the preview for a node of height h whose slope (radians, as
// a float) is slope: the same tests in the same order as the generator's
// preview, so the same colour.
QRgb previewColour(float h, float slope, const MapPicture::Look& look) {
    // Slopes past 90 degrees are folded by taking the whole degrees modulo 90 and keeping the
    // fraction: 95.5 becomes 5 + 0.5 = 5.5.
    double d = nodeprops::radToDeg(std::fabs(slope));
    if (d > 90.0)
        d = (d - std::trunc(d)) + double(int64_t(std::trunc(d)) % 90);
    // The order of the tests decides overlaps, so a node at height 3 is sea blue even when
    // contours are on.
    if (look.seaLevel && h >= -4.0f && h <= 4.0f)
        return kSea;
    // A contour is drawn where the whole part of |h| is within 5 above a multiple of 100: 203.7
    // gives 203 % 100 = 3, so it is a line, and -104 gives 4, also a line.
    if (look.elevationLines && (h <= -5.0f || h >= 5.0f) &&
        int64_t(std::trunc(std::fabs(h))) % 100 < 5)
        return kContour;
    if (look.flat)
        return kFlat;
    // The grey grows with the folded slope: 45 degrees gives trunc(127.5) = 127, and exactly 90
    // gives 255.
    const auto g = static_cast<unsigned char>(int(std::trunc(d * 2.8333333333333335)));
    return qRgb(g, g, g);
}

} // namespace

MapPicture::MapPicture(std::shared_ptr<const HeightGrid> grid, const Look& look, size_t budgetBytes)
    : mGrid(std::move(grid)), mLook(look), mBudget(budgetBytes) {
    // An empty or too small grid leaves mSize empty and creates no sampler, and levelSize then
    // returns empty sizes.
    if (!mGrid || mGrid->isEmpty() || mGrid->columns() < 2 || mGrid->rows() < 2)
        return;
    mSize = QSize(mGrid->columns() - 1, mGrid->rows() - 1);
    // This picks the first level whose longer side fits. An 8000 x 6000 picture is too big at
    // level 0, but level 1 is 4000 x 3000, so the overview level is 1.
    while (std::max(levelSize(mOverviewLevel).width(), levelSize(mOverviewLevel).height()) >
           kMaxOverviewSide)
        ++mOverviewLevel;
    // Only Preview mode creates the sampler, and renderPreview relies on it being there.
    if (mLook.mode == Mode::Preview)
        mSampler = std::make_unique<NodeSampler>(*mGrid);
}

MapPicture::~MapPicture() {
    {
        // Clearing mReady under the lock means the worker cannot call a callback after destruction
        // starts. mStop lets an overview that is being made without the lock stop between bands.
        std::lock_guard lock(mMutex);
        mStopping = true;
        mStop = true;
        mReady = nullptr;
    }
    // This wakes the worker and any thread waiting in waitWhilePaused, since both wait predicates
    // include mStopping.
    mWake.notify_all();
    if (mWorker.joinable())
        mWorker.join();
}

QSize MapPicture::levelSize(int level) const {
    if (mSize.isEmpty())
        return {};
    const int64_t f = int64_t(1) << level;
    // Rounds up by ceiling division: a width of 1001 at level 2 gives (1001 + 3) / 4 = 251.
    return QSize(int((mSize.width() + f - 1) / f), int((mSize.height() + f - 1) / f));
}

QSize MapPicture::tileCount(int level) const {
    const QSize s = levelSize(level);
    return QSize((s.width() + kTileSize - 1) / kTileSize, (s.height() + kTileSize - 1) / kTileSize);
}

QRect MapPicture::tileRect(int level, int column, int row) const {
    // Edge tiles are clipped to the level, so they can be smaller than kTileSize.
    return QRect(column * kTileSize, row * kTileSize, kTileSize, kTileSize)
        .intersected(QRect(QPoint(0, 0), levelSize(level)));
}

void MapPicture::renderPreview(const QRect& rect, uint32_t* out, size_t stride) const {
    // A few lines at a time: the sampler fills columns of nodes, and short
    // columns keep what it writes and what is read back in the cache.
    constexpr int kLines = 8;
    // Larger rectangles are split into strips of at most 8 lines, each handled by the
    // non-recursive path below.
    if (rect.height() > kLines) {
        for (int top = rect.top(); top <= rect.bottom(); top += kLines) {
            const QRect lines(rect.left(), top, rect.width(),
                              std::min(kLines, rect.bottom() + 1 - top));
            renderPreview(lines, out + size_t(top - rect.top()) * stride, stride);
        }
        return;
    }
    // The sampler fills columns of nodes from the south; picture rows run
    // from the north.
    const int w = rect.width();
    const int h = rect.height();
    // The index of the southernmost node in the strip, because picture row r shows node row
    // mSize.height() - 1 - r.
    const long long southNode = mSize.height() - 1 - rect.bottom();
    // These per-thread buffers are reused between calls. They are column-major, with h values per
    // column, which matches the last argument of fillBlock.
    thread_local std::vector<float> heights;
    thread_local std::vector<float> slopes;
    heights.resize(size_t(w) * size_t(h));
    slopes.resize(size_t(w) * size_t(h));
    mSampler->fillBlock(rect.left(), southNode, 1, w, h, heights.data(), slopes.data(), size_t(h));
    for (int a = 0; a < w; ++a) {
        const float* hs = heights.data() + size_t(a) * size_t(h);
        const float* ss = slopes.data() + size_t(a) * size_t(h);
        for (int b = 0; b < h; ++b)
            out[size_t(h - 1 - b) * stride + size_t(a)] = previewColour(hs[b], ss[b], mLook);
    }
}

void MapPicture::renderRelief(const QRect& rect, uint32_t* out, size_t stride) const {
    reliefPixels(*mGrid, rect, out, stride);
}

void MapPicture::renderFull(const QRect& rect, uint32_t* out, size_t stride) const {
    if (mLook.mode == Mode::Preview)
        renderPreview(rect, out, stride);
    else
        renderRelief(rect, out, stride);
}

QImage MapPicture::render(int level, const QRect& wanted) const {
    const QRect rect = wanted.intersected(QRect(QPoint(0, 0), levelSize(level)));
    if (rect.isEmpty())
        return {};
    QImage image(rect.size(), QImage::Format_RGB32);
    if (image.isNull())
        return {};
    const size_t stride = size_t(image.bytesPerLine() / 4);
    auto* pixels = reinterpret_cast<uint32_t*>(image.bits());
    if (level == 0) {
        renderFull(rect, pixels, stride);
        return image;
    }
    // Each pixel is the average of the 2^level x 2^level pixels of level 0
    // it covers, made one line of the level at a time.
    const int f = 1 << level;
    const int left = rect.left() * f;
    // At the right and bottom edges the span is clipped to the picture, so the last pixels average
    // fewer level-0 pixels. s[3] counts how many.
    const int right = std::min((rect.right() + 1) * f, mSize.width());
    std::vector<uint32_t> band(size_t(right - left) * size_t(f));
    std::vector<uint32_t> sums(size_t(rect.width()) * 4);
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        const int top = y * f;
        const int bottom = std::min(top + f, mSize.height());
        const QRect from(left, top, right - left, bottom - top);
        renderFull(from, band.data(), size_t(from.width()));
        std::fill(sums.begin(), sums.end(), 0u);
        for (int r = 0; r < from.height(); ++r) {
            const uint32_t* line = band.data() + size_t(r) * size_t(from.width());
            for (int x = 0; x < from.width(); ++x) {
                uint32_t* s = sums.data() + size_t(x / f) * 4;
                const QRgb c = line[x];
                s[0] += uint32_t(qRed(c));
                s[1] += uint32_t(qGreen(c));
                s[2] += uint32_t(qBlue(c));
                s[3] += 1;
            }
        }
        uint32_t* to = pixels + size_t(y - rect.top()) * stride;
        for (int x = 0; x < rect.width(); ++x) {
            const uint32_t* s = sums.data() + size_t(x) * 4;
            // This divides with rounding. Sums of 10 over n = 4 give (10 + 2) / 4 = 3. The max
            // keeps the divisor from being zero.
            const uint32_t n = std::max(s[3], 1u);
            to[x] = qRgb(int((s[0] + n / 2) / n), int((s[1] + n / 2) / n), int((s[2] + n / 2) / n));
        }
    }
    return image;
}

void MapPicture::setPaused(bool paused) {
    {
        std::lock_guard lock(mMutex);
        mPaused = paused;
        // mPausedNow mirrors mPaused so that isPaused and waitWhilePaused can check it without
        // taking the lock.
        mPausedNow = paused;
    }
    mWake.notify_all();
}

bool MapPicture::isPaused() const {
    return mPausedNow;
}

void MapPicture::waitWhilePaused() {
    if (!mPausedNow)
        return;
    std::unique_lock lock(mMutex);
    // The wait ends when the picture is resumed or when it is being destroyed.
    mWake.wait(lock, [this] { return !mPaused || mStopping; });
}

QImage MapPicture::makeOverview(const std::function<bool(int64_t, int64_t)>& progress,
                                bool pausable) {
    const QSize size = levelSize(mOverviewLevel);
    QImage image(size, QImage::Format_RGB32);
    if (image.isNull())
        return {};
    // Bands of lines over the processors; the first part reports.
    constexpr int kBand = 16;
    const int64_t bands = (size.height() + kBand - 1) / kBand;
    std::atomic<int64_t> done{0};
    std::atomic<bool> stopped{false};
    // Each part gets a band range [first, last). done counts the bands of all parts, so the
    // reports from part 0 show the overall progress, and a false answer from progress makes every
    // part stop at its next band.
    splitWork(bands, splitWorkThreads(), [&](int part, int64_t first, int64_t last) {
        for (int64_t band = first; band < last && !stopped; ++band) {
            if (pausable)
                waitWhilePaused();
            const QRect lines(0, int(band * kBand), size.width(),
                              int(std::min<int64_t>(kBand, size.height() - band * kBand)));
            const QImage piece = render(mOverviewLevel, lines);
            for (int y = 0; y < piece.height(); ++y)
                std::copy_n(piece.constScanLine(y), piece.bytesPerLine(),
                            image.scanLine(lines.top() + y));
            const int64_t now = ++done;
            if (part == 0 && progress && !progress(now, bands))
                stopped = true;
        }
    });
    // A stopped overview returns null, even if some bands were drawn.
    if (stopped)
        return {};
    return image;
}

QImage MapPicture::overview(const std::function<bool(int64_t, int64_t)>& progress) {
    {
        std::lock_guard lock(mMutex);
        // The overview is made without the lock, so two callers can both make it. Only the first
        // result is stored, and the other is thrown away.
        if (!mOverview.isNull() || mSize.isEmpty())
            return mOverview;
    }
    const QImage made = makeOverview(progress, false);
    std::lock_guard lock(mMutex);
    if (mOverview.isNull() && !made.isNull()) {
        mOverview = made;
        ++mGeneration;
    }
    return mOverview;
}

QImage MapPicture::overviewIfMade() const {
    std::lock_guard lock(mMutex);
    return mOverview;
}

QImage MapPicture::cachedTile(int level, int column, int row) const {
    std::lock_guard lock(mMutex);
    const auto it = mCache.find(Key{level, column, row});
    return it == mCache.end() ? QImage() : it->second.image;
}

QImage MapPicture::tile(int level, int column, int row) {
    const Key key{level, column, row};
    {
        std::lock_guard lock(mMutex);
        const auto it = mCache.find(key);
        if (it != mCache.end()) {
            // Moving the key to the front of mAges marks it as the most recently used.
            mAges.splice(mAges.begin(), mAges, it->second.age);
            return it->second.image;
        }
    }
    // The tile is rendered outside the lock. Two threads may make the same tile at once, and store
    // keeps only the first.
    const QImage image = render(level, tileRect(level, column, row));
    store(key, image);
    return image;
}

void MapPicture::store(const Key& key, const QImage& image) {
    if (image.isNull())
        return;
    std::lock_guard lock(mMutex);
    if (mCache.count(key))
        return;
    mAges.push_front(key);
    mCache.emplace(key, Entry{image, mAges.begin()});
    mCacheBytes += size_t(image.sizeInBytes());
    ++mGeneration;
    // At least one entry always stays, so a tile larger than the budget is still cached.
    while (mCacheBytes > mBudget && mAges.size() > 1) {
        const auto old = mCache.find(mAges.back());
        mCacheBytes -= size_t(old->second.image.sizeInBytes());
        mCache.erase(old);
        mAges.pop_back();
    }
}

size_t MapPicture::cacheBytes() const {
    std::lock_guard lock(mMutex);
    return mCacheBytes;
}

int MapPicture::cachedTileCount() const {
    std::lock_guard lock(mMutex);
    return int(mCache.size());
}

void MapPicture::setReadyCallback(std::function<void()> ready) {
    std::lock_guard lock(mMutex);
    mReady = std::move(ready);
}

void MapPicture::request(bool overview, const std::vector<Wish>& tiles) {
    {
        std::lock_guard lock(mMutex);
        // An overview that is already made is never wished for again.
        mWantOverview = overview && mOverview.isNull();
        mWishes = tiles;
        // The worker starts only when there is first something to do, and it runs until the
        // destructor.
        if (!mWorker.joinable() && (mWantOverview || !mWishes.empty()))
            mWorker = std::thread([this] { work(); });
    }
    mWake.notify_all();
}

void MapPicture::work() {
    std::unique_lock lock(mMutex);
    for (;;) {
        mWake.wait(lock, [this] {
            return mStopping || (!mPaused && (mWantOverview || !mWishes.empty()));
        });
        if (mStopping)
            return;
        // Wished tiles come first; the overview is made only when no tiles are wished for.
        if (mWishes.empty()) {
            lock.unlock();
            // Returning !mStop lets the destructor end the overview between bands. The pausable
            // flag makes the worker hold while the picture is paused.
            const QImage made = makeOverview([this](int64_t, int64_t) { return !mStop; }, true);
            lock.lock();
            mWantOverview = false;
            if (mOverview.isNull() && !made.isNull()) {
                mOverview = made;
                ++mGeneration;
            }
        } else {
            const Wish wish = mWishes.front();
            mWishes.erase(mWishes.begin());
            // Tiles that are already cached are skipped without calling the ready callback.
            if (mCache.count(Key{wish.level, wish.column, wish.row}))
                continue;
            lock.unlock();
            const QImage image = render(wish.level, tileRect(wish.level, wish.column, wish.row));
            store(Key{wish.level, wish.column, wish.row}, image);
            lock.lock();
        }
        // The callback runs while mMutex is held, so it must not call members that take that lock.
        if (mReady)
            mReady();
    }
}
