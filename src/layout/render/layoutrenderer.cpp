#include "layout/render/layoutrenderer.h"

#include "layout/model/layoutdocument.h"
#include "layout/model/layoutshape.h"
#include "layout/render/mappicture.h"

#include <QFont>
#include <QPaintEngine>
#include <QRegion>

#include <algorithm>
#include <cmath>
#include <string>

void LayoutRenderer::setReliefImage(const QImage& image) {
    mRelief = image;
}

void LayoutRenderer::setMapPictures(std::shared_ptr<MapPicture> preview,
                                    std::shared_ptr<MapPicture> relief) {
    mPreviewPicture = std::move(preview);
    mReliefPicture = std::move(relief);
}

QString LayoutRenderer::caption(const LayoutDocument& doc) {
    // A layout keeps 0 for cell counts the import chose itself (autosize);
    // the caption then names the cells the map has: the page is the preview,
    // one pixel short of the map's land nodes in each direction.
    int cellsX = doc.settings().cellsX;
    int cellsY = doc.settings().cellsY;
    if (cellsX <= 0 && doc.pageWidth() > 0)
        cellsX = (doc.pageWidth() + 1) / kCellUnits;
    if (cellsY <= 0 && doc.pageHeight() > 0)
        cellsY = (doc.pageHeight() + 1) / kCellUnits;
    // A layout saved away from its map names the map by a path from the
    // layout's folder; the caption names the map file alone, as it does
    // before the layout is first saved.
    const std::string& map = doc.mapFile();
    const std::string name = map.substr(map.find_last_of('/') + 1);
    return QString::asprintf("%s (%dx%d cells)", name.c_str(), cellsX, cellsY);
}

