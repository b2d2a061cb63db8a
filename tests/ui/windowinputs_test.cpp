// The window as a newcomer meets it: the start page, the keys and mouse
// gestures map editors share (save as, close, exit, zoom, wheel, pan), the
// toolbar following the tool, the layout's name before it is saved and the
// log's levels.

#include "ui/mainwindow.h"

#include "layout/editing/tool.h"
#include "layout/model/layoutdocument.h"
#include "layout/model/undohistory.h"
#include "ui/commandids.h"
#include "ui/dialogs.h"
#include "ui/layoutview.h"
#include "ui/layoutviewcontroller.h"
#include "ui/quickstartdialog.h"
#include "ui/startpage.h"
#include "ui/userprompts.h"

#include "../support/tempfolder.h"
#include "waitforjob.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QWheelEvent>

#include <cmath>
#include <filesystem>
#include <functional>

namespace fs = std::filesystem;

namespace {

const QString kDem = QStringLiteral(VEKR_TEST_DATA "/dem/jacksboro_fault_dem.tif");
const QString kDemoLayout = QStringLiteral(VEKR_DATA_DIR "/sample/demo.lay");

struct Prompts : UserPrompts {
    QStringList openNames;
    QStringList saveNames;
    QStringList messages;
    QStringList saveQuestions;
    QString openFileName(QWidget*, const QString&, const QString&) override {
        return openNames.isEmpty() ? QString() : openNames.takeFirst();
    }
    QString saveFileName(QWidget*, const QString&, const QString&, const QString&,
                         const QString&) override {
        return saveNames.isEmpty() ? QString() : saveNames.takeFirst();
    }
    Answer askSave(QWidget*, const QString& name) override {
        saveQuestions << name;
        return Answer::No;
    }
    void message(QWidget*, QMessageBox::Icon, const QString& text) override { messages << text; }
    bool exportDone(QWidget*, const QString& text) override {
        messages << text;
        return false;
    }
};

/// Accepts the next modal dialog of type T as a user pressing OK does.
template <typename T> void acceptNextDialog() {
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [poll] {
        if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
            dialog->accept();
            *poll = nullptr;
        } else {
            QTimer::singleShot(10, *poll);
        }
    };
    QTimer::singleShot(0, *poll);
}

class WindowInputsTest : public TempFolderTest {
protected:
    WindowInputsTest() : TempFolderTest("vekr-inputs-") {}

    void SetUp() override {
        TempFolderTest::SetUp();
        Tool::setCurrent(Tool::SelectId);
        mFrame = std::make_unique<MainWindow>(VEKR_DATA_DIR);
        auto prompts = std::make_unique<Prompts>();
        mPrompts = prompts.get();
        mFrame->setPrompts(std::move(prompts));
        mFrame->resize(1200, 800);
        mFrame->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(mFrame.get()));
        mFrame->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(mFrame.get()));
    }
    void TearDown() override {
        mFrame.reset();
        TempFolderTest::TearDown();
    }

    LayoutView& view() { return *mFrame->view(); }
    QWidget* port() { return view().viewport(); }
    /// The layout point under a viewport pixel.
    QPointF under(QPoint pixel) { return view().screenToLayout(QPointF(pixel)); }

    void openDemo() {
        ASSERT_TRUE(openLayoutAndWait(*mFrame, kDemoLayout));
        // The progress dialog has come and gone.
        mFrame->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(mFrame.get()));
        view().setFocus();
    }
    void mouse(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QMouseEvent e(type, QPointF(at), port()->mapToGlobal(QPointF(at)), button, held, modifiers);
        QApplication::sendEvent(port(), &e);
    }
    void wheel(QPoint at, int delta, Qt::KeyboardModifiers modifiers) {
        QWheelEvent e(QPointF(at), port()->mapToGlobal(QPointF(at)), QPoint(), QPoint(0, delta),
                      Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(port(), &e);
    }
    void key(QEvent::Type type, int k) {
        QKeyEvent e(type, k, Qt::NoModifier);
        QApplication::sendEvent(&view(), &e);
    }
    /// Zooms in a few steps so that the page is larger than the window and
    /// can be scrolled every way.
    void zoomInFar() {
        for (int i = 0; i < 4; ++i)
            mFrame->runCommand(cmd::ViewZoomInStep);
    }

    std::unique_ptr<MainWindow> mFrame;
    Prompts* mPrompts = nullptr;
};

} // namespace

