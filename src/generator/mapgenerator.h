#pragma once

#include "base/logsink.h"
#include "base/progress.h"
#include "base/randomgenerator.h"
#include "rules/ruleset.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class HeightGrid;
class MasterLand;
class PlacementStore;

/// What an export does with a cell whose grid position already has land in
/// a master.
enum class ExistingLand {
    Skip,    ///< the cell is not written: the master's land and objects stay
    Replace, ///< the cell is written from the map, replacing the master's land
    Merge,   ///< the cell is written with the higher of the master's land and the map's
};

/// A master file an exported plug-in depends on: its header lists the file
/// with its size, and a static the master defines with the same model is
/// placed by its ID without a STAT record of the plug-in's own.
struct ExportMaster {
    std::string name;  ///< the file name the header lists
    uint64_t size = 0; ///< its size in bytes
    /// The statics it defines: lower-case ID -> model.
    std::map<std::string, std::string> statics;
};

/// What an export did beyond the cells, for the caller to tell the user.
struct ExportReport {
    struct Static {
        std::string id;
        std::string model;
        std::string master; ///< the master concerned, if any
        std::string masterModel;
    };
    /// Statics placed by ID from a master, without a record of their own.
    std::vector<Static> fromMasters;
    /// Statics a master defines with another model: the plug-in's own record
    /// (the catalogue's model) replaces the master's.
    std::vector<Static> overridingMasters;
    /// Grass statics written to the groundcover plug-in.
    std::vector<Static> groundcover;
    /// Grass statics whose model is not under grass\, which OpenMW's
    /// groundcover ignores: they stay in the main plug-in.
    std::vector<Static> grassOutsideGrassFolder;
    int64_t groundcoverCells = 0;
    int64_t groundcoverReferences = 0;

    /// A map cell whose grid position already has land in a master.
    struct ExistingCell {
        int32_t gridX = 0;
        int32_t gridY = 0;
        std::string master;  ///< the file whose land is there
        int64_t nodes = 0;   ///< the map's land nodes the cell holds
        int64_t objects = 0; ///< the objects the rules placed in it
    };
    /// The cells over a master's land, with what existingLand() made of them.
    std::vector<ExistingCell> existingCells;
    ExistingLand existingLand = ExistingLand::Skip;
    /// Vertices written at a master's height, where a written cell meets a
    /// master's cell.
    int64_t seamVertices = 0;
    /// Vertices whose height the meeting with the masters' land changed.
    int64_t blendedVertices = 0;
    /// Steps left steeper than a land record holds along the seam (the
    /// master's own land is that steep there).
    int64_t steepSeamSteps = 0;
    /// Master cells met whose heights are not whole height units.
    std::vector<std::pair<int32_t, int32_t>> fractionalMasterCells;
    /// Land textures of the masters repeated in the plug-in for carried
    /// texture squares.
    std::vector<std::string> carriedTextures;
};

/// Import and export settings of the map generator. The values here are the
/// state before the first import; the import and export dialogs write their
/// own before every use.
struct MapSettings {
    /// The Import Settings dialog's range for each cell count; counts the
    /// import computes from the map's size are held to it as well.
    static constexpr int32_t kCellsMin = 1;
    static constexpr int32_t kCellsMax = 500;

    std::string cellName = "My Cell";
    bool useMapHeightLimits = false;
    float maxHeight = -1.0f; // game units
    bool smoothing = false;
    bool showElevationLines = true;
    bool invertElevation = false; // kept and copied around; no computation reads it
    bool keepAspectRatio = true;
    bool showSeaLevel = true;
    int32_t cellsX = 0; // 0 means autosize
    int32_t cellsY = 0;
    int32_t baseHeight = -256; // game units
    int32_t cellOriginX = 0;
    int32_t cellOriginY = 0;
};

/// The map generator: imports an elevation file into a height grid of whole
/// cells (64 x 64 land nodes each, heights in height units of 8 game units),
/// keeps the placements produced by rules and writes the plug-in. It owns the
/// height grid, the placement store, the preview bitmap and, once handed
/// over, the rule engine.
class MapGenerator {
public:
    MapGenerator();
    virtual ~MapGenerator();

