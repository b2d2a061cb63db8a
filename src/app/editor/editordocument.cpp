/*
 * Holds the editor's open layout together with its map generator, its map pictures and its paths.
 * It runs the steps of importing a map, opening and saving a layout, and exporting a plug-in.
 * Import and open each come as a begin part and a finish part, with a loadMap between them that
 * reports progress and can be cancelled. The layout held before is set aside in mBeforeLoad, so a
 * cancelled load can put it back. Export is beginExport, which stores the chosen settings,
 * followed by writePlugin; layoutChanged and mapChanged tell the window what to redraw.
 */
#include "app/editor/editordocument.h"

#include "app/common/samefile.h"
#include "app/editor/layoutcheck.h"
#include "app/layoutexport/layoutexport.h"
#include "generator/mapgenerator.h"
#include "layout/editing/undosteps.h"
#include "layout/file/layoutfile.h"
#include "layout/model/layoutdocument.h"
#include "layout/render/mappicture.h"
#include "layout/rules/layoutsettingssync.h"
#include "plugin/masterland.h"
#include "rules/ruleset.h"

#include <cassert>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Falls back to the path as given when no absolute form can be had. Otherwise "." and ".." are
// removed without touching the disk, so a/../b.tif becomes <current folder>/b.tif.
std::string absolutePath(const std::string& path) {
    std::error_code error;
    const fs::path p = fs::absolute(path, error);
    return error ? path : p.lexically_normal().string();
}

// printf-style formatting into a fixed buffer; output longer than 511 characters is cut off.
std::string format(const char* pattern, auto... values) {
    char line[512];
    std::snprintf(line, sizeof line, pattern, values...);
    return line;
}

} // namespace

// Copies the dialog's fields into the map generator's settings; maxHeight becomes a float. The
// cell name and origin are left as they are, for beginExport to set.
void ImportSettings::applyTo(MapSettings& s) const {
    s.baseHeight = baseHeight;
    s.cellsX = cellsX;
    s.cellsY = cellsY;
    s.useMapHeightLimits = useMapHeightLimits;
    s.invertElevation = invertElevation;
    s.maxHeight = float(maxHeight);
    s.showElevationLines = showElevationLines;
    s.smoothing = smoothing;
    s.keepAspectRatio = keepAspectRatio;
    s.showSeaLevel = showSeaLevel;
}

// Everything of one layout that takeLayout moves aside and restoreLayoutBeforeLoad puts back.
struct EditorDocument::Kept {
    std::unique_ptr<LayoutDocument> layout;
    std::shared_ptr<MapGenerator> map;
    std::shared_ptr<MapPicture> previewPicture;
    std::shared_ptr<MapPicture> reliefPicture;
    std::string layoutPath;
    std::string mapPath;
    std::string mapProblem;
};

EditorDocument::EditorDocument(std::string dataFolder, QObject* parent)
    : QObject(parent), mDataFolder(std::move(dataFolder)) {}

EditorDocument::~EditorDocument() = default;

void EditorDocument::setLogSink(LogSink* sink) {
    // A null sink means the console sink. The current map generator and layout are told at once,
    // and the ones made later are given mLog when they are made.
    mLog = sink ? sink : &mConsole;
    if (mMap)
        mMap->setLogSink(*mLog);
    if (mLayout)
        mLayout->setLogSink(mLog);
}

bool EditorDocument::rulesModified() const {
    return mLayout && mLayout->history().isRulesModified();
}

bool EditorDocument::isModified() const {
    return mLayout && mLayout->history().modifiedParts() != 0;
}

namespace {

// The reason a load failed, as the map generator gave it, and what to try.
std::string couldNotImportReason(const MapGenerator& map, const std::string& path) {
    std::string reason = map.lastError();
    // Drops a leading "PATH: " so the path is not named twice. With path /m/a.tif and the error
    // "/m/a.tif: bad header" the result is ": bad header. Choose …"; an empty error gives ".
    // Choose …" alone.
    if (reason.rfind(path + ": ", 0) == 0)
        reason.erase(0, path.size() + 2);
    return (reason.empty() ? std::string() : ": " + reason) +
           ". Choose an elevation map in one of the formats Import Map lists";
}

} // namespace

