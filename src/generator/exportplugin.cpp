// The plug-in export of the map generator: the template, the land texture and
// static lists, then a cell and a land record per map cell, south to north
// and west to east. Also the small operations the land records need.

#include "base/temporaryfile.h"
#include "generator/landbuilder.h"
#include "generator/mapgenerator.h"
#include "generator/masterseam.h"
#include "plugin/cellrecord.h"
#include "plugin/headerrecord.h"
#include "plugin/landrecord.h"
#include "plugin/landtexturerecord.h"
#include "plugin/masterland.h"
#include "plugin/placementstore.h"
#include "plugin/pluginstream.h"
#include "plugin/recordwriter.h"
#include "plugin/staticrecord.h"
#include "plugin/subrecordreader.h"
#include "rules/ruleset.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

namespace fs = std::filesystem;

namespace {

constexpr const char* kTemplateName = "empty.esp";

uint32_t readUInt32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// True when the bytes begin with a whole TES3 record whose first subrecord
// is a 300-byte HEDR: only then can the export set its record count.
bool isWellFormedHeader(const std::vector<unsigned char>& bytes) {
    if (bytes.size() < 16 + 8 + HeaderRecord::kHeaderSize)
        return false;
    if (std::memcmp(bytes.data(), "TES3", 4) != 0 || std::memcmp(bytes.data() + 16, "HEDR", 4) != 0)
        return false;
    const uint64_t recordSize = readUInt32(bytes.data() + 4);
    if (16 + recordSize > bytes.size() || recordSize < 8 + HeaderRecord::kHeaderSize)
        return false;
    return readUInt32(bytes.data() + 20) == HeaderRecord::kHeaderSize;
}

// The first value a placement of the given name carries: what the rule that
// placed it wrote as its texture file or model. Walks the store once for all
// the names asked for.
std::map<std::string, std::string> placementValues(const PlacementStore& store,
                                                   const std::set<std::string>& names) {
    std::map<std::string, std::string> values;
    if (names.empty())
        return values;
    // The names asked for are those of placements in the store. Where every
    // pattern of a name carries one value, that is the value its first
    // placement carries: the store need not be walked for it.
    std::map<std::string, std::optional<std::string>> patternValues;
    for (size_t k = 0; k < store.patternCount(); ++k) {
        const PlacementPattern& p = store.pattern(uint32_t(k));
        if (!names.count(p.name))
            continue;
        const auto [entry, added] = patternValues.emplace(p.name, p.value);
        if (!added && entry->second && *entry->second != p.value)
            entry->second.reset(); // values differ: only the walk can tell
    }
    bool walk = false;
    for (const std::string& name : names) {
        const auto found = patternValues.find(name);
        if (found != patternValues.end() && found->second)
            values.emplace(name, *found->second);
        else
            walk = true;
    }
    if (!walk)
        return values;
    values.clear();
    for (int32_t j = 0; j < store.nodeCountY(); ++j) {
        for (int32_t i = 0; i < store.nodeCountX(); ++i) {
            store.get(i, j).forEach([&](const PlacementRef& placed) {
                if (names.count(placed.pattern->name))
                    values.emplace(placed.pattern->name, placed.pattern->value);
            });
            if (values.size() == names.size())
                return values;
        }
    }
    return values;
}

// The catalogue's file or model for every name. A name the catalogue does not
// list gets the value its placements carry (the rule's own value), with one
// warning per name.
std::vector<std::string> catalogueValues(LogSink& log, const RuleSet* rules,
                                         const PlacementStore& store,
                                         const std::vector<std::string>& names, bool textures) {
    std::vector<std::string> values(names.size());
    std::set<std::string> missing;
    for (size_t i = 0; i < names.size(); ++i) {
        const char* value = rules ? rules->objectValueByName(names[i].c_str()) : nullptr;
        if (value)
            values[i] = value;
        else
            missing.insert(names[i]);
    }
    if (missing.empty())
        return values;
    const std::map<std::string, std::string> fallback = placementValues(store, missing);
    for (size_t i = 0; i < names.size(); ++i) {
        if (!missing.count(names[i]))
            continue;
        const auto found = fallback.find(names[i]);
        if (found != fallback.end())
            values[i] = found->second;
        log.warningf("Warning: %s \"%s\" is not in the object catalogue; writing the "
                     "rule's value \"%s\"",
                     textures ? "texture" : "object", names[i].c_str(), values[i].c_str());
    }
    return values;
}

// The number of object references each cell will hold, in cell order: every
// placement that is not a texture becomes one.
// Counted for the groundcover plug-in when grass is set (the placements
// named in grassIds), else for the main plug-in (all others).
std::vector<int64_t> referenceCounts(const PlacementStore& store, int cellsX, int cellsY,
                                     const std::set<std::string>& grassIds, bool grass) {
    // Each cell is one tile of the store: weigh each pattern once, then sum
    // over the tiles.
    std::vector<int64_t> weights(store.patternCount());
    for (size_t k = 0; k < weights.size(); ++k) {
        const PlacementPattern& p = store.pattern(uint32_t(k));
        weights[k] = !p.isTexture() && (grassIds.count(p.name) > 0) == grass;
    }
    return store.tileSums(cellsX, cellsY, weights);
}

// Turns per-cell counts into each cell's first number of a counter from 1;
// returns the total.
int64_t firstNumbers(std::vector<int64_t>& counts) {
    int64_t total = 0;
    for (int64_t& n : counts) {
        const int64_t count = n;
        n = total + 1;
        total += count;
    }
    return total;
}

// Model paths as the engines compare them: letters lowered, / as \.
std::string foldedModel(std::string model) {
    for (char& c : model) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        else if (c == '/')
            c = '\\';
    }
    return model;
}

