#include "heightgrid/elevationreaders.h"

#include "heightgrid/heightgrid.h"

#include <cpl_error.h>
#include <gdal_priv.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <vector>

namespace {

constexpr float kVoid = float(kVoidHeight);

void registerGdal() {
    static std::once_flag once;
    std::call_once(once, [] { GDALAllRegister(); });
}

std::string lastGdalMessage() {
    std::string msg = CPLGetLastErrorMsg() ? CPLGetLastErrorMsg() : "";
    while (!msg.empty() && std::isspace(static_cast<unsigned char>(msg.back())))
        msg.pop_back();
    return msg.empty() ? msg : ": " + msg;
}

// What a reader going through GDAL asks of it besides the common steps.
struct GdalOptions {
    // Drivers GDAL may use; null lets it try every one.
    const char* const* drivers = nullptr;
    // The file's own markers of missing data: -9999, -32766, 32767, NaN and
    // the band's no-data value. Off for formats without voids.
    bool voidMarkers = true;
    // Apply the band's scale and offset (formats that store raw steps).
    bool bandScale = false;
    // The driver hands out lines from the north whatever the sign of its
    // pixel height.
    bool linesFromNorth = false;
};

bool isMarkedVoid(double v, bool hasNoData, double noData) {
    if (v == -9999.0 || v == -32766.0 || v == 32767.0 || !std::isfinite(v))
        return true;
    if (!hasNoData)
        return false;
    if (std::isnan(noData))
        return std::isnan(v);
    // Float bands compare in the band's precision: -3.4e38 written as
    // float32 must still match the no-data value GDAL reports as a double.
    return v == noData || float(v) == float(noData);
}

bool readThroughGdal(const std::string& path, HeightGrid& grid, std::string& error,
                     const GdalOptions& options) {
    registerGdal();
    CPLErrorReset();
    CPLPushErrorHandler(CPLQuietErrorHandler);
    GDALDatasetUniquePtr dataset(GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY,
                                                   options.drivers, nullptr, nullptr));
    CPLPopErrorHandler();
    if (!dataset) {
        error = "GDAL cannot open it as a raster" + lastGdalMessage();
        return false;
    }
    const int columns = dataset->GetRasterXSize();
    const int rows = dataset->GetRasterYSize();
    if (dataset->GetRasterCount() < 1 || columns < 1 || rows < 1) {
        error = "the raster has no band to read heights from";
        return false;
    }

    OGRSpatialReference reference;
    reference.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    if (reference.importFromWkt(dataset->GetProjectionRef()) == OGRERR_CORRUPT_DATA)
        reference.SetWellKnownGeogCS("WGS84");

    double transform[6];
    if (dataset->GetGeoTransform(transform) != CE_None) {
        error = "the raster has no georeferencing (geotransform)";
        return false;
    }
    GridExtents extents;
    extents.left = transform[0];
    extents.top = transform[3];
    extents.right = extents.left + columns * transform[1];
    extents.bottom = extents.top + rows * transform[5];
    // Rasters stored south to north (positive pixel height) keep their first
    // line in the south row, so that north stays up.
    const bool southUp = transform[5] > 0.0 && !options.linesFromNorth;
    if (extents.top < extents.bottom)
        std::swap(extents.top, extents.bottom);

    GDALRasterBand* band = dataset->GetRasterBand(1);
    int hasScale = 0;
    int hasOffset = 0;
    double bandScale = options.bandScale ? band->GetScale(&hasScale) : 1.0;
    double bandOffset = options.bandScale ? band->GetOffset(&hasOffset) : 0.0;
    const bool rescaled = options.bandScale && (bandScale != 1.0 || bandOffset != 0.0);
    const GDALDataType type = band->GetRasterDataType();
    const bool floatMode = rescaled || !(type == GDT_Byte || type == GDT_Int16);
    const char* unit = band->GetUnitType();
    const bool feet = unit && std::string(unit) == "ft";
    int hasNoData = 0;
    const double noData = band->GetNoDataValue(&hasNoData);
    const bool useNoData = options.voidMarkers && hasNoData;

    if (!grid.create(extents, columns, rows, floatMode, reference)) {
        error = "the raster is too large (" + std::to_string(columns) + " x " +
                std::to_string(rows) + ")";
        return false;
    }
    if (feet && !floatMode)
        grid.setVerticalScale(0.3048f);

    for (int k = 0; k < rows; ++k) {
        const int j = southUp ? k : rows - 1 - k;
        CPLErr err;
        if (floatMode) {
            float* row = grid.floatRow(j);
            err = band->RasterIO(GF_Read, 0, k, columns, 1, row, columns, 1, GDT_Float32, 0, 0,
                                 nullptr);
            if (err == CE_None) {
                for (int i = 0; i < columns; ++i) {
                    float v = row[i];
                    if (options.voidMarkers && isMarkedVoid(v, useNoData, noData)) {
                        row[i] = kVoid;
                        continue;
                    }
                    if (rescaled)
                        v = float(v * bandScale + bandOffset);
                    if (feet)
                        v *= 0.3048f;
                    row[i] = std::isfinite(v) ? v : kVoid;
                }
            }
        } else {
            int16_t* row = grid.shortRow(j);
            err = band->RasterIO(GF_Read, 0, k, columns, 1, row, columns, 1, GDT_Int16, 0, 0,
                                 nullptr);
            if (err == CE_None && options.voidMarkers) {
                for (int i = 0; i < columns; ++i) {
                    if (isMarkedVoid(row[i], useNoData, noData))
                        row[i] = int16_t(kVoidHeight);
                }
            }
        }
        if (err != CE_None) {
            error = "reading raster line " + std::to_string(k) + " failed" + lastGdalMessage();
            return false;
        }
    }
    return true;
}

