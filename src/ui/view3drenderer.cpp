/*
 * Draws a SceneContent with OpenGL 3.3 from the shader sources and helpers at the top of this
 * file. initialize() compiles the four programs and makes the shared patch index buffer, the box
 * and water vertex arrays and the two textures. setContent() stores new content and marks what
 * must be uploaded again. render() does those uploads, walks the land quadtree through visit(),
 * which builds patches through patch() within a per-frame budget and keeps them in mPatches by
 * patchKey, trims old patches by the frame counter, then draws boxes by map block and the water
 * last. renderImage() runs all of this in a context of its own and redraws until no patch is
 * pending.
 */
#include "ui/view3drenderer.h"

#include "heightgrid/heightgrid.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLShaderProgram>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace {

// Land vertex shader. vSquare is the map position scaled by squaresScale (1 / map size) into the
// squares texture. Light runs from 0.35 for a face turned away to 1.0 for one facing kLight. vTile
// counts texture squares and is read only by the textured fragment shader, which takes the alpha
// k/255 below 1 as layer k - 1, where k = 0 is none.
const char* const kLandVertex = R"(#version 330 core
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
uniform mat4 viewProjection;
uniform vec2 squaresScale;
uniform vec3 light;
out float vLit;
out vec2 vSquare;
out vec2 vTile;
void main() {
    vLit = 0.35 + 0.65 * max(dot(normalize(normal), light), 0.0);
    vSquare = position.xy * squaresScale;
    // A land texture covers one texture square: 4 x 4 nodes, 512 game units.
    vTile = position.xy / 512.0;
    gl_Position = viewProjection * vec4(position, 1.0);
}
)";

// Plain land: the square's colour times the light; the square's alpha is not read here.
const char* const kLandFragment = R"(#version 330 core
in float vLit;
in vec2 vSquare;
uniform sampler2D squares;
out vec4 fragColor;
void main() {
    fragColor = vec4(texture(squares, vSquare).rgb * vLit, 1.0);
}
)";

// The land where some squares have a land texture's picture: drawn only
// then, as it costs a software renderer much of its frame.
const char* const kTexturedLandFragment = R"(#version 330 core
in float vLit;
in vec2 vSquare;
in vec2 vTile;
uniform sampler2D squares;
uniform sampler2DArray landTextures;
out vec4 fragColor;
void main() {
    // The square's alpha numbers its land texture: 1 none, 1 - k / 255 the
    // k-th layer (from 1), and its colour is then the picture's mean. Where
    // a pixel spans more than a quarter of a square the picture hardly shows
    // its detail: the mean stands for it, which spares the software
    // renderer most of the sampling near the horizon.
    vec4 square = texture(squares, vSquare);
    vec2 dx = dFdx(vTile);
    vec2 dy = dFdy(vTile);
    float layer = floor((1.0 - square.a) * 255.0 + 0.5);
    vec3 colour = square.rgb;
    if (layer > 0.5 && max(dot(dx, dx), dot(dy, dy)) < 0.0625)
        colour = textureGrad(landTextures, vec3(vTile, layer - 1.0), dx, dy).rgb;
    fragColor = vec4(colour * vLit, 1.0);
}
)";

// A box: a unit cube standing on its instance's position, scaled to the box
// size, turned by its rotation (a unit quaternion), and up to four times
// larger far from the eye so that it stays in sight.
const char* const kBoxVertex = R"(#version 330 core
layout(location = 0) in vec3 corner;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec3 base;
layout(location = 3) in vec4 color;
layout(location = 4) in vec3 size;
layout(location = 5) in vec4 rotation;
uniform mat4 viewProjection;
uniform vec3 eye;
uniform float growDistance;
uniform vec3 light;
flat out vec3 vColor;
vec3 turned(vec3 v) {
    return v + 2.0 * cross(rotation.xyz, cross(rotation.xyz, v) + rotation.w * v);
}
void main() {
    float grow = clamp(distance(eye, base) / growDistance, 1.0, 4.0);
    // Every face is flat: lit once a corner, the same for all its pixels.
    float lit = 0.45 + 0.55 * max(dot(turned(normal), light), 0.0);
    vColor = color.rgb * lit;
    gl_Position = viewProjection * vec4(base + turned(corner * size * grow), 1.0);
}
)";

// All corners of a face carry the same lit colour, so the flat (uninterpolated) colour is the
// face's.
const char* const kBoxFragment = R"(#version 330 core
flat in vec3 vColor;
out vec4 fragColor;
void main() {
    fragColor = vec4(vColor, 1.0);
}
)";