// For example, "New layout" before any import, and "demo.tif (new layout)" after importing
// /maps/demo.tif.
std::string EditorDocument::title() const {
    // A layout not saved yet goes by its map's name.
    if (mLayoutPath.empty())
        return mMapPath.empty() ? "New layout"
                                : fs::path(mMapPath).filename().string() + " (new layout)";
    return fs::path(mLayoutPath).filename().string();
}

std::unique_ptr<EditorDocument::Kept> EditorDocument::takeLayout() {
    // Moves the layout, the map generator and the pictures out, leaving them null here; the paths
    // are copied and stay until the caller resets them.
    auto kept = std::make_unique<Kept>();
    kept->layout = std::move(mLayout);
    kept->map = std::move(mMap);
    kept->previewPicture = std::move(mPreviewPicture);
    kept->reliefPicture = std::move(mReliefPicture);
    kept->layoutPath = mLayoutPath;
    kept->mapPath = mMapPath;
    kept->mapProblem = mMapProblem;
    return kept;
}

void EditorDocument::restoreLayoutBeforeLoad() {
    // Nothing to restore when no load set a layout aside. Moving mBeforeLoad into a local empties
    // it, so one state cannot be restored twice.
    if (!mBeforeLoad)
        return;
    const std::unique_ptr<Kept> kept = std::move(mBeforeLoad);
    mLayout = std::move(kept->layout);
    mMap = std::move(kept->map);
    mPreviewPicture = std::move(kept->previewPicture);
    mReliefPicture = std::move(kept->reliefPicture);
    mLayoutPath = kept->layoutPath;
    mMapPath = kept->mapPath;
    mMapProblem = kept->mapProblem;
    emit layoutChanged();
    // mapChanged is emitted only when a layout came back; restoring an empty state emits
    // layoutChanged alone.
    if (mLayout)
        emit mapChanged();
}

void EditorDocument::startLayout(std::string* warning) {
    // A layout still set aside by an earlier load is dropped here. A caller that needs the current
    // one must take it before this call and store it after, as beginImport does.
    mBeforeLoad.reset();
    mLayout = std::make_unique<LayoutDocument>();
    mLayout->setLogSink(mLog);
    mMap = std::make_shared<MapGenerator>();
    mPreviewPicture.reset();
    mReliefPicture.reset();
    mMap->setLogSink(*mLog);
    mLayoutPath.clear();
    mMapPath.clear();
    mMapProblem.clear();
    mMap->setDataDirectory(mDataFolder);

    // The rule engine with the data folder's two files, as the rule pane
    // loads them when a layout window opens.
    auto* rules = new RuleSet;
    // The rule set is given to the map generator before its files are read, so it is in place even
    // when reading fails.
    mMap->setRules(rules);
    const std::string rulesFile = (fs::path(mDataFolder) / "rules.xml").string();
    const std::string objectsFile = (fs::path(mDataFolder) / "object.xml").string();
    std::string problem;
    // The object catalogue is read only once the rules were. Either failure is only a warning, and
    // the layout starts all the same.
    if (!rules->loadRules(rulesFile.c_str()))
        problem = "cannot read the rules " + rulesFile;
    else if (!rules->loadObjects(objectsFile.c_str()))
        problem = "cannot read the object catalogue " + objectsFile;
    if (!problem.empty()) {
        log(LogLevel::Warning, "Warning: " + problem);
        if (warning)
            *warning = problem;
    }
}

std::shared_ptr<const HeightGrid> EditorDocument::sharedHeightGrid() const {
    if (!mMap || !mMap->heightGrid())
        return nullptr;
    // Shares ownership with mMap but points at its grid. The map generator therefore lives as long
    // as any reader holds the grid, even after the document drops or replaces mMap.
    return std::shared_ptr<const HeightGrid>(mMap, mMap->heightGrid());
}

void EditorDocument::newLayout(std::string* warning) {
    startLayout(warning);
    emit layoutChanged();
}

void EditorDocument::closeLayout() {
    // Also drops a layout set aside by an unfinished load, so nothing can be restored after
    // closing.
    mBeforeLoad.reset();
    mLayout.reset();
    mMap.reset();
    mPreviewPicture.reset();
    mReliefPicture.reset();
    mLayoutPath.clear();
    mMapPath.clear();
    mMapProblem.clear();
    emit layoutChanged();
}

