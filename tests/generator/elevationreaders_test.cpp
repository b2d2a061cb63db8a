/*
 * Checks that elevation files of many formats reach the right reader and arrive as the same height
 * grid. The dispatch tests call only elevationExtension and elevationFormatFor. The ElevationFiles
 * fixture builds real files in a fresh scratch folder, either through GDAL drivers copied from an
 * in-memory raster, through libnetcdf, or byte by byte. It then reads them with a single reader
 * (readGdalGrid, readNetCdfGrid, readPgmGrid, readElevationGrid) or through MapGenerator::load.
 * Unless a test sets its own transform, every raster lays node (i, k) on a 30-unit grid whose
 * top-left corner is 1000, 2500, so the formats describe the same ground and their imports can be
 * compared node by node. load writes a trace (ORIG, OMIN1/OMAX1 and more) to standard output and
 * failure reasons to standard error, and the tests capture and search both.
 */
#include "generator/mapgenerator.h"
#include "heightgrid/elevationreaders.h"
#include "heightgrid/heightgrid.h"

#include <gdal_priv.h>
#include <netcdf.h>

#include "../support/tempfolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// kVoidHeight as a float, for comparing with floatValue results, which give a void node as this
// value.
constexpr float V = float(kVoidHeight);

// One row of the dispatch table: a path, the first byte of its file as an int so that -1 fits
// beside real characters, and the reader expected.
struct DispatchCase {
    const char* path;
    int firstByte;
    ElevationFormat expect;
};

TEST(ElevationReaders, readerIsChosenByExtensionAndFirstByte) {
    // Only .dem and .grd need the first byte: '*' makes a .dem MicroDEM and anything else, -1
    // included, makes it USGS. 'D' makes a .grd a Surfer grid, while 'C' and 'd' send it to netCDF
    // and then GDAL. MAP.DEM, n36.DT2 and W020N40.HDR show extensions match whatever their case,
    // and dir.bt/map shows a dot in a folder name gives the file no .bt reader.
    const DispatchCase cases[] = {
        {"a/map.bt", 'b', ElevationFormat::BinaryTerrain},
        {"MAP.DEM", '*', ElevationFormat::MicroDem},
        {"map.dem", '*', ElevationFormat::MicroDem},
        {"map.dem", ' ', ElevationFormat::UsgsDem},
        {"map.Dem", -1, ElevationFormat::UsgsDem},
        {"map.asc", 'n', ElevationFormat::Gdal},
        {"map.bil", 0, ElevationFormat::Gdal},
        {"map.ter", 'T', ElevationFormat::Terragen},
        {"map.cdf", 'C', ElevationFormat::NetCdfThenGdal},
        {"W020N40.HDR", 'B', ElevationFormat::Gtopo30},
        {"n36.dt0", 'U', ElevationFormat::Dted},
        {"n36.dt1", 'U', ElevationFormat::Dted},
        {"n36.DT2", 'U', ElevationFormat::Dted},
        {"n36.dte", 'U', ElevationFormat::Dted},
        {"image.pgm", 'P', ElevationFormat::Pgm},
        {"surfer.GRD", 'D', ElevationFormat::SurferGrid},
        {"gmt.grd", 'C', ElevationFormat::NetCdfThenGdal},
        {"gmt.grd", 'd', ElevationFormat::NetCdfThenGdal},
        {"map.tif", 'I', ElevationFormat::Gdal},
        {"dir.bt/map", 'x', ElevationFormat::Gdal},
        {"no-extension", 'x', ElevationFormat::Gdal},
    };
    for (const DispatchCase& c : cases) {
        // All rows share one EXPECT, so the trace names the path of the row that failed.
        SCOPED_TRACE(c.path);
        EXPECT_EQ(elevationFormatFor(elevationExtension(c.path), c.firstByte), c.expect);
    }
}

TEST(ElevationReaders, extensionIsTheLowerCasedTextAfterTheLastDot) {
    // Only the text after the last dot counts, so v2.GRD gives grd, and a name ending in a dot
    // gives the same empty extension as a name without one.
    EXPECT_EQ(elevationExtension("C:/maps/Vvardenfell.v2.GRD"), "grd");
    EXPECT_EQ(elevationExtension("map."), "");
    EXPECT_EQ(elevationExtension("map"), "");
}

// Fixture files made with GDAL's own writers and libnetcdf in a fresh folder.
class ElevationFiles : public testing::Test {
protected:
    void SetUp() override {
        // Drivers must be registered before memory and copyAs look them up by name. The folder is
        // wiped and remade so that files left by an earlier run cannot be read in place of the
        // ones a test writes.
        GDALAllRegister();
        mDir = scratchPath("vekr-readers-");
        fs::remove_all(mDir);
        fs::create_directories(mDir);
    }
    void TearDown() override { fs::remove_all(mDir); }

    // Full path of a file in this test's scratch folder, as a string for the GDAL, netCDF and
    // loader calls.
    std::string path(const std::string& name) const { return (mDir / name).string(); }

    // A north-up in-memory raster with heights h(column, line from the top).
    static GDALDatasetUniquePtr memory(int columns, int rows, GDALDataType type,
                                       const std::function<double(int, int)>& h) {
        GDALDriver* mem = GetGDALDriverManager()->GetDriverByName("MEM");
        GDALDatasetUniquePtr ds(mem->Create("", columns, rows, 1, type, nullptr));
        double transform[6] = {1000.0, 30.0, 0.0, 2500.0, 0.0, -30.0};
        ds->SetGeoTransform(transform);
        std::vector<double> line(static_cast<size_t>(columns));
        for (int k = 0; k < rows; ++k) {
            for (int i = 0; i < columns; ++i)
                line[size_t(i)] = h(i, k);
            // Each line goes in as doubles and GDAL converts them to the band's type, so an Int16
            // or Byte band keeps only what that type can hold.
            EXPECT_EQ(ds->GetRasterBand(1)->RasterIO(GF_Write, 0, k, columns, 1, line.data(),
                                                     columns, 1, GDT_Float64, 0, 0, nullptr),
                      CE_None);
        }
        return ds;
    }