const QImage& LayoutRenderer::fastPicture(const QImage& source) {
    // Scaled drawing from a 32-bit opaque image takes the raster engine's
    // quick path; other formats are converted on every paint.
    if (source.format() == QImage::Format_RGB32 ||
        source.format() == QImage::Format_ARGB32_Premultiplied)
        return source;
    if (mFastKey != source.cacheKey() || mFast.isNull()) {
        mFast = source.convertToFormat(
            source.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
        mFastKey = source.cacheKey();
    }
    return mFast;
}

void LayoutRenderer::render(QPainter& painter, const LayoutDocument& doc,
                            const ViewMapping& mapping, const Options& options) {
    // Printing maps onto a page with no viewport: the clip is then the map area.
    QRect clip = options.clip;
    if (clip.isEmpty())
        clip = QRect(QPoint(0, 0), mapping.viewportSize());
    if (clip.isEmpty())
        clip = mapping.toDevice(mapping.pageRect());
    const QTransform pixelSpace = painter.worldTransform();
    mUsedStill = false;

    // While shapes are dragged, what lies under the first of them does not
    // change from one repaint to the next: it is drawn once into an image
    // of the viewport and copied from there.
    const QRect viewport(QPoint(0, 0), mapping.viewportSize());
    size_t firstMoving = doc.objects().size();
    if (!options.moving.empty() && !options.printing && !viewport.isEmpty()) {
        for (size_t i = 0; i < doc.objects().size(); ++i) {
            const LayoutShape* shape = doc.objects()[i].get();
            if (shape->page() == doc.currentPage() &&
                std::find(options.moving.begin(), options.moving.end(), shape) !=
                    options.moving.end()) {
                firstMoving = i;
                break;
            }
        }
    }
    if (firstMoving < doc.objects().size()) {
        makeStillLayer(doc, mapping, options, firstMoving);
    } else {
        mStill = QImage();
    }

    painter.save();
    painter.setClipRect(clip, Qt::IntersectClip);
    if (!mStill.isNull()) {
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        const QRect part = clip.intersected(viewport);
        painter.drawImage(part.topLeft(), mStill, part);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        drawShapes(painter, doc, mapping, options, clip, pixelSpace, firstMoving);
        mUsedStill = true;
    } else {
        drawBase(painter, doc, mapping, options, clip);
        drawShapes(painter, doc, mapping, options, clip, pixelSpace, 0);
    }
    painter.restore();
}

void LayoutRenderer::makeStillLayer(const LayoutDocument& doc, const ViewMapping& mapping,
                                    const Options& options, size_t firstMoving) {
    const StillKey key{&doc,
                       doc.currentPage(),
                       doc.paperColor(),
                       firstMoving,
                       doc.objects().size(),
                       mapping.transform(),
                       mapping.viewportSize(),
                       options.gridVisible,
                       options.active,
                       options.pictureMode,
                       options.selection,
                       options.moving,
                       mPreviewPicture.get(),
                       mReliefPicture.get(),
                       mPreviewPicture ? mPreviewPicture->generation() : 0,
                       mReliefPicture ? mReliefPicture->generation() : 0,
                       mRelief.cacheKey(),
                       doc.previewImage().cacheKey()};
    if (!mStill.isNull() && key == mStillKey)
        return;
    mStill = QImage(mapping.viewportSize(), QImage::Format_ARGB32_Premultiplied);
    if (mStill.isNull())
        return;
    const QRect viewport(QPoint(0, 0), mapping.viewportSize());
    mPictureMissing = false;
    {
        QPainter painter(&mStill);
        painter.setClipRect(viewport);
        drawBase(painter, doc, mapping, options, viewport);
        // The shapes behind the first dragged one.
        drawShapes(painter, doc, mapping, options, viewport, QTransform(), 0, firstMoving);
    }
    // A picture whose pieces are still coming is not kept: the next
    // repaint draws it again as far as it has come.
    if (mPictureMissing) {
        mStill = QImage();
        return;
    }
    mStillKey = key;
}

void LayoutRenderer::drawBase(QPainter& painter, const LayoutDocument& doc,
                              const ViewMapping& mapping, const Options& options,
                              const QRect& clip) {
    // Grey around the map area, the paper colour over it (each pixel once).
    const QSize page = mapping.pageSize();
    const bool hasPage = !page.isEmpty();
    const QRect pageDevice = hasPage ? mapping.toDevice(mapping.pageRect()) : QRect();
    if (!options.printing) {
        for (const QRect& r : QRegion(clip).subtracted(QRegion(pageDevice)))
            painter.fillRect(r, ShapePainter::colorRef(kGreyColorRef));
    }
    if (hasPage)
        painter.fillRect(pageDevice, ShapePainter::colorRef(doc.paperColor()));

    if (hasPage && !options.printing) {
        const bool relief = options.pictureMode == PictureMode::Relief;
        MapPicture* tiled = relief && mRelief.isNull() && mReliefPicture ? mReliefPicture.get()
                            : relief && !mRelief.isNull()                ? nullptr
                                                                         : mPreviewPicture.get();
        const QImage& picture = relief && !mRelief.isNull() ? mRelief : doc.previewImage();
        if (tiled && !tiled->isEmpty())
            drawMapPicture(painter, *tiled, mapping, clip, options.waitForPicture);
        else if (!picture.isNull())
            drawPicture(painter, picture, mapping, clip);

        // The caption in pixels, whatever the zoom.
        QFont font(QStringLiteral("Arial"));
        font.setPixelSize(16);
        font.setWeight(QFont::Normal);
        painter.setFont(font);
        painter.setPen(ShapePainter::colorRef(kCaptionColorRef));
        painter.setBackground(ShapePainter::colorRef(kGreyColorRef));
        painter.setBackgroundMode(Qt::OpaqueMode);
        const QString text = caption(doc);
        const QRect box = painter.fontMetrics().boundingRect(text);
        painter.drawText(QRect(pageDevice.topLeft(), QSize(box.width() + 2, box.height())),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
        painter.setBackgroundMode(Qt::TransparentMode);

        if (options.gridVisible)
            drawGrid(painter, mapping, clip);
    }
}

void LayoutRenderer::drawShapes(QPainter& painter, const LayoutDocument& doc,
                                const ViewMapping& mapping, const Options& options,
                                const QRect& clip, const QTransform& pixelSpace, size_t first,
                                size_t last) {
    // The shapes of the current page, back to front, with their handles.
    mShapePainter.setPixelSpace(pixelSpace);
    const bool handles = options.active && !options.printing;
    const auto& objects = doc.objects();
    last = std::min(last, objects.size());
    for (size_t i = first; i < last; ++i) {
        const LayoutShape& shape = *objects[i];
        if (shape.page() != doc.currentPage() || shape.isHidden())
            continue;
        const bool selected =
            handles && std::find(options.selection.begin(), options.selection.end(), &shape) !=
                           options.selection.end();
        if (!repaintArea(shape, mapping, selected).intersects(clip))
            continue;
        painter.setWorldTransform(mapping.transform() * pixelSpace);
        mShapePainter.draw(painter, shape);
        painter.setWorldTransform(pixelSpace);
        if (selected)
            drawHandles(painter, shape, mapping);
    }
}

void LayoutRenderer::drawPicture(QPainter& painter, const QImage& source,
                                 const ViewMapping& mapping, const QRect& clip) {
    // The picture spans the page's width and keeps its proportions downwards
    // from the top-left corner of the map area.
    const QImage* picture = &fastPicture(source);
    const LayoutRect page = mapping.pageRect();
    const double widthUnits = page.width();
    const double heightUnits = widthUnits * picture->height() / picture->width();
    const QRectF target =
        mapping.toDeviceF(QRectF(page.left, page.top - heightUnits, widthUnits, heightUnits));
    const QRectF visible = target.intersected(QRectF(clip));
    if (visible.isEmpty())
        return;

    // Well below natural size, picking every n-th pixel would lose the
    // one-pixel contour lines and sea edges: the picture is then averaged
    // down once for the zoom and kept until the zoom or the picture changes.
    const QSize shown(std::max(1, ViewMapping::clampToDevice(std::round(target.width()))),
                      std::max(1, ViewMapping::clampToDevice(std::round(target.height()))));
    if (shown.width() < picture->width() * 3 / 4 || shown.height() < picture->height() * 3 / 4) {
        if (mReducedKey != picture->cacheKey() || mReduced.size() != shown) {
            mReduced = picture->scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            mReducedKey = picture->cacheKey();
        }
        picture = &mReduced;
    }
    // Draw only the part of the picture that falls into the clip: the
    // source rectangle is the visible target mapped back into picture pixels.
    const double sx = picture->width() / target.width();
    const double sy = picture->height() / target.height();
    const QRectF from((visible.left() - target.left()) * sx, (visible.top() - target.top()) * sy,
                      visible.width() * sx, visible.height() * sy);
    painter.drawImage(visible, *picture, from);
}

void LayoutRenderer::drawImagePart(QPainter& painter, const QImage& image, const QRectF& target,
                                   const QRectF& visible) {
    const QRectF part = target.intersected(visible);
    if (part.isEmpty() || image.isNull())
        return;
    const double sx = image.width() / target.width();
    const double sy = image.height() / target.height();
    const QRectF from((part.left() - target.left()) * sx, (part.top() - target.top()) * sy,
                      part.width() * sx, part.height() * sy);
    painter.drawImage(part, image, from);
}

void LayoutRenderer::drawMapPicture(QPainter& painter, MapPicture& picture,
                                    const ViewMapping& mapping, const QRect& clip, bool wait) {
    // Placed as drawPicture places a picture of the same size.
    const QSize size = picture.size();
    const LayoutRect page = mapping.pageRect();
    const double widthUnits = page.width();
    const double heightUnits = widthUnits * size.height() / size.width();
    const QRectF target =
        mapping.toDeviceF(QRectF(page.left, page.top - heightUnits, widthUnits, heightUnits));
    const QRectF visible = target.intersected(QRectF(clip));
    if (visible.isEmpty())
        return;

    // The coarsest level whose pixels still take about one device pixel or
    // more: from 2/3 to 4/3 of one, or larger at level 0.
    const double scale = target.width() / size.width(); // device pixels per picture pixel
    const int top = picture.overviewLevel();
    int level = 0;
    while (level < top && scale * double(int64_t(2) << level) <= 4.0 / 3.0)
        ++level;
    // Where the pixels of a level image whose top-left pixel is pixel
    // `corner` of its level fall on the device.
    auto placed = [&](const QImage& image, int at, QPoint corner) {
        const double f = scale * double(int64_t(1) << at);
        return QRectF(target.left() + corner.x() * f, target.top() + corner.y() * f,
                      image.width() * f, image.height() * f);
    };

    // An overview that is the whole picture costs no more than a picture of
    // its size and is made at once; a larger picture's comes from the worker.
    const QImage overview = wait || top == 0 ? picture.overview() : picture.overviewIfMade();
    if (level == top) {
        if (overview.isNull()) {
            mPictureMissing = true;
            picture.request(true, {});
            return;
        }
        picture.request(false, {});
        const QRectF area = placed(overview, top, QPoint(0, 0));
        if (top == 0) {
            drawPicture(painter, overview, mapping, clip);
            return;
        }
        // Well below its size, the overview is averaged down once for the
        // zoom, as drawPicture does.
        const QSize shown(std::max(1, ViewMapping::clampToDevice(std::round(area.width()))),
                          std::max(1, ViewMapping::clampToDevice(std::round(area.height()))));
        const QImage* image = &overview;
        if (shown.width() < overview.width() * 3 / 4 ||
            shown.height() < overview.height() * 3 / 4) {
            if (mReducedKey != overview.cacheKey() || mReduced.size() != shown) {
                mReduced = overview.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
                mReducedKey = overview.cacheKey();
            }
            image = &mReduced;
        }
        drawImagePart(painter, *image, area, visible);
        return;
    }

    // The tiles of the level that the visible part touches.
    const double f = scale * double(int64_t(1) << level);
    const QSize tiles = picture.tileCount(level);
    auto tileIndex = [&](double device, double origin) {
        return int(std::floor((device - origin) / f / MapPicture::kTileSize));
    };
    const int c0 = std::clamp(tileIndex(visible.left(), target.left()), 0, tiles.width() - 1);
    const int c1 = std::clamp(tileIndex(visible.right(), target.left()), 0, tiles.width() - 1);
    const int r0 = std::clamp(tileIndex(visible.top(), target.top()), 0, tiles.height() - 1);
    const int r1 = std::clamp(tileIndex(visible.bottom(), target.top()), 0, tiles.height() - 1);
    std::vector<MapPicture::Wish> missing;
    const QRectF overviewArea = overview.isNull() ? QRectF() : placed(overview, top, QPoint(0, 0));
    for (int r = r0; r <= r1; ++r) {
        for (int c = c0; c <= c1; ++c) {
            const QImage tile = wait ? picture.tile(level, c, r) : picture.cachedTile(level, c, r);
            const QPoint corner(c * MapPicture::kTileSize, r * MapPicture::kTileSize);
            if (!tile.isNull()) {
                drawImagePart(painter, tile, placed(tile, level, corner), visible);
                continue;
            }
            missing.push_back({level, c, r});
            mPictureMissing = true;
            // The overview, enlarged, until the tile comes.
            const QRectF area(target.left() + corner.x() * f, target.top() + corner.y() * f,
                              MapPicture::kTileSize * f, MapPicture::kTileSize * f);
            if (!overview.isNull())
                drawImagePart(painter, overview, overviewArea, area.intersected(visible));
        }
    }
    if (!wait)
        picture.request(overview.isNull(), missing);
}

void LayoutRenderer::drawGrid(QPainter& painter, const ViewMapping& mapping, const QRect& clip) {
    const LayoutRect page = mapping.pageRect();
    const QTransform toDevice = mapping.transform();
    // A line at coordinate c takes the pixels of the unit squares at c: the
    // first column right of it, the last row above it (y grows upwards), the
    // same pixels the border uses for the left and bottom edges.
    auto deviceX = [&](int32_t x) { return std::floor(toDevice.map(QPointF(x, 0)).x()) + 0.5; };
    auto deviceY = [&](int32_t y) { return std::ceil(toDevice.map(QPointF(0, y)).y()) - 0.5; };
    const QRectF area = mapping.toDeviceF(page.toRectF());
    const double top = std::floor(area.top()) + 0.5;
    const double bottom = std::ceil(area.bottom()) - 0.5;
    const double left = std::floor(area.left()) + 0.5;
    const double right = std::ceil(area.right()) - 0.5;

    QPen dashed(ShapePainter::colorRef(kGridColorRef), 0, Qt::DashLine);
    dashed.setCosmetic(true);
    painter.setPen(dashed);
    painter.setBackground(ShapePainter::colorRef(kGridGapColorRef));
    painter.setBackgroundMode(Qt::OpaqueMode);
    for (int32_t x = page.left; x < page.right; x += kCellUnits) {
        const double dx = deviceX(x);
        if (x == 0 || dx < clip.left() - 1 || dx > clip.right() + 1)
            continue;
        painter.drawLine(QPointF(dx, bottom), QPointF(dx, top));
    }
    for (int32_t y = page.bottom; y < page.top; y += kCellUnits) {
        const double dy = deviceY(y);
        if (y == 0 || dy < clip.top() - 1 || dy > clip.bottom() + 1)
            continue;
        painter.drawLine(QPointF(left, dy), QPointF(right, dy));
    }
    painter.setBackgroundMode(Qt::TransparentMode);
    QPen solid(ShapePainter::colorRef(kGridColorRef), 0);
    solid.setCosmetic(true);
    painter.setPen(solid);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(QPointF(left, top), QPointF(right, bottom)));
}

void LayoutRenderer::drawHandles(QPainter& painter, const LayoutShape& shape,
                                 const ViewMapping& mapping) {
    // Inverting shows a handle on any background. Only raster devices can
    // invert; elsewhere the handles are drawn in the difference mode.
    const bool raster =
        painter.paintEngine() && painter.paintEngine()->type() == QPaintEngine::Raster;
    painter.save();
    if (raster)
        painter.setCompositionMode(QPainter::RasterOp_NotDestination);
    else
        painter.setCompositionMode(QPainter::CompositionMode_Difference);
    for (int n = 1; n <= shape.handleCount(); ++n)
        painter.fillRect(handleRect(shape, n, mapping), Qt::white);
    painter.restore();
}

QRect LayoutRenderer::repaintArea(const LayoutShape& shape, const ViewMapping& mapping,
                                  bool activeAndSelected) {
    QRect area = mapping.toDevice(shape.position());
    auto grow = [&area](int d) { area.adjust(-d, -d, d, d); };
    const double scale = mapping.scale();
    if (activeAndSelected)
        grow(int(5.0 * scale));
    grow(int(scale));
    const DrawStyle& s = shape.style();
    grow(s.lineWidth);
    grow((s.beginArrowSize + s.endArrowSize) * s.lineWidth + 5);
    // Pens and arrowheads are drawn in layout units and grow with the zoom;
    // the handles are squares of three units.
    QRectF drawn = ShapePainter::extent(shape);
    if (activeAndSelected)
        drawn.adjust(-2, -2, 2, 2);
    constexpr double limit = ViewMapping::kDeviceLimit / 2;
    const QRectF device =
        mapping.toDeviceF(drawn).intersected(QRectF(-limit, -limit, 2 * limit, 2 * limit));
    if (device.isEmpty())
        return area;
    return area.united(device.toAlignedRect().adjusted(-2, -2, 2, 2));
}

QRect LayoutRenderer::handleRect(const LayoutShape& shape, int n, const ViewMapping& mapping) {
    const QPoint h = shape.handle(n);
    const QRectF square = mapping.toDeviceF(QRectF(h.x() - 1.5, h.y() - 1.5, 3.0, 3.0));
    // Whole pixels, at least one, the handle's pixel in the middle.
    const int x0 = ViewMapping::clampToDevice(std::round(square.left()));
    const int y0 = ViewMapping::clampToDevice(std::round(square.top()));
    const int x1 = std::max(x0 + 1, ViewMapping::clampToDevice(std::round(square.right())));
    const int y1 = std::max(y0 + 1, ViewMapping::clampToDevice(std::round(square.bottom())));
    return QRect(x0, y0, x1 - x0, y1 - y0);
}

int LayoutRenderer::handleGrabRadius(const ViewMapping& mapping) {
    return 3 * std::max(1, int(mapping.scale()));
}

int LayoutRenderer::handleAt(const LayoutShape& shape, QPoint device, const ViewMapping& mapping) {
    const int r = handleGrabRadius(mapping);
    for (int n = 1; n <= shape.handleCount(); ++n) {
        const QPointF h = mapping.toDevice(QPointF(shape.handle(n)));
        if (std::abs(device.x() - h.x()) <= r && std::abs(device.y() - h.y()) <= r)
            return n;
    }
    return 0;
}

LayoutShape* LayoutRenderer::shapeAt(const LayoutDocument& doc, QPoint device,
                                     const ViewMapping& mapping) {
    return doc.objectAt(mapping.toLayoutPoint(device));
}
