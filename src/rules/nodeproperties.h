#pragma once

// What rule conditions, rule execution, the export and the preview see of a
// point of the height grid: its height and slopes. (The random percentage
// comes from the RandomGenerator of the run.) The
// grid's coordinates are land nodes (one node step is 128 game units, one
// height unit 8 game units); slopes are in radians.

class HeightGrid;

namespace nodeprops {

/// The grid's bilinear height at (x, y) in height units, or -32768 (void).
double height(const HeightGrid& grid, double x, double y);

/// Angle of the line between the west and east neighbours (256 game units
/// apart); 0 unless both neighbours and y lie within the grid's extents.
double slopeX(const HeightGrid& grid, double x, double y);

/// Angle between the south and north neighbours, positive where the land
/// falls northward; 0 unless both neighbours and x lie within the extents.
double slopeY(const HeightGrid& grid, double x, double y);

/// (slopeX rounded to float32 + slopeY) / 2; 0 outside the grid's extents.
/// Opposite slopes in X and Y cancel.
double nodeSlope(const HeightGrid& grid, double x, double y);

/// |nodeSlope|.
double nodeAbsSlope(const HeightGrid& grid, double x, double y);

/// v x pi / 180, computed in double precision from a float32 argument.
double degToRad(float degrees);

/// v x 180 / pi, computed in double precision from a float32 argument.
double radToDeg(float radians);

} // namespace nodeprops
