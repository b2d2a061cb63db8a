/*
 * Builds the main window around an EditorDocument: a start page or the layout view with its rule
 * pane, a log dock, a 3D view dock, toolbars, two menu sets and the status bar. Every QAction is
 * made by makeAction, stored in mActions by command id and triggers runCommand. runCommand offers
 * the id to the LayoutViewController, then to PageCommands, then to its own switch. Long work (map
 * import, reading masters, writing the plug-in) goes through runJob, which sets mBusy and shows a
 * window-modal progress dialog; onJobFinished clears mBusy and calls the completion callback.
 * Editor signals for layout and map changes are passed on to the view, rule pane, preview runner
 * and 3D dock.
 */
#include "ui/mainwindow.h"

#include "app/editor/rulepreviewrunner.h"
#include "generator/mapgenerator.h"
#include "layout/editing/tool.h"
#include "layout/model/layoutdocument.h"
#include "ui/commandids.h"
#include "ui/dialogs.h"
#include "ui/formatbar.h"
#include "ui/layoutview.h"
#include "ui/layoutviewcontroller.h"
#include "ui/pagecommands.h"
#include "ui/quickstartdialog.h"
#include "ui/rulepane.h"
#include "ui/startpage.h"
#include "ui/userprompts.h"
#include "ui/view3ddock.h"
#include "ui/view3dwidget.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QWidgetAction>

#include <cstdio>

namespace {

// Starting width, in pixels, of the rule pane's side of the splitter.
constexpr int kRulePaneWidth = 300;

// The settings store shared by the recent-file list and the saved window state.
QSettings drawSettings() {
    return QSettings(QStringLiteral("Draw"), QStringLiteral("Vekr"));
}

// Chooses between opening a layout and importing a map by extension alone, ignoring case:
// "Demo.LAY" opens as a layout.
bool isLayoutFile(const QString& path) {
    return path.endsWith(QLatin1String(".lay"), Qt::CaseInsensitive);
}

// What each tool does, for the status bar.
QString toolDescription(int toolId) {
    // Tool ids not listed get an empty text, which blanks the status label.
    switch (toolId) {
    case Tool::SelectId:
        return QObject::tr("Select: click or drag a box to select shapes, drag them to move; "
                           "Ctrl+wheel zooms, middle button or Space+drag pans");
    case Tool::LineId:
        return QObject::tr("Line: drag from one end to the other; Esc goes back to Select");
    case Tool::ArrowId:
        return QObject::tr("Arrow: drag from its tail to its head; Esc goes back to Select");
    case Tool::RectangleId:
        return QObject::tr("Rectangle: drag across the map to draw a box; Esc goes back to Select");
    case Tool::RoundRectangleId:
        return QObject::tr("Round Rectangle: drag across the map; Esc goes back to Select");
    case Tool::EllipseId:
        return QObject::tr("Ellipse: drag across the map; Esc goes back to Select");
    case Tool::PolygonId:
        return QObject::tr("Polygon: click each corner, double-click the last; Esc cancels");
    case Tool::ScribbleId:
        return QObject::tr("Scribble: hold the button and draw freehand; double-click ends it");
    case Tool::CurveId:
        return QObject::tr("Curve: click each point, double-click the last; Esc cancels");
    case Tool::ClosedCurveId:
        return QObject::tr("Closed curve: click each point, double-click the last; Esc cancels");
    case Tool::TextId:
        return QObject::tr("Text: click where the text goes, then type it");
    case Tool::ZoomId:
        return QObject::tr("Zoom: click to zoom by a step, drag a box to zoom to it; Esc stops");
    default:
        return QString();
    }
}

} // namespace

const std::vector<std::pair<const char*, const char*>>& importFilterEntries() {
    // Each entry pairs a description with its patterns, separated by semicolons, some with blanks.
    // importFilter turns the entries into one file-dialog filter string. The table is built on the
    // first call and kept.
    static const std::vector<std::pair<const char*, const char*>> entries = {
        {"All Formats",
         "*.asc;*.adf;*.mff;*.kap;*.bil;*.hdr;*.n1;*.eff;*.img;*.ecw;*.hdr;*.fits;*.gif;*.mem;*."
         "jpg;*.dte; *.dt0; *.dt1; *.dt2;*.cdf;*.ppm; *.pgm;*.doq;*.pgm;*.png;*.grd;*.ter;*.tif;*."
         "tiff;*.dem;*catd.ddf;*.bt;*.xpm"},
        {"Arc/Info ASCII Grid (*.asc)", "*.asc"},
        {"Arc/Info Binary Grid (*.adf)", "*.adf"},
        {"Atlantis MFF (*.mff)", "*.mff"},
        {"Atlantis MFF2e (*.mff)", "*.mff"},
        {"BSB Nautical Chart Format (*.kap)", "*.kap"},
        {"CEOS (Spot for instance) (*.bil)", "*.bil"},
        {"ENVI .hdr Labelled Raster (*.hdr)", "*.hdr"},
        {"Envisat Image Product (*.n1)", "*.n1"},
        {"Eosat Fast Format (*.eff)", "*.eff"},
        {"Erdas Imagine (*.img)", "*.img"},
        {"ERMapper Compressed Wavelets (*.ecw)", "*.ecw"},
        {"ESRI .hdr Labelled (*.hdr)", "*.hdr"},
        {"First Generation USGS DOQ (*.doq)", "*.doq"},
        {"FITS (*.fits)", "*.fits"},
        {"Graphics Interchange Format (*.gif)", "*.gif"},
        {"GRASS Rasters", "*.*"},
        {"GTOPO30 (*.hdr)", "*.hdr"},
        {"Japanese DEM (*.mem)", "*.mem"},
        {"JPEG JFIF (*.jpg)", "*.jpg"},
        {"MicroDEM (*.dem)", "*.dem"},
        {"Military Elevation Data (*.dt*)", "*.dte; *.dt0; *.dt1; *.dt2"},
        {"NetCDF (*.cdf)", "*.cdf"},
        {"Netpbm (*.ppm, *.pgm)", "*.ppm; *.pgm"},
        {"New Labelled USGS DOQ (*.doq)", "*.doq"},
        {"NOAA Polar Orbiter Level 1b", "*.*"},
        {"OGDI Bridge", "*.*"},
        {"PCI .aux Labelled", "*.*"},
        {"Portable Gray Map (*.pgm)", "*.pgm"},
        {"Portable Network Graphics (*.png)", "*.png"},
        {"SAR CEOS  SAR", "*.*"},
        {"Surfer Binary Grid (*.grd)", "*.grd"},
        {"Terragen (*.ter)", "*.ter"},
        {"TIFF / GeoTIFF (*.tif, *.tiff)", "*.tif;*.tiff"},
        {"USGS ASCII DEM (*.dem)", "*.dem"},
        {"USGS SDTS DEM (*catd.ddf)", "*catd.ddf"},
        {"VTerrain BT (*.bt)", "*.bt"},
        {"X11 Pixmap (*.xpm)", "*.xpm"},
        {"All Files (*.*)", "*.*"},
    };
    return entries;
}

QString importFilter() {
    // The file dialog takes the patterns from the last parentheses of each
    // entry, separated by blanks.
    QStringList filters;
    for (const auto& [description, patterns] : importFilterEntries()) {
        // Semicolons become blanks and runs of blanks collapse into one, so "*.ppm; *.pgm" becomes
        // "*.ppm *.pgm".
        const QString list =
            QString::fromLatin1(patterns).replace(QLatin1Char(';'), QLatin1Char(' ')).simplified();
        const QString text = QString::fromLatin1(description);
        // A description that already ends in exactly that parenthesised list is kept as it is,
        // such as "FITS (*.fits)". Otherwise the list is appended: "GRASS Rasters" becomes "GRASS
        // Rasters (*.*)", and "Netpbm (*.ppm, *.pgm)" gains "(*.ppm *.pgm)" after its own comma
        // list.
        filters << (text.endsWith(QLatin1Char('(') + list + QLatin1Char(')'))
                        ? text
                        : text + QStringLiteral(" (") + list + QLatin1Char(')'));
    }
    // Qt's file dialogs separate filters with ";;".
    return filters.join(QStringLiteral(";;"));
}

