#pragma once

#include "app/editor/importsettings.h"
#include "base/logsink.h"
#include "base/progress.h"
#include "generator/exportsummary.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class LayoutDocument;
class HeightGrid;
class MapGenerator;
class MasterLand;
class MapPicture;

/// The one open layout of the editor with what belongs to it: the layout
/// document, the map generator that imported its elevation map and the rule
/// engine loaded from the data folder's rules.xml and object.xml. Every
/// layout (new or opened) gets a fresh map generator and rule engine.
///
/// Files are kept by absolute path: the layout's own, the map's (looked up
/// beside the layout when the layout names it by a relative name) and the
/// data folder's. Nothing depends on the current folder; the preview picture
/// never leaves memory.
///
/// Import and export are split into steps so that the window can run the
/// long middle step (loadMap, writePlugin) on another thread: the map
/// generator is touched by that step only, and the layout is only read by it.
/// Import and open keep the layout that was open before until the map is
/// loaded: a load that is cancelled, or that throws, brings it back as it
/// was.
class EditorDocument : public QObject {
    Q_OBJECT

public:
    explicit EditorDocument(std::string dataFolder, QObject* parent = nullptr);
    ~EditorDocument() override;

    /// Where log lines go (the console until set); the sink must outlive the
    /// document, and may be written from the thread of loadMap and
    /// writePlugin.
    void setLogSink(LogSink* sink);
    LogSink& logSink() const { return *mLog; }
    void log(LogLevel level, const std::string& line) const { mLog->write(level, line); }

    const std::string& dataFolder() const { return mDataFolder; }

    bool hasLayout() const { return mLayout != nullptr; }
    /// The open layout; null when none is open.
    LayoutDocument* layout() const { return mLayout.get(); }
    /// The map generator of the open layout; null when none is open.
    MapGenerator* map() const { return mMap.get(); }
    /// The map generator's height grid for readers on other threads (the
    /// rule preview), without a copy: the pointer shares ownership of the
    /// map generator, so the grid stays alive, unchanged, for as long as it
    /// is held, even after the layout is closed or another map imported.
    /// That holds because a map generator is loaded once: every import and
    /// open starts a fresh one, and only loadMap, before the map is
    /// announced, writes its grid. Null while the layout has no map.
    std::shared_ptr<const HeightGrid> sharedHeightGrid() const;
    /// The pictures of the loaded map, drawn from its height grid in pieces:
    /// the preview (its overview made by loadMap) and the relief (made when
    /// first shown). Null while the layout has no map.
    const std::shared_ptr<MapPicture>& previewPicture() const { return mPreviewPicture; }
    const std::shared_ptr<MapPicture>& reliefPicture() const { return mReliefPicture; }
    /// Absolute path of the layout file; empty for a layout not saved yet.
    const std::string& layoutPath() const { return mLayoutPath; }
    /// Absolute path of the elevation map imported into the map generator;
    /// empty while none is.
    const std::string& mapPath() const { return mMapPath; }
    /// Why the open layout has no map although it names one; empty otherwise.
    const std::string& mapProblem() const { return mMapProblem; }
    /// The layout's name for titles and the save prompt: its file name, or
    /// until it is saved its map's ("coast.tif (new layout)").
    std::string title() const;

    /// A new, empty layout with a fresh map generator and rule engine; the
    /// old layout is dropped. error (when rules.xml or object.xml cannot be
    /// read) is a warning: the layout exists either way.
    void newLayout(std::string* warning = nullptr);
    /// Drops the open layout.
    void closeLayout();

    // ---- Import Map: beginImport, loadMap (any thread), finishImport ----

