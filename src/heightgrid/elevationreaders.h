#pragma once

#include "base/progress.h"

#include <string>
#include <string_view>

class HeightGrid;

/// The readers of elevation files. load() picks one by the file's extension
/// and, for "dem" and "grd", by the file's first byte.
enum class ElevationFormat {
    BinaryTerrain,  // .bt
    MicroDem,       // .dem starting with '*' (no reader: always fails)
    UsgsDem,        // other .dem
    Terragen,       // .ter
    NetCdfGrid,     // no extension of its own: the GMT grid layout only
    Gtopo30,        // .hdr, data in the .dem beside it
    Dted,           // .dte, .dt0, .dt1, .dt2
    Pgm,            // .pgm, "P2" text or "P5" binary
    SurferGrid,     // .grd starting with 'D'
    NetCdfThenGdal, // .cdf and other .grd: the GMT grid layout, else GDAL (CF netCDF)
    Gdal,           // .asc, .bil and everything else
};

/// The lower-cased text after the last '.' of path; empty when there is none.
std::string elevationExtension(std::string_view path);

/// The reader for a lower-cased extension and the file's first byte (-1 for
/// an empty file).
ElevationFormat elevationFormatFor(std::string_view extension, int firstByte);

/// A short name of the reader for messages ("GDAL", "netCDF grid", ...).
const char* elevationFormatName(ElevationFormat format);

/// Reads path with the given reader into grid, replacing its contents. On
/// failure returns false with a one-line reason in error; grid is then
/// undefined. The readers that go through GDAL tell progress the lines read
/// (stage "load") and stop when it answers false: the read then fails and
/// stopped (when given) is set.
bool readElevationGrid(ElevationFormat format, const std::string& path, HeightGrid& grid,
                       std::string& error, const ProgressCallback& progress = {},
                       bool* stopped = nullptr);

/// Any raster GDAL opens. Band 1 gives the heights: 8-bit and signed 16-bit
/// bands are kept as int16, everything else as float32; heights in feet are
/// converted to metres; -9999, -32766, 32767, NaN and the band's no-data
/// value are void.
bool readGdalGrid(const std::string& path, HeightGrid& grid, std::string& error);

/// A netCDF grid with the variables x_range, y_range, z_range, spacing,
/// dimension and z (rows from north to south).
bool readNetCdfGrid(const std::string& path, HeightGrid& grid, std::string& error);

/// A PGM image, "P2" text or "P5" binary; the grey value is the height.
bool readPgmGrid(const std::string& path, HeightGrid& grid, std::string& error);
