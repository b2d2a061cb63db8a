/*
 * Draws the open layout's current page over the map pictures, keeps the shape selection, and
 * handles zoom clicks and drags, page keys, the pop-up menu and the 3D camera marker. setDocument
 * connects the document's signals and drops the selection. updatePictures and showPictures choose
 * which MapPicture pair the renderer draws, the map's or one made for the rule preview's shaped
 * land, and tie their ready callbacks to queued viewport repaints. Each selection change runs
 * inside a SelectionChange guard, so selectionChanged comes once per outermost group. paintLayout
 * is the one painting path for the screen and for exports; handles and the camera marker are added
 * only when handles is true.
 */
#include "ui/layoutview.h"

#include "generator/mapgenerator.h"
#include "heightgrid/heightgrid.h"
#include "layout/model/layoutdocument.h"
#include "layout/render/mappicture.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace {

// One flag for every view: setObjectsBorder changes it for all of them, but repaints only the
// calling view's embedded shapes.
bool sObjectsBorder = false;

// Whether every node of the land has one height: a level map shows green.
bool isLevel(const HeightGrid& land) {
    // Each node is compared with node (0, 0), and the first one that differs ends the scan; for a
    // 2×2 grid of 5, 5, 5, 6 it returns false at the last node.
    const int first = land.value(0, 0);
    for (int y = 0; y < land.rows(); ++y)
        for (int x = 0; x < land.columns(); ++x)
            if (land.value(x, y) != first)
                return false;
    return true;
}

} // namespace

LayoutView::LayoutView(QWidget* parent) : ZoomableView(parent) {
    // Mouse tracking lets mouseMoveEvent report the position under the cursor without a button
    // held; the opaque-paint attribute lets Qt skip erasing the background before each paint.
    viewport()->setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    // Strong focus is needed for the Page Up and Page Down keys, and focusInEvent makes the view
    // active.
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &ZoomableView::zoomModeChanged, this, [this](ZoomMode mode) {
        // Leaving both zoom modes sends an empty message, which clears the status text.
        emit statusMessage(mode == ZoomMode::In    ? tr("Click to Zoom in")
                           : mode == ZoomMode::Out ? tr("Click to Zoom out")
                                                   : QString());
    });
}

LayoutView::~LayoutView() {
    // The ready callbacks capture the viewport, and a picture shared elsewhere could call them
    // after the view is gone, so they are cleared first.
    for (const auto& picture : {mRenderer.previewPicture(), mRenderer.reliefPicture()}) {
        if (picture)
            picture->setReadyCallback(nullptr);
    }
}

void LayoutView::setDocument(LayoutDocument* doc, MapGenerator* map,
                             std::shared_ptr<MapPicture> preview,
                             std::shared_ptr<MapPicture> relief) {
    // One guard covers the clearing below, so dropping a non-empty selection emits
    // selectionChanged once.
    SelectionChange change(this);
    // Removes every connection from the old document to this view before the new one is connected.
    if (mDoc)
        disconnect(mDoc, nullptr, this, nullptr);
    mDoc = doc;
    mMap = map;
    mSelection.clear();
    mDragged.clear();
    if (doc) {
        connect(doc, &LayoutDocument::pageSizeChanged, this, &LayoutView::onPageSizeChanged);
        connect(doc, &LayoutDocument::shapeRemoved, this, &LayoutView::onShapeRemoved);
        connect(doc, &LayoutDocument::paperColorChanged, this, [this] { viewport()->update(); });
        connect(doc, &LayoutDocument::currentPageChanged, this, &LayoutView::pageChanged);
        connect(doc, &LayoutDocument::historyChanged, this, &LayoutView::historyChanged);
        setPageSize(QSize(doc->pageWidth(), doc->pageHeight()));
    } else {
        setPageSize(QSize());
    }
    mMapPreview = std::move(preview);
    mMapRelief = std::move(relief);
    mShapedLand.reset();
    // Applies the stored paused state to the new pictures, so a pause set earlier holds across
    // documents.
    setPicturesPaused(mPicturesPaused);
    updatePictures();
    viewport()->update();
}