    /// Creates a new layout and puts the dialog's settings into its map
    /// generator; logs "Is import map", the settings and "SHOWELE: %d",
    /// "SMOOTH: %d".
    void beginImport(const ImportSettings& settings, std::string* warning = nullptr);
    /// Loads and scales the elevation file and draws the preview. Touches
    /// the map generator only, which must be the fresh one of beginImport or
    /// openLayout (see sharedHeightGrid). An exception (running out of
    /// memory) passes on, with the map generator's progress callback taken
    /// back; restoreLayoutBeforeLoad then undoes the import or open.
    bool loadMap(const std::string& path, const ProgressCallback& progress = {});
    /// Whether the last loadMap was stopped through its progress callback.
    bool loadCancelled() const;
    /// After loadMap: on success the map's name and settings go into the
    /// layout, the preview becomes the layout's and the page takes its size;
    /// on failure error reads "Could not import ", the path and why, and the
    /// new layout stays, empty. A cancelled load brings back the layout open
    /// before beginImport, and error reads "Import of PATH was cancelled".
    bool finishImport(const std::string& path, bool loaded, std::string* error);
    /// After a loadMap that threw, or instead of finishing an import or open:
    /// the layout that was open before beginImport or openLayout comes back
    /// with its map, files and rules as they were (none when none was open).
    void restoreLayoutBeforeLoad();
    /// The three steps in a row.
    bool importMap(const std::string& path, const ImportSettings& settings, std::string* error);

    // ---- Open Layout: openLayout, then loadMap(mapToLoad()) and finishOpen ----

    /// Reads a layout file into a new layout. A file that cannot be read, or
    /// whose settings or page lie outside their ranges, is refused with error
    /// naming the file and the fault; the open layout then stays.
    bool openLayout(const std::string& path, std::string* error);
    /// Absolute path of the map the opened layout names (beside the layout
    /// unless absolute); empty when it names none.
    std::string mapToLoad() const;
    /// After loadMap of mapToLoad(): on success the preview becomes the
    /// layout's; on failure the map stays empty and problem says why. A
    /// cancelled load brings back the layout open before openLayout, and
    /// problem reads "Import of PATH was cancelled".
    bool finishOpen(bool loaded, std::string* problem);
    /// openLayout and the re-import in a row; false only when the layout
    /// itself was refused (a map that fails leaves mapProblem() set).
    bool openLayoutAndMap(const std::string& path, std::string* error);

    /// Writes the layout to path (through a temporary file) and, when the
    /// rules were changed since they were loaded or last saved, the data
    /// folder's rules.xml before it (through a temporary file as well);
    /// unchanged rules are left alone. The layout keeps naming the same map:
    /// by a name relative to its own folder, also when the map could not be
    /// loaded and the layout moves to another folder. Only a save that wrote
    /// everything marks the layout saved and takes path as its file; when
    /// the rules cannot be written, nothing is, and error says why.
    /// Refuses (with error, writing nothing) a path that is the same file as
    /// one the layout is made from: see saveClash.
    bool saveLayout(const std::string& path, std::string* error);
    /// Why a layout saved to path would overwrite the elevation map or the
    /// data folder's rules.xml, object.xml or template plug-in: "The layout
    /// PATH is the same file as the rule file PATH; nothing was written ...".
    /// Saving onto the layout's own file is no clash. Empty when path is free.
    std::string saveClash(const std::string& path) const;
    /// The same for a picture of the layout written to path; the layout file
    /// counts among the files it must not overwrite.
    std::string pictureClash(const std::string& path) const;

    /// Whether the rule tree was changed since it was loaded or last saved:
    /// the rule pane's edits are steps of the layout's history, and undoing
    /// them back to the saved point leaves the rules unmodified.
    bool rulesModified() const;
    /// Whether the layout or its rules differ from their files: what Close,
    /// New, Open, Import and Exit ask about.
    bool isModified() const;

    // ---- Export Map: proposedExport, beginExport, writePlugin (any thread) ----

