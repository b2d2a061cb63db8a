#include "app/editor/layoutcheck.h"

#include "app/editor/importsettings.h"
#include "layout/cdrawdoc.h"

#include <cmath>

namespace {

std::string outOfRange(const char* what, long long value, IntRange range) {
    return std::string(what) + " is " + std::to_string(value) + "; it must be from " +
           std::to_string(range.low) + " to " + std::to_string(range.high);
}

} // namespace

std::string layoutFault(const CDrawDoc& doc) {
    const LayoutSettings& s = doc.settings();
    using namespace importranges;
    if (!kCells.contains(s.cellsX))
        return outOfRange("the number of cells in X", s.cellsX, kCells);
    if (!kCells.contains(s.cellsY))
        return outOfRange("the number of cells in Y", s.cellsY, kCells);
    if (!kBaseHeight.contains(s.baseHeight))
        return outOfRange("the baseline height", s.baseHeight, kBaseHeight);
    const float maxHeight = s.maxHeight();
    if (!std::isfinite(maxHeight))
        return "the maximum height is not a number";
    if (maxHeight < float(kMaxHeight.low) || maxHeight > float(kMaxHeight.high))
        return outOfRange("the maximum height", static_cast<long long>(maxHeight), kMaxHeight);
    if (doc.pageCount() < 1)
        return "the page count is " + std::to_string(doc.pageCount()) + "; it must be at least 1";
    if (doc.currentPage() < 1 || doc.currentPage() > doc.pageCount())
        return "the current page is " + std::to_string(doc.currentPage()) +
               "; it must be from 1 to " + std::to_string(doc.pageCount());
    return {};
}