    // Copies source with the named GDAL driver into target. options are KEY=VALUE creation options
    // handed over as a char* list whose pointers stay valid only while options lives. A missing
    // driver or a failed copy fails the test with GDAL's last error message.
    static void copyAs(GDALDataset* source, const char* driver, const std::string& target,
                       const std::vector<std::string>& options = {}) {
        std::vector<const char*> list;
        for (const std::string& o : options)
            list.push_back(o.c_str());
        // GDAL reads the option list up to a null entry, so the null must end the vector even when
        // options is empty.
        list.push_back(nullptr);
        GDALDriver* d = GetGDALDriverManager()->GetDriverByName(driver);
        ASSERT_NE(d, nullptr) << driver;
        // The copy is closed when it leaves scope at the end of the helper, which writes the file
        // out before any test opens it.
        GDALDatasetUniquePtr copy(d->CreateCopy(target.c_str(), source, FALSE,
                                                const_cast<char**>(list.data()), nullptr, nullptr));
        ASSERT_NE(copy, nullptr) << driver << ": " << CPLGetLastErrorMsg();
    }

    // Writes a grid in the GMT netCDF layout: rows from the north edge.
    static void writeNetCdfGrid(const std::string& target, int columns, int rows,
                                const std::function<double(int, int)>& h) {
        int file = 0;
        ASSERT_EQ(nc_create(target.c_str(), NC_CLOBBER, &file), NC_NOERR);
        int side = 0;
        int xysize = 0;
        // The GMT layout needs a dimension of 2 for the range pairs and one flat dimension holding
        // columns x rows heights.
        nc_def_dim(file, "side", 2, &side);
        nc_def_dim(file, "xysize", size_t(columns) * size_t(rows), &xysize);
        int xRange, yRange, zRange, spacing, dimension, z;
        nc_def_var(file, "x_range", NC_DOUBLE, 1, &side, &xRange);
        nc_def_var(file, "y_range", NC_DOUBLE, 1, &side, &yRange);
        nc_def_var(file, "z_range", NC_DOUBLE, 1, &side, &zRange);
        nc_def_var(file, "spacing", NC_DOUBLE, 1, &side, &spacing);
        nc_def_var(file, "dimension", NC_INT, 1, &side, &dimension);
        nc_def_var(file, "z", NC_FLOAT, 1, &xysize, &z);
        // nc_enddef leaves define mode; the variables below can only be written after it.
        ASSERT_EQ(nc_enddef(file), NC_NOERR);
        // The ranges give the centres of the outer nodes, half a step inside memory's edges. For 3
        // columns x runs 1015 to 1075, and for 2 rows y runs 2455 to 2485, the extents
        // netCdfGridRowsRunFromTheNorth expects.
        const double xs[2] = {1015.0, 1015.0 + 30.0 * (columns - 1)};
        const double ys[2] = {2500.0 - 30.0 * rows + 15.0, 2485.0};
        const double steps[2] = {30.0, 30.0};
        const int size[2] = {columns, rows};
        std::vector<float> values;
        // Values go row after row from k = 0, the north line, in the same order memory writes its
        // lines.
        for (int k = 0; k < rows; ++k)
            for (int i = 0; i < columns; ++i)
                values.push_back(float(h(i, k)));
        // z_range holds the lowest and highest value after conversion to float, the type z is
        // stored in.
        const double zs[2] = {*std::min_element(values.begin(), values.end()),
                              *std::max_element(values.begin(), values.end())};
        nc_put_var_double(file, xRange, xs);
        nc_put_var_double(file, yRange, ys);
        nc_put_var_double(file, zRange, zs);
        nc_put_var_double(file, spacing, steps);
        nc_put_var_int(file, dimension, size);
        ASSERT_EQ(nc_put_var_float(file, z, values.data()), NC_NOERR);
        ASSERT_EQ(nc_close(file), NC_NOERR);
    }

    // A Terragen file: heights in metres = SCAL z x (BaseHeight + raw x
    // HeightScale / 65536), rows from the south. Written by hand: GDAL's own
    // writer rounds the header's scale after quantising the heights with the
    // unrounded one.
    static void writeTerragen(const std::string& target, int columns, int rows,
                              const std::function<double(int, int)>& h) {
        std::string bytes = "TERRAGENTERRAIN ";
        auto put16 = [&](int v) {
            bytes += char(v & 0xff);
            bytes += char((v >> 8) & 0xff);
        };
        // Appends the float's four bytes in the host's byte order.
        auto putFloat = [&](float f) {
            unsigned char raw[4];
            std::memcpy(raw, &f, 4);
            bytes.append(reinterpret_cast<const char*>(raw), 4);
        };
        bytes += "SIZE";
        // Each chunk is a four-letter tag and 16-bit fields written low byte first by put16. SIZE
        // holds the shorter side minus one, followed by a zero pad.
        put16(std::min(columns, rows) - 1);
        put16(0);
        bytes += "XPTS";
        put16(columns);
        put16(0);
        bytes += "YPTS";
        put16(rows);
        put16(0);
        bytes += "SCAL";
        // SCAL gives 30 on all three axes; the third value is the SCAL z factor in the height
        // formula above.
        putFloat(30.0f);
        putFloat(30.0f);
        putFloat(30.0f);
        // HeightScale 30 and BaseHeight 17 keep every terrain height inside a signed 16-bit raw
        // value. 900.25 gives (900.25 / 30 - 17) x 65536 / 30 ≈ 28417, and 100.5 gives ≈ -29819.
        const int heightScale = 30;
        const int baseHeight = 17;
        bytes += "ALTW";
        put16(heightScale);
        put16(baseHeight);
        // Row j = 0 is the south edge, so it takes terrain line rows - 1. The raw value inverts
        // the height formula: 500 gives lround((500 / 30 - 17) x 65536 / 30) = -728, which reads
        // back as about 500.002.
        for (int j = 0; j < rows; ++j)
            for (int i = 0; i < columns; ++i)
                put16(int(
                    std::lround((h(i, rows - 1 - j) / 30.0 - baseHeight) * 65536.0 / heightScale)));
        // The EOF tag closes the chunk list.
        bytes += "EOF ";
        writeFile(target, bytes);
    }

