#include "layout/view3d/scenecontent.h"

#include "generator/landbuilder.h"
#include "heightgrid/heightgrid.h"
#include "layout/rules/rulepreview.h"
#include "layout/rules/rulepreviewpainter.h"
#include "layout/view3d/landmesh.h"

#include <algorithm>

SceneContent SceneContent::build(std::shared_ptr<const HeightGrid> mapGrid,
                                 const std::shared_ptr<const RulePreview>& preview,
                                 const std::vector<QImage>& textureImages) {
    SceneContent content;
    content.land = preview && preview->land ? preview->land : std::move(mapGrid);
    if (preview)
        content.previewSerial = preview->serial;
    if (!content.land || content.land->isEmpty())
        return content;
    const int cellsX =
        (content.land->columns() + LandMesh::kQuadsPerCell - 1) / LandMesh::kQuadsPerCell;
    const int cellsY =
        (content.land->rows() + LandMesh::kQuadsPerCell - 1) / LandMesh::kQuadsPerCell;
    // One picture per texture found, numbered from 1 in the preview's order.
    std::vector<uint8_t> layers;
    if (preview) {
        layers.assign(preview->textures.size(), 0);
        for (size_t t = 0; t < layers.size() && t < textureImages.size(); ++t) {
            if (textureImages[t].isNull() || int(content.landTextures.size()) >= kMaxLandTextures)
                continue;
            content.landTextures.push_back(textureImages[t]);
            layers[t] = uint8_t(content.landTextures.size());
        }
    }
    content.squares = squaresPicture(preview.get(), cellsX, cellsY, layers);
    if (preview)
        content.boxes = objectBoxes(*preview, *content.land);
    return content;
}

QImage SceneContent::squaresPicture(const RulePreview* preview, int cellsX, int cellsY,
                                    const std::vector<uint8_t>& layers) {
    const int squaresX = std::max(1, cellsX * 16);
    const int squaresY = std::max(1, cellsY * 16);
    int block = 1;
    while ((squaresX + block - 1) / block > kMaxSquaresSide ||
           (squaresY + block - 1) / block > kMaxSquaresSide)
        block *= 2;
    QImage image((squaresX + block - 1) / block, (squaresY + block - 1) / block,
                 QImage::Format_RGBA8888);
    image.fill(defaultLandColor());
    if (!preview || preview->squares.empty())
        return image;
    std::vector<QRgb> colors(preview->textures.size() + 1, defaultLandColor().rgba());
    for (size_t t = 0; t < preview->textures.size(); ++t) {
        const QColor legend = RulePreviewPainter::textureColor(preview->textures[t]);
        const int layer = t < layers.size() ? layers[t] : 0;
        colors[t + 1] = qRgba(legend.red(), legend.green(), legend.blue(), 255 - layer);
    }
    // A block of squares shows its south-west square.
    for (int row = 0; row < image.height(); ++row) {
        const int b = row * block;
        if (b >= preview->squaresY)
            break;
        const uint16_t* line = preview->squares.data() + size_t(b) * size_t(preview->squaresX);
        for (int col = 0; col < image.width(); ++col) {
            const int a = col * block;
            if (a >= preview->squaresX)
                break;
            const uint16_t t = line[a];
            if (t < colors.size())
                image.setPixel(col, row, colors[t]);
        }
    }
    return image;
}

std::vector<SceneContent::Box> SceneContent::objectBoxes(const RulePreview& preview,
                                                         const HeightGrid& land) {
    std::vector<QRgb> colors;
    colors.reserve(preview.objectTypes.size());
    for (const std::string& type : preview.objectTypes)
        colors.push_back(RulePreviewPainter::objectColor(type).rgba());
    std::vector<Box> boxes;
    boxes.reserve(preview.objects.size());
    for (const RulePreview::Object& object : preview.objects) {
        Box box;
        box.x = float(object.X);
        box.y = float(object.Y);
        box.z = float(LandBuilder::groundHeight(land, object.X, object.Y));
        box.color = object.type < colors.size() ? colors[object.type] : qRgb(255, 0, 255);
        boxes.push_back(box);
    }
    return boxes;
}
