#pragma once

#include <QColor>
#include <QImage>
#include <QQuaternion>

#include <array>

#include <cstdint>
#include <memory>
#include <vector>

class HeightGrid;
struct PlacementPattern;
struct ReferencePose;
struct RulePreview;

/// What the 3D view shows of a map and its rule preview, without anything
/// of the drawing: the land's heights (shaped by terrain sub-rules when the
/// preview did), a picture of the land texture squares in the colours of the
/// preview's legend, the pictures of the land textures found in the game
/// data, and a box per object.
struct SceneContent {
    /// The ground a box without bounds covers and its height, game units.
    static constexpr float kBoxWidth = 128.0f;
    static constexpr float kBoxHeight = 256.0f;

    /// One object: the box of its catalogue bounds where the export puts
    /// it, in game units from node (0, 0), and the colour of its type in the
    /// preview's legend. An object without bounds gets a box of kBoxWidth x
    /// kBoxWidth x kBoxHeight standing upright on the land.
    struct Box {
        /// The middle of the box's bottom face.
        float x = 0.0f;
        float y = 0.0f;
        float z = 0.0f;
        QRgb color = 0;
        /// The box's sides along its own X, Y and Z axes.
        float width = kBoxWidth;
        float depth = kBoxWidth;
        float height = kBoxHeight;
        /// The turn from the box's axes to the map's: a unit quaternion (x,
        /// y, z, scalar) in 32767ths.
        std::array<int16_t, 4> rotation{0, 0, 0, 32767};

        QQuaternion orientation() const;
    };

    /// A texture square without a texture: the land's default texture.
    static QColor defaultLandColor() { return QColor(118, 128, 96); }
    /// The largest side of the squares picture; larger maps get one pixel
    /// per block of squares.
    static constexpr int kMaxSquaresSide = 4096;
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
    /// The boxes of a preview's objects on land.
    static std::vector<Box> objectBoxes(const RulePreview& preview, const HeightGrid& land);
    /// The box of an object of pattern p at (x, y) posed as pose: its
    /// catalogue bounds scaled and turned about the reference's origin.
    static Box objectBox(const PlacementPattern& p, const ReferencePose& pose, double x, double y);
    /// The turn the game gives a reference of pose: about Z, then Y, then X,
    /// each angle clockwise when seen from the positive end of its axis.
    static QQuaternion orientation(const ReferencePose& pose);
};