void LayoutView::updatePictures() {
    // Shaped land is used only while there is both a rule preview and a map preview picture, since
    // the shaped pictures copy that picture's look.
    const std::shared_ptr<const HeightGrid> land =
        mRulePreview && mMapPreview ? mRulePreview->land : nullptr;
    if (!land) {
        mShapedLand.reset();
        mShapedPreview.reset();
        mShapedRelief.reset();
        showPictures(mMapPreview, mMapRelief);
        return;
    }
    // Compared by pointer: the same grid keeps its pictures and their finished pieces, and only a
    // new grid builds new pictures.
    if (mShapedLand != land) {
        MapPicture::Look look = mMapPreview->look();
        look.flat = isLevel(*land);
        mShapedPreview = std::make_shared<MapPicture>(land, look);
        // The relief picture takes the same look, flat flag included, with only the mode changed.
        look.mode = MapPicture::Mode::Relief;
        mShapedRelief = std::make_shared<MapPicture>(land, look);
        // New pictures start in the view's current paused state.
        mShapedPreview->setPaused(mPicturesPaused);
        mShapedRelief->setPaused(mPicturesPaused);
        mShapedLand = land;
    }
    showPictures(mShapedPreview, mShapedRelief);
}

void LayoutView::setPicturesPaused(bool paused) {
    mPicturesPaused = paused;
    for (const auto& picture : {mMapPreview, mMapRelief, mShapedPreview, mShapedRelief}) {
        if (picture)
            picture->setPaused(paused);
    }
}

void LayoutView::showPictures(std::shared_ptr<MapPicture> preview,
                              std::shared_ptr<MapPicture> relief) {
    // Showing the pair already shown leaves the callbacks and the renderer as they are.
    if (preview == mRenderer.previewPicture() && relief == mRenderer.reliefPicture())
        return;
    // The pictures' workers repaint the view as pieces come; the pictures
    // let go of the view before they are let go of.
    for (const auto& picture : {mRenderer.previewPicture(), mRenderer.reliefPicture()}) {
        if (picture)
            picture->setReadyCallback(nullptr);
    }
    QWidget* area = viewport();
    for (const auto& picture : {preview, relief}) {
        if (picture)
            picture->setReadyCallback([area] {
                QMetaObject::invokeMethod(
                    area, [area] { area->update(); }, Qt::QueuedConnection);
            });
    }
    mRenderer.setMapPictures(std::move(preview), std::move(relief));
}

const HeightGrid* LayoutView::shownLand() const {
    if (mRulePreview && mRulePreview->land)
        return mRulePreview->land.get();
    // Null when there is neither shaped land nor a map with a height grid.
    return mMap ? mMap->heightGrid() : nullptr;
}

void LayoutView::onPageSizeChanged(QSize size) {
    setPageSize(size);
    viewport()->update();
}

void LayoutView::onShapeRemoved(LayoutShape* shape) {
    // A removed shape leaves both the selection and the dragged list; selectionChanged comes only
    // if it was selected.
    SelectionChange change(this);
    std::erase(mSelection, shape);
    std::erase(mDragged, shape);
    viewport()->update();
}

void LayoutView::setGridVisible(bool visible) {
    mGridVisible = visible;
    viewport()->update();
}

bool LayoutView::objectsBorder() {
    return sObjectsBorder;
}

void LayoutView::setObjectsBorder(bool on) {
    sObjectsBorder = on;
    updateHint(HintEmbedded);
}

void LayoutView::setReliefMode(bool on) {
    mRelief = on;
    viewport()->update();
}

void LayoutView::setRulePreview(std::shared_ptr<const RulePreview> preview) {
    mRulePreview = std::move(preview);
    // Land shaped by terrain rules shows in the pictures while the preview
    // is on; without it they show the imported land again.
    updatePictures();
    viewport()->update();
}

void LayoutView::setActive(bool active) {
    if (mActive == active)
        return;
    mActive = active;
    // Handles show only on an active view, so the selected shapes' areas are repainted when
    // activity changes.
    updateHint(HintShapes);
}

void LayoutView::setContextActions(const QList<QAction*>& actions) {
    mContextActions = actions;
}