    MapGenerator(const MapGenerator&) = delete;
    MapGenerator& operator=(const MapGenerator&) = delete;

    /// Reads the elevation file with the reader its extension (and first
    /// byte) selects, repairs voids, smooths when asked and imports it. A
    /// failed load keeps the previous map; mapFile() is path either way.
    virtual bool load(const std::string& path);
    /// Writes the plug-in file.
    virtual bool exportPlugin(const std::string& path);
    /// Redraws the preview bitmap from the height grid.
    virtual void renderPreview(float scale);
    /// What renderPreview does before it draws: computes the height grid's
    /// extents, sets the sea colour and logs the "BRACKET" line. True when
    /// the map is flat (lowest and highest heights equal: the preview shows
    /// it green); false too without a map.
    bool measurePreviewHeights();
    /// Writes the preview bitmap as a 24-bit BMP file.
    virtual bool savePreview(const std::string& path);
    /// Runs one rule over a rectangle of land nodes, as the next ruled shape
    /// of the run (rulesApplied()).
    virtual bool applyRule(int32_t rule, double left, double top, double right, double bottom);
    /// What applyRule does, over a height grid of nodeCountX x nodeCountY
    /// nodes, a placement store, a rule engine (whose mask is filled) and the
    /// cells of the run given by the caller (the seed, the shape's place
    /// among the ruled shapes, which cells in what order): the coordinates
    /// are truncated, the rectangle is clamped to the nodes and the rule is
    /// executed cell by cell (RuleSet::executeRuleByCells) with the
    /// unclamped south-west corner as the mask's origin, or maskOrigin when
    /// given (a mask made for only some cells of the rectangle). A rule
    /// preview runs it on copies of its own, on another thread, cells on
    /// screen first.
    static bool applyRuleTo(RuleSet& rules, const HeightGrid& grid, PlacementStore& store,
                            const RuleSet::CellRun& run, int32_t nodeCountX, int32_t nodeCountY,
                            int32_t rule, double left, double top, double right, double bottom,
                            const ProgressCallback& progress = {},
                            std::optional<std::pair<int32_t, int32_t>> maskOrigin = std::nullopt);
    /// Index in a land record's texture array of the texture square holding
    /// node (x, y) of a cell, x and y from 0 to 63.
    virtual int32_t textureSquareIndex(int32_t x, int32_t y);
    /// The memory block of the preview bitmap (header, then pixels); null
    /// when there is none.
    virtual void* previewBlock();
    /// The header of the preview bitmap; null when there is none.
    virtual void* previewHeader();
    /// Scales the source's heights into the height range of the settings
    /// and resamples it into a new height grid of whole cells, which replaces
    /// the old one together with the node counts and the placement store.
    /// Returns false (keeping the old map) when the grid cannot be held.
    virtual bool importGrid(HeightGrid& source);

    /// The cells an import makes of a source of sourceColumns x sourceRows
    /// nodes with the settings' counts: X = 0 sizes the map from the source
    /// (one cell per 64 nodes, and one more); with keepAspectRatio the count
    /// down follows the count across and the source's shape, whatever cellsY
    /// holds; without, a 0 in either count sizes both from the source. Each
    /// count is then held to kCellsMin..kCellsMax.
    struct CellCount {
        int32_t x = 0;
        int32_t y = 0;
        int32_t askedX = 0; ///< before being held to the range
        int32_t askedY = 0;
    };
    static CellCount cellsFor(const MapSettings& settings, int32_t sourceColumns,
                              int32_t sourceRows);
    /// The height range, in height units, the import scales a source whose
    /// heights run from lowest to highest into: the land's lowest node lies
    /// at low, its highest at high, and every height is multiplied by scale.
    struct HeightTarget {
        int32_t low = 0;
        float high = 0.0f;
        float scale = 0.0f;
    };
    static HeightTarget heightTargetFor(const MapSettings& settings, float lowest, float highest);

