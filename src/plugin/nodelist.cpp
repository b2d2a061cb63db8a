#include "plugin/nodelist.h"

NodeList::~NodeList() = default;

void NodeList::push(std::unique_ptr<Placement> placement) {
    if (!placement)
        return;
    if (mFirst)
        mMore.push_back(std::move(placement));
    else
        mFirst = std::move(placement);
}

int32_t NodeList::count() const {
    return (mFirst ? 1 : 0) + static_cast<int32_t>(mMore.size());
}

const Placement* NodeList::at(int32_t k) const {
    if (k < 0 || k >= count())
        return nullptr;
    return k == 0 ? mFirst.get() : mMore[static_cast<size_t>(k - 1)].get();
}