// Water positions come from uploadWater(): the map rectangle at height 0.
const char* const kWaterVertex = R"(#version 330 core
layout(location = 0) in vec3 position;
uniform mat4 viewProjection;
void main() {
    gl_Position = viewProjection * vec4(position, 1.0);
}
)";

// Constant colour; its 0.55 alpha is blended over land and boxes in drawWater().
const char* const kWaterFragment = R"(#version 330 core
out vec4 fragColor;
void main() {
    fragColor = vec4(0.12, 0.32, 0.70, 0.55);
}
)";

// Light from the south-west, high up.
const QVector3D kLight = QVector3D(-0.4f, -0.5f, 0.77f).normalized();
// Cleared to at the start of every render(), so an empty frame shows only sky.
const QVector4D kSky(0.62f, 0.75f, 0.90f, 1.0f);

// The cube of a box: 36 corners, each with its face's normal.
std::vector<float> cubeCorners() {
    // 6 faces of 2 triangles of 3 corners, 6 floats each (position then normal): 216 floats. x and
    // y run from -0.5 to 0.5 and z from 0 to 1, so the cube stands on its base point. Each face is
    // listed counter-clockwise as seen from outside, as glFrontFace(GL_CCW) with back-face culling
    // needs.
    std::vector<float> v;
    auto face = [&v](QVector3D n, std::array<QVector3D, 4> c) {
        // Corners 0,1,2 and 0,2,3 split the face in two triangles with the winding of the quad.
        for (int k : {0, 1, 2, 0, 2, 3})
            v.insert(v.end(),
                     {c[size_t(k)].x(), c[size_t(k)].y(), c[size_t(k)].z(), n.x(), n.y(), n.z()});
    };
    const float h = 0.5f;
    face({0, 0, 1}, {{{-h, -h, 1}, {h, -h, 1}, {h, h, 1}, {-h, h, 1}}});
    face({0, 0, -1}, {{{-h, -h, 0}, {-h, h, 0}, {h, h, 0}, {h, -h, 0}}});
    face({1, 0, 0}, {{{h, -h, 0}, {h, h, 0}, {h, h, 1}, {h, -h, 1}}});
    face({-1, 0, 0}, {{{-h, -h, 0}, {-h, -h, 1}, {-h, h, 1}, {-h, h, 0}}});
    face({0, 1, 0}, {{{-h, h, 0}, {-h, h, 1}, {h, h, 1}, {h, h, 0}}});
    face({0, -1, 0}, {{{-h, -h, 0}, {h, -h, 0}, {h, -h, 1}, {-h, -h, 1}}});
    return v;
}

// Whether a box lies at least partly inside the view volume of viewProjection.
bool inView(const QMatrix4x4& m, const QVector3D& low, const QVector3D& high) {
    // Each plane of the view volume is row 3 plus or minus row 0, 1 or 2 of the matrix. A point is
    // inside when its dot product with every plane is at least 0.
    const QVector4D r0 = m.row(0), r1 = m.row(1), r2 = m.row(2), r3 = m.row(3);
    const QVector4D planes[6] = {r3 + r0, r3 - r0, r3 + r1, r3 - r1, r3 + r2, r3 - r2};
    for (const QVector4D& p : planes) {
        // The box corner farthest along the plane's normal: when even it is behind a plane, the
        // whole box is. The test can keep some boxes that lie just outside, never drop one that is
        // partly inside.
        const QVector3D far(p.x() >= 0 ? high.x() : low.x(), p.y() >= 0 ? high.y() : low.y(),
                            p.z() >= 0 ? high.z() : low.z());
        if (p.x() * far.x() + p.y() * far.y() + p.z() * far.z() + p.w() < 0.0f)
            return false;
    }
    return true;
}

// Compiles both stages and links. On any failure it returns null with the driver's log in error.
std::unique_ptr<QOpenGLShaderProgram> program(const char* vertex, const char* fragment,
                                              QString& error) {
    auto p = std::make_unique<QOpenGLShaderProgram>();
    if (!p->addShaderFromSourceCode(QOpenGLShader::Vertex, vertex) ||
        !p->addShaderFromSourceCode(QOpenGLShader::Fragment, fragment) || !p->link()) {
        error = QStringLiteral("The 3D view's shaders do not compile here: ") + p->log();
        return nullptr;
    }
    return p;
}

} // namespace

View3DRenderer::View3DRenderer() = default;

View3DRenderer::~View3DRenderer() = default;