void EditorDocument::beginImport(const ImportSettings& settings, std::string* warning) {
    // The current layout is taken first and stored only after newLayout, because its startLayout
    // empties mBeforeLoad.
    std::unique_ptr<Kept> before = takeLayout();
    newLayout(warning);
    mBeforeLoad = std::move(before);
    log(LogLevel::Detail, "Is import map");
    MapSettings& s = mMap->settings();
    // The dialog's settings go into the fresh map generator before loadMap reads the file.
    settings.applyTo(s);
    log(LogLevel::Detail,
        format("MAP SETTINGS base:%d cells:%d x %d autoh:%d inv:%d maxh:%f selev:%d smoo:%d",
               s.baseHeight, s.cellsX, s.cellsY, s.useMapHeightLimits, s.invertElevation,
               double(s.maxHeight), s.showElevationLines, s.smoothing));
    log(LogLevel::Detail, format("SHOWELE: %d", s.showElevationLines));
    log(LogLevel::Detail, format("SMOOTH: %d", s.smoothing));
}

bool EditorDocument::loadMap(const std::string& path, const ProgressCallback& progress) {
    // Without a map generator (no layout begun) there is nothing to load into.
    if (!mMap)
        return false;
    if (path.empty()) {
        log(LogLevel::Error, "Error: no elevation file was named; choose a map to import");
        return false;
    }
    // A grid handed out by sharedHeightGrid is never replaced under its
    // readers: every map goes into a map generator of its own.
    assert(!mMap->heightGrid());
    // Reset so that a cancelled picture of an earlier load does not count against this one.
    mPictureCancelled = false;
    // The map generator reports its load, fill, smooth and resample stages
    // itself and stops between them when asked, keeping the map it had.
    mMap->setProgress(progress);
    bool loaded = false;
    try {
        loaded = mMap->load(path);
    } catch (...) {
        // The callback is cleared on every way out, an exception included, so nothing the
        // generator runs later reports through it.
        mMap->setProgress({});
        throw;
    }
    mMap->setProgress({});
    if (!loaded)
        return false;
    // The preview is drawn from the height grid in pieces. A picture small
    // enough to be its own overview is made now, over the processors; a
    // larger one's overview is made in the background once the map is in,
    // while the view shows the tiles the screen asks for.
    reportProgress(progress, "preview", 0, 1);
    // The preview and the relief picture are built from one look taken from the map settings; only
    // the mode is changed before the relief picture is made.
    MapPicture::Look look;
    look.seaLevel = mMap->settings().showSeaLevel;
    look.elevationLines = mMap->settings().showElevationLines;
    look.flat = mMap->measurePreviewHeights();
    auto preview = std::make_shared<MapPicture>(sharedHeightGrid(), look);
    if (preview->overviewLevel() == 0) {
        // Cancel stops the overview too, and the import with it.
        preview->overview([&](int64_t done, int64_t total) {
            // total + 1 keeps the stage short of its end while the overview is drawn. With 99 of
            // 99 done it reports 990 thousandths, and the later report of 1 of 1 brings it to
            // 1000.
            mPictureCancelled = !reportProgress(progress, "preview", done, total + 1);
            return !mPictureCancelled;
        });
        // A cancelled overview returns before either picture is stored.
        if (mPictureCancelled)
            return false;
    } else {
        preview->request(true, {});
    }
    look.mode = MapPicture::Mode::Relief;
    mPreviewPicture = std::move(preview);
    mReliefPicture = std::make_shared<MapPicture>(sharedHeightGrid(), look);
    reportProgress(progress, "preview", 1, 1);
    return true;
}

// Needs a layout: both callers check mLayout first.
void EditorDocument::setLayoutPreview() {
    // A picture small enough to be its own overview is kept whole by the
    // layout, as a loaded picture would be; a larger one is drawn in pieces
    // and the layout keeps its size only.
    if (!mPreviewPicture || mPreviewPicture->isEmpty())
        mLayout->setPreviewImage(QImage());
    else if (mPreviewPicture->overviewLevel() == 0)
        mLayout->setPreviewImage(mPreviewPicture->overview());
    else
        mLayout->setPreviewSize(mPreviewPicture->size());
}

bool EditorDocument::loadCancelled() const {
    // A load counts as cancelled when the preview's overview was stopped or when the map generator
    // itself stopped.
    return mPictureCancelled || (mMap && mMap->wasCancelled());
}