TEST_F(WindowInputsTest, startPageOffersTheFirstStepsAndTheKeyboardReachesThem) {
    auto* stack = mFrame->findChild<QStackedWidget*>();
    ASSERT_NE(stack, nullptr);
    StartPage* page = mFrame->startPage();
    EXPECT_EQ(stack->currentWidget(), page);
    EXPECT_TRUE(page->importButton()->isVisible());
    EXPECT_TRUE(page->openButton()->isVisible());
    EXPECT_TRUE(page->sampleButton()->isVisible());
    EXPECT_EQ(page->importButton()->focusPolicy() & Qt::TabFocus, Qt::TabFocus);

    // Tab from Import reaches Open, then the sample; Space presses it.
    page->importButton()->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), page->openButton());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), page->sampleButton());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    ASSERT_TRUE(waitForJob(*mFrame));
    ASSERT_TRUE(mFrame->editor().hasLayout());
    EXPECT_NE(stack->currentWidget(), page);

    // Closed again, the page lists the layout as a recent one.
    ASSERT_TRUE(mFrame->closeLayout());
    EXPECT_EQ(stack->currentWidget(), page);
    ASSERT_FALSE(page->recentButtons().isEmpty());
    EXPECT_EQ(page->recentButtons().first()->toolTip(), QFileInfo(kDemoLayout).absoluteFilePath());
}

// Every accelerator of a map editor, beside the window's own, with its
// effect; and each tooltip names its key.
TEST_F(WindowInputsTest, mapEditorKeysDoWhatTheySay) {
    openDemo();
    const double fit = view().scale();
    const double step = ZoomableView::kStep;
    struct Case {
        const char* keys;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"Ctrl+=", [&] { EXPECT_NEAR(view().scale(), fit * step, 1e-9); }},
        {"Ctrl++", [&] { EXPECT_NEAR(view().scale(), fit * step * step, 1e-9); }},
        {"Ctrl+-", [&] { EXPECT_NEAR(view().scale(), fit * step, 1e-9); }},
        {"Ctrl+0", [&] { EXPECT_NEAR(view().scale(), fit, 1e-9); }},
        {"Ctrl+Shift+S",
         [&] {
             EXPECT_TRUE(fs::exists(path("saved.lay")));
             EXPECT_EQ(mFrame->windowTitle(), "saved.lay[*] - Vekr");
         }},
        {"Ctrl+W", [&] { EXPECT_FALSE(mFrame->editor().hasLayout()); }},
        {"Ctrl+Q", [&] { EXPECT_FALSE(mFrame->isVisible()); }},
    };
    mPrompts->saveNames << QString::fromStdString(path("saved.lay"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        const QKeySequence keys(QString::fromLatin1(c.keys));
        if (mFrame->editor().hasLayout())
            view().setFocus();
        QTest::keySequence(QApplication::focusWidget() ? QApplication::focusWidget()
                                                       : static_cast<QWidget*>(mFrame.get()),
                           keys);
        c.check();
    }
    for (int id : {cmd::FileSaveAs, cmd::FileClose, cmd::AppExit, cmd::ViewZoomInStep,
                   cmd::ViewZoomOutStep, cmd::ViewZoomFit, cmd::FileSave, cmd::EditUndo}) {
        QAction* a = mFrame->action(id);
        EXPECT_TRUE(a->toolTip().endsWith(
            QStringLiteral("(%1)").arg(a->shortcut().toString(QKeySequence::NativeText))))
            << a->toolTip().toStdString();
    }
}

// Ctrl+wheel zooms about the mouse (the layout point under it stays under
// it); the wheel alone scrolls and keeps the scale.
TEST_F(WindowInputsTest, ctrlWheelZoomsAboutTheMouseAndThePlainWheelScrolls) {
    openDemo();
    zoomInFar();
    const QPoint at(port()->width() / 3, port()->height() / 4);
    const double scale = view().scale();
    const QPointF before = under(at);
    wheel(at, 120, Qt::ControlModifier);
    EXPECT_NEAR(view().scale(), scale * ZoomableView::kStep, 1e-9);
    EXPECT_NEAR(under(at).x(), before.x(), 1.0);
    EXPECT_NEAR(under(at).y(), before.y(), 1.0);
    wheel(at, -120, Qt::ControlModifier);
    EXPECT_NEAR(view().scale(), scale, 1e-9);

    const QPointF unscrolled = under(at);
    wheel(at, -120, Qt::NoModifier);
    EXPECT_NEAR(view().scale(), scale, 1e-9);
    EXPECT_NE(under(at), unscrolled);
}