    /// The whole file, or nothing (with an error line on the log). size
    /// receives the number of bytes read. With bit 1 of flags set the
    /// stream's error state is reported after reading.
    virtual std::optional<std::vector<unsigned char>> read_bin(const char* path, int32_t& size,
                                                               int32_t flags);
    /// Creates or truncates path and writes length bytes of data. Failures
    /// are logged as errors and return false.
    virtual bool write_file(const char* path, const void* data, uint32_t length, int32_t flags);
    /// As write_file, appending to the file.
    virtual bool append_file(const char* path, const void* data, uint32_t length, int32_t flags);
    /// Splits a cell's base height into the first delta and the two offset
    /// bytes of its land record.
    virtual void encodeHeightOffset(int32_t height, int8_t& firstDelta, uint8_t& offsetByte2,
                                    uint8_t& offsetByte3);
    /// Fills every void node from its neighbours, pass after pass. Returns
    /// false when the grid has no data to fill from (nothing changes then).
    virtual bool fillVoids(HeightGrid& grid);
    /// Replaces every node by the mean of itself and its west, south and
    /// south-west neighbours, in place, west to east and south to north.
    virtual void smoothGrid(HeightGrid& grid);

    /// One pass of fillVoids over the columns marked in pending (one entry
    /// per column): each void node with a non-void neighbour gets their mean;
    /// a column is read as it was before the pass, but sees the columns west
    /// of it already repaired. Marks the columns that still had voids.
    /// Returns whether the pass met a void node; filled tells whether it
    /// wrote any.
    static bool fillVoidsPass(HeightGrid& grid, std::vector<char>& pending, bool& filled);

    MapSettings& settings() { return mSettings; }
    const MapSettings& settings() const { return mSettings; }

    /// The scaled map, one node per land node; null before the first import.
    HeightGrid* heightGrid() { return mHeightGrid.get(); }
    const HeightGrid* heightGrid() const { return mHeightGrid.get(); }
    int32_t nodeCountX() const { return mNodeCountX; }
    int32_t nodeCountY() const { return mNodeCountY; }
    /// Size of the source grid of the last successful import.
    int32_t sourceColumns() const { return mSourceColumns; }
    int32_t sourceRows() const { return mSourceRows; }
    /// The last successful import in one sentence for the user: file, sizes,
    /// height ranges before and after scaling, nodes eased by the slope limit.
    std::string importSummary() const;

    PlacementStore* placementStore() { return mPlacementStore.get(); }
    /// Replaces the placement store by an empty one of the node counts and
    /// starts the count of rules applied again from 0 (a new run). A
    /// large old store is destroyed on a worker thread: giving back a million
    /// placements takes tens of milliseconds that the caller need not wait
    /// for. The worker is joined before the next replacement and when the
    /// map generator is destroyed.
    void resetPlacementStore();

    /// Land shaped by terrain rules for the current run (shapeMapLand), or
    /// null: the land applyRule and the next export read in place of the
    /// height grid. The next run (resetPlacementStore: an import or the end
    /// of an export) drops it.
    void setShapedLand(std::unique_ptr<HeightGrid> land);
    const HeightGrid* shapedLand() const { return mShapedLand.get(); }

    /// Takes over the rule engine (deleting the one held before).
    void setRules(RuleSet* rules);
    RuleSet* rules() { return mRules; }

    const std::string& mapFile() const { return mMapFile; }

    /// The preview bitmap's memory, filled by renderPreview: a 40-byte
    /// bitmap information header followed by the bottom-up pixel rows.
    std::vector<unsigned char>& previewBitmap() { return mPreviewBitmap; }
    const std::array<int16_t, 3>& seaColor() const { return mSeaColor; }
    void setSeaColor(const std::array<int16_t, 3>& color) { mSeaColor = color; }

private:
    MapSettings mSettings;
    std::unique_ptr<HeightGrid> mHeightGrid;
    int32_t mNodeCountY = 0;
    int32_t mNodeCountX = 0;
    int32_t mSourceColumns = 0;
    int32_t mSourceRows = 0;
    // The source's height range and the nodes the slope limit eased, for
    // importSummary.
    float mSourceLowest = 0.0f;
    float mSourceHighest = 0.0f;
    int64_t mEasedNodes = 0;
    std::unique_ptr<PlacementStore> mPlacementStore;
    std::thread mStoreRelease; // destroying the previous store, if running
    std::unique_ptr<HeightGrid> mShapedLand;
    RuleSet* mRules = nullptr;
    std::string mMapFile;
    std::vector<unsigned char> mPreviewBitmap;
    std::array<int16_t, 3> mSeaColor{0, 0, 255};

