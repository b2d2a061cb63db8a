#pragma once

#include <ogr_spatialref.h>

#include <cstddef>
#include <cstdint>
#include <vector>

/// Stored value of a node without data, in either storage.
constexpr int kVoidHeight = -32768;

/// World rectangle of a grid: node (0, 0) lies at (left, bottom), the last
/// node at (right, top).
struct GridExtents {
    double left = 0.0;
    double top = 0.0;
    double right = 0.0;
    double bottom = 0.0;

    bool operator==(const GridExtents&) const = default;
};

struct GridSize {
    int columns = 0;
    int rows = 0;

    bool operator==(const GridSize&) const = default;
};

struct GridSpacing {
    double x = 0.0;
    double y = 0.0;
};

struct HeightRange {
    float lowest = 0.0f;
    float highest = 0.0f;
};

/// Storage for a grid's nodes: a new node is left unset (create() sets them
/// when asked; readers that fill every row skip that pass), and a block of
/// several megabytes is asked for in huge pages, which the system maps and
/// releases with far fewer faults.
template <typename T> class GridNodeAllocator {
public:
    using value_type = T;
    GridNodeAllocator() = default;
    template <typename U> GridNodeAllocator(const GridNodeAllocator<U>&) noexcept {}
    T* allocate(size_t count) { return static_cast<T*>(allocateGridBytes(count * sizeof(T))); }
    void deallocate(T* p, size_t) noexcept { freeGridBytes(p); }
    template <typename U> void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
    template <typename U, typename V> void construct(U* p, V&& value) {
        ::new (static_cast<void*>(p)) U(static_cast<V&&>(value));
    }
    template <typename U> bool operator==(const GridNodeAllocator<U>&) const noexcept {
        return true;
    }

private:
    static void* allocateGridBytes(size_t bytes);
    static void freeGridBytes(void* p) noexcept;
};

/// A regular grid of heights over a rectangle of a world coordinate system.
/// Node (i, j) is column i (0 = west) and row j (0 = south). Values are kept
/// as int16 or float32; a stored value v other than void means the height
/// v x verticalScale(). kVoidHeight marks a node without data and is never
/// scaled. Reads outside the grid are the caller's fault except through
/// floatValueSafe() and the sampling functions.
class HeightGrid {
public:
    HeightGrid() = default;

    /// What create() puts in the nodes.
    enum class Nodes {
        Void,  ///< every node void
        Unset, ///< nothing: the caller writes every node before any is read
    };

    /// Sizes the grid with every node void (or unset) and a vertical scale of
    /// 1.0. Returns false (and leaves an empty grid) for a size below 1 x 1 or
    /// one too large to hold.
    bool create(const GridExtents& extents, int columns, int rows, bool floatMode,
                const OGRSpatialReference& spatialReference = OGRSpatialReference(),
                Nodes nodes = Nodes::Void);

    GridSize dimensions() const { return {mColumns, mRows}; }
    int columns() const { return mColumns; }
    int rows() const { return mRows; }
    bool isEmpty() const { return mColumns < 1 || mRows < 1; }

    /// Distance between neighbouring nodes: extent / (count - 1).
    GridSpacing spacing() const;

    const GridExtents& extents() const { return mExtents; }
    void setExtents(const GridExtents& extents) { mExtents = extents; }
    double left() const { return mExtents.left; }
    double top() const { return mExtents.top; }
    double right() const { return mExtents.right; }
    double bottom() const { return mExtents.bottom; }
    /// The extents grown by half a spacing on every side.
    GridExtents areaExtents() const;

    bool isFloat() const { return mFloatMode; }
    float verticalScale() const { return mVerticalScale; }
    void setVerticalScale(float scale) { mVerticalScale = scale; }

    const OGRSpatialReference& spatialReference() const { return mSpatialReference; }
    void setSpatialReference(const OGRSpatialReference& reference);

    /// Lowest and highest height over the non-void nodes. The search starts
    /// from 100000 and -100000, so a grid without data reports those.
    void computeHeightExtents();
    /// The result of the last computeHeightExtents(); both -32768 before it.
    HeightRange heightExtents() const { return {mLowest, mHighest}; }
    /// Multiplies every non-void node's height by factor.
    void scaleHeights(float factor);

    /// Height truncated toward zero; void as kVoidHeight.
    int value(int i, int j) const;
    /// Stores v; with a vertical scale other than 1.0 a non-void v is divided
    /// by it (and truncated for int16 storage).
    void setValue(int i, int j, int16_t v);
    /// Height of the node, void as -32768.0.
    float floatValue(int i, int j) const;
    /// int16 storage keeps h truncated toward zero (divided by the vertical
    /// scale first when that is not 1.0 and h is not void); float storage
    /// keeps h.
    void setFloatValue(int i, int j, float h);
    /// floatValue(), or void when (i, j) lies outside the grid.
    float floatValueSafe(int i, int j) const;
    bool isVoid(int i, int j) const { return floatValue(i, j) == float(kVoidHeight); }
    /// True when at least one node is void.
    bool hasVoids() const;
    /// One entry per column: 1 when the column has a void node.
    std::vector<char> columnsWithVoids() const;
    /// Makes void every node whose height is not a number or has a magnitude
    /// of at least magnitude; returns how many there were.
    size_t voidHeightsBeyond(float magnitude);

    /// Bilinear height at world point (x, y); void outside the grid or when a
    /// node it needs is void.
    float sample(double x, double y) const;
    /// sample(), falling back to the mean of three valid corners where one of
    /// the four is void.
    float sampleGapTolerant(double x, double y) const;
    /// Where a set of x positions falls among the columns, worked out once
    /// for sampleRow().
    struct SampleColumns {
        std::vector<int> index; // column of the node west of x; -1 outside
        std::vector<double> fraction;
    };
    SampleColumns sampleColumns(const double* xs, int count) const;
    /// out[k] = sample(xs[k], y) for every position of columns, with the same
    /// arithmetic (so the same results) but without redoing the work shared
    /// by a row or a column.
    void sampleRow(const SampleColumns& columns, double y, float* out) const;

    /// Raw storage, row 0 (south) first, west to east within a row. Only the
    /// one matching isFloat() is filled. For readers that fill whole rows.
    int16_t* shortRow(int j) { return mShorts.data() + size_t(j) * size_t(mColumns); }
    float* floatRow(int j) { return mFloats.data() + size_t(j) * size_t(mColumns); }
    const int16_t* shortRow(int j) const { return mShorts.data() + size_t(j) * size_t(mColumns); }
    const float* floatRow(int j) const { return mFloats.data() + size_t(j) * size_t(mColumns); }

private:
    size_t index(int i, int j) const { return size_t(j) * size_t(mColumns) + size_t(i); }
    float storedHeight(size_t k) const;
    template <typename T>
    void sampleRowFrom(const T* data, const SampleColumns& columns, int j, double dy,
                       float* out) const;
    float bilinear(int i, int j, double dx, double dy) const;

    GridExtents mExtents;
    int mColumns = 0;
    int mRows = 0;
    bool mFloatMode = false;
    float mVerticalScale = 1.0f;
    OGRSpatialReference mSpatialReference;
    float mLowest = float(kVoidHeight);
    float mHighest = float(kVoidHeight);
    std::vector<int16_t, GridNodeAllocator<int16_t>> mShorts;
    std::vector<float, GridNodeAllocator<float>> mFloats;
};
