#include "heightgrid/elevationfacts.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// The sample is at most this many nodes across and lines down.
constexpr int kSampleSide = 512;
// Heights of this magnitude or more are no-data markers, as on import.
constexpr double kOutlierHeight = 1e7;

bool isVoid(double v, bool hasNoData, double noData) {
    if (!std::isfinite(v) || std::fabs(v) >= kOutlierHeight)
        return true;
    if (v == -9999.0 || v == -32766.0 || v == 32767.0)
        return true;
    return hasNoData && (v == noData || float(v) == float(noData));
}

} // namespace

bool readElevationFacts(const std::string& path, ElevationFacts& facts, std::string& error) {
    facts = ElevationFacts();
    GDALAllRegister();
    // Nothing is written beside the file (no .aux.xml of statistics).
    CPLSetThreadLocalConfigOption("GDAL_PAM_ENABLED", "NO");
    CPLErrorReset();
    CPLPushErrorHandler(CPLQuietErrorHandler);
    std::string file = path;
    // A GTOPO30 header names its data file beside it.
    if (file.size() > 4 && (file.ends_with(".hdr") || file.ends_with(".HDR"))) {
        const std::string stem = file.substr(0, file.size() - 3);
        if (VSIStatBufL stat; VSIStatL((stem + "dem").c_str(), &stat) == 0)
            file = stem + "dem";
        else if (VSIStatL((stem + "DEM").c_str(), &stat) == 0)
            file = stem + "DEM";
    }
    GDALDatasetUniquePtr dataset(
        GDALDataset::Open(file.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr));
    CPLPopErrorHandler();
    CPLSetThreadLocalConfigOption("GDAL_PAM_ENABLED", nullptr);
    if (!dataset || dataset->GetRasterCount() < 1) {
        error = "GDAL cannot open it as a raster";
        return false;
    }
    facts.columns = dataset->GetRasterXSize();
    facts.rows = dataset->GetRasterYSize();
    facts.driver = dataset->GetDriver() ? dataset->GetDriver()->GetDescription() : "";
    GDALRasterBand* band = dataset->GetRasterBand(1);
    const GDALDataType type = band->GetRasterDataType();
    facts.dataType = GDALGetDataTypeName(type);
    int hasScale = 0;
    int hasOffset = 0;
    const double scale = band->GetScale(&hasScale);
    const double offset = band->GetOffset(&hasOffset);
    const bool rescaled = (hasScale && scale != 1.0) || (hasOffset && offset != 0.0);
    facts.floatHeights = rescaled || !(type == GDT_Byte || type == GDT_Int16);
    const char* unit = band->GetUnitType();
    facts.feet = unit && std::strcmp(unit, "ft") == 0;
    int hasNoData = 0;
    const double noData = band->GetNoDataValue(&hasNoData);

    double transform[6];
    if (dataset->GetGeoTransform(transform) == CE_None) {
        facts.georeferenced = true;
        facts.pixelWidth = std::fabs(transform[1]);
        facts.pixelHeight = std::fabs(transform[5]);
    }
    OGRSpatialReference reference;
    const char* wkt = dataset->GetProjectionRef();
    if (wkt && *wkt && reference.importFromWkt(wkt) == OGRERR_NONE) {
        if (const char* name = reference.GetName())
            facts.reference = name;
        const char* unitName = nullptr;
        if (reference.IsGeographic())
            reference.GetAngularUnits(&unitName);
        else
            reference.GetLinearUnits(&unitName);
        if (unitName)
            facts.referenceUnit = unitName;
    }

    // The smallest overview still as fine as the sample wants, if the file
    // has one; otherwise the band itself, of which every step-th line is read
    // at a reduced width. Lines are picked a whole block of lines apart, so
    // that no block is decoded for a second line.
    GDALRasterBand* source = band;
    for (int k = 0; k < band->GetOverviewCount(); ++k) {
        GDALRasterBand* overview = band->GetOverview(k);
        if (overview && overview->GetXSize() >= std::min(kSampleSide, facts.columns) &&
            overview->GetYSize() >= std::min(kSampleSide, facts.rows) &&
            (source == band || overview->GetXSize() < source->GetXSize()))
            source = overview;
    }
    const int columns = source->GetXSize();
    const int rows = source->GetYSize();
    int blockColumns = 0;
    int blockRows = 0;
    source->GetBlockSize(&blockColumns, &blockRows);
    blockRows = std::clamp(blockRows, 1, rows);
    // A quarter of the blocks' lines at most; a tiled file gives fewer lines.
    int lines = std::min(kSampleSide, rows);
    if (source == band)
        lines = std::clamp(rows / (4 * blockRows), 1, lines);
    const int width = std::min(kSampleSide, columns);
    facts.sampledColumns = width;
    facts.sampledRows = lines;

    std::vector<double> line(static_cast<size_t>(width));
    double lowest = 0.0;
    double highest = 0.0;
    int64_t good = 0;
    int64_t voids = 0;
    for (int k = 0; k < lines; ++k) {
        const int y = int(int64_t(rows) * k / lines);
        CPLPushErrorHandler(CPLQuietErrorHandler);
        const CPLErr read = source->RasterIO(GF_Read, 0, y, columns, 1, line.data(), width, 1,
                                             GDT_Float64, 0, 0, nullptr);
        CPLPopErrorHandler();
        if (read != CE_None) {
            error = std::string("reading line ") + std::to_string(y) +
                    " failed: " + CPLGetLastErrorMsg();
            return false;
        }
        for (double v : line) {
            if (isVoid(v, hasNoData != 0, noData)) {
                ++voids;
                continue;
            }
            if (rescaled)
                v = v * (hasScale ? scale : 1.0) + (hasOffset ? offset : 0.0);
            if (facts.feet)
                v *= 0.3048;
            lowest = good ? std::min(lowest, v) : v;
            highest = good ? std::max(highest, v) : v;
            ++good;
        }
    }
    facts.lowest = lowest;
    facts.highest = highest;
    facts.voidShare = good + voids > 0 ? double(voids) / double(good + voids) : 0.0;
    return true;
}
