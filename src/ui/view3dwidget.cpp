/*
 * Shows a SceneContent in an OpenGL 3.3 core-profile widget and moves a Camera3D in response to
 * mouse, wheel and key input. Content and camera live here. The View3DRenderer gets the content
 * only inside paintGL, where the widget's context is current, so setContent just marks it dirty
 * and schedules a repaint. Every camera change goes through changed(), which repaints and emits
 * cameraChanged. GL resources are freed through releaseGL, both when the context is about to be
 * destroyed and when the widget is.
 */
#include "ui/view3dwidget.h"

#include "generator/landbuilder.h"
#include "heightgrid/heightgrid.h"
#include "layout/view3d/landmesh.h"
#include "ui/view3drenderer.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

// The format asks for a 24-bit depth buffer and a 3.3 core context. StrongFocus lets both clicks
// and Tab give the widget the keys it flies by.
View3DWidget::View3DWidget(QWidget* parent)
    : QOpenGLWidget(parent), mRenderer(std::make_unique<View3DRenderer>()) {
    QSurfaceFormat format;
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setDepthBufferSize(24);
    setFormat(format);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(160, 120);
}

// Frees the renderer's GL objects while the context still exists.
View3DWidget::~View3DWidget() {
    releaseGL();
    // The context goes after this part of the widget: it must not call back.
    if (context())
        disconnect(context(), nullptr, this, nullptr);
}

// There is nothing to free without an initialized renderer and a context. makeCurrent is needed
// because GL objects can only be deleted with their context current.
void View3DWidget::releaseGL() {
    if (!mRenderer || !mRenderer->isInitialized() || !context())
        return;
    makeCurrent();
    mRenderer->release();
    doneCurrent();
}

void View3DWidget::setContent(SceneContent content) {
    mContent = std::move(content);
    mContentDirty = true;
    // The camera is placed once, on the first content with non-empty land. Later content keeps
    // whatever view the user has.
    if (!mCameraPlaced && mContent.land && !mContent.land->isEmpty()) {
        resetCamera();
        mCameraPlaced = true;
    }
    update();
}

void View3DWidget::setCamera(const Camera3D& camera) {
    mCamera = camera;
    changed();
}

// With no land the camera keeps its default values. Example: a 4000 by 2000 map gets a distance of
// 4000 × 0.7 = 2800, aimed at the ground height under the map's centre.
void View3DWidget::resetCamera() {
    Camera3D camera;
    if (mContent.land && !mContent.land->isEmpty()) {
        const LandMesh mesh(mContent.land);
        const QRectF map = mesh.mapRect();
        const QPointF centre = map.center();
        camera.lookAt(
            QVector3D(float(centre.x()), float(centre.y()),
                      float(LandBuilder::groundHeight(*mContent.land, centre.x(), centre.y()))));
        camera.setAngles(0.0f, 50.0f);
        camera.setDistance(float(std::max(map.width(), map.height())) * 0.7f);
    }
    setCamera(camera);
}

void View3DWidget::lookAt(double x, double y) {
    float z = 0.0f;
    if (mContent.land && !mContent.land->isEmpty())
        z = float(LandBuilder::groundHeight(*mContent.land, x, y));
    mCamera.lookAt(QVector3D(float(x), float(y), z));
    // Close enough to see the place, but no closer than it was.
    mCamera.setDistance(std::min(mCamera.distance(), 4.0f * 8192.0f));
    changed();
}

void View3DWidget::changed() {
    update();
    emit cameraChanged();
}

void View3DWidget::initializeGL() {
    // UniqueConnection keeps a single connection when Qt calls initializeGL again for a new
    // context, as it does after the widget moves to another top-level window.
    connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &View3DWidget::releaseGL,
            Qt::UniqueConnection);
    // On failure the error is kept for errorString, and paintGL draws nothing because the renderer
    // stays uninitialized.
    if (!mRenderer->initialize()) {
        mError = mRenderer->errorString();
        return;
    }
    mRendererName = mRenderer->rendererName();
    // A new context starts with no GL data, so the content must be uploaded again.
    mContentDirty = true;
}