bool View3DRenderer::initialize() {
    // A second call after success does nothing.
    if (mInitialized)
        return true;
    QOpenGLContext* context = QOpenGLContext::currentContext();
    if (!context) {
        mError = QStringLiteral("No OpenGL context for the 3D view.");
        return false;
    }
    const QSurfaceFormat format = context->format();
    // OpenGL ES contexts skip the version check.
    if (!context->isOpenGLES() &&
        std::pair(format.majorVersion(), format.minorVersion()) < std::pair(3, 3)) {
        mError = QStringLiteral("The 3D view needs OpenGL 3.3; this context has %1.%2.")
                     .arg(format.majorVersion())
                     .arg(format.minorVersion());
        return false;
    }
    // Resolves the function pointers for the current context, so every later call needs this same
    // context.
    initializeOpenGLFunctions();
    mLandProgram = program(kLandVertex, kLandFragment, mError);
    mTexturedLandProgram = program(kLandVertex, kTexturedLandFragment, mError);
    mBoxProgram = program(kBoxVertex, kBoxFragment, mError);
    mWaterProgram = program(kWaterVertex, kWaterFragment, mError);
    // Each failing program overwrites mError, so the last failure's log is reported; mInitialized
    // stays false.
    if (!mLandProgram || !mTexturedLandProgram || !mBoxProgram || !mWaterProgram)
        return false;

    glGenTextures(1, &mSquaresTexture);
    glGenTextures(1, &mLandTextures);
    // A key list that differs even from an empty one, so the first uploadLandTextures() always
    // gives the array texture its storage.
    mLandTextureKeys.assign(1, -1);

    // Every patch has the same vertex layout, so one index buffer serves them all.
    const std::vector<uint16_t>& indices = LandMesh::patchIndices();
    glGenBuffers(1, &mPatchIndices);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mPatchIndices);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * sizeof(uint16_t)),
                 indices.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    mPatchIndexCount = int32_t(indices.size());

    const std::vector<float> cube = cubeCorners();
    glGenVertexArrays(1, &mBoxVao);
    glGenBuffers(1, &mBoxVbo);
    glGenBuffers(1, &mInstanceVbo);
    // The box vertex array takes attributes 0 and 1 (corner, normal) from the cube buffer.
    // Attributes 2 to 5 come from the instance buffer with divisor 1, so they step once per box.
    glBindVertexArray(mBoxVao);
    glBindBuffer(GL_ARRAY_BUFFER, mBoxVbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(cube.size() * sizeof(float)), cube.data(),
                 GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float), nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float),
                          reinterpret_cast<void*>(3 * sizeof(float)));
    glBindBuffer(GL_ARRAY_BUFFER, mInstanceVbo);
    for (GLuint attribute = 2; attribute <= 5; ++attribute) {
        glEnableVertexAttribArray(attribute);
        glVertexAttribDivisor(attribute, 1);
    }
    // Records the instance pointers in mBoxVao while it and mInstanceVbo are bound; drawBoxes()
    // moves them for each block.
    pointBoxesAt(0);

    // The water buffer is bound to its array now; its data comes later, from uploadWater().
    glGenVertexArrays(1, &mWaterVao);
    glGenBuffers(1, &mWaterVbo);
    glBindVertexArray(mWaterVao);
    glBindBuffer(GL_ARRAY_BUFFER, mWaterVbo);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 3 * sizeof(float), nullptr);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);

    mInitialized = true;
    // Content set before initialize() is uploaded by the first render().
    mSquaresDirty = mBoxesDirty = mWaterDirty = true;
    return true;
}

