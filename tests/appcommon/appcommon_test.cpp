// What vekr-cli and the editor share: the settings' ranges with their checks
// the rule look-up by name or id, and the test that an output would overwrite
// an input.

#include "app/common/importplan.h"
#include "app/common/importranges.h"
#include "app/common/samefile.h"
#include "rules/rulelookup.h"
#include "rules/ruleset.h"

#include "../support/samplerules.h"
#include "../support/tempfolder.h"

#include <gtest/gtest.h>

#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <filesystem>
#include <limits>
#include <string>

namespace {

// Each case is one full set of settings with the exact text settingsFault is expected to return,
// where an empty string means the settings pass. The first two cases sit on the edges, so every
// range is inclusive: 0 to 500 cells on each axis, -2048 to 15000 for the baseline and -2048 to
// 16000 for the maximum height.
TEST(ImportRanges, settingsOutsideTheDialogRangesAreNamed) {
    struct Case {
        int cellsX, cellsY, baseHeight;
        float maxHeight;
        std::string fault;
    };
    const Case cases[] = {
        {0, 0, -2048, 16000.0f, ""},
        {500, 500, 15000, -2048.0f, ""},
        {501, 1, 0, 0.0f, "the number of cells in X is 501; it must be from 0 to 500"},
        {1, -1, 0, 0.0f, "the number of cells in Y is -1; it must be from 0 to 500"},
        {1, 1, -2049, 0.0f, "the baseline height is -2049; it must be from -2048 to 15000"},
        {1, 1, 0, 16001.0f, "the maximum height is 16001; it must be from -2048 to 16000"},
        {1, 1, 0, -1e30f, "the maximum height is -1e+30; it must be from -2048 to 16000"},
        {1, 1, 0, std::numeric_limits<float>::quiet_NaN(), "the maximum height is not a number"},
    };
    // Each faulty case breaks one setting only, so its message names that value. The expected
    // texts show how a height is printed: 16001 has no decimals, -1e30 appears as -1e+30, and NaN
    // gets its own wording.
    for (const Case& c : cases) {
        // The expected message labels a failure, which is enough to tell the cases apart; the two
        // passing cases both show as empty.
        SCOPED_TRACE(c.fault);
        EXPECT_EQ(importranges::settingsFault(c.cellsX, c.cellsY, c.baseHeight, c.maxHeight),
                  c.fault);
    }
    // The dialog's largest cell count is the one the import keeps to.
    EXPECT_EQ(importranges::kCells.high, MapSettings::kCellsMax);
}

// The origin range is -50 to 50 on both axes, and both ends are accepted.
TEST(ImportRanges, originsOutsideTheExportRangeAreNamed) {
    EXPECT_EQ(importranges::originFault(-50, 50), "");
    EXPECT_EQ(importranges::originFault(51, 0),
              "the cell origin X is 51; it must be from -50 to 50");
    // The smallest int is written as -2147483647 - 1 because the literal 2147483648 does not fit
    // in an int, so negating it would not give an int.
    EXPECT_EQ(importranges::originFault(0, -2147483647 - 1),
              "the cell origin Y is -2147483648; it must be from -50 to 50");
}

class RuleLookup : public TempFolderTest {
protected:
    RuleLookup() : TempFolderTest("vekr_rulelookup_") {}
};

// resolveRule takes an exact rule name or the decimal id of a top-level rule and returns 0 for
// anything else. That covers ids 1 and 3, zero, negative or unknown ids, the empty text and "2 "
// with its trailing space, so the text is not trimmed. ASSERT_GT checks that the rule added after
// loading got an id beyond the loaded ones.
TEST_F(RuleLookup, aRuleIsFoundByNameOrIdAndSubRulesAreNoRules) {
    RuleSet rules;
    ASSERT_TRUE(rules.loadRules(write("rules.xml", kSampleRules).c_str()));
    const int forest = rules.newRule("Forest"); // added after loading
    ASSERT_GT(forest, 4);
    const std::pair<std::string, int> cases[] = {
        {"New Rule", 2},
        {"2", 2},
        {"Forest", forest},
        {std::to_string(forest), forest},
        {"Sand", 0},
        {"3", 0},
        {"1", 0},
        {"0", 0},
        {"-2", 0},
        {"999", 0},
        {"", 0},
        {"2 ", 0},
    };
    for (const auto& [text, id] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(resolveRule(rules, text), id);
    }
    // After the rename the new name resolves and the old one does not, so the look-up follows the
    // current name attribute.
    rules.setAttribute(forest, "name", "Woods");
    EXPECT_EQ(resolveRule(rules, "Woods"), forest);
    EXPECT_EQ(resolveRule(rules, "Forest"), 0);
    EXPECT_TRUE(isTopLevelRule(rules, 2));
    EXPECT_FALSE(isTopLevelRule(rules, 4));
}

// Each expected message names the output's role and its path as written, then the clashing file's
// role and path. An entry with an empty path, among either the inputs or the outputs, never
// clashes.
TEST_F(RuleLookup, anOutputOverAnInputOrAnEarlierOutputIsNamed) {
    const std::string dem = write("in.tif", "dem");
    const std::string layout = write("map.lay", "layout");
    // link.tif is a symbolic link to in.tif, so the second case shows that a clash is judged by
    // the file itself and not by how its path is spelt.
    std::filesystem::create_symlink(dem, path("link.tif"));
    const std::vector<RoleFile> inputs = {
        {"the elevation map", dem}, {"the layout", ""}, {"the layout", layout}};
    struct Case {
        std::vector<RoleFile> outputs;
        std::string clash;
    };
    const Case cases[] = {
        {{{"the plug-in", path("out.esp")}}, ""},
        {{{"the plug-in", path("link.tif")}},
         "the plug-in " + path("link.tif") + " is the same file as the elevation map " + dem},
        {{{"the plug-in", path("./map.lay")}},
         "the plug-in " + path("./map.lay") + " is the same file as the layout " + layout},
        {{{"the plug-in", path("out.esp")},
          {"the preview", ""},
          {"the preview", path("./out.esp")}},
         "the preview " + path("./out.esp") + " is the same file as the plug-in " +
             path("out.esp")},
        {{{"the plug-in", ""}}, ""},
    };
    for (const Case& c : cases) {
        // The last output is the one each case expects to clash, so its path labels a failure.
        SCOPED_TRACE(c.outputs.back().path);
        EXPECT_EQ(outputClash(c.outputs, inputs), c.clash);
    }
}

} // namespace

