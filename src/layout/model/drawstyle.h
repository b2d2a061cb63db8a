#pragma once

#include <cstdint>
#include <string>

/// The style of a shape: everything "copy style" carries over besides the
/// page and the rule link. Byte fields keep the low 8 bits of whatever is
/// stored in them, exactly as the .lay file does. Colours are ARGB (alpha in
/// the top byte). The member values are the defaults of a newly drawn shape.
struct DrawStyle {
    uint8_t styleFlags = 5;    ///< bit 0 outline drawn, bit 1 interior filled, bit 2 kept
    uint8_t dashStyle = 0;     ///< 0 solid, 1 dash, 2 dot, 3 dash-dot, 4 dash-dot-dot
    uint8_t dashCap = 2;       ///< 0 flat, 2 round, 3 triangle
    uint8_t fillKind = 4;      ///< 0 solid, 1 hatch, 2 picture, 3 radial, 4 linear gradient
    uint8_t penFillKind = 0;   ///< 4: outline painted with a gradient lineColor -> lineColor2
    uint8_t extraStyle = 0;    ///< stored and copied, read by nothing
    uint8_t transparency = 90; ///< percent
    uint32_t fillColor = 0xFFC0FFFF;
    uint32_t fillColor2 = 0xFFC0FFFF;
    uint32_t lineColor = 0xFFFFFFFF;
    uint32_t lineColor2 = 0xFF000000;
    uint8_t lineWidth = 1;
    uint8_t fillGradientMode = 2;
    uint8_t penGradientMode = 0;
    uint8_t hatchStyle = 0;
    uint8_t beginArrowSize = 2;
    uint8_t endArrowSize = 4;
    uint8_t beginCap = 241;
    uint8_t endCap = 19;
    std::string pictureFile;
    uint8_t pictureMode = 0;
    uint8_t gradientFromCenter = 0;
    uint8_t pictureStretch = 0;

    friend bool operator==(const DrawStyle&, const DrawStyle&) = default;
};
