/*
 * Builds what the 3D view shows from a height grid and an optional rule preview. build picks the
 * land, numbers the texture pictures that were found, paints the squares picture and makes a box
 * for each object. squaresPicture reduces the preview's grid of texture squares to a picture whose
 * alpha says which texture picture covers each pixel, using meanColor for the colour of a covered
 * square. objectBoxes turns each placed object into a box; patterns with bounds go through
 * objectBox and orientation, which place the box by the reference pose that LandBuilder gives. A
 * box's turn is stored as a quaternion in 32767ths and is read back by Box::orientation.
 */
#include "layout/view3d/scenecontent.h"

#include "generator/landbuilder.h"
#include "heightgrid/heightgrid.h"
#include "layout/rules/rulepreview.h"
#include "layout/rules/rulepreviewpainter.h"
#include "layout/view3d/landmesh.h"
#include "plugin/placement.h"
#include "rules/nodesampler.h"

#include <QVector4D>

#include <algorithm>
#include <cmath>

SceneContent SceneContent::build(std::shared_ptr<const HeightGrid> mapGrid,
                                 const std::shared_ptr<const RulePreview>& preview,
                                 const std::vector<QImage>& textureImages) {
    SceneContent content;
    // The preview's shaped land wins over the map's grid; mapGrid is used only when the preview
    // has no land of its own.
    content.land = preview && preview->land ? preview->land : std::move(mapGrid);
    if (preview)
        content.previewSerial = preview->serial;
    // Missing or empty land gives content with no squares picture, texture pictures or boxes,
    // though previewSerial is already set.
    if (!content.land || content.land->isEmpty())
        return content;
    // Cell counts round up, so a partial cell at the edge still counts as a whole cell.
    const int cellsX =
        (content.land->columns() + LandMesh::kQuadsPerCell - 1) / LandMesh::kQuadsPerCell;
    const int cellsY =
        (content.land->rows() + LandMesh::kQuadsPerCell - 1) / LandMesh::kQuadsPerCell;
    // One picture per texture found, numbered from 1 in the preview's order.
    std::vector<uint8_t> layers;
    std::vector<QRgb> means;
    if (preview) {
        layers.assign(preview->textures.size(), 0);
        means.assign(preview->textures.size(), 0);
        // Pictures are numbered 1, 2, … with no gaps: for images {null, valid, valid} layers
        // become {0, 1, 2}. A texture with no picture, or one beyond kMaxLandTextures, keeps layer
        // 0 and is drawn in its legend colour.
        for (size_t t = 0; t < layers.size() && t < textureImages.size(); ++t) {
            if (textureImages[t].isNull() || int(content.landTextures.size()) >= kMaxLandTextures)
                continue;
            content.landTextures.push_back(textureImages[t]);
            layers[t] = uint8_t(content.landTextures.size());
            means[t] = meanColor(textureImages[t]);
        }
    }
    content.squares = squaresPicture(preview.get(), cellsX, cellsY, layers, means);
    if (preview)
        content.boxes = objectBoxes(*preview, *content.land);
    return content;
}

QRgb SceneContent::meanColor(const QImage& picture) {
    const QImage rgba = picture.convertToFormat(QImage::Format_RGBA8888);
    uint64_t sum[3] = {0, 0, 0};
    for (int y = 0; y < rgba.height(); ++y) {
        const uchar* line = rgba.constScanLine(y);
        for (int x = 0; x < rgba.width(); ++x)
            for (int k = 0; k < 3; ++k)
                sum[k] += line[4 * x + k];
    }
    // The count is at least 1, so an empty picture gives black instead of dividing by zero.
    const uint64_t count = std::max<uint64_t>(1, uint64_t(rgba.width()) * uint64_t(rgba.height()));
    return qRgb(int(sum[0] / count), int(sum[1] / count), int(sum[2] / count));
}

QImage SceneContent::squaresPicture(const RulePreview* preview, int cellsX, int cellsY,
                                    const std::vector<uint8_t>& layers,
                                    const std::vector<QRgb>& means) {
    // Each cell has 16 squares a side, and the sides are kept at least 1 so the picture is never
    // empty.
    const int squaresX = std::max(1, cellsX * 16);
    const int squaresY = std::max(1, cellsY * 16);
    // The block doubles until both sides fit. For 10000 squares, 10000 and 5000 exceed 4096, so
    // block becomes 4 and the picture is 2500 pixels wide.
    int block = 1;
    while ((squaresX + block - 1) / block > kMaxSquaresSide ||
           (squaresY + block - 1) / block > kMaxSquaresSide)
        block *= 2;
    QImage image((squaresX + block - 1) / block, (squaresY + block - 1) / block,
                 QImage::Format_RGBA8888);
    image.fill(defaultLandColor());
    if (!preview || preview->squares.empty())
        return image;
    // Indexed by square value: 0 means no texture (the default colour, alpha 255), and t + 1 means
    // preview texture t.
    std::vector<QRgb> colors(preview->textures.size() + 1, defaultLandColor().rgba());
    for (size_t t = 0; t < preview->textures.size(); ++t) {
        const int layer = t < layers.size() ? layers[t] : 0;
        const QColor color = layer > 0 && t < means.size()
                                 ? QColor(means[t])
                                 : RulePreviewPainter::textureColor(preview->textures[t]);
        // Alpha 255 - layer gives 255 for a texture without a picture and 254 for picture 1, as
        // the squares field promises.
        colors[t + 1] = qRgba(color.red(), color.green(), color.blue(), 255 - layer);
    }
    // A block of squares shows its south-west square.
    for (int row = 0; row < image.height(); ++row) {
        // Pixel row r samples square row r * block, so with block 4 pixel row 2 reads square row
        // 8. Rows past the preview's squares keep the default colour.
        const int b = row * block;
        if (b >= preview->squaresY)
            break;
        const uint16_t* line = preview->squares.data() + size_t(b) * size_t(preview->squaresX);
        for (int col = 0; col < image.width(); ++col) {
            const int a = col * block;
            if (a >= preview->squaresX)
                break;
            const uint16_t t = line[a];
            // A square value beyond the texture list leaves the pixel at the default colour.
            if (t < colors.size())
                image.setPixel(col, row, colors[t]);
        }
    }
    return image;
}