bool LayoutView::isSelected(const LayoutShape* shape) const {
    return std::find(mSelection.begin(), mSelection.end(), shape) != mSelection.end();
}

LayoutView::SelectionChange::SelectionChange(LayoutView* view) : mView(view) {
    // Only the outermost group takes the snapshot that is compared at its end.
    if (mView->mSelectionChanges++ == 0)
        mView->mSelectionBefore = mView->mSelection;
}

LayoutView::SelectionChange::~SelectionChange() {
    // Inner groups only count down. The outermost compares the vectors in order, so selecting the
    // same shapes in a new order still counts as a change.
    if (--mView->mSelectionChanges > 0)
        return;
    const bool changed = mView->mSelection != mView->mSelectionBefore;
    mView->mSelectionBefore.clear();
    if (changed)
        emit mView->selectionChanged();
}

void LayoutView::select(LayoutShape* shape, bool add) {
    SelectionChange change(this);
    if (!add) {
        // Selected shapes are repainted before the clearing, while shapeArea still counts their
        // handles.
        updateHint(HintShapes);
        mSelection.clear();
    }
    // Checked after the clearing, so select(nullptr) empties the selection; a click on empty map
    // space ends up here.
    if (!shape || isSelected(shape) || !mDoc || shape->isHidden() ||
        shape->page() != mDoc->currentPage())
        return;
    mSelection.push_back(shape);
    updateHint(HintShape, nullptr);
    // The area counts the handles, because the shape is selected by now.
    viewport()->update(shapeArea(*shape));
}

void LayoutView::selectInRect(const QRect& screenRect, bool add) {
    SelectionChange change(this);
    if (!add) {
        updateHint(HintShapes);
        mSelection.clear();
    }
    if (!mDoc)
        return;
    // Normalized so a drag in any direction gives a valid rectangle. Each shape goes through
    // select, so hidden shapes and shapes of other pages are skipped there.
    const LayoutRect area = mMapping.toLayout(screenRect.normalized());
    for (const auto& shape : mDoc->objects())
        if (shape->liesInside(area))
            select(shape.get(), true);
}

void LayoutView::deselect(LayoutShape* shape) {
    SelectionChange change(this);
    if (!isSelected(shape))
        return;
    // Repainted before the erase, so the area still takes in the handles being removed.
    viewport()->update(shapeArea(*shape));
    std::erase(mSelection, shape);
}

QRect LayoutView::shapeArea(const LayoutShape& shape) const {
    // The margin for handles counts only on an active view and for a selected shape.
    return LayoutRenderer::repaintArea(shape, mMapping, mActive && isSelected(&shape));
}

void LayoutView::updateHint(int hint, const std::vector<LayoutShape*>* shapes) {
    switch (hint) {
    case HintShape:
        if (shapes)
            for (LayoutShape* s : *shapes)
                viewport()->update(shapeArea(*s));
        break;
    case HintShapes:
        for (LayoutShape* s : shapes ? *shapes : mSelection)
            viewport()->update(shapeArea(*s));
        break;
    case HintDeselect:
        // The selection itself is not accepted as the list. A copy of the list is walked, and each
        // shape is repainted before it is erased, so its handles are cleared.
        if (shapes && shapes != &mSelection) {
            SelectionChange change(this);
            for (LayoutShape* s : std::vector<LayoutShape*>(*shapes)) {
                viewport()->update(shapeArea(*s));
                std::erase(mSelection, s);
            }
        }
        break;
    case HintEmbedded:
        if (mDoc)
            for (const auto& s : mDoc->objects())
                if (s->kind() == ShapeKind::Embedded)
                    viewport()->update(shapeArea(*s));
        break;
    // HintAll and any unknown value repaint the whole viewport.
    default:
        viewport()->update();
        break;
    }
}

void LayoutView::setDraggedShapes(const std::vector<LayoutShape*>& shapes) {
    mDragged.assign(shapes.begin(), shapes.end());
}

void LayoutView::render(QPainter& painter, const QRect& area) {
    // The screen path: handles shown, and missing picture pieces asked for instead of waited on.
    paintLayout(painter, mMapping, area, true, false);
}

