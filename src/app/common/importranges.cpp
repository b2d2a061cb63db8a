/*
 * Checks settings that come from outside against the importranges ranges and turns the first value
 * out of range into a sentence. An empty string means every value fits. Fields are checked in a
 * fixed order, so the message names only the first fault found.
 */
#include "app/common/importranges.h"

#include <cmath>
#include <cstdio>

namespace importranges {

std::string outOfRange(const char* what, long long value, IntRange range) {
    return std::string(what) + " is " + std::to_string(value) + "; it must be from " +
           std::to_string(range.low) + " to " + std::to_string(range.high);
}

std::string settingsFault(int cellsX, int cellsY, int baseHeight, float maxHeight) {
    if (!kCells.contains(cellsX))
        return outOfRange("the number of cells in X", cellsX, kCells);
    if (!kCells.contains(cellsY))
        return outOfRange("the number of cells in Y", cellsY, kCells);
    if (!kBaseHeight.contains(baseHeight))
        return outOfRange("the baseline height", baseHeight, kBaseHeight);
    // NaN compares false with every bound, so the range test below would let it through; this
    // check refuses NaN and infinities first.
    if (!std::isfinite(maxHeight))
        return "the maximum height is not a number";
    // Compared as float, so 16000.5 is refused: the message reads "the maximum height is 16000.5;
    // it must be from -2048 to 16000".
    if (maxHeight < float(kMaxHeight.low) || maxHeight > float(kMaxHeight.high)) {
        // %g: a float far outside the range may not fit a whole number type.
        char value[32];
        std::snprintf(value, sizeof value, "%g", double(maxHeight));
        return std::string("the maximum height is ") + value + "; it must be from " +
               std::to_string(kMaxHeight.low) + " to " + std::to_string(kMaxHeight.high);
    }
    return {};
}

std::string originFault(int originX, int originY) {
    if (!kOrigin.contains(originX))
        return outOfRange("the cell origin X", originX, kOrigin);
    if (!kOrigin.contains(originY))
        return outOfRange("the cell origin Y", originY, kOrigin);
    return {};
}

} // namespace importranges