// The middle button, and the left one while Space is held, drag the page
// like a hand: the point grabbed stays under the mouse.
TEST_F(WindowInputsTest, middleDragAndSpaceDragPanThePage) {
    openDemo();
    zoomInFar();
    for (const bool space : {false, true}) {
        SCOPED_TRACE(space ? "Space+drag" : "middle drag");
        const int steps = int(mFrame->editor().layout()->history().undoSteps().size());
        const QPoint from(port()->width() / 2, port()->height() / 2);
        const QPoint to = from + QPoint(-60, -40);
        const QPointF grabbed = under(from);
        const Qt::MouseButton button = space ? Qt::LeftButton : Qt::MiddleButton;
        if (space)
            key(QEvent::KeyPress, Qt::Key_Space);
        mouse(QEvent::MouseButtonPress, from, button, button);
        EXPECT_TRUE(mFrame->viewTools()->isPanning());
        mouse(QEvent::MouseMove, (from + to) / 2, Qt::NoButton, button);
        mouse(QEvent::MouseMove, to, Qt::NoButton, button);
        mouse(QEvent::MouseButtonRelease, to, button, Qt::NoButton);
        if (space)
            key(QEvent::KeyRelease, Qt::Key_Space);
        EXPECT_FALSE(mFrame->viewTools()->isPanning());
        EXPECT_NEAR(under(to).x(), grabbed.x(), 1.0);
        EXPECT_NEAR(under(to).y(), grabbed.y(), 1.0);
        // Nothing was selected, moved or drawn.
        EXPECT_EQ(int(mFrame->editor().layout()->history().undoSteps().size()), steps);
        EXPECT_TRUE(view().selection().empty());
    }
}

// A zoom or a pan in the middle of drawing a box ends the box where the
// mouse last was, as one step; the rest of the gesture adds nothing, and
// one undo takes the box away.
TEST_F(WindowInputsTest, zoomOrPanMidDragEndsTheDragAsOneStep) {
    openDemo();
    LayoutDocument& doc = *mFrame->editor().layout();
    for (const bool pan : {false, true}) {
        SCOPED_TRACE(pan ? "middle button mid-drag" : "Ctrl+wheel mid-drag");
        const int shapes = doc.objectCount();
        const int steps = int(doc.history().undoSteps().size());
        mFrame->runCommand(cmd::DrawRect);
        const QPoint a(port()->width() / 3, port()->height() / 3);
        const QPoint b = a + QPoint(80, 60);
        mouse(QEvent::MouseButtonPress, a, Qt::LeftButton, Qt::LeftButton);
        mouse(QEvent::MouseMove, b, Qt::NoButton, Qt::LeftButton);
        if (pan) {
            mouse(QEvent::MouseButtonPress, b, Qt::MiddleButton, Qt::LeftButton | Qt::MiddleButton);
            mouse(QEvent::MouseMove, b + QPoint(10, 10), Qt::NoButton,
                  Qt::LeftButton | Qt::MiddleButton);
            mouse(QEvent::MouseButtonRelease, b + QPoint(10, 10), Qt::MiddleButton, Qt::LeftButton);
        } else {
            wheel(b, 120, Qt::ControlModifier);
        }
        EXPECT_EQ(doc.objectCount(), shapes + 1);
        EXPECT_EQ(int(doc.history().undoSteps().size()), steps + 1);
        mouse(QEvent::MouseMove, b + QPoint(30, 30), Qt::NoButton, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, b + QPoint(30, 30), Qt::LeftButton, Qt::NoButton);
        EXPECT_EQ(doc.objectCount(), shapes + 1);
        EXPECT_EQ(int(doc.history().undoSteps().size()), steps + 1);
        mFrame->runCommand(cmd::EditUndo);
        EXPECT_EQ(doc.objectCount(), shapes);
        mFrame->runCommand(cmd::CancelTool);
    }
}

// Whatever tool is current, the toolbar has its button checked and no
// other, and the status bar says what it does: after choosing it, after a
// shape is drawn with it and after Esc.
TEST_F(WindowInputsTest, toolbarAndStatusBarFollowTheCurrentTool) {
    openDemo();
    auto checkTool = [&] {
        const int command = LayoutViewController::commandOfTool(Tool::currentId());
        QAction* current = mFrame->action(command);
        ASSERT_NE(current, nullptr);
        EXPECT_TRUE(current->isChecked()) << current->text().toStdString();
        for (QAction* other : current->actionGroup()->actions())
            EXPECT_TRUE(other == current || !other->isChecked()) << other->text().toStdString();
        EXPECT_FALSE(mFrame->toolText().isEmpty());
    };
    const QPoint a(port()->width() / 3, port()->height() / 3);
    const QPoint b = a + QPoint(70, 50);
    for (int command : {cmd::DrawRect, cmd::DrawEllipse, cmd::DrawLine, cmd::DrawPolygon}) {
        SCOPED_TRACE(command);
        mFrame->runCommand(command);
        checkTool();
        EXPECT_EQ(Tool::currentId(), LayoutViewController::toolOfCommand(command));
        EXPECT_TRUE(mFrame->toolText().startsWith(mFrame->action(command)
                                                      ->text()
                                                      .remove(QLatin1Char('&'))
                                                      .section(QLatin1Char(' '), 0, 0)))
            << mFrame->toolText().toStdString();
        mouse(QEvent::MouseButtonPress, a, Qt::LeftButton, Qt::LeftButton);
        mouse(QEvent::MouseMove, b, Qt::NoButton, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, b, Qt::LeftButton, Qt::NoButton);
        if (command == cmd::DrawPolygon) {
            mouse(QEvent::MouseButtonPress, a + QPoint(0, 60), Qt::LeftButton, Qt::LeftButton);
            mouse(QEvent::MouseButtonRelease, a + QPoint(0, 60), Qt::LeftButton, Qt::NoButton);
            mouse(QEvent::MouseButtonDblClick, a + QPoint(0, 60), Qt::LeftButton, Qt::LeftButton);
            mouse(QEvent::MouseButtonRelease, a + QPoint(0, 60), Qt::LeftButton, Qt::NoButton);
        }
        checkTool();
        mFrame->runCommand(cmd::CancelTool);
        EXPECT_EQ(Tool::currentId(), Tool::SelectId);
        checkTool();
    }
}

