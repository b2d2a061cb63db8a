/*
 * Turns bilinear height-grid samples into a point's height and slopes: each slope samples the two
 * neighbours one node away, converts their heights to game units and takes the arc tangent of the
 * rise over their 256-unit distance; nodeSlope averages the X and Y slopes.
 */
#include "rules/nodeproperties.h"

#include "heightgrid/heightgrid.h"

#include <cmath>
#include <cstdint>

namespace nodeprops {

namespace {

constexpr double kPi = 3.141592653589793;

} // namespace

double height(const HeightGrid& grid, double x, double y) {
    return grid.sample(x, y);
}

double slopeX(const HeightGrid& grid, double x, double y) {
    if (!(grid.left() <= x - 1 && x + 1 <= grid.right() && grid.bottom() <= y && y <= grid.top()))
        return 0.0;
    // Example: heights 10 east and 6 west give (80 - 48) / 256 = 0.125, an angle of about 0.124
    // radians.
    const double east = 8.0 * grid.sample(x + 1, y);
    const double west = 8.0 * grid.sample(x - 1, y);
    return std::atan((east - west) / 256.0);
}

double slopeY(const HeightGrid& grid, double x, double y) {
    if (!(grid.left() <= x && x <= grid.right() && grid.bottom() <= y - 1 && y + 1 <= grid.top()))
        return 0.0;
    const double south = 8.0 * grid.sample(x, y - 1);
    const double north = 8.0 * grid.sample(x, y + 1);
    return std::atan((south - north) / 256.0);
}

double nodeSlope(const HeightGrid& grid, double x, double y) {
    // Checks only the point itself; each axis slope still returns 0 on its own when its neighbours
    // fall outside the extents.
    if (!(grid.left() <= x && x <= grid.right() && grid.bottom() <= y && y <= grid.top()))
        return 0.0;
    return (static_cast<float>(slopeX(grid, x, y)) + slopeY(grid, x, y)) * 0.5;
}

double nodeAbsSlope(const HeightGrid& grid, double x, double y) {
    return std::fabs(nodeSlope(grid, x, y));
}

double degToRad(float degrees) {
    return static_cast<double>(degrees) * kPi / 180.0;
}

double radToDeg(float radians) {
    return static_cast<double>(radians) * 180.0 / kPi;
}

} // namespace nodeprops