QString View3DRenderer::rendererName() {
    // Empty until initialize() succeeds, as glGetString needs the resolved functions.
    if (!mInitialized)
        return QString();
    return QString::fromLatin1(reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
}

void View3DRenderer::setContent(SceneContent content) {
    // Compared before the move empties content. Only a different land drops the patches, rebuilds
    // the mesh and moves the water plane; squares and boxes are always uploaded again.
    const bool sameLand = content.land == mContent.land;
    mContent = std::move(content);
    if (!sameLand) {
        dropPatches();
        mMesh = LandMesh(mContent.land);
        mWaterDirty = true;
    }
    mSquaresDirty = mBoxesDirty = true;
}

int64_t View3DRenderer::heldVertices() const {
    // Counts the same kPatchSide * (kPatchSide + 4) vertices per patch that drawPatch() adds per
    // draw.
    return int64_t(mPatches.size()) * LandMesh::kPatchSide * (LandMesh::kPatchSide + 4);
}

namespace {

uint64_t patchKey(int x0, int y0, int side) {
    // side in bits 48 up, x0 in bits 24 up, y0 below. For example (8, 4, 4) gives 4<<48 ^ 8<<24 ^
    // 4. Keys stay distinct while x0 and y0 fit in 24 bits.
    return (uint64_t(uint32_t(side)) << 48) ^ (uint64_t(uint32_t(x0)) << 24) ^ uint64_t(y0);
}

} // namespace

// A cached patch is returned at no cost. A new one counts against kBuildBudget unless force, which
// builds past it.
View3DRenderer::PatchBuffers* View3DRenderer::patch(int x0, int y0, int side, bool force) {
    const uint64_t key = patchKey(x0, y0, side);
    auto found = mPatches.find(key);
    if (found != mPatches.end())
        return &found->second;
    if (!force && mBuilt >= kBuildBudget) {
        // Makes render() return true so that the caller draws again for the patches refused here.
        mPending = true;
        return nullptr;
    }
    ++mBuilt;
    const LandMesh::Patch built = mMesh.buildPatch(x0, y0, side);
    PatchBuffers& buffers = mPatches[key];
    glGenVertexArrays(1, &buffers.vao);
    glGenBuffers(1, &buffers.vbo);
    glBindVertexArray(buffers.vao);
    glBindBuffer(GL_ARRAY_BUFFER, buffers.vbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(built.vertices.size() * sizeof(LandMesh::Vertex)),
                 built.vertices.data(), GL_STATIC_DRAW);
    // Bound while the patch's array is bound, the shared index buffer becomes part of it, so
    // drawPatch() needs only the array.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mPatchIndices);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(LandMesh::Vertex), nullptr);
    glEnableVertexAttribArray(1);
    // Normals are three signed bytes, read as -1 to 1.
    glVertexAttribPointer(1, 3, GL_BYTE, GL_TRUE, sizeof(LandMesh::Vertex),
                          reinterpret_cast<void*>(offsetof(LandMesh::Vertex, nx)));
    glBindVertexArray(0);
    // The low bound takes in the skirt, so culling in visit() does not drop a patch whose skirt is
    // in sight.
    buffers.lowest = built.lowest - built.skirtDepth;
    buffers.highest = built.highest;
    return &buffers;
}

void View3DRenderer::drawPatch(PatchBuffers& buffers) {
    // Stamps the frame so trimPatches() keeps the patch.
    buffers.lastFrame = mFrame;
    glBindVertexArray(buffers.vao);
    glDrawElements(GL_TRIANGLES, mPatchIndexCount, GL_UNSIGNED_SHORT, nullptr);
    mDrawnVertices += LandMesh::kPatchSide * (LandMesh::kPatchSide + 4);
    mDrawnTriangles += mPatchIndexCount / 3;
    ++mDrawnPatches;
}

void View3DRenderer::visit(int x0, int y0, int side) {
    // Patches that lie wholly outside the map are skipped.
    const QRectF r = mMesh.patchRect(x0, y0, side);
    if (r.isEmpty())
        return;
    const auto known = mPatches.find(patchKey(x0, y0, side));
    // A patch not built yet has no heights of its own: the whole mesh's range, 4096 units deeper,
    // stands in so that it is not culled wrongly.
    const float low = known != mPatches.end() ? known->second.lowest : mMesh.lowest() - 4096.0f;
    const float high = known != mPatches.end() ? known->second.highest : mMesh.highest();
    if (!inView(mViewProjection, QVector3D(float(r.left()), float(r.top()), low),
                QVector3D(float(r.right()), float(r.bottom()), high)))
        return;
    // Example: side 64 splits into four of side 32, at x0 and x0+32 by y0 and y0+32. Quarters off
    // the map are not asked for.
    if (mMesh.wantsFiner(x0, y0, side, mEye, mSplitFactor)) {
        // The quarters, once all of them can be had; until then this patch.
        const int half = side / 2;
        const int xs[4] = {x0, x0 + half, x0, x0 + half};
        const int ys[4] = {y0, y0, y0 + half, y0 + half};
        bool ready = true;
        for (int k = 0; k < 4; ++k)
            if (!mMesh.patchRect(xs[k], ys[k], half).isEmpty() && !patch(xs[k], ys[k], half, false))
                ready = false;
        if (ready) {
            // Nearest first, so that the depth test spares what lies behind.
            int order[4] = {0, 1, 2, 3};
            float distance[4];
            for (int k = 0; k < 4; ++k) {
                const QPointF c = mMesh.patchRect(xs[k], ys[k], half).center();
                // Distance in the plane only, from each quarter's centre.
                distance[k] = float(std::hypot(c.x() - mEye.x(), c.y() - mEye.y()));
            }
            std::sort(order, order + 4, [&](int a, int b) { return distance[a] < distance[b]; });
            for (int k : order)
                visit(xs[k], ys[k], half);
            return;
        }
    }
    // Forced, so never null: this coarser patch shows until its quarters are all there. Forced
    // builds also count in mBuilt.
    drawPatch(*patch(x0, y0, side, true));
}

void View3DRenderer::dropPatches() {
    // Without initialize() no buffers were made in a context, so only the map is cleared.
    if (mInitialized) {
        for (auto& [key, buffers] : mPatches) {
            glDeleteVertexArrays(1, &buffers.vao);
            glDeleteBuffers(1, &buffers.vbo);
        }
    }
    mPatches.clear();
}

void View3DRenderer::trimPatches() {
    // With no more than kKeptPatches held, nothing is let go.
    if (mPatches.size() <= kKeptPatches)
        return;
    // Let go of the patches drawn longest ago, down to the limit (those of
    // this frame stay).
    std::vector<std::pair<uint64_t, uint64_t>> byAge; // last frame, key
    byAge.reserve(mPatches.size());
    for (const auto& [key, buffers] : mPatches)
        if (buffers.lastFrame != mFrame)
            byAge.emplace_back(buffers.lastFrame, key);
    // Pairs sort by last frame first, so the oldest patches lead.
    std::sort(byAge.begin(), byAge.end());
    const size_t excess = mPatches.size() - kKeptPatches;
    // At most the candidates are removed. When this frame drew many patches, more than
    // kKeptPatches can stay. Example: 6100 held, 50 drawn now: excess 100, the 100 oldest of the
    // other 6050 go.
    for (size_t k = 0; k < std::min(excess, byAge.size()); ++k) {
        auto found = mPatches.find(byAge[k].second);
        glDeleteVertexArrays(1, &found->second.vao);
        glDeleteBuffers(1, &found->second.vbo);
        mPatches.erase(found);
    }
}

void View3DRenderer::uploadSquares() {
    // A null picture becomes a 1 x 1 texture of the default land colour, so the shaders always
    // sample something defined.
    QImage squares = mContent.squares.convertToFormat(QImage::Format_RGBA8888);
    if (squares.isNull()) {
        squares = QImage(1, 1, QImage::Format_RGBA8888);
        squares.fill(SceneContent::defaultLandColor());
    }
    glBindTexture(GL_TEXTURE_2D, mSquaresTexture);
    // RGBA8888 rows are 4 bytes a pixel and QImage rows are 4-byte aligned, so the rows are read
    // as stored.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // Row 0 of the picture is the south: texture row 0.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, squares.width(), squares.height(), 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, squares.constBits());
    // Nearest filtering keeps each square's colour and alpha whole. Blending neighbours would mix
    // alphas and give the textured shader layer numbers no square has.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // Clamping keeps the squares on the map's edge from wrapping to the far side.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Land textures come with the same content, so they are checked each time the squares change.
    uploadLandTextures();
    mSquaresDirty = false;
}

void View3DRenderer::uploadLandTextures() {
    // The same pictures as before (a new preview of the same textures):
    // nothing to upload.
    std::vector<qint64> keys;
    for (const QImage& image : mContent.landTextures)
        keys.push_back(image.cacheKey());
    // QImage cache keys follow the picture's data, so a new preview with the same pictures keeps
    // the array as it is.
    if (keys == mLandTextureKeys)
        return;
    mLandTextureKeys = keys;
    // One layer per picture, all of the largest side; an empty array still
    // needs a layer to be a whole texture.
    int side = 1;
    for (const QImage& image : mContent.landTextures)
        side = std::max({side, image.width(), image.height()});
    const int layers = std::max(1, int(mContent.landTextures.size()));
    glBindTexture(GL_TEXTURE_2D_ARRAY, mLandTextures);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // Allocates all layers with no data; each is filled below.
    glTexImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_RGBA8, side, side, layers, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 nullptr);
    for (int k = 0; k < int(mContent.landTextures.size()); ++k) {
        QImage image = mContent.landTextures[size_t(k)].convertToFormat(QImage::Format_RGBA8888);
        if (image.width() != side || image.height() != side)
            image = image.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // A picture's top row is the north edge of its square: texture row
        // 0 is the south.
        image = image.mirrored(false, true);
        // Layer k holds content picture k: the shader's layer - 1 for alpha 1 - (k + 1) / 255.
        glTexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, 0, 0, k, side, side, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                        image.constBits());
    }
    // Mipmaps are made after every layer is in, for the gradients given to textureGrad.
    glGenerateMipmap(GL_TEXTURE_2D_ARRAY);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Repeat wrap lets vTile (position / 512) tile one picture per texture square across the whole
    // map.
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glBindTexture(GL_TEXTURE_2D_ARRAY, 0);
}

