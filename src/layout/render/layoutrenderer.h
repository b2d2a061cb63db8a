#pragma once

#include "layout/render/shapepainter.h"
#include "layout/render/viewmapping.h"

#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QRect>
#include <QTransform>

#include <cstdint>
#include <memory>
#include <vector>

class LayoutDocument;
class LayoutShape;
class MapPicture;

/// Paints a layout the way the layout view shows it, and answers the view's
/// questions about where things are on the screen. Holds the caches that
/// keep repaints cheap (the preview converted for fast drawing, pictures of
/// picture fills); one renderer per view.
///
/// Painting order: grey 0x808080 over the clip (screen only); the map area
/// in the paper colour; the picture stretched into the map area (screen
/// only); the caption "%s (%dx%d cells)" in Arial 16 px (screen only); the
/// dashed cell grid and the border (screen only, when grid is on); the
/// current page's visible shapes back to front; the handles of the selected
/// ones (screen only, when the view is active). A layout with no preview
/// (page 0 x 0) gets grey and paper only.
class LayoutRenderer {
public:
    /// The picture under the shapes.
    enum class PictureMode {
        Preview, ///< the map generator's preview (slope shading), the default
        Relief   ///< shaded relief coloured by height, sea below 0
    };

    struct Options {
        bool printing = false;
        bool gridVisible = false;
        /// The view is the active one: handles are drawn.
        bool active = false;
        /// Selected shapes, whose handles are drawn.
        std::vector<const LayoutShape*> selection;
        PictureMode pictureMode = PictureMode::Preview;
        /// The device area to paint (view pixels); empty means the viewport,
        /// or the map area when the mapping has no viewport (printing: the
        /// mapping then has the printer's dots per inch, viewport 0 x 0 and
        /// scroll position (0, 0), which puts the map area's top-left corner at the device origin).
        QRect clip;
        /// Pieces of a map picture (see setMapPictures) not made yet are
        /// made before they are drawn. The screen turns it off: the
        /// picture's worker is then asked for them, and the overview,
        /// enlarged, stands in until they come.
        bool waitForPicture = true;
        /// Shapes a drag is moving or resizing (screen only). While there
        /// are some, everything drawn before the first of them (grey, paper,
        /// picture, caption, grid, the shapes behind) is kept in an image of
        /// the viewport, and a repaint copies it and draws only the shapes
        /// from the first dragged one forwards: the same pixels as a whole
        /// repaint for a fraction of the work. Any change of the mapping, the
        /// page, the options or the pictures (a piece of one made) makes the
        /// image anew; whatever else changes the layout ends the drag first.
        std::vector<const LayoutShape*> moving;
    };

    static constexpr uint32_t kGreyColorRef = 0x808080;
    static constexpr uint32_t kGridColorRef = 0x808080;
    static constexpr uint32_t kGridGapColorRef = 0xC8C8C8;
    static constexpr uint32_t kCaptionColorRef = 0xC8FFFF;
    static constexpr int kCellUnits = 64;

    LayoutRenderer() = default;

    /// Paints the view. The painter's current transform maps view pixels to
    /// its device (identity when painting the view itself, a translation by
    /// minus the tile's corner when painting an off-screen tile); the clip
    /// is in view pixels.
    void render(QPainter& painter, const LayoutDocument& doc, const ViewMapping& mapping,
                const Options& options);

    /// The shaded relief picture shown in PictureMode::Relief (see
    /// reliefImage in mapimages.h). A null image shows the preview instead.
    void setReliefImage(const QImage& image);
    const QImage& reliefImage() const { return mRelief; }

    /// The map pictures drawn from the height grid in pieces, at the level
    /// of detail the zoom needs: the preview (in place of the document's
    /// preview image) and the relief (null: the relief image, or else the
    /// preview).
    void setMapPictures(std::shared_ptr<MapPicture> preview, std::shared_ptr<MapPicture> relief);
    const std::shared_ptr<MapPicture>& previewPicture() const { return mPreviewPicture; }
    const std::shared_ptr<MapPicture>& reliefPicture() const { return mReliefPicture; }

    ShapePainter& shapePainter() { return mShapePainter; }

    /// The caption text: "%s (%dx%d cells)" with mapFile, cellsX and cellsY;
    /// a count of 0 (sized by the import) shows the cells the page holds.
    static QString caption(const LayoutDocument& doc);

