#pragma once

#include "app/editor/backgroundjob.h"
#include "app/editor/editordocument.h"

#include <QHash>
#include <QMainWindow>
#include <QStringList>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class RulePane;
class LayoutView;
class FormatBar;
class PageCommands;
class QAction;
class QActionGroup;
class QDockWidget;
class QLabel;
class QMenu;
class QComboBox;
class QPlainTextEdit;
class QProgressDialog;
class QStackedWidget;
class QToolBar;
class RulePreviewRunner;
class StartPage;
class UserPrompts;
class LayoutViewController;
class View3DDock;

class MainWindow;

/// The window's log sink: each line goes to the console and to the log
/// panel, from whichever thread it is written.
class WindowLogSink : public LogSink {
public:
    explicit WindowLogSink(MainWindow* frame);
    void write(LogLevel level, std::string_view line) override;
    /// From now on the lines go to the console only (the window is going).
    void detach() { mFrame = nullptr; }

private:
    MainWindow* mFrame;
    ConsoleLogSink mConsole;
};

/// The entries of the Import Map file filter: a description and its patterns
/// separated by ";".
const std::vector<std::pair<const char*, const char*>>& importFilterEntries();
/// The filter as the file dialog takes it.
QString importFilter();

/// The main window: menus, toolbars, status bar and log, and the commands
/// that are not tied to a shape (Import Map, Open, Save, Close, Export Map,
/// About). One layout is open at a time, shown in a splitter: the rule pane's
/// column on the left and the layout view on the right. Each action carries
/// its command id in data().
///
/// Import, the re-import of an opened layout and export run as a background
/// job under a window-modal progress dialog with Cancel; the command returns
/// at once and the rest of it is done when the job has finished. Meanwhile
/// the window refuses every command (isBusy).
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    /// The menu set shown: MenuEmpty without a layout, MenuLayout with one
    /// (MenuNone until the first is shown).
    enum MenuSet { MenuNone, MenuEmpty, MenuLayout };

    explicit MainWindow(std::string dataFolder, QWidget* parent = nullptr);
    ~MainWindow() override;

    /// Replaces what the window asks the user through (file names, dialogs,
    /// prompts, messages).
    void setPrompts(std::unique_ptr<UserPrompts> prompts);
    UserPrompts& prompts() { return *mPrompts; }

    EditorDocument& editor() { return *mEditor; }
    LayoutView* view() const { return mView; }
    /// The drawing tools and edit commands working in the view.
    LayoutViewController* viewTools() const { return mViewTools; }
    RulePane* rulePane() const { return mRulePane; }
    /// The Format toolbar's widgets and the page and output commands.
    FormatBar* formatBar() const { return mFormatBar; }
    PageCommands* pageCommands() const { return mPageCommands; }
    /// The rule preview of the open layout (View > Rule Preview).
    RulePreviewRunner* previewRunner() const { return mPreviewRunner.get(); }
    /// View > 3D View.
    View3DDock* view3DDock() const { return mView3DDock; }
    /// The job that imports, re-imports and exports.
    BackgroundJob* backgroundJob() const { return mJob.get(); }
    /// Whether an import, open or export is under way: from the command
    /// until what follows its job is done.
    bool isBusy() const { return mBusy; }
    /// The action of a command id; null for an unknown id.
    QAction* action(int id) const;
    MenuSet menuSet() const { return mMenuSet; }
    /// The id of the last routed command; 0 at start.
    int lastCommand() const { return mLastCommand; }
    QStringList recentFiles() const { return mRecentFiles; }
    /// The texts of the status bar's panes: message, page, position.
    QString statusText() const;
    QString pageText() const;
    QString positionText() const;
    /// Every log line written so far, of every level, whether the panel
    /// shows it or not.
    QString logText() const;
    /// The lines the log panel shows now (its level filter and View > Log
    /// Detail applied).
    QString shownLogText() const;
    /// What the status bar says the current tool does.
    QString toolText() const;
    /// The page shown while no layout is open.
    StartPage* startPage() const { return mStartPage; }
    /// The log panel's level filter: 0 every line, 1 warnings and errors, 2
    /// errors only.
    QComboBox* logFilter() const { return mLogFilter; }
    /// What the last export wrote, as shown after it (empty before).
    QString exportSummaryText() const { return mExportSummary; }

    /// Routes a command as the menus, toolbars and accelerators do.
    void runCommand(int id);

    /// Import Map; with a path, the file dialog is skipped. Returns whether
    /// the import was started; it goes on in the background (isBusy).
    bool importMap(const QString& path = QString());
    /// Opens a layout after the save prompt; false when refused or cancelled.
    /// The layout's map is imported again in the background (isBusy).
    bool openLayout(const QString& path);
    bool saveLayout();
    bool saveLayoutAs();
    /// Closes the layout after the save prompt; false when cancelled.
    bool closeLayout();
    /// Export Map; true when the export was started. The plug-in is written
    /// in the background (isBusy).
    bool exportMap();
    /// A file given on the command line or dropped on the window: a layout
    /// opens, anything else is imported as an elevation map.
    void openFile(const QString& path);

    /// Shows one line in the log panel (on the window's thread).
    void appendLog(LogLevel level, const QString& line);
    /// Copies the lines the log panel shows to the clipboard.
    void copyLog();

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    /// Fills the log panel again from the kept lines (after a change of its
    /// filter or of View > Log Detail).
    void refillLog();
    bool logShows(LogLevel level) const;
    void showToolText(int toolId);
    /// The window's title: the layout's name, or just the program's.
    void updateTitle();
    QAction* makeAction(int id, const QString& text, const QString& icon = QString(),
                        const QList<QKeySequence>& keys = {});
    void createActions();
    void createMenus();
    void createToolbars();
    void createStatusBar();
    void showMenuSet(MenuSet set);
    void updateCommands();
    void onLayoutChanged();
    void onMapChanged();
    /// The title's modified mark: the layout or its rules differ from their
    /// files.
    void showModified();
    /// Offers to save a modified layout; false when the user cancels.
    bool offerSave();
    void addRecentFile(const QString& path);
    void updateRecentMenu();
    void loadSettings();
    void saveSettings();
    using JobDone = std::function<void(bool ok, const QString& message)>;
    /// Starts work as the background job under a progress dialog that can
    /// ask it to stop; done follows on this thread when it has finished.
    void runJob(const QString& label, BackgroundJob::Work work, JobDone done);
    void onJobProgress(int permille, const QString& stage);
    void onJobFinished(bool ok, const QString& message);
    /// A failure at the end of a job: logged, and shown unless the window is
    /// closing.
    void reportFailure(const QString& message);
    /// The export's long step: applies the rules and writes the plug-in in
    /// the background, then reports.
    void writePluginInBackground(const QString& path);
    /// The end of a successful export: "Wrote PATH: ..." in the log, the
    /// status bar and a message.
    void reportExport(const QString& path);

    std::unique_ptr<WindowLogSink> mLogSink;
    std::unique_ptr<EditorDocument> mEditor;
    std::unique_ptr<UserPrompts> mPrompts;
    // After the editor: destroyed first, stopping its runs.
    std::unique_ptr<RulePreviewRunner> mPreviewRunner;
    std::unique_ptr<BackgroundJob> mJob;
    JobDone mJobDone;
    QProgressDialog* mProgress = nullptr;
    bool mBusy = false;
    bool mClosing = false;
    QHash<int, QAction*> mActions;
    QActionGroup* mTools = nullptr;
    std::vector<QMenu*> mEmptyMenus;
    std::vector<QMenu*> mLayoutMenus;
    QMenu* mRecentEmpty = nullptr;
    QMenu* mRecentLayout = nullptr;
    std::vector<QToolBar*> mToolbars;
    QStackedWidget* mStack = nullptr;
    LayoutView* mView = nullptr;
    LayoutViewController* mViewTools = nullptr;
    RulePane* mRulePane = nullptr;
    FormatBar* mFormatBar = nullptr;
    PageCommands* mPageCommands = nullptr;
    QLabel* mPageLabel = nullptr;
    QLabel* mPositionLabel = nullptr;
    QDockWidget* mLogDock = nullptr;
    View3DDock* mView3DDock = nullptr;
    QPlainTextEdit* mLog = nullptr;
    QComboBox* mLogFilter = nullptr;
    // Every line written, with its level, for the panel's filters.
    std::vector<std::pair<LogLevel, QString>> mLogLines;
    StartPage* mStartPage = nullptr;
    QLabel* mToolLabel = nullptr;
    QString mExportSummary;
    QStringList mRecentFiles;
    MenuSet mMenuSet = MenuNone;
    int mLastCommand = 0;
};
