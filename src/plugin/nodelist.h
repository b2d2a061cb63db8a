#pragma once

#include "plugin/placement.h"

#include <cstdint>
#include <cstring>

/// One placement as the store files it, in 8-byte units of its tile's
/// chunks. The first unit holds the number of its pattern in the store's
/// table and the next placement of the same node.
///
/// A placement at a whole number of game units from its node's own position
/// (i * 128.0, j * 128.0), bit for bit (so not at -0.0), is that unit alone:
/// the unit holds the two offsets, each in -128..127, and the node gives the
/// rest. Placements without an offset and those with the whole-unit offsets
/// of rule fuzz all take this form, when their pattern number is below
/// kNearPatterns. Any other placement is flagged and followed by two units
/// holding its X and Y.
///
/// The placements of a node form a ring: the store keeps the node's last
/// placement, whose `next` is the node's first.
struct PlacementEntry {
    /// Set in `head` when X and Y follow: the rest of `head` is the pattern
    /// number, which stays below kPadding & ~kPositioned.
    static constexpr uint32_t kPositioned = 1u << 31;
    /// The `head` of the units that fill a chunk's end where a positioned
    /// entry found no room: nothing follows them in their chunk.
    static constexpr uint32_t kPadding = UINT32_MAX;
    /// Without the flag, `head` is the pattern number in its low 15 bits,
    /// then the X offset and the Y offset, 8 bits each (two's complement).
    static constexpr uint32_t kNearPatternBits = 15;
    static constexpr uint32_t kNearPatterns = 1u << kNearPatternBits;

    uint32_t head;
    uint32_t next; ///< index within the same tile

    /// The head of a one-unit entry of pattern number `pattern`
    /// (< kNearPatterns) at offsets dx, dy (-128..127) from its node.
    static uint32_t nearHead(uint32_t pattern, int32_t dx, int32_t dy) {
        return pattern | (uint32_t(dx) & 0xFFu) << kNearPatternBits |
               (uint32_t(dy) & 0xFFu) << (kNearPatternBits + 8);
    }

    bool positioned() const { return (head & kPositioned) != 0; }
    uint32_t pattern() const {
        return positioned() ? head & ~kPositioned : head & (kNearPatterns - 1);
    }
    /// The units the entry takes: 1, or 3 with its position.
    uint32_t units() const { return positioned() ? 3u : 1u; }
    /// The offsets of a one-unit entry from its node's position.
    int32_t offsetX() const { return int8_t(uint8_t(head >> kNearPatternBits)); }
    int32_t offsetY() const { return int8_t(uint8_t(head >> (kNearPatternBits + 8))); }
    /// The position of a positioned entry.
    double X() const { return unit(1); }
    double Y() const { return unit(2); }

private:
    double unit(int k) const {
        double v;
        std::memcpy(&v, this + k, sizeof(double));
        return v;
    }
};
static_assert(sizeof(PlacementEntry) == sizeof(double));

/// The placements filed on one 64 x 64 tile of nodes (one land cell), in
/// chunks of units: the first two hold 64 units each and each further one
/// twice as many as the one before, up to 1024 (8 KB), so that one unit on
/// each node of a tile fills its chunks exactly. A sparse tile costs little,
/// a dense one leaves less than one chunk unused, and either is read chunk
/// by chunk without pointer chasing. An entry never spans two chunks. Entry
/// index = chunk << 10 | unit in chunk.
struct PlacementTile {
    static constexpr uint32_t kChunkBits = 10;
    static constexpr uint32_t kChunkMask = (1u << kChunkBits) - 1;

    /// The chunks whose entry indexes, + 1, fit the store's 16-bit node
    /// grid; a tile with more keeps its nodes' last entries in `wideLasts`.
    static constexpr uint32_t kNarrowChunks = 0xFFFFu >> kChunkBits;

    PlacementEntry** chunks; ///< chunkCount chunks, malloc'ed
    uint32_t chunkCount;
    uint32_t used; ///< units taken in the last chunk
    /// Once the tile has more than kNarrowChunks chunks: per node of the
    /// tile, in the store's grid order, 0 or its last entry's index + 1
    /// (malloc'ed). Null before.
    uint32_t* wideLasts;

    static uint32_t chunkCapacity(uint32_t chunk) {
        return chunk == 0 ? 64u : chunk < 6 ? 64u << (chunk - 1) : 1024u;
    }
    const PlacementEntry& at(uint32_t index) const {
        return chunks[index >> kChunkBits][index & kChunkMask];
    }
    PlacementEntry& at(uint32_t index) { return chunks[index >> kChunkBits][index & kChunkMask]; }
};

/// One stored placement as the store hands it back: its position and the
/// pattern it shares with the other placements of its sub-rule. A reference
/// without a pattern stands for no placement.
struct PlacementRef {
    const PlacementPattern* pattern = nullptr;
    double X = 0.0;
    double Y = 0.0;

    explicit operator bool() const { return pattern != nullptr; }
    /// The whole placement, pattern and position, as a value of its own.
    Placement placement() const {
        Placement p;
        if (pattern)
            static_cast<PlacementPattern&>(p) = *pattern;
        p.X = X;
        p.Y = Y;
        return p;
    }
};

/// The placements of one land node, in the order they were added: a view into
/// the placement store, which owns them. Cheap to copy; valid while the store
/// lives and receives no further placements. A default list is empty.
class NodeList {
public:
    NodeList() = default;
    /// The list of node (i, j) whose last entry is `last` in `tile`.
    NodeList(const PlacementTile* tile, const PlacementPattern* const* patterns, uint32_t last,
             int32_t i, int32_t j)
        : mTile(tile), mPatterns(patterns), mLast(last), mI(i), mJ(j) {}

    bool empty() const { return mTile == nullptr; }
    explicit operator bool() const { return mTile != nullptr; }

    /// The number of placements.
    int32_t count() const {
        int32_t n = 0;
        forEach([&n](const PlacementRef&) { ++n; });
        return n;
    }
    /// The k-th placement from 0; an empty reference when k < 0 or k >= count().
    PlacementRef at(int32_t k) const {
        PlacementRef found;
        if (k < 0)
            return found;
        forEach([&](const PlacementRef& p) {
            if (k-- == 0)
                found = p;
        });
        return found;
    }
    /// Calls visit(PlacementRef) for every placement, first to last.
    template <class Visit> void forEach(Visit&& visit) const {
        if (!mTile)
            return;
        // The node's own position, which one-unit entries are offsets from.
        const int64_t nodeX = int64_t(mI) * 128;
        const int64_t nodeY = int64_t(mJ) * 128;
        uint32_t index = mTile->at(mLast).next;
        for (;;) {
            const PlacementEntry& e = mTile->at(index);
            if (e.positioned())
                visit(PlacementRef{mPatterns[e.head & ~PlacementEntry::kPositioned], e.X(), e.Y()});
            else
                visit(PlacementRef{mPatterns[e.head & (PlacementEntry::kNearPatterns - 1)],
                                   double(nodeX + e.offsetX()), double(nodeY + e.offsetY())});
            if (index == mLast)
                return;
            index = e.next;
        }
    }
    /// The node's last placement entry (its `next` is the first), for
    /// callers that want to fetch it ahead of reading.
    const PlacementEntry* lastEntry() const { return mTile ? &mTile->at(mLast) : nullptr; }

private:
    const PlacementTile* mTile = nullptr;
    const PlacementPattern* const* mPatterns = nullptr;
    uint32_t mLast = 0;
    int32_t mI = 0;
    int32_t mJ = 0;
};