namespace {

// Boxes are drawn by blocks of kBoxBlockCells x kBoxBlockCells cells, those
// within kBoxReach game units of the eye only.
constexpr float kBoxBlock = 4.0f * 8192.0f;
// A block is skipped when its rectangle, widened by the boxes' reach, lies farther than this from
// the eye in the plane.
constexpr float kBoxReach = 10.0f * 8192.0f;

} // namespace

// The boxes are sorted by block with a counting sort. Each block's count goes in the slot after
// it, a running sum turns the counts into starts, and each box is then placed at its block's next
// free slot. Example: counts 2, 0, 1 give starts 0, 2, 2, 3.
void View3DRenderer::uploadBoxes() {
    // By block, row by row; colours as bytes in memory order R, G, B, A, as
    // the shader takes them.
    const QRectF map = mMesh.mapRect();
    // At least one block each way. Example: a map 100000 units wide gives ceil(3.05) = 4 blocks
    // across.
    mBoxBlocksX = std::max(1, int(std::ceil(map.width() / kBoxBlock)));
    mBoxBlocksY = std::max(1, int(std::ceil(map.height() / kBoxBlock)));
    auto blockOf = [&](const SceneContent::Box& box) {
        // Clamped: boxes beyond the map's edge go to the edge blocks.
        const int bx = std::clamp(int(box.x / kBoxBlock), 0, mBoxBlocksX - 1);
        const int by = std::clamp(int(box.y / kBoxBlock), 0, mBoxBlocksY - 1);
        return by * mBoxBlocksX + bx;
    };
    // One slot more than the blocks, so block b runs from start[b] to start[b + 1].
    mBoxBlockStart.assign(size_t(mBoxBlocksX) * size_t(mBoxBlocksY) + 1, 0);
    mBoxDiagonal = 0.0f;
    for (const SceneContent::Box& box : mContent.boxes) {
        ++mBoxBlockStart[size_t(blockOf(box)) + 1];
        mBoxDiagonal =
            std::max(mBoxDiagonal, std::sqrt(box.width * box.width + box.depth * box.depth +
                                             box.height * box.height));
    }
    for (size_t k = 1; k < mBoxBlockStart.size(); ++k)
        mBoxBlockStart[k] += mBoxBlockStart[k - 1];
    std::vector<SceneContent::Box> boxes(mContent.boxes.size());
    std::vector<int32_t> next(mBoxBlockStart.begin(), mBoxBlockStart.end() - 1);
    for (const SceneContent::Box& box : mContent.boxes) {
        SceneContent::Box& placed = boxes[size_t(next[size_t(blockOf(box))]++)];
        placed = box;
        const QRgb c = box.color;
        // Written as bytes so that attribute 3, four normalised unsigned bytes, reads R, G, B
        // whatever the layout of QRgb in memory; alpha is set to 255.
        const uint8_t bytes[4] = {uint8_t(qRed(c)), uint8_t(qGreen(c)), uint8_t(qBlue(c)), 255};
        std::memcpy(&placed.color, bytes, 4);
    }
    glBindBuffer(GL_ARRAY_BUFFER, mInstanceVbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(boxes.size() * sizeof(SceneContent::Box)),
                 boxes.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    mBoxCount = int32_t(boxes.size());
    mBoxesDirty = false;
}

bool View3DRenderer::render(const Camera3D& camera, const QSize& size) {
    // The frame is cleared even when nothing can be drawn: not initialized or no land gives only
    // the sky and false.
    glViewport(0, 0, size.width(), size.height());
    glClearColor(kSky.x(), kSky.y(), kSky.z(), kSky.w());
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    mDrawnVertices = mDrawnTriangles = 0;
    if (!mInitialized || mMesh.isEmpty())
        return false;
    // Uploads happen here, in the render context, not in setContent().
    if (mSquaresDirty)
        uploadSquares();
    if (mBoxesDirty)
        uploadBoxes();

    const QMatrix4x4 viewProjection = camera.viewProjection(size);
    const QVector3D eye = camera.eye();
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    // Land and boxes are closed towards the eye: the faces turned away are
    // hidden behind those turned to it, and dropping them before they are
    // rasterised saves much of a software renderer's frame.
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);
    glDisable(GL_BLEND);

    // The textured program only when the content has pictures, as it costs much more per pixel.
    QOpenGLShaderProgram& land =
        mContent.landTextures.empty() ? *mLandProgram : *mTexturedLandProgram;
    land.bind();
    land.setUniformValue("viewProjection", viewProjection);
    const QRectF map = mMesh.mapRect();
    land.setUniformValue("squaresScale",
                         QVector2D(float(1.0 / map.width()), float(1.0 / map.height())));
    land.setUniformValue("light", kLight);
    land.setUniformValue("squares", 0);
    if (!mContent.landTextures.empty())
        land.setUniformValue("landTextures", 1);
    // The array goes on unit 1 and the squares on unit 0, matching the sampler numbers set above.
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D_ARRAY, mLandTextures);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, mSquaresTexture);

    // The frame number rises before visit(), so patches drawn now carry it and trimPatches()
    // spares them.
    ++mFrame;
    // The build budget is per frame.
    mBuilt = 0;
    mPending = false;
    mDrawnPatches = 0;
    mViewProjection = viewProjection;
    mEye = eye;
    visit(0, 0, mMesh.rootSide());
    trimPatches();
    glBindVertexArray(0);
    land.release();

    drawBoxes(viewProjection, camera);
    // Culling is off for the water so it shows from below too.
    glDisable(GL_CULL_FACE);
    drawWater(viewProjection);
    // True when patches were refused: the caller should draw again.
    return mPending;
}

