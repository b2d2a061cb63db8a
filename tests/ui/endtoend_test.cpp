// The whole road through the window, the way a modder takes it: import an
// elevation map, draw shapes with the mouse, attach rules to them by double
// click in the rule pane, save the layout and export. The plug-in must equal
// what vekr-cli writes from the saved layout, and hold the textures and
// objects the rules place.

#include "ui/mainwindow.h"

#include "app/editor/editordocument.h"
#include "app/editor/rulepreviewrunner.h"
#include "base/logsink.h"
#include "generator/mapgenerator.h"
#include "layout/editing/tool.h"
#include "layout/model/layoutdocument.h"
#include "layout/model/layoutshape.h"
#include "rules/ruleset.h"
#include "ui/commandids.h"
#include "ui/dialogs.h"
#include "ui/layoutview.h"
#include "ui/layoutviewcontroller.h"
#include "ui/rulepane.h"
#include "ui/startpage.h"
#include "ui/userprompts.h"

#include "../support/commandrun.h"
#include "../support/tempfolder.h"
#include "waitforjob.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace {

const QString kDem = QStringLiteral(VEKR_TEST_DATA "/dem/jacksboro_fault_dem.tif");

struct Prompts : UserPrompts {
    QStringList openNames;
    QStringList saveNames;
    QStringList messages;
    QString openFileName(QWidget*, const QString&, const QString&) override {
        return openNames.isEmpty() ? QString() : openNames.takeFirst();
    }
    QString saveFileName(QWidget*, const QString&, const QString&, const QString&,
                         const QString&) override {
        return saveNames.isEmpty() ? QString() : saveNames.takeFirst();
    }
    Answer askSave(QWidget*, const QString&) override { return Answer::No; }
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
            // The timer's copy of the poll is the last owner of it now.
            *poll = nullptr;
        } else {
            QTimer::singleShot(10, *poll);
        }
    };
    QTimer::singleShot(0, *poll);
}

/// What a plug-in holds, read from its bytes: the land texture IDs, how
/// many lands carry a texture other than the default, and every object
/// reference's ID.
struct PluginContents {
    std::set<std::string> textures;
    int texturedLands = 0;
    std::multiset<std::string> references;
};

