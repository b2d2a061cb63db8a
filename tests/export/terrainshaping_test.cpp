// Terrain sub-rules shape the land an export writes: the plug-in's land
// records, decoded here from their bytes, hold the shaped heights.

#include "exporttesting.h"

#include "generator/terrainshaping.h"
#include "heightgrid/heightgrid.h"
#include "rules/ruleset.h"
#include "rules/terrainrule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

using namespace exporttesting;

namespace {

constexpr int kCells = 2;
constexpr int kSide = kCells * 64; // nodes across the map

// The land the game builds from a plug-in: every vertex of every LAND,
// rebuilt from its VHGT (a float offset, then per row the column-0 step from
// the row below and the steps along the row), on one grid of
// (64 cells + 1) vertices a side. Vertices that two cells share must agree.
struct DecodedLand {
    int side = kSide + 1;
    std::vector<int> heights = std::vector<int>(size_t(side) * size_t(side), INT32_MIN);
    int disagreements = 0;
    int at(int x, int y) const { return heights[size_t(y) * size_t(side) + size_t(x)]; }
};

DecodedLand decode(const fs::path& file) {
    DecodedLand land;
    const std::vector<uint8_t> bytes = readFile(file);
    const size_t skip = 16 + u32(&bytes[4]); // the TES3 header record
    int lands = 0;
    for (const Record& r : records(bytes, skip)) {
        if (r.tag != "LAND")
            continue;
        ++lands;
        const Sub* intv = r.sub("INTV");
        const Sub* vhgt = r.sub("VHGT");
        EXPECT_TRUE(intv && vhgt && vhgt->data.size() == 4232);
        if (!intv || !vhgt || vhgt->data.size() != 4232)
            continue;
        const int cx = i32(intv->data.data());
        const int cy = i32(intv->data.data() + 4);
        const auto delta = [&](int row, int column) {
            return int(static_cast<int8_t>(vhgt->data[4 + size_t(row) * 65 + size_t(column)]));
        };
        int rowStart = int(f32(vhgt->data.data()));
        for (int row = 0; row < 65; ++row) {
            rowStart += delta(row, 0);
            int value = rowStart;
            for (int column = 0; column < 65; ++column) {
                if (column > 0)
                    value += delta(row, column);
                const int x = cx * 64 + column, y = cy * 64 + row;
                int& stored = land.heights[size_t(y) * size_t(land.side) + size_t(x)];
                if (stored != INT32_MIN && stored != value)
                    ++land.disagreements;
                stored = value;
            }
        }
    }
    EXPECT_EQ(lands, kCells * kCells);
    return land;
}

// A map of kCells x kCells cells holding height(x, y), a rule file of the
// given rules, and the shapes those rules are applied on.
struct ShapingRun {
    MapGenerator map;
    RuleSet* rules = new RuleSet;
    fs::path folder;

    ShapingRun(const std::string& name, const std::function<int(int, int)>& height,
               const std::string& ruleXml) {
        buildMap(map, kCells, kCells, height);
        map.setRules(rules);
        folder = scratchFolder("terrain-" + name);
        std::ofstream(folder / "rules.xml") << "<?xml version=\"1.0\"?>\n<ruledata>\n"
                                            << ruleXml << "</ruledata>\n";
        testing::internal::CaptureStdout();
        const bool loaded = rules->loadRules((folder / "rules.xml").string().c_str());
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(loaded) << rules->loadError();
    }

    int rule(const char* name) const { return rules->findRule(name); }

    // Shapes the land, exports and decodes the plug-in.
    DecodedLand exportShaped(const std::vector<TerrainShape>& shapes) {
        testing::internal::CaptureStdout();
        EXPECT_TRUE(shapeMapLand(map, shapes));
        const fs::path file = folder / "shaped.esp";
        EXPECT_TRUE(map.exportPlugin(file.string()));
        testing::internal::GetCapturedStdout();
        DecodedLand land = decode(file);
        EXPECT_EQ(land.disagreements, 0);
        // The export leaves the imported land as it was.
        EXPECT_EQ(map.shapedLand(), nullptr);
        return land;
    }
};

TerrainShape box(int rule, int x0, int y0, int x1, int y1) {
    TerrainShape shape;
    shape.rule = rule;
    shape.originX = x0;
    shape.originY = y0;
    shape.mask = TerrainMask::full(x1 - x0, y1 - y0);
    return shape;
}

TerrainShape line(int rule, std::vector<std::array<double, 2>> points) {
    TerrainShape shape = box(rule, 0, 0, 1, 1);
    shape.path = std::move(points);
    return shape;
}

std::string rule(const std::string& name, const std::string& item) {
    return "<rule type=\"Rule\" name=\"" + name + "\" value=\"\">\n<item type=\"Terrain\" " + item +
           "></item>\n</rule>\n";
}

} // namespace

