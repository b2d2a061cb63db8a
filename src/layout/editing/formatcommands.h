#pragma once

#include "layout/editing/shapeproperties.h"

#include <cstdint>
#include <optional>
#include <string>

class ToolContext;

/// The commands of the Format toolbar, without its widgets: each changes the
/// style of every selected shape as one undo step and repaints what changed.
/// The pickers hand over the id of the item chosen; the colour buttons a
/// colour reference 0x00BBGGRR, which becomes an opaque ARGB colour.
namespace FormatCommands {

/// The colour buttons.
inline constexpr int kTextColor = 31840;
inline constexpr int kFillColor = 31841;
inline constexpr int kLineColor = 31842;

/// Picker items: the width (0..8 units), the dash style, and the start and
/// end arrows (picker indices into the cap codes below).
inline constexpr int kLineWidthItem = 31885;
inline constexpr int kLineWidthItems = 9;
inline constexpr int kLineStyleItem = 31900;
inline constexpr int kLineStyleItems = 9;
inline constexpr int kStartArrowItem = 31910;
inline constexpr int kEndArrowItem = 31920;
/// The arrow pickers offer the cap codes in the order of the property
/// sheet's pickers (ShapeProperties::kCapCodes).
inline constexpr int kArrowItems = ShapeProperties::kCapCount;

/// 0x00BBGGRR -> 0xFFRRGGBB.
uint32_t opaqueArgb(uint32_t colorRef);

/// The commands act when shapes are selected.
bool canFormat(const ToolContext& view);

/// A colour button (kTextColor, kFillColor, kLineColor): the colour becomes
/// the text, fill or line colour of every selected shape (text colour: of
/// the selected text shapes). False when nothing changed hands: an unknown
/// button, or no shape the button applies to.
bool applyColor(ToolContext& view, int button, uint32_t colorRef);

/// An item of the line width, line style or arrow pickers. False for an id
/// outside the pickers or without a selection.
bool applyPickerItem(ToolContext& view, int itemId);

/// The font name and/or size boxes: the character format of the selected
/// text shapes (size 1..255 points). False when no text shape is selected
/// or neither is given.
bool applyFont(ToolContext& view, const std::optional<std::string>& name, std::optional<int> size);

} // namespace FormatCommands