QQuaternion SceneContent::Box::orientation() const {
    // QQuaternion takes the scalar first, while rotation stores it last. Normalising removes the
    // error that rounding to 32767ths left.
    return QQuaternion(float(rotation[3]) / 32767.0f, float(rotation[0]) / 32767.0f,
                       float(rotation[1]) / 32767.0f, float(rotation[2]) / 32767.0f)
        .normalized();
}

QQuaternion SceneContent::orientation(const ReferencePose& pose) {
    // Converts radians to degrees. The negated angles make each turn clockwise, and in the product
    // X * Y * Z, Z is applied to a vector first.
    constexpr float kDegrees = float(180.0 / 3.14159265358979323846);
    return QQuaternion::fromAxisAndAngle(1.0f, 0.0f, 0.0f, -pose.rotationX * kDegrees) *
           QQuaternion::fromAxisAndAngle(0.0f, 1.0f, 0.0f, -pose.rotationY * kDegrees) *
           QQuaternion::fromAxisAndAngle(0.0f, 0.0f, 1.0f, -pose.rotationZ * kDegrees);
}

SceneContent::Box SceneContent::objectBox(const PlacementPattern& p, const ReferencePose& pose,
                                          double x, double y) {
    const std::array<float, 6>& b = p.bounds; // minx, miny, minz, maxx, maxy, maxz
    const float s = pose.scale;
    const QQuaternion turn = orientation(pose);
    // The middle of the bounds' bottom face, scaled and turned about the reference's origin. With
    // bounds (0,0,5,20,40,30) and scale 1 this is (10, 20, 5) before turning.
    const QVector3D bottom =
        turn.rotatedVector(QVector3D((b[0] + b[3]) * 0.5f * s, (b[1] + b[4]) * 0.5f * s, b[2] * s));
    Box box;
    box.x = float(x) + bottom.x();
    box.y = float(y) + bottom.y();
    // Height comes from the pose, while x and y come from the object's own coordinates.
    box.z = pose.positionZ + bottom.z();
    box.width = (b[3] - b[0]) * s;
    box.depth = (b[4] - b[1]) * s;
    box.height = (b[5] - b[2]) * s;
    const QVector4D q = turn.toVector4D(); // x, y, z, scalar
    for (int k = 0; k < 4; ++k)
        box.rotation[size_t(k)] = int16_t(std::lround(std::clamp(q[k], -1.0f, 1.0f) * 32767.0f));
    return box;
}

std::vector<SceneContent::Box> SceneContent::objectBoxes(const RulePreview& preview,
                                                         const HeightGrid& land) {
    std::vector<QRgb> colors;
    colors.reserve(preview.objectTypes.size());
    for (const std::string& type : preview.objectTypes)
        colors.push_back(RulePreviewPainter::objectColor(type).rgba());
    // Whether each pattern has catalogue bounds.
    std::vector<bool> bounded;
    for (const PlacementPattern& p : preview.objectPatterns)
        bounded.push_back(
            std::any_of(p.bounds.begin(), p.bounds.end(), [](float v) { return v != 0.0f; }));
    // Created only when the first object with bounds appears, then shared by all later ones.
    std::unique_ptr<NodeSampler> sampler;
    std::vector<Box> boxes;
    boxes.reserve(preview.objects.size());
    for (const RulePreview::Object& object : preview.objects) {
        Box box;
        if (object.pattern < bounded.size() && bounded[object.pattern]) {
            if (!sampler)
                sampler = std::make_unique<NodeSampler>(land);
            const PlacementPattern& p = preview.objectPatterns[object.pattern];
            box = objectBox(p, LandBuilder::referencePose(p, land, *sampler, object.X, object.Y),
                            object.X, object.Y);
        } else {
            box.x = float(object.X);
            box.y = float(object.Y);
            box.z = float(LandBuilder::groundHeight(land, object.X, object.Y));
        }
        // An object type outside the legend is drawn magenta.
        box.color = object.type < colors.size() ? colors[object.type] : qRgb(255, 0, 255);
        boxes.push_back(box);
    }
    return boxes;
}