TEST(TerrainShaping, flattenGivesTheLevelInsideAndAMonotoneBandOutside) {
    // A ramp for the mean and median, a level land for the band.
    const auto ramp = [](int x, int y) { return 40 + x + 2 * y; };
    const auto level = [](int, int) { return 100; };
    // The mean and the median (the lower middle one) of the ramp's heights
    // under the mask 40 <= x < 80, 50 <= y < 70.
    std::vector<int> under;
    for (int y = 50; y < 70; ++y)
        for (int x = 40; x < 80; ++x)
            under.push_back(ramp(x, y));
    std::sort(under.begin(), under.end());
    double sum = 0.0;
    for (int h : under)
        sum += h;
    const int rampMean = int(std::lround(sum / double(under.size())));
    const int rampMedian = under[(under.size() - 1) / 2];
    struct Case {
        const char* name;
        const char* level;
        std::function<int(int, int)> land;
        int expected;
    };
    const Case cases[] = {
        {"given", "300", level, 300},
        {"mean", "mean", ramp, rampMean},
        {"median", "median", ramp, rampMedian},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShapingRun run(c.name, c.land,
                       rule("Plateau", std::string("name=\"p\" shaping=\"flatten\" level=\"") +
                                           c.level + "\" falloff=\"8\""));
        const DecodedLand land = run.exportShaped({box(run.rule("Plateau"), 40, 50, 80, 70)});
        for (int y = 50; y < 70; ++y)
            for (int x = 40; x < 80; ++x)
                ASSERT_EQ(land.at(x, y), c.expected) << x << "," << y;
        // Beyond the band the land is untouched.
        EXPECT_EQ(land.at(20, 60), c.land(20, 60));
        EXPECT_EQ(land.at(60, 90), c.land(60, 90));
        if (c.land(0, 0) != 100)
            continue;
        // Outward from every side the band falls from the level to the land,
        // never turning back.
        for (int k = 0; k < 12; ++k) {
            EXPECT_GE(land.at(80 + k - 1, 60), land.at(80 + k, 60)) << "east " << k;
            EXPECT_GE(land.at(40 - k, 60), land.at(40 - k - 1, 60)) << "west " << k;
            EXPECT_GE(land.at(60, 70 + k - 1), land.at(60, 70 + k)) << "north " << k;
            EXPECT_GE(land.at(60, 50 - k), land.at(60, 50 - k - 1)) << "south " << k;
        }
        EXPECT_GT(land.at(82, 60), 100);
        EXPECT_LT(land.at(82, 60), 300);
        EXPECT_EQ(land.at(89, 60), 100);
    }
}

TEST(TerrainShaping, flattenBandFollowsTheEuclideanDistanceToAnyMaskedNode) {
    // A mask of odd size (its bits cross words) holding an L, a lone node
    // and a ring: every node within the falloff takes the blend its exact
    // distance to the nearest masked node gives.
    ShapingRun run(
        "distance", [](int x, int y) { return 60 + (x * 7 + y * 3) % 50; },
        rule("Pad", "name=\"p\" shaping=\"flatten\" level=\"300\" falloff=\"6\""));
    RuleMask bytes;
    bytes.rows = 37;
    bytes.rowLength = 29;
    bytes.bytes.assign(size_t(bytes.rows) * size_t(bytes.rowLength), 0);
    auto mark = [&](int r, int c) {
        bytes.bytes[size_t(r) * size_t(bytes.rowLength) + size_t(c)] = 1;
    };
    for (int k = 0; k < 12; ++k) {
        mark(3 + k, 4);
        mark(3, 4 + k);
    }
    mark(30, 25);
    for (int r = 18; r < 27; ++r)
        for (int c = 14; c < 23; ++c)
            if (std::hypot(r - 22, c - 18) > 2.5 && std::hypot(r - 22, c - 18) < 4.0)
                mark(r, c);
    TerrainShape shape;
    shape.rule = run.rule("Pad");
    shape.originX = 40;
    shape.originY = 30;
    shape.mask = TerrainMask::of(bytes);
    const HeightGrid& grid = *run.map.heightGrid();
    const std::unique_ptr<HeightGrid> land = shapedLand(grid, *run.rules, {shape}, 1, false);
    ASSERT_TRUE(land);
    int banded = 0;
    for (int y = 0; y < grid.rows(); ++y) {
        for (int x = 0; x < grid.columns(); ++x) {
            double nearest = std::numeric_limits<double>::infinity();
            for (int r = 0; r < bytes.rows; ++r)
                for (int c = 0; c < bytes.rowLength; ++c)
                    if (bytes.bytes[size_t(r) * size_t(bytes.rowLength) + size_t(c)])
                        nearest = std::min(nearest, std::hypot(x - 40 - r, y - 30 - c));
            ASSERT_EQ(shape.mask.at(x - 40, y - 30), nearest == 0.0) << x << "," << y;
            const double h = grid.value(x, y);
            double expected = h;
            if (nearest <= 6.0) {
                const double t = std::clamp(nearest / 7.0, 0.0, 1.0);
                expected = std::round(300.0 + (h - 300.0) * (t * t * (3.0 - 2.0 * t)));
                banded += nearest > 0.0;
            }
            ASSERT_EQ(land->value(x, y), int(expected)) << x << "," << y;
        }
    }
    EXPECT_GT(banded, 300);
}