    /// The Export Map dialog's starting values: the layout's cell name and
    /// origin when it has a cell name, otherwise the map generator's; the
    /// masters, existing-cell choice and band of the last export.
    ExportSettings proposedExport() const;
    /// Whether an export has chosen its masters since the program started.
    bool exportChosen() const { return mExportChosen; }
    /// The masters of an export as read from their files: the entries of the
    /// plug-in's header, their land (null when none has any) and, when a
    /// file could not be read, why (MasterLand::readFile's message; the files
    /// after it are not read).
    struct MasterRead {
        std::vector<ExportMaster> masters;
        std::shared_ptr<const MasterLand> land;
        std::string error;
    };
    /// Reads the land of the master files, later files over earlier ones as
    /// the game loads them. Touches nothing of the document, so it may run
    /// on any thread: a large master takes seconds.
    static MasterRead readMasters(const std::vector<std::string>& files);
    /// Re-links the shapes by rule name, then stores the values and the
    /// masters read from values.masters in the map generator and in the
    /// layout (marking it modified) and logs "EXPORT SETTINGS Name %s XORG %d
    /// YORG %d". A master that could not be read is logged, and writePlugin
    /// then refuses.
    void beginExport(const ExportSettings& values, MasterRead masters);
    /// beginExport over the masters read here and now.
    void beginExport(const ExportSettings& values);
    /// Why a plug-in written to path would overwrite a file the layout is made
    /// from (the elevation map, the layout file, the data folder's rules.xml,
    /// object.xml and template plug-in) or another output: "The plug-in PATH
    /// is the same file as the elevation map PATH; nothing was written ...".
    /// Empty when the plug-in has a file of its own.
    std::string exportClash(const std::string& path) const;
    /// Applies the rule of every shape and writes the plug-in (the template
    /// from the data folder). Without a map, or when exportClash names a
    /// clash, refuses with error and writes nothing. An exception (running
    /// out of memory) passes on with nothing written and the map generator's
    /// placements dropped, as for a cancelled export.
    bool writePlugin(const std::string& path, std::string* error,
                     const ProgressCallback& progress = {});
    /// beginExport and writePlugin in a row.
    bool exportMap(const std::string& path, const ExportSettings& values, std::string* error);
    /// What the last export that wrote its plug-in put into it.
    const ExportSummary& lastExport() const { return mLastSummary; }

signals:
    /// A layout was created, opened or closed (layout() may be null).
    void layoutChanged();
    /// The layout's map (and preview) changed.
    void mapChanged();

private:
    /// The open layout with what belongs to it, kept aside during a load.
    struct Kept;
    void startLayout(std::string* warning);
    /// Writes rules.xml when the rules were changed; false with error when
    /// they could not be written.
    bool saveRules(std::string* error);
    /// Why output (a role and a path) would overwrite a file the layout is
    /// made from, the layout file itself among them when withLayout; a
    /// message for the user, empty when it would not.
    std::string sourceClash(const std::string& role, const std::string& path,
                            const std::string& secondRole, const std::string& secondPath,
                            bool withLayout) const;
    /// Hands the preview picture (or its size) to the layout.
    void setLayoutPreview();
    /// Moves the open layout aside for restoreLayoutBeforeLoad.
    std::unique_ptr<Kept> takeLayout();

    std::string mDataFolder;
    ConsoleLogSink mConsole;
    LogSink* mLog = &mConsole;
    std::unique_ptr<LayoutDocument> mLayout;
    /// Shared with the height grids handed out by sharedHeightGrid().
    std::shared_ptr<MapGenerator> mMap;
    std::shared_ptr<MapPicture> mPreviewPicture;
    std::shared_ptr<MapPicture> mReliefPicture;
    std::string mLayoutPath;
    std::string mMapPath;
    std::string mMapProblem;
    // The map picture's overview was stopped by Cancel.
    bool mPictureCancelled = false;
    // The masters, existing-cell choice and band of the last Export Map, and
    // why its masters could not be read (empty when they could).
    ExportSettings mLastExport;
    bool mExportChosen = false;
    std::string mMasterProblem;
    ExportSummary mLastSummary;
    /// The layout open before the import or open under way (its layout null
    /// when none was); null while no import or open is under way.
    std::unique_ptr<Kept> mBeforeLoad;
};