void LayoutView::paintLayout(QPainter& painter, const ViewMapping& mapping, const QRect& clip,
                             bool handles, bool waitForPicture) {
    if (!mDoc) {
        // Without a document the clip is filled plain grey, and nothing else is drawn.
        painter.fillRect(clip, ShapePainter::colorRef(LayoutRenderer::kGreyColorRef));
        return;
    }
    LayoutRenderer::Options options;
    options.gridVisible = mGridVisible;
    // Exports (handles false) never show the selection or the handles of an active view.
    options.active = handles && mActive;
    if (handles)
        options.selection.assign(mSelection.begin(), mSelection.end());
    options.pictureMode =
        mRelief ? LayoutRenderer::PictureMode::Relief : LayoutRenderer::PictureMode::Preview;
    options.clip = clip;
    options.waitForPicture = waitForPicture;
    // The screen keeps the still part of a drag's repaints.
    if (handles && !waitForPicture)
        options.moving = mDragged;
    mRenderer.render(painter, *mDoc, mapping, options);
    // The land overlay and the rule preview are painted after the shapes, so they show on top of
    // them.
    if (mMap)
        mMasterLandOverlay.paint(painter, mapping, *mMap, mDoc->pageWidth(), mDoc->pageHeight());
    if (mRulePreview)
        mPreviewPainter.paint(painter, *mRulePreview, mapping, clip);
    // The 3D view's camera shows on screen only, never in pictures.
    if (handles)
        paintCameraMarker(painter, mapping);
}

void LayoutView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    render(painter, event->rect());
    if (mDragging) {
        // The zoom rectangle is drawn over the rendered layout in viewport pixels.
        painter.setPen(QPen(Qt::white, 1, Qt::DashLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRect(mDragStart, mDragEnd).normalized());
    }
}

QRect LayoutView::visibleNodes() const {
    if (!mDoc)
        return {};
    const QSize port = viewport()->size();
    const QPointF a = screenToLayout(QPointF(0, 0));
    const QPointF b = screenToLayout(QPointF(port.width(), port.height()));
    // Layout coordinates have their origin at the page centre, so half the page is added to get
    // node indices. With page width 256 and a view from x -128.0 to 127.5: x0 = 0 and x1 = 256, so
    // the inclusive right edge is 255.
    const int dx = mDoc->pageWidth() / 2, dy = mDoc->pageHeight() / 2;
    const int x0 = int(std::floor(std::min(a.x(), b.x()))) + dx;
    const int x1 = int(std::ceil(std::max(a.x(), b.x()))) + dx;
    const int y0 = int(std::floor(std::min(a.y(), b.y()))) + dy;
    const int y1 = int(std::ceil(std::max(a.y(), b.y()))) + dy;
    return QRect(QPoint(x0, y0), QPoint(x1 - 1, y1 - 1));
}

QString LayoutView::positionText(QPointF p) const {
    if (!mDoc || !mMap || !mMap->heightGrid() || mDoc->pageWidth() <= 0)
        return {};
    // With page width 256, x -0.3 floors to -1, giving node 127.
    const int nodeX = ViewMapping::clampToLayout(std::floor(p.x())) + mDoc->pageWidth() / 2;
    const int nodeY = ViewMapping::clampToLayout(std::floor(p.y())) + mDoc->pageHeight() / 2;
    // The heights of shaped land while the rule preview shows it.
    const HeightGrid& grid = *shownLand();
    if (nodeX < 0 || nodeY < 0 || nodeX >= grid.columns() || nodeY >= grid.rows())
        return {};
    const MapSettings& s = mMap->settings();
    // With nodeX 130 and cellOriginX -2, cellX = 130 / 64 - 2 = 0.
    const int cellX = nodeX / 64 + s.cellOriginX;
    const int cellY = nodeY / 64 + s.cellOriginY;
    const double height = double(grid.floatValue(nodeX, nodeY)) * 8.0;
    return tr("Cell %1, %2  Node %3, %4  Height %5")
        .arg(cellX)
        .arg(cellY)
        .arg(nodeX)
        .arg(nodeY)
        .arg(height, 0, 'f', 0);
}