// The template with the plug-in's record count in its header: the header
// record is read, given the count and written again, and the rest of the
// template follows as it is. Readers read exactly as many records as the
// header announces. A template that does not start with a readable header is
// copied unchanged.
std::vector<unsigned char> withRecordCount(const std::vector<unsigned char>& templateBytes,
                                           uint32_t records,
                                           const std::vector<ExportMaster>& masters = {}) {
    if (!isWellFormedHeader(templateBytes))
        return templateBytes;
    PluginStream in;
    in.setLogSink(nullLogSink());
    in.openReadMemory(templateBytes.data(), templateBytes.size());
    uint8_t recordHeader[16];
    in.readBytes(recordHeader, sizeof recordHeader);
    const uint32_t recordSize = readUInt32(recordHeader + 4);
    SubrecordReader reader(in);
    reader.beginRecord(recordSize, HeaderRecord::kTag);
    HeaderRecord header;
    if (header.read(reader) != 0 || !reader.exhausted())
        return templateBytes;
    header.recordCount = records;
    // The masters the plug-in depends on, each with its size.
    if (!masters.empty()) {
        header.masters.clear();
        for (const ExportMaster& master : masters)
            header.masters.push_back({master.name, master.size});
    }

    PluginStream out;
    out.openMemory();
    RecordWriter writer(out);
    if (header.write(writer) != 0)
        return templateBytes;
    std::vector<unsigned char> bytes(out.memory().begin(), out.memory().end());
    // The header record's flags are the template's.
    std::copy(templateBytes.begin() + 8, templateBytes.begin() + 16, bytes.begin() + 8);
    bytes.insert(bytes.end(), templateBytes.begin() + 16 + recordSize, templateBytes.end());
    return bytes;
}

// The threads that fill the cells of a cell row: a few helpers, kept for the
// whole export, and the calling thread. start() sets the helpers to work on
// the row's cells, one at a time to whoever is free; the caller may do
// something else meanwhile, then joins in with finish(), which returns when
// every cell is filled.
class RowWorkers {
public:
    using Fill = std::function<void(int cell, int worker)>;

    RowWorkers(int helpers, Fill fill) : mFill(std::move(fill)) {
        for (int k = 0; k < helpers; ++k) {
            try {
                mThreads.emplace_back([this, worker = k + 1] { help(worker); });
            } catch (const std::system_error&) {
                break; // fewer helpers; the row still gets filled
            }
        }
    }
    ~RowWorkers() {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mStop = true;
        }
        mStart.notify_all();
        for (std::thread& thread : mThreads)
            thread.join();
    }
    RowWorkers(const RowWorkers&) = delete;
    RowWorkers& operator=(const RowWorkers&) = delete;

    /// The number of workers, the calling thread included.
    int count() const { return int(mThreads.size()) + 1; }

    void start(int cells) {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mCells = cells;
            mNext.store(0);
            mBusy = int(mThreads.size());
            ++mGeneration;
        }
        mStart.notify_all();
    }
    /// Returns when every cell is filled; a failure of any worker (running
    /// out of memory) is thrown here, in the calling thread, once all have
    /// stopped.
    void finish() {
        work(0);
        std::unique_lock<std::mutex> lock(mMutex);
        mDone.wait(lock, [this] { return mBusy == 0; });
        if (mFailure) {
            std::exception_ptr failure = std::exchange(mFailure, nullptr);
            std::rethrow_exception(failure);
        }
    }