bool EditorDocument::finishImport(const std::string& path, bool loaded, std::string* error) {
    if (!mLayout)
        return false;
    if (!loaded) {
        // Only a cancel brings the earlier layout back. A file that cannot be read leaves the new,
        // empty layout open and drops the earlier one.
        const bool cancelled = loadCancelled();
        const std::string message =
            cancelled ? "Import of " + path + " was cancelled"
                      : "Could not import " + path + couldNotImportReason(*mMap, path);
        log(LogLevel::Error, message);
        if (error)
            *error = message;
        if (cancelled)
            restoreLayoutBeforeLoad();
        mBeforeLoad.reset();
        return false;
    }
    // From here the earlier layout is gone for good. The map path is stored absolute, which
    // saveLayout later makes relative to the layout's folder.
    mBeforeLoad.reset();
    mMapPath = absolutePath(path);
    mMapProblem.clear();
    // The layout takes the map's settings and path. A fresh import is marked modified, as it has
    // no file yet.
    syncLayoutSettings(*mLayout, *mMap, mMapPath);
    setLayoutPreview();
    mLayout->computePageSize();
    mLayout->setModified(true);
    emit mapChanged();
    return true;
}

bool EditorDocument::importMap(const std::string& path, const ImportSettings& settings,
                               std::string* error) {
    // Runs begin, load and finish in one go on the calling thread, without a progress callback.
    beginImport(settings);
    return finishImport(path, loadMap(path), error);
}

bool EditorDocument::openLayout(const std::string& path, std::string* error) {
    log(LogLevel::Detail, "CDrawApp::OpenDocumentFile");
    // The file is read into a document of its own first, so a file that cannot be read, or that
    // fails layoutFault, leaves the open layout as it is.
    auto doc = std::make_unique<LayoutDocument>();
    doc->setLogSink(mLog);
    const std::string absolute = absolutePath(path);
    std::string fault;
    if (!LayoutFile::open(absolute, *doc, &fault)) {
        if (error)
            *error = fault;
        log(LogLevel::Error, fault);
        return false;
    }
    fault = layoutFault(*doc);
    if (!fault.empty()) {
        fault = absolute + ": " + fault;
        if (error)
            *error = fault;
        log(LogLevel::Error, fault);
        return false;
    }
    std::unique_ptr<Kept> before = takeLayout();
    // startLayout makes a fresh map generator with the rules; the empty layout it also makes is
    // replaced by the one read.
    startLayout(nullptr);
    mLayout = std::move(doc);
    mLayoutPath = absolute;
    // Only a layout that names a map keeps the earlier one aside, for finishOpen to restore on
    // cancel. Otherwise the earlier layout is dropped when before goes out of scope.
    if (!mLayout->mapFile().empty()) {
        log(LogLevel::Detail, "CDrawDoc::OnOpenDocument: Import map " + mLayout->mapFile());
        // The layout's settings go into the fresh map generator before the
        // map is imported again.
        syncLayoutSettings(*mLayout, *mMap, std::string());
        mBeforeLoad = std::move(before);
    }
    emit layoutChanged();
    return true;
}

std::string EditorDocument::mapToLoad() const {
    if (!mLayout || mLayout->mapFile().empty())
        return {};
    // The name stored in the layout, as layoutexport::mapPathOf resolves it against the layout's
    // own path, with "." and ".." removed.
    return fs::path(layoutexport::mapPathOf(*mLayout, mLayoutPath)).lexically_normal().string();
}

