#pragma once

#include "plugin/placement.h"

#include <cstdint>
#include <memory>
#include <vector>

/// The placements of one land node, in the order they were added. Owns them.
///
/// Most nodes carry a single placement, so the first one is held in the list
/// itself and only further ones are allocated apart. The list is final so
/// that loops over a store's lists call count() and at() directly.
class NodeList final {
public:
    NodeList() = default;
    virtual ~NodeList();
    NodeList(const NodeList&) = delete;
    NodeList& operator=(const NodeList&) = delete;

    /// Appends the placement and takes it over. A null pointer is ignored.
    /// The first placement's fields move into the list and its allocation is
    /// released: at(0) is the list's own copy.
    virtual void push(std::unique_ptr<Placement> placement);
    /// The number of placements.
    virtual int32_t count() const { return mCount; }
    /// The k-th placement from 0; null when k < 0 or k >= count().
    virtual const Placement* at(int32_t k) const {
        if (k < 0 || k >= mCount)
            return nullptr;
        return k == 0 ? &mFirst : mMore[static_cast<size_t>(k - 1)].get();
    }

private:
    int32_t mCount = 0;
    Placement mFirst;
    std::vector<std::unique_ptr<Placement>> mMore;
};
