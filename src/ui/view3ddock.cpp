#include "ui/view3ddock.h"

#include "gamedata/gamedata.h"
#include "gamedata/gamepaths.h"
#include "gamedata/openmwconfig.h"
#include "heightgrid/heightgrid.h"
#include "layout/rules/rulepreview.h"
#include "layout/view3d/landtexturelibrary.h"
#include "layout/view3d/scenecontent.h"
#include "ui/view3dwidget.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QOpenGLContext>
#include <QSaveFile>
#include <QSurfaceFormat>
#include <QThreadPool>

#include <utility>

View3DDock::View3DDock(EditorDocument* editor, RulePreviewRunner* runner, LayoutView* view,
                       QWidget* parent)
    : QDockWidget(tr("3D View"), parent), mEditor(editor), mRunner(runner), mView(view),
      mLookHere(new QAction(tr("Look Here in 3D"), this)) {
    setObjectName(QStringLiteral("view3DDock"));
    mLookHere->setVisible(false);
    connect(mLookHere, &QAction::triggered, this, [this] {
        if (mView)
            lookAt(mView->contextPoint());
    });
    connect(mRunner, &RulePreviewRunner::previewChanged, this, &View3DDock::refresh);
    connect(this, &QDockWidget::visibilityChanged, this, &View3DDock::shown);
    // The menus take the focus for a while; what had it before stays current.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now == mWidget)
            mCurrent = true;
        else if (now && !qobject_cast<QMenuBar*>(now) && !qobject_cast<QMenu*>(now))
            mCurrent = false;
    });
}

View3DDock::~View3DDock() {
    // Hiding and the loss of focus as the dock goes must not reach it.
    QObject::disconnect(qApp, nullptr, this, nullptr);
    disconnect(this, nullptr, this, nullptr);
    mWidget = nullptr;
}

bool View3DDock::openGLAvailable() {
    static const bool available = [] {
        QSurfaceFormat format;
        format.setVersion(3, 3);
        format.setProfile(QSurfaceFormat::CoreProfile);
        QOpenGLContext context;
        context.setFormat(format);
        if (!context.create())
            return false;
        const QSurfaceFormat got = context.format();
        return context.isOpenGLES() ||
               std::pair(got.majorVersion(), got.minorVersion()) >= std::pair(3, 3);
    }();
    return available;
}

void View3DDock::shown(bool visible) {
    // The OpenGL widget is made when first needed, and only where OpenGL
    // works: a window holding one draws through OpenGL as a whole.
    if (visible && !mWidget && !widget()) {
        if (openGLAvailable()) {
            mWidget = new View3DWidget(this);
            connect(mWidget, &View3DWidget::cameraChanged, this, &View3DDock::showCamera);
            setWidget(mWidget);
        } else {
            auto* label = new QLabel(
                tr("The 3D view needs OpenGL 3.3, which this display does not offer."), this);
            label->setWordWrap(true);
            label->setAlignment(Qt::AlignCenter);
            setWidget(label);
        }
    }
    mLookHere->setVisible(visible && mWidget);
    if (visible)
        refresh();
    showCamera();
}

bool View3DDock::lookAt(QPointF layoutPoint) {
    if (!mView || !mWidget || !isVisible())
        return false;
    const QPointF game = mView->layoutToGame(layoutPoint);
    mWidget->lookAt(game.x(), game.y());
    return true;
}

void View3DDock::refresh() {
    if (!isVisible() || !mEditor || !mRunner || !mWidget)
        return;
    const std::shared_ptr<const HeightGrid> grid =
        mEditor->hasLayout() ? mEditor->sharedHeightGrid() : nullptr;
    const std::shared_ptr<const RulePreview> preview = mRunner->preview();
    // The pictures of the preview's textures read so far; those not looked
    // up yet are read on the worker thread and shown when they are there.
    std::vector<QImage> images;
    if (preview && !preview->textureFiles.empty()) {
        bool unknown = false;
        images = library().cached(preview->textureFiles, &unknown);
        if (unknown)
            loadTextures(preview->textureFiles);
        const size_t found = size_t(std::count_if(images.begin(), images.end(),
                                                  [](const QImage& i) { return !i.isNull(); }));
        reportTextures(found, preview->textures.size(), unknown);
    }
    const SceneContent content = SceneContent::build(grid, preview, images);
    // The same map, preview and textures: nothing to take again.
    if (content.land == mWidget->content().land &&
        content.previewSerial == mWidget->content().previewSerial &&
        content.landTextures.size() == mWidget->content().landTextures.size())
        return;
    mWidget->setContent(content);
    showCamera();
}

