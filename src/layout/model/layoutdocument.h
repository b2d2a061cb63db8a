#pragma once

#include "layout/model/layoutsettings.h"
#include "layout/model/layoutshape.h"
#include "layout/model/undohistory.h"

#include <QImage>
#include <QObject>
#include <QPoint>
#include <QSize>
#include <QString>

#include <memory>
#include <string>
#include <vector>

class LogSink;

/// The layout document: the name of the elevation map it was made from, its
/// copy of the map settings, the paper colour and the shapes, back to front,
/// over all pages. Owns its shapes. The map area ("page size") is the size of
/// the preview picture; layout point (x, y) lies on land node
/// (x + pageWidth / 2, y + pageHeight / 2).
class LayoutDocument : public QObject {
    Q_OBJECT

public:
    using ObjectList = std::vector<std::unique_ptr<LayoutShape>>;

    static constexpr uint32_t kDefaultPaperColor = 0x808080;

    explicit LayoutDocument(QObject* parent = nullptr);
    ~LayoutDocument() override;

    /// Where the document's own log lines go ("SIZE %d x %d",
    /// "CDrawDoc::OnOpenDocument"), as info lines; null (the default) for no
    /// log. The sink must outlive the document or be replaced first.
    void setLogSink(LogSink* sink) { mLog = sink; }
    LogSink* logSink() const { return mLog; }

    /// File name of the elevation map, without folder; empty for no map.
    const std::string& mapFile() const { return mMapFile; }
    void setMapFile(const std::string& name) { mMapFile = name; }

    const LayoutSettings& settings() const { return mSettings; }
    void setSettings(const LayoutSettings& settings) { mSettings = settings; }

    /// Colour reference 0x00BBGGRR of the map area behind the preview.
    uint32_t paperColor() const { return mPaperColor; }
    void setPaperColor(uint32_t colorRef);

    // Shapes.
    const ObjectList& objects() const { return mObjects; }
    int objectCount() const { return static_cast<int>(mObjects.size()); }
    /// Appends the shape, sets its document and page (currentPage) and calls
    /// its onAdded hook.
    LayoutShape* add(std::unique_ptr<LayoutShape> shape);
    /// As add, but inserts in front of before (appends when before is null or
    /// not in the list).
    LayoutShape* add(std::unique_ptr<LayoutShape> shape, LayoutShape* before);
    /// Appends a shape read from a file: sets its document, keeps its page.
    LayoutShape* adopt(std::unique_ptr<LayoutShape> shape);
    /// Takes the shape out of the list without deleting it; announces
    /// shapeRemoved so views drop it from their selections. Null when the
    /// shape is not in this document.
    std::unique_ptr<LayoutShape> remove(LayoutShape* shape);
    /// The front-most visible shape on the current page that intersects the
    /// one-unit rectangle at point; null when none.
    LayoutShape* objectAt(QPoint point) const;
    /// Index of the shape in the list, -1 when absent.
    int indexOf(const LayoutShape* shape) const;
    /// Moves the shape to place index of the list (clamped to the list),
    /// keeping it in the document and in every selection; false when the
    /// shape is not in this document.
    bool reorder(LayoutShape* shape, int index);

    // Pages.
    int32_t pageCount() const { return mPageCount; }
    void setPageCount(int32_t count) { mPageCount = count; }
    int32_t currentPage() const { return mCurrentPage; }
    void setCurrentPage(int32_t page) { mCurrentPage = page; }
    /// Move one page on; false (and no change) on the last page.
    bool nextPage();
    /// Move one page back; false (and no change) on the first page.
    bool previousPage();
    /// Go to page n, 1 <= n <= pageCount; false (and no change) otherwise.
    bool goToPage(int32_t n);
    /// "Page %d/%d" with currentPage and pageCount.
    QString pageStatusText() const;

    // Map area.
    int32_t pageWidth() const { return mPageWidth; }
    int32_t pageHeight() const { return mPageHeight; }
    /// The preview picture when the document holds it whole (small maps,
    /// a loaded picture); null when the picture is drawn in pieces.
    const QImage& previewImage() const { return mPreview; }
    /// Sets the picture and its size.
    void setPreviewImage(const QImage& image) {
        mPreview = image;
        mPreviewSize = image.isNull() ? QSize() : image.size();
    }
    /// The size of the preview picture in pixels, one per land node: the
    /// image's, or the one set for a picture drawn in pieces.
    QSize previewSize() const { return mPreviewSize; }
    /// A preview picture of the given size drawn in pieces elsewhere: the
    /// document holds no image.
    void setPreviewSize(QSize size) {
        mPreview = QImage();
        mPreviewSize = size;
    }
    /// Loads the preview picture from a file; false (preview unchanged) when
    /// it cannot be read.
    bool loadPreview(const QString& path);
    /// Sets the page size from the preview picture, logs "SIZE %d x %d" and,
    /// when the size changed, announces pageSizeChanged.
    void computePageSize();

    /// The document's undo history; every change that Save writes goes
    /// through it.
    UndoHistory& history() { return mHistory; }
    const UndoHistory& history() const { return mHistory; }

    /// The layout differs from its file: a step between the present and the
    /// saved point changes it, or something changed outside the history.
    bool isModified() const { return mHistory.isLayoutModified(); }
    /// true: something outside the history changed the layout (it stays
    /// modified until saved); false: the layout matches its file, which is
    /// the history's saved point from now on.
    void setModified(bool modified);

    /// After the stored contents were read from a file: the document matches
    /// its file and the views go to its current page.
    void markOpened();
    /// After the document was written to its file: the present state is the
    /// history's saved point (the steps stay: undoing past it modifies the
    /// document again).
    void markSaved();

    /// Replaces this document's stored contents (map name, settings, paper
    /// colour, shapes, pages) with other's, which is left empty.
    void takeContents(LayoutDocument& other);

signals:
    void pageSizeChanged(QSize size);
    void currentPageChanged(int page, int count);
    void shapeRemoved(LayoutShape* shape);
    void paperColorChanged(uint32_t colorRef);
    void modifiedChanged(bool modified);
    /// The history changed (a step done, undone, redone or the history
    /// emptied): views repaint, commands re-enable.
    void historyChanged();
    /// After an undo or redo: the steps replayed.
    void stepsReplayed(const std::vector<UndoStep*>& steps);

private:
    /// Emits modifiedChanged when isModified changed since it was last told.
    void announceModified();

    std::string mMapFile;
    LayoutSettings mSettings;
    uint32_t mPaperColor = kDefaultPaperColor;
    ObjectList mObjects;
    int32_t mPageCount = 1;
    int32_t mCurrentPage = 1;
    int32_t mPageWidth = 0;
    int32_t mPageHeight = 0;
    QImage mPreview;
    QSize mPreviewSize;
    LogSink* mLog = nullptr;
    UndoHistory mHistory;
    bool mWasModified = false;
};
