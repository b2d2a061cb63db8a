#pragma once

#include "layout/model/layoutdocument.h"
#include "layout/render/layoutrenderer.h"
#include "layout/rules/rulepreviewpainter.h"
#include "ui/masterlandoverlay.h"
#include "ui/zoomableview.h"

#include <QList>
#include <QPointer>

#include <memory>
#include <optional>

#include <vector>

class HeightGrid;
class LayoutDocument;
class LayoutShape;
class QAction;
class QMenu;
class MapGenerator;
class MapPicture;

/// The layout view: the map area of the open layout (paper, preview
/// picture, caption, cell grid) and the shapes of the current page with the
/// handles of the selected ones. Keeps the selection and the zoom, and
/// reports what lies under the mouse (game cell, land node, height).
class LayoutView : public ZoomableView {
    Q_OBJECT

public:
    /// What an update repaints.
    enum Hint {
        HintAll = 0,      ///< the whole view
        HintShape = 1,    ///< one shape's area
        HintShapes = 2,   ///< each shape of a list, or of the selection
        HintDeselect = 3, ///< each shape of a list, taken out of the selection
        HintEmbedded = 4, ///< every embedded-object shape
    };

    explicit LayoutView(QWidget* parent = nullptr);
    ~LayoutView() override;

    /// Shows the layout (null for none) over the map generator that imported
    /// its map (null for none) and the pictures of that map (null: the
    /// layout's preview image, no relief). The selection is dropped.
    void setDocument(LayoutDocument* doc, MapGenerator* map,
                     std::shared_ptr<MapPicture> preview = nullptr,
                     std::shared_ptr<MapPicture> relief = nullptr);
    LayoutDocument* document() const { return mDoc; }

    /// The land nodes the viewport shows (x to the east, y to the north,
    /// ends excluded); empty without a layout.
    QRect visibleNodes() const;

    bool isGridVisible() const { return mGridVisible; }
    void setGridVisible(bool visible);
    /// Shared by all views: embedded objects show their borders.
    static bool objectsBorder();
    void setObjectsBorder(bool on);
    /// The shaded-relief picture instead of the preview.
    bool isReliefMode() const { return mRelief; }
    void setReliefMode(bool on);
    /// Holds the work of the map pictures' workers (see
    /// MapPicture::setPaused), those shown later included, while a long job
    /// of the window runs.
    void setPicturesPaused(bool paused);
    /// The rule preview drawn over the map (null: none).
    void setRulePreview(std::shared_ptr<const RulePreview> preview);
    const std::shared_ptr<const RulePreview>& rulePreview() const { return mRulePreview; }
    bool isActive() const { return mActive; }
    void setActive(bool active);

    // Selection. Every change of it goes through select, selectInRect,
    // deselect and the view's own clearing (a new layout or page, a removed
    // shape), and ends in one selectionChanged.
    const std::vector<LayoutShape*>& selection() const { return mSelection; }
    bool isSelected(const LayoutShape* shape) const;
    /// Unless add, empties the selection; appends a visible shape of the
    /// current page that is not selected yet.
    void select(LayoutShape* shape, bool add = false);
    /// Unless add, empties the selection; selects every shape lying inside the
    /// screen rectangle, in document order.
    void selectInRect(const QRect& screenRect, bool add = false);
    void deselect(LayoutShape* shape);

    /// Groups the selection changes made while it lives: selectionChanged
    /// comes once, as the outermost group ends, and only when the selection
    /// then differs from what it was as the first group began. Commands that
    /// select shape by shape (Select All, Paste, Redo) run inside one.
    class SelectionChange {
    public:
        explicit SelectionChange(LayoutView* view);
        ~SelectionChange();
        SelectionChange(const SelectionChange&) = delete;
        SelectionChange& operator=(const SelectionChange&) = delete;

    private:
        LayoutView* mView;
    };

    /// The shapes a drag is moving or resizing (empty: none). While there
    /// are some, the view keeps what lies behind them in an image and its
    /// repaints draw only them and what lies in front of them.
    void setDraggedShapes(const std::vector<LayoutShape*>& shapes);
    const std::vector<const LayoutShape*>& draggedShapes() const { return mDragged; }

    /// Repaints as the hint says.
    void updateHint(int hint, const std::vector<LayoutShape*>* shapes = nullptr);
    /// The screen area a shape covers, grown for its handles, outline and
    /// arrowheads: what a change of the shape repaints.
    QRect shapeArea(const LayoutShape& shape) const;