namespace {

// A square raster of float heights from 100 to 1100 m (a 1000 m rise) with 10 m pixels in metres.
// A side of 4096 therefore spans 40960 m.
ElevationFacts squareFloatFacts(int side) {
    ElevationFacts facts;
    facts.columns = side;
    facts.rows = side;
    facts.floatHeights = true;
    facts.lowest = 100.0;
    facts.highest = 1100.0;
    facts.georeferenced = true;
    facts.pixelWidth = 10.0;
    facts.pixelHeight = 10.0;
    facts.referenceUnit = "metre";
    return facts;
}

} // namespace

// With keepAspectRatio set and cellsY left at 0, Y follows X for a square source and gives 500 by
// 500 cells. At 64 nodes a cell side that makes 32000 by 32000 nodes, so 40960 m / 32000 = 1.28 m
// per node. The heights span -256 to 8000, which is 8256 game units over 1000 m, a scale of 8.256.
TEST(ImportPlan, cellsNodesScaleAndMemoryOfTheLargestImport) {
    MapSettings settings;
    settings.cellsX = 500;
    settings.cellsY = 0;
    settings.keepAspectRatio = true;
    settings.useMapHeightLimits = false;
    settings.baseHeight = -256;
    settings.maxHeight = 8000.0f;
    const ImportPlan plan = ImportPlan::make(settings, squareFloatFacts(4096));
    EXPECT_EQ(plan.cells.x, 500);
    EXPECT_EQ(plan.cells.y, 500);
    EXPECT_EQ(plan.landNodes, 32000LL * 32000);
    // 40960 m across 32000 nodes.
    EXPECT_DOUBLE_EQ(plan.metresPerNodeX, 1.28);
    // -256 .. 8000 game units: heights -32 .. 1000 units over 1000 m.
    EXPECT_EQ(plan.lowestGameUnits, -256);
    // The highest height is truncated, so the test allows up to 8 units below 8000.
    EXPECT_NEAR(double(plan.highestGameUnits), 8000.0, 8.0); // heights are truncated
    EXPECT_NEAR(plan.verticalScale, 8.256, 1e-3);
    // The height grid (2 bytes a node) and the source (4 bytes a node) at
    // least, and not much more beside the picture.
    const uint64_t grid = uint64_t(plan.landNodes) * 2;
    const uint64_t source = 4096ull * 4096 * 4;
    EXPECT_GE(plan.importBytes, grid + source);
    EXPECT_LE(plan.importBytes, grid + source + (256ull << 20));
    EXPECT_EQ(plan.neededBytes(), plan.importBytes + plan.pictureBytes);
}

