#pragma once

#include "layout/editing/shapeproperties.h"

#include <cstdint>
#include <optional>
#include <string>

class ToolContext;

/// The commands of the Format toolbar, without its widgets: each changes the
/// style of every selected shape as one undo step and repaints what changed.
/// The pickers hand over the index of the item chosen; the colour buttons a
/// colour reference 0x00BBGGRR, which becomes an opaque ARGB colour.
namespace FormatCommands {

/// The colour buttons.
enum class ColorButton { Text, Fill, Line };

/// The pickers: the line width (items 0..8 units), the dash style, and the
/// start and end arrows (items in the order of the cap codes of the property
/// sheet's pickers, ShapeProperties::kCapCodes).
enum class Picker { LineWidth, LineStyle, StartArrow, EndArrow };

inline constexpr int kLineWidthItems = 9;
inline constexpr int kLineStyleItems = 9;
inline constexpr int kArrowItems = ShapeProperties::kCapCount;

/// How many items a picker has.
int itemCount(Picker picker);

/// 0x00BBGGRR -> 0xFFRRGGBB.
uint32_t opaqueArgb(uint32_t colorRef);

/// The commands act when shapes are selected.
bool canFormat(const ToolContext& view);

/// A colour button: the colour becomes the text, fill or line colour of
/// every selected shape (text colour: of the selected text shapes). False
/// when nothing changed hands: no shape the button applies to.
bool applyColor(ToolContext& view, ColorButton button, uint32_t colorRef);

/// Item index of a picker. False for an index outside the picker or
/// without a selection.
bool applyPickerItem(ToolContext& view, Picker picker, int index);

/// The font name and/or size boxes: the character format of the selected
/// text shapes (size 1..255 points). False when no text shape is selected
/// or neither is given.
bool applyFont(ToolContext& view, const std::optional<std::string>& name, std::optional<int> size);

} // namespace FormatCommands
