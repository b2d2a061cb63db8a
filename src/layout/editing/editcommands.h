#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <vector>

class ToolContext;

/// The edit commands of the layout view, without the widgets: what each
/// does to the document and the view's selection, and when each is enabled.
/// The clipboard itself is the caller's: Copy hands back the bytes to put on
/// it, Paste takes the bytes found there.
namespace EditCommands {

/// The messages of the z-order commands.
inline const char* const kAlreadyFirst =
    "Cannot move forward, because it is already the first one!";
inline const char* const kAlreadyLast = "Cannot move backward, because it is already the last one!";
/// Insert New Object in a build without embedded objects.
inline const char* const kNoEmbedding =
    "Insert New Object is not available in this build: layouts cannot hold embedded objects.";

enum class Order { ToFront, ToBack, Forward, Backward };

/// Select All: enabled when the document has shapes.
bool canSelectAll(const ToolContext& view);
/// Selects every visible shape of the current page.
void selectAll(ToolContext& view);

/// Delete, Copy and Cut: enabled with a selection.
bool hasSelection(const ToolContext& view);
/// Takes the selection out of the document as one undo step.
void deleteSelection(ToolContext& view);
/// The selection as a shape list in the layout encoding; resets the paste
/// counter. False (bytes empty) without a selection.
bool copySelection(ToolContext& view, std::vector<uint8_t>& bytes);

/// Reads a shape list and appends the shapes, each offset by 10 x (n + 1)
/// units right and down (n: pastes since the last copy), as one undo step,
/// and selects them. Data that is not a sound shape list pastes nothing:
/// false with message saying so.
bool paste(ToolContext& view, const uint8_t* data, size_t size, QString* message);

/// The z-order commands: enabled when exactly one shape is selected.
bool canChangeOrder(const ToolContext& view);
/// Moves the selected shape; a shape already at the front (for To Front and
/// Forward) or at the back (To Back, Backward) stays, and message gets
/// kAlreadyFirst or kAlreadyLast. True when the order changed.
bool changeOrder(ToolContext& view, Order order, QString* message);

/// Properties: exactly one shape selected and the select tool current.
bool canEditProperties(const ToolContext& view);

bool canUndo(const ToolContext& view);
bool canRedo(const ToolContext& view);
/// One step back or forward in the document's history. Whatever the
/// current tool was building is let go first.
void undo(ToolContext& view, int steps = 1);
void redo(ToolContext& view, int steps = 1);

} // namespace EditCommands