private:
    void work(int worker) {
        try {
            for (int cell = mNext.fetch_add(1); cell < mCells; cell = mNext.fetch_add(1))
                mFill(cell, worker);
        } catch (...) {
            // The other workers take no further cells of this row.
            mNext.store(mCells);
            std::lock_guard<std::mutex> lock(mMutex);
            if (!mFailure)
                mFailure = std::current_exception();
        }
    }
    void help(int worker) {
        uint64_t seen = 0;
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(mMutex);
                mStart.wait(lock, [&] { return mStop || mGeneration != seen; });
                if (mStop)
                    return;
                seen = mGeneration;
            }
            work(worker);
            std::lock_guard<std::mutex> lock(mMutex);
            if (--mBusy == 0)
                mDone.notify_one();
        }
    }

    Fill mFill;
    std::vector<std::thread> mThreads;
    std::mutex mMutex;
    std::condition_variable mStart;
    std::condition_variable mDone;
    uint64_t mGeneration = 0;
    int mCells = 0;
    int mBusy = 0;
    bool mStop = false;
    std::exception_ptr mFailure;
    std::atomic<int> mNext{0};
};

// Helpers beside the calling thread: none for a row of one cell, else one
// thread per processor in all (or as asked), at most 8.
int helperCount(int asked, int cellsPerRow) {
    if (cellsPerRow < 2)
        return 0;
    int threads = asked > 0 ? asked : int(std::thread::hardware_concurrency());
    threads = std::clamp(threads, 1, 8);
    return std::min(threads, cellsPerRow) - 1;
}

} // namespace