// Until it is saved a new layout goes by its map's name, in the title and
// in the save prompt.
TEST_F(WindowInputsTest, aNewLayoutIsNamedAfterItsMapUntilSaved) {
    mPrompts->openNames << kDem;
    acceptNextDialog<ImportDialog>();
    mFrame->runCommand(cmd::FileImportMapEmpty);
    ASSERT_TRUE(waitForJob(*mFrame));
    ASSERT_TRUE(mFrame->editor().hasLayout());
    EXPECT_EQ(mFrame->windowTitle(), "jacksboro_fault_dem.tif (new layout)[*] - Vekr");
    mFrame->editor().layout()->setModified(true);
    ASSERT_TRUE(mFrame->closeLayout());
    EXPECT_EQ(mPrompts->saveQuestions, QStringList{"jacksboro_fault_dem.tif (new layout)"});
}

// The log speaks in sentences; the trace shows under View > Log Detail; the
// filter keeps warnings and errors alone; Copy takes what is shown.
TEST_F(WindowInputsTest, logShowsSentencesAndTheTraceOnlyInDetail) {
    mPrompts->openNames << kDem;
    acceptNextDialog<ImportDialog>();
    mFrame->runCommand(cmd::FileImportMapEmpty);
    ASSERT_TRUE(waitForJob(*mFrame));
    mFrame->appendLog(LogLevel::Warning, QStringLiteral("Warning: something odd"));
    mFrame->appendLog(LogLevel::Error, QStringLiteral("Error: something wrong"));

    const QString shown = mFrame->shownLogText();
    EXPECT_TRUE(shown.contains(QStringLiteral(
        "Imported jacksboro_fault_dem.tif: 403 \u00d7 344 samples \u2192 7 \u00d7 5 cells, "
        "heights 236 to 1,076 \u2192 ")))
        << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("DIM 403 x 344")));
    EXPECT_FALSE(shown.contains(QStringLiteral("In ID_FILE_IMPORT_MAP")));
    EXPECT_TRUE(mFrame->logText().contains(QStringLiteral("DIM 403 x 344")));

    mFrame->action(cmd::ViewLogDetail)->trigger();
    EXPECT_TRUE(mFrame->shownLogText().contains(QStringLiteral("DIM 403 x 344")));
    mFrame->action(cmd::ViewLogDetail)->trigger();
    EXPECT_FALSE(mFrame->shownLogText().contains(QStringLiteral("DIM 403 x 344")));

    mFrame->logFilter()->setCurrentIndex(1);
    EXPECT_EQ(mFrame->shownLogText(),
              QStringLiteral("Warning: something odd\nError: something wrong"));
    mFrame->logFilter()->setCurrentIndex(2);
    EXPECT_EQ(mFrame->shownLogText(), QStringLiteral("Error: something wrong"));
    mFrame->copyLog();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Error: something wrong"));
    mFrame->logFilter()->setCurrentIndex(0);
    EXPECT_TRUE(mFrame->shownLogText().contains(QStringLiteral("Imported ")));
}

// Help > Quick Start (F1) shows the road in five steps beside a picture of
// the window, from the program's own resources.
TEST_F(WindowInputsTest, quickStartShowsTheStepsWithAPicture) {
    QuickStartDialog quickStart(mFrame.get());
    auto* picture = quickStart.findChild<QLabel*>(QStringLiteral("quickStartPicture"));
    ASSERT_NE(picture, nullptr);
    EXPECT_GT(picture->pixmap().width(), 300);
    auto* steps = quickStart.findChild<QLabel*>(QStringLiteral("quickStartSteps"));
    ASSERT_NE(steps, nullptr);
    EXPECT_EQ(QuickStartDialog::steps().size(), 5);
    EXPECT_TRUE(steps->text().contains(QStringLiteral("Export")));
    EXPECT_EQ(mFrame->action(cmd::HelpQuickStart)->shortcut(), QKeySequence(Qt::Key_F1));
}