void LayoutView::mousePressEvent(QMouseEvent* event) {
    setFocus();
    if (event->button() != Qt::LeftButton)
        return;
    // Zoom-in mode starts a rubber band, zoom-out mode zooms around the clicked point, and
    // otherwise the click selects.
    if (zoomMode() == ZoomMode::In) {
        mDragging = true;
        mDragStart = mDragEnd = event->position().toPoint();
        return;
    }
    if (zoomMode() == ZoomMode::Out) {
        zoomOut(screenToLayout(event->position()));
        return;
    }
    if (!mDoc)
        return;
    LayoutShape* shape = LayoutRenderer::shapeAt(*mDoc, event->position().toPoint(), mMapping);
    // Shift-click on a selected shape deselects it. Any other click selects, and a plain click on
    // empty space clears the selection.
    const bool add = event->modifiers() & Qt::ShiftModifier;
    if (shape && add && isSelected(shape))
        deselect(shape);
    else
        select(shape, add);
}

void LayoutView::mouseMoveEvent(QMouseEvent* event) {
    // Reported on every move, with or without a button held.
    emit positionChanged(positionText(screenToLayout(event->position())));
    if (mDragging) {
        mDragEnd = event->position().toPoint();
        viewport()->update();
    }
}

void LayoutView::mouseReleaseEvent(QMouseEvent* event) {
    if (!mDragging || event->button() != Qt::LeftButton)
        return;
    mDragging = false;
    // A rectangle too small to be meant counts as a click at its centre.
    zoomToRect(QRect(mDragStart, event->position().toPoint()).normalized());
}

void LayoutView::leaveEvent(QEvent* event) {
    // An empty text clears the status readout once the mouse leaves.
    emit positionChanged(QString());
    ZoomableView::leaveEvent(event);
}

void LayoutView::pageUp() {
    if (!mDoc)
        return;
    QScrollBar* bar = verticalScrollBar();
    // Scrolls by a third of the page height in screen pixels. At the top it goes to the previous
    // page, clears the selection and scrolls to the bottom, or beeps on the first page.
    const int third = int(mDoc->pageHeight() * mMapping.pixelsPerUnitY() / 3.0);
    if (bar->value() <= bar->minimum()) {
        if (mDoc->previousPage()) {
            SelectionChange change(this);
            mSelection.clear();
            bar->setValue(bar->maximum());
            viewport()->update();
        } else {
            QApplication::beep();
        }
        return;
    }
    bar->setValue(bar->value() - third);
}

void LayoutView::pageDown() {
    if (!mDoc)
        return;
    QScrollBar* bar = verticalScrollBar();
    const int third = int(mDoc->pageHeight() * mMapping.pixelsPerUnitY() / 3.0);
    const int before = bar->value();
    // Turns to the next page when nothing scrolls, when the bar did not move, or when it is near
    // the end. With maximum 600, a value of 600 and third 300, the set clamps back to 600 ==
    // before, so the page turns.
    const bool fits = bar->maximum() == 0;
    bar->setValue(before + third);
    if (fits || bar->value() == before || bar->value() + third > bar->maximum() + bar->pageStep()) {
        if (mDoc->nextPage()) {
            SelectionChange change(this);
            mSelection.clear();
            bar->setValue(bar->minimum());
            viewport()->update();
        } else {
            QApplication::beep();
        }
    }
}

void LayoutView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_PageUp:
        pageUp();
        return;
    case Qt::Key_PageDown:
        pageDown();
        return;
    default:
        ZoomableView::keyPressEvent(event);
    }
}

void LayoutView::contextMenuEvent(QContextMenuEvent* event) {
    if (!mDoc)
        return;
    // Stored in layout units before the menu opens, so actions can read it through contextPoint.
    mContextPoint = mMapping.toLayout(QPointF(event->pos()));
    QList<QAction*> mapActions;
    for (QAction* a : mMapContextActions)
        if (a->isVisible())
            mapActions.push_back(a);
    LayoutShape* shape = LayoutRenderer::shapeAt(*mDoc, event->pos(), mMapping);
    // No menu opens when there is no shape under the mouse and no map action is visible.
    if (!shape && mapActions.isEmpty())
        return;
    // A right-click on an unselected shape makes it the only selection. A selected shape keeps the
    // whole selection, so the actions act on all of it.
    if (shape && !isSelected(shape))
        select(shape, false);
    QMenu menu(this);
    if (shape)
        menu.addActions(mContextActions);
    if (shape && !mapActions.isEmpty())
        menu.addSeparator();
    menu.addActions(mapActions);
    menu.exec(event->globalPos());
}

