// The main window driven headless: its menus and commands, the import and
// export roads through their dialogs, and the view's zoom.

#include "ui/mainwindow.h"

#include "app/editor/backgroundjob.h"
#include "app/editor/rulepreviewrunner.h"
#include "generator/mapgenerator.h"
#include "heightgrid/heightgrid.h"
#include "layout/model/layoutdocument.h"
#include "layout/render/mapimages.h"
#include "layout/render/mappicture.h"
#include "layout/rules/rulepreview.h"
#include "plugin/masterland.h"
#include "rules/ruleset.h"
#include "ui/commandids.h"
#include "ui/dialogs.h"
#include "ui/layoutview.h"
#include "ui/pagecommands.h"
#include "ui/rulepane.h"
#include "ui/userprompts.h"
#include "ui/view3ddock.h"

#include "../support/tempfolder.h"
#include "waitforjob.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <thread>
#include <utility>

namespace fs = std::filesystem;

namespace {

// Drives the main window headless with gtest fixtures. Each test builds a MainWindow over a data
// folder and swaps its UserPrompts for TestPrompts, so file names and save answers come from lists
// and messages are kept instead of shown. Tests then run commands, dialogs and background jobs the
// way a user would. acceptNextDialog answers a modal dialog from the event loop while the command
// that opened it is still blocked, and waitForJob or openLayoutAndWait let the job end before
// anything is checked. Progress hooks set on BackgroundJob and RulePreviewRunner hold, fail or
// record the work on its own thread, which is how cancelling, running out of memory, stage order
// and pausing are reached.
const QString kDem = QStringLiteral(VEKR_TEST_DATA "/dem/jacksboro_fault_dem.tif");
// The sample layout most tests open. Later expectations rest on what it holds: eight shapes, and
// an Export Map proposal of "Vekr Demo" at origin 30, 20.
const QString kDemoLayout = QStringLiteral(VEKR_DATA_DIR "/sample/demo.lay");

/// Answers for the window: file names from lists, a fixed save answer, and
/// the messages kept instead of shown.
struct TestPrompts : UserPrompts {
    // Taken from the front, one name per open-file question. An empty list answers with an empty
    // QString, which the window takes as a cancelled file dialog, as the drop test does on
    // purpose.
    QStringList openNames;
    QStringList saveNames;
    QStringList messages;
    // No by default, so unless a test sets Yes or Cancel, a modified layout that is closed or
    // replaced is dropped without being saved.
    Answer saveAnswer = Answer::No;
    // Counts every askSave call; the failed-save test needs exactly one question per fresh window.
    int saveQuestions = 0;

    QString openFileName(QWidget*, const QString&, const QString&) override {
        return openNames.isEmpty() ? QString() : openNames.takeFirst();
    }
    QString saveFileName(QWidget*, const QString&, const QString&, const QString&,
                         const QString&) override {
        return saveNames.isEmpty() ? QString() : saveNames.takeFirst();
    }
    Answer askSave(QWidget*, const QString&) override {
        ++saveQuestions;
        return saveAnswer;
    }
    void message(QWidget*, QMessageBox::Icon, const QString& text) override { messages << text; }
    // Keeps the export's text with the other messages, so a test can look for "Wrote " as the last
    // message, and answers false every time.
    bool exportDone(QWidget*, const QString& text) override {
        messages << text;
        return false;
    }
};

/// Waits for the next modal dialog of type T, lets fill change it, then
/// presses its accept button the way a user does.
template <typename T> void acceptNextDialog(std::function<void(T*)> fill = {}) {
    // The poller must reschedule itself, so it lives behind a shared_ptr that its own lambda
    // captures. That reference cycle keeps it alive between timer shots until it clears itself
    // after accepting.
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [fill, poll] {
        // qobject_cast gives null both when no modal widget is up yet and when a modal widget of
        // another type is up, so in either case the poller just waits another round.
        auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!dialog) {
            // Retries every 10 ms on the event loop. A modal dialog's exec() runs that loop, which
            // is how this fires while runCommand is still blocked inside the dialog.
            QTimer::singleShot(10, *poll);
            return;
        }
        // fill runs before accept, so whatever it types or reads is what the dialog holds when it
        // is accepted; the export test reads the proposed values here.
        if (fill)
            fill(dialog);
        dialog->accept();
        // The timer's copy of the poll is the last owner of it now.
        *poll = nullptr;
    };
    // A zero delay puts the first check on the next turn of the event loop, after the caller has
    // gone on to the command. So callers arm this first and then run the command that opens the
    // dialog.
    QTimer::singleShot(0, *poll);
}

// Each test starts with a shown window over the shared data folder. Tests that need a data folder
// of their own replace mFrame and mPrompts together, because mPrompts points into the prompts
// object the window owns.
class MainFrameTest : public TempFolderTest {
protected:
    MainFrameTest() : TempFolderTest("vekr-window-") {}

    void SetUp() override {
        TempFolderTest::SetUp();
        mFrame = std::make_unique<MainWindow>(VEKR_DATA_DIR);
        auto prompts = std::make_unique<TestPrompts>();
        // The raw pointer is kept before ownership moves into the window; it is valid only while
        // that window lives, so every later replacement of mFrame sets mPrompts again.
        mPrompts = prompts.get();
        mFrame->setPrompts(std::move(prompts));
        mFrame->show();
        // Rendering, mouse moves and the zoom-to-fit check need a window that is exposed with a
        // real viewport size; the ASSERT stops the test when it never appears.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(mFrame.get()));
    }
    void TearDown() override {
        // The window, and any job it owns, goes before the temporary folder is removed.
        mFrame.reset();
        TempFolderTest::TearDown();
    }

    /// Every action of the menu bar, submenus included, by id: its text.
    std::map<int, QString> menuTexts() const {
        // Actions are keyed by the int in their data(); actions without data are left out, though
        // their submenus are still walked. A repeated id keeps the last text found.
        std::map<int, QString> texts;
        std::function<void(const QList<QAction*>&)> walk = [&](const QList<QAction*>& actions) {
            for (QAction* a : actions) {
                if (a->isSeparator())
                    continue;
                if (a->data().isValid())
                    texts[a->data().toInt()] = a->text();
                if (a->menu())
                    walk(a->menu()->actions());
            }
        };
        // Only what the top-level menus contain is walked, so the menu titles themselves never
        // appear in the map.
        for (QAction* top : mFrame->menuBar()->actions())
            walk(top->menu()->actions());
        return texts;
    }

    std::unique_ptr<MainWindow> mFrame;
    TestPrompts* mPrompts = nullptr;
};

TEST_F(MainFrameTest, startsWithNoLayoutAndTheEmptyMenus) {
    EXPECT_EQ(mFrame->menuSet(), MainWindow::MenuEmpty);
    EXPECT_FALSE(mFrame->editor().hasLayout());
    EXPECT_EQ(mFrame->lastCommand(), 0);
    EXPECT_EQ(mFrame->windowTitle(), "Vekr");
    EXPECT_TRUE(mFrame->pageText().isEmpty());
    QStringList bars;
    for (QToolBar* bar : mFrame->findChildren<QToolBar*>())
        bars << bar->windowTitle();
    // Compared as a list, so the order in which findChildren returns the toolbars matters as well
    // as their names.
    EXPECT_EQ(bars, (QStringList{"Standard", "Network", "Format"}));
    // With no layout open, Search is off while the empty set's Import Map is on and Export Map is
    // off.
    EXPECT_FALSE(mFrame->action(cmd::Search)->isEnabled());
    EXPECT_TRUE(mFrame->action(cmd::FileImportMapEmpty)->isEnabled());
    EXPECT_FALSE(mFrame->action(cmd::FileExportMap)->isEnabled());
}

