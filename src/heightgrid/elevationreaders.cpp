#include "heightgrid/elevationreaders.h"

#include "base/splitwork.h"
#include "heightgrid/heightgrid.h"

#include <cpl_error.h>
#include <gdal_priv.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

namespace {

constexpr float kVoid = float(kVoidHeight);
// Lines asked of GDAL at once (rounded to whole blocks): few requests,
// few enough lines to stay in the cache while they are cleaned.
constexpr int kLinesPerRead = 64;
// Below this many nodes a raster is read on one thread.
constexpr int64_t kNodesWorthAThread = 1 << 20;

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
    // Told the lines read so far; reading stops when it answers false.
    const ProgressCallback* progress = nullptr;
};

// What readThroughGdal sets as its error when its progress said stop.
constexpr const char* kStopped = "stopped";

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

    // Every row is read below, so the nodes need no value beforehand.
    if (!grid.create(extents, columns, rows, floatMode, reference, HeightGrid::Nodes::Unset)) {
        error = "the raster is too large (" + std::to_string(columns) + " x " +
                std::to_string(rows) + ")";
        return false;
    }
    if (feet && !floatMode)
        grid.setVerticalScale(0.3048f);

    // Lines are read a band of whole blocks at a time, in the file's order.
    // Each band lands in the rows it belongs to (reversed afterwards when the
    // file runs north to south) and gets its markers of missing data, its
    // scale and its unit while it is still in the cache. A large raster is
    // read in parts on several threads, each through a dataset of its own
    // (a dataset serves one thread at a time), so that the blocks of every
    // part are decoded at once.
    int blockColumns = 0;
    int blockRows = 0;
    band->GetBlockSize(&blockColumns, &blockRows);
    const bool blocksFit = blockRows >= 1 && blockRows <= rows;
    blockRows = std::clamp(blockRows, 1, rows);
    const int linesPerRead = std::min(rows, blockRows * std::max(1, kLinesPerRead / blockRows));
    const GDALDataType bufferType = floatMode ? GDT_Float32 : GDT_Int16;
    // A GeoTIFF of full-width strips holding the heights' own type decodes
    // each strip straight into its rows: no block cache, no copy.
    const char* driver = dataset->GetDriver() ? dataset->GetDriver()->GetDescription() : "";
    const bool directBlocks = std::strcmp(driver, "GTiff") == 0 && blockColumns == columns &&
                              blocksFit && type == bufferType;
    const size_t rowBytes = size_t(columns) * (floatMode ? sizeof(float) : sizeof(int16_t));
    auto firstRow = [&](int k, int count) { return southUp ? k : rows - k - count; };
    auto rowData = [&](int j) -> char* {
        return floatMode ? reinterpret_cast<char*>(grid.floatRow(j))
                         : reinterpret_cast<char*>(grid.shortRow(j));
    };
    // The common case, heights as stored with the usual markers, takes a
    // loop without branches; it gives exactly what isMarkedVoid gives: a
    // float matches the no-data value as a double only when it matches it
    // as a float too, and NaN is never finite.
    const bool checkNoData = useNoData && !std::isnan(noData);
    const float noDataF = checkNoData ? float(noData) : -9999.0f;
    auto cleanRow = [&](int j) {
        if (floatMode && options.voidMarkers && !rescaled && !feet) {
            float* row = grid.floatRow(j);
            int i = 0;
#ifdef __SSE2__
            // Four at a time: ordered compares are ==, and "not at most the
            // largest float" holds for infinities and NaN.
            const __m128 markA = _mm_set1_ps(-9999.0f);
            const __m128 markB = _mm_set1_ps(-32766.0f);
            const __m128 markC = _mm_set1_ps(32767.0f);
            const __m128 markD = _mm_set1_ps(noDataF);
            const __m128 largest = _mm_set1_ps(std::numeric_limits<float>::max());
            const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
            const __m128 voidMark = _mm_set1_ps(kVoid);
            for (; i + 4 <= columns; i += 4) {
                const __m128 v = _mm_loadu_ps(row + i);
                const __m128 marked =
                    _mm_or_ps(_mm_or_ps(_mm_cmpeq_ps(v, markA), _mm_cmpeq_ps(v, markB)),
                              _mm_or_ps(_mm_or_ps(_mm_cmpeq_ps(v, markC), _mm_cmpeq_ps(v, markD)),
                                        _mm_cmpnle_ps(_mm_and_ps(v, magnitude), largest)));
                _mm_storeu_ps(row + i,
                              _mm_or_ps(_mm_and_ps(marked, voidMark), _mm_andnot_ps(marked, v)));
            }
#endif
            for (; i < columns; ++i) {
                const float v = row[i];
                const bool marked = (v == -9999.0f) | (v == -32766.0f) | (v == 32767.0f) |
                                    !(std::fabs(v) <= std::numeric_limits<float>::max()) |
                                    (v == noDataF);
                row[i] = marked ? kVoid : v;
            }
        } else if (floatMode) {
            float* row = grid.floatRow(j);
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
        } else if (options.voidMarkers) {
            int16_t* row = grid.shortRow(j);
            for (int i = 0; i < columns; ++i) {
                const int16_t v = row[i];
                const bool marked = (v == -9999) | (v == -32766) | (v == 32767) |
                                    (checkNoData & ((double(v) == noData) | (float(v) == noDataF)));
                row[i] = marked ? int16_t(kVoidHeight) : v;
            }
        }
    };
    // Reads lines first..last - 1 through partBand; the first line that
    // fails and GDAL's message, or -1.
    struct PartResult {
        int failedLine = -1;
        std::string message;
    };
    std::atomic<int64_t> linesRead{0};
    std::atomic<bool> stop{false};
    auto readPart = [&](GDALRasterBand* partBand, int first, int last) {
        PartResult result;
        std::vector<char> swap(rowBytes);
        auto readLines = [&](int k, int count) {
            return partBand->RasterIO(GF_Read, 0, k, columns, count, rowData(firstRow(k, count)),
                                      columns, count, bufferType, 0, 0, nullptr);
        };
        // Turns rows top..top + count - 1 over: the file runs north to south.
        auto flip = [&](int top, int count) {
            for (int a = top, b = top + count - 1; a < b; ++a, --b) {
                std::memcpy(swap.data(), rowData(a), rowBytes);
                std::memcpy(rowData(a), rowData(b), rowBytes);
                std::memcpy(rowData(b), swap.data(), rowBytes);
            }
        };
        // Lines k..k + count - 1 (whole blocks but perhaps the raster's last)
        // into their rows. Blocks read straight into the grid are turned
        // over one at a time, while they are in the cache.
        auto readBand = [&](int k, int count) {
            if (!directBlocks) {
                const CPLErr read = readLines(k, count);
                if (read == CE_None && !southUp)
                    flip(firstRow(k, count), count);
                return read;
            }
            for (int line = k; line < k + count; line += blockRows) {
                const int n = std::min(blockRows, k + count - line);
                char* at = rowData(firstRow(line, n));
                const CPLErr read = n == blockRows
                                        ? partBand->ReadBlock(0, line / blockRows, at)
                                        : partBand->RasterIO(GF_Read, 0, line, columns, n, at,
                                                             columns, n, bufferType, 0, 0, nullptr);
                if (read != CE_None)
                    return read;
                if (!southUp)
                    flip(firstRow(line, n), n);
            }
            return CE_None;
        };
        // Bands start on a block's first line, so that no block is decoded
        // twice.
        for (int k = first; k < last;) {
            const int count = std::min((k / linesPerRead + 1) * linesPerRead, last) - k;
            if (readBand(k, count) != CE_None) {
                // Find the line that fails, for the message; a line read
                // alone lands in its own row.
                for (int line = k; line < k + count; ++line) {
                    if (readLines(line, 1) != CE_None) {
                        result.failedLine = line;
                        result.message = lastGdalMessage();
                        return result;
                    }
                }
            }
            const int top = firstRow(k, count);
            for (int j = top; j < top + count; ++j)
                cleanRow(j);
            k += count;
            // The thread that reads the first part tells how far all parts
            // got and hears whether to stop; the others only listen.
            const int64_t lines = linesRead.fetch_add(count) + count;
            if (partBand == band && options.progress &&
                !reportProgress(*options.progress, "load", lines, rows))
                stop.store(true);
            if (stop.load())
                return result;
        }
        return result;
    };

    // Parts split on whole bands of lines.
    const int bands = (rows + linesPerRead - 1) / linesPerRead;
    const int parts = int64_t(columns) * rows >= kNodesWorthAThread ? splitWorkThreads() : 1;
    std::vector<PartResult> results(size_t(splitWorkParts(bands, parts)));
    std::vector<char> ownBand(results.size(), 1);
    splitWork(bands, int(results.size()), [&](int part, int64_t firstBand, int64_t lastBand) {
        const int first = int(firstBand) * linesPerRead;
        const int last = std::min(rows, int(lastBand) * linesPerRead);
        if (part == 0) {
            results[size_t(part)] = readPart(band, first, last);
            return;
        }
        CPLPushErrorHandler(CPLQuietErrorHandler);
        GDALDatasetUniquePtr own(GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY,
                                                   options.drivers, nullptr, nullptr));
        CPLPopErrorHandler();
        GDALRasterBand* partBand = own ? own->GetRasterBand(1) : nullptr;
        if (!partBand || partBand->GetXSize() != columns || partBand->GetYSize() != rows ||
            partBand->GetRasterDataType() != type) {
            ownBand[size_t(part)] = 0;
            return;
        }
        results[size_t(part)] = readPart(partBand, first, last);
    });
    for (size_t part = 0; part < results.size(); ++part) {
        // A part whose file would not open again is read here after all.
        if (!ownBand[part]) {
            const int first = int(int64_t(bands) * int64_t(part) / int64_t(results.size()));
            const int last = int(int64_t(bands) * int64_t(part + 1) / int64_t(results.size()));
            results[part] =
                readPart(band, first * linesPerRead, std::min(rows, last * linesPerRead));
        }
        if (results[part].failedLine >= 0) {
            error = "reading raster line " + std::to_string(results[part].failedLine) + " failed" +
                    results[part].message;
            return false;
        }
    }
    if (stop.load()) {
        error = kStopped;
        return false;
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
bool readGtopo30(const std::string& path, HeightGrid& grid, std::string& error,
                 const ProgressCallback* progress) {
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
    options.progress = progress;
    if (!readThroughGdal(data, grid, error, options)) {
        error = data + ": " + error;
        return false;
    }
    return true;
}

bool readWithDrivers(const char* const* drivers, const std::string& path, HeightGrid& grid,
                     std::string& error, const ProgressCallback* progress) {
    GdalOptions options;
    options.drivers = drivers;
    options.bandScale = true;
    options.progress = progress;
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
    // A .cdf file may be laid out as a GMT grid or as CF netCDF, which GDAL
    // reads.
    if (extension == "cdf")
        return ElevationFormat::NetCdfThenGdal;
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

namespace {
bool readElevationGridWith(ElevationFormat format, const std::string& path, HeightGrid& grid,
                           std::string& error, const ProgressCallback* progress);
} // namespace

bool readGdalGrid(const std::string& path, HeightGrid& grid, std::string& error) {
    return readThroughGdal(path, grid, error, GdalOptions());
}

bool readElevationGrid(ElevationFormat format, const std::string& path, HeightGrid& grid,
                       std::string& error, const ProgressCallback& progress, bool* stopped) {
    const ProgressCallback* told = progress ? &progress : nullptr;
    const bool read = readElevationGridWith(format, path, grid, error, told);
    if (stopped)
        *stopped = !read && error == kStopped;
    return read;
}

namespace {

bool readElevationGridWith(ElevationFormat format, const std::string& path, HeightGrid& grid,
                           std::string& error, const ProgressCallback* progress) {
    static const char* const bt[] = {"BT", nullptr};
    static const char* const usgs[] = {"USGSDEM", nullptr};
    static const char* const dted[] = {"DTED", nullptr};
    static const char* const surfer[] = {"GSBG", "GS7BG", "GSAG", nullptr};
    switch (format) {
    case ElevationFormat::BinaryTerrain:
        return readWithDrivers(bt, path, grid, error, progress);
    case ElevationFormat::MicroDem:
        error = "MicroDEM files are not supported";
        return false;
    case ElevationFormat::UsgsDem:
        return readWithDrivers(usgs, path, grid, error, progress);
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
        options.progress = progress;
        return readThroughGdal(path, grid, error, options);
    }
    case ElevationFormat::NetCdfGrid:
        return readNetCdfGrid(path, grid, error);
    case ElevationFormat::Gtopo30:
        return readGtopo30(path, grid, error, progress);
    case ElevationFormat::Dted:
        return readWithDrivers(dted, path, grid, error, progress);
    case ElevationFormat::Pgm:
        return readPgmGrid(path, grid, error);
    case ElevationFormat::SurferGrid:
        return readWithDrivers(surfer, path, grid, error, progress);
    case ElevationFormat::NetCdfThenGdal: {
        std::string netCdfError;
        if (readNetCdfGrid(path, grid, netCdfError))
            return true;
        GdalOptions options;
        options.progress = progress;
        if (readThroughGdal(path, grid, error, options))
            return true;
        if (error == kStopped)
            return false;
        error = "not a netCDF grid (" + netCdfError + ") and " + error;
        return false;
    }
    case ElevationFormat::Gdal: {
        GdalOptions options;
        options.progress = progress;
        return readThroughGdal(path, grid, error, options);
    }
    }
    error = "no reader";
    return false;
}

} // namespace