bool EditorDocument::finishOpen(bool loaded, std::string* problem) {
    if (!mLayout)
        return false;
    const std::string path = mapToLoad();
    // A layout without a map is already open; there was nothing to load.
    if (path.empty())
        return true;
    // On cancel, the layout just opened is given up and the one before it returns.
    if (!loaded && loadCancelled()) {
        const std::string message = "Import of " + path + " was cancelled";
        log(LogLevel::Error, message);
        if (problem)
            *problem = message;
        restoreLayoutBeforeLoad();
        return false;
    }
    mBeforeLoad.reset();
    // A map that fails to load still leaves the layout open. mMapProblem keeps why, telling a
    // missing file apart from one that could not be read, and writePlugin repeats it.
    if (!loaded) {
        std::error_code error;
        mMapProblem = fs::exists(path, error)
                          ? "Could not import " + path + couldNotImportReason(*mMap, path)
                          : "Could not import " + path +
                                ": the file does not exist. Open the layout's map from where it "
                                "is now with Import Map";
        log(LogLevel::Error, mMapProblem);
        if (problem)
            *problem = mMapProblem;
        emit mapChanged();
        return false;
    }
    mMapPath = path;
    mMapProblem.clear();
    setLayoutPreview();
    mLayout->computePageSize();
    // The layout stays as modified as it is: opened, it matches its file,
    // unless its rule links had to follow the rules' names meanwhile.
    if (syncLayoutSettings(*mLayout, *mMap, mMapPath) == SettingsSync::MapToDocument)
        mLayout->setModified(true);
    const int shapes = mLayout->objectCount();
    log(LogLevel::Info, "Opened " + fs::path(mLayoutPath).filename().string() + ": " +
                            std::to_string(shapes) + (shapes == 1 ? " shape" : " shapes") +
                            " over " + fs::path(mMapPath).filename().string() + ".");
    emit mapChanged();
    return true;
}

bool EditorDocument::openLayoutAndMap(const std::string& path, std::string* error) {
    if (!openLayout(path, error))
        return false;
    const std::string map = mapToLoad();
    // The map's outcome is left to finishOpen, which records any problem in mMapProblem; true
    // means only that the layout itself opened.
    if (!map.empty())
        finishOpen(loadMap(map), nullptr);
    return true;
}

bool EditorDocument::saveLayout(const std::string& path, std::string* error) {
    if (!mLayout)
        return false;
    const std::string absolute = absolutePath(path);
    // Only the files the layout reads are checked, not the layout's own file, so saving over it is
    // allowed.
    if (std::string clash = saveClash(absolute); !clash.empty()) {
        if (error)
            *error = std::move(clash);
        return false;
    }
    // The rules go first, and a layout is only written (and marked saved)
    // after them: a save that stops half way leaves the layout modified.
    const bool rulesToSave = rulesModified();
    // A failed rules save returns before the layout file is touched.
    if (!saveRules(error))
        return false;

    // The map is named relative to the layout's folder: a bare file name when
    // both lie side by side, as the layouts of other tools expect. A map that
    // could not be loaded keeps the name it was read with, unless the layout
    // moves to another folder: then the name is made to reach the same file
    // from there.
    const std::string storedMap = mLayout->mapFile();
    const fs::path folder = fs::path(absolute).parent_path();
    std::string map = mMapPath;
    // mMapPath is empty when the map could not be loaded. The stored name is then rewritten,
    // through mapToLoad, only when the layout moves to another folder.
    if (map.empty() && !storedMap.empty() && folder != fs::path(mLayoutPath).parent_path())
        map = mapToLoad();
    if (!map.empty()) {
        // For example, a layout in /w/a with the map /w/a/hill.tif stores hill.tif, and the map
        // /w/b/hill.tif gives ../b/hill.tif. When no relative path can be formed,
        // lexically_relative gives an empty path and the absolute name is kept.
        const fs::path relative = fs::path(map).lexically_relative(folder);
        mLayout->setMapFile(relative.empty() ? map : relative.generic_string());
    }
    if (!LayoutFile::saveDocument(*mLayout, absolute, error)) {
        // A failed write puts the old map name back, so the layout in memory stays as it was.
        mLayout->setMapFile(storedMap);
        return false;
    }
    // The layout's path changes only once the file was written.
    mLayoutPath = absolute;
    const int shapes = mLayout->objectCount();
    log(LogLevel::Info, "Saved " + fs::path(absolute).filename().string() + ": " +
                            std::to_string(shapes) + (shapes == 1 ? " shape" : " shapes") +
                            (rulesToSave ? ", and the changed rules to rules.xml." : "."));
    return true;
}

bool EditorDocument::saveRules(std::string* error) {
    RuleSet* rules = mMap ? mMap->rules() : nullptr;
    // Unchanged rules are not written: rules.xml may have been edited
    // elsewhere since it was read. Without a rule file loaded there is
    // nothing to write either.
    if (!rulesModified() || !rules || rules->nodeCount() <= 1)
        return true;
    const std::string rulesFile = (fs::path(mDataFolder) / "rules.xml").string();
    if (rules->saveRules(rulesFile.c_str()))
        return true;
    const std::string message = "The changed rules could not be written to " + rulesFile + ": " +
                                rules->lastError() +
                                ". The layout was not saved either; make rules.xml and its "
                                "folder writable, then save again.";
    log(LogLevel::Error, message);
    if (error)
        *error = message;
    return false;
}