void View3DDock::setGameData(const GameData& data) {
    mLibrary = std::make_shared<LandTextureLibrary>(data);
    mTextureStatus.clear();
    mTextureProblemsTold = 0;
    mLoadingTextures = false;
    if (mWidget)
        mWidget->setContent(SceneContent());
    refresh();
}

LandTextureLibrary& View3DDock::library() {
    if (!mLibrary)
        mLibrary = std::make_shared<LandTextureLibrary>(findOpenMWConfig(
            GamePaths::standard(QCoreApplication::applicationDirPath().toStdString())));
    return *mLibrary;
}

void View3DDock::loadTextures(const std::vector<std::string>& files) {
    if (mLoadingTextures)
        return; // the refresh after the load looks again
    mLoadingTextures = true;
    // The library stays alive with the work, whatever becomes of the dock;
    // the dock hears of the end on the window's thread, if it is still there.
    std::shared_ptr<LandTextureLibrary> library = mLibrary;
    QPointer<View3DDock> dock(this);
    QThreadPool::globalInstance()->start([library, files, dock] {
        library->load(files);
        QMetaObject::invokeMethod(qApp, [library, dock] {
            if (!dock || dock->mLibrary != library)
                return;
            dock->mLoadingTextures = false;
            dock->refresh();
        });
    });
}

void View3DDock::reportTextures(size_t found, size_t total, bool loading) {
    // Said once the textures are read, not while they are.
    if (loading)
        return;
    const QString status = mLibrary->gameData().dataFolders.empty()
                               ? tr("Textures: no game data found, so the legend's colours show")
                               : tr("Textures: %1 of %2 from the game data").arg(found).arg(total);
    // Why textures were left out, each reason once: the configuration's
    // errors and the textures not found or not read.
    QStringList details;
    std::vector<std::string> problems;
    for (const GameDataProblem& problem : mLibrary->gameData().problems)
        if (problem.error)
            problems.push_back(problem.text());
    for (const std::string& problem : mLibrary->problems())
        problems.push_back(problem);
    for (size_t k = mTextureProblemsTold; k < problems.size(); ++k)
        details << QString::fromStdString(problems[k]);
    mTextureProblemsTold = problems.size();
    if (status == mTextureStatus && details.isEmpty())
        return;
    mTextureStatus = status;
    emit textureStatusChanged(status, details);
}

void View3DDock::showCamera() {
    if (!mView)
        return;
    if (!isVisible() || !mWidget || !mWidget->content().land) {
        mView->setCameraMarker(std::nullopt);
        return;
    }
    const QVector3D eye = mWidget->camera().eye();
    mView->setCameraMarker(QPointF(eye.x(), eye.y()), mWidget->camera().yaw());
}

bool View3DDock::isCurrent() const {
    return isVisible() && mWidget && (mCurrent || mWidget->hasFocus());
}

bool View3DDock::savePicture(const QString& path, QString* error) const {
    const QImage image = mWidget ? mWidget->grabFramebuffer() : QImage();
    if (image.isNull()) {
        if (error)
            *error =
                tr("The 3D view has no picture to save: %1")
                    .arg(!mWidget || mWidget->errorString().isEmpty() ? tr("nothing drawn yet.")
                                                                      : mWidget->errorString());
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG") || !file.commit()) {
        if (error)
            *error = tr("Cannot write %1: %2").arg(QFileInfo(path).fileName(), file.errorString());
        return false;
    }
    return true;
}