    static void writeFile(const std::string& target, const std::string& bytes) {
        // Binary mode writes the bytes unchanged, with no newline translation.
        std::ofstream out(target, std::ios::binary);
        out << bytes;
    }

    // Loads with the dialog's defaults; returns every node of the height grid.
    static std::vector<int> importHeights(const std::string& file, GridSize* size = nullptr,
                                          std::string* log = nullptr) {
        MapGenerator map;
        MapSettings& s = map.settings();
        // The fixture DEM test uses these same four settings.
        s.baseHeight = -2048;
        s.maxHeight = 16000.0f;
        s.useMapHeightLimits = true;
        s.keepAspectRatio = true;
        // load writes its trace to standard output; capturing it lets callers search it through
        // log and keeps it off the console.
        testing::internal::CaptureStdout();
        const bool ok = map.load(file);
        const std::string out = testing::internal::GetCapturedStdout();
        if (log)
            *log = out;
        EXPECT_TRUE(ok) << file << "\n" << out;
        std::vector<int> heights;
        // An empty vector marks a failed load, which several tests check with empty().
        if (!ok || !map.heightGrid())
            return heights;
        const HeightGrid& g = *map.heightGrid();
        if (size)
            *size = g.dimensions();
        // Nodes are listed row by row from j = 0, so index j x columns + i holds node (i, j).
        for (int j = 0; j < g.rows(); ++j)
            for (int i = 0; i < g.columns(); ++i)
                heights.push_back(g.value(i, j));
        return heights;
    }

    // Compares two imports node by node and allows a largest difference of one unit. The sizes
    // must match first, or the indexes would not refer to the same nodes.
    static void expectWithinOne(const std::vector<int>& a, const std::vector<int>& b) {
        ASSERT_EQ(a.size(), b.size());
        int worst = 0;
        for (size_t k = 0; k < a.size(); ++k)
            worst = std::max(worst, std::abs(a[k] - b[k]));
        EXPECT_LE(worst, 1);
    }

    // Scratch folder of the current test, set in SetUp and removed in TearDown.
    fs::path mDir;
};

// A small terrain, 70 x 50 nodes, lowest 100.5 and highest 900.25.
double terrain(int i, int k) {
    if (i == 5 && k == 5)
        return 100.5;
    if (i == 60 && k == 40)
        return 900.25;
    // The smooth part stays between 200 and about 825.5 (500 ± 300 plus at most 0.37 x 69), so the
    // two planted points are the only lowest and highest heights.
    return 500.0 + 300.0 * std::sin(i * 0.2) * std::cos(k * 0.15) + 0.37 * i;
}

TEST_F(ElevationFiles, sameTerrainFromEveryFormatGivesTheSameHeightGrid) {
    // One float raster is copied through GDAL into GeoTIFF, ASCII grid, BT and Surfer grid.
    // Terragen and two GMT netCDF grids are written by hand, one of them named .grd so it goes
    // through the .grd dispatch.
    auto ds = memory(70, 50, GDT_Float32, terrain);
    copyAs(ds.get(), "GTiff", path("t.tif"));
    copyAs(ds.get(), "AAIGrid", path("t.asc"));
    copyAs(ds.get(), "BT", path("t.bt"));
    writeTerragen(path("t.ter"), 70, 50, terrain);
    copyAs(ds.get(), "GSBG", path("t.grd"));
    writeNetCdfGrid(path("t.cdf"), 70, 50, terrain);
    writeNetCdfGrid(path("gmt.grd"), 70, 50, terrain);

    GridSize size;
    std::string log;
    const std::vector<int> reference = importHeights(path("t.tif"), &size, &log);
    // 70 x 50: 2 cells across, trunc(2 x 50 / 70) = 1 down.
    EXPECT_EQ(size, (GridSize{128, 64}));
    // The trace must show both planted extremes exactly, so the float GeoTIFF kept 100.5 and
    // 900.25 unrounded.
    EXPECT_NE(log.find("OMIN1 100.5 OMAX1 900.25\n"), std::string::npos) << log;
    // Each format is compared with the GeoTIFF import, allowing one unit because formats such as
    // Terragen store quantised heights.
    for (const char* name : {"t.asc", "t.bt", "t.ter", "t.grd", "t.cdf", "gmt.grd"}) {
        SCOPED_TRACE(name);
        expectWithinOne(importHeights(path(name)), reference);
    }
}

