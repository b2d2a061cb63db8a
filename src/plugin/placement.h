#pragma once

#include <array>
#include <cstdint>
#include <string>

/// What the placements of one sub-rule have in common: everything but the
/// position. The placement store keeps each distinct pattern once and files
/// only positions and a pattern number per placement.
struct PlacementPattern {
    static constexpr int32_t kTexture = 0;
    static constexpr int32_t kObject = 1;

    std::string name;        ///< texture or object game ID (the sub-rule's name)
    std::string value;       ///< texture file or model file (the sub-rule's value)
    int32_t kind = kTexture; ///< 0 texture; any other value is an object
    /// minx, miny, minz, maxx, maxy, maxz of the object's catalogue entry;
    /// zeros for textures and for names not in the catalogue.
    std::array<float, 6> bounds{};
    double rotationX = 0.0; ///< radians
    double rotationY = 0.0; ///< radians
    double rotationZ = 0.0; ///< radians
    float zAdjust = 0.0f;
    float scale = 1.0f; ///< in (0, 2]
    bool rotationXFollowsSlope = false;
    bool rotationYFollowsSlope = false;

    bool isTexture() const { return kind == kTexture; }
};

/// One texture or object produced by rule execution, as handed to the
/// placement store.
struct Placement : PlacementPattern {
    double X = 0.0; ///< position in game units (node x * 128 plus any offset)
    double Y = 0.0; ///< position in game units (node y * 128 plus any offset)
};
