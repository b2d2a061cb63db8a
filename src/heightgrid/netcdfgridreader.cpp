// Reader of netCDF elevation grids in the layout of the GMT tools: the
// variables x_range, y_range and z_range (two values each), spacing (x and y
// step), dimension (columns and rows) and z, the heights row by row from the
// north edge, west to east.

#include "heightgrid/elevationreaders.h"

#include "heightgrid/heightgrid.h"

#include <netcdf.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr float kVoid = float(kVoidHeight);

// Closes the file when the reader leaves.
struct NcFile {
    // -1 means nothing is open; the reader sets it back after a failed nc_open so the destructor
    // closes nothing.
    int id = -1;
    ~NcFile() {
        if (id >= 0)
            nc_close(id);
    }
};

// The total number of values of a variable, or -1 when it is too large to
// be a grid.
long long variableLength(int file, int variable) {
    int dimensionCount = 0;
    if (nc_inq_varndims(file, variable, &dimensionCount) != NC_NOERR)
        return -1;
    std::vector<int> dimensions(size_t(std::max(dimensionCount, 0)));
    if (dimensionCount > 0 && nc_inq_vardimid(file, variable, dimensions.data()) != NC_NOERR)
        return -1;
    // A variable with no dimensions counts as a single value.
    long long length = 1;
    for (int d : dimensions) {
        size_t n = 0;
        if (nc_inq_dimlen(file, d, &n) != NC_NOERR)
            return -1;
        length *= (long long)n;
        // Gives -1 as soon as the running product passes 2^31; e.g. two dimensions of 50000 give
        // 2.5e9.
        if (length > (1LL << 31))
            return -1;
    }
    return length;
}

bool readPair(int file, const char* name, double out[2], std::string& error) {
    int variable = -1;
    if (nc_inq_varid(file, name, &variable) != NC_NOERR) {
        error = std::string("the variable ") + name + " is missing";
        return false;
    }
    // Only the count is checked, so any layout holding exactly two values passes.
    if (variableLength(file, variable) != 2) {
        error = std::string("the variable ") + name + " does not hold two values";
        return false;
    }
    // Non-finite values are refused here, so the later range checks compare real numbers.
    if (nc_get_var_double(file, variable, out) != NC_NOERR || !std::isfinite(out[0]) ||
        !std::isfinite(out[1])) {
        error = std::string("the variable ") + name + " cannot be read";
        return false;
    }
    return true;
}

// found is set only when a pointer is given; the fallback comes back whenever the attribute is
// absent or cannot be read.
double attribute(int file, int variable, const char* name, double fallback, bool* found = nullptr) {
    double value = fallback;
    const bool ok = nc_get_att_double(file, variable, name, &value) == NC_NOERR;
    if (found)
        *found = ok;
    return ok ? value : fallback;
}

} // namespace

bool readNetCdfGrid(const std::string& path, HeightGrid& grid, std::string& error) {
    NcFile file;
    const int status = nc_open(path.c_str(), NC_NOWRITE, &file.id);
    if (status != NC_NOERR) {
        file.id = -1;
        error = std::string("netCDF cannot open it: ") + nc_strerror(status);
        return false;
    }

    double xRange[2];
    double yRange[2];
    double dimension[2];
    if (!readPair(file.id, "x_range", xRange, error) ||
        !readPair(file.id, "y_range", yRange, error) ||
        !readPair(file.id, "dimension", dimension, error))
        return false;
    // z_range and spacing must exist but are not read; size and extents come from dimension and
    // the ranges.
    for (const char* name : {"z_range", "spacing"}) {
        int variable = -1;
        if (nc_inq_varid(file.id, name, &variable) != NC_NOERR) {
            error = std::string("the variable ") + name + " is missing";
            return false;
        }
    }
    // The bounds also keep int(dimension) in range; a fractional size such as 2.5 truncates to 2.
    if (!(dimension[0] >= 1.0 && dimension[1] >= 1.0 && dimension[0] <= 1e6 &&
          dimension[1] <= 1e6)) {
        error = "the grid dimension is not a size of at least 1 x 1";
        return false;
    }
    const int columns = int(dimension[0]);
    const int rows = int(dimension[1]);
    if (!(xRange[1] > xRange[0]) || !(yRange[1] > yRange[0])) {
        error = "x_range or y_range is empty or reversed";
        return false;
    }

    int zVariable = -1;
    if (nc_inq_varid(file.id, "z", &zVariable) != NC_NOERR) {
        error = "the variable z with the heights is missing";
        return false;
    }
    // Reading all of z into a buffer of exactly this size depends on the count matching.
    if (variableLength(file.id, zVariable) != (long long)columns * rows) {
        error = "z does not hold " + std::to_string(columns) + " x " + std::to_string(rows) +
                " heights";
        return false;
    }

    // Pixel-registered grids give the outer edges of the cells; the nodes
    // are the cell centres.
    GridExtents extents{xRange[0], yRange[1], xRange[1], yRange[0]};
    // node_offset 1 on z or on the file marks cell edges; e.g. x_range 0 to 10 with 5 columns
    // gives cells 2 wide and nodes from 1 to 9.
    if (attribute(file.id, zVariable, "node_offset", 0.0) == 1.0 ||
        attribute(file.id, NC_GLOBAL, "node_offset", 0.0) == 1.0) {
        const double dx = (xRange[1] - xRange[0]) / columns;
        const double dy = (yRange[1] - yRange[0]) / rows;
        extents = {xRange[0] + dx / 2, yRange[1] - dy / 2, xRange[1] - dx / 2, yRange[0] + dy / 2};
    }

    // Float storage, so fill, scale and offset can be applied without int16 truncation.
    if (!grid.create(extents, columns, rows, true)) {
        error = "the grid is too large";
        return false;
    }
    std::vector<float> values;
    try {
        // A separate buffer holds z in file order, north row first, before it is copied into the
        // grid.
        values.resize(size_t(columns) * size_t(rows));
    } catch (const std::bad_alloc&) {
        error = "the grid is too large";
        return false;
    }
    if (nc_get_var_float(file.id, zVariable, values.data()) != NC_NOERR) {
        error = "the heights in z cannot be read";
        return false;
    }
    bool hasFill = false;
    const double fill = attribute(file.id, zVariable, "_FillValue", 0.0, &hasFill);
    const double scale = attribute(file.id, zVariable, "scale_factor", 1.0);
    const double offset = attribute(file.id, zVariable, "add_offset", 0.0);
    for (int k = 0; k < rows; ++k) {
        // File row k goes to grid row rows - 1 - k, because the grid counts rows from the south.
        float* row = grid.floatRow(rows - 1 - k);
        const float* source = values.data() + size_t(k) * size_t(columns);
        for (int i = 0; i < columns; ++i) {
            const float v = source[i];
            // The fill value is narrowed to float before the test, matching the float values read
            // from z.
            if (!std::isfinite(v) || (hasFill && float(fill) == v)) {
                row[i] = kVoid;
                continue;
            }
            // scale_factor and add_offset are applied here in double; a result that overflows
            // float becomes void.
            const float h = float(v * scale + offset);
            row[i] = std::isfinite(h) ? h : kVoid;
        }
    }
    return true;
}
