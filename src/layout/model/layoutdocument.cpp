/*
 * Implements the document's owned shape list, page navigation, the page size taken from the
 * preview picture and the tracking of unsaved changes. Shapes sit in mObjects back to front: add
 * stamps the current page and calls onAdded, while adopt keeps the page a file gave and skips the
 * hook. The history observer installed in the constructor turns every history change into
 * historyChanged, stepsReplayed when steps were replayed, and a modifiedChanged that
 * announceModified emits only when isModified differs from mWasModified. takeContents and
 * markOpened swap in contents read from a file and reset the history.
 */
#include "layout/model/layoutdocument.h"

#include "base/logsink.h"

#include <algorithm>
#include <cstdio>

LayoutDocument::LayoutDocument(QObject* parent) : QObject(parent) {
    // Runs after each history change; announceModified stays silent unless the modified state
    // flipped, so listeners see one modifiedChanged per real change.
    mHistory.setObserver([this](const std::vector<UndoStep*>& replayed) {
        emit historyChanged();
        if (!replayed.empty())
            emit stepsReplayed(replayed);
        announceModified();
    });
}

LayoutDocument::~LayoutDocument() = default;

void LayoutDocument::setPaperColor(uint32_t colorRef) {
    mPaperColor = colorRef;
    emit paperColorChanged(colorRef);
}

LayoutShape* LayoutDocument::add(std::unique_ptr<LayoutShape> shape) {
    return add(std::move(shape), nullptr);
}

LayoutShape* LayoutDocument::add(std::unique_ptr<LayoutShape> shape, LayoutShape* before) {
    if (!shape)
        return nullptr;
    LayoutShape* raw = shape.get();
    raw->setDocument(this);
    raw->setPage(mCurrentPage);
    // The predicate never matches when before is null, and matches nothing when before is absent,
    // so both cases yield end() and insert appends.
    auto it = std::find_if(mObjects.begin(), mObjects.end(),
                           [before](const auto& o) { return before && o.get() == before; });
    mObjects.insert(it, std::move(shape));
    raw->onAdded();
    return raw;
}

// Unlike add, neither setPage nor onAdded is called, so the page stored in the file survives.
LayoutShape* LayoutDocument::adopt(std::unique_ptr<LayoutShape> shape) {
    if (!shape)
        return nullptr;
    shape->setDocument(this);
    mObjects.push_back(std::move(shape));
    return mObjects.back().get();
}

std::unique_ptr<LayoutShape> LayoutDocument::remove(LayoutShape* shape) {
    auto it = std::find_if(mObjects.begin(), mObjects.end(),
                           [shape](const auto& o) { return o.get() == shape; });
    if (it == mObjects.end())
        return nullptr;
    // Ownership is moved out before erase, which would otherwise destroy the shape; shapeRemoved
    // fires after the list no longer holds it.
    std::unique_ptr<LayoutShape> taken = std::move(*it);
    mObjects.erase(it);
    emit shapeRemoved(taken.get());
    return taken;
}

LayoutShape* LayoutDocument::objectAt(QPoint point) const {
    const LayoutRect probe = unitRect(point);
    // Walking from the back visits the front-most shape first. For point (3, 4) the probe is (3,
    // 5, 4, 4), which hits shapes whose rectangle contains node (3, 4).
    for (auto it = mObjects.rbegin(); it != mObjects.rend(); ++it) {
        LayoutShape* o = it->get();
        if (o->page() == mCurrentPage && !o->isHidden() && o->intersects(probe))
            return o;
    }
    return nullptr;
}

int LayoutDocument::indexOf(const LayoutShape* shape) const {
    for (size_t i = 0; i < mObjects.size(); ++i) {
        if (mObjects[i].get() == shape)
            return static_cast<int>(i);
    }
    return -1;
}

bool LayoutDocument::reorder(LayoutShape* shape, int index) {
    const int from = indexOf(shape);
    if (from < 0)
        return false;
    std::unique_ptr<LayoutShape> taken = std::move(mObjects[from]);
    mObjects.erase(mObjects.begin() + from);
    // The clamp follows the erase because the list is now one shorter: with three shapes,
    // reorder(first, 5) clamps to 2 and the shape becomes last.
    index = std::clamp(index, 0, static_cast<int>(mObjects.size()));
    mObjects.insert(mObjects.begin() + index, std::move(taken));
    return true;
}

bool LayoutDocument::nextPage() {
    return goToPage(mCurrentPage + 1);
}

bool LayoutDocument::previousPage() {
    return goToPage(mCurrentPage - 1);
}

bool LayoutDocument::goToPage(int32_t n) {
    // Rejects before touching anything, so nextPage on the last page or previousPage on page 1
    // changes nothing and emits no signal.
    if (n < 1 || n > mPageCount)
        return false;
    mCurrentPage = n;
    emit currentPageChanged(mCurrentPage, mPageCount);
    return true;
}

QString LayoutDocument::pageStatusText() const {
    return QString::asprintf("Page %d/%d", mCurrentPage, mPageCount);
}

bool LayoutDocument::loadPreview(const QString& path) {
    QImage image;
    if (!image.load(path))
        return false;
    setPreviewImage(image);
    return true;
}

void LayoutDocument::computePageSize() {
    // An empty preview size (null image or zero area) gives a 0 x 0 page; the size is logged every
    // call but announced only when it differs.
    const int32_t w = mPreviewSize.isEmpty() ? 0 : mPreviewSize.width();
    const int32_t h = mPreviewSize.isEmpty() ? 0 : mPreviewSize.height();
    if (mLog)
        mLog->detailf("SIZE %d x %d", w, h);
    if (w == mPageWidth && h == mPageHeight)
        return;
    mPageWidth = w;
    mPageHeight = h;
    emit pageSizeChanged(QSize(w, h));
}

void LayoutDocument::setModified(bool modified) {
    // true records an outside change of the layout part in the history; false makes the present
    // state the saved point.
    if (modified)
        mHistory.markChangedOutside(UndoStep::LayoutPart);
    else
        mHistory.markSaved();
    announceModified();
}

void LayoutDocument::announceModified() {
    if (isModified() == mWasModified)
        return;
    mWasModified = isModified();
    emit modifiedChanged(mWasModified);
}

void LayoutDocument::markOpened() {
    // After the history is emptied the modified state is re-announced, and currentPageChanged
    // sends the views to the page read from the file.
    mHistory.clear();
    announceModified();
    emit currentPageChanged(mCurrentPage, mPageCount);
}

void LayoutDocument::markSaved() {
    mHistory.markSaved();
}

void LayoutDocument::takeContents(LayoutDocument& other) {
    mMapFile = std::move(other.mMapFile);
    mSettings = std::move(other.mSettings);
    mPaperColor = other.mPaperColor;
    mObjects = std::move(other.mObjects);
    // Each moved shape points back to its document, so it is re-pointed here; otherwise it would
    // still refer to other.
    for (auto& o : mObjects)
        o->setDocument(this);
    mPageCount = other.mPageCount;
    mCurrentPage = other.mCurrentPage;

    // other is reset to the constructor defaults; the page size, preview and log sink of either
    // document are not touched.
    other.mMapFile.clear();
    other.mSettings = LayoutSettings();
    other.mPaperColor = kDefaultPaperColor;
    other.mObjects.clear();
    other.mPageCount = 1;
    other.mCurrentPage = 1;
    // The history is emptied because its steps were recorded against the contents just replaced.
    mHistory.clear();
}
