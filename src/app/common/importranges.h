#pragma once

#include "generator/mapgenerator.h"

#include <string>

/// An inclusive range of whole numbers a dialog field accepts.
struct IntRange {
    int low;
    int high;
    bool contains(int value) const { return value >= low && value <= high; }
};

/// The ranges and defaults of the Import Settings and Export Map dialogs,
/// for every road that takes these settings from outside (the dialogs, the
/// command line, a layout file).
namespace importranges {
inline constexpr IntRange kBaseHeight{-2048, 15000};
inline constexpr IntRange kMaxHeight{-2048, 16000};
/// 0 asks for the count the map's aspect gives; the import keeps the counts
/// it computes to MapSettings::kCellsMin..kCellsMax.
inline constexpr IntRange kCells{0, MapSettings::kCellsMax};
inline constexpr IntRange kOrigin{-50, 50};

inline constexpr int kDefaultBaseHeight = -2048;
inline constexpr int kDefaultMaxHeight = 16000;

/// "WHAT is VALUE; it must be from LOW to HIGH".
std::string outOfRange(const char* what, long long value, IntRange range);

/// Why import settings from outside (a layout file) cannot be used: a cell
/// count, the baseline height or the maximum height outside its range, or a
/// maximum height that is not a number ("the number of cells in X is 501; it
/// must be from 0 to 500"). Empty when they can.
std::string settingsFault(int cellsX, int cellsY, int baseHeight, float maxHeight);

/// Why a cell origin cannot be used ("the cell origin X is 51; it must be
/// from -50 to 50"); empty when both lie in kOrigin.
std::string originFault(int originX, int originY);
} // namespace importranges