uint32_t u32(const char* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

PluginContents decode(const std::string& bytes) {
    PluginContents out;
    std::size_t at = 0;
    while (at + 16 <= bytes.size()) {
        const std::string tag = bytes.substr(at, 4);
        const std::size_t end = at + 16 + u32(&bytes[at + 4]);
        EXPECT_LE(end, bytes.size());
        std::size_t sub = at + 16;
        while (sub + 8 <= end) {
            const std::string subTag = bytes.substr(sub, 4);
            const std::size_t size = u32(&bytes[sub + 4]);
            const char* data = &bytes[sub + 8];
            if (tag == "LTEX" && subTag == "NAME")
                out.textures.insert(std::string(data, strnlen(data, size)));
            if (tag == "LAND" && subTag == "VTEX") {
                bool painted = false;
                for (std::size_t i = 0; i + 1 < size; i += 2)
                    painted |= data[i] != 0 || data[i + 1] != 0;
                out.texturedLands += painted;
            }
            if (tag == "CELL" && subTag == "NAME" && sub > at + 16 &&
                bytes.compare(sub - 12, 4, "FRMR") == 0)
                out.references.insert(std::string(data, strnlen(data, size)));
            sub += 8 + size;
        }
        at = end;
    }
    return out;
}

class EndToEndTest : public TempFolderTest {
protected:
    EndToEndTest() : TempFolderTest("vekr-endtoend-") {}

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
    }
    void TearDown() override {
        mFrame.reset();
        TempFolderTest::TearDown();
    }

    LayoutView& view() { return *mFrame->view(); }
    void send(QEvent::Type type, QPoint layout, Qt::MouseButtons buttons) {
        const QPointF d = view().mapping().toDevice(QPointF(layout.x() + 0.5, layout.y() + 0.5));
        const QPointF p(std::floor(d.x()), std::floor(d.y()));
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent e(type, p, view().viewport()->mapToGlobal(p), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(view().viewport(), &e);
    }
    void drag(QPoint from, QPoint to) {
        send(QEvent::MouseButtonPress, from, Qt::LeftButton);
        for (int i = 1; i <= 4; ++i)
            send(QEvent::MouseMove, from + (to - from) * i / 4, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, to, Qt::NoButton);
    }
    void click(QPoint p) {
        send(QEvent::MouseButtonPress, p, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, p, Qt::NoButton);
    }
    void doubleClick(QPoint p) {
        click(p);
        send(QEvent::MouseButtonDblClick, p, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, p, Qt::NoButton);
    }
    /// Double clicks the rule pane's top-level item named name.
    void attach(const QString& name) {
        QTreeWidget* tree = mFrame->rulePane()->tree();
        const auto found = tree->findItems(name, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << name.toStdString();
        tree->scrollToItem(found[0]);
        const QPoint at = tree->visualItemRect(found[0]).center();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
    }

    std::unique_ptr<MainWindow> mFrame;
    Prompts* mPrompts = nullptr;
};

} // namespace

TEST_F(EndToEndTest, aLayoutDrawnWithTheMouseExportsWhatTheCommandLineExportsFromItsFile) {
    mPrompts->openNames << kDem;
    acceptNextDialog<ImportDialog>();
    mFrame->runCommand(cmd::FileImportMapEmpty);
    ASSERT_TRUE(waitForJob(*mFrame));
    ASSERT_TRUE(mFrame->editor().hasLayout());
    ASSERT_EQ(view().pageSize(), QSize(447, 319));
    LayoutDocument& doc = *mFrame->editor().layout();

    // A rectangle over the west of the map and a triangle over the east,
    // both attached to the textures by slope with one double click, then
    // the triangle alone to the rocks.
    mFrame->runCommand(cmd::DrawRect);
    drag({-200, 140}, {-20, -140});
    ASSERT_EQ(doc.objectCount(), 1);
    LayoutShape* west = doc.objects()[0].get();

    mFrame->runCommand(cmd::DrawPolygon);
    click({20, 140});
    click({210, 140});
    click({210, -140});
    doubleClick({20, -140});
    ASSERT_EQ(doc.objectCount(), 2);
    LayoutShape* east = doc.objects()[1].get();
    EXPECT_EQ(view().selection(), std::vector<LayoutShape*>{east});

    mFrame->runCommand(cmd::EditSelectAll);
    ASSERT_EQ(view().selection().size(), 2u);
    attach("Grass and rock by slope");
    EXPECT_EQ(west->ruleName(), "Grass and rock by slope");
    EXPECT_EQ(east->ruleName(), "Grass and rock by slope");
    view().select(east);
    attach("Rocks on slopes");
    EXPECT_EQ(west->ruleName(), "Grass and rock by slope");
    EXPECT_EQ(east->ruleName(), "Rocks on slopes");
    EXPECT_EQ(east->ruleIndex(), mFrame->editor().map()->rules()->findRule("Rocks on slopes"));
    EXPECT_TRUE(doc.isModified());

    const std::string layout = path("drawn.lay");
    mPrompts->saveNames << QString::fromStdString(layout);
    mFrame->runCommand(cmd::FileSaveAs);
    ASSERT_TRUE(fs::exists(layout)) << mPrompts->messages.join("\n").toStdString();

    const std::string windowEsp = path("window.esp");
    mPrompts->saveNames << QString::fromStdString(windowEsp);
    acceptNextDialog<ExportDialog>();
    mFrame->runCommand(cmd::FileExportMap);
    ASSERT_TRUE(waitForJob(*mFrame));
    ASSERT_TRUE(fs::exists(windowEsp)) << mPrompts->messages.join("\n").toStdString();

    // The saved layout names the map by its own path, so the command line
    // finds it from anywhere.
    const std::string cliEsp = path("cli.esp");
    std::string output;
    ASSERT_EQ(
        run(std::string("'") + VEKR_CLI + "' export '" + layout + "' -o '" + cliEsp + "'", output),
        0)
        << output;
    const std::string fromWindow = read(windowEsp);
    EXPECT_TRUE(fromWindow == read(cliEsp));

    const PluginContents contents = decode(fromWindow);
    EXPECT_EQ(contents.textures, (std::set<std::string>{"AI_Grass", "Rock_Brown"}));
    EXPECT_GT(contents.texturedLands, 0);
    EXPECT_GT(contents.references.size(), 0u);
    EXPECT_EQ(contents.references.count("terrain_rock_ai_01"), contents.references.size());
}

// The first round of a newcomer, by keys and mouse alone: from the start
// page, Import a map (keyboard), draw two shapes (toolbar and mouse),
// attach a rule to each (double click), turn on Rule Preview (toolbar),
// export (Ctrl+E), and read the summary. Each step shows its result.
TEST_F(EndToEndTest, theFirstRoundFromTheStartPageByKeysAndMouse) {
    mFrame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(mFrame.get()));
    StartPage* page = mFrame->startPage();
    ASSERT_TRUE(page->isVisible());
    page->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), page->importButton());

    mPrompts->openNames << kDem;
    acceptNextDialog<ImportDialog>();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    ASSERT_TRUE(waitForJob(*mFrame));
    ASSERT_TRUE(mFrame->editor().hasLayout());
    EXPECT_FALSE(page->isVisible());
    EXPECT_TRUE(view().isVisible());
    EXPECT_EQ(view().pageSize(), QSize(447, 319));
    EXPECT_EQ(mFrame->windowTitle(), "jacksboro_fault_dem.tif (new layout)[*] - Vekr");
    EXPECT_TRUE(mFrame->shownLogText().contains("Imported jacksboro_fault_dem.tif: 403 \u00d7 344"))
        << mFrame->shownLogText().toStdString();
    LayoutDocument& doc = *mFrame->editor().layout();

    auto* network = mFrame->findChild<QToolBar*>(QStringLiteral("Network"));
    auto* standard = mFrame->findChild<QToolBar*>(QStringLiteral("Standard"));
    ASSERT_NE(network, nullptr);
    ASSERT_NE(standard, nullptr);
    const struct {
        int command;
        QPoint from, to;
        const char* rule;
    } shapes[] = {
        {cmd::DrawRect, {-200, 140}, {-20, -140}, "Grass and rock by slope"},
        {cmd::DrawEllipse, {20, 140}, {210, -140}, "Rocks on slopes"},
    };
    for (const auto& s : shapes) {
        SCOPED_TRACE(s.rule);
        QTest::mouseClick(network->widgetForAction(mFrame->action(s.command)), Qt::LeftButton);
        EXPECT_TRUE(mFrame->action(s.command)->isChecked());
        EXPECT_FALSE(mFrame->toolText().isEmpty());
        const int before = doc.objectCount();
        drag(s.from, s.to);
        ASSERT_EQ(doc.objectCount(), before + 1);
        LayoutShape* shape = doc.objects().back().get();
        EXPECT_EQ(view().selection(), std::vector<LayoutShape*>{shape});
        // The toolbar shows the tool still in hand.
        EXPECT_TRUE(
            mFrame->action(LayoutViewController::commandOfTool(Tool::currentId()))->isChecked());
        attach(QString::fromLatin1(s.rule));
        EXPECT_EQ(shape->ruleName(), s.rule);
        EXPECT_TRUE(mFrame->shownLogText().contains(
            QStringLiteral("Attached the rule \"%1\" to 1 shape.").arg(QLatin1String(s.rule))))
            << mFrame->shownLogText().toStdString();
    }

    QTest::mouseClick(standard->widgetForAction(mFrame->action(cmd::ViewRulePreview)),
                      Qt::LeftButton);
    ASSERT_TRUE(mFrame->previewRunner()->waitUntilIdle(20000));
    EXPECT_TRUE(mFrame->action(cmd::ViewRulePreview)->isChecked());
    EXPECT_NE(view().rulePreview(), nullptr);

    const std::string esp = path("first.esp");
    mPrompts->saveNames << QString::fromStdString(esp);
    acceptNextDialog<ExportDialog>();
    mFrame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(mFrame.get()));
    view().setFocus();
    QTest::keyClick(&view(), Qt::Key_E, Qt::ControlModifier);
    ASSERT_TRUE(waitForJob(*mFrame));
    ASSERT_TRUE(fs::exists(esp)) << mPrompts->messages.join("\n").toStdString();

    // The summary tells what the plug-in holds, in the result box, the log
    // and the status bar alike.
    const PluginContents contents = decode(read(esp));
    ASSERT_GT(contents.references.size(), 0u);
    const QString summary = mFrame->exportSummaryText();
    EXPECT_TRUE(summary.startsWith(
        QString::fromStdString("Exported " + esp + ": 7 \u00d7 5 cells from (0, 0) to (6, 4), ")))
        << summary.toStdString();
    EXPECT_TRUE(summary.contains(QStringLiteral("%1 textures").arg(contents.textures.size())));
    EXPECT_TRUE(summary.contains(QString::fromStdString(
        ", " + groupedNumber(static_cast<long long>(contents.references.size())) +
        " references to ")))
        << summary.toStdString();
    EXPECT_TRUE(summary.endsWith(QStringLiteral(" s.")));
    ASSERT_FALSE(mPrompts->messages.isEmpty());
    EXPECT_TRUE(mPrompts->messages.last().startsWith(QStringLiteral("Wrote ")));
    EXPECT_TRUE(mPrompts->messages.last().contains(
        QStringLiteral("%1 textures").arg(contents.textures.size())));
    EXPECT_TRUE(mFrame->shownLogText().endsWith(summary)) << mFrame->shownLogText().toStdString();
    EXPECT_EQ(mFrame->statusText(), summary);
}