void View3DRenderer::pointBoxesAt(int32_t first) {
    // OpenGL 3.3 has no base instance for instanced draws. Moving every instance pointer by first
    // boxes makes instance 0 of the next draw box first. Acts on the vertex array and array buffer
    // bound at the time.
    constexpr GLsizei kInstance = sizeof(SceneContent::Box);
    const size_t offset = size_t(first) * kInstance;
    auto at = [offset](size_t field) { return reinterpret_cast<void*>(offset + field); };
    glVertexAttribPointer(2, 3, GL_FLOAT, GL_FALSE, kInstance, at(offsetof(SceneContent::Box, x)));
    glVertexAttribPointer(3, 4, GL_UNSIGNED_BYTE, GL_TRUE, kInstance,
                          at(offsetof(SceneContent::Box, color)));
    glVertexAttribPointer(4, 3, GL_FLOAT, GL_FALSE, kInstance,
                          at(offsetof(SceneContent::Box, width)));
    // Four shorts read as -1 to 1: the rotation quaternion the shader's turned() applies.
    glVertexAttribPointer(5, 4, GL_SHORT, GL_TRUE, kInstance,
                          at(offsetof(SceneContent::Box, rotation)));
}

// Boxes further than growDistance (6000) from the eye grow, up to four times at 24000. Each
// non-empty block is drawn in one instanced call when it passes both tests below.
void View3DRenderer::drawBoxes(const QMatrix4x4& viewProjection, const Camera3D& camera) {
    if (mBoxCount == 0)
        return;
    mBoxProgram->bind();
    mBoxProgram->setUniformValue("viewProjection", viewProjection);
    mBoxProgram->setUniformValue("eye", camera.eye());
    mBoxProgram->setUniformValue("growDistance", 6000.0f);
    mBoxProgram->setUniformValue("light", kLight);
    glBindVertexArray(mBoxVao);
    glBindBuffer(GL_ARRAY_BUFFER, mInstanceVbo);
    const QVector3D eye = camera.eye();
    // A box reaches at most its diagonal, grown, from its position.
    const float reach = 4.0f * mBoxDiagonal;
    for (int by = 0; by < mBoxBlocksY; ++by) {
        for (int bx = 0; bx < mBoxBlocksX; ++bx) {
            const size_t block = size_t(by) * size_t(mBoxBlocksX) + size_t(bx);
            const int32_t first = mBoxBlockStart[block];
            const int32_t count = mBoxBlockStart[block + 1] - first;
            if (count == 0)
                continue;
            // A block's bounds are widened by the reach on every side, vertically from the land's
            // lowest to its highest, so that a box standing near the edge or grown is not culled.
            const QVector3D low(float(bx) * kBoxBlock - reach, float(by) * kBoxBlock - reach,
                                mMesh.lowest() - reach);
            const QVector3D high(float(bx + 1) * kBoxBlock + reach,
                                 float(by + 1) * kBoxBlock + reach, mMesh.highest() + reach);
            // The horizontal gap from the eye to the widened block, 0 on each axis where the eye
            // lies within it.
            const float dx = std::max({low.x() - eye.x(), 0.0f, eye.x() - high.x()});
            const float dy = std::max({low.y() - eye.y(), 0.0f, eye.y() - high.y()});
            if (std::hypot(dx, dy) > kBoxReach || !inView(viewProjection, low, high))
                continue;
            pointBoxesAt(first);
            glDrawArraysInstanced(GL_TRIANGLES, 0, 36, count);
        }
    }
    // The box vertex array keeps its instance pointers for the next frame.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindVertexArray(0);
    mBoxProgram->release();
}