TEST_F(MainFrameTest, bothMenuSetsCarryTheirIdsTextsAndAccelerators) {
    const std::map<int, QString> empty = menuTexts();
    // The text after the tab is the shortcut as the menu shows it; the real key bindings are
    // checked separately below.
    const std::map<int, QString> expectedEmpty = {{cmd::FileNew, "&New Layout\tCtrl+N"},
                                                  {cmd::FileImportMapEmpty, "Import Map..."},
                                                  {cmd::FileOpen, "&Open Layout...\tCtrl+O"},
                                                  {cmd::FilePrintSetup, "P&rint Setup..."},
                                                  {cmd::RecentFile, "Recent File"},
                                                  {cmd::AppExit, "E&xit\tCtrl+Q"},
                                                  {cmd::ViewStatusBar, "&Status Bar"},
                                                  {cmd::ViewToolbars, "&Toolbars"},
                                                  {cmd::ViewFormatBar, "Format"},
                                                  {cmd::ViewCustomize, "Customize..."},
                                                  {cmd::AppAboutEmpty, "&About Vekr..."}};
    for (const auto& [id, text] : expectedEmpty)
        EXPECT_EQ(empty.count(id) ? empty.at(id) : QString("(missing)"), text) << id;
    // The two menu sets use different ids for Import Map and About, so the layout set's ids must
    // not show up in the empty one.
    EXPECT_EQ(empty.count(cmd::FileImportMap), 0u);
    EXPECT_EQ(empty.count(cmd::FileSave), 0u);

    ASSERT_TRUE(openLayoutAndWait(*mFrame, kDemoLayout));
    EXPECT_EQ(mFrame->menuSet(), MainWindow::MenuLayout);
    const std::map<int, QString> layout = menuTexts();
    const std::map<int, QString> expectedLayout = {
        {cmd::FileNew, "&New Layout\tCtrl+N"},
        {cmd::FileImportMap, "Import Map..."},
        {cmd::FileOpen, "&Open Layout...\tCtrl+O"},
        {cmd::FileExportMap, "&Export Map...\tCtrl+E"},
        {cmd::FileClose, "&Close Layout\tCtrl+W"},
        {cmd::FileSave, "&Save Layout\tCtrl+S"},
        {cmd::FileSaveAs, "Save Layout &As...\tCtrl+Shift+S"},
        {cmd::FilePrintSetup, "P&rint Setup..."},
        {cmd::AppExit, "E&xit\tCtrl+Q"},
        {cmd::EditUndo, "&Undo\tCtrl+Z"},
        {cmd::EditRedo, "&Redo\tCtrl+Y"},
        {cmd::EditCut, "Cu&t\tCtrl+X"},
        {cmd::EditCopy, "&Copy\tCtrl+C"},
        {cmd::EditPaste, "&Paste\tCtrl+V"},
        {cmd::EditClear, "&Delete\tDel"},
        {cmd::EditSelect, "&Select"},
        {cmd::EditSelectAll, "Select &All\tCtrl+A"},
        {cmd::EditProperties, "Proper&ties...\tAlt+Enter"},
        {cmd::EditLinks, "Lin&ks..."},
        {cmd::EditObject, "&Edit Object"},
        {cmd::ViewGrid, "&Grid Lines\tG"},
        {cmd::ViewObjectsBorder, "&Objects Border"},
        {cmd::ViewStatusBar, "&Status Bar"},
        {cmd::ViewZoom100, "100%"},
        {cmd::DrawRect, "&Rectangle"},
        {cmd::DrawEllipse, "&Ellipse"},
        {cmd::DrawRoundRect, "R&ound Rectangle"},
        {cmd::DrawLine, "&Line"},
        {cmd::DrawArrow, "&Arrow"},
        {cmd::DrawPolygon, "&Polygon"},
        {cmd::DrawText, "&Text"},
        {cmd::InsertObject, "&Insert New Object..."},
        {cmd::WindowNew, "&New Window"},
        {cmd::WindowCascade, "&Cascade"},
        {cmd::WindowTile, "&Tile"},
        {cmd::WindowArrange, "&Arrange Icons"},
        {cmd::AppAbout, "&About Vekr..."},
        {cmd::Search, "Search"},
        {cmd::FilePrint, "&Print...\tCtrl+P"},
        {cmd::FilePrintPreview, "Print Pre&view"},
        {cmd::FileExportPicture, "Export &Picture..."},
        {cmd::ViewNextPage, "&Next Page"},
        {cmd::ViewPreviousPage, "P&revious Page"},
        {cmd::PaperColor, "Paper Color..."}};
    // The same lookup as above, over the larger set that comes with an open layout.
    for (const auto& [id, text] : expectedLayout)
        EXPECT_EQ(layout.count(id) ? layout.at(id) : QString("(missing)"), text) << id;
    // The page and output commands work with a layout open.
    for (int id :
         {cmd::FilePrint, cmd::FilePrintPreview, cmd::FilePrintSetup, cmd::FileExportPicture,
          cmd::ViewNextPage, cmd::ViewPreviousPage, cmd::PaperColor, cmd::TextColor, cmd::FillColor,
          cmd::LineColor, cmd::LineWidth, cmd::LineStyle, cmd::StartArrow, cmd::EndArrow})
        EXPECT_TRUE(mFrame->action(id)->isEnabled()) << id;
    // The reverse check: the empty set's Import Map id is gone once a layout is open.
    EXPECT_EQ(layout.count(cmd::FileImportMapEmpty), 0u);

    using K = QKeySequence;
    // Several commands have more than one binding; QList equality compares them in order, so the
    // first key must be the one the menu shows.
    const std::vector<std::pair<int, QList<K>>> accelerators = {
        {cmd::EditSelectAll, {K("Ctrl+A")}},
        {cmd::EditCopy, {K("Ctrl+C"), K("Ctrl+Ins")}},
        {cmd::FileNew, {K("Ctrl+N")}},
        {cmd::FileOpen, {K("Ctrl+O")}},
        {cmd::FilePrint, {K("Ctrl+P")}},
        {cmd::FileSave, {K("Ctrl+S")}},
        {cmd::EditPaste, {K("Ctrl+V"), K("Shift+Ins")}},
        {cmd::EditUndo, {K("Ctrl+Z"), K("Alt+Backspace")}},
        {cmd::EditClear, {K("Del")}},
        {cmd::EditCut, {K("Ctrl+X"), K("Shift+Del")}},
        {cmd::CancelTool, {K("Esc")}},
        {cmd::EditProperties, {K("Alt+Return"), K("Alt+Enter")}},
        {cmd::ViewGrid, {K("G")}},
        {cmd::FileSaveAs, {K("Ctrl+Shift+S")}},
        {cmd::FileClose, {K("Ctrl+W")}},
        {cmd::AppExit, {K("Ctrl+Q")}},
        {cmd::FileExportMap, {K("Ctrl+E")}},
        {cmd::ViewZoomFit, {K("Ctrl+0")}},
    };
    for (const auto& [id, keys] : accelerators) {
        // ASSERT_NE, not EXPECT: action(id) is dereferenced on the next line.
        ASSERT_NE(mFrame->action(id), nullptr) << id;
        EXPECT_EQ(mFrame->action(id)->shortcuts(), keys) << id;
    }

    // The demo was opened and not changed, so closing asks nothing and returns true, and the empty
    // menu set comes back.
    ASSERT_TRUE(mFrame->closeLayout());
    EXPECT_EQ(mFrame->menuSet(), MainWindow::MenuEmpty);
}

TEST_F(MainFrameTest, importMapThroughItsDialogsGivesAPageTheSizeOfThePreview) {
    // The file prompt answers with the elevation map; no fill is given, so the import runs with
    // the Import dialog's own values.
    mPrompts->openNames << kDem;
    acceptNextDialog<ImportDialog>();
    mFrame->runCommand(cmd::FileImportMapEmpty);
    ASSERT_TRUE(waitForJob(*mFrame));

    ASSERT_TRUE(mFrame->editor().hasLayout());
    EXPECT_TRUE(mPrompts->messages.isEmpty()) << mPrompts->messages.join("\n").toStdString();
    EXPECT_EQ(mFrame->lastCommand(), cmd::FileImportMapEmpty);
    EXPECT_EQ(mFrame->menuSet(), MainWindow::MenuLayout);
    const LayoutDocument& doc = *mFrame->editor().layout();
    // The page is sized to the preview image, one layout unit per preview pixel, which for this
    // map is 447 by 319.
    EXPECT_EQ(QSize(doc.pageWidth(), doc.pageHeight()), doc.previewImage().size());
    EXPECT_EQ(QSize(doc.pageWidth(), doc.pageHeight()), QSize(447, 319));
    EXPECT_EQ(mFrame->view()->pageSize(), QSize(447, 319));
    EXPECT_EQ(mFrame->pageText(), "Page 1/1");
    // Zoomed to fit: the whole page shows and touches two sides of the window.
    const QRectF page = mFrame->view()->layoutToScreen(QRectF(-223, 160, 447, -319));
    const QRect port = mFrame->view()->viewport()->rect();
    // Two pixels of slack on each side absorb rounding between layout units and screen pixels.
    EXPECT_TRUE(QRectF(port).adjusted(-2, -2, 2, 2).contains(page))
        << page.x() << " " << page.y() << " " << page.width() << " " << page.height() << " in "
        << port.width() << " x " << port.height();
    // Fitting keeps the aspect, so only one of the two sides has to fill the window, again within
    // two pixels.
    EXPECT_TRUE(std::abs(page.width() - port.width()) < 2 ||
                std::abs(page.height() - port.height()) < 2);
    // The rule pane starts on the new layout ("Init Dialog" and the object
    // types) before the import's own lines.
    QStringList log = mFrame->logText().split('\n');
    ASSERT_GE(log.size(), 3);
    EXPECT_EQ(log[1], "Init Dialog");
    EXPECT_TRUE(log[2].startsWith("m_allobjtype: ")) << log[2].toStdString();
    // Index 2 is removed before index 1 so that index 1 still names "Init Dialog" when its turn
    // comes; the other order would drop the wrong line.
    log.removeAt(2);
    log.removeAt(1);
    const QStringList expected = {
        "In ID_FILE_IMPORT_MAP", "Is import map",
        "MAP SETTINGS base:-2048 cells:0 x 0 autoh:1 inv:0 maxh:16000.000000 selev:1 smoo:0",
        "SHOWELE: 1", "SMOOTH: 0"};
    // Only the first five lines left are compared; anything the import logs after them is not
    // checked.
    EXPECT_EQ(log.mid(0, 5), expected);
}

TEST_F(MainFrameTest, aMapThatCannotBeImportedIsReportedAndTheLayoutStaysEmpty) {
    // A name in the temporary folder that was never written, so opening it fails.
    const QString missing = QString::fromStdString(path("missing.tif"));
    mPrompts->openNames << missing;
    acceptNextDialog<ImportDialog>();
    mFrame->runCommand(cmd::FileImportMapEmpty);
    ASSERT_TRUE(waitForJob(*mFrame));
    ASSERT_EQ(mPrompts->messages.size(), 1);
    EXPECT_TRUE(mPrompts->messages[0].startsWith("Could not import " + missing + ": "))
        << mPrompts->messages[0].toStdString();
    EXPECT_TRUE(mPrompts->messages[0].endsWith("in one of the formats Import Map lists"));
    // A layout does exist afterwards, but its page is 0 by 0: nothing of the map came in.
    ASSERT_TRUE(mFrame->editor().hasLayout());
    EXPECT_EQ(mFrame->view()->pageSize(), QSize(0, 0));
}

TEST_F(MainFrameTest, refusedValuesKeepTheirDialogsOpen) {
    // One refused value per row: which dialog, the number in the edit's object name, the text
    // typed and the range the error must quote.
    struct Case {
        bool importDialog;
        int control;
        const char* value;
        const char* range;
    };
    const Case cases[] = {
        {true, 1003, "-2049", "from -2048 to 15000"},
        {true, 1004, "16001", "from -2048 to 16000"},
        {true, 1006, "x", "from 0 to 500"},
        {false, 1007, "51", "from -50 to 50"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // A new dialog for each case, destroyed at the end of its iteration, so no earlier refusal
        // or acceptance carries over.
        std::unique_ptr<RangedDialog> dialog;
        if (c.importDialog)
            dialog = std::make_unique<ImportDialog>();
        else
            dialog = std::make_unique<ExportDialog>(ExportSettings{"My Cell", 0, 0});
        dialog->show();
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("control%1").arg(c.control));
        ASSERT_NE(edit, nullptr);
        edit->setText(QString::fromLatin1(c.value));
        // Return presses the default button, as a user would, so the dialog's own range check
        // runs.
        QTest::keyClick(dialog.get(), Qt::Key_Return);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_NE(dialog->result(), QDialog::Accepted);
        EXPECT_TRUE(dialog->errorText().contains(QString::fromLatin1(c.range)))
            << dialog->errorText().toStdString();
        // The refused text is left selected, so typing at once replaces it.
        EXPECT_EQ(edit->selectedText(), QString::fromLatin1(c.value));
        // A value in range is then taken.
        edit->setText(QStringLiteral("0"));
        QTest::keyClick(dialog.get(), Qt::Key_Return);
        EXPECT_EQ(dialog->result(), QDialog::Accepted);
    }
}

