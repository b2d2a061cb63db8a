// View > 3D View in the window, drawn on OpenGL: the dock follows the rule
// preview, moves its camera to where Look Here in 3D or a double click on
// the map where there is no shape asked for, shows the camera in the layout
// view, exports its picture when it is current, shows the land textures the
// game data has and says how many, and never changes the layout.

#include "app/editor/rulepreviewrunner.h"
#include "gamedata/gamedata.h"
#include "heightgrid/heightgrid.h"
#include "layout/model/layoutdocument.h"
#include "layout/rules/rulepreview.h"
#include "layout/view3d/landtexturelibrary.h"
#include "support/tempfolder.h"
#include "support/texturefixtures.h"
#include "ui/commandids.h"
#include "ui/layoutview.h"
#include "ui/mainwindow.h"
#include "ui/userprompts.h"
#include "ui/view3ddock.h"
#include "ui/view3dwidget.h"
#include "waitforjob.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QImage>
#include <QTest>

#include <cmath>

namespace {

struct PicturePrompts : UserPrompts {
    QString savePath;
    QStringList messages;
    QString saveFileName(QWidget*, const QString&, const QString&, const QString&,
                         const QString&) override {
        return savePath;
    }
    void message(QWidget*, QMessageBox::Icon, const QString& text) override { messages << text; }
};

class View3DDockTest : public TempFolderTest {
protected:
    View3DDockTest() : TempFolderTest("vekr-view3d-") {}
};

TEST_F(View3DDockTest, followsThePreviewAndOnlyLooks) {
    if (!View3DDock::openGLAvailable())
        GTEST_SKIP() << "No OpenGL 3.3 context here.";
    MainWindow frame(VEKR_DATA_DIR);
    auto prompts = std::make_unique<PicturePrompts>();
    PicturePrompts* answers = prompts.get();
    frame.setPrompts(std::move(prompts));
    frame.resize(1200, 800);
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    ASSERT_TRUE(openLayoutAndWait(frame, QStringLiteral(VEKR_DATA_DIR "/sample/demo.lay")));
    LayoutDocument& doc = *frame.editor().layout();
    const int steps = doc.history().undoCount();

    frame.action(cmd::ViewRulePreview)->trigger();
    ASSERT_TRUE(frame.previewRunner()->waitUntilIdle(30000));
    frame.action(cmd::ViewView3D)->trigger();
    View3DDock* dock = frame.view3DDock();
    ASSERT_TRUE(dock->isVisible());
    View3DWidget* view = dock->view3D();
    ASSERT_NE(view, nullptr);
    const std::shared_ptr<const RulePreview> preview = frame.previewRunner()->preview();
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(view->content().previewSerial, preview->serial);
    EXPECT_EQ(view->content().boxes.size(), preview->objects.size());
    EXPECT_EQ(view->content().land,
              preview->land ? preview->land : frame.editor().sharedHeightGrid());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->rendererName().isEmpty(); }, 10000));

    // A new preview reaches the 3D view without reopening it.
    frame.previewRunner()->runNow();
    ASSERT_TRUE(frame.previewRunner()->waitUntilIdle(30000));
    EXPECT_EQ(view->content().previewSerial, frame.previewRunner()->preview()->serial);
    EXPECT_NE(view->content().previewSerial, preview->serial);

    // Look Here in 3D at the middle of the page: the camera looks at its node
    // and the layout view shows where the camera is.
    EXPECT_TRUE(dock->lookHereAction()->isVisible());
    dock->lookHereAction()->trigger();
    const QPointF middle = frame.view()->layoutToGame(QPointF(0.0, 0.0));
    EXPECT_NEAR(view->camera().target().x(), middle.x(), 0.5);
    EXPECT_NEAR(view->camera().target().y(), middle.y(), 0.5);
    ASSERT_TRUE(frame.view()->cameraMarker().has_value());
    EXPECT_NEAR(frame.view()->cameraMarker()->x(), view->camera().eye().x(), 0.5);

    // A double click on the map where there is no shape looks there too.
    LayoutView* layoutView = frame.view();
    auto emptySpot = [&](QPoint avoid) {
        const QSize page(doc.pageWidth(), doc.pageHeight());
        for (int y = 10; y < layoutView->viewport()->height(); y += 10) {
            for (int x = 10; x < layoutView->viewport()->width(); x += 10) {
                const QPointF layout = layoutView->screenToLayout(QPointF(x, y));
                if (std::abs(layout.x()) < page.width() / 2 - 2 &&
                    std::abs(layout.y()) < page.height() / 2 - 2 &&
                    !doc.objectAt(layout.toPoint()) &&
                    (QPoint(x, y) - avoid).manhattanLength() > 100)
                    return QPoint(x, y);
            }
        }
        ADD_FAILURE() << "no spot of the map without a shape in sight";
        return QPoint();
    };
    const QPoint spot = emptySpot(layoutView->layoutToScreen(QPointF(0.0, 0.0)).toPoint());
    QTest::mouseDClick(layoutView->viewport(), Qt::LeftButton, {}, spot);
    const QPointF looked = layoutView->layoutToGame(layoutView->screenToLayout(QPointF(spot)));
    EXPECT_NEAR(view->camera().target().x(), looked.x(), 0.5);
    EXPECT_NEAR(view->camera().target().y(), looked.y(), 0.5);
    EXPECT_TRUE(layoutView->selection().empty());

    // Flying and zooming move the camera, not the layout.
    frame.activateWindow();
    view->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->hasFocus(); }, 5000));
    const QVector3D eye = view->camera().eye();
    QTest::keyClick(view, Qt::Key_W);
    QTest::keyClick(view, Qt::Key_D);
    EXPECT_GT((view->camera().eye() - eye).length(), 1.0f);

    // Export Picture with the 3D view current saves what it shows.
    answers->savePath = QString::fromStdString(path("view.png"));
    frame.runCommand(cmd::FileExportPicture);
    const QImage saved(answers->savePath);
    ASSERT_FALSE(saved.isNull()) << answers->messages.join('\n').toStdString();
    EXPECT_EQ(saved.size(), view->size() * view->devicePixelRatio());

    EXPECT_EQ(doc.history().undoCount(), steps);
    EXPECT_FALSE(frame.isWindowModified());

    // Game data holding the first of the preview's textures, as a loose
    // DDS: read on a worker thread, then shown, and the window says how
    // many of the textures it found.
    const std::shared_ptr<const RulePreview> shown = frame.previewRunner()->preview();
    ASSERT_GE(shown->textureFiles.size(), 2u);
    using namespace texturefixtures;
    const std::string file = shown->textureFiles[0];
    const std::filesystem::path data = mDir / "Data Files";
    writeBytes(data / "Textures" / (file.substr(0, file.rfind('.')) + ".dds"),
               ddsBytes(4, 4, {"DXT1"}, dxt1Uniform(4, 4, 0xF800)));
    GameData game;
    game.dataFolders = {{data, {}}};
    dock->setGameData(game);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dock->isLoadingTextures(); }, 10000));
    const QString status =
        QStringLiteral("Textures: 1 of %1 from the game data").arg(shown->textures.size());
    EXPECT_EQ(dock->textureStatus(), status);
    EXPECT_TRUE(frame.logText().contains(status)) << frame.logText().toStdString();
    ASSERT_EQ(view->content().landTextures.size(), 1u);
    EXPECT_EQ(view->content().landTextures[0].pixelColor(0, 0), QColor(255, 0, 0));
    EXPECT_EQ(doc.history().undoCount(), steps);

    // Closed, the camera leaves the layout view.
    frame.action(cmd::ViewView3D)->trigger();
    EXPECT_FALSE(dock->isVisible());
    EXPECT_FALSE(frame.view()->cameraMarker().has_value());
    // and a double click on the map no longer moves it.
    const QVector3D target = view->camera().target();
    QTest::mouseDClick(layoutView->viewport(), Qt::LeftButton, {}, emptySpot(spot));
    EXPECT_EQ(view->camera().target(), target);
}

} // namespace