TEST(TerrainShaping, conditionKeepsNodesWhereItDoesNotHold) {
    // Half the land lies below water: flatten only above it.
    ShapingRun run(
        "condition", [](int x, int) { return x < 64 ? -20 : 40 + x / 4; },
        rule("Dry plateau", "name=\"p\" shaping=\"flatten\" level=\"90\" falloff=\"0\" "
                            "condition=\"NodeHeight gt 0\""));
    const DecodedLand land = run.exportShaped({box(run.rule("Dry plateau"), 40, 40, 90, 90)});
    EXPECT_EQ(land.at(50, 60), -20);
    EXPECT_EQ(land.at(63, 60), -20);
    EXPECT_EQ(land.at(64, 60), 90);
    EXPECT_EQ(land.at(89, 89), 90);
    EXPECT_EQ(land.at(95, 60), 40 + 95 / 4);
}

TEST(TerrainShaping, raiseAndLowerMoveTheLandByTheirAmount) {
    const auto hills = [](int x, int y) { return 200 + (x * 7 + y * 3) % 40; };
    // The mound's rule also places rocks, which stand on the raised land.
    ShapingRun run("raise", hills,
                   "<rule type=\"Rule\" name=\"Mound\" value=\"\">\n"
                   "<item type=\"Terrain\" name=\"m\" shaping=\"raise\" amount=\"50\" "
                   "falloff=\"6\"></item>\n"
                   "<item type=\"Rock\" name=\"rock\" value=\"r.nif\" condition=\"1\" "
                   "spacing=\"5\"></item>\n</rule>\n" +
                       rule("Pit", "name=\"p\" shaping=\"lower\" amount=\"30\" falloff=\"0\""));
    // The rules run after the shaping, as the export's road runs them.
    testing::internal::CaptureStdout();
    EXPECT_TRUE(shapeMapLand(
        run.map, {box(run.rule("Mound"), 10, 10, 40, 40), box(run.rule("Pit"), 80, 80, 100, 100)}));
    run.rules->allocMask(30, 30);
    run.rules->fillMask(1);
    run.map.applyRule(run.rule("Mound"), 10, 40, 40, 10);
    const fs::path file = run.folder / "raised.esp";
    EXPECT_TRUE(run.map.exportPlugin(file.string()));
    testing::internal::GetCapturedStdout();
    const DecodedLand land = decode(file);
    EXPECT_EQ(land.disagreements, 0);
    int rocks = 0;
    const std::vector<uint8_t> bytes = readFile(file);
    for (const Record& r : records(bytes, 16 + u32(&bytes[4]))) {
        for (size_t k = 0; r.tag == "CELL" && k < r.subs.size(); ++k) {
            if (r.subs[k].tag != "FRMR")
                continue;
            // FRMR, NAME, perhaps XSCL, then DATA: the position.
            size_t n = k + 1;
            while (n < r.subs.size() && r.subs[n].tag != "DATA")
                ++n;
            ASSERT_LT(n, r.subs.size());
            const std::vector<uint8_t>& data = r.subs[n].data;
            const int x = int(std::lround(f32(&data[0]) / 128.0));
            const int y = int(std::lround(f32(&data[4]) / 128.0));
            EXPECT_FLOAT_EQ(f32(&data[8]), 8.0f * float(hills(x, y) + 50)) << x << "," << y;
            ++rocks;
        }
    }
    EXPECT_EQ(rocks, 6 * 6);
    for (int y = 10; y < 40; ++y)
        for (int x = 10; x < 40; ++x)
            ASSERT_EQ(land.at(x, y), hills(x, y) + 50);
    for (int y = 80; y < 100; ++y)
        for (int x = 80; x < 100; ++x)
            ASSERT_EQ(land.at(x, y), hills(x, y) - 30);
    EXPECT_GT(land.at(42, 20), hills(42, 20));
    EXPECT_EQ(land.at(47, 20), hills(47, 20));
    EXPECT_EQ(land.at(79, 90), hills(79, 90));
}