TEST_F(MainFrameTest, exportOfTheDemoLayoutMatchesTheCommandLineByteForByte) {
    ASSERT_TRUE(openLayoutAndWait(*mFrame, kDemoLayout));
    EXPECT_TRUE(mFrame->editor().mapProblem().empty());
    const std::string windowEsp = path("window.esp");
    mPrompts->saveNames << QString::fromStdString(windowEsp);
    ExportSettings proposed;
    // The fill only reads, so proposed ends up holding the values the dialog offered for this
    // layout.
    acceptNextDialog<ExportDialog>([&](ExportDialog* dialog) { proposed = dialog->values(); });
    // The map picture's worker waits while the export runs.
    bool pausedWhileExporting = false;
    // Progress reports arrive on the window's thread; with mFrame as context the connection ends
    // with the window. The flag is sticky, so one report during the pause is enough.
    QObject::connect(mFrame->backgroundJob(), &BackgroundJob::progress, mFrame.get(), [&] {
        const auto& picture = mFrame->editor().previewPicture();
        pausedWhileExporting = pausedWhileExporting || (picture && picture->isPaused());
    });
    mFrame->runCommand(cmd::FileExportMap);
    ASSERT_TRUE(waitForJob(*mFrame));
    EXPECT_TRUE(pausedWhileExporting);
    // Once the export is over the picture's worker runs again.
    EXPECT_FALSE(mFrame->editor().previewPicture()->isPaused());
    EXPECT_EQ(proposed, (ExportSettings{"Vekr Demo", 30, 20}));
    ASSERT_TRUE(fs::exists(windowEsp)) << mPrompts->messages.join("\n").toStdString();
    EXPECT_TRUE(mPrompts->messages.last().startsWith("Wrote "))
        << mPrompts->messages.last().toStdString();
    // The export's settings are logged with the name and the origin the dialog proposed.
    EXPECT_TRUE(mFrame->logText().contains("EXPORT SETTINGS Name Vekr Demo XORG 30 YORG 20"));
    // The layout's lines go to the log panel too, not only the console.
    EXPECT_TRUE(mFrame->logText().contains("\nCDrawDoc::OnOpenDocument\n"));
    EXPECT_TRUE(mFrame->logText().contains("\nOBJECT rule "));

    const std::string cliEsp = path("cli.esp");
    // Paths are wrapped in single quotes for the shell, and the command line's own output is
    // thrown away. std::system returns 0 when the command succeeds.
    const std::string command = std::string("'") + VEKR_CLI + "' export '" +
                                kDemoLayout.toStdString() + "' -o '" + cliEsp + "' > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::string fromWindow = read(windowEsp);
    EXPECT_GT(fromWindow.size(), 100000u);
    // Compared with == inside EXPECT_TRUE so that a mismatch does not print two files of over 100
    // kB.
    EXPECT_TRUE(fromWindow == read(cliEsp));
}