// The same for integer heights: int16 GeoTIFF, GTOPO30 (header and
// big-endian .dem written by hand), PGM in both encodings.
TEST_F(ElevationFiles, sameIntegerTerrainFromInt16Formats) {
    // Whole heights, so the Int16 raster, the 16-bit files and the text all carry exactly the same
    // values.
    auto whole = [](int i, int k) { return std::floor(terrain(i, k)); };
    auto ds = memory(70, 50, GDT_Int16, whole);
    copyAs(ds.get(), "GTiff", path("t.tif"));

    // The GTOPO30 header describes big-endian (BYTEORDER M) 16-bit rows of 70 values, 140 bytes
    // each. ULXMAP and ULYMAP are the centre of memory's top-left pixel: 1000 + 15 and 2500 - 15.
    std::string header = "BYTEORDER      M\nLAYOUT         BIL\nNROWS          50\n"
                         "NCOLS          70\nNBANDS         1\nNBITS          16\n"
                         "BANDROWBYTES   140\nTOTALROWBYTES  140\nBANDGAPBYTES   0\n"
                         "NODATA         -9999\nULXMAP         1015\nULYMAP         2485\n"
                         "XDIM           30\nYDIM           30\n";
    writeFile(path("W020N40.HDR"), header);
    std::string dem;
    // P2 carries a comment line, and P5 has its whole header on one line. Both use maximum 65535,
    // so each binary value takes two bytes, high byte first.
    std::string p2 = "P2\n# made by the test\n70 50\n65535\n";
    std::string p5 = "P5 70 50 65535\n";
    for (int k = 0; k < 50; ++k)
        for (int i = 0; i < 70; ++i) {
            const int v = int(whole(i, k));
            dem += char((v >> 8) & 0xff);
            dem += char(v & 0xff);
            p5 += char((v >> 8) & 0xff);
            p5 += char(v & 0xff);
            p2 += std::to_string(v) + (i == 69 ? "\n" : " ");
        }
    writeFile(path("W020N40.DEM"), dem);
    writeFile(path("t2.pgm"), p2);
    writeFile(path("t5.pgm"), p5);

    const std::vector<int> reference = importHeights(path("t.tif"));
    // Loading by the .HDR name picks the GTOPO30 reader, whose heights come from W020N40.DEM with
    // the same name.
    for (const char* name : {"W020N40.HDR", "t2.pgm", "t5.pgm"}) {
        SCOPED_TRACE(name);
        expectWithinOne(importHeights(path(name)), reference);
    }
}

TEST_F(ElevationFiles, microDemFailsWithTheExtensionLogLine) {
    // The leading '*' sends the file to the MicroDEM reader, which refuses it.
    writeFile(path("MAP.DEM"), "*MICRODEM header");
    MapGenerator map;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(map.load(path("MAP.DEM")));
    const std::string err = testing::internal::GetCapturedStderr();
    // Standard output carries only the failure line with the lowercased extension; the reason goes
    // to standard error.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "LOAD FAILED extension dem\n");
    EXPECT_NE(err.find("MicroDEM"), std::string::npos) << err;
    // The attempted file is recorded even though nothing loaded, and with no earlier map there is
    // no grid.
    EXPECT_EQ(map.mapFile(), path("MAP.DEM"));
    EXPECT_EQ(map.heightGrid(), nullptr);
}

TEST_F(ElevationFiles, grdStartingWithDIsReadAsSurferGrid) {
    auto ds = memory(20, 10, GDT_Float32, [](int i, int) { return 10.0 * i; });
    copyAs(ds.get(), "GSBG", path("S.GRD"));
    std::ifstream in(path("S.GRD"), std::ios::binary);
    char magic[5] = {};
    in.read(magic, 4);
    // GDAL's Surfer binary writer starts the file with DSBB, whose 'D' picks SurferGrid.
    ASSERT_STREQ(magic, "DSBB");
    GridSize size;
    const std::vector<int> heights = importHeights(path("S.GRD"), &size);
    ASSERT_FALSE(heights.empty());
    // Column 0 holds 0 on every line, so node 0 must import as 0 whichever row comes first.
    EXPECT_EQ(heights[0], 0);
}

TEST_F(ElevationFiles, grdThatIsNoNetCdfGridFallsBackToGdal) {
    auto ds = memory(20, 10, GDT_Float32, [](int i, int) { return 10.0 * i; });
    // An ESRI ASCII grid under a .grd name is not a GMT netCDF grid, so the load must go on to
    // GDAL and still give heights.
    copyAs(ds.get(), "AAIGrid", path("arc.grd"));
    EXPECT_FALSE(importHeights(path("arc.grd")).empty());
}

TEST_F(ElevationFiles, usgsDemIsReadThroughItsDriver) {
    auto ds = memory(20, 10, GDT_Int16, [](int i, int k) { return 100.0 + i + k; });
    // The raster gets a UTM reference from EPSG 26917 and a transform in its units before the USGS
    // DEM driver writes it.
    OGRSpatialReference utm;
    utm.importFromEPSG(26917);
    ds->SetSpatialRef(&utm);
    double transform[6] = {500000.0, 30.0, 0.0, 4000000.0, 0.0, -30.0};
    ds->SetGeoTransform(transform);
    copyAs(ds.get(), "USGSDEM", path("usgs.dem"));
    std::string log;
    EXPECT_FALSE(importHeights(path("usgs.dem"), nullptr, &log).empty());
    // Heights are 100 + i + k over 20 x 10 nodes, so the range 100 to 100 + 19 + 9 = 128 must
    // survive the round trip.
    EXPECT_NE(log.find("OMIN1 100 OMAX1 128\n"), std::string::npos) << log;
}