    // What one look over a source grid finds, for the steps of load (mapgenerator.cpp).
    struct SourceSurvey;
    // fillVoids with the grid's voids already found; adds the heights it
    // writes to the survey's extents.
    bool fillSurveyedVoids(HeightGrid& grid, SourceSurvey& survey);
    // importGrid; known (when not null) holds the lowest and highest height
    // of the source, as computeHeightExtents would find them.
    bool importMeasured(HeightGrid& source, const float* known);

    // ---- Log, progress, random generator (mapgenerator.cpp) ----
public:
    /// Where the map generator and the rule engine it holds write their log
    /// lines; the console unless set. The sink must outlive the map.
    void setLogSink(LogSink& log);
    LogSink& logSink() const { return *mLog; }
    /// The reason of the last failed load, import or export, as text (the
    /// last error line it logged, or "cancelled"); empty after a success.
    const std::string& lastError() const { return mLastError; }

    /// Reports the progress of load (stages "load" while the file is read,
    /// "fill", "smooth", "scale", "resample", "slope limit"), applyRule ("rules") and exportPlugin
    /// ("export"); the callback returns false to stop. A stopped load keeps the previous map
    /// (mapFile() included); a stopped export writes no file and leaves an
    /// earlier one as it was; a stopped applyRule keeps the placements made
    /// so far (the next export or import discards them).
    void setProgress(ProgressCallback progress) { mProgress = std::move(progress); }
    /// Whether the last load, applyRule or export was stopped by the callback.
    bool wasCancelled() const { return mCancelled; }

    /// The seed that rule execution's random streams start from: the rule
    /// of the n-th applyRule of a run (the rule applications between an
    /// import or export and the next export, n from 0) draws over each land
    /// cell from RandomGenerator::cellStreamState(seed, n, cell), so the
    /// same layout gives the same plug-in every time;
    /// RandomGenerator::kStartState by default. Setting it starts the count
    /// of rules applied again.
    void setSeed(uint32_t seed);
    uint32_t seed() const { return mSeed; }
    /// The rules applied so far in the current run.
    uint32_t rulesApplied() const { return mRulesApplied; }

private:
    LogSink* mLog = &consoleLogSink();
    std::string mLastError;
    ProgressCallback mProgress;
    bool mCancelled = false;
    uint32_t mSeed = RandomGenerator::kStartState;
    uint32_t mRulesApplied = 0;
    // Records a failure's reason for lastError() and returns false.
    bool failWith(std::string reason);
    // Calls the progress callback; false (and wasCancelled()) when it says stop.
    bool progressed(std::string_view stage, int64_t done, int64_t total);

