#pragma once

#include <QColor>
#include <QImage>

#include <cstdint>
#include <memory>
#include <vector>

class HeightGrid;
struct RulePreview;

/// What the 3D view shows of a map and its rule preview, without anything
/// of the drawing: the land's heights (shaped by terrain sub-rules when the
/// preview did), a picture of the land texture squares in the colours of the
/// preview's legend, the pictures of the land textures found in the game
/// data, and a box per object.
struct SceneContent {
    /// One object: where it stands on the land, in game units from node
    /// (0, 0), and the colour of its type in the preview's legend.
    struct Box {
        float x = 0.0f;
        float y = 0.0f;
        float z = 0.0f;
        QRgb color = 0;
    };

    /// A texture square without a texture: the land's default texture.
    static QColor defaultLandColor() { return QColor(118, 128, 96); }
    /// The largest side of the squares picture; larger maps get one pixel
    /// per block of squares.
    static constexpr int kMaxSquaresSide = 4096;
    /// The ground a box covers and its height, game units.
    static constexpr float kBoxWidth = 128.0f;
    static constexpr float kBoxHeight = 256.0f;
    /// Land texture pictures at most: the squares picture's alpha numbers
    /// them.
    static constexpr int kMaxLandTextures = 254;

    std::shared_ptr<const HeightGrid> land;
    /// One pixel per texture square (or block of squares), row 0 the
    /// southernmost; it spans the map's cells (16 squares a cell). The alpha
    /// says which picture of landTextures covers the square: 255 none (the
    /// colour is the legend's, and shows), 255 - k the k-th (from 1; the
    /// colour is the picture's mean, shown where the square is too small
    /// to show the picture).
    QImage squares;
    /// The land textures' pictures, square and of one size, one per layer;
    /// at most kMaxLandTextures.
    std::vector<QImage> landTextures;
    std::vector<Box> boxes;
    /// The preview this was made from (0 for none).
    uint64_t previewSerial = 0;

    /// The content for the map's height grid and the rule preview (either
    /// may be null): the preview's shaped land when it has one.
    /// textureImages, when given, holds a picture per texture of the preview
    /// (null for one not found): the squares of those found show them.
    static SceneContent build(std::shared_ptr<const HeightGrid> mapGrid,
                              const std::shared_ptr<const RulePreview>& preview,
                              const std::vector<QImage>& textureImages = {});
    /// The squares picture of a preview over a map of cellsX x cellsY cells;
    /// layers, when given, holds the picture number of each texture (0 for
    /// none) and means the colour of each texture that has one.
    static QImage squaresPicture(const RulePreview* preview, int cellsX, int cellsY,
                                 const std::vector<uint8_t>& layers = {},
                                 const std::vector<QRgb>& means = {});
    /// The mean colour of a picture (opaque).
    static QRgb meanColor(const QImage& picture);
    /// The boxes of a preview's objects, standing on land.
    static std::vector<Box> objectBoxes(const RulePreview& preview, const HeightGrid& land);
};
