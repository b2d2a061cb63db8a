#pragma once

#include "plugin/placement.h"

#include <cstdint>

/// One placement as the store files it: its position, the number of its
/// pattern in the store's table, and the next placement of the same node.
/// The placements of a node form a ring: the store keeps the node's last
/// placement, whose `next` is the node's first.
struct PlacementEntry {
    double X;
    double Y;
    uint32_t pattern;
    uint32_t next; ///< index within the same tile
};

/// The placements filed on one 64 x 64 tile of nodes (one land cell), in
/// chunks: the first holds 32 entries and each further one twice as many, up
/// to 1024. A sparse tile costs little, and a dense one is read chunk by
/// chunk without pointer chasing. Entry index = chunk << 10 | place in chunk.
struct PlacementTile {
    static constexpr uint32_t kChunkBits = 10;
    static constexpr uint32_t kChunkMask = (1u << kChunkBits) - 1;

    PlacementEntry** chunks; ///< chunkCount chunks, malloc'ed
    uint32_t chunkCount;
    uint32_t used; ///< entries taken in the last chunk

    static uint32_t chunkCapacity(uint32_t chunk) { return chunk < 5 ? 32u << chunk : 1024u; }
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
    NodeList(const PlacementTile* tile, const PlacementPattern* const* patterns, uint32_t last)
        : mTile(tile), mPatterns(patterns), mLast(last) {}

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
        uint32_t index = mTile->at(mLast).next;
        for (;;) {
            const PlacementEntry& e = mTile->at(index);
            visit(PlacementRef{mPatterns[e.pattern], e.X, e.Y});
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
};