void View3DRenderer::uploadWater() {
    const QRectF r = mMesh.mapRect();
    const float x0 = float(r.left()), y0 = float(r.top()), x1 = float(r.right()),
                y1 = float(r.bottom());
    // Two triangles over the map rectangle at height 0.
    const float quad[] = {x0, y0, 0, x1, y0, 0, x1, y1, 0, x0, y0, 0, x1, y1, 0, x0, y1, 0};
    glBindBuffer(GL_ARRAY_BUFFER, mWaterVbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof(quad), quad, GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    mWaterDirty = false;
}

void View3DRenderer::drawWater(const QMatrix4x4& viewProjection) {
    if (mWaterDirty)
        uploadWater();
    glEnable(GL_BLEND);
    // The picture stays opaque: alpha is kept at 1 where the water goes.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    // The water is tested against land and boxes, which are drawn before it, but writes no depth
    // of its own.
    glDepthMask(GL_FALSE);
    mWaterProgram->bind();
    mWaterProgram->setUniformValue("viewProjection", viewProjection);
    glBindVertexArray(mWaterVao);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    glBindVertexArray(0);
    mWaterProgram->release();
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
}

// Needs the context used by initialize() current. Afterwards initialize() may run again.
void View3DRenderer::release() {
    if (!mInitialized)
        return;
    dropPatches();
    glDeleteBuffers(1, &mPatchIndices);
    mPatchIndices = 0;
    glDeleteTextures(1, &mSquaresTexture);
    glDeleteTextures(1, &mLandTextures);
    mLandTextures = 0;
    mLandTextureKeys.clear();
    glDeleteVertexArrays(1, &mBoxVao);
    glDeleteBuffers(1, &mBoxVbo);
    glDeleteBuffers(1, &mInstanceVbo);
    glDeleteVertexArrays(1, &mWaterVao);
    glDeleteBuffers(1, &mWaterVbo);
    mSquaresTexture = mBoxVao = mBoxVbo = mInstanceVbo = mWaterVao = mWaterVbo = 0;
    mLandProgram.reset();
    mTexturedLandProgram.reset();
    mBoxProgram.reset();
    mWaterProgram.reset();
    mInitialized = false;
}

// Makes its own 3.3 core context on an offscreen surface and a framebuffer with depth. The
// renderer and framebuffer live in the inner scope, so they are gone before the context stops
// being current.
QImage View3DRenderer::renderImage(const SceneContent& content, const Camera3D& camera,
                                   const QSize& size, QString* error) {
    auto fail = [error](const QString& message) {
        if (error)
            *error = message;
        return QImage();
    };
    QSurfaceFormat format;
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setDepthBufferSize(24);
    QOpenGLContext context;
    context.setFormat(format);
    if (!context.create())
        return fail(QStringLiteral("No OpenGL context can be made here."));
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!context.makeCurrent(&surface))
        return fail(QStringLiteral("The OpenGL context cannot be made current."));
    QImage image;
    {
        QOpenGLFramebufferObjectFormat fboFormat;
        fboFormat.setAttachment(QOpenGLFramebufferObject::Depth);
        QOpenGLFramebufferObject fbo(size, fboFormat);
        View3DRenderer renderer;
        if (!renderer.initialize()) {
            context.doneCurrent();
            return fail(renderer.errorString());
        }
        renderer.setContent(content);
        fbo.bind();
        // Draws while patches wait, at most 1000 frames.
        for (int frame = 0; frame < 1000 && renderer.render(camera, size); ++frame) {
        }
        // The frame read back is this one. When the 1000 cap stops the loop, the picture is still
        // a whole frame, coarser where patches still wait.
        renderer.render(camera, size);
        image = fbo.toImage();
        fbo.release();
        renderer.release();
    }
    context.doneCurrent();
    return image;
}