    /// Actions of the pop-up menu (162) shown by a right click on a shape.
    void setContextActions(const QList<QAction*>& actions);
    /// Actions the pop-up menu shows wherever on the map it opens, after
    /// the shape's.
    void setMapContextActions(const QList<QAction*>& actions);
    /// The layout point where the last pop-up menu opened.
    QPointF contextPoint() const { return mContextPoint; }

    /// The 3D view's camera drawn over the map on screen: a dot where it
    /// stands and a stroke in the direction it faces (yaw in degrees, 0
    /// north, 90 east); null hides it. Positions are in game units from
    /// node (0, 0).
    void setCameraMarker(std::optional<QPointF> position, double yaw = 0.0);
    const std::optional<QPointF>& cameraMarker() const { return mCameraMarker; }
    /// Game units from node (0, 0) to a layout point and back: node (X, Y)
    /// fills the layout unit square at (X - pageWidth / 2, Y - pageHeight /
    /// 2), its centre half a unit in.
    QPointF layoutToGame(QPointF layoutPoint) const;
    QPointF gameToLayout(QPointF game) const;

    /// Renders what the screen shows of the given viewport area into painter,
    /// the rule preview included when one is shown.
    void render(QPainter& painter, const QRect& area);
    /// Paints the layout as this view shows it (paper, picture, caption,
    /// grid, the shapes of the current page and whatever else the view draws
    /// over the map) with any mapping into any painter: the screen goes
    /// through here and so do the pictures exported from the view, so the
    /// two always match. clip is in the mapping's device pixels (empty: the
    /// whole map area when the mapping has no viewport); handles shows the
    /// selection's handles as the screen does. Unless waitForPicture, pieces
    /// of the map picture not made yet are asked for and the view repainted
    /// when they come (the screen).
    void paintLayout(QPainter& painter, const ViewMapping& mapping, const QRect& clip, bool handles,
                     bool waitForPicture = true);

    /// The status text for a layout point: game cell, land node and height.
    QString positionText(QPointF layoutPoint) const;

signals:
    /// The selection differs from before: once per change (see
    /// SelectionChange), however many shapes it took or dropped.
    void selectionChanged();
    /// What lies under the mouse, for the status bar (empty off the map).
    void positionChanged(const QString& text);
    /// A status message (zoom modes).
    void statusMessage(const QString& text);
    void pageChanged(int page, int count);
    /// The document's history changed (a step done, undone or redone, the
    /// saved point moved).
    void historyChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void pageUp();
    void pageDown();
    void onPageSizeChanged(QSize size);
    void onShapeRemoved(LayoutShape* shape);
    /// The land the pictures and the height readout show: the rule
    /// preview's shaped land while there is one, else the map's.
    const HeightGrid* shownLand() const;
    /// Shows the pictures of the shown land: the shaped land's while the
    /// rule preview has one, else the map's.
    void updatePictures();
    void showPictures(std::shared_ptr<MapPicture> preview, std::shared_ptr<MapPicture> relief);

    // Guarded: the editor may replace the layout before it tells the view.
    QPointer<LayoutDocument> mDoc;
    MapGenerator* mMap = nullptr;
    LayoutRenderer mRenderer;
    std::shared_ptr<const RulePreview> mRulePreview;
    // The map's pictures, and those of the land the rule preview shaped.
    std::shared_ptr<MapPicture> mMapPreview;
    std::shared_ptr<MapPicture> mMapRelief;
    std::shared_ptr<const HeightGrid> mShapedLand;
    std::shared_ptr<MapPicture> mShapedPreview;
    std::shared_ptr<MapPicture> mShapedRelief;
    RulePreviewPainter mPreviewPainter;
    MasterLandOverlay mMasterLandOverlay;
    QList<QAction*> mMapContextActions;
    QPointF mContextPoint;
    std::optional<QPointF> mCameraMarker;
    double mCameraYaw = 0.0;
    /// The screen area the camera marker covers (empty without one).
    QRect cameraMarkerArea() const;
    void paintCameraMarker(QPainter& painter, const ViewMapping& mapping) const;
    std::vector<LayoutShape*> mSelection;
    std::vector<const LayoutShape*> mDragged;
    // Open SelectionChange groups and the selection as the outermost began
    // (compared by address only: the shapes may be gone by its end).
    int mSelectionChanges = 0;
    std::vector<LayoutShape*> mSelectionBefore;
    bool mGridVisible = false;
    bool mRelief = false;
    bool mPicturesPaused = false;
    bool mActive = false;
    QList<QAction*> mContextActions;
    // A zoom rectangle being dragged in zoom-in mode.
    bool mDragging = false;
    QPoint mDragStart;
    QPoint mDragEnd;
};
