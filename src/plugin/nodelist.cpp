#include "plugin/nodelist.h"

NodeList::~NodeList() = default;

void NodeList::push(std::unique_ptr<Placement> placement) {
    if (placement)
        mPlacements.push_back(std::move(placement));
}

int32_t NodeList::count() const {
    return static_cast<int32_t>(mPlacements.size());
}

const Placement* NodeList::at(int32_t k) const {
    if (k < 0 || k >= count())
        return nullptr;
    return mPlacements[static_cast<size_t>(k)].get();
}
