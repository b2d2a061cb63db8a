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
#include <unordered_map>
#include <vector>

class QOpenGLShaderProgram;

/// Draws a SceneContent with OpenGL 3.3 into the framebuffer bound at the
/// time: the land lit from its normals and coloured by its texture squares
/// (the land texture's picture, tiled once a square, where the content has
/// one; the legend's colour elsewhere),
/// the boxes of the objects, and a translucent water plane at height 0 over
/// the map. The land is drawn as LandMesh patches picked from its quadtree:
/// small ones at full detail near the eye, larger and coarser ones farther
/// off, and only those in view. Patches are kept between frames (the least
/// recently drawn let go past a limit); a frame builds at most a budget of
/// them and says when more are waiting, so that the caller draws again.
///
/// Every call must be made with the same OpenGL context current; release()
/// gives back what was made in it.
class View3DRenderer : protected QOpenGLExtraFunctions {
public:
    /// A patch nearer to the eye than this many times its width is drawn
    /// as its quarters. At 1.25 a quad spans about 20 to 40 pixels of a
    /// view 800 pixels high: further detail hardly shows in the picture but
    /// costs a software renderer much of its frame.
    static constexpr float kSplitFactor = 1.25f;
    /// Patches built in one frame at most.
    static constexpr int kBuildBudget = 256;
    /// Patches kept at most, beyond those of the last frame.
    static constexpr size_t kKeptPatches = 6000;

    View3DRenderer();
    ~View3DRenderer();

    /// Makes the shaders and buffers; false (with errorString()) when the
    /// context cannot run them.
    bool initialize();
    bool isInitialized() const { return mInitialized; }
    const QString& errorString() const { return mError; }
    /// The driver's name for the renderer (GL_RENDERER).
    QString rendererName();

    /// What to draw from the next frame on. Land patches are kept when the
    /// land is the same grid.
    void setContent(SceneContent content);
    const SceneContent& content() const { return mContent; }
    const LandMesh& mesh() const { return mMesh; }
    /// The split factor (kSplitFactor by default): larger draws more detail.
    void setSplitFactor(float factor) { mSplitFactor = factor; }

    /// Draws one frame of size pixels. Returns true when patches wait to be
    /// built or refined: draw again to see them.
    bool render(const Camera3D& camera, const QSize& size);
    /// Land vertices and triangles drawn in the last frame.
    int64_t drawnVertices() const { return mDrawnVertices; }
    int64_t drawnTriangles() const { return mDrawnTriangles; }
    /// Land vertices held in buffers now.
    int64_t heldVertices() const;
    /// Land patches drawn in the last frame.
    int drawnPatches() const { return mDrawnPatches; }

    /// Gives back every buffer, texture and shader.
    void release();

    /// Renders content seen by camera into a picture of size, in a context
    /// and framebuffer of its own, drawing until every patch is built.
    /// A null picture (and error set) when no OpenGL context can be had.
    static QImage renderImage(const SceneContent& content, const Camera3D& camera,
                              const QSize& size, QString* error = nullptr);

private:
    struct PatchBuffers {
        unsigned vao = 0;
        unsigned vbo = 0;
        float lowest = 0.0f;
        float highest = 0.0f;
        uint64_t lastFrame = 0;
    };
    // The quadtree below patch (x0, y0, side): what is in view, drawn at
    // the detail its distance asks for.
    void visit(int x0, int y0, int side);
    // The patch's buffers; null when it is not built and the budget is
    // spent (unless force).
    PatchBuffers* patch(int x0, int y0, int side, bool force);
    void drawPatch(PatchBuffers& buffers);
    void dropPatches();
    void trimPatches();
    void uploadSquares();
    void uploadLandTextures();
    void uploadBoxes();
    void drawBoxes(const QMatrix4x4& viewProjection, const Camera3D& camera);
    // Points the instance attributes at the boxes from number first on.
    void pointBoxesAt(int32_t first);
    void uploadWater();
    void drawWater(const QMatrix4x4& viewProjection);

    bool mInitialized = false;
    QString mError;
    SceneContent mContent;
    LandMesh mMesh;
    float mSplitFactor = kSplitFactor;
    bool mSquaresDirty = true;
    bool mBoxesDirty = true;
    bool mWaterDirty = true;
    std::unordered_map<uint64_t, PatchBuffers> mPatches;
    unsigned mPatchIndices = 0;
    int32_t mPatchIndexCount = 0;
    uint64_t mFrame = 0;
    int mBuilt = 0;
    bool mPending = false;
    QMatrix4x4 mViewProjection;
    QVector3D mEye;
    int mDrawnPatches = 0;
    std::unique_ptr<QOpenGLShaderProgram> mLandProgram;
    std::unique_ptr<QOpenGLShaderProgram> mTexturedLandProgram;
    std::unique_ptr<QOpenGLShaderProgram> mBoxProgram;
    std::unique_ptr<QOpenGLShaderProgram> mWaterProgram;
    unsigned mSquaresTexture = 0;
    // The land textures' pictures as layers of one texture, and the cache
    // keys of the pictures uploaded.
    unsigned mLandTextures = 0;
    std::vector<qint64> mLandTextureKeys;
    unsigned mBoxVao = 0;
    unsigned mBoxVbo = 0;
    unsigned mInstanceVbo = 0;
    int32_t mBoxCount = 0;
    // The boxes by block of the map: where each block's start in the
    // instance buffer.
    int mBoxBlocksX = 0;
    int mBoxBlocksY = 0;
    float mBoxDiagonal = 0.0f; // the longest diagonal of a box
    std::vector<int32_t> mBoxBlockStart;
    unsigned mWaterVao = 0;
    unsigned mWaterVbo = 0;
    int64_t mDrawnVertices = 0;
    int64_t mDrawnTriangles = 0;
};
