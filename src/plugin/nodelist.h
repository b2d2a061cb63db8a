#pragma once

#include "plugin/placement.h"

#include <cstdint>
#include <memory>
#include <vector>

/// The placements of one land node, in the order they were added. Owns them.
///
/// Most nodes carry a single placement, so the first one is held apart and
/// the vector for further ones is only allocated when a second arrives.
class NodeList {
public:
    NodeList() = default;
    virtual ~NodeList();
    NodeList(const NodeList&) = delete;
    NodeList& operator=(const NodeList&) = delete;

    /// Appends the placement and takes it over. A null pointer is ignored.
    virtual void push(std::unique_ptr<Placement> placement);
    /// The number of placements.
    virtual int32_t count() const;
    /// The k-th placement from 0; null when k < 0 or k >= count().
    virtual const Placement* at(int32_t k) const;

private:
    std::unique_ptr<Placement> mFirst;
    std::vector<std::unique_ptr<Placement>> mMore;
};