TEST_F(ElevationFiles, dtedIsReadThroughItsDriverWithItsVoids) {
    // A level-0 tile: 121 x 121 posts over one degree; -32767 marks a void.
    auto ds = memory(121, 121, GDT_Int16,
                     [](int i, int k) { return i == 60 && k == 60 ? -32767.0 : 100.0 + i; });
    OGRSpatialReference wgs84;
    wgs84.SetWellKnownGeogCS("WGS84");
    ds->SetSpatialRef(&wgs84);
    // Moving the corner by half a post spacing puts the post centres on whole degrees: 84 W to 83
    // W and 37 N to 36 N, the tile that n36 names.
    const double half = 0.5 / 120.0;
    double transform[6] = {-84.0 - half, 1.0 / 120.0, 0.0, 37.0 + half, 0.0, -1.0 / 120.0};
    ds->SetGeoTransform(transform);
    copyAs(ds.get(), "DTED", path("n36.dt0"));
    std::string log;
    GridSize size;
    EXPECT_FALSE(importHeights(path("n36.dt0"), &size, &log).empty());
    EXPECT_EQ(size, (GridSize{128, 128}));
    // The void at post 60, 60 stays out of the range; the other heights are 100 + i, from 100 to
    // 220.
    EXPECT_NE(log.find("OMIN1 100 OMAX1 220\n"), std::string::npos) << log;
}

TEST_F(ElevationFiles, failedLoadKeepsThePreviousMap) {
    auto ds = memory(70, 50, GDT_Float32, terrain);
    copyAs(ds.get(), "GTiff", path("t.tif"));
    writeFile(path("broken.tif"), "not a tiff at all");
    MapGenerator map;
    // Standard output is captured across all three loads, so out holds both failure lines.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(map.load(path("t.tif")));
    const HeightGrid* before = map.heightGrid();
    testing::internal::CaptureStderr();
    // Data GDAL cannot parse and a file that does not exist fail with different messages on
    // standard error.
    EXPECT_FALSE(map.load(path("broken.tif")));
    EXPECT_FALSE(map.load(path("missing.bt")));
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("LOAD FAILED extension tif\n"), std::string::npos);
    EXPECT_NE(out.find("LOAD FAILED extension bt\n"), std::string::npos);
    EXPECT_NE(err.find("broken.tif: GDAL reader: GDAL cannot open it"), std::string::npos) << err;
    EXPECT_NE(err.find("missing.bt: cannot open the file"), std::string::npos) << err;
    // Both failures leave the first map's grid in place as the same object, while mapFile follows
    // the last attempt.
    EXPECT_EQ(map.heightGrid(), before);
    EXPECT_EQ(map.mapFile(), path("missing.bt"));
}

TEST_F(ElevationFiles, noDataValueOfTheBandIsVoid) {
    // -3.4e38 marks holes in many real DEMs; without the no-data value it
    // would become the lowest height of the map.
    const double hole = -3.4028234663852886e38;
    auto ds = memory(70, 50, GDT_Float32, [&](int i, int k) {
        return (i == 30 && k == 20) || (i == 0 && k == 0) ? hole : 200.0 + i;
    });
    // Declaring the hole as the band's no-data value, which the GeoTIFF copy keeps, is what lets
    // the reader make it void.
    ds->GetRasterBand(1)->SetNoDataValue(hole);
    copyAs(ds.get(), "GTiff", path("holes.tif"));

    HeightGrid g;
    std::string error;
    ASSERT_TRUE(readGdalGrid(path("holes.tif"), g, error)) << error;
    EXPECT_EQ(g.floatValue(30, 49 - 20), V);
    EXPECT_EQ(g.floatValue(0, 49), V);
    EXPECT_EQ(g.floatValue(1, 49), 201.0f);

    std::string log;
    importHeights(path("holes.tif"), nullptr, &log);
    // The trace range 200 to 269 (200 + 69) shows both holes were left out.
    EXPECT_NE(log.find("OMIN1 200 OMAX1 269\n"), std::string::npos) << log;
}

TEST_F(ElevationFiles, outlierHeightsAreTakenAsNoDataAndCounted) {
    // An undeclared no-data pixel of 1e30 (and one of -2e7) would make the
    // scale squeeze every real height onto the lowest one.
    auto ds = memory(70, 50, GDT_Float32, [](int i, int k) {
        if (i == 30 && k == 20)
            return 1e30;
        if (i == 40 && k == 10)
            return -2e7;
        return 200.0 + i;
    });
    copyAs(ds.get(), "GTiff", path("outlier.tif"));
    std::string log;
    testing::internal::CaptureStderr();
    const std::vector<int> heights = importHeights(path("outlier.tif"), nullptr, &log);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("OMIN1 200 OMAX1 269\n"), std::string::npos) << log;
    // Both outliers, 1e30 and -2e7, are at least 1e7 in magnitude, and their count is reported on
    // standard error.
    EXPECT_NE(err.find("outlier.tif: 2 heights of magnitude 1e7 or more were taken as no data"),
              std::string::npos)
        << err;
    ASSERT_FALSE(heights.empty());
    // The lowest imported node is the true lowest, 200, so neither outlier reached the grid.
    EXPECT_EQ(*std::min_element(heights.begin(), heights.end()), 200);
    EXPECT_GE(*std::max_element(heights.begin(), heights.end()), 268);
}

TEST_F(ElevationFiles, markerValuesAreVoid) {
    auto ds = memory(4, 1, GDT_Int16, [](int i, int) {
        // In an Int16 source, -9999, -32766 and 32767 are all read as markers of missing data;
        // only 12 is kept.
        const double values[] = {-9999, -32766, 32767, 12};
        return values[i];
    });
    copyAs(ds.get(), "GTiff", path("markers.tif"));
    HeightGrid g;
    std::string error;
    ASSERT_TRUE(readGdalGrid(path("markers.tif"), g, error)) << error;
    // An Int16 source gives an integer grid, so its voids are checked through value as
    // kVoidHeight.
    EXPECT_FALSE(g.isFloat());
    EXPECT_EQ(g.value(0, 0), kVoidHeight);
    EXPECT_EQ(g.value(1, 0), kVoidHeight);
    EXPECT_EQ(g.value(2, 0), kVoidHeight);
    EXPECT_EQ(g.value(3, 0), 12);
}

