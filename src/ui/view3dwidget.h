#pragma once

#include "layout/view3d/camera3d.h"
#include "layout/view3d/scenecontent.h"

#include <QOpenGLWidget>
#include <QPoint>

#include <memory>

class View3DRenderer;

/// The 3D view: the map as the export writes it, drawn by View3DRenderer.
/// Drag with the left button to orbit, with the right or middle button to
/// pan, turn the wheel to zoom; W, A, S, D fly ahead, left, back and right,
/// Q and E down and up. The view only looks: it changes nothing in the
/// layout.
class View3DWidget : public QOpenGLWidget {
    Q_OBJECT

public:
    explicit View3DWidget(QWidget* parent = nullptr);
    ~View3DWidget() override;

    /// What to show; the camera is put over the middle of the map the first
    /// time there is land.
    void setContent(SceneContent content);
    const SceneContent& content() const { return mContent; }

    const Camera3D& camera() const { return mCamera; }
    void setCamera(const Camera3D& camera);
    /// Looks at the ground at (x, y) game units from node (0, 0).
    void lookAt(double x, double y);
    /// Puts the camera over the whole map, looking north.
    void resetCamera();

    /// The driver's renderer name once drawn, or why nothing could be drawn.
    const QString& rendererName() const { return mRendererName; }
    const QString& errorString() const { return mError; }

signals:
    /// The camera moved.
    void cameraChanged();

protected:
    void initializeGL() override;
    void paintGL() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void releaseGL();
    void changed();

    std::unique_ptr<View3DRenderer> mRenderer;
    SceneContent mContent;
    bool mContentDirty = true;
    bool mCameraPlaced = false;
    Camera3D mCamera;
    QPoint mLastMouse;
    Qt::MouseButton mDragButton = Qt::NoButton;
    QString mRendererName;
    QString mError;
};
