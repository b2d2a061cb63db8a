#pragma once

#include "layout/view3d/camera3d.h"
#include "layout/view3d/landmesh.h"
#include "layout/view3d/scenecontent.h"

#include <QImage>
#include <QOpenGLExtraFunctions>
#include <QSize>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class QOpenGLShaderProgram;

/// Draws a SceneContent with OpenGL 3.3 into the framebuffer bound at the
/// time: the land lit from its normals and coloured by its texture squares,
/// the boxes of the objects, and a translucent water plane at height 0 over
/// the map. Chunks of land near the eye are drawn at full detail, farther
/// ones coarser, and only those in view; a frame builds at most a budget of
/// vertices, and says when more are waiting so that the caller draws again.
///
/// Every call must be made with the same OpenGL context current; release()
/// gives back what was made in it.
class View3DRenderer : protected QOpenGLExtraFunctions {
public:
    /// Full detail within this many game units of the eye (a cell is 8192).
    static constexpr float kDetailDistance = 6144.0f;
    /// Land vertices built in one frame at most.
    static constexpr int64_t kBuildBudget = 400000;

    View3DRenderer();
    ~View3DRenderer();

    /// Makes the shaders and buffers; false (with errorString()) when the
    /// context cannot run them.
    bool initialize();
    bool isInitialized() const { return mInitialized; }
    const QString& errorString() const { return mError; }
    /// The driver's name for the renderer (GL_RENDERER).
    QString rendererName();

    /// What to draw from the next frame on. Land chunks are kept when the
    /// land is the same grid.
    void setContent(SceneContent content);
    const SceneContent& content() const { return mContent; }
    const LandMesh& mesh() const { return mMesh; }
    /// Detail distance in game units (kDetailDistance by default).
    void setDetailDistance(float distance) { mDetailDistance = distance; }

    /// Draws one frame of size pixels. Returns true when chunks wait to be
    /// built or refined: draw again to see them.
    bool render(const Camera3D& camera, const QSize& size);
    /// Land vertices and triangles drawn in the last frame.
    int64_t drawnVertices() const { return mDrawnVertices; }
    int64_t drawnTriangles() const { return mDrawnTriangles; }
    /// Land vertices held in buffers now.
    int64_t heldVertices() const;

    /// Gives back every buffer, texture and shader.
    void release();

    /// Renders content seen by camera into a picture of size, in a context
    /// and framebuffer of its own, drawing until every chunk is at its level.
    /// A null picture (and error set) when no OpenGL context can be had.
    static QImage renderImage(const SceneContent& content, const Camera3D& camera,
                              const QSize& size, QString* error = nullptr);

private:
    struct ChunkBuffers {
        int level = -1;
        unsigned vao = 0;
        unsigned vbo = 0;
        unsigned ibo = 0;
        int32_t indexCount = 0;
        int32_t vertexCount = 0;
        float lowest = 0.0f;
        float highest = 0.0f;
    };

    void upload(ChunkBuffers& buffers, const LandMesh::Chunk& chunk);
    void dropChunks();
    void uploadSquares();
    void uploadBoxes();
    void drawBoxes(const QMatrix4x4& viewProjection, const Camera3D& camera);
    void drawWater(const QMatrix4x4& viewProjection);

    bool mInitialized = false;
    QString mError;
    SceneContent mContent;
    LandMesh mMesh;
    float mDetailDistance = kDetailDistance;
    bool mSquaresDirty = true;
    bool mBoxesDirty = true;
    std::vector<ChunkBuffers> mChunks;
    std::unique_ptr<QOpenGLShaderProgram> mLandProgram;
    std::unique_ptr<QOpenGLShaderProgram> mBoxProgram;
    std::unique_ptr<QOpenGLShaderProgram> mWaterProgram;
    unsigned mSquaresTexture = 0;
    unsigned mBoxVao = 0;
    unsigned mBoxVbo = 0;
    unsigned mInstanceVbo = 0;
    int32_t mBoxCount = 0;
    unsigned mWaterVao = 0;
    unsigned mWaterVbo = 0;
    int64_t mDrawnVertices = 0;
    int64_t mDrawnTriangles = 0;
};