TEST_F(ElevationFiles, gdalReaderTakesExtentsStorageAndOrientation) {
    auto ds = memory(4, 3, GDT_Byte, [](int i, int k) { return 10.0 * k + i; });
    copyAs(ds.get(), "GTiff", path("byte.tif"));
    HeightGrid g;
    std::string error;
    ASSERT_TRUE(readGdalGrid(path("byte.tif"), g, error)) << error;
    EXPECT_FALSE(g.isFloat());
    // Extents are the outer pixel edges, 1000 + 4 x 30 = 1120 and 2500 - 3 x 30 = 2410, unlike the
    // node centres a GMT netCDF grid gives.
    EXPECT_EQ(g.extents(), (GridExtents{1000.0, 2500.0, 1120.0, 2410.0}));
    EXPECT_EQ(g.value(0, 2), 0);  // first line is the north row
    EXPECT_EQ(g.value(3, 0), 23); // last line the south row
}

// Rasters of a million nodes and more are read in parts on several threads;
// every node must land where a read line by line puts it, whatever the
// orientation, storage, block layout and markers of missing data.
TEST_F(ElevationFiles, largeRasterReadInPartsKeepsEveryNode) {
    // 1031 x 1100 = 1,134,100 nodes, which is past the million at which reading goes in parts.
    const int columns = 1031;
    const int rows = 1100; // not a whole number of bands of lines
    // Quarters only where the storage holds them.
    double quarter = 0.25;
    // Nodes where 7i + 11k is a multiple of 997 are -9999 markers. Other heights run from -500 to
    // 1499 plus a quarter step, each exact in the case's type. quarter is captured by reference so
    // that building and checking the raster see the same value.
    auto h = [&quarter](int i, int k) {
        if ((i * 7 + k * 11) % 997 == 0)
            return -9999.0;
        return double((i * 7 + k * 13) % 2000 - 500) + ((i + k) % 4) * quarter;
    };
    struct Case {
        GDALDataType type;
        bool southUp;
        std::vector<std::string> options;
    };
    // Strips of 7 lines split 1100 as 157 x 7 + 1, leaving a last strip of one line; strips of 3
    // split it as 366 x 3 + 2.
    const Case cases[] = {
        {GDT_Float32, false, {"COMPRESS=DEFLATE"}},
        {GDT_Float32, true, {"COMPRESS=DEFLATE", "TILED=YES"}},
        {GDT_Int16, false, {"TILED=YES", "BLOCKXSIZE=128", "BLOCKYSIZE=48"}},
        {GDT_Int16, true, {}},
        // Strips of several lines, the last one short: whole strips are
        // decoded straight into the rows, the last one is not.
        {GDT_Float32, false, {"COMPRESS=DEFLATE", "BLOCKYSIZE=7"}},
        {GDT_Int16, true, {"BLOCKYSIZE=3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << GDALGetDataTypeName(c.type) << (c.southUp ? " south up" : "") << " "
                     << c.options.size());
        quarter = c.type == GDT_Float32 ? 0.25 : 0.0;
        auto ds = memory(columns, rows, c.type, h);
        if (c.southUp) {
            double transform[6] = {1000.0, 30.0, 0.0, 2500.0, 0.0, 30.0};
            ds->SetGeoTransform(transform);
        }
        copyAs(ds.get(), "GTiff", path("large.tif"), c.options);
        HeightGrid g;
        std::string error;
        ASSERT_TRUE(readGdalGrid(path("large.tif"), g, error)) << error;
        ASSERT_EQ(g.columns(), columns);
        ASSERT_EQ(g.rows(), rows);
        int wrong = 0;
        for (int k = 0; k < rows; ++k) {
            // Grid row 0 is the south: line k lands in row k when the raster is south-up, and
            // otherwise in row rows - 1 - k.
            const int j = c.southUp ? k : rows - 1 - k;
            for (int i = 0; i < columns; ++i) {
                double expect = h(i, k);
                if (expect == -9999.0)
                    expect = V;
                // Only the first four wrong nodes are reported, so a wholesale error does not
                // flood the output; wrong still counts them all.
                if (g.floatValue(i, j) != float(expect) && ++wrong < 5)
                    ADD_FAILURE() << "node " << i << ", " << j << ": " << g.floatValue(i, j)
                                  << " instead of " << expect;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

// load looks over a large grid once, on several threads, for its outliers,
// its voids and its extents; it must give what the steps one by one give:
// outliers made void, the passes of fillVoidsPass, then importGrid, which
// measures the grid itself.
TEST_F(ElevationFiles, loadGivesWhatItsStepsOneByOneGive) {
    const int columns = 613;
    // 613 x 509 = 312,017 nodes.
    const int rows = 509; // more nodes than one thread takes
    struct Case {
        const char* name;
        GDALDataType type;
        bool southUp;
        double lowest; // the lowest height but the voids
    };
    const Case cases[] = {
        {"float with outliers", GDT_Float32, false, -50.0},
        {"int16 south up", GDT_Int16, true, 20.0},
        {"float whose lowest height is 0 and -0", GDT_Float32, false, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto h = [&c](int i, int k) {
            const int dk = k - 254, di = i - 300; // a void patch across the middle rows
            if ((i * 7 + k * 11) % 499 == 0 || di * di + dk * dk < 100 || i == 612)
                return -9999.0;
            // The 1e30 outliers appear only in the float case with a negative lowest height; the
            // zero case plants 0 and -0 on every 97th diagonal.
            if (c.type == GDT_Float32 && c.lowest < 0.0 && (i * 3 + k) % 1009 == 0)
                return 1e30;
            if (c.lowest == 0.0 && (i + k) % 97 == 0)
                return (i % 2) ? 0.0 : -0.0;
            return c.lowest + double((i * 13 + k * 17) % 3000) + (i % 4) * 0.25;
        };
        auto ds = memory(columns, rows, c.type, h);
        if (c.southUp) {
            double transform[6] = {1000.0, 30.0, 0.0, 2500.0, 0.0, 30.0};
            ds->SetGeoTransform(transform);
        }
        copyAs(ds.get(), "GTiff", path("steps.tif"), {"COMPRESS=DEFLATE"});
        // Both generators get the same fixed 11 x 7 cells without kept aspect, so their grids can
        // be compared node by node.
        auto settle = [](MapSettings& s) {
            s.useMapHeightLimits = true;
            s.keepAspectRatio = false;
            s.cellsX = 11;
            s.cellsY = 7;
        };
        MapGenerator loaded;
        settle(loaded.settings());
        testing::internal::CaptureStdout();
        ASSERT_TRUE(loaded.load(path("steps.tif")));
        const std::string loadLog = testing::internal::GetCapturedStdout();

        HeightGrid source;
        std::string error;
        ASSERT_TRUE(readGdalGrid(path("steps.tif"), source, error)) << error;
        // The steps done by hand start here: heights of magnitude 1e7 or more are made void, the
        // same limit the outlier test sees from load.
        source.voidHeightsBeyond(1e7f);
        // One flag per column, all set before the first pass.
        std::vector<char> pending(size_t(columns), 1);
        bool filled = true;
        // Passes repeat until fillVoidsPass returns false or leaves filled false.
        while (MapGenerator::fillVoidsPass(source, pending, filled) && filled) {
        }
        MapGenerator stepped;
        settle(stepped.settings());
        testing::internal::CaptureStdout();
        ASSERT_TRUE(stepped.importGrid(source));
        const std::string stepLog = testing::internal::GetCapturedStdout();
        // The same lines but the note on outliers and the closing sentence,
        // which only load makes.
        const size_t orig = loadLog.find("ORIG");
        // If either trace lacked ORIG, find would return npos and substr would throw, failing the
        // test.
        EXPECT_EQ(loadLog.substr(orig, loadLog.find("Imported ") - orig),
                  stepLog.substr(stepLog.find("ORIG")));
        const HeightGrid& a = *loaded.heightGrid();
        const HeightGrid& b = *stepped.heightGrid();
        ASSERT_EQ(a.dimensions(), b.dimensions());
        int wrong = 0;
        for (int j = 0; j < a.rows(); ++j)
            for (int i = 0; i < a.columns(); ++i)
                if (a.value(i, j) != b.value(i, j) && ++wrong < 5)
                    ADD_FAILURE() << "node " << i << ", " << j << ": " << a.value(i, j)
                                  << " instead of " << b.value(i, j);
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(ElevationFiles, heightsInFeetBecomeMetres) {
    for (GDALDataType type : {GDT_Int16, GDT_Float32}) {
        SCOPED_TRACE(GDALGetDataTypeName(type));
        // Node 0 is 1000 ft, and node 1 is a -9999 marker that must stay void rather than be
        // scaled.
        auto ds = memory(2, 1, type, [](int i, int) { return i == 0 ? 1000.0 : -9999.0; });
        ds->GetRasterBand(1)->SetUnitType("ft");
        copyAs(ds.get(), "GTiff", path("feet.tif"));
        HeightGrid g;
        std::string error;
        ASSERT_TRUE(readGdalGrid(path("feet.tif"), g, error)) << error;
        // 1000 ft x 0.3048 = 304.8 m through floatValue, whichever type is stored.
        EXPECT_FLOAT_EQ(g.floatValue(0, 0), 304.8f);
        EXPECT_EQ(g.floatValue(1, 0), V);
        EXPECT_EQ(g.verticalScale(), type == GDT_Int16 ? 0.3048f : 1.0f);
    }
}

TEST_F(ElevationFiles, sourceWithoutAnyHeightFailsClearly) {
    // Every node is the -9999 marker, so only voids reach the loader.
    auto ds = memory(10, 10, GDT_Float32, [](int, int) { return -9999.0; });
    copyAs(ds.get(), "GTiff", path("empty.tif"));
    MapGenerator map;
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(map.load(path("empty.tif")));
    // The trace is read only to end the capture and is then dropped.
    testing::internal::GetCapturedStdout();
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "the map holds no height at all (every node is void)"),
              std::string::npos);
    EXPECT_EQ(map.heightGrid(), nullptr);
}

TEST_F(ElevationFiles, netCdfGridRowsRunFromTheNorth) {
    writeNetCdfGrid(path("g.cdf"), 3, 2, [](int i, int k) { return 10.0 * k + i; });
    HeightGrid g;
    std::string error;
    ASSERT_TRUE(readNetCdfGrid(path("g.cdf"), g, error)) << error;
    EXPECT_EQ(g.dimensions(), (GridSize{3, 2}));
    EXPECT_EQ(g.floatValue(0, 1), 0.0f);
    EXPECT_EQ(g.floatValue(2, 0), 12.0f);
    // The extents are node centres, taken from the x_range and y_range the writer stored.
    EXPECT_EQ(g.extents(), (GridExtents{1015.0, 2485.0, 1075.0, 2455.0}));
}

TEST_F(ElevationFiles, netCdfWithoutTheGridVariablesIsRefused) {
    auto ds = memory(3, 2, GDT_Float32, [](int i, int) { return i; });
    // GDAL's netCDF driver writes a CF file with none of the GMT grid variables; x_range is the
    // one the error names.
    copyAs(ds.get(), "netCDF", path("cf.cdf"));
    HeightGrid g;
    std::string error;
    EXPECT_FALSE(readNetCdfGrid(path("cf.cdf"), g, error));
    EXPECT_EQ(error, "the variable x_range is missing");
}

// A CF netCDF file reads the same whether it is named .cdf or .nc: without
// the GMT grid variables a .cdf goes on to GDAL, as a .grd does.
TEST_F(ElevationFiles, cfNetCdfNamedCdfReadsAsNamedNc) {
    auto ds = memory(3, 2, GDT_Float32, [](int i, int k) { return 10.0 * k + i; });
    copyAs(ds.get(), "netCDF", path("cf.cdf"));
    copyAs(ds.get(), "netCDF", path("cf.nc"));
    HeightGrid cdf, nc;
    std::string error;
    // A first byte of 'C' with .cdf gives NetCdfThenGdal, which hands the file to GDAL once the
    // GMT reader refuses it; the .nc file is read by whatever format its extension gives.
    ASSERT_TRUE(readElevationGrid(elevationFormatFor("cdf", 'C'), path("cf.cdf"), cdf, error))
        << error;
    ASSERT_TRUE(readElevationGrid(elevationFormatFor("nc", 'C'), path("cf.nc"), nc, error))
        << error;
    EXPECT_EQ(cdf.dimensions(), nc.dimensions());
    EXPECT_EQ(cdf.floatValue(2, 1), nc.floatValue(2, 1));
    EXPECT_EQ(cdf.extents(), nc.extents());
}

// A PGM input and the exact error it must give.
struct PgmCase {
    const char* name;
    std::string bytes;
    const char* error; // empty when it reads
};

TEST_F(ElevationFiles, pgmReaderChecksItsInput) {
    // The binary cases pass explicit lengths: 11 header bytes plus 4 pixels is 15, and one pixel
    // short is 14. The truncated text case holds only three of its four values.
    const PgmCase cases[] = {
        {"text with comments", "P2\n# c\n2 2 # c\n9\n1 2\n3 4\n", ""},
        {"binary bytes", std::string("P5 2 2 255\n\x01\x02\x03\x04", 15), ""},
        {"binary truncated", std::string("P5 2 2 255\n\x01\x02\x03", 14),
         "the PGM pixel data is truncated: 4 values expected"},
        {"text truncated", "P2 2 2 9 1 2 3",
         "the PGM pixel data is truncated or not a number at value 3"},
        {"value above maximum", "P2 2 2 9 1 2 3 10",
         "the PGM value 10 at line 1 is above the maximum grey value 9"},
        {"zero width", "P2 0 2 9",
         "the PGM header gives 0 x 2 pixels with maximum 9 (sizes must be "
         "at least 1, the maximum 1 to 65535)"},
        {"no magic", "P6 2 2 9", "not a PGM image (no \"P2\" or \"P5\" at the start)"},
        {"header cut short", "P5 2",
         "the PGM header (width, height, maximum grey value) is incomplete"},
    };
    for (const PgmCase& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(path("i.pgm"), c.bytes);
        HeightGrid g;
        std::string error;
        const bool ok = readPgmGrid(path("i.pgm"), g, error);
        EXPECT_EQ(error, c.error);
        // A read succeeds exactly when no error is expected, and a failing read must set its
        // message.
        EXPECT_EQ(ok, std::string(c.error).empty());
        if (ok) {
            // Both good images hold 1 2 over 3 4, so 1 at the top left is node (0, 1) and 4 at the
            // bottom right is node (1, 0).
            EXPECT_EQ(g.value(0, 1), 1); // top line is the north row
            EXPECT_EQ(g.value(1, 0), 4);
        }
    }
}

TEST_F(ElevationFiles, fixtureDemImportsIntoWholeCells) {
    // A real DEM from the test data folder whose path VEKR_TEST_DATA gives.
    const std::string dem = std::string(VEKR_TEST_DATA) + "/dem/jacksboro_fault_dem.tif";
    for (bool aspect : {true, false}) {
        SCOPED_TRACE(aspect ? "keep aspect" : "no aspect");
        MapGenerator map;
        MapSettings& s = map.settings();
        s.baseHeight = -2048;
        s.maxHeight = 16000.0f;
        s.useMapHeightLimits = true;
        s.keepAspectRatio = aspect;
        testing::internal::CaptureStdout();
        ASSERT_TRUE(map.load(dem));
        const std::string log = testing::internal::GetCapturedStdout();
        // The DEM imports as 403 x 344 nodes. With aspect kept the rows follow from 7 columns:
        // trunc(7 x 344 / 403) = trunc(5.98) = 5. Without it, 6 cells are chosen.
        EXPECT_EQ(s.cellsX, 7);
        EXPECT_EQ(s.cellsY, aspect ? 5 : 6);
        // The trace, then the sentence for the user.
        EXPECT_EQ(log.substr(0, log.find("Imported ")), "Map is in FLOAT mode \n"
                                                        "ORIG SPACING X 0.000835406 Y 0.000835763\n"
                                                        "OMIN1 236 OMAX1 1076\n"
                                                        "SCALE 1 OMIN 236 OMAX 1076\n"
                                                        "SCALE 1 NMIN 236 NMAX 1076\n"
                                                        "DIM 403 x 344\n");
        HeightGrid& g = *map.heightGrid();
        // heightExtents is computed afresh from the imported nodes before the checks read it.
        g.computeHeightExtents();
        // Map limits and a range under 2000: low 236, scale 1, so a node is
        // the file's height at its sample point.
        EXPECT_GE(g.heightExtents().lowest, 236.0f);
        EXPECT_LE(g.heightExtents().highest, 1076.0f);
        // The bounds let the sampled nodes miss the file's exact 236 and 1076 while still
        // requiring them to come near both.
        EXPECT_LE(g.heightExtents().lowest, 250.0f);
        EXPECT_GE(g.heightExtents().highest, 1000.0f);
    }
}

} // namespace
