#pragma once

#include <string>

struct MapSettings;

/// An inclusive range of whole numbers a dialog field accepts.
struct IntRange {
    int low;
    int high;
    bool contains(int value) const { return value >= low && value <= high; }
};

/// The ranges of the Import Settings and Export Map dialogs.
namespace importranges {
inline constexpr IntRange kBaseHeight{-2048, 15000};
inline constexpr IntRange kMaxHeight{-2048, 16000};
inline constexpr IntRange kCells{0, 500};
inline constexpr IntRange kOrigin{-50, 50};
} // namespace importranges

/// The values of the Import Settings dialog; the defaults are the dialog's.
struct ImportSettings {
    int baseHeight = -2048;
    int maxHeight = 16000;
    int cellsX = 0;
    int cellsY = 0;
    bool useMapHeightLimits = true;
    bool invertElevation = false;
    bool smoothing = false;
    bool keepAspectRatio = true;
    bool showElevationLines = true;
    bool showSeaLevel = true;

    /// Copies every value into the map generator's settings (the maximum
    /// height as a single-precision value).
    void applyTo(MapSettings& settings) const;

    friend bool operator==(const ImportSettings&, const ImportSettings&) = default;
};

/// The values of the Export Map dialog.
struct ExportSettings {
    std::string cellName;
    int originX = 0;
    int originY = 0;

    friend bool operator==(const ExportSettings&, const ExportSettings&) = default;
};