bool MapGenerator::exportPlugin(const std::string& path) {
    mClampedVertexCount = 0;
    mCancelled = false;
    mLastError.clear();
    // Errors are logged and kept for lastError().
    ErrorKeepingLogSink log(*mLog);
    // Whatever happens below, the next export starts from an empty store.
    struct StoreReset {
        MapGenerator& map;
        ~StoreReset() { map.resetPlacementStore(); }
    } storeReset{*this};
    // Land shaped by terrain rules stands in for the height grid while the
    // cells are written; the next run starts from the imported land again.
    struct ShapedLandSwap {
        std::unique_ptr<HeightGrid>& grid;
        std::unique_ptr<HeightGrid>& shaped;
        ShapedLandSwap(std::unique_ptr<HeightGrid>& g, std::unique_ptr<HeightGrid>& s)
            : grid(g), shaped(s) {
            if (shaped)
                std::swap(grid, shaped);
        }
        ~ShapedLandSwap() {
            if (shaped)
                std::swap(grid, shaped);
        }
    } shapedLandSwap{mHeightGrid, mShapedLand};

    if (!mHeightGrid || mHeightGrid->isEmpty() || mSettings.cellsX < 1 || mSettings.cellsY < 1) {
        log.errorf("Error: no map imported: import an elevation map before exporting %s",
                   path.c_str());
        return failWith(log.lastError());
    }
    if (path.empty()) {
        log.error("Error: no output file named for the plug-in");
        return failWith(log.lastError());
    }

    // The template comes first: without it the plug-in would have no header,
    // so a missing one stops the export before anything is written.
    const fs::path folder = mDataDirectory.empty() ? fs::path(".") : fs::path(mDataDirectory);
    const fs::path templatePath = folder / kTemplateName;
    std::error_code error;
    std::optional<std::vector<unsigned char>> prefix;
    int32_t prefixSize = 0;
    if (fs::is_regular_file(templatePath, error))
        prefix = read_bin(templatePath.string().c_str(), prefixSize, 0);
    if (!prefix || prefix->empty()) {
        fs::path shown = fs::absolute(folder, error);
        if (error)
            shown = folder;
        shown = shown.lexically_normal();
        if (!shown.has_filename() && shown != shown.root_path())
            shown = shown.parent_path(); // "/work/" of "/work/." reads "/work"
        log.errorf("template plug-in empty.esp not found in %s", shown.string().c_str());
        return failWith(log.lastError());
    }

    LandBuilder builder(*this);
    if (!builder.matchesMap()) {
        log.errorf("Error: the height grid does not hold the map's %d x %d cells; import "
                   "the map again before exporting",
                   mSettings.cellsX, mSettings.cellsY);
        return failWith(log.lastError());
    }

    const int64_t cellCount = int64_t(mSettings.cellsX) * mSettings.cellsY;
    if (!progressed("export", 0, cellCount))
        return failWith("cancelled");
    const PlacementStore emptyStore(0, 0);
    const PlacementStore& store = mPlacementStore ? *mPlacementStore : emptyStore;

    // Masters and a groundcover plug-in need a header to list them in and to
    // count the records of the second file.
    mExportReport = ExportReport{};
    const bool groundcover = !mGroundcoverPath.empty();
    if ((!mMasters.empty() || groundcover) && !isWellFormedHeader(*prefix)) {
        log.error("Error: the template plug-in empty.esp has no TES3 header to list masters in "
                  "or to start a groundcover plug-in with");
        return failWith(log.lastError());
    }
    const std::vector<unsigned char> groundcoverTemplate =
        groundcover ? *prefix : std::vector<unsigned char>();

    // The objects that go to the groundcover plug-in, decided before any
    // number is given: those of catalogue type Grass whose model (the
    // catalogue's, else the rule's) lies under grass\, the only models
    // OpenMW's groundcover draws.
    std::set<std::string> grassType;
    if (groundcover && mRules)
        for (std::string& name : mRules->objectAttributeByType("name", "Grass"))
            grassType.insert(std::move(name));
    std::set<std::string> grassIds;
    if (!grassType.empty()) {
        std::set<std::string> placedGrass;
        store.forEachList(0, 0, store.nodeCountX(), store.nodeCountY(),
                          [&](int32_t, int32_t, const NodeList& list) {
                              list.forEach([&](const PlacementRef& p) {
                                  if (!p.pattern->isTexture() && grassType.count(p.pattern->name))
                                      placedGrass.insert(p.pattern->name);
                              });
                          });
        const std::map<std::string, std::string> ruleModels = placementValues(store, placedGrass);
        for (const std::string& name : placedGrass) {
            const char* model = mRules->objectValueByName(name.c_str());
            const auto rule = ruleModels.find(name);
            const std::string value = model                      ? model
                                      : rule != ruleModels.end() ? rule->second
                                                                 : std::string();
            if (foldedModel(value).rfind("grass\\", 0) == 0)
                grassIds.insert(name);
        }
    }

    // References are numbered by one counter over the whole plug-in, in cell
    // order from 1: the engines index a content file's references by number,
    // so a number used twice hides one of the objects. The top byte of a
    // number names a master, so a plug-in's own numbers stay below 2^24. The
    // groundcover plug-in counts its own references the same way.
    std::vector<int64_t> firstReference =
        referenceCounts(store, mSettings.cellsX, mSettings.cellsY, grassIds, false);
    const std::vector<int64_t> cellObjects = firstReference;
    const int64_t referenceTotal = firstNumbers(firstReference);
    // Without groundcover objects every cell counts none: the store need
    // not be walked for them.
    std::vector<int64_t> grassFirstNumbers =
        grassIds.empty()
            ? std::vector<int64_t>(size_t(cellCount), 0)
            : referenceCounts(store, mSettings.cellsX, mSettings.cellsY, grassIds, true);
    // Where the map meets the masters' land: which cells are written, and
    // the heights along the shared edges.
    std::optional<MasterSeam> seam;
    int64_t skippedCells = 0;
    if (mMasterLand && !mMasterLand->isEmpty()) {
        seam.emplace();
        MasterSeam::Options options;
        options.existing = mExistingLand;
        options.blendNodes = mBlendWidth;
        options.blendTextures = mBlendTextures;
        if (!seam->build(*mHeightGrid, mSettings.cellsX, mSettings.cellsY, mSettings.cellOriginX,
                         mSettings.cellOriginY, *mMasterLand, options)) {
            log.error("Error: not enough memory to fit the map to the masters' land");
            return failWith(log.lastError());
        }
        mExportReport.existingLand = mExistingLand;
        for (int cy = 0; cy < mSettings.cellsY; ++cy) {
            for (int cx = 0; cx < mSettings.cellsX; ++cx) {
                const MasterLand::Cell* m = seam->masterCell(cx, cy);
                if (!m)
                    continue;
                const size_t k = size_t(cy) * size_t(mSettings.cellsX) + size_t(cx);
                ExportReport::ExistingCell existing;
                existing.gridX = m->gridX;
                existing.gridY = m->gridY;
                existing.master = mMasterLand->files()[size_t(m->file)].name;
                existing.nodes = 64 * 64;
                existing.objects = cellObjects[k] + (grassIds.empty() ? 0 : grassFirstNumbers[k]);
                const std::string master = fs::path(existing.master).filename().string();
                switch (seam->use(cx, cy)) {
                case MasterSeam::CellUse::Skip:
                    ++skippedCells;
                    log.infof("Skipped cell (%d, %d): %s has land there; %lld nodes and %lld "
                              "objects of the map not written",
                              m->gridX, m->gridY, master.c_str(),
                              static_cast<long long>(existing.nodes),
                              static_cast<long long>(existing.objects));
                    break;
                case MasterSeam::CellUse::Replace:
                    log.warningf("Warning: cell (%d, %d) replaces the land %s has there", m->gridX,
                                 m->gridY, master.c_str());
                    break;
                case MasterSeam::CellUse::Merge:
                    log.infof("Merged cell (%d, %d) with the land %s has there: the higher of "
                              "the two",
                              m->gridX, m->gridY, master.c_str());
                    break;
                case MasterSeam::CellUse::New:
                    break;
                }
                mExportReport.existingCells.push_back(std::move(existing));
            }
        }
        mExportReport.seamVertices = seam->heldVertices();
        mExportReport.blendedVertices = seam->blendedVertices();
        mExportReport.steepSeamSteps = seam->steepSteps();
        mExportReport.fractionalMasterCells = seam->fractionalCells();
        if (seam->changesLand()) {
            builder.setLand(&seam->heights(), seam->northEdge(), seam->eastEdge());
            builder.setHeightFraction(seam->heightFraction());
        } else if (seam->carriedTextures().empty() && skippedCells == 0)
            seam.reset();
    }
    auto skipped = [&](int cx, int cy) {
        return seam && seam->use(cx, cy) == MasterSeam::CellUse::Skip;
    };

    int64_t grassCells = 0;
    for (int64_t k = 0; k < cellCount; ++k)
        grassCells += grassFirstNumbers[size_t(k)] > 0 &&
                      !skipped(int(k % mSettings.cellsX), int(k / mSettings.cellsX));
    const int64_t grassTotal = firstNumbers(grassFirstNumbers);
    for (const auto& [total, file] :
         {std::pair<int64_t, const std::string*>{referenceTotal, &path},
          std::pair<int64_t, const std::string*>{grassTotal, &mGroundcoverPath}}) {
        if (total > mReferenceNumberLimit) {
            log.errorf("Error: the plug-in would hold %lld references, but a plug-in can number "
                       "at most %d of its own; place fewer objects (a larger spacing or fewer "
                       "rules) or export a smaller map. %s was not written",
                       static_cast<long long>(total), mReferenceNumberLimit, file->c_str());
            return failWith(log.lastError());
        }
    }

    std::vector<std::string> textureNames;
    store.textureNames(textureNames, log);
    // The object names are needed now for the header's record count, but
    // their log line belongs after the texture list.
    std::vector<std::string> objectNames;
    RecordingLogSink objectNamesLog;
    store.objectNames(objectNames, objectNamesLog);
    const std::vector<std::string> objectModels =
        catalogueValues(objectNamesLog, mRules, store, objectNames, false);

    // Which statics this plug-in declares: grass goes to the groundcover
    // plug-in, and a static a master defines with the same model needs no
    // record of ours.
    std::vector<std::string> staticNames, staticModels, grassNames, grassModels;
    for (size_t i = 0; i < objectNames.size(); ++i) {
        const std::string& name = objectNames[i];
        const std::string& model = objectModels[i];
        if (grassType.count(name)) {
            if (grassIds.count(name)) {
                grassNames.push_back(name);
                grassModels.push_back(model);
                mExportReport.groundcover.push_back({name, model, {}, {}});
                continue;
            }
            mExportReport.grassOutsideGrassFolder.push_back({name, model, {}, {}});
        }
        std::string key = name;
        for (char& c : key)
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
        // The last master defining an ID is the one whose record counts.
        bool fromMaster = false;
        for (auto master = mMasters.rbegin(); master != mMasters.rend(); ++master) {
            const auto found = master->statics.find(key);
            if (found == master->statics.end())
                continue;
            ExportReport::Static entry{name, model, master->name, found->second};
            fromMaster = foldedModel(found->second) == foldedModel(model);
            (fromMaster ? mExportReport.fromMasters : mExportReport.overridingMasters)
                .push_back(std::move(entry));
            break;
        }
        if (!fromMaster) {
            staticNames.push_back(name);
            staticModels.push_back(model);
        }
    }
    // Master textures carried into the plug-in's cells are repeated as its
    // own land textures, under the master's id.
    const size_t ruleTextureCount = textureNames.size();
    std::vector<std::string> carriedFiles;
    std::map<const MasterLand::Texture*, uint16_t> carriedEntries;
    if (seam) {
        for (const MasterLand::Texture* t : seam->carriedTextures()) {
            if (t->id.empty()) {
                carriedEntries[t] = 0;
                continue;
            }
            const auto known = std::find(textureNames.begin(), textureNames.end(), t->id);
            if (known == textureNames.end()) {
                textureNames.push_back(t->id);
                carriedFiles.push_back(t->file);
                mExportReport.carriedTextures.push_back(t->id);
            }
            const auto position =
                std::find(textureNames.begin(), textureNames.end(), t->id) - textureNames.begin();
            carriedEntries[t] = LandTextureRecord::landEntryOf(int32_t(position));
        }
    }
    const uint64_t records =
        textureNames.size() + staticNames.size() + 2 * uint64_t(cellCount - skippedCells);
    *prefix = withRecordCount(*prefix, uint32_t(records), mMasters);

    // Everything goes to a file beside the target, renamed into place once it
    // is whole: a failed or stopped export leaves neither half a plug-in nor a
    // damaged earlier one.
    // The temporary file is removed on every way out but the rename, also
    // when running out of memory unwinds through here or the process is
    // interrupted.
    TemporaryFile temporaryFile(path);
    if (!temporaryFile.created()) {
        log.errorf("Can't open for writing: `%s': %s", path.c_str(),
                   std::strerror(temporaryFile.error()));
        return failWith(log.lastError());
    }
    const std::string temporary = temporaryFile.path();
    if (!write_file(temporary.c_str(), prefix->data(), uint32_t(prefix->size()), 0))
        return failWith("cannot write " + temporary);
    auto removeTemporary = [&] { temporaryFile.remove(); };
    auto discard = [&](const char* what) {
        log.errorf("Error: %s %s; the plug-in was not written", what, path.c_str());
        removeTemporary();
        return failWith(log.lastError());
    };
    PluginStream stream;
    stream.setLogSink(log);
    if (stream.openAppend(temporary) != 0)
        return discard("cannot write");
    RecordWriter writer(stream);

    std::vector<std::string> textureFiles = catalogueValues(
        log, mRules, store,
        std::vector<std::string>(textureNames.begin(),
                                 textureNames.begin() + std::ptrdiff_t(ruleTextureCount)),
        true);
    textureFiles.insert(textureFiles.end(), carriedFiles.begin(), carriedFiles.end());
    writeLandTextureList(writer, textureNames, textureFiles, log);
    builder.setTextureNames(textureNames);
    for (const RecordingLogSink::Entry& entry : objectNamesLog.entries())
        log.write(entry.level, entry.line);
    writeStaticList(writer, staticNames, staticModels, log);

    // The groundcover plug-in: the template's header with its own record
    // count, the grass statics, then its cells as the main file's are written.
    std::optional<TemporaryFile> groundcoverFile;
    std::string groundcoverTemporary;
    auto removeGroundcover = [&] {
        if (groundcoverFile)
            groundcoverFile->remove();
    };
    std::vector<unsigned char> groundcoverPrefix;
    PluginStream grassStream;
    grassStream.setLogSink(log);
    std::optional<RecordWriter> grassWriter;
    if (groundcover) {
        groundcoverPrefix =
            withRecordCount(groundcoverTemplate, uint32_t(grassNames.size() + grassCells));
        groundcoverFile.emplace(mGroundcoverPath);
        groundcoverTemporary = groundcoverFile->path();
        if (!groundcoverFile->created() ||
            !write_file(groundcoverTemporary.c_str(), groundcoverPrefix.data(),
                        uint32_t(groundcoverPrefix.size()), 0) ||
            grassStream.openAppend(groundcoverTemporary) != 0) {
            removeGroundcover();
            return discard("cannot write the groundcover plug-in beside");
        }
        grassWriter.emplace(grassStream);
        for (size_t i = 0; i < grassNames.size(); ++i) {
            StaticRecord record;
            record.id = grassNames[i];
            record.model = grassModels[i];
            record.write(*grassWriter);
        }
    }

    int64_t written = 0;
    bool stopped = false;

    // The cells of a row are filled and turned into bytes side by side while
    // the row before goes to the file: two rows of slots take turns.
    struct Slot {
        CellRecord cell;
        std::optional<LandRecord> land;
        // The cell's CELL and LAND records: the first byteCount bytes.
        std::vector<uint8_t> bytes;
        size_t byteCount = 0;
        CellRecord grassCell;
        // The CELL of the groundcover plug-in, if any.
        std::vector<uint8_t> grassBytes;
        size_t grassByteCount = 0;
        int64_t grassReferences = 0;
    };
    // Each worker turns its cells into bytes with a writer of its own that
    // keeps them; they go to the cell's slot in exchange for the slot's
    // earlier buffer, so that buffers are grown once and bytes never copied.
    std::vector<std::unique_ptr<RecordWriter>> cellWriters;
    std::vector<Slot> rows[2] = {std::vector<Slot>(size_t(mSettings.cellsX)),
                                 std::vector<Slot>(size_t(mSettings.cellsX))};
    int fillRow = 0; // the cell row being filled, into rows[fillRow % 2]
    RowWorkers workers(helperCount(mExportThreads, mSettings.cellsX), [&](int cx, int worker) {
        Slot& slot = rows[fillRow % 2][size_t(cx)];
        CellRecord& cell = slot.cell;
        if (skipped(cx, fillRow)) {
            // The master's land and objects stay: nothing of the map here.
            slot.byteCount = 0;
            slot.grassReferences = 0;
            return;
        }
        LandRecord& land = slot.land.emplace();
        builder.fillCell(cx, fillRow, land, cell, worker);
        if (seam) {
            if (mComputeNormals)
                if (const auto* normals = seam->heldNormals(cx, fillRow))
                    for (const MasterSeam::HeldNormal& held : *normals) {
                        land.normalX[size_t(held.vertex)] = held.normal[0];
                        land.normalY[size_t(held.vertex)] = held.normal[1];
                        land.normalZ[size_t(held.vertex)] = held.normal[2];
                    }
            for (int ty = 0; ty < 16; ++ty)
                for (int tx = 0; tx < 16; ++tx)
                    if (const MasterLand::Texture* t = seam->carriedTexture(cx, fillRow, tx, ty))
                        land.textures[size_t(LandRecord::textureSquareIndex(ty, tx))] =
                            carriedEntries.at(t);
        }
        cell.id = mSettings.cellName;
        cell.referenceBase =
            int32_t(firstReference[size_t(fillRow) * size_t(mSettings.cellsX) + size_t(cx)]);
        cell.gridX = land.gridX = mSettings.cellOriginX + cx;
        cell.gridY = land.gridY = mSettings.cellOriginY + fillRow;
        land.flags = 13;
        slot.grassReferences = 0;
        if (!grassIds.empty()) {
            // The grass references move to the groundcover plug-in's cell.
            CellRecord& grass = slot.grassCell;
            std::vector<std::unique_ptr<ReferenceRecord>> kept;
            kept.reserve(cell.references.size());
            for (auto& reference : cell.references) {
                if (reference && grassIds.count(reference->objectId))
                    grass.references.push_back(std::move(reference));
                else
                    kept.push_back(std::move(reference));
            }
            cell.references = std::move(kept);
            slot.grassByteCount = 0;
            slot.grassReferences = int64_t(grass.references.size());
            if (!grass.references.empty()) {
                grass.id = cell.id;
                grass.flags = cell.flags;
                grass.region = cell.region;
                grass.referenceBase = int32_t(
                    grassFirstNumbers[size_t(fillRow) * size_t(mSettings.cellsX) + size_t(cx)]);
                grass.gridX = cell.gridX;
                grass.gridY = cell.gridY;
                RecordWriter& grassCellWriter = *cellWriters[size_t(worker)];
                grass.write(grassCellWriter);
                slot.grassByteCount = grassCellWriter.takeRecords(slot.grassBytes);
                builder.recycle(grass, worker);
            }
        }
        RecordWriter& cellWriter = *cellWriters[size_t(worker)];
        cell.write(cellWriter);
        land.write(cellWriter);
        slot.byteCount = cellWriter.takeRecords(slot.bytes);
        builder.recycle(cell, worker);
    });
    builder.setWorkerCount(workers.count());
    for (int k = 0; k < workers.count(); ++k)
        cellWriters.push_back(std::make_unique<RecordWriter>(log));

    bool cellsWritten = !writer.failed();
    workers.start(mSettings.cellsX);
    workers.finish();
    for (int cy = 0; cy < mSettings.cellsY && cellsWritten && !stopped; ++cy) {
        const bool fillNext = cy + 1 < mSettings.cellsY;
        if (fillNext) {
            fillRow = cy + 1;
            workers.start(mSettings.cellsX);
        }
        for (int cx = 0; cx < mSettings.cellsX && cellsWritten && !stopped; ++cx) {
            const Slot& slot = rows[cy % 2][size_t(cx)];
            cellsWritten =
                stream.writeBytes(slot.bytes.data(), slot.byteCount) == int64_t(slot.byteCount);
            if (slot.grassReferences > 0) {
                cellsWritten = cellsWritten && grassStream.writeBytes(slot.grassBytes.data(),
                                                                      slot.grassByteCount) ==
                                                   int64_t(slot.grassByteCount);
                ++mExportReport.groundcoverCells;
                mExportReport.groundcoverReferences += slot.grassReferences;
            }
            ++written;
            stopped = !progressed("export", written, cellCount);
        }
        if (fillNext)
            workers.finish();
    }
    const uint64_t expectedSize = prefix->size() + stream.offset();
    const bool closed = stream.close() == 0;
    const uint64_t grassExpectedSize = groundcoverPrefix.size() + grassStream.offset();
    const bool grassClosed = grassStream.close() == 0;
    if (stopped) {
        removeTemporary();
        removeGroundcover();
        return failWith("cancelled");
    }
    std::error_code sizeError;
    const uintmax_t size = fs::file_size(temporary, sizeError);
    if (writer.failed() || !cellsWritten || !closed || sizeError || size != expectedSize) {
        removeGroundcover();
        return discard("could not write all of");
    }
    if (groundcover) {
        const uintmax_t grassSize = fs::file_size(groundcoverTemporary, sizeError);
        if (!grassClosed || grassWriter->failed() || sizeError || grassSize != grassExpectedSize) {
            removeGroundcover();
            return discard("could not write the groundcover plug-in of");
        }
    }

    std::error_code renameError;
    if (groundcover) {
        fs::rename(groundcoverTemporary, mGroundcoverPath, renameError);
        if (renameError) {
            removeGroundcover();
            return discard("cannot write the groundcover plug-in of");
        }
        groundcoverFile->keep();
    }
    fs::rename(temporary, path, renameError);
    if (renameError)
        return discard("cannot replace");
    temporaryFile.keep();

    mClampedVertexCount = builder.clampedVertexCount();
    if (mClampedVertexCount > 0)
        log.detailf("CLAMPED VERTICES %lld", static_cast<long long>(mClampedVertexCount));
    return true;
}