void LayoutView::setMapContextActions(const QList<QAction*>& actions) {
    mMapContextActions = actions;
}

QPointF LayoutView::layoutToGame(QPointF p) const {
    const double w = mDoc ? mDoc->pageWidth() : 0.0;
    const double h = mDoc ? mDoc->pageHeight() : 0.0;
    // With page width 256, layout x -127.5 (the centre of node 0) gives game x 0; gameToLayout
    // reverses this exactly.
    return QPointF((p.x() + w / 2 - 0.5) * 128.0, (p.y() + h / 2 - 0.5) * 128.0);
}

QPointF LayoutView::gameToLayout(QPointF g) const {
    const double w = mDoc ? mDoc->pageWidth() : 0.0;
    const double h = mDoc ? mDoc->pageHeight() : 0.0;
    return QPointF(g.x() / 128.0 - w / 2 + 0.5, g.y() / 128.0 - h / 2 + 0.5);
}

void LayoutView::setCameraMarker(std::optional<QPointF> position, double yaw) {
    // The old and new areas are both repainted, so a moved marker leaves no trace behind.
    if (position == mCameraMarker && yaw == mCameraYaw)
        return;
    const QRect before = cameraMarkerArea();
    mCameraMarker = position;
    mCameraYaw = yaw;
    viewport()->update(before.united(cameraMarkerArea()));
}

namespace {

// The camera marker's stroke length and dot radius, in pixels.
constexpr double kMarkerStroke = 18.0;
constexpr double kMarkerDot = 5.0;

} // namespace

QRect LayoutView::cameraMarkerArea() const {
    if (!mCameraMarker || !mDoc)
        return QRect();
    const QPointF at = mMapping.toDevice(gameToLayout(*mCameraMarker));
    // Covers the stroke and the dot, plus 4 pixels for the pen widths and antialiasing, as a
    // square centred on the marker.
    const int reach = int(kMarkerStroke + kMarkerDot) + 4;
    return QRect(at.toPoint() - QPoint(reach, reach), QSize(2 * reach, 2 * reach));
}

void LayoutView::paintCameraMarker(QPainter& painter, const ViewMapping& mapping) const {
    if (!mCameraMarker || !mDoc)
        return;
    const QPointF at = mapping.toDevice(gameToLayout(*mCameraMarker));
    // The direction on screen: a point ahead of the camera, mapped.
    const double yaw = mCameraYaw * 3.14159265358979 / 180.0;
    const QPointF ahead = mapping.toDevice(
        gameToLayout(*mCameraMarker + QPointF(std::sin(yaw), std::cos(yaw)) * 128.0 * 64.0));
    QPointF direction = ahead - at;
    const double length = std::hypot(direction.x(), direction.y());
    direction = length > 0.0 ? direction / length : QPointF(0.0, -1.0);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // A wide black stroke under a narrower yellow one gives the stroke an outline.
    painter.setPen(QPen(Qt::black, 4.0, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(at, at + direction * kMarkerStroke);
    painter.setPen(QPen(QColor(255, 220, 0), 2.0, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(at, at + direction * kMarkerStroke);
    painter.setPen(QPen(Qt::black, 1.5));
    painter.setBrush(QColor(255, 220, 0));
    painter.drawEllipse(at, kMarkerDot, kMarkerDot);
    painter.restore();
}

void LayoutView::focusInEvent(QFocusEvent* event) {
    // Getting focus makes the view active, which shows the selection's handles.
    setActive(true);
    ZoomableView::focusInEvent(event);
}

void LayoutView::focusOutEvent(QFocusEvent* event) {
    // Losing focus does not clear mActive here, so the handles stay shown.
    ZoomableView::focusOutEvent(event);
}