TEST(TerrainShaping, roadGradeNeverExceedsItsMaximumAlongTheCentreLine) {
    // Hills far steeper than the road may climb.
    const auto hills = [](int x, int) {
        return int(std::lround(300.0 + 120.0 * std::sin(x / 9.0)));
    };
    struct Case {
        const char* name;
        double maxGrade; // percent
    };
    for (const Case c : {Case{"gentle", 5.0}, Case{"steep", 20.0}}) {
        SCOPED_TRACE(c.name);
        char item[160];
        std::snprintf(item, sizeof item,
                      "name=\"r\" shaping=\"road\" width=\"5\" maxgrade=\"%g\" falloff=\"6\"",
                      c.maxGrade);
        ShapingRun run(c.name, hills, rule("Road", item));
        const DecodedLand land = run.exportShaped({line(run.rule("Road"), {{6, 64}, {122, 64}})});
        // Height units per node the grade allows (a node is 128 game units,
        // a height unit 8).
        const double grade = c.maxGrade / 100.0 * 16.0;
        double steepest = 0.0;
        for (int a = 6; a <= 122; ++a) {
            for (int b = a + 1; b <= 122; ++b) {
                const int rise = std::abs(land.at(b, 64) - land.at(a, 64));
                // Heights are whole height units: over a stretch of 16
                // nodes or more the grade holds exactly, over a shorter one
                // to within the land's one-unit step.
                if (b - a >= 16) {
                    ASSERT_LE(rise, grade * (b - a)) << a << " to " << b;
                    steepest = std::max(steepest, rise / double(b - a));
                } else {
                    ASSERT_LE(rise, grade * (b - a) + 1.0) << a << " to " << b;
                }
            }
            // The land across the road's width follows the centre line.
            EXPECT_LE(std::abs(land.at(a, 62) - land.at(a, 64)), 1);
            EXPECT_LE(std::abs(land.at(a, 66) - land.at(a, 64)), 1);
        }
        // The road still climbs as its grade allows: a smoothed profile, not
        // a level cut through the hills.
        EXPECT_GT(steepest, grade * 0.5);
        // Beyond its banks the hills are untouched.
        EXPECT_EQ(land.at(30, 75), hills(30, 75));
    }
}

TEST(TerrainShaping, riverBedLiesItsDepthBelowItsBanksAndNeverRisesDownstream) {
    // Land falling eastward with a ridge across the river's way at x = 70.
    const auto valley = [](int x, int) {
        return 600 - 3 * x + (std::abs(x - 70) < 6 ? 90 - 15 * std::abs(x - 70) : 0);
    };
    ShapingRun run("river", valley,
                   rule("River", "name=\"w\" shaping=\"river\" width=\"3\" depth=\"20\" "
                                 "falloff=\"4\" downhill=\"1\""));
    const DecodedLand land =
        run.exportShaped({line(run.rule("River"), {{4, 64}, {60, 64}, {124, 64}})});
    for (int x = 4; x <= 124; ++x) {
        // The banks' land, beyond the sloped banks, is untouched.
        EXPECT_EQ(land.at(x, 71), valley(x, 71));
        EXPECT_EQ(land.at(x, 57), valley(x, 57));
        if (x < 62) {
            ASSERT_EQ(land.at(x, 64), valley(x, 71) - 20) << x;
        }
        if (x > 4) {
            ASSERT_LE(land.at(x, 64), land.at(x - 1, 64)) << x;
        }
        // The banks slope up from the bed to the land.
        EXPECT_LE(land.at(x, 64), land.at(x, 66));
        EXPECT_LE(land.at(x, 66), land.at(x, 68));
        EXPECT_LE(land.at(x, 68), valley(x, 68));
    }
    // Past the ridge the bed lies its depth below the banks again.
    EXPECT_EQ(land.at(110, 64), valley(110, 64) - 20);
}