ExportSettings EditorDocument::proposedExport() const {
    ExportSettings values;
    // The layout's cell name and origin win when it has a name; otherwise they come from the map
    // generator's settings.
    if (mLayout && !mLayout->settings().cellName.empty()) {
        const LayoutSettings& s = mLayout->settings();
        values.cellName = s.cellName;
        values.originX = s.cellOriginX;
        values.originY = s.cellOriginY;
    } else if (mMap) {
        const MapSettings& s = mMap->settings();
        values.cellName = s.cellName;
        values.originX = s.cellOriginX;
        values.originY = s.cellOriginY;
    }
    // Masters, existing land and blending are proposed only once an export was chosen in this
    // document; before that they keep ExportSettings' own values.
    if (mExportChosen) {
        values.masters = mLastExport.masters;
        values.existing = mLastExport.existing;
        values.blend = mLastExport.blend;
        values.blendTextures = mLastExport.blendTextures;
    }
    return values;
}

EditorDocument::MasterRead EditorDocument::readMasters(const std::vector<std::string>& files) {
    MasterRead read;
    auto land = std::make_shared<MasterLand>();
    for (const std::string& file : files) {
        // Reading stops at the first master that fails, with why in read.error; the masters before
        // it stay listed.
        if (!land->readFile(file, read.error))
            break;
        std::error_code sizeError;
        const uintmax_t size = fs::file_size(file, sizeError);
        read.masters.push_back(
            {fs::path(file).filename().string(), sizeError ? 0 : uint64_t(size), {}});
    }
    // land stays null when no master gave any land.
    if (!land->isEmpty())
        read.land = std::move(land);
    return read;
}

void EditorDocument::beginExport(const ExportSettings& values) {
    // Reads the masters on the calling thread; the other overload takes masters read beforehand.
    beginExport(values, readMasters(values.masters));
}

void EditorDocument::beginExport(const ExportSettings& values, MasterRead masters) {
    if (!mMap)
        return;
    // Every shape is applied by the rule it names, whatever ids moved since
    // it was linked.
    if (mLayout && mMap->rules()) {
        const std::string rulesFile = (fs::path(mDataFolder) / "rules.xml").string();
        // Each shape whose link had to change is logged as a warning that names rules.xml.
        for (const auto& change : layoutexport::relinkShapes(*mLayout, *mMap->rules()))
            log(LogLevel::Warning, layoutexport::describe(change, rulesFile));
    }
    mLastExport = values;
    mExportChosen = true;
    mMasterProblem.clear();
    // A master that could not be read is remembered, and writePlugin refuses until Export Map is
    // chosen again. The masters read before it are still handed on.
    if (!masters.error.empty()) {
        mMasterProblem = "The master " + masters.error + ".";
        log(LogLevel::Error, "Error: " + masters.error);
    }
    mMap->setMasters(std::move(masters.masters));
    mMap->setMasterLand(std::move(masters.land));
    mMap->setExistingLand(values.existing);
    mMap->setBlendWidth(values.blend);
    mMap->setBlendTextures(values.blendTextures);

    MapSettings& s = mMap->settings();
    s.cellName = values.cellName;
    s.cellOriginX = values.originX;
    s.cellOriginY = values.originY;
    if (mLayout) {
        LayoutSettings layout = mLayout->settings();
        layout.cellName = values.cellName;
        layout.cellOriginX = values.originX;
        layout.cellOriginY = values.originY;
        // The cell name and origin reach the layout as a history step named "Export Settings", so
        // the change can be undone.
        mLayout->history().perform(
            std::make_unique<LayoutSettingsStep>(mLayout.get(), layout, "Export Settings"));
    }
    log(LogLevel::Detail, format("EXPORT SETTINGS Name %s XORG %d YORG %d", s.cellName.c_str(),
                                 s.cellOriginX, s.cellOriginY));
}