    // ---- Export and preview settings (exportplugin.cpp, preview.cpp) ----
public:
    /// The folder exportPlugin reads the template plug-in "empty.esp" from;
    /// empty (the default) means the current directory.
    void setDataDirectory(const std::string& folder) { mDataDirectory = folder; }
    const std::string& dataDirectory() const { return mDataDirectory; }
    /// Vertex normals from the heights (the default: the engines light the
    /// land by them), or, when off, the flat (0, 0, 127) of the original
    /// exporter, which lights every hill as level ground.
    void setComputeNormals(bool on) { mComputeNormals = on; }
    bool computeNormals() const { return mComputeNormals; }
    /// World-map bytes (WNAM) from the heights (the default: the engines draw
    /// the world map from them), or, when off, zeros.
    void setWorldMap(bool on) { mWorldMap = on; }
    bool worldMap() const { return mWorldMap; }
    /// Whether the import eases steps steeper than a land record holds
    /// (limitSlopes); on by default. Off keeps every height as scaled, for
    /// looking at the scaling alone: an export then clamps such steps.
    void setLimitSlopes(bool on) { mLimitSlopes = on; }
    bool limitsSlopes() const { return mLimitSlopes; }
    /// The highest reference number a plug-in may give its own objects
    /// (2^24 - 1): the engines read a number's top byte as the index of the
    /// master whose reference it changes. An export that needs more refuses.
    static constexpr int kMaxReferenceNumber = (1 << 24) - 1;
    /// Lowers the highest reference number an export may give (a test's
    /// way to reach the refusal without millions of objects); at most
    /// kMaxReferenceNumber.
    void setReferenceNumberLimit(int highest) {
        mReferenceNumberLimit = std::clamp(highest, 0, kMaxReferenceNumber);
    }
    /// The masters the plug-in's header lists, in order (none by default:
    /// the template's header is copied as it is).
    void setMasters(std::vector<ExportMaster> masters) { mMasters = std::move(masters); }
    const std::vector<ExportMaster>& masters() const { return mMasters; }
    /// The land of the masters, as loaded in order (null: none). Cells of
    /// the map over it are treated as existingLand() says; every edge the
    /// export shares with it is written at its heights.
    void setMasterLand(std::shared_ptr<const MasterLand> land) { mMasterLand = std::move(land); }
    const std::shared_ptr<const MasterLand>& masterLand() const { return mMasterLand; }
    /// What to do with cells that already have land in a master (skip by
    /// default).
    void setExistingLand(ExistingLand existing) { mExistingLand = existing; }
    ExistingLand existingLand() const { return mExistingLand; }
    /// Land nodes over which heights ease from a master's edge into the map
    /// (8 by default).
    void setBlendWidth(int nodes) { mBlendWidth = std::clamp(nodes, 0, kMaxBlendWidth); }
    int blendWidth() const { return mBlendWidth; }
    static constexpr int kMaxBlendWidth = 64;
    /// Whether texture squares in the half of the band nearer a master take
    /// the master's texture (off by default).
    void setBlendTextures(bool on) { mBlendTextures = on; }
    bool blendTextures() const { return mBlendTextures; }
    /// When set, placements of the catalogue type "Grass" whose model lies
    /// under grass\ go to this second plug-in for OpenMW's groundcover: its
    /// STAT records and, per cell that has any, a CELL holding only those
    /// references. The main plug-in then holds neither. Empty: no such file.
    void setGroundcoverPlugin(const std::string& path) { mGroundcoverPath = path; }
    const std::string& groundcoverPlugin() const { return mGroundcoverPath; }
    /// What the last export did with masters and groundcover.
    const ExportReport& exportReport() const { return mExportReport; }
    /// Threads that fill cells during an export, the calling one included;
    /// 0 (the default) takes one per processor, at most 8. The plug-in is
    /// the same byte for byte whatever the number.
    void setExportThreads(int threads) { mExportThreads = std::max(threads, 0); }
    int exportThreads() const { return mExportThreads; }
    /// Vertices of the last export whose height step did not fit a land
    /// delta and was clamped.
    int64_t clampedVertexCount() const { return mClampedVertexCount; }

    /// The import of the user interface: load(path); on success
    /// renderPreview(1.0), delete previewPath and savePreview(previewPath).
    /// Returns whether the map was loaded ("Could not import the map <path>" as
    /// an error line when not).
    bool importWithPreview(const std::string& path, const std::string& previewPath = "tmp.bmp");
    /// Size of the preview bitmap in pixels; 0 when there is none.
    uint32_t previewWidth() const;
    uint32_t previewHeight() const;

private:
    std::string mDataDirectory;
    bool mComputeNormals = true;
    bool mWorldMap = true;
    std::vector<ExportMaster> mMasters;
    std::shared_ptr<const MasterLand> mMasterLand;
    ExistingLand mExistingLand = ExistingLand::Skip;
    int mBlendWidth = 8;
    bool mBlendTextures = false;
    std::string mGroundcoverPath;
    ExportReport mExportReport;
    int mExportThreads = 0;
    int64_t mClampedVertexCount = 0;
    int mReferenceNumberLimit = kMaxReferenceNumber;
    bool mLimitSlopes = true;
};
