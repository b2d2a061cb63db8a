#pragma once

#include <cstdint>
#include <string>

/// What an elevation file holds, found without reading all of it: the
/// header's size, type, units and georeference, and a height range and void
/// share measured on a sample (an overview the file carries, or every n-th
/// line read at a reduced width). The sample's range may miss a lone peak or
/// pit of the full raster; sampledColumns and sampledRows tell how fine it
/// was.
struct ElevationFacts {
    int32_t columns = 0;
    int32_t rows = 0;
    std::string driver;   ///< GDAL's short name of the format ("GTiff")
    std::string dataType; ///< of band 1 ("Float32", "Int16", ...)
    /// Whether the import keeps the heights as floats (4 bytes a node) rather
    /// than as int16 (2 bytes).
    bool floatHeights = false;
    std::string unit = "m"; ///< of the heights, after feet are turned to metres
    bool feet = false;      ///< the file's heights were in feet
    /// The sample's lowest and highest height in metres, void nodes left out;
    /// both 0 when every sampled node is void.
    double lowest = 0.0;
    double highest = 0.0;
    /// Share of sampled nodes that are void, 0..1.
    double voidShare = 0.0;
    int32_t sampledColumns = 0;
    int32_t sampledRows = 0;
    /// The file has a geotransform; its pixel size in the reference's units.
    bool georeferenced = false;
    double pixelWidth = 0.0;
    double pixelHeight = 0.0;
    /// The reference system's name ("WGS 84 / UTM zone 15N") and linear unit
    /// ("metre", "degree"); empty when the file names none.
    std::string reference;
    std::string referenceUnit;
};

/// Fills facts from the elevation file at path. Returns false, with a
/// one-line reason in error, when GDAL cannot open it as a raster (the
/// formats Vekr reads without GDAL then tell their facts only on import).
bool readElevationFacts(const std::string& path, ElevationFacts& facts, std::string& error);