void View3DWidget::paintGL() {
    if (!mRenderer->isInitialized())
        return;
    if (mContentDirty) {
        mRenderer->setContent(mContent);
        mContentDirty = false;
    }
    const qreal ratio = devicePixelRatioF();
    // Sizes are in device pixels: with a ratio of 2, a 400 by 300 widget renders at 800 by 600. A
    // true result from render schedules another frame at once.
    const QSize size(int(width() * ratio), int(height() * ratio));
    // The widget's framebuffer is bound; the renderer draws into it.
    if (mRenderer->render(mCamera, size))
        update();
}

void View3DWidget::mousePressEvent(QMouseEvent* event) {
    mLastMouse = event->position().toPoint();
    mDragButton = event->button();
    setFocus(Qt::MouseFocusReason);
    event->accept();
}

void View3DWidget::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    const QPoint delta = p - mLastMouse;
    mLastMouse = p;
    // A drag acts only while the button that started it is still held. Rotation is 0.3 per pixel,
    // so a 100-pixel drag passes 30 to orbit.
    if (mDragButton == Qt::LeftButton && (event->buttons() & Qt::LeftButton)) {
        mCamera.orbit(float(delta.x()) * 0.3f, float(delta.y()) * 0.3f);
        changed();
    } else if ((mDragButton == Qt::RightButton || mDragButton == Qt::MiddleButton) &&
               (event->buttons() & (Qt::RightButton | Qt::MiddleButton))) {
        // Pan is measured in fractions of the widget height: 50 pixels on a 500-pixel-high widget
        // gives 0.1. The max(1, …) keeps a zero height from dividing by zero.
        const float scale = 1.0f / float(std::max(1, height()));
        mCamera.pan(-float(delta.x()) * scale, float(delta.y()) * scale);
        changed();
    }
    event->accept();
}

void View3DWidget::mouseReleaseEvent(QMouseEvent* event) {
    mDragButton = Qt::NoButton;
    event->accept();
}

void View3DWidget::wheelEvent(QWheelEvent* event) {
    // One notch reports 120, so one notch passes 0.9 to zoom and a notch the other way passes
    // 1/0.9. Smooth wheels pass fractional powers.
    const int steps = event->angleDelta().y();
    if (steps != 0) {
        mCamera.zoom(std::pow(0.9f, float(steps) / 120.0f));
        changed();
    }
    event->accept();
}

void View3DWidget::keyPressEvent(QKeyEvent* event) {
    // A step of a tenth of the distance to the target.
    const float step = mCamera.distance() * 0.1f;
    // Each key sets one axis. Any other key goes to the base class unhandled.
    float ahead = 0.0f, sideways = 0.0f, up = 0.0f;
    switch (event->key()) {
    case Qt::Key_W:
        ahead = step;
        break;
    case Qt::Key_S:
        ahead = -step;
        break;
    case Qt::Key_A:
        sideways = -step;
        break;
    case Qt::Key_D:
        sideways = step;
        break;
    case Qt::Key_Q:
        up = -step;
        break;
    case Qt::Key_E:
        up = step;
        break;
    default:
        QOpenGLWidget::keyPressEvent(event);
        return;
    }
    // Any modifier other than Shift or keypad, as in Ctrl+S, leaves the key to the base class so
    // shortcuts still reach it.
    if (event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)) {
        QOpenGLWidget::keyPressEvent(event);
        return;
    }
    // Shift moves four times as far: at distance 500 a W press moves 50, and with Shift 200.
    const float fast = (event->modifiers() & Qt::ShiftModifier) ? 4.0f : 1.0f;
    mCamera.fly(ahead * fast, sideways * fast, up * fast);
    changed();
    event->accept();
}