bool fileExists(const std::string& path) {
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        std::fclose(f);
        return true;
    }
    return false;
}

// GTOPO30 names its header; the heights are in the .dem of the same name.
bool readGtopo30(const std::string& path, HeightGrid& grid, std::string& error) {
    const std::string stem = path.substr(0, path.size() - 3);
    std::string data = stem + "dem";
    if (!fileExists(data) && fileExists(stem + "DEM"))
        data = stem + "DEM";
    if (!fileExists(data)) {
        error = "the data file " + data + " beside the header is missing";
        return false;
    }
    static const char* const drivers[] = {"EHdr", nullptr};
    GdalOptions options;
    options.drivers = drivers;
    options.bandScale = true;
    if (!readThroughGdal(data, grid, error, options)) {
        error = data + ": " + error;
        return false;
    }
    return true;
}

bool readWithDrivers(const char* const* drivers, const std::string& path, HeightGrid& grid,
                     std::string& error) {
    GdalOptions options;
    options.drivers = drivers;
    options.bandScale = true;
    return readThroughGdal(path, grid, error, options);
}

} // namespace

std::string elevationExtension(std::string_view path) {
    const size_t dot = path.rfind('.');
    if (dot == std::string_view::npos)
        return {};
    std::string ext(path.substr(dot + 1));
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

ElevationFormat elevationFormatFor(std::string_view extension, int firstByte) {
    if (extension == "bt")
        return ElevationFormat::BinaryTerrain;
    if (extension == "dem")
        return firstByte == '*' ? ElevationFormat::MicroDem : ElevationFormat::UsgsDem;
    if (extension == "asc" || extension == "bil")
        return ElevationFormat::Gdal;
    if (extension == "ter")
        return ElevationFormat::Terragen;
    if (extension == "cdf")
        return ElevationFormat::NetCdfGrid;
    if (extension == "hdr")
        return ElevationFormat::Gtopo30;
    if (extension == "dte" || extension == "dt0" || extension == "dt1" || extension == "dt2")
        return ElevationFormat::Dted;
    if (extension == "pgm")
        return ElevationFormat::Pgm;
    if (extension == "grd")
        return firstByte == 'D' ? ElevationFormat::SurferGrid : ElevationFormat::NetCdfThenGdal;
    return ElevationFormat::Gdal;
}

const char* elevationFormatName(ElevationFormat format) {
    switch (format) {
    case ElevationFormat::BinaryTerrain:
        return "BT";
    case ElevationFormat::MicroDem:
        return "MicroDEM";
    case ElevationFormat::UsgsDem:
        return "USGS DEM";
    case ElevationFormat::Terragen:
        return "Terragen";
    case ElevationFormat::NetCdfGrid:
        return "netCDF grid";
    case ElevationFormat::Gtopo30:
        return "GTOPO30";
    case ElevationFormat::Dted:
        return "DTED";
    case ElevationFormat::Pgm:
        return "PGM";
    case ElevationFormat::SurferGrid:
        return "Surfer grid";
    case ElevationFormat::NetCdfThenGdal:
        return "netCDF grid or GDAL";
    case ElevationFormat::Gdal:
        return "GDAL";
    }
    return "unknown";
}

bool readGdalGrid(const std::string& path, HeightGrid& grid, std::string& error) {
    return readThroughGdal(path, grid, error, GdalOptions());
}

bool readElevationGrid(ElevationFormat format, const std::string& path, HeightGrid& grid,
                       std::string& error) {
    static const char* const bt[] = {"BT", nullptr};
    static const char* const usgs[] = {"USGSDEM", nullptr};
    static const char* const dted[] = {"DTED", nullptr};
    static const char* const surfer[] = {"GSBG", "GS7BG", "GSAG", nullptr};
    switch (format) {
    case ElevationFormat::BinaryTerrain:
        return readWithDrivers(bt, path, grid, error);
    case ElevationFormat::MicroDem:
        error = "MicroDEM files are not supported";
        return false;
    case ElevationFormat::UsgsDem:
        return readWithDrivers(usgs, path, grid, error);
    case ElevationFormat::Terragen: {
        // Terragen stores raw steps; the header's scale and base height turn
        // them into metres. The format has no void. GDAL's driver gives the
        // lines from the north but reports a positive pixel height.
        static const char* const ter[] = {"Terragen", nullptr};
        GdalOptions options;
        options.drivers = ter;
        options.voidMarkers = false;
        options.bandScale = true;
        options.linesFromNorth = true;
        return readThroughGdal(path, grid, error, options);
    }
    case ElevationFormat::NetCdfGrid:
        return readNetCdfGrid(path, grid, error);
    case ElevationFormat::Gtopo30:
        return readGtopo30(path, grid, error);
    case ElevationFormat::Dted:
        return readWithDrivers(dted, path, grid, error);
    case ElevationFormat::Pgm:
        return readPgmGrid(path, grid, error);
    case ElevationFormat::SurferGrid:
        return readWithDrivers(surfer, path, grid, error);
    case ElevationFormat::NetCdfThenGdal: {
        std::string netCdfError;
        if (readNetCdfGrid(path, grid, netCdfError))
            return true;
        if (readGdalGrid(path, grid, error))
            return true;
        error = "not a netCDF grid (" + netCdfError + ") and " + error;
        return false;
    }
    case ElevationFormat::Gdal:
        return readGdalGrid(path, grid, error);
    }
    error = "no reader";
    return false;
}