bool MapGenerator::applyRule(int32_t rule, double left, double top, double right, double bottom) {
    if (!mRules || !mHeightGrid || !mPlacementStore)
        return false;
    mCancelled = false;
    ProgressCallback progress;
    if (mProgress)
        progress = [this](std::string_view stage, int64_t done, int64_t total) {
            return progressed(stage, done, total);
        };
    RuleSet::CellRun run;
    run.seed = mSeed;
    run.shape = mRulesApplied++;
    return applyRuleTo(*mRules, mShapedLand ? *mShapedLand : *mHeightGrid, *mPlacementStore, run,
                       mNodeCountX, mNodeCountY, rule, left, top, right, bottom, progress);
}

bool MapGenerator::applyRuleTo(RuleSet& rules, const HeightGrid& grid, PlacementStore& store,
                               const RuleSet::CellRun& run, int32_t nodeCountX, int32_t nodeCountY,
                               int32_t rule, double left, double top, double right, double bottom,
                               const ProgressCallback& progress,
                               std::optional<std::pair<int32_t, int32_t>> maskOrigin) {
    auto truncated = [](double v) {
        if (std::isnan(v))
            return 0.0;
        return std::trunc(std::fmax(std::fmin(v, 2147483647.0), -2147483648.0));
    };
    left = truncated(left);
    top = truncated(top);
    right = truncated(right);
    bottom = truncated(bottom);
    // The mask belongs to the rectangle as given, whatever clamping does.
    const int originX = maskOrigin ? maskOrigin->first : int(left);
    const int originY = maskOrigin ? maskOrigin->second : int(bottom);
    if (left < 0)
        left = 0;
    if (top > nodeCountY)
        top = nodeCountY;
    if (right > nodeCountX)
        right = nodeCountX;
    if (bottom < 0)
        bottom = 0;
    return rules.executeRuleByCells(store, grid, rule, left, top, right, bottom, originX, originY,
                                    run, progress);
}