TEST_F(MainFrameTest, anExportOverOneOfTheLayoutsFilesIsRefusedAndWritesNothing) {
    // A data folder and a saved copy of the demo layout of the test's own, so
    // that a failing refusal overwrites nothing outside it.
    const fs::path data = mDir / "data";
    fs::create_directories(data / "sample");
    for (const char* name : {"empty.esp", "rules.xml", "object.xml", "sample/demo.lay",
                             "sample/jacksboro_fault_dem.tif"})
        fs::copy_file(fs::path(VEKR_DATA_DIR) / name, data / name);
    // A second name for rules.xml: the refusal has to find the same file and not just the same
    // path text.
    fs::create_hard_link(data / "rules.xml", mDir / "rules-link.xml");
    // The window made in SetUp is replaced; a new prompts object goes with it, since the old
    // pointer died with the old window.
    mFrame = std::make_unique<MainWindow>(data.string());
    auto prompts = std::make_unique<TestPrompts>();
    mPrompts = prompts.get();
    mFrame->setPrompts(std::move(prompts));
    ASSERT_TRUE(
        openLayoutAndWait(*mFrame, QString::fromStdString((data / "sample/demo.lay").string())));
    ASSERT_TRUE(mFrame->editor().mapProblem().empty());

    struct Case {
        std::string output;
        std::string message;
    };
    const std::string sample = (data / "sample").string();
    const std::string dataText = data.string();
    const Case cases[] = {
        {sample + "/jacksboro_fault_dem.tif",
         "The plug-in " + sample +
             "/jacksboro_fault_dem.tif is the same file as the elevation map " + sample +
             "/jacksboro_fault_dem.tif; nothing was written (give the output a file of "
             "its own)."},
        {sample + "/../sample/demo.lay", "The plug-in " + sample +
                                             "/demo.lay is the same file as the layout " + sample +
                                             "/demo.lay; "},
        {path("rules-link.xml"), "The plug-in " + path("rules-link.xml") +
                                     " is the same file as the rule file " + dataText +
                                     "/rules.xml; "},
        {dataText + "/object.xml", " is the same file as the object catalogue "},
        {dataText + "/empty.esp", " is the same file as the template plug-in "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        // weakly_canonical resolves ".." and the like, so before and after are read from the file
        // the output really names.
        const fs::path target = fs::weakly_canonical(c.output);
        const std::string before = read(target.string());
        mPrompts->messages.clear();
        mPrompts->saveNames << QString::fromStdString(c.output);
        // No Export Map dialog may come up; should one, it is cancelled.
        auto dialogShown = std::make_shared<bool>(false);
        // Fires once, on the first turn of the event loop. If the refusal comes first no dialog
        // ever shows and the lambda finds nothing.
        QTimer::singleShot(0, [dialogShown] {
            if (auto* dialog = qobject_cast<ExportDialog*>(QApplication::activeModalWidget())) {
                *dialogShown = true;
                dialog->reject();
            }
        });
        mFrame->runCommand(cmd::FileExportMap);
        ASSERT_TRUE(waitForJob(*mFrame));
        // Gives the zero timer its turn in case runCommand returned without running the event
        // loop.
        QTest::qWait(20);
        EXPECT_FALSE(*dialogShown);
        // Exactly one message per refusal, cleared at the top of each case.
        ASSERT_EQ(mPrompts->messages.size(), 1);
        const std::string message = mPrompts->messages.first().toStdString();
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        EXPECT_TRUE(mFrame->logText().contains(mPrompts->messages.first()));
        // The file is byte-for-byte as it was: the refusal happens before anything is opened for
        // writing.
        EXPECT_EQ(read(target.string()), before);
    }
    // None of the refusals marked the layout as changed.
    EXPECT_FALSE(mFrame->editor().layout()->isModified());
    // The document refuses on its own as well, for any caller.
    std::string error;
    EXPECT_FALSE(mFrame->editor().writePlugin(dataText + "/object.xml", &error));
    EXPECT_NE(error.find("the object catalogue"), std::string::npos) << error;
    // A file of its own is written.
    mPrompts->saveNames << QString::fromStdString(path("own.esp"));
    acceptNextDialog<ExportDialog>();
    mFrame->runCommand(cmd::FileExportMap);
    ASSERT_TRUE(waitForJob(*mFrame));
    EXPECT_TRUE(fs::exists(path("own.esp"))) << mPrompts->messages.join("\n").toStdString();
}

TEST_F(MainFrameTest, saveAsAndExportPictureOverTheLayoutsSourcesAreRefused) {
    const fs::path data = mDir / "data";
    fs::create_directories(data / "sample");
    for (const char* name : {"empty.esp", "rules.xml", "object.xml", "sample/demo.lay",
                             "sample/jacksboro_fault_dem.tif"})
        fs::copy_file(fs::path(VEKR_DATA_DIR) / name, data / name);
    mFrame = std::make_unique<MainWindow>(data.string());
    auto prompts = std::make_unique<TestPrompts>();
    mPrompts = prompts.get();
    mFrame->setPrompts(std::move(prompts));
    const std::string sample = (data / "sample").string();
    const std::string layout = sample + "/demo.lay";
    ASSERT_TRUE(openLayoutAndWait(*mFrame, QString::fromStdString(layout)));
    ASSERT_TRUE(mFrame->editor().mapProblem().empty());
    // Replaces the picture question: the next save name becomes the path and the scale is 0.25;
    // with no name left it answers false, like a cancel.
    mFrame->pageCommands()->askPicture = [this](QString& path, double& scale) {
        if (mPrompts->saveNames.isEmpty())
            return false;
        path = mPrompts->saveNames.takeFirst();
        scale = 0.25;
        return true;
    };

    // Each case pairs a command with an output that is one of the layout's sources and the message
    // it must give.
    struct Case {
        int command;
        std::string output;
        std::string message;
    };
    const std::string dataText = data.string();
    const std::string advice = "; nothing was written (give the output a file of its own).";
    const Case cases[] = {
        {cmd::FileSaveAs, sample + "/jacksboro_fault_dem.tif",
         "The layout " + sample +
             "/jacksboro_fault_dem.tif is the same file as the elevation map " + sample +
             "/jacksboro_fault_dem.tif" + advice},
        {cmd::FileSaveAs, dataText + "/rules.xml",
         "The layout " + dataText + "/rules.xml is the same file as the rule file " + dataText +
             "/rules.xml" + advice},
        {cmd::FileSaveAs, sample + "/../object.xml",
         "The layout " + dataText + "/object.xml is the same file as the object catalogue " +
             dataText + "/object.xml" + advice},
        {cmd::FileSaveAs, dataText + "/empty.esp", " is the same file as the template plug-in "},
        {cmd::FileExportPicture, layout,
         "The picture " + layout + " is the same file as the layout " + layout + advice},
        {cmd::FileExportPicture, sample + "/jacksboro_fault_dem.tif",
         " is the same file as the elevation map "},
        {cmd::FileExportPicture, dataText + "/rules.xml", " is the same file as the rule file "},
        {cmd::FileExportPicture, dataText + "/object.xml",
         " is the same file as the object catalogue "},
        {cmd::FileExportPicture, dataText + "/empty.esp",
         " is the same file as the template plug-in "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        const std::string target = fs::weakly_canonical(c.output).string();
        const std::string before = read(target);
        // Every target has content, so an unchanged read proves nothing was written and not that
        // the file was missing.
        ASSERT_FALSE(before.empty());
        mPrompts->messages.clear();
        mPrompts->saveNames << QString::fromStdString(c.output);
        // No wait follows: Save As and Export Picture finish inside runCommand, so the results are
        // checked at once.
        mFrame->runCommand(c.command);
        ASSERT_EQ(mPrompts->messages.size(), 1);
        const std::string message = mPrompts->messages.first().toStdString();
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        EXPECT_EQ(read(target), before);
        // A refused Save As keeps the layout's old path.
        EXPECT_EQ(mFrame->editor().layoutPath(), layout);
    }
    // Save As onto the layout's own file, and files of their own, are written.
    mPrompts->messages.clear();
    // The three names are used in order: the first Save As writes onto the layout's own file,
    // which is allowed, the picture goes to p.png and the second Save As to copy.lay.
    mPrompts->saveNames << QString::fromStdString(layout) << QString::fromStdString(path("p.png"))
                        << QString::fromStdString(path("copy.lay"));
    mFrame->runCommand(cmd::FileSaveAs);
    mFrame->runCommand(cmd::FileExportPicture);
    mFrame->runCommand(cmd::FileSaveAs);
    EXPECT_TRUE(mPrompts->messages.isEmpty()) << mPrompts->messages.join("\n").toStdString();
    EXPECT_TRUE(fs::exists(path("p.png")));
    // A Save As that succeeds moves the layout to its new name.
    EXPECT_EQ(mFrame->editor().layoutPath(), path("copy.lay"));
    // The document refuses on its own as well, for any caller.
    std::string error;
    EXPECT_FALSE(mFrame->editor().saveLayout(dataText + "/rules.xml", &error));
    EXPECT_NE(error.find("the rule file"), std::string::npos) << error;
}

TEST_F(MainFrameTest, aDroppedLayoutOpensEvenAfterImportMapWasChosen) {
    mFrame->runCommand(cmd::FileImportMapEmpty); // cancelled at the file dialog
    // The command stays recorded as the last one even though it was cancelled; the drop below must
    // still open a layout and not import.
    EXPECT_EQ(mFrame->lastCommand(), cmd::FileImportMapEmpty);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(kDemoLayout)});
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(mFrame.get(), &enter);
    // The drag enter has to be accepted first; otherwise a real drag would never get as far as a
    // drop.
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(mFrame.get(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    // Up to 200 rounds of 10 ms, about two seconds, for the open to finish.
    for (int i = 0; i < 200 && !mFrame->editor().hasLayout(); ++i)
        QTest::qWait(10);
    ASSERT_TRUE(mFrame->editor().hasLayout()) << mPrompts->messages.join("\n").toStdString();
    // Compared with the normalised form of the path, which is the form the editor keeps.
    EXPECT_EQ(mFrame->editor().layoutPath(),
              fs::path(kDemoLayout.toStdString()).lexically_normal().string());
    // The dropped layout heads the recent files list.
    EXPECT_EQ(mFrame->recentFiles().value(0).toStdString(), mFrame->editor().layoutPath());
}

TEST_F(MainFrameTest, zoomCommandsAndModes) {
    ASSERT_TRUE(openLayoutAndWait(*mFrame, kDemoLayout));
    LayoutView* view = mFrame->view();
    // Starts from 100% so the steps below have a known base.
    view->zoom100();
    view->zoomIn(QPointF());
    view->zoomIn(QPointF());
    view->zoomOut(QPointF());
    // Two steps in and one out leave one step above 100%, which is 1.25.
    EXPECT_DOUBLE_EQ(view->scale(), 1.25);
    view->setScale(1000.0);
    // Far too large a scale is clamped to the view's maximum.
    EXPECT_DOUBLE_EQ(view->scale(), ZoomableView::kMaxScale);

    // Zoom In does not zoom at once; it switches to a click mode that checks its action and shows
    // a hint.
    mFrame->runCommand(cmd::ViewZoomIn);
    EXPECT_EQ(mFrame->statusText(), "Click to Zoom in");
    EXPECT_TRUE(mFrame->action(cmd::ViewZoomIn)->isChecked());
    mFrame->runCommand(cmd::ViewZoomOut);
    EXPECT_EQ(mFrame->statusText(), "Click to Zoom out");
    // Running the mode's own command again leaves the mode: the hint goes and the action is
    // unchecked.
    mFrame->runCommand(cmd::ViewZoomOut);
    EXPECT_EQ(mFrame->statusText(), "");
    EXPECT_FALSE(mFrame->action(cmd::ViewZoomOut)->isChecked());
}

TEST_F(MainFrameTest, theStatusBarShowsTheCellNodeAndHeightUnderTheMouse) {
    ASSERT_TRUE(openLayoutAndWait(*mFrame, kDemoLayout));
    LayoutView* view = mFrame->view();
    // Layout point (-223, -159) is node (0, 0), in cell (30, 20) of the demo.
    const QPointF corner = view->layoutToScreen(QPointF(-222.5, -158.5));
    QTest::mouseMove(view->viewport(), corner.toPoint());
    EXPECT_TRUE(mFrame->positionText().startsWith("Cell 30, 20  Node 0, 0  Height "))
        << mFrame->positionText().toStdString();
    // left(23) keeps just the cell and node part: "Cell 31, 22" is 11 characters, the two spaces
    // make 13 and "Node 64, 1" adds 10, which leaves the height out.
    EXPECT_EQ(view->positionText(QPointF(-223 + 64, -159 + 130)).left(23),
              "Cell 31, 22  Node 64, 1");
}

TEST_F(MainFrameTest, aFileGivenToTheProgramOpensOrIsImported) {
    // A layout opens...
    mFrame->openFile(kDemoLayout);
    // openFile starts a job for the layout, so the test waits before looking.
    ASSERT_TRUE(waitForJob(*mFrame));
    ASSERT_TRUE(mFrame->editor().hasLayout());
    EXPECT_EQ(mFrame->editor().layoutPath(),
              fs::path(kDemoLayout.toStdString()).lexically_normal().string());
    // ...and anything else starts Import Map with it, at the Import Settings.
    ImportSettings shown;
    // No fill changes anything; only what the dialog offers is kept, to check it against the
    // defaults.
    acceptNextDialog<ImportDialog>([&](ImportDialog* dialog) { shown = dialog->values(); });
    mFrame->openFile(kDem);
    ASSERT_TRUE(waitForJob(*mFrame));
    EXPECT_EQ(shown, ImportSettings{});
    // An imported layout has no file of its own until it is saved.
    EXPECT_TRUE(mFrame->editor().layoutPath().empty());
    // The map path is stored in normalised form, as the layout path is.
    EXPECT_EQ(mFrame->editor().mapPath(), fs::path(kDem.toStdString()).lexically_normal().string());
}

TEST_F(MainFrameTest, aLayoutWithShapesSelectedCanBeReplaced) {
    // Each way the window takes another layout while shapes of the open one
    // are selected (which tells the rule pane the selection changed).
    struct Case {
        const char* name;
        std::function<void()> replace;
    };
    const Case cases[] = {
        {"Open Layout", [this] { ASSERT_TRUE(openLayoutAndWait(*mFrame, kDemoLayout)); }},
        {"Import Map",
         [this] {
             mPrompts->openNames << kDem;
             acceptNextDialog<ImportDialog>();
             mFrame->runCommand(cmd::FileImportMap);
             ASSERT_TRUE(waitForJob(*mFrame));
         }},
        {"a map that cannot be imported",
         [this] {
             mPrompts->openNames << QString::fromStdString(path("missing.tif"));
             acceptNextDialog<ImportDialog>();
             mFrame->runCommand(cmd::FileImportMap);
             ASSERT_TRUE(waitForJob(*mFrame));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(openLayoutAndWait(*mFrame, kDemoLayout));
        const LayoutDocument* before = mFrame->editor().layout();
        mFrame->runCommand(cmd::EditSelectAll);
        // Select All picks up all eight shapes of the demo.
        ASSERT_EQ(mFrame->view()->selection().size(), 8u);
        c.replace();
        ASSERT_TRUE(mFrame->editor().hasLayout());
        // A different document object: the layout really was replaced, not refilled.
        EXPECT_NE(mFrame->editor().layout(), before);
        // The replaced layout's selection does not live on in the view.
        EXPECT_TRUE(mFrame->view()->selection().empty());
        // The rule pane works on the new layout: selecting there marks rules.
        mFrame->runCommand(cmd::EditSelectAll);
    }
}

TEST_F(MainFrameTest, theSavePromptCanKeepTheLayout) {
    ASSERT_TRUE(openLayoutAndWait(*mFrame, kDemoLayout));
    LayoutDocument* doc = mFrame->editor().layout();
    // Marked changed so that closing or replacing the layout asks about saving.
    doc->setModified(true);

    // Cancel: Close, Import Map and Open leave the layout as it was.
    mPrompts->saveAnswer = UserPrompts::Answer::Cancel;
    // Cancel at the save question leaves the layout open and closeLayout reports false.
    EXPECT_FALSE(mFrame->closeLayout());
    mPrompts->openNames << kDem;
    acceptNextDialog<ImportDialog>();
    // The import stops at the same Cancel, so the layout stays.
    mFrame->runCommand(cmd::FileImportMap);
    ASSERT_TRUE(waitForJob(*mFrame));
    EXPECT_FALSE(openLayoutAndWait(*mFrame, kDemoLayout));
    EXPECT_EQ(mFrame->editor().layout(), doc);
    EXPECT_TRUE(doc->isModified());

    // Yes saves first (Save As for a layout without a file would ask a name).
    const std::string copy = path("copy.lay");
    // Gives the layout a file, so that answering Yes below saves there without a Save As name.
    ASSERT_TRUE(mFrame->editor().saveLayout(copy, nullptr));
    doc->setModified(true);
    mPrompts->saveAnswer = UserPrompts::Answer::Yes;
    EXPECT_TRUE(mFrame->closeLayout());
    EXPECT_FALSE(mFrame->editor().hasLayout());
    EXPECT_TRUE(openLayoutAndWait(*mFrame, QString::fromStdString(copy)));
    // Reopening the copy and finding eight shapes shows Yes really saved before closing.
    EXPECT_EQ(mFrame->editor().layout()->objectCount(), 8);
}

TEST_F(MainFrameTest, aFailedSaveChangesNoNamesAndTheLayoutIsStillOfferedForSaving) {
    struct Case {
        const char* name;
        int command;
        // An empty name in the Save case yields path(""), which the Save command is not expected
        // to take.
        const char* target; // the Save As name, in the test's folder
        bool rulesBroken;   // rules.xml replaced by a folder
        const char* message;
    };
    const Case cases[] = {
        {"Save, rules cannot be written", cmd::FileSave, "", true,
         "The changed rules could not be written to "},
        {"Save As, rules cannot be written", cmd::FileSaveAs, "renamed.lay", true,
         "The changed rules could not be written to "},
        {"Save As into a missing folder", cmd::FileSaveAs, "missing/renamed.lay", false,
         "missing/renamed.lay"},
    };
    const fs::path data = mDir / "data";
    const std::string layout = path("layout.lay");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The data folder is rebuilt for every case, so a rules.xml that an earlier case turned
        // into a folder is gone again.
        fs::remove_all(data);
        fs::create_directories(data);
        for (const char* name : {"rules.xml", "object.xml"})
            fs::copy_file(fs::path(VEKR_DATA_DIR) / name, data / name);
        // overwrite_existing because every case copies onto the same layout path.
        fs::copy_file(fs::path(VEKR_DATA_DIR) / "sample/demo.lay", layout,
                      fs::copy_options::overwrite_existing);
        // A new window per case over the fresh folder, with its own prompts object, so
        // saveQuestions starts from zero.
        mFrame = std::make_unique<MainWindow>(data.string());
        auto prompts = std::make_unique<TestPrompts>();
        mPrompts = prompts.get();
        mFrame->setPrompts(std::move(prompts));
        // Opened without its map, which stays behind in the data folder.
        ASSERT_TRUE(openLayoutAndWait(*mFrame, QString::fromStdString(layout)));
        const QString title = mFrame->windowTitle();
        const QStringList recent = mFrame->recentFiles();
        const std::string layoutBytes = read(layout);
        EditorDocument& editor = mFrame->editor();
        // A rule is added and the rules are marked changed, so saving must write rules.xml as well
        // as the layout.
        editor.map()->rules()->newRule("Not Lost");
        editor.layout()->history().markChangedOutside(UndoStep::RulesPart);
        editor.layout()->setModified(true);
        if (c.rulesBroken) {
            fs::remove(data / "rules.xml");
            // A folder in place of rules.xml makes writing the rules fail.
            fs::create_directory(data / "rules.xml");
        }

        mPrompts->messages.clear();
        mPrompts->saveNames << QString::fromStdString(path(c.target));
        mFrame->runCommand(c.command);
        ASSERT_EQ(mPrompts->messages.size(), 1);
        EXPECT_TRUE(mPrompts->messages.first().contains(QString::fromUtf8(c.message)))
            << mPrompts->messages.first().toStdString();
        // The layout file is unchanged even in the Save case, so a failed rules write leaves no
        // half-saved layout.
        EXPECT_EQ(read(layout), layoutBytes);
        if (c.command == cmd::FileSaveAs) {
            EXPECT_FALSE(fs::exists(path(c.target)));
        }
        EXPECT_EQ(mFrame->windowTitle(), title);
        EXPECT_EQ(mFrame->recentFiles(), recent);
        EXPECT_EQ(editor.layoutPath(), layout);
        // The window still shows the layout as changed, so closing must still ask.
        EXPECT_TRUE(mFrame->isWindowModified());

        mPrompts->saveAnswer = UserPrompts::Answer::No;
        EXPECT_TRUE(mFrame->closeLayout());
        // One question, answered No; the failed save above asked none.
        EXPECT_EQ(mPrompts->saveQuestions, 1);
    }

    // Once the files can be written, Save As takes the new name.
    ASSERT_TRUE(openLayoutAndWait(*mFrame, QString::fromStdString(layout)));
    mPrompts->saveNames << QString::fromStdString(path("renamed.lay"));
    mFrame->runCommand(cmd::FileSaveAs);
    EXPECT_TRUE(fs::exists(path("renamed.lay")));
    // The [*] placeholder is where Qt shows the modified mark.
    EXPECT_EQ(mFrame->windowTitle(), QStringLiteral("renamed.lay[*] - Vekr"));
    EXPECT_EQ(mFrame->recentFiles().value(0).toStdString(), path("renamed.lay"));
    EXPECT_EQ(mFrame->editor().layoutPath(), path("renamed.lay"));
}

TEST_F(MainFrameTest, theViewShowsThePreviewAndTogglesTheGridAndTheRelief) {
    ASSERT_TRUE(openLayoutAndWait(*mFrame, kDemoLayout));
    LayoutView* view = mFrame->view();
    // Eight pixels to the layout unit, so each preview pixel is a block.
    view->setScale(8.0 * 100.0 / view->mapping().dpiX());
    view->centreOn(QPointF(150, 100));
    const QRect port = view->viewport()->rect();
    auto shot = [&] {
        QImage image(port.size(), QImage::Format_RGB32);
        QPainter painter(&image);
        view->render(painter, port);
        return image;
    };
    // Away from the shapes (north-east of the map, clear of the ellipse on
    // the north-west and the polygon on the south-east) the preview shows.
    const LayoutDocument& doc = *mFrame->editor().layout();
    const QPointF sample(150.5, 100.5);
    const QPoint pixel = view->layoutToScreen(sample).toPoint();
    ASSERT_TRUE(port.contains(pixel));
    const QImage plain = shot();
    // Image rows run down while layout y runs up, so the row is flipped; x only shifts by half the
    // page width.
    const QPoint node(int(sample.x()) + doc.pageWidth() / 2,
                      doc.pageHeight() - 1 - (int(sample.y()) + doc.pageHeight() / 2));
    // name() gives #rrggbb, so only red, green and blue are compared.
    EXPECT_EQ(QColor(plain.pixel(pixel)).name(), doc.previewImage().pixelColor(node).name());

    // The grid draws on the cell boundary x = -pageWidth / 2 + 64 and not
    // between boundaries.
    mFrame->action(cmd::ViewGrid)->trigger();
    ASSERT_TRUE(view->isGridVisible());
    const QImage grid = shot();
    // -223 is minus half the page width, so six cells of 64 units on puts the line at layout x
    // 161.
    const int lineX = int(view->layoutToScreen(QPointF(-223 + 64 * 6, 0)).x());
    // Layout y 150 is above y -150, so it gives the smaller screen y; both are clamped to the
    // viewport.
    const int y0 = std::max(0, int(view->layoutToScreen(QPointF(0, 150)).y()));
    const int y1 = std::min(port.height(), int(view->layoutToScreen(QPointF(0, -150)).y()));
    int changedOnLine = 0;
    // A band three pixels wide allows for rounding, and more than a third of the rows must differ
    // for the line to count as drawn.
    for (int y = y0; y < y1; ++y)
        for (int x = lineX - 1; x <= lineX + 1; ++x)
            changedOnLine += grid.pixel(x, y) != plain.pixel(x, y);
    EXPECT_GT(changedOnLine, (y1 - y0) / 3);
    // 5.5 units left of the line, about 44 screen pixels at this scale; every seventh row must be
    // untouched there.
    const int between = int(view->layoutToScreen(QPointF(-223 + 64 * 6 - 5.5, 0)).x());
    for (int y = y0; y < y1; y += 7)
        EXPECT_EQ(grid.pixel(between, y), plain.pixel(between, y)) << y;

    mFrame->action(cmd::ViewRelief)->trigger();
    ASSERT_TRUE(view->isReliefMode());
    // Relief mode draws the land differently at the same pixel.
    EXPECT_NE(shot().pixel(pixel), grid.pixel(pixel));
}

// While the rule preview is on, the pictures and the height readout show the
// land the demo's terrain rules shaped; off, the imported land again.
TEST_F(MainFrameTest, rulePreviewShowsTheShapedLandInThePicturesAndTheHeightReadout) {
    ASSERT_TRUE(openLayoutAndWait(*mFrame, kDemoLayout));
    LayoutView* view = mFrame->view();
    const LayoutDocument& doc = *mFrame->editor().layout();
    const HeightGrid& imported = *mFrame->editor().map()->heightGrid();
    view->setScale(8.0 * 100.0 / view->mapping().dpiX());
    // A point on the demo's road, which cuts and fills the hills.
    const QPointF onRoad(-44.5, -77.5);
    view->centreOn(onRoad);
    const QRect port = view->viewport()->rect();
    auto shot = [&] {
        QImage image(port.size(), QImage::Format_RGB32);
        QPainter painter(&image);
        view->render(painter, port);
        return image;
    };
    // Layout point (x, y) lies on node (floor(x) + pageWidth / 2, ...).
    const QPoint node(int(std::floor(onRoad.x())) + doc.pageWidth() / 2,
                      int(std::floor(onRoad.y())) + doc.pageHeight() / 2);
    const QString before = view->positionText(onRoad);

    mFrame->action(cmd::ViewRulePreview)->trigger();
    ASSERT_TRUE(mFrame->previewRunner()->waitUntilIdle(20000));
    const std::shared_ptr<const RulePreview> preview = view->rulePreview();
    ASSERT_NE(preview, nullptr);
    ASSERT_NE(preview->land, nullptr);
    const HeightGrid& land = *preview->land;
    // The rules must have changed this node, or the readout check below would prove nothing.
    ASSERT_NE(land.value(node.x(), node.y()), imported.value(node.x(), node.y()));
    // The readout shows the grid value times 8, taken from the preview's land and not the imported
    // one.
    EXPECT_TRUE(view->positionText(onRoad).endsWith(
        "Height " + QString::number(land.value(node.x(), node.y()) * 8)))
        << view->positionText(onRoad).toStdString();

    // The map picture beside the road is the shaped land's.
    MapPicture::Look look;
    // Built with the map's own sea-level and elevation-line settings, so this picture is drawn the
    // way the view draws it.
    look.seaLevel = mFrame->editor().map()->settings().showSeaLevel;
    look.elevationLines = mFrame->editor().map()->settings().showElevationLines;
    const QImage picture =
        MapPicture(preview->land, look)
            .render(0, QRect(QPoint(0, 0), QSize(land.columns() - 1, land.rows() - 1)));
    // Three units off the road, where the map picture shows rather than the road shape.
    const QPointF beside(onRoad.x() + 3.0, onRoad.y() + 3.0);
    const QPoint pixel = view->layoutToScreen(beside).toPoint();
    const QPoint at(int(std::floor(beside.x())) + doc.pageWidth() / 2,
                    doc.pageHeight() - 1 - (int(std::floor(beside.y())) + doc.pageHeight() / 2));
    EXPECT_EQ(QColor(shot().pixel(pixel)).name(), picture.pixelColor(at).name());
    mFrame->action(cmd::ViewRelief)->trigger();
    // In relief mode the same pixel shows the relief of the shaped land.
    EXPECT_EQ(QColor(shot().pixel(pixel)).name(), reliefImage(land).pixelColor(at).name());

    mFrame->action(cmd::ViewRulePreview)->trigger();
    EXPECT_EQ(view->rulePreview(), nullptr);
    EXPECT_EQ(view->positionText(onRoad), before);
    // With the preview off, the relief is the imported land's again.
    EXPECT_EQ(QColor(shot().pixel(pixel)).name(), reliefImage(imported).pixelColor(at).name());
}

TEST_F(MainFrameTest, rulePreviewDrawsWhatTheRulesPlaceAndCountsPerRule) {
    ASSERT_TRUE(openLayoutAndWait(*mFrame, kDemoLayout));
    QAction* toggle = mFrame->action(cmd::ViewRulePreview);
    ASSERT_NE(toggle, nullptr);
    ASSERT_TRUE(toggle->isCheckable());
    // The toggle appears once in the menus and also on a toolbar.
    EXPECT_EQ(menuTexts().count(cmd::ViewRulePreview), 1u);
    bool onToolbar = false;
    for (QToolBar* bar : mFrame->findChildren<QToolBar*>())
        onToolbar = onToolbar || bar->actions().contains(toggle);
    EXPECT_TRUE(onToolbar);

    LayoutView* view = mFrame->view();
    RulePane* pane = mFrame->rulePane();
    RulePreviewRunner* runner = mFrame->previewRunner();
    toggle->trigger();
    ASSERT_TRUE(runner->waitUntilIdle(20000));
    const std::shared_ptr<const RulePreview> preview = view->rulePreview();
    ASSERT_NE(preview, nullptr);
    // The view shows the very preview object the runner worked out.
    EXPECT_EQ(preview, runner->preview());

    // Each rule of a shape shows what it placed beside its item.
    const LayoutDocument& doc = *mFrame->editor().layout();
    const int rule = doc.objects().front()->ruleIndex();
    // at() throws if the rule has no count, so the preview must hold an entry for each rule of a
    // shape.
    const RulePreview::RuleCount count = preview->counts.at(rule);
    EXPECT_FALSE(pane->tree()->isColumnHidden(1));
    EXPECT_EQ(pane->itemOf(rule)->text(1),
              QStringLiteral("%1 tex, %2 obj").arg(count.textures).arg(count.objects));

    // A painted square changes colour on the screen.
    int a = 0;
    int b = 0;
    // Scans squares row by row: k gives column k % squaresX and row k / squaresX, so with squaresX
    // 10, k 23 is square (3, 2). It stops at the first square with a texture.
    for (int k = 0; k < preview->squaresX * preview->squaresY; ++k) {
        a = k % preview->squaresX;
        b = k / preview->squaresX;
        if (!preview->textureAt(a, b).empty())
            break;
    }
    // If none was found the loop ends on the last square, so this assert is what stops the test
    // then.
    ASSERT_FALSE(preview->textureAt(a, b).empty());
    // Squares are four nodes wide: 4a + 2 is a square's middle, half the page shifts it into
    // layout coordinates, and 0.5 puts it inside a unit.
    const QPointF centre(4 * a + 2 - doc.pageWidth() / 2 + 0.5,
                         4 * b + 2 - doc.pageHeight() / 2 + 0.5);
    view->setScale(8.0 * 100.0 / view->mapping().dpiX());
    view->centreOn(centre);
    const QRect port = view->viewport()->rect();
    auto shot = [&] {
        QImage image(port.size(), QImage::Format_RGB32);
        QPainter painter(&image);
        view->render(painter, port);
        return image;
    };
    const QPoint pixel = view->layoutToScreen(centre).toPoint();
    ASSERT_TRUE(port.contains(pixel));
    const QImage on = shot();
    toggle->trigger();
    EXPECT_EQ(view->rulePreview(), nullptr);
    // The per-rule counts column is shown only while the preview is on.
    EXPECT_TRUE(pane->tree()->isColumnHidden(1));
    EXPECT_NE(shot().pixel(pixel), on.pixel(pixel));
    toggle->trigger();
    ASSERT_TRUE(runner->waitUntilIdle(20000));
    // Turned on again, the same pixel comes back: the preview is worked out the same way each
    // time.
    EXPECT_EQ(shot().pixel(pixel), on.pixel(pixel));

    // A rule change runs the preview again after the quiet time.
    const int runs = runner->runCount();
    // Deleting the rule is a rule change; the runner turns busy at once and runs after its quiet
    // time.
    ASSERT_TRUE(pane->selectId(rule));
    pane->runCommand(RulePane::Delete);
    EXPECT_TRUE(runner->isBusy());
    ASSERT_TRUE(runner->waitUntilIdle(20000));
    EXPECT_EQ(runner->runCount(), runs + 1);
    // A run makes a new preview object, so the view no longer holds the old one.
    EXPECT_NE(view->rulePreview(), preview);

    toggle->trigger();
    EXPECT_EQ(view->rulePreview(), nullptr);
}

TEST_F(MainFrameTest, hidingARuleTakesItsShapesOutOfTheSelection) {
    ASSERT_TRUE(openLayoutAndWait(*mFrame, kDemoLayout));
    mFrame->runCommand(cmd::EditSelectAll);
    LayoutView* view = mFrame->view();
    // All eight shapes of the demo are selected.
    ASSERT_EQ(view->selection().size(), 8u);
    LayoutShape* first = view->selection().front();
    RulePane* pane = mFrame->rulePane();
    ASSERT_TRUE(pane->selectId(first->ruleIndex()));
    pane->runCommand(RulePane::Hide);
    // Hiding the first shape's rule hides that shape and drops it from the selection.
    EXPECT_TRUE(first->isHidden());
    EXPECT_FALSE(view->isSelected(first));
    // Seven left: of the selected shapes, only that one uses the hidden rule.
    EXPECT_EQ(view->selection().size(), 7u);
    // Hide All hides every rule, so nothing stays selected.
    pane->runCommand(RulePane::HideAll);
    EXPECT_TRUE(view->selection().empty());
}

// A progress hook that holds the work at its first report until the job is
// cancelled or the test lets it go.
BackgroundJob::ProgressHook holdUntilCancelled(BackgroundJob* job,
                                               std::shared_ptr<std::atomic<bool>> held) {
    // Runs on the job's thread at every report. While held it sleeps 1 ms at a time until the job
    // is cancelled; once held is false, or the job is cancelled, every report returns at once.
    return [job, held](std::string_view) {
        while (held->load() && !job->isCancelled())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
}

/// The window's progress dialog while a job runs; null when none shows.
QProgressDialog* progressDialog(const MainWindow& frame) {
    // The first visible one; a progress dialog that exists but is hidden counts as none.
    for (QProgressDialog* dialog : frame.findChildren<QProgressDialog*>())
        if (dialog->isVisible())
            return dialog;
    return nullptr;
}

TEST_F(MainFrameTest, runningOutOfMemoryKeepsTheWindowAndTheLayout) {
    ASSERT_TRUE(openLayoutAndWait(*mFrame, kDemoLayout));
    LayoutDocument* doc = mFrame->editor().layout();
    const MapGenerator* map = mFrame->editor().map();
    RulePreviewRunner* runner = mFrame->previewRunner();
    // Every allocation after the work's first report fails.
    const auto outOfMemory = [](std::string_view) { throw std::bad_alloc(); };
    mFrame->backgroundJob()->setProgressHook(outOfMemory);
    // The preview runner has its own hook, so it fails the same way.
    runner->setProgressHook(outOfMemory);
    const std::string esp = path("map.esp");

    struct Case {
        const char* name;
        std::function<void()> run;
        QString message;
    };
    const Case cases[] = {
        {"import",
         [&] {
             mPrompts->openNames << kDem;
             acceptNextDialog<ImportDialog>();
             mFrame->runCommand(cmd::FileImportMap);
         },
         "Out of memory while importing jacksboro_fault_dem.tif; the layout is unchanged."},
        {"export",
         [&] {
             mPrompts->saveNames << QString::fromStdString(esp);
             acceptNextDialog<ExportDialog>();
             mFrame->runCommand(cmd::FileExportMap);
         },
         "Out of memory while exporting map.esp; the layout is unchanged."},
        {"rule preview",
         [&] {
             mFrame->action(cmd::ViewRulePreview)->trigger();
             ASSERT_TRUE(runner->waitUntilIdle(20000));
         },
         "Out of memory while working out the rule preview; the layout is unchanged."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mPrompts->messages.clear();
        c.run();
        ASSERT_TRUE(waitForJob(*mFrame));
        // Exactly one message per case, naming the file or the work that ran out.
        EXPECT_EQ(mPrompts->messages, QStringList{c.message});
        EXPECT_TRUE(mFrame->logText().contains(c.message));
        EXPECT_TRUE(mFrame->isVisible());
        // The same document, map and view document as before: nothing was swapped for half-built
        // work.
        EXPECT_EQ(mFrame->editor().layout(), doc);
        EXPECT_EQ(mFrame->editor().map(), map);
        EXPECT_EQ(mFrame->view()->document(), doc);
        EXPECT_EQ(doc->objectCount(), 8);
        EXPECT_NE(map->heightGrid(), nullptr);
        EXPECT_EQ(mFrame->menuSet(), MainWindow::MenuLayout);
    }
    EXPECT_FALSE(fs::exists(esp));
    // The failed preview went off, and says so on its button.
    EXPECT_FALSE(runner->isEnabled());
    EXPECT_FALSE(mFrame->action(cmd::ViewRulePreview)->isChecked());

    // With memory to be had again, the same layout exports.
    mFrame->backgroundJob()->setProgressHook({});
    mPrompts->saveNames << QString::fromStdString(esp);
    acceptNextDialog<ExportDialog>();
    mFrame->runCommand(cmd::FileExportMap);
    ASSERT_TRUE(waitForJob(*mFrame));
    EXPECT_TRUE(fs::exists(esp)) << mPrompts->messages.join("\n").toStdString();
}

// A master laid out by hand: a TES3 record with an empty body and one LAND
// record holding only its grid position (-5, -5), far from the demo's cells.
std::string handLaidMaster() {
    // The length is given because the literal holds NUL bytes and would otherwise end at the first
    // one. Three pieces of 16 bytes make 48, the size the plug-in header must record.
    std::string bytes("TES3\0\0\0\0\0\0\0\0\0\0\0\0", 16);
    bytes += std::string("LAND\x10\0\0\0\0\0\0\0\0\0\0\0", 16);
    bytes += std::string("INTV\x08\0\0\0\xfb\xff\xff\xff\xfb\xff\xff\xff", 16);
    return bytes;
}

TEST_F(MainFrameTest, cancelledWorkLeavesTheLayoutOpenBefore) {
    ASSERT_TRUE(openLayoutAndWait(*mFrame, kDemoLayout));
    LayoutDocument* doc = mFrame->editor().layout();
    const MapGenerator* map = mFrame->editor().map();
    // Marked changed so the test can check that cancelling does not clear the mark.
    doc->setModified(true);
    const std::string demoMap = mFrame->editor().mapPath();
    const std::string esp = path("map.esp");
    const std::string master = write("M.esm", handLaidMaster());

    struct Case {
        const char* name;
        std::function<void()> run;
        QString message;
    };
    const Case cases[] = {
        {"import",
         [&] {
             mPrompts->openNames << kDem;
             acceptNextDialog<ImportDialog>();
             mFrame->runCommand(cmd::FileImportMap);
         },
         "Import of " + QFileInfo(kDem).absoluteFilePath() + " was cancelled"},
        {"open", [&] { ASSERT_TRUE(mFrame->openLayout(kDemoLayout)); },
         "Import of " + QString::fromStdString(demoMap) + " was cancelled"},
        {"export",
         [&] {
             mPrompts->saveNames << QString::fromStdString(esp);
             acceptNextDialog<ExportDialog>();
             mFrame->runCommand(cmd::FileExportMap);
         },
         "The export was cancelled; no plug-in was written."},
        {"export beside a master, while its land is read",
         [&] {
             mPrompts->saveNames << QString::fromStdString(esp);
             acceptNextDialog<ExportDialog>([&](ExportDialog* dialog) {
                 dialog->findChild<QPlainTextEdit*>("exportMasters")
                     ->setPlainText(QString::fromStdString(master));
             });
             mFrame->runCommand(cmd::FileExportMap);
         },
         "The export was cancelled; no plug-in was written."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mPrompts->messages.clear();
        // A new hold for each case, set before the work starts so it stops at its first report.
        auto held = std::make_shared<std::atomic<bool>>(true);
        mFrame->backgroundJob()->setProgressHook(holdUntilCancelled(mFrame->backgroundJob(), held));
        c.run();
        // The hook holds the work, so the window is still busy here.
        ASSERT_TRUE(mFrame->isBusy());
        QProgressDialog* dialog = progressDialog(*mFrame);
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->isModal());
        auto* cancel = dialog->findChild<QPushButton*>();
        ASSERT_NE(cancel, nullptr);
        EXPECT_EQ(cancel->text(), "Cancel");
        // Clicking Cancel cancels the job, which lets the hook return.
        cancel->click();
        ASSERT_TRUE(waitForJob(*mFrame));
        EXPECT_EQ(mPrompts->messages, QStringList{c.message});
        EXPECT_EQ(progressDialog(*mFrame), nullptr);
        EXPECT_EQ(mFrame->editor().layout(), doc);
        EXPECT_EQ(mFrame->editor().map(), map);
        EXPECT_EQ(mFrame->view()->document(), doc);
        EXPECT_EQ(mFrame->editor().mapPath(), demoMap);
        EXPECT_EQ(doc->objectCount(), 8);
        EXPECT_TRUE(doc->isModified());
        // Once the job is over, Open is offered again.
        EXPECT_TRUE(mFrame->action(cmd::FileOpen)->isEnabled());
    }
    EXPECT_FALSE(fs::exists(esp));
}

// The masters chosen in Export Map are read in the background job, before
// the plug-in is written, not on the window's thread: a master as large as
// the game's own takes seconds. What was read lists the master in the
// plug-in's header and draws its land over the view; a master that cannot
// be read still stops the export with its message.
TEST_F(MainFrameTest, exportMapReadsTheMastersInTheBackground) {
    ASSERT_TRUE(openLayoutAndWait(*mFrame, kDemoLayout));
    const std::string master = write("M.esm", handLaidMaster());
    const std::string esp = path("beside.esp");
    auto chooseMaster = [](const std::string& file) {
        return [file](ExportDialog* dialog) {
            auto* masters = dialog->findChild<QPlainTextEdit*>("exportMasters");
            ASSERT_NE(masters, nullptr);
            masters->setPlainText(QString::fromStdString(file));
        };
    };
    struct Report {
        std::mutex mutex;
        std::vector<std::pair<std::string, std::thread::id>> stages;
    };
    auto report = std::make_shared<Report>();
    // Called on the job's thread, so each stage and its thread id are added under the mutex.
    mFrame->backgroundJob()->setProgressHook([report](std::string_view stage) {
        std::lock_guard<std::mutex> lock(report->mutex);
        report->stages.emplace_back(std::string(stage), std::this_thread::get_id());
    });
    mPrompts->saveNames << QString::fromStdString(esp);
    acceptNextDialog<ExportDialog>(chooseMaster(master));
    mFrame->runCommand(cmd::FileExportMap);
    ASSERT_TRUE(waitForJob(*mFrame));
    // Cleared so later work in this test is not recorded.
    mFrame->backgroundJob()->setProgressHook({});
    ASSERT_TRUE(fs::exists(esp)) << mPrompts->messages.join("\n").toStdString();

    // The first report is the masters' read, from the job's thread.
    ASSERT_FALSE(report->stages.empty());
    EXPECT_EQ(report->stages.front().first, "masters");
    // A thread other than this one, which runs the window.
    EXPECT_NE(report->stages.front().second, std::this_thread::get_id());
    EXPECT_TRUE(std::any_of(report->stages.begin(), report->stages.end(),
                            [](const auto& s) { return s.first == "export"; }));
    // The header: MAST "M.esm\0", then DATA with the master's size (48 bytes).
    const std::string mast("MAST\x06\0\0\0M.esm\0DATA\x08\0\0\0\x30\0\0\0\0\0\0\0", 30);
    EXPECT_NE(read(esp).find(mast), std::string::npos);
    const auto& land = mFrame->editor().map()->masterLand();
    ASSERT_NE(land, nullptr);
    // The master's land is kept on the map, with a cell at the position the master holds.
    EXPECT_NE(land->cell(-5, -5), nullptr);

    // A master that is not there: nothing is written, and the message says so.
    mPrompts->messages.clear();
    const std::string missing = path("Missing.esm");
    const std::string refused = path("refused.esp");
    mPrompts->saveNames << QString::fromStdString(refused);
    // A master name that was never written.
    acceptNextDialog<ExportDialog>(chooseMaster(missing));
    mFrame->runCommand(cmd::FileExportMap);
    ASSERT_TRUE(waitForJob(*mFrame));
    ASSERT_EQ(mPrompts->messages.size(), 1);
    EXPECT_TRUE(mPrompts->messages.first().startsWith("The master "))
        << mPrompts->messages.first().toStdString();
    EXPECT_TRUE(mPrompts->messages.first().contains("nothing was written"));
    // The unreadable master stops the export before the plug-in is written.
    EXPECT_FALSE(fs::exists(refused));
}

TEST_F(MainFrameTest, whileAJobRunsCommandsAreRefusedAndClosingCancelsIt) {
    ASSERT_TRUE(openLayoutAndWait(*mFrame, kDemoLayout));
    LayoutDocument* doc = mFrame->editor().layout();
    doc->setModified(true);
    auto held = std::make_shared<std::atomic<bool>>(true);
    mFrame->backgroundJob()->setProgressHook(holdUntilCancelled(mFrame->backgroundJob(), held));
    mPrompts->openNames << kDem;
    acceptNextDialog<ImportDialog>();
    mFrame->runCommand(cmd::FileImportMap);
    ASSERT_TRUE(mFrame->isBusy());

    // Nothing takes or changes the layout meanwhile.
    for (int id : {cmd::FileNew, cmd::FileOpen, cmd::FileClose, cmd::FileSave, cmd::FileSaveAs,
                   cmd::FileExportMap, cmd::FileImportMap})
        EXPECT_FALSE(mFrame->action(id)->isEnabled()) << id;
    const LayoutDocument* importing = mFrame->editor().layout();
    mPrompts->saveNames << QString::fromStdString(path("refused.lay"));
    // A name is queued for Save As, yet the file must not appear.
    mFrame->runCommand(cmd::FileSaveAs);
    EXPECT_FALSE(mFrame->openLayout(kDemoLayout));
    EXPECT_FALSE(mFrame->closeLayout());
    EXPECT_FALSE(mFrame->exportMap());
    // Called directly, the same operations refuse and return false.
    EXPECT_FALSE(mFrame->importMap(kDem));
    EXPECT_EQ(mFrame->editor().layout(), importing);
    EXPECT_FALSE(fs::exists(path("refused.lay")));
    // Cleared so the unused name cannot answer a later prompt.
    mPrompts->saveNames.clear();

    // Closing stops the import and brings back the layout open before,
    // which is offered for saving: Cancel keeps the window open with it.
    mPrompts->saveAnswer = UserPrompts::Answer::Cancel;
    // Close cancels the import first; Cancel at the save question keeps the window open.
    EXPECT_FALSE(mFrame->close());
    EXPECT_FALSE(mFrame->isBusy());
    EXPECT_TRUE(mFrame->isVisible());
    EXPECT_EQ(mFrame->editor().layout(), doc);
    // The cancel goes to the log only, with no message.
    EXPECT_TRUE(mPrompts->messages.isEmpty()) << mPrompts->messages.join("\n").toStdString();
    EXPECT_TRUE(mFrame->logText().contains("Import of " + QFileInfo(kDem).absoluteFilePath() +
                                           " was cancelled"));

    // The same with No closes the window; a window let go with its job under
    // way stops the job first.
    mPrompts->saveAnswer = UserPrompts::Answer::No;
    mPrompts->openNames << kDem;
    acceptNextDialog<ImportDialog>();
    mFrame->runCommand(cmd::FileImportMap);
    ASSERT_TRUE(mFrame->isBusy());
    // With No the window closes and hides, and the layout goes with it.
    EXPECT_TRUE(mFrame->close());
    EXPECT_FALSE(mFrame->isVisible());
    EXPECT_FALSE(mFrame->editor().hasLayout());
    // No hook for this open, so it runs to its end.
    mFrame->backgroundJob()->setProgressHook({});
    ASSERT_TRUE(openLayoutAndWait(*mFrame, kDemoLayout));
    // Armed again with the same flag, which is still true.
    mFrame->backgroundJob()->setProgressHook(holdUntilCancelled(mFrame->backgroundJob(), held));
    mPrompts->openNames << kDem;
    acceptNextDialog<ImportDialog>();
    mFrame->runCommand(cmd::FileImportMap);
    ASSERT_TRUE(mFrame->isBusy());
    // The window is destroyed while the import is still held.
    mFrame.reset();
}

TEST_F(MainFrameTest, theRulePreviewPausesDuringAnExport) {
    ASSERT_TRUE(openLayoutAndWait(*mFrame, kDemoLayout));
    RulePreviewRunner* runner = mFrame->previewRunner();
    mFrame->action(cmd::ViewRulePreview)->trigger();
    ASSERT_TRUE(runner->waitUntilIdle(20000));
    ASSERT_NE(runner->preview(), nullptr);

    // A run under way when the export starts.
    auto held = std::make_shared<std::atomic<bool>>(true);
    mFrame->backgroundJob()->setProgressHook(holdUntilCancelled(mFrame->backgroundJob(), held));
    const std::string esp = path("map.esp");
    mPrompts->saveNames << QString::fromStdString(esp);
    // The fill starts a preview run just before the export begins.
    acceptNextDialog<ExportDialog>([runner](ExportDialog*) { runner->runNow(); });
    mFrame->runCommand(cmd::FileExportMap);
    ASSERT_TRUE(mFrame->isBusy());
    EXPECT_TRUE(runner->isPaused());
    const std::shared_ptr<const RulePreview> shown = mFrame->view()->rulePreview();
    const int runs = runner->runCount();

    // It is stopped and what it worked out dropped; no run starts, and the
    // preview shown stays.
    ASSERT_TRUE(QTest::qWaitFor([runner] { return !runner->isBusy(); }, 20000));
    // While paused, neither schedule nor runNow starts a run.
    runner->schedule();
    runner->runNow();
    EXPECT_FALSE(runner->isBusy());
    EXPECT_EQ(runner->runCount(), runs);
    EXPECT_EQ(mFrame->view()->rulePreview(), shown);
    EXPECT_TRUE(mFrame->isBusy());

    // After the export the runner goes on: the export changed nothing the
    // rules read, so the preview shown stays without a run; a shape moved
    // then starts one.
    held->store(false);
    ASSERT_TRUE(waitForJob(*mFrame));
    EXPECT_TRUE(fs::exists(esp)) << mPrompts->messages.join("\n").toStdString();
    EXPECT_FALSE(runner->isPaused());
    // Busy right after the export, yet no run is counted, because nothing the rules read changed.
    EXPECT_TRUE(runner->isBusy());
    ASSERT_TRUE(runner->waitUntilIdle(20000));
    EXPECT_EQ(runner->runCount(), runs);
    EXPECT_EQ(runner->preview(), shown);
    // Moving a shape by 8, 8 changes what the rules read, so this schedule does lead to a run.
    mFrame->editor().layout()->objects().front()->offset(8, 8);
    runner->schedule();
    ASSERT_TRUE(runner->waitUntilIdle(20000));
    EXPECT_EQ(runner->runCount(), runs + 1);
    ASSERT_NE(runner->preview(), nullptr);
    EXPECT_NE(runner->preview(), shown);
    EXPECT_EQ(mFrame->view()->rulePreview(), runner->preview());
}

TEST_F(MainFrameTest, view3DWithoutOpenGLSaysSoAndLeavesTheViewAlone) {
    // The offscreen platform has no OpenGL: the dock explains, and the
    // layout view's picture export and pop-up menu stay as they were.
    ASSERT_TRUE(openLayoutAndWait(*mFrame, kDemoLayout));
    mFrame->action(cmd::ViewView3D)->trigger();
    View3DDock* dock = mFrame->view3DDock();
    EXPECT_TRUE(dock->isVisible());
    EXPECT_TRUE(mFrame->action(cmd::ViewView3D)->isChecked());
    // No 3D view is made; the dock shows a label instead.
    EXPECT_EQ(dock->view3D(), nullptr);
    auto* label = qobject_cast<QLabel*>(dock->widget());
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->text().contains("OpenGL"));
    EXPECT_FALSE(dock->lookHereAction()->isVisible());
    EXPECT_FALSE(dock->isCurrent());
    // The layout view shows no camera marker.
    EXPECT_FALSE(mFrame->view()->cameraMarker().has_value());
    mFrame->action(cmd::ViewView3D)->trigger();
    EXPECT_FALSE(dock->isVisible());
    EXPECT_FALSE(mFrame->action(cmd::ViewView3D)->isChecked());
}

} // namespace

TEST_F(MainFrameTest, aLargeImportMovesThroughEveryStageAndCancelStopsItMidWay) {
    ASSERT_TRUE(openLayoutAndWait(*mFrame, kDemoLayout));
    LayoutDocument* doc = mFrame->editor().layout();
    const MapGenerator* map = mFrame->editor().map();
    const std::string demoMap = mFrame->editor().mapPath();

    // The stages in the order the work reports them, from its own thread.
    // While armed, the work waits at its ninth resampling report (about a
    // quarter of the way) until the dialog's Cancel has been clicked, so that
    // the click cannot come after resampling has already ended.
    auto order = std::make_shared<std::pair<std::mutex, QStringList>>();
    auto holdInResample = std::make_shared<std::atomic<bool>>(false);
    auto resampleReports = std::make_shared<std::atomic<int>>(0);
    BackgroundJob* job = mFrame->backgroundJob();
    job->setProgressHook([order, holdInResample, resampleReports, job](std::string_view stage) {
        {
            const std::lock_guard<std::mutex> lock(order->first);
            const QString name = QString::fromUtf8(stage.data(), qsizetype(stage.size()));
            // Repeats of the same stage are kept once, so "load, load, scale" is recorded as
            // "load, scale".
            if (order->second.isEmpty() || order->second.back() != name)
                order->second << name;
        }
        // Reports 1 to 8 go on; from the ninth the work waits until the job is cancelled. The
        // 20-second limit keeps the test from hanging if the click never comes.
        if (stage == "resample" && holdInResample->load() && ++*resampleReports > 8) {
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!job->isCancelled() && std::chrono::steady_clock::now() < giveUp)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const auto stages = [order] {
        const std::lock_guard<std::mutex> lock(order->first);
        // exchange empties the list, so the next import starts its own record.
        return std::exchange(order->second, {}).join(", ").toStdString();
    };
    // What the window shows: each stage's values and the dialog's label.
    // The modal dialog takes events while it updates, so the reports may
    // reach this handler out of order.
    std::map<QString, std::set<int>> values;
    QStringList labels;
    bool cancelInResample = false;
    QObject::connect(mFrame->backgroundJob(), &BackgroundJob::progress, mFrame.get(),
                     [&](int permille, const QString& stage) {
                         // A set per stage keeps each per-mille value once, in sorted order.
                         values[stage].insert(permille);
                         QProgressDialog* dialog = progressDialog(*mFrame);
                         if (dialog)
                             labels << dialog->labelText();
                         // Clicks once, at the first resampling report past 200 per mille, which
                         // is a fifth of the way; clearing the flag stops a second click.
                         if (dialog && cancelInResample && stage == "resample" && permille > 200) {
                             cancelInResample = false;
                             dialog->findChild<QPushButton*>()->click();
                         }
                     });
    // 32 cells across with the aspect kept: Y follows X although it says 0.
    const auto import = [&] {
        mPrompts->openNames << kDem;
        acceptNextDialog<ImportDialog>([](ImportDialog* dialog) {
            dialog->findChild<QLineEdit*>("control1006")->setText("32");
            dialog->findChild<QLineEdit*>("control1007")->setText("0");
        });
        mFrame->runCommand(cmd::FileImportMap);
        ASSERT_TRUE(waitForJob(*mFrame));
    };

    // Cancelled a fifth of the way through resampling: nothing after it
    // runs, and the layout open before comes back.
    cancelInResample = true;
    holdInResample->store(true);
    import();
    holdInResample->store(false);
    EXPECT_EQ(stages(), "load, scale, resample");
    // Resampling never reported 1000: it stopped before the end.
    EXPECT_EQ(values["resample"].count(1000), 0u);
    EXPECT_EQ(mPrompts->messages,
              QStringList{"Import of " + QFileInfo(kDem).absoluteFilePath() + " was cancelled"});
    EXPECT_EQ(mFrame->editor().layout(), doc);
    EXPECT_EQ(mFrame->editor().map(), map);
    EXPECT_EQ(mFrame->view()->document(), doc);
    EXPECT_EQ(mFrame->editor().mapPath(), demoMap);
    EXPECT_EQ(doc->objectCount(), 8);

    // Run to its end, the import goes through its stages in order, each
    // moving on, and the dialog names them.
    values.clear();
    mPrompts->messages.clear();
    import();
    EXPECT_TRUE(mPrompts->messages.isEmpty()) << mPrompts->messages.join("\n").toStdString();
    ASSERT_NE(mFrame->editor().map(), map);
    EXPECT_EQ(mFrame->editor().map()->settings().cellsX, 32);
    // 32 × 344 is 11008, and 11008 / 403 is about 27.3, so the expected count is 27.
    EXPECT_EQ(mFrame->editor().map()->settings().cellsY, 27); // 32 * 344 / 403
    EXPECT_EQ(stages(), "load, scale, resample, slope limit, preview");
    const std::set<int>& resample = values["resample"];
    // At least 20 distinct values; as the set is sorted, the first is the start and the last the
    // end.
    EXPECT_GE(resample.size(), 20u);
    EXPECT_EQ(*resample.begin(), 0);
    EXPECT_EQ(*resample.rbegin(), 1000);
    // The label names the file, the stage and its place among the steps.
    EXPECT_TRUE(labels.contains("Importing jacksboro_fault_dem.tif: resampling onto land nodes "
                                "(step 5 of 7)"))
        << labels.join("\n").toStdString();
}
