#pragma once

#include <bit>
#include <cstdint>
#include <string>

/// The layout's copy of the map generator's import and export settings, in
/// the order the .lay file stores them. The flags are kept as the 32-bit
/// numbers the file holds (0 or 1 when written by us). maxHeight is kept as
/// the raw bits of an IEEE single so that it survives every copy unchanged.
struct LayoutSettings {
    int32_t baseHeight = 0;
    int32_t cellsX = 0;
    int32_t cellsY = 0;
    int32_t useMapHeightLimits = 0;
    int32_t invertElevation = 0;
    uint32_t maxHeightBits = 0;
    int32_t showElevationLines = 0;
    int32_t smoothing = 0;
    int32_t keepAspectRatio = 0;
    int32_t showSeaLevel = 0;
    int32_t cellOriginX = 0;
    int32_t cellOriginY = 0;
    std::string cellName;

    float maxHeight() const { return std::bit_cast<float>(maxHeightBits); }
    void setMaxHeight(float value) { maxHeightBits = std::bit_cast<uint32_t>(value); }

    friend bool operator==(const LayoutSettings&, const LayoutSettings&) = default;
};