TEST(TerrainShaping, terrainSubRulesPlaceNothingAndRulesWithoutThemShapeNothing) {
    ShapingRun run(
        "none", [](int, int) { return 10; },
        rule("Level", "name=\"p\" shaping=\"flatten\" level=\"40\"") +
            "<rule type=\"Rule\" name=\"Sand\" value=\"\">\n<item type=\"Texture\" "
            "name=\"Sand\" value=\"sand.tga\" condition=\"1\"></item>\n</rule>\n");
    const TerrainShape sand = box(run.rule("Sand"), 0, 0, 16, 16);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(shapeMapLand(run.map, {sand}));
    EXPECT_TRUE(shapeMapLand(run.map, {box(run.rule("Level"), 0, 0, 16, 16)}));
    run.rules->allocMask(16, 16);
    run.rules->fillMask(1);
    run.map.applyRule(run.rule("Level"), 0, 16, 16, 0);
    testing::internal::GetCapturedStdout();
    int placements = 0;
    run.map.placementStore()->forEachList(
        0, 0, kSide, kSide, [&](int32_t, int32_t, const NodeList& list) {
            list.forEach([&](const PlacementRef&) { ++placements; });
        });
    EXPECT_EQ(placements, 0);
}

#ifdef VEKR_CLI
TEST(TerrainShaping, commandLineRulesShapeTheLandOverTheirRectangles) {
    // The same map exported by vekr-cli with and without a rule that
    // raises the land by 24 over a rectangle of nodes, with a band of 6.
    const fs::path folder = scratchFolder("terrain-cli");
    auto exportWith = [&](const std::string& apply, const std::string& name) {
        const fs::path file = folder / name;
        const std::string command = std::string("'") + VEKR_CLI + "' export '" + VEKR_TEST_DATA +
                                    "/dem/jacksboro_fault_dem.tif' -o '" + file.string() +
                                    "' --data '" + VEKR_DATA_DIR + "'" + apply + " > '" +
                                    (folder / "log.txt").string() + "' 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return file;
    };
    const std::vector<uint8_t> plain = readFile(exportWith("", "plain.esp"));
    const std::vector<uint8_t> raised =
        readFile(exportWith(" --apply 'Barrow mound:100,100,140,140'", "raised.esp"));
    // Heights of every land vertex of both, cell by cell.
    auto heights = [](const std::vector<uint8_t>& bytes) {
        std::map<std::pair<int, int>, std::vector<int>> out;
        for (const Record& r : records(bytes, 16 + u32(&bytes[4]))) {
            if (r.tag != "LAND")
                continue;
            const Sub* intv = r.sub("INTV");
            const Sub* vhgt = r.sub("VHGT");
            std::vector<int> h(65 * 65);
            int rowStart = int(f32(vhgt->data.data()));
            for (int row = 0; row < 65; ++row) {
                rowStart += int(static_cast<int8_t>(vhgt->data[4 + size_t(row) * 65]));
                int value = rowStart;
                for (int column = 0; column < 65; ++column) {
                    if (column > 0)
                        value += int(
                            static_cast<int8_t>(vhgt->data[4 + size_t(row) * 65 + size_t(column)]));
                    h[size_t(row) * 65 + size_t(column)] = value;
                }
            }
            out[{i32(intv->data.data()), i32(intv->data.data() + 4)}] = h;
        }
        return out;
    };
    const auto before = heights(plain);
    const auto after = heights(raised);
    ASSERT_EQ(before.size(), after.size());
    int inside = 0;
    for (const auto& [cell, h] : after) {
        for (int row = 0; row < 64; ++row) {
            for (int column = 0; column < 64; ++column) {
                const int x = cell.first * 64 + column, y = cell.second * 64 + row;
                const int rise = h[size_t(row) * 65 + size_t(column)] -
                                 before.at(cell)[size_t(row) * 65 + size_t(column)];
                if (x >= 100 && x < 140 && y >= 100 && y < 140) {
                    ASSERT_EQ(rise, 24) << x << "," << y;
                    ++inside;
                } else if (x < 94 || x >= 146 || y < 94 || y >= 146) {
                    ASSERT_EQ(rise, 0) << x << "," << y;
                } else {
                    ASSERT_GE(rise, 0);
                    ASSERT_LE(rise, 24);
                }
            }
        }
    }
    EXPECT_EQ(inside, 40 * 40);
}
#endif