// Puts path and secondPath (skipped when empty) against the files the document reads: the map, the
// layout when withLayout is set, and the data folder's three files.
std::string EditorDocument::sourceClash(const std::string& role, const std::string& path,
                                        const std::string& secondRole,
                                        const std::string& secondPath, bool withLayout) const {
    // A map that could not be read is still the user's file.
    const std::string map = mMapPath.empty() && mLayout ? mapToLoad() : mMapPath;
    std::string clash =
        outputClash({{role, path}, {secondRole, secondPath}},
                    {{"the elevation map", map},
                     {"the layout", withLayout ? mLayoutPath : std::string()},
                     {"the rule file", (fs::path(mDataFolder) / "rules.xml").string()},
                     {"the object catalogue", (fs::path(mDataFolder) / "object.xml").string()},
                     {"the template plug-in", (fs::path(mDataFolder) / "empty.esp").string()}});
    if (clash.empty())
        return clash;
    // Starts the sentence with a capital, so "the plug-in … is the same file as …" becomes "The
    // plug-in … is the same file as …; nothing was written (give the output a file of its own)."
    clash[0] = char(std::toupper(static_cast<unsigned char>(clash[0])));
    return clash + "; " + kOutputClashAdvice + ".";
}

std::string EditorDocument::exportClash(const std::string& path) const {
    if (!mMap)
        return {};
    // The groundcover plug-in is a second output, checked against the inputs and against the main
    // plug-in.
    return sourceClash("the plug-in", absolutePath(path), "the groundcover plug-in",
                       mMap->groundcoverPlugin(), true);
}

std::string EditorDocument::saveClash(const std::string& path) const {
    // The layout's current file is left out so it can be saved over; pictureClash keeps it in.
    return sourceClash("the layout", absolutePath(path), {}, {}, false);
}

std::string EditorDocument::pictureClash(const std::string& path) const {
    return sourceClash("the picture", absolutePath(path), {}, {}, true);
}

bool EditorDocument::writePlugin(const std::string& path, std::string* error,
                                 const ProgressCallback& progress) {
    if (!mMap || !mLayout)
        return false;
    if (const std::string clash = exportClash(path); !clash.empty()) {
        if (error)
            *error = clash;
        return false;
    }
    // Refused while a master problem from beginExport stands, before any rule is applied.
    if (!mMasterProblem.empty()) {
        if (error)
            *error = mMasterProblem + " Choose it again in Export Map; nothing was written.";
        return false;
    }
    if (!mMap->heightGrid()) {
        if (error)
            *error = mMapProblem.empty() ? "The layout has no elevation map; import one first."
                                         : mMapProblem + "; the layout has no map to export.";
        return false;
    }
    bool applied = false;
    bool written = false;
    try {
        // Rules are applied under the "rules" stage; the generator then gets the same callback for
        // the export.
        applied =
            layoutexport::applyRules(*mLayout, *mMap, mLog, [&](long long done, long long total) {
                return reportProgress(progress, "rules", done, total);
            });
        if (applied) {
            // The summary is taken after the rules placed their objects and before the file is
            // written. finish adds the path and the seconds the export itself took.
            mLastSummary = ExportSummary::ofPlacements(*mMap);
            const auto started = std::chrono::steady_clock::now();
            mMap->setProgress(progress);
            written = mMap->exportPlugin(absolutePath(path));
            mMap->setProgress({});
            mLastSummary.finish(
                absolutePath(path),
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        }
    } catch (...) {
        // As if the export had not started: the next one applies the rules
        // from the beginning again.
        mMap->setProgress({});
        mMap->resetPlacementStore();
        throw;
    }
    // Any false answer from applyRules is reported as a cancel.
    if (!applied) {
        if (error)
            *error = "The export was cancelled; no plug-in was written.";
        return false;
    }
    // A failed write counts as cancelled only when the generator says it was stopped; any other
    // failure points to the log.
    if (!written && mMap->wasCancelled()) {
        if (error)
            *error = "The export was cancelled; no plug-in was written.";
        return false;
    }
    if (!written) {
        if (error)
            *error = "The plug-in " + path + " was not written; the log says why.";
        return false;
    }
    log(LogLevel::Info, mLastSummary.sentence());
    return true;
}

bool EditorDocument::exportMap(const std::string& path, const ExportSettings& values,
                               std::string* error) {
    // Sets the export up and writes it in one go on the calling thread, without progress.
    beginExport(values);
    return writePlugin(path, error);
}