int32_t MapGenerator::textureSquareIndex(int32_t x, int32_t y) {
    return LandRecord::textureSquareIndex(y / 4, x / 4);
}

void MapGenerator::encodeHeightOffset(int32_t height, int8_t& firstDelta, uint8_t& offsetByte2,
                                      uint8_t& offsetByte3) {
    firstDelta = 0;
    offsetByte2 = 0;
    offsetByte3 = 0;
    if (height == 0)
        return;
    if (height >= -128 && height <= 127) {
        firstDelta = int8_t(height);
        offsetByte3 = height < 0 ? 128 : 0;
        return;
    }
    // The offset is the magnitude cut down to a float32 whose low 16 bits are
    // 0 (7 mantissa bits); the first delta carries the rest, which is below
    // 128 for every int16 height. Beyond that the next float up is taken
    // when it leaves a smaller rest.
    const int64_t m = height < 0 ? -int64_t(height) : int64_t(height);
    float f = float(m);
    uint32_t bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    bits &= 0xFFFF0000u;
    std::memcpy(&f, &bits, sizeof f);
    int64_t rest = m - int64_t(f);
    if (rest > 127) {
        const uint32_t up = bits + 0x10000u;
        float g = 0.0f;
        std::memcpy(&g, &up, sizeof g);
        if (int64_t(g) - m <= 128) {
            bits = up;
            rest = m - int64_t(g);
        } else {
            rest = 127;
        }
    }
    if (height < 0) {
        bits |= 0x80000000u;
        rest = -rest;
    }
    firstDelta = int8_t(std::clamp<int64_t>(rest, -128, 127));
    offsetByte2 = uint8_t(bits >> 16);
    offsetByte3 = uint8_t(bits >> 24);
}