    /// The view pixels to repaint when the shape changes: its position on the
    /// device, normalised, grown by int(5 x scale) when the view is active and
    /// the shape selected, then by int(scale), by lineWidth, and by
    /// (beginArrowSize + endArrowSize) x lineWidth + 5 pixels; widened where
    /// needed to hold everything the shape draws at this zoom (thick pens
    /// and arrowheads grow with the zoom).
    static QRect repaintArea(const LayoutShape& shape, const ViewMapping& mapping,
                             bool activeAndSelected);

    /// The device rectangle of handle n of the shape: the 3 x 3-unit square
    /// centred on it that is inverted to show it.
    static QRect handleRect(const LayoutShape& shape, int n, const ViewMapping& mapping);
    /// Half the side of a handle's grab square: 3 x max(1, int(scale)) pixels.
    static int handleGrabRadius(const ViewMapping& mapping);
    /// The handle (1-based) of the shape whose grab square holds the device
    /// point, 0 when none; where squares overlap the lowest number wins.
    static int handleAt(const LayoutShape& shape, QPoint device, const ViewMapping& mapping);
    /// The front-most visible shape of the current page under the device
    /// point (LayoutDocument::objectAt), or null.
    static LayoutShape* shapeAt(const LayoutDocument& doc, QPoint device,
                                const ViewMapping& mapping);

    /// Whether the last render drew from the kept image of the still part
    /// (see Options::moving).
    bool lastRenderUsedStillLayer() const { return mUsedStill; }

private:
    /// What the still part of a drag's repaints depends on.
    struct StillKey {
        const LayoutDocument* doc = nullptr;
        int32_t page = 0;
        uint32_t paper = 0;
        size_t firstMoving = 0;
        size_t objectCount = 0;
        QTransform transform;
        QSize viewport;
        bool gridVisible = false;
        bool active = false;
        PictureMode pictureMode = PictureMode::Preview;
        std::vector<const LayoutShape*> selection;
        std::vector<const LayoutShape*> moving;
        const MapPicture* previewPicture = nullptr;
        const MapPicture* reliefPicture = nullptr;
        uint64_t previewGeneration = 0;
        uint64_t reliefGeneration = 0;
        qint64 reliefKey = 0;
        qint64 previewKey = 0;
        bool operator==(const StillKey&) const = default;
    };
    /// Grey, paper, picture, caption and grid over the clip.
    void drawBase(QPainter& painter, const LayoutDocument& doc, const ViewMapping& mapping,
                  const Options& options, const QRect& clip);
    /// The shapes of the current page among the document's objects from the
    /// first-th up to (not including) the last-th, with the handles of the
    /// selected ones.
    void drawShapes(QPainter& painter, const LayoutDocument& doc, const ViewMapping& mapping,
                    const Options& options, const QRect& clip, const QTransform& pixelSpace,
                    size_t first, size_t last = SIZE_MAX);
    /// Makes the image of the still part of a drag's repaints.
    void makeStillLayer(const LayoutDocument& doc, const ViewMapping& mapping,
                        const Options& options, size_t firstMoving);
    void drawPicture(QPainter& painter, const QImage& picture, const ViewMapping& mapping,
                     const QRect& clip);
    void drawMapPicture(QPainter& painter, MapPicture& picture, const ViewMapping& mapping,
                        const QRect& clip, bool wait);
    /// Draws the part of image that falls into visible, the whole image
    /// covering target (device pixels).
    void drawImagePart(QPainter& painter, const QImage& image, const QRectF& target,
                       const QRectF& visible);
    void drawGrid(QPainter& painter, const ViewMapping& mapping, const QRect& clip);
    void drawHandles(QPainter& painter, const LayoutShape& shape, const ViewMapping& mapping);
    /// The picture converted once to a format that draws fast.
    const QImage& fastPicture(const QImage& source);

    ShapePainter mShapePainter;
    QImage mRelief;
    std::shared_ptr<MapPicture> mPreviewPicture;
    std::shared_ptr<MapPicture> mReliefPicture;
    qint64 mFastKey = 0;
    QImage mFast;
    /// The picture averaged down to its size on the screen when zoomed out.
    qint64 mReducedKey = 0;
    QImage mReduced;
    /// The still part of a drag's repaints, viewport pixels, and what it
    /// was made from; null when there is none.
    QImage mStill;
    StillKey mStillKey;
    /// Set while drawing when a piece of a map picture was not made yet
    /// and something stood in for it.
    bool mPictureMissing = false;
    bool mUsedStill = false;
};