// refusal is given the bytes available. It returns empty when they cover neededBytes, and also for
// 0, which means the amount is unknown. At 2 GiB it returns a message built with formatBytes.
TEST(ImportPlan, refusesWhatTheMachineCannotHoldWithTheFigures) {
    MapSettings settings;
    settings.cellsX = 500;
    settings.keepAspectRatio = true;
    const ImportPlan plan = ImportPlan::make(settings, squareFloatFacts(4096));
    EXPECT_EQ(plan.refusal(plan.neededBytes()), "");
    EXPECT_EQ(plan.refusal(0), ""); // unknown: not refused
    EXPECT_EQ(plan.refusal(2ull << 30), "The import needs " + formatBytes(plan.neededBytes()) +
                                            " of memory; this machine has 2.0 GB. Choose "
                                            "fewer cells.");
    // formatBytes counts in binary units: whole MB below a GB and GB with one decimal.
    EXPECT_EQ(formatBytes(512ull << 20), "512 MB");
    EXPECT_EQ(formatBytes(9ull << 30), "9.0 GB");
    EXPECT_GT(physicalMemoryBytes(), 0u);
}

class ElevationFactsTest : public TempFolderTest {
protected:
    ElevationFactsTest() : TempFolderTest("vekr-facts-") {}
};

// The file is a 300 × 200 Float32 GeoTIFF whose first 30 columns hold the no-data value, so the
// void share is 30/300 = 0.1. The other cells hold 50 + i + k, from 50 + 30 + 0 = 80 up to 50 +
// 299 + 199 = 548, which matches the bounds checked below. The inner scope closes the dataset
// before it is read back.
TEST_F(ElevationFactsTest, headerAndSampleOfAGeoTiff) {
    const std::string tif = path("facts.tif");
    GDALAllRegister();
    {
        GDALDatasetUniquePtr ds(GetGDALDriverManager()->GetDriverByName("GTiff")->Create(
            tif.c_str(), 300, 200, 1, GDT_Float32, nullptr));
        ASSERT_TRUE(ds);
        // GDAL's order: origin X, pixel width, row rotation, origin Y, column rotation, pixel
        // height, which is negative for north-up rows.
        double transform[6] = {500000.0, 30.0, 0.0, 4100000.0, 0.0, -30.0};
        ds->SetGeoTransform(transform);
        OGRSpatialReference utm;
        utm.importFromEPSG(32615);
        ds->SetSpatialRef(&utm);
        GDALRasterBand* band = ds->GetRasterBand(1);
        band->SetNoDataValue(-9999.0);
        std::vector<float> line(300);
        for (int k = 0; k < 200; ++k) {
            for (int i = 0; i < 300; ++i)
                line[size_t(i)] = i < 30 ? -9999.0f : float(50 + i + k);
            ASSERT_EQ(band->RasterIO(GF_Write, 0, k, 300, 1, line.data(), 300, 1, GDT_Float32, 0, 0,
                                     nullptr),
                      CE_None);
        }
    }
    ElevationFacts facts;
    std::string error;
    ASSERT_TRUE(readElevationFacts(tif, facts, error)) << error;
    EXPECT_EQ(facts.columns, 300);
    EXPECT_EQ(facts.rows, 200);
    EXPECT_EQ(facts.driver, "GTiff");
    EXPECT_EQ(facts.dataType, "Float32");
    EXPECT_TRUE(facts.floatHeights);
    EXPECT_NEAR(facts.voidShare, 0.1, 0.01);
    EXPECT_GE(facts.lowest, 80.0);
    EXPECT_LE(facts.highest, 548.0);
    EXPECT_TRUE(facts.georeferenced);
    EXPECT_EQ(facts.pixelWidth, 30.0);
    EXPECT_EQ(facts.reference, "WGS 84 / UTM zone 15N");
    EXPECT_EQ(facts.referenceUnit, "metre");
    // Nothing was written beside the file.
    EXPECT_FALSE(std::filesystem::exists(tif + ".aux.xml"));

    // A file that does not exist fails with this exact error text.
    EXPECT_FALSE(readElevationFacts(path("missing.tif"), facts, error));
    EXPECT_EQ(error, "GDAL cannot open it as a raster");
}