// Construction order matters. Actions exist before the toolbars and menus that place them. The
// toolbars exist before the view controller, which adds drop-downs to their Undo and Redo buttons.
// The format bar exists before it is attached. onLayoutChanged at the end brings every part in
// line with whatever layout the editor holds.
MainWindow::MainWindow(std::string dataFolder, QWidget* parent)
    : QMainWindow(parent), mEditor(std::make_unique<EditorDocument>(std::move(dataFolder))),
      mPrompts(std::make_unique<UserPrompts>()) {
    // The icons are compiled into this library.
    Q_INIT_RESOURCE(icons);
    Q_INIT_RESOURCE(help);
    setWindowTitle(QStringLiteral("Vekr"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/vekr.svg")));
    setAcceptDrops(true);
    resize(1280, 860);

    // The sink carries the editor's log lines to this window's panel as well as to the console.
    mLogSink = std::make_unique<WindowLogSink>(this);
    mEditor->setLogSink(mLogSink.get());
    mJob = std::make_unique<BackgroundJob>();
    connect(mJob.get(), &BackgroundJob::progress, this, &MainWindow::onJobProgress);
    connect(mJob.get(), &BackgroundJob::finished, this, &MainWindow::onJobFinished);
    // These two editor signals drive the whole window; see onLayoutChanged and onMapChanged.
    connect(mEditor.get(), &EditorDocument::layoutChanged, this, &MainWindow::onLayoutChanged);
    connect(mEditor.get(), &EditorDocument::mapChanged, this, &MainWindow::onMapChanged);

    // The layout window: the rule pane's column and the view, side by side.
    mView = new LayoutView;
    mRulePane = new RulePane;
    mRulePane->setView(mView);
    mRulePane->setMessageHandler(
        [this](const QString& text) { mPrompts->message(this, QMessageBox::Warning, text); });
    // A rule pane edit to shapes repaints the entire view.
    connect(mRulePane, &RulePane::shapesChanged, this,
            [this] { mView->updateHint(LayoutView::HintAll); });
    auto* splitter = new QSplitter(Qt::Horizontal);
    splitter->setObjectName(QStringLiteral("layoutSplitter"));
    splitter->addWidget(mRulePane);
    splitter->addWidget(mView);
    // Only the view stretches when the window is resized; the rule pane keeps its width.
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({kRulePaneWidth, 980});
    mStartPage = new StartPage;
    // Each start-page button runs the same command as its menu item, so the busy checks apply.
    connect(mStartPage, &StartPage::importRequested, this,
            [this] { runCommand(cmd::FileImportMapEmpty); });
    connect(mStartPage, &StartPage::openRequested, this, [this] { runCommand(cmd::FileOpen); });
    connect(mStartPage, &StartPage::sampleRequested, this,
            [this] { runCommand(cmd::FileOpenSample); });
    connect(mStartPage, &StartPage::recentRequested, this,
            [this](const QString& path) { openLayout(path); });
    // The sample entry is offered only when the sample layout exists in the data folder.
    mStartPage->setSampleAvailable(
        QFileInfo::exists(QString::fromStdString(mEditor->dataFolder() + "/sample/demo.lay")));
    // Index 0 of the stack is the start page and index 1 the layout splitter; onLayoutChanged
    // switches between them.
    mStack = new QStackedWidget;
    mStack->addWidget(mStartPage);
    mStack->addWidget(splitter);
    setCentralWidget(mStack);

    mLog = new QPlainTextEdit;
    mLog->setObjectName(QStringLiteral("log"));
    mLog->setReadOnly(true);
    // The panel keeps at most 5000 blocks and drops the oldest. mLogLines keeps a longer list of
    // its own for refilling.
    mLog->setMaximumBlockCount(5000);
    mLog->setFont(QFont(QStringLiteral("Monospace"), 9));
    // Above the lines: which levels show, and Copy.
    mLogFilter = new QComboBox;
    mLogFilter->setObjectName(QStringLiteral("logFilter"));
    mLogFilter->addItems({tr("All messages"), tr("Warnings and errors"), tr("Errors only")});
    mLogFilter->setToolTip(tr("Which messages the log shows"));
    // Changing the filter rebuilds the panel from the stored lines.
    connect(mLogFilter, &QComboBox::currentIndexChanged, this, [this] { refillLog(); });
    auto* copyLog = new QPushButton(tr("Copy"));
    copyLog->setObjectName(QStringLiteral("logCopy"));
    copyLog->setToolTip(tr("Copy the lines shown to the clipboard"));
    connect(copyLog, &QPushButton::clicked, this, &MainWindow::copyLog);
    auto* logBar = new QHBoxLayout;
    logBar->setContentsMargins(0, 0, 0, 0);
    logBar->addWidget(new QLabel(tr("Show:")));
    logBar->addWidget(mLogFilter);
    logBar->addStretch(1);
    logBar->addWidget(copyLog);
    auto* logPanel = new QWidget;
    auto* logColumn = new QVBoxLayout(logPanel);
    logColumn->setContentsMargins(2, 2, 2, 2);
    logColumn->setSpacing(2);
    logColumn->addLayout(logBar);
    logColumn->addWidget(mLog);
    mLogDock = new QDockWidget(tr("Log"), this);
    mLogDock->setObjectName(QStringLiteral("logDock"));
    mLogDock->setWidget(logPanel);
    addDockWidget(Qt::BottomDockWidgetArea, mLogDock);
    resizeDocks({mLogDock}, {140}, Qt::Vertical);

    // The actions come first, because toolbars, menus, the status bar and every later action()
    // lookup need them. loadSettings comes after the toolbars and the log dock exist, so
    // restoreState can place them by object name.
    createActions();
    createToolbars();
    createMenus();
    createStatusBar();
    loadSettings();

    connect(mView, &LayoutView::statusMessage, this,
            [this](const QString& text) { statusBar()->showMessage(text); });
    connect(mView, &LayoutView::positionChanged, mPositionLabel, &QLabel::setText);
    connect(mView, &LayoutView::pageChanged, this, [this](int page, int count) {
        mPageLabel->setText(QStringLiteral("Page %1/%2").arg(page).arg(count));
    });
    // The Zoom In and Zoom Out actions mirror the view's zoom mode, whatever changed it.
    connect(mView, &ZoomableView::zoomModeChanged, this, [this](ZoomableView::ZoomMode mode) {
        action(cmd::ViewZoomIn)->setChecked(mode == ZoomableView::ZoomMode::In);
        action(cmd::ViewZoomOut)->setChecked(mode == ZoomableView::ZoomMode::Out);
    });
    mView->setContextActions({action(cmd::EditCut), action(cmd::EditCopy), action(cmd::EditClear),
                              action(cmd::EditProperties), action(cmd::EditObject)});
    // The controller is made after the actions and toolbars, because attachActions looks each
    // action up and adds drop-downs to the Undo and Redo buttons in mToolbars.
    mViewTools = new LayoutViewController(mView, this);
    mViewTools->messageSink = [this](const QString& text) {
        mPrompts->message(this, QMessageBox::Information, text);
    };
    mViewTools->attachActions([this](int id) { return action(id); },
                              QList<QToolBar*>(mToolbars.begin(), mToolbars.end()));
    // The status bar's tool text follows every tool change, and it is set once now for the tool
    // that is already current.
    connect(&Tool::notifier(), &ToolNotifier::currentToolChanged, this,
            [this](int id) { showToolText(id); });
    showToolText(Tool::currentId());
    connect(mViewTools, &LayoutViewController::selectionChanged, mRulePane,
            &RulePane::markSelection);
    // The format bar takes the Format toolbar by its object name.
    mFormatBar->attach(
        mViewTools, [this](int id) { return action(id); },
        findChild<QToolBar*>(QStringLiteral("Format")));
    // The format bar and the view controller refresh each other. A selection or history change
    // updates the format bar, and a format it applies updates the edit commands.
    connect(mViewTools, &LayoutViewController::selectionChanged, mFormatBar,
            &FormatBar::updateCommands);
    connect(mView, &LayoutView::historyChanged, mFormatBar, &FormatBar::updateCommands);
    connect(mFormatBar, &FormatBar::applied, mViewTools, &LayoutViewController::updateCommands);
    // Page commands log through the same sink. outputClash lets them check a picture path against
    // the editor's own files.
    mPageCommands = new PageCommands(mView, this);
    mPageCommands->setLogSink(mLogSink.get());
    mPageCommands->messageSink = [this](const QString& text) {
        mPrompts->message(this, QMessageBox::Warning, text);
    };
    mPageCommands->outputClash = [this](const QString& path) {
        return QString::fromStdString(mEditor->pictureClash(path.toStdString()));
    };

    // The rule preview follows every change of shapes, links and rules.
    mPreviewRunner = std::make_unique<RulePreviewRunner>(mEditor.get());
    connect(mPreviewRunner.get(), &RulePreviewRunner::previewChanged, this, [this] {
        mView->setRulePreview(mPreviewRunner->preview());
        mRulePane->setPreviewCounts(mPreviewRunner->preview());
    });
    // A run that failed has turned the preview off.
    connect(mPreviewRunner.get(), &RulePreviewRunner::failed, this, [this](const QString& message) {
        action(cmd::ViewRulePreview)->setChecked(false);
        reportFailure(message);
    });
    // View > 3D View, a dock on the right, hidden at first.
    mView3DDock = new View3DDock(mEditor.get(), mPreviewRunner.get(), mView, this);
    addDockWidget(Qt::RightDockWidgetArea, mView3DDock);
    mView3DDock->hide();
    // The 3D View check follows the dock's visibility, including when the dock's own close button
    // hides it.
    connect(mView3DDock, &QDockWidget::visibilityChanged, this,
            [this] { action(cmd::ViewView3D)->setChecked(!mView3DDock->isHidden()); });
    mView->setMapContextActions({mView3DDock->lookHereAction()});
    // A double click with the select tool where there is no shape points the 3D view at that
    // layout point.
    connect(mViewTools, &LayoutViewController::mapDoubleClicked, mView3DDock, &View3DDock::lookAt);
    // The status line goes to the status bar and the log, and each detail line goes to the log as
    // a note.
    connect(mView3DDock, &View3DDock::textureStatusChanged, this,
            [this](const QString& status, const QStringList& details) {
                statusBar()->showMessage(status);
                appendLog(LogLevel::Info, status);
                for (const QString& line : details)
                    appendLog(LogLevel::Note, line);
            });
    // The cells on screen are worked out first.
    connect(mView, &ZoomableView::visibleAreaChanged, this, [this] {
        // visibleNodes is an inclusive rectangle, while the runner takes right and bottom one past
        // the end: nodes (2, 3) to (9, 7) are passed as 2, 3, 10, 8.
        const QRect nodes = mView->visibleNodes();
        mPreviewRunner->setVisibleNodes(nodes.left(), nodes.top(), nodes.right() + 1,
                                        nodes.bottom() + 1);
    });
    // The preview is rescheduled on each change of shapes, rules, selection, position or history.
    auto schedulePreview = [this] { mPreviewRunner->schedule(); };
    connect(mRulePane, &RulePane::shapesChanged, this, schedulePreview);
    connect(mRulePane, &RulePane::rulesChanged, this, schedulePreview);
    connect(mViewTools, &LayoutViewController::selectionChanged, this, schedulePreview);
    connect(mViewTools, &LayoutViewController::shapesMoved, this, schedulePreview);
    connect(mView, &LayoutView::historyChanged, this, schedulePreview);
    connect(mView, &LayoutView::historyChanged, this, &MainWindow::showModified);
    // Brings the view, menus, commands and title in line with the editor's state before the window
    // is shown.
    onLayoutChanged();
}

MainWindow::~MainWindow() {
    // A job under way is cancelled and waited for; what would follow it is
    // not done.
    mJobDone = nullptr;
    // mJobDone was cleared first, so if finished is still delivered while the job goes,
    // onJobFinished finds no callback to run.
    mJob.reset();
    // runJob set the busy cursor and onJobFinished would restore it, so a job still marked busy
    // has its cursor restored here.
    if (mBusy)
        QApplication::restoreOverrideCursor();
    // The preview runner goes before the layout is detached, since it was built over the editor.
    mPreviewRunner.reset();
    // The view and the rule pane point into the layout; let them go first,
    // quietly: the panes that follow the selection are going too.
    const QSignalBlocker quiet(mView);
    mView->setDocument(nullptr, nullptr);
    mRulePane->attachDocument(nullptr);
    // What the layout and its rules log as they go comes after the panel.
    mLogSink->detach();
}

void MainWindow::setPrompts(std::unique_ptr<UserPrompts> prompts) {
    // Every dialog and message in the window goes through this object, which the window owns from
    // here on.
    mPrompts = std::move(prompts);
}

QAction* MainWindow::action(int id) const {
    // Returns null for an id that was never made. Most callers here use the result without
    // checking, so they pass only ids made in createActions or createToolbars.
    return mActions.value(id, nullptr);
}

QAction* MainWindow::makeAction(int id, const QString& text, const QString& icon,
                                const QList<QKeySequence>& keys) {
    // The command id is stored in the action's data and in mActions. An empty icon name leaves the
    // action without an icon; otherwise ":/icons/<name>.svg" is loaded. Making a second action
    // with the same id replaces the entry in the map.
    auto* a = new QAction(text, this);
    a->setData(id);
    if (!icon.isEmpty())
        a->setIcon(QIcon(QStringLiteral(":/icons/%1.svg").arg(icon)));
    if (!keys.isEmpty())
        a->setShortcuts(keys);
    // Shortcuts work whichever menu set is shown.
    addAction(a);
    // Triggering always goes through runCommand, so the busy check and the drag ending apply
    // equally to menu items, toolbar buttons and shortcuts.
    connect(a, &QAction::triggered, this, [this, id] { runCommand(id); });
    mActions.insert(id, a);
    return a;
}

void MainWindow::createActions() {
    using K = QKeySequence;
    // The text after the tab shows the key in menus; tooltips take only the part before it.
    makeAction(cmd::FileNew, tr("&New Layout\tCtrl+N"), "new", {K(Qt::CTRL | Qt::Key_N)});
    // Two Import Map actions share one text: updateCommands enables the first only while no layout
    // is open and the second only while one is.
    makeAction(cmd::FileImportMapEmpty, tr("Import Map..."), "import");
    makeAction(cmd::FileImportMap, tr("Import Map..."), "import");
    makeAction(cmd::FileOpen, tr("&Open Layout...\tCtrl+O"), "open", {K(Qt::CTRL | Qt::Key_O)});
    makeAction(cmd::FileExportMap, tr("&Export Map...\tCtrl+E"), "export",
               {K(Qt::CTRL | Qt::Key_E)});
    makeAction(cmd::FileClose, tr("&Close Layout\tCtrl+W"), QString(), {K(Qt::CTRL | Qt::Key_W)});
    makeAction(cmd::FileSave, tr("&Save Layout\tCtrl+S"), "save", {K(Qt::CTRL | Qt::Key_S)});
    makeAction(cmd::FileSaveAs, tr("Save Layout &As...\tCtrl+Shift+S"), QString(),
               {K(Qt::CTRL | Qt::SHIFT | Qt::Key_S)});
    makeAction(cmd::FilePrint, tr("&Print...\tCtrl+P"), "print", {K(Qt::CTRL | Qt::Key_P)});
    makeAction(cmd::FilePrintPreview, tr("Print Pre&view"), "printpreview");
    makeAction(cmd::FilePrintSetup, tr("P&rint Setup..."));
    makeAction(cmd::FileExportPicture, tr("Export &Picture..."));
    makeAction(cmd::ViewNextPage, tr("&Next Page"), QString(), {K(Qt::CTRL | Qt::Key_PageDown)});
    makeAction(cmd::ViewPreviousPage, tr("P&revious Page"), QString(),
               {K(Qt::CTRL | Qt::Key_PageUp)});
    makeAction(cmd::RecentFile, tr("Recent File"));
    makeAction(cmd::AppExit, tr("E&xit\tCtrl+Q"), QString(), {K(Qt::CTRL | Qt::Key_Q)});
    // Several commands take two shortcuts. The first one is primary and is the one the tooltip
    // names.
    makeAction(cmd::EditUndo, tr("&Undo\tCtrl+Z"), "undo",
               {K(Qt::CTRL | Qt::Key_Z), K(Qt::ALT | Qt::Key_Backspace)});
    makeAction(cmd::EditRedo, tr("&Redo\tCtrl+Y"), "redo",
               {K(Qt::CTRL | Qt::Key_Y), K(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)});
    makeAction(cmd::EditCut, tr("Cu&t\tCtrl+X"), "cut",
               {K(Qt::CTRL | Qt::Key_X), K(Qt::SHIFT | Qt::Key_Delete)});
    makeAction(cmd::EditCopy, tr("&Copy\tCtrl+C"), "copy",
               {K(Qt::CTRL | Qt::Key_C), K(Qt::CTRL | Qt::Key_Insert)});
    makeAction(cmd::EditPaste, tr("&Paste\tCtrl+V"), "paste",
               {K(Qt::CTRL | Qt::Key_V), K(Qt::SHIFT | Qt::Key_Insert)});
    makeAction(cmd::EditClear, tr("&Delete\tDel"), QString(), {K(Qt::Key_Delete)});
    makeAction(cmd::EditSelect, tr("&Select"), "select");
    makeAction(cmd::EditSelectAll, tr("Select &All\tCtrl+A"), QString(), {K(Qt::CTRL | Qt::Key_A)});
    makeAction(cmd::EditProperties, tr("Proper&ties...\tAlt+Enter"), QString(),
               {K(Qt::ALT | Qt::Key_Return), K(Qt::ALT | Qt::Key_Enter)});
    makeAction(cmd::EditLinks, tr("Lin&ks..."));
    makeAction(cmd::EditObject, tr("&Edit Object"));
    makeAction(cmd::InsertObject, tr("&Insert New Object..."));
    makeAction(cmd::Search, tr("Search"));
    // Esc reaches CancelTool through this window-level action, wherever the focus is.
    makeAction(cmd::CancelTool, tr("Cancel"), QString(), {K(Qt::Key_Escape)});
    makeAction(cmd::ViewGrid, tr("&Grid Lines\tG"), "grid", {K(Qt::Key_G)})->setCheckable(true);
    makeAction(cmd::ViewObjectsBorder, tr("&Objects Border"))->setCheckable(true);
    makeAction(cmd::ViewStatusBar, tr("&Status Bar"))->setCheckable(true);
    makeAction(cmd::ViewCustomize, tr("Customize..."));
    makeAction(cmd::ViewZoom100, tr("100%"), "zoom100");
    makeAction(cmd::ViewZoomIn, tr("Zoom In Tool"), "zoomin")->setCheckable(true);
    makeAction(cmd::ViewZoomOut, tr("Zoom Out Tool"), "zoomout")->setCheckable(true);
    makeAction(cmd::ViewZoomInStep, tr("Zoom &In\tCtrl+="), QString(),
               {K(Qt::CTRL | Qt::Key_Equal), K(Qt::CTRL | Qt::Key_Plus)});
    makeAction(cmd::ViewZoomOutStep, tr("Zoom &Out\tCtrl+-"), QString(),
               {K(Qt::CTRL | Qt::Key_Minus)});
    makeAction(cmd::ViewZoomFit, tr("Zoom to &Fit\tCtrl+0"), "zoomfit", {K(Qt::CTRL | Qt::Key_0)});
    makeAction(cmd::ViewLogDetail, tr("Log &Detail"))->setCheckable(true);
    makeAction(cmd::FileOpenSample, tr("Open the &Sample Layout"));
    makeAction(cmd::HelpQuickStart, tr("&Quick Start"), QString(), {K(Qt::Key_F1)});
    makeAction(cmd::ViewRelief, tr("Shaded &Relief"), "relief")->setCheckable(true);
    makeAction(cmd::ViewRulePreview, tr("Rule &Preview"), "rulepreview")->setCheckable(true);
    makeAction(cmd::ViewView3D, tr("&3D View"))->setCheckable(true);
    makeAction(cmd::PaperColor, tr("Paper Color..."));
    makeAction(cmd::WindowNew, tr("&New Window"));
    makeAction(cmd::WindowCascade, tr("&Cascade"));
    makeAction(cmd::WindowTile, tr("&Tile"));
    makeAction(cmd::WindowArrange, tr("&Arrange Icons"));
    makeAction(cmd::AppAbout, tr("&About Vekr..."), "about");
    makeAction(cmd::AppAboutEmpty, tr("&About Vekr..."), "about");

    // The tool actions form one group. The view controller later takes this group from the Select
    // action and makes it exclusive-optional.
    mTools = new QActionGroup(this);
    const std::pair<int, const char*> tools[] = {
        {cmd::EditSelect, nullptr},        {cmd::DrawScribble, "scribble"},
        {cmd::DrawRect, "rect"},           {cmd::DrawEllipse, "ellipse"},
        {cmd::DrawRoundRect, "roundrect"}, {cmd::DrawLine, "line"},
        {cmd::DrawArrow, "arrow"},         {cmd::DrawPolygon, "polygon"},
        {cmd::DrawCurve, "curve"},         {cmd::DrawClosedCurve, "closedcurve"},
        {cmd::DrawText, "text"},
    };
    const QHash<int, QString> toolTexts = {
        {cmd::DrawScribble, tr("Scribble")},
        {cmd::DrawRect, tr("&Rectangle")},
        {cmd::DrawEllipse, tr("&Ellipse")},
        {cmd::DrawRoundRect, tr("R&ound Rectangle")},
        {cmd::DrawLine, tr("&Line")},
        {cmd::DrawArrow, tr("&Arrow")},
        {cmd::DrawPolygon, tr("&Polygon")},
        {cmd::DrawCurve, tr("Curve")},
        {cmd::DrawClosedCurve, tr("Closed curve")},
        {cmd::DrawText, tr("&Text")},
    };
    for (const auto& [id, icon] : tools) {
        // Select was already made among the edit actions, so it is only added to the group; the
        // other tools are made here with their texts.
        QAction* a = id == cmd::EditSelect
                         ? action(id)
                         : makeAction(id, toolTexts.value(id), QString::fromLatin1(icon));
        a->setCheckable(true);
        mTools->addAction(a);
    }
    action(cmd::EditSelect)->setChecked(true);

    const std::pair<int, const char*> format[] = {
        {cmd::TextColor, "textcolor"}, {cmd::LineColor, "linecolor"},
        {cmd::FillColor, "fillcolor"}, {cmd::MoveToFront, "tofront"},
        {cmd::MoveToBack, "toback"},   {cmd::MoveForward, "forward"},
        {cmd::MoveBack, "back"},       {cmd::LineWidth, "linewidth"},
        {cmd::LineStyle, "linestyle"}, {cmd::StartArrow, "startarrow"},
        {cmd::EndArrow, "endarrow"},
    };
    const QHash<int, QString> formatTexts = {
        {cmd::TextColor, tr("Text Color")},    {cmd::LineColor, tr("Line Color")},
        {cmd::FillColor, tr("Fill Color")},    {cmd::MoveToFront, tr("Move To Front")},
        {cmd::MoveToBack, tr("Move To Back")}, {cmd::MoveForward, tr("Move Forward")},
        {cmd::MoveBack, tr("Move Back")},      {cmd::LineWidth, tr("Line Width")},
        {cmd::LineStyle, tr("Line Style")},    {cmd::StartArrow, tr("Start Arrow")},
        {cmd::EndArrow, tr("End Arrow")},
    };
    // The format and z-order actions go on the Format toolbar in createToolbars.
    for (const auto& [id, icon] : format)
        makeAction(id, formatTexts.value(id), QString::fromLatin1(icon));

    // Tooltips name the command and its key.
    for (QAction* a : mActions) {
        // An empty tooltip, or one equal to the text, becomes the text up to the tab with the '&'
        // removed: "&Copy\tCtrl+C" gives "Copy".
        if (a->toolTip().isEmpty() || a->toolTip() == a->text())
            a->setToolTip(a->text().section(QLatin1Char('\t'), 0, 0).remove(QLatin1Char('&')));
        // The primary shortcut is then appended in the platform's notation, giving for example
        // "Copy (Ctrl+C)".
        if (!a->shortcut().isEmpty())
            a->setToolTip(a->toolTip() + QStringLiteral(" (") +
                          a->shortcut().toString(QKeySequence::NativeText) + QLatin1Char(')'));
    }
    // These run after the loop, so their texts replace the built tooltips.
    action(cmd::AppAbout)->setToolTip(tr("About Vekr"));
    action(cmd::ViewZoomIn)
        ->setToolTip(tr("Zoom In Tool: click to zoom in a step, drag a box "
                        "to zoom to it (Ctrl+= zooms in a step, Ctrl+wheel "
                        "zooms about the mouse)"));
    action(cmd::ViewZoomOut)
        ->setToolTip(tr("Zoom Out Tool: click to zoom out a step (Ctrl+- zooms out a step)"));
}

void MainWindow::createToolbars() {
    // In each id list, 0 stands for a separator. Every bar gets an object name for saveState and
    // restoreState and is recorded in mToolbars, which the Toolbars menu and the Undo and Redo
    // drop-downs use.
    auto addBar = [this](const QString& title, const QString& name,
                         std::initializer_list<int> ids) {
        QToolBar* bar = addToolBar(title);
        bar->setObjectName(name);
        bar->setIconSize(QSize(16, 16));
        for (int id : ids) {
            if (id == 0)
                bar->addSeparator();
            else
                bar->addAction(action(id));
        }
        mToolbars.push_back(bar);
        return bar;
    };
    addBar(tr("Standard"), QStringLiteral("Standard"),
           {cmd::FileNew,
            cmd::FileOpen,
            cmd::FileSave,
            0,
            cmd::EditCut,
            cmd::EditCopy,
            cmd::EditPaste,
            0,
            cmd::EditUndo,
            cmd::EditRedo,
            0,
            cmd::FilePrint,
            cmd::FilePrintPreview,
            0,
            cmd::AppAbout,
            cmd::ViewZoomIn,
            cmd::ViewZoomOut,
            cmd::ViewZoomFit,
            cmd::ViewGrid,
            cmd::ViewRelief,
            cmd::ViewRulePreview});
    addBar(tr("Network"), QStringLiteral("Network"),
           {cmd::EditSelect, 0, cmd::DrawScribble, cmd::DrawRect, 0, cmd::DrawEllipse,
            cmd::DrawRoundRect, cmd::DrawLine, cmd::DrawArrow, cmd::DrawPolygon, cmd::DrawCurve,
            cmd::DrawClosedCurve, cmd::DrawText});
    // The Format bar starts empty. The font name and size widgets come from FormatBar as actions
    // and are registered in mActions under FontName and FontSize, so action() finds them.
    QToolBar* format = addBar(tr("Format"), QStringLiteral("Format"), {});
    mFormatBar = new FormatBar(this);
    mActions.insert(cmd::FontName, mFormatBar->fontNameAction());
    mActions.insert(cmd::FontSize, mFormatBar->fontSizeAction());
    format->addAction(mFormatBar->fontNameAction());
    format->addSeparator();
    format->addAction(mFormatBar->fontSizeAction());
    format->addSeparator();
    for (int id : {cmd::TextColor, cmd::LineColor, cmd::FillColor, cmd::MoveToFront,
                   cmd::MoveToBack, cmd::MoveForward, cmd::MoveBack, cmd::LineWidth, cmd::LineStyle,
                   cmd::StartArrow, cmd::EndArrow})
        format->addAction(action(id));
}

// Builds two menu sets once, and showMenuSet swaps them: a short set while no layout is open and
// the full set while one is. One QAction can sit in menus of both sets.
void MainWindow::createMenus() {
    auto menu = [this](const QString& title) {
        // Each menu's parent is the window, so the menu lives on when menuBar()->clear() takes it
        // off the bar.
        auto* m = new QMenu(title, this);
        return m;
    };
    auto add = [this](QMenu* m, std::initializer_list<int> ids) {
        for (int id : ids) {
            if (id == 0)
                m->addSeparator();
            else
                m->addAction(action(id));
        }
    };
    // Lists each toolbar's toggle action. The Format bar's toggle is tagged in its data with
    // ViewFormatBar, and the submenu with ViewToolbars.
    auto toolbarMenu = [this](QMenu* parent) {
        QMenu* list = parent->addMenu(tr("&Toolbars"));
        list->menuAction()->setData(cmd::ViewToolbars);
        for (QToolBar* bar : mToolbars) {
            QAction* toggle = bar->toggleViewAction();
            if (bar->objectName() == QLatin1String("Format"))
                toggle->setData(cmd::ViewFormatBar);
            list->addAction(toggle);
        }
        list->addSeparator();
        list->addAction(action(cmd::ViewCustomize));
    };

    // The menus while no layout is open.
    QMenu* file = menu(tr("&File"));
    add(file, {cmd::FileNew, cmd::FileImportMapEmpty, cmd::FileOpen, cmd::FileOpenSample, 0,
               cmd::FilePrintSetup, 0});
    // Each set has its own Recent File submenu; updateRecentMenu fills both.
    mRecentEmpty = file->addMenu(tr("Recent File"));
    mRecentEmpty->menuAction()->setData(cmd::RecentFile);
    add(file, {0, cmd::AppExit});
    QMenu* view = menu(tr("&View"));
    toolbarMenu(view);
    add(view, {cmd::ViewStatusBar, cmd::ViewLogDetail});
    QMenu* help = menu(tr("&Help"));
    add(help, {cmd::HelpQuickStart, 0, cmd::AppAboutEmpty});
    mEmptyMenus = {file, view, help};

    // The menus while a layout is open.
    file = menu(tr("&File"));
    add(file, {cmd::FileNew, cmd::FileImportMap, cmd::FileOpen, cmd::FileClose, cmd::FileSave,
               cmd::FileSaveAs, 0, cmd::FileExportMap, cmd::FileExportPicture, 0, cmd::FilePrint,
               cmd::FilePrintPreview, cmd::FilePrintSetup, 0});
    mRecentLayout = file->addMenu(tr("Recent File"));
    mRecentLayout->menuAction()->setData(cmd::RecentFile);
    add(file, {0, cmd::AppExit});
    QMenu* edit = menu(tr("&Edit"));
    add(edit, {cmd::EditUndo, cmd::EditRedo, 0, cmd::EditCut, cmd::EditCopy, cmd::EditPaste,
               cmd::EditClear, 0, cmd::EditSelectAll, 0, cmd::EditProperties, 0, cmd::InsertObject,
               cmd::EditLinks, cmd::EditObject, 0, cmd::Search});
    view = menu(tr("&View"));
    toolbarMenu(view);
    add(view, {cmd::ViewStatusBar, cmd::ViewLogDetail, 0, cmd::ViewGrid, cmd::ViewObjectsBorder,
               cmd::ViewRelief, cmd::ViewRulePreview, cmd::ViewView3D});
    add(view, {0, cmd::ViewZoomInStep, cmd::ViewZoomOutStep, cmd::ViewZoomFit, cmd::ViewZoom100,
               cmd::ViewZoomIn, cmd::ViewZoomOut, 0, cmd::ViewPreviousPage, cmd::ViewNextPage, 0,
               cmd::PaperColor});
    QMenu* draw = menu(tr("&Draw"));
    add(draw, {cmd::EditSelect, 0, cmd::DrawRect, cmd::DrawEllipse, cmd::DrawRoundRect,
               cmd::DrawLine, cmd::DrawArrow, cmd::DrawPolygon, cmd::DrawText});
    QMenu* window = menu(tr("&Window"));
    add(window, {cmd::WindowNew, cmd::WindowCascade, cmd::WindowTile, cmd::WindowArrange});
    help = menu(tr("&Help"));
    add(help, {cmd::HelpQuickStart, 0, cmd::AppAbout});
    mLayoutMenus = {file, edit, view, draw, window, help};
}

void MainWindow::createStatusBar() {
    // The tool label stretches. Position and page are permanent widgets on the right, which
    // temporary status messages do not cover.
    mToolLabel = new QLabel;
    mToolLabel->setObjectName(QStringLiteral("tool"));
    statusBar()->addWidget(mToolLabel, 1);
    mPositionLabel = new QLabel;
    mPositionLabel->setObjectName(QStringLiteral("position"));
    mPositionLabel->setMinimumWidth(300);
    mPageLabel = new QLabel;
    mPageLabel->setObjectName(QStringLiteral("page"));
    mPageLabel->setMinimumWidth(80);
    statusBar()->addPermanentWidget(mPositionLabel);
    statusBar()->addPermanentWidget(mPageLabel);
    QAction* toggle = action(cmd::ViewStatusBar);
    // The Status Bar action starts checked, since the status bar is shown.
    toggle->setChecked(true);
}

void MainWindow::showMenuSet(MenuSet set) {
    // Nothing happens when the set is already shown; otherwise the bar is cleared and refilled
    // with the chosen set's menus.
    if (mMenuSet == set)
        return;
    mMenuSet = set;
    menuBar()->clear();
    for (QMenu* m : set == MenuEmpty ? mEmptyMenus : mLayoutMenus)
        menuBar()->addMenu(m);
}

QString MainWindow::statusText() const {
    // These getters return the texts the window currently shows.
    return statusBar()->currentMessage();
}
QString MainWindow::pageText() const {
    return mPageLabel->text();
}
QString MainWindow::positionText() const {
    return mPositionLabel->text();
}
QString MainWindow::logText() const {
    // Joins every stored line, whatever the filter hides; shownLogText is the panel's text as
    // filtered.
    QStringList lines;
    for (const auto& [level, line] : mLogLines)
        lines << line;
    return lines.join(QLatin1Char('\n'));
}

QString MainWindow::shownLogText() const {
    return mLog->toPlainText();
}

QString MainWindow::toolText() const {
    return mToolLabel->text();
}

void MainWindow::showToolText(int toolId) {
    // With no layout open the tool text stays empty.
    mToolLabel->setText(mEditor->hasLayout() ? toolDescription(toolId) : QString());
}

bool MainWindow::logShows(LogLevel level) const {
    // Detail lines need Log Detail checked, whatever the filter. Filter index 1 keeps warnings and
    // errors, 2 keeps errors only, and any other index, or no combo yet, keeps everything.
    const QAction* detail = action(cmd::ViewLogDetail);
    if (level == LogLevel::Detail && !(detail && detail->isChecked()))
        return false;
    switch (mLogFilter ? mLogFilter->currentIndex() : 0) {
    case 1:
        return level == LogLevel::Warning || level == LogLevel::Error;
    case 2:
        return level == LogLevel::Error;
    default:
        return true;
    }
}

void MainWindow::appendLog(LogLevel level, const QString& line) {
    // Every line is stored even when the panel hides it, so a later filter change can show it.
    // Past 20000 stored lines, the oldest 5000 go at once: adding the 20001st line leaves 15001.
    mLogLines.emplace_back(level, line);
    if (mLogLines.size() > 20000)
        mLogLines.erase(mLogLines.begin(), mLogLines.begin() + 5000);
    // Lines that arrive before the panel exists, or that the filter hides, are only stored.
    if (!mLog || !logShows(level))
        return;
    switch (level) {
    case LogLevel::Info:
        // Info lines go in as plain text, in the panel's default colour.
        mLog->appendPlainText(line);
        break;
    case LogLevel::Detail:
    case LogLevel::Note:
    case LogLevel::Warning:
    case LogLevel::Error: {
        // Warnings and errors stand out; notes and the trace stay quiet.
        const QString colour = level == LogLevel::Error     ? QStringLiteral("#b00000")
                               : level == LogLevel::Warning ? QStringLiteral("#a06000")
                               : level == LogLevel::Note    ? QStringLiteral("#205080")
                                                            : QStringLiteral("#808080");
        // The line is HTML-escaped before it is wrapped in a coloured span, so a '<' in a message
        // shows as text.
        mLog->appendHtml(
            QStringLiteral("<span style=\"color:%1\">%2</span>").arg(colour, line.toHtmlEscaped()));
        break;
    }
    }
}

void MainWindow::refillLog() {
    // Rebuilds the panel by replaying every stored line through appendLog under the current filter
    // and detail setting. The list is moved out and then cleared, because appendLog adds each line
    // back; the replay also applies the 20000-line cap again.
    mLog->clear();
    const std::vector<std::pair<LogLevel, QString>> lines = std::move(mLogLines);
    mLogLines.clear();
    for (const auto& [level, line] : lines)
        appendLog(level, line);
}

void MainWindow::copyLog() {
    // Copies only the lines the panel shows, as filtered.
    QGuiApplication::clipboard()->setText(mLog->toPlainText());
}

WindowLogSink::WindowLogSink(MainWindow* frame) : mFrame(frame) {}

// Called from any thread. On the window's thread the line is appended at once; from any other
// thread it is queued to the window's event loop. The text is captured by value, because the
// string_view's data may be gone by the time the queued call runs. Without a frame, only the
// console gets the line.
void WindowLogSink::write(LogLevel level, std::string_view line) {
    // The console keeps its copy; the panel is fed on the window's thread.
    mConsole.write(level, line);
    if (!mFrame)
        return;
    const QString text = QString::fromUtf8(line.data(), qsizetype(line.size()));
    if (QThread::currentThread() == mFrame->thread())
        mFrame->appendLog(level, text);
    else
        QMetaObject::invokeMethod(
            mFrame, [frame = mFrame, level, text] { frame->appendLog(level, text); },
            Qt::QueuedConnection);
}

void MainWindow::updateCommands() {
    // Enables the window's own commands from two facts: whether a layout is open and whether a job
    // is running. The view controller, format bar and page commands then enable their own
    // commands, which can override what this sets for shared ids such as EditProperties and
    // EditSelectAll.
    const bool open = mEditor->hasLayout();
    // Commands that act on the open layout.
    for (int id : {cmd::FileClose, cmd::FileSave, cmd::FileSaveAs, cmd::FileExportMap,
                   cmd::ViewGrid, cmd::ViewObjectsBorder, cmd::ViewRelief, cmd::ViewRulePreview,
                   cmd::ViewZoom100, cmd::ViewZoomIn, cmd::ViewZoomOut, cmd::ViewZoomFit,
                   cmd::ViewZoomInStep, cmd::ViewZoomOutStep, cmd::EditSelect, cmd::EditSelectAll,
                   cmd::CancelTool, cmd::FileImportMap, cmd::AppAbout})
        action(id)->setEnabled(open);
    // These empty-set actions are enabled only while no layout is open; their layout-set twins
    // only while one is.
    action(cmd::FileImportMapEmpty)->setEnabled(!open);
    action(cmd::AppAboutEmpty)->setEnabled(!open);
    // While a job runs, nothing may take or change the layout.
    for (int id : {cmd::FileNew, cmd::FileOpen, cmd::FileOpenSample})
        action(id)->setEnabled(!mBusy);
    // While a job runs, the file commands are disabled even with a layout open.
    if (mBusy)
        for (int id : {cmd::FileImportMapEmpty, cmd::FileImportMap, cmd::FileClose, cmd::FileSave,
                       cmd::FileSaveAs, cmd::FileExportMap})
            action(id)->setEnabled(false);
    // Commands of the property dialogs, printing and embedded objects: not
    // available yet (the drawing tools and the edit commands are enabled by
    // the view tools below).
    for (int id :
         {cmd::EditProperties, cmd::EditLinks, cmd::EditObject, cmd::Search, cmd::ViewCustomize,
          cmd::WindowNew, cmd::WindowCascade, cmd::WindowTile, cmd::WindowArrange}) {
        QAction* a = action(id);
        a->setEnabled(false);
        // The suffix is added only once; the check keeps repeated calls from stacking it. The view
        // controller removes it from an action it enables.
        if (!a->statusTip().endsWith(tr("(not available yet)")))
            a->setStatusTip(a->toolTip() + QLatin1Char(' ') + tr("(not available yet)"));
    }
    // The helpers may still be null when this first runs during construction.
    if (mViewTools)
        mViewTools->updateCommands();
    if (mFormatBar)
        mFormatBar->updateCommands();
    if (mPageCommands)
        mPageCommands->updateCommands([this](int id) { return action(id); });
}

void MainWindow::onLayoutChanged() {
    // Hands the editor's current layout, which may be null, and the map pictures to the view, the
    // rule pane, the preview runner and the 3D dock. It then switches the stack page and the menu
    // set.
    LayoutDocument* doc = mEditor->layout();
    mView->setDocument(doc, mEditor->map(), mEditor->previewPicture(), mEditor->reliefPicture());
    mRulePane->attachDocument(mEditor.get());
    // The runner and the dock are checked, since they may not exist yet.
    if (mPreviewRunner)
        mPreviewRunner->mapChanged();
    if (mView3DDock)
        mView3DDock->refresh();
    // Index 1 is the layout splitter and 0 the start page.
    mStack->setCurrentIndex(doc ? 1 : 0);
    showMenuSet(doc ? MenuLayout : MenuEmpty);
    updateCommands();
    if (mToolLabel)
        showToolText(Tool::currentId());
    // Focus goes to the view with a layout open, so keys reach its filter; otherwise it goes to
    // the start page.
    if (doc) {
        updateTitle();
        showModified();
        mPageLabel->setText(doc->pageStatusText());
        mView->setFocus();
    } else {
        updateTitle();
        mPageLabel->clear();
        mPositionLabel->clear();
        mStartPage->setFocus();
    }
}

void MainWindow::updateTitle() {
    // "[*]" is Qt's placeholder for the modified mark that showModified turns on through
    // setWindowModified.
    if (mEditor->hasLayout())
        setWindowTitle(QString::fromStdString(mEditor->title()) + QStringLiteral("[*] - Vekr"));
    else
        setWindowTitle(QStringLiteral("Vekr"));
}

void MainWindow::showModified() {
    setWindowModified(mEditor->isModified());
}

void MainWindow::onMapChanged() {
    // A new map keeps the layout but refits the view to the whole map whenever a layout is open.
    LayoutDocument* doc = mEditor->layout();
    mView->setDocument(doc, mEditor->map(), mEditor->previewPicture(), mEditor->reliefPicture());
    if (mPreviewRunner)
        mPreviewRunner->mapChanged();
    if (mView3DDock)
        mView3DDock->refresh();
    if (doc)
        mView->zoomToFit();
    updateTitle();
}

void MainWindow::runCommand(int id) {
    // Nothing runs beside an import, open or export: their dialog is
    // window-modal, and commands that come another way are refused.
    if (mBusy)
        return;
    // The last command routed while the keyboard is elsewhere than the view.
    if (!mView->hasFocus())
        mLastCommand = id;
    if (id == cmd::FileImportMapEmpty)
        mEditor->log(LogLevel::Detail, "In ID_FILE_IMPORT_MAP");
    // Whatever a command does, a drag under way ends first (Esc instead
    // stops what the tool was drawing).
    if (mViewTools && id != cmd::CancelTool)
        mViewTools->endDrag();
    // With the 3D view current, Export Picture saves what it shows.
    if (id == cmd::FileExportPicture && mView3DDock && mView3DDock->isCurrent()) {
        const QString path =
            mPrompts->saveFileName(this, tr("Export 3D Picture"), tr("PNG Pictures (*.png)"),
                                   QStringLiteral("view3d.png"), "png");
        QString error;
        // An empty path means the save dialog was cancelled; only a failed save shows a message.
        if (!path.isEmpty() && !mView3DDock->savePicture(path, &error))
            mPrompts->message(this, QMessageBox::Warning, error);
        return;
    }
    // The tools and the edit commands are the view tools' own.
    if (mViewTools && mViewTools->runCommand(id)) {
        // Undo, redo and paste bring back shapes linked by ids that may have
        // moved since; they follow their rules' names.
        if (id == cmd::EditUndo || id == cmd::EditRedo || id == cmd::EditPaste)
            mRulePane->relinkShapes();
        return;
    }
    // Commands the page commands handle stop here; whatever remains falls to the switch below.
    if (mPageCommands && mPageCommands->runCommand(id))
        return;
    switch (id) {
    // New Layout runs the same import as Import Map.
    case cmd::FileNew:
    case cmd::FileImportMapEmpty:
    case cmd::FileImportMap:
        importMap();
        break;
    case cmd::FileOpen: {
        const QString path =
            mPrompts->openFileName(this, tr("Open Layout"), tr("Vekr Layout Files (*.lay)"));
        if (!path.isEmpty())
            openLayout(path);
        break;
    }
    case cmd::FileClose:
        closeLayout();
        break;
    case cmd::FileSave:
        saveLayout();
        break;
    case cmd::FileSaveAs:
        saveLayoutAs();
        break;
    case cmd::FileExportMap:
        exportMap();
        break;
    case cmd::AppExit:
        close();
        break;
    case cmd::AppAbout:
    case cmd::AppAboutEmpty: {
        AboutDialog about(this);
        about.exec();
        break;
    }
    case cmd::ViewGrid:
        // The checkable view commands read the action's check state, which Qt has already toggled
        // by the time triggered fires.
        mView->setGridVisible(action(id)->isChecked());
        break;
    case cmd::ViewObjectsBorder:
        mView->setObjectsBorder(action(id)->isChecked());
        break;
    case cmd::ViewRelief:
        mView->setReliefMode(action(id)->isChecked());
        break;
    case cmd::ViewRulePreview:
        mPreviewRunner->setEnabled(action(id)->isChecked());
        break;
    case cmd::ViewView3D:
        mView3DDock->setVisible(action(id)->isChecked());
        if (mView3DDock->isVisible()) {
            // Docked, it takes a good part of the window's width.
            if (!mView3DDock->isFloating() && mView3DDock->width() < width() / 3)
                resizeDocks({mView3DDock}, {width() * 2 / 5}, Qt::Horizontal);
            mView3DDock->raise();
            if (mView3DDock->view3D())
                mView3DDock->view3D()->setFocus();
        }
        break;
    case cmd::ViewStatusBar:
        statusBar()->setVisible(action(id)->isChecked());
        break;
    case cmd::ViewZoomIn:
        mView->toggleZoomMode(ZoomableView::ZoomMode::In);
        break;
    case cmd::ViewZoomOut:
        mView->toggleZoomMode(ZoomableView::ZoomMode::Out);
        break;
    case cmd::ViewZoomFit:
        mView->zoomToFit();
        break;
    case cmd::ViewZoom100:
        mView->zoom100();
        break;
    case cmd::ViewZoomInStep:
        // The step zooms keep the layout point at the view's centre as their anchor.
        mView->zoomIn(mView->mapping().centre());
        break;
    case cmd::ViewZoomOutStep:
        mView->zoomOut(mView->mapping().centre());
        break;
    case cmd::ViewLogDetail:
        refillLog();
        break;
    case cmd::FileOpenSample:
        openLayout(QString::fromStdString(mEditor->dataFolder() + "/sample/demo.lay"));
        break;
    case cmd::HelpQuickStart: {
        QuickStartDialog quickStart(this);
        quickStart.exec();
        break;
    }
    case cmd::EditSelectAll:
        if (LayoutDocument* doc = mEditor->layout()) {
            LayoutView::SelectionChange change(mView);
            for (const auto& shape : doc->objects())
                mView->select(shape.get(), true);
        }
        break;
    case cmd::CancelTool:
        // The view controller has already stopped the tool; a zoom mode still on is toggled off
        // here, and Select is checked.
        if (mView->zoomMode() != ZoomableView::ZoomMode::None)
            mView->toggleZoomMode(mView->zoomMode());
        action(cmd::EditSelect)->setChecked(true);
        break;
    default:
        // Recent-file ids follow RecentFile: RecentFile + 1 is the first entry, so RecentFile + 3
        // opens mRecentFiles[2] if the list is that long.
        if (id > cmd::RecentFile && id <= cmd::RecentFileLast) {
            const int index = id - cmd::RecentFile - 1;
            if (index < mRecentFiles.size())
                openLayout(mRecentFiles.at(index));
        }
        break;
    }
}

bool MainWindow::offerSave() {
    // Returns true when it is fine to go on: no layout, nothing modified, the answer No, or Yes
    // with a successful save. Cancel, or a failed save, returns false, and the caller stops.
    LayoutDocument* doc = mEditor->layout();
    if (!doc || !mEditor->isModified())
        return true;
    switch (mPrompts->askSave(this, QString::fromStdString(mEditor->title()))) {
    case UserPrompts::Answer::Yes:
        return saveLayout();
    case UserPrompts::Answer::No:
        return true;
    case UserPrompts::Answer::Cancel:
        break;
    }
    return false;
}

void MainWindow::runJob(const QString& label, BackgroundJob::Work work, JobDone done) {
    // Only one job runs at a time, and mBusy stays set until onJobFinished. The dialog starts with
    // no range (0 to 0), which shows a busy indicator. It neither closes nor resets itself, so
    // onJobFinished removes it. updateCommands runs before the dialog shows, so the commands
    // blocked by mBusy are already disabled.
    mBusy = true;
    mJobDone = std::move(done);
    auto* dialog = new QProgressDialog(label, tr("Cancel"), 0, 0, this);
    dialog->setWindowTitle(QStringLiteral("Vekr"));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setMinimumDuration(0);
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    // Cancel asks the job to stop and changes the label; the dialog stays until the job finishes.
    connect(dialog, &QProgressDialog::canceled, this, [this, dialog] {
        mJob->cancel();
        dialog->setLabelText(tr("Stopping..."));
    });
    mProgress = dialog;
    QApplication::setOverrideCursor(Qt::BusyCursor);
    updateCommands();
    dialog->show();
    mJob->start(label, std::move(work));
}

void MainWindow::onJobProgress(int permille, const QString& stage) {
    // Once cancelled, reports are ignored, so "Stopping..." stays in the label.
    if (!mProgress || mJob->isCancelled())
        return;
    mProgress->setLabelText(mJob->label() + QStringLiteral(": ") + BackgroundJob::stageText(stage));
    // A negative permille updates only the stage text.
    if (permille < 0)
        return;
    // The first real value switches the dialog from the busy indicator to a 0–1000 range; 250 then
    // shows a quarter.
    if (mProgress->maximum() == 0)
        mProgress->setMaximum(1000);
    mProgress->setValue(permille);
}

void MainWindow::onJobFinished(bool ok, const QString& message) {
    // The dialog goes once control is back in the event loop: a modal
    // progress dialog processes events in setValue, which may be where this
    // is called from.
    if (mProgress) {
        mProgress->hide();
        mProgress->deleteLater();
        mProgress = nullptr;
    }
    QApplication::restoreOverrideCursor();
    mBusy = false;
    // The callback is taken out before it runs, and mBusy and the commands are reset first. A
    // callback that starts a new runJob therefore sets a fresh mJobDone without losing it.
    const JobDone done = std::exchange(mJobDone, nullptr);
    updateCommands();
    if (done)
        done(ok, message);
}

void MainWindow::reportFailure(const QString& message) {
    // Every failure is logged as an error; the message box is left out while the window is
    // closing.
    mEditor->log(LogLevel::Error, message.toStdString());
    if (!mClosing)
        mPrompts->message(this, QMessageBox::Warning, message);
}

bool MainWindow::importMap(const QString& givenPath) {
    // Steps in order: the path (given or asked for), the import settings, then the offer to save
    // the open layout. Any refusal returns false before anything changes. Only then does
    // beginImport run and loadMap start as a job.
    if (mBusy)
        return false;
    QString path = givenPath;
    if (path.isEmpty())
        path = mPrompts->openFileName(this, tr("Import Map"), importFilter());
    if (path.isEmpty())
        return false;
    ImportSettings settings;
    if (!mPrompts->importSettings(this, path, settings))
        return false;
    if (!offerSave())
        return false;
    std::string warning;
    mEditor->beginImport(settings, &warning);
    if (!warning.empty())
        mPrompts->message(
            this, QMessageBox::Warning,
            tr("The rules could not be read: %1").arg(QString::fromStdString(warning)));
    // The absolute path is captured by value for both lambdas.
    const std::string file = QFileInfo(path).absoluteFilePath().toStdString();
    EditorDocument* editor = mEditor.get();
    runJob(
        tr("Importing %1").arg(QFileInfo(path).fileName()),
        [editor, file](const ProgressCallback& p, std::string&) {
            return editor->loadMap(file, p);
        },
        [this, file](bool loaded, const QString& message) {
            // A job that threw brings back the layout as it was before the load; otherwise
            // finishImport decides, and an error it gives is shown unless the window is closing.
            if (mJob->threw()) {
                mEditor->restoreLayoutBeforeLoad();
                reportFailure(message);
                return;
            }
            std::string error;
            if (!mEditor->finishImport(file, loaded, &error) && !mClosing)
                mPrompts->message(this, QMessageBox::Warning, QString::fromStdString(error));
        });
    return true;
}

bool MainWindow::openLayout(const QString& path) {
    // Opens the layout file at once. If it names a map, the map loads as a job and finishOpen
    // completes the open. Without a map the layout is already open and true is returned.
    if (mBusy || !offerSave())
        return false;
    std::string error;
    if (!mEditor->openLayout(QFileInfo(path).absoluteFilePath().toStdString(), &error)) {
        mPrompts->message(this, QMessageBox::Warning,
                          tr("Could not open the layout: %1").arg(QString::fromStdString(error)));
        return false;
    }
    // The recent list takes the path as the editor keeps it after opening.
    addRecentFile(QString::fromStdString(mEditor->layoutPath()));
    const std::string map = mEditor->mapToLoad();
    if (map.empty())
        return true;
    EditorDocument* editor = mEditor.get();
    runJob(
        tr("Importing %1").arg(QFileInfo(QString::fromStdString(map)).fileName()),
        [editor, map](const ProgressCallback& p, std::string&) { return editor->loadMap(map, p); },
        [this](bool loaded, const QString& message) {
            if (mJob->threw()) {
                mEditor->restoreLayoutBeforeLoad();
                reportFailure(message);
                return;
            }
            // A cancelled load brings back the layout open before.
            const bool cancelled = !loaded && mEditor->loadCancelled();
            std::string problem;
            // When finishOpen succeeds, or the window is closing, no message is shown. Otherwise
            // the problem is shown, with a note that the layout is open without its map unless the
            // load was cancelled.
            if (mEditor->finishOpen(loaded, &problem) || mClosing)
                return;
            QString text = QString::fromStdString(problem);
            if (!cancelled)
                text += tr("\nThe layout is open without its map.");
            mPrompts->message(this, QMessageBox::Warning, text);
        });
    return true;
}

bool MainWindow::saveLayout() {
    if (mBusy || !mEditor->hasLayout())
        return false;
    // A layout with no path yet goes to Save As.
    if (mEditor->layoutPath().empty())
        return saveLayoutAs();
    std::string error;
    if (!mEditor->saveLayout(mEditor->layoutPath(), &error)) {
        mPrompts->message(this, QMessageBox::Warning, QString::fromStdString(error));
        return false;
    }
    return true;
}

bool MainWindow::saveLayoutAs() {
    if (mBusy || !mEditor->hasLayout())
        return false;
    // The proposed name is the layout's own path. For a layout not yet saved, it is the map's
    // folder and base name with ".lay": a map at /maps/north.tif proposes /maps/north.lay.
    QString proposed = QString::fromStdString(mEditor->layoutPath());
    if (proposed.isEmpty() && !mEditor->mapPath().empty())
        proposed =
            QFileInfo(QString::fromStdString(mEditor->mapPath()))
                .dir()
                .filePath(QFileInfo(QString::fromStdString(mEditor->mapPath())).completeBaseName() +
                          QStringLiteral(".lay"));
    const QString path =
        mPrompts->saveFileName(this, tr("Save Layout As"), tr("Vekr Layout Files (*.lay)"),
                               proposed, QStringLiteral("lay"));
    if (path.isEmpty())
        return false;
    std::string error;
    if (!mEditor->saveLayout(path.toStdString(), &error)) {
        mPrompts->message(this, QMessageBox::Warning, QString::fromStdString(error));
        return false;
    }
    // Save As changes the layout's path, so the recent list and the title follow.
    addRecentFile(QString::fromStdString(mEditor->layoutPath()));
    updateTitle();
    return true;
}

bool MainWindow::closeLayout() {
    if (mBusy || !offerSave())
        return false;
    // The view lets go of the document before the editor closes it.
    mView->setDocument(nullptr, nullptr);
    mEditor->closeLayout();
    return true;
}

bool MainWindow::exportMap() {
    if (mBusy || !mEditor->hasLayout())
        return false;
    // Proposes a file named "map" in the layout's folder, or in the map's folder when the layout
    // has no path yet.
    QString folder = QFileInfo(QString::fromStdString(mEditor->layoutPath())).absolutePath();
    if (mEditor->layoutPath().empty())
        folder = QFileInfo(QString::fromStdString(mEditor->mapPath())).absolutePath();
    const QString path =
        mPrompts->saveFileName(this, tr("Export Map"), tr("ESP Files (*.esp)"),
                               QDir(folder).filePath(QStringLiteral("map")), QStringLiteral("esp"));
    if (path.isEmpty())
        return false;
    // An output chosen over one of the layout's own files is refused before
    // anything is asked or written.
    if (const std::string clash = mEditor->exportClash(path.toStdString()); !clash.empty()) {
        mEditor->log(LogLevel::Error, clash);
        mPrompts->message(this, QMessageBox::Warning, QString::fromStdString(clash));
        return false;
    }
    ExportSettings values = mEditor->proposedExport();
    // While exportChosen is false, the masters default to ExportDialog::gameMasters().
    if (!mEditor->exportChosen())
        values.masters = ExportDialog::gameMasters();
    if (!mPrompts->exportSettings(this, values))
        return false;
    // The preview copies the shapes and the rule engine when a run starts;
    // the export works on both until it has finished.
    mPreviewRunner->setPaused(true);
    // The map picture's overview and tiles wait too: the export has the
    // processors to itself.
    mView->setPicturesPaused(true);
    // With no masters there is nothing to read, so the plug-in is written at once.
    if (values.masters.empty()) {
        mEditor->beginExport(values, {});
        writePluginInBackground(path);
        return true;
    }
    // A master such as the game's own takes seconds to read: that runs in
    // the background as well. What it read goes into the map generator
    // here, between the two runs, while no work is using the generator and
    // before the view can draw the new masters' land.
    const QString label = tr("Exporting %1").arg(QFileInfo(path).fileName());
    // The shared pointer carries the masters read by the work lambda over to the completion
    // lambda.
    auto read = std::make_shared<EditorDocument::MasterRead>();
    runJob(
        label,
        [read, files = values.masters](const ProgressCallback& p, std::string&) {
            reportProgress(p, "masters", 0, 0);
            *read = EditorDocument::readMasters(files);
            return true;
        },
        [this, path, values, read](bool ok, const QString& message) {
            // Cancel (or closing the window) while the masters were read
            // stops the export before anything is stored.
            if (ok && !mJob->isCancelled()) {
                mEditor->beginExport(values, std::move(*read));
                writePluginInBackground(path);
                return;
            }
            // On failure or cancel no writing job follows, so the pauses set above are lifted
            // here.
            mPreviewRunner->setPaused(false);
            mView->setPicturesPaused(false);
            reportFailure(ok ? tr("The export was cancelled; no plug-in was written.") : message);
        });
    return true;
}

void MainWindow::writePluginInBackground(const QString& path) {
    // Both paths through exportMap end here. Its completion lifts the preview and picture pauses
    // whether or not the write worked.
    const std::string file = path.toStdString();
    EditorDocument* editor = mEditor.get();
    runJob(
        tr("Exporting %1").arg(QFileInfo(path).fileName()),
        [editor, file](const ProgressCallback& p, std::string& error) {
            return editor->writePlugin(file, &error, p);
        },
        [this, path](bool written, const QString& message) {
            mPreviewRunner->setPaused(false);
            mView->setPicturesPaused(false);
            // The masters' land outline follows the masters just chosen.
            mView->viewport()->update();
            if (!written) {
                reportFailure(message);
                return;
            }
            reportExport(path);
        });
}

void MainWindow::reportExport(const QString& path) {
    // The editor has logged the summary as the export's last line.
    const ExportSummary& summary = mEditor->lastExport();
    const QString done = QString::fromStdString(summary.sentence());
    mExportSummary = done;
    statusBar()->showMessage(done, 10000);
    if (mClosing)
        return;
    const QString text = tr("Wrote %1.\n\n%2 \u00d7 %3 cells from (%4, %5) to (%6, %7)\n%8 "
                            "textures\n%9\n%10")
                             .arg(QDir::toNativeSeparators(path))
                             .arg(summary.cellsX)
                             .arg(summary.cellsY)
                             .arg(summary.originX)
                             .arg(summary.originY)
                             .arg(summary.originX + summary.cellsX - 1)
                             .arg(summary.originY + summary.cellsY - 1)
                             .arg(summary.textures)
                             .arg(QString::fromStdString(summary.placedText()))
                             .arg(QString::fromStdString(summary.sizeAndTime()));
    // When exportDone returns true, the output's folder is opened in the desktop's file manager.
    if (mPrompts->exportDone(this, text))
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

void MainWindow::openFile(const QString& path) {
    // Chooses by extension only: a ".lay" file opens as a layout, and anything else is imported as
    // a map.
    if (mBusy)
        return;
    if (isLayoutFile(path))
        openLayout(path);
    else
        importMap(path);
}

void MainWindow::addRecentFile(const QString& path) {
    // Moves the path to the top, dropping any older copy, and trims the list to kRecentFileCount.
    // The stored group is removed and rewritten as File1, File2 and so on, so no stale keys remain
    // after the list shrinks.
    mRecentFiles.removeAll(path);
    mRecentFiles.prepend(path);
    while (mRecentFiles.size() > cmd::kRecentFileCount)
        mRecentFiles.removeLast();
    updateRecentMenu();
    mStartPage->setRecentFiles(mRecentFiles);
    QSettings settings = drawSettings();
    settings.beginGroup(QStringLiteral("Recent File List"));
    settings.remove(QString());
    for (int i = 0; i < mRecentFiles.size(); ++i)
        settings.setValue(QStringLiteral("File%1").arg(i + 1), mRecentFiles.at(i));
    settings.endGroup();
}

void MainWindow::updateRecentMenu() {
    // Rebuilds both Recent File submenus. An empty list shows one disabled placeholder. Entry i
    // gets id RecentFile + 1 + i and a "&1"-style accelerator.
    for (QMenu* menu : {mRecentEmpty, mRecentLayout}) {
        menu->clear();
        if (mRecentFiles.isEmpty()) {
            QAction* none = menu->addAction(tr("Recent File"));
            none->setData(cmd::RecentFile);
            none->setEnabled(false);
        }
        for (int i = 0; i < mRecentFiles.size(); ++i) {
            const int id = cmd::RecentFile + 1 + i;
            QAction* a =
                menu->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(mRecentFiles.at(i)));
            a->setData(id);
            connect(a, &QAction::triggered, this, [this, id] { runCommand(id); });
        }
    }
}

void MainWindow::loadSettings() {
    // Reads File1 up to File<kRecentFileCount> in order, skipping empty values, then restores the
    // saved toolbar and dock layout.
    QSettings settings = drawSettings();
    settings.beginGroup(QStringLiteral("Recent File List"));
    for (int i = 1; i <= cmd::kRecentFileCount; ++i) {
        const QString file = settings.value(QStringLiteral("File%1").arg(i)).toString();
        if (!file.isEmpty())
            mRecentFiles << file;
    }
    settings.endGroup();
    updateRecentMenu();
    mStartPage->setRecentFiles(mRecentFiles);
    settings.beginGroup(QStringLiteral("Settings"));
    restoreState(settings.value(QStringLiteral("WindowState")).toByteArray());
    settings.endGroup();
}

void MainWindow::saveSettings() {
    QSettings settings = drawSettings();
    settings.beginGroup(QStringLiteral("Settings"));
    // Only the window state is saved here; addRecentFile stores the recent list as it changes.
    settings.setValue(QStringLiteral("WindowState"), saveState());
    settings.endGroup();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (mBusy) {
        // The job stops at its next report, and what follows it is done
        // before the layout is offered for saving: a cancelled import or
        // open brings back the layout open before.
        mClosing = true;
        mJob->cancel();
        mJob->wait();
        mClosing = false;
    }
    // Cancel on the save offer keeps the window open.
    if (!offerSave()) {
        event->ignore();
        return;
    }
    saveSettings();
    // As in closeLayout, the view drops the document before the editor closes the layout.
    mView->setDocument(nullptr, nullptr);
    mEditor->closeLayout();
    event->accept();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    // Any drag carrying URLs is accepted on enter; dropEvent then decides on the first URL.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    // Only the first URL counts, and only when it is a local file.
    if (urls.isEmpty() || !urls.first().isLocalFile())
        return;
    event->acceptProposedAction();
    const QString path = urls.first().toLocalFile();
    // Opened after the drop has finished, so the source is not kept waiting
    // by the dialogs.
    QTimer::singleShot(0, this, [this, path] { openFile(path); });
}
