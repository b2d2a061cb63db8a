#include "plugin/nodelist.h"

NodeList::~NodeList() = default;

void NodeList::push(std::unique_ptr<Placement> placement) {
    if (!placement)
        return;
    if (mCount == 0)
        mFirst = std::move(*placement);
    else
        mMore.push_back(std::move(placement));
    ++mCount;
}
