// A plug-in exported from a real elevation map, read back with the plug-in
// reader: the heights the game rebuilds from each land are those of the map.

#include "exporttesting.h"

#include "plugin/landrecord.h"
#include "plugin/pluginstream.h"
#include "plugin/subrecordreader.h"
#include "rules/nodeproperties.h"
#include "rules/ruleset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <utility>

using namespace exporttesting;

namespace {

// Every LAND of the file, read by LandRecord::read, keyed by grid position.
std::map<std::pair<int, int>, LandRecord> readLands(const fs::path& file) {
    std::map<std::pair<int, int>, LandRecord> out;
    PluginStream stream;
    EXPECT_EQ(stream.openRead(file.string()), 0);
    SubrecordReader reader(stream);
    testing::internal::CaptureStdout();
    for (;;) {
        uint8_t header[16];
        if (stream.remaining() < 16 || stream.readBytes(header, 16) != 16)
            break;
        const uint32_t tag = u32(header);
        reader.beginRecord(u32(header + 4), tag);
        if (std::memcmp(header, "LAND", 4) == 0) {
            LandRecord land;
            EXPECT_EQ(land.read(reader), 0);
            out.emplace(std::make_pair(land.gridX, land.gridY), land);
        }
        if (!reader.skipRest())
            break;
    }
    testing::internal::GetCapturedStdout();
    return out;
}

// The heights the game rebuilds: from the offset, column 0 up the rows,
// then along each row.
std::vector<int> rebuild(const LandRecord& land) {
    float offset;
    std::memcpy(&offset, land.heightOffset.data(), 4);
    std::vector<int> h(4225);
    int rowStart = int(offset);
    for (int r = 0; r < 65; ++r) {
        rowStart += land.heightDeltas[size_t(r) * 65];
        int value = rowStart;
        h[size_t(r) * 65] = value;
        for (int c = 1; c < 65; ++c) {
            value += land.heightDeltas[size_t(r) * 65 + size_t(c)];
            h[size_t(r) * 65 + size_t(c)] = value;
        }
    }
    return h;
}

// Exports the fixture with its heights multiplied by `stretch` and compares
// what the game rebuilds with the height grid. Returns the vertices that
// differ; with checkEdges, neighbouring cells must agree on shared edges.
int64_t compareRebuiltHeights(int stretch, bool checkEdges, int64_t& clamped) {
    MapGenerator map;
    MapSettings& s = map.settings();
    s.baseHeight = -2048;
    s.maxHeight = 16000.0f;
    s.useMapHeightLimits = true;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const bool loaded = map.load(VEKR_TEST_DATA "/dem/jacksboro_fault_dem.tif");
    if (!loaded) {
        testing::internal::GetCapturedStderr();
        testing::internal::GetCapturedStdout();
        ADD_FAILURE() << "fixture not loaded";
        return -1;
    }
    HeightGrid& grid = *map.heightGrid();
    for (int y = 0; y < grid.rows(); ++y) {
        for (int x = 0; x < grid.columns(); ++x) {
            grid.setValue(x, y, int16_t(grid.value(x, y) * stretch));
        }
    }
    map.setDataDirectory(VEKR_DATA_DIR);
    map.settings().cellOriginX = -3;
    map.settings().cellOriginY = 2;
    const fs::path file = scratchFolder("decoding") / "map.esp";
    const bool ok = map.exportPlugin(file.string());
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ok);
    clamped = map.clampedVertexCount();

    const auto lands = readLands(file);
    const int cellsX = s.cellsX;
    const int cellsY = s.cellsY;
    EXPECT_EQ(int(lands.size()), cellsX * cellsY);
    std::map<std::pair<int, int>, std::vector<int>> rebuilt;
    for (const auto& [position, land] : lands)
        rebuilt[position] = rebuild(land);

    // A vertex is exact unless its walk went through a clamped step that had
    // not been made up yet: those are the vertices where the rebuilt height
    // differs, and there may be no more of them than clamped steps allow.
    int64_t exact = 0;
    int64_t off = 0;
    for (int cy = 0; cy < cellsY; ++cy) {
        for (int cx = 0; cx < cellsX; ++cx) {
            const std::vector<int>& h = rebuilt.at({cx - 3, cy + 2});
            for (int r = 0; r <= 64; ++r) {
                for (int c = 0; c <= 64; ++c) {
                    const int X = cx * 64 + c;
                    const int Y = cy * 64 + r;
                    if (X >= grid.columns() || Y >= grid.rows())
                        continue;
                    if (h[size_t(r) * 65 + size_t(c)] == grid.value(X, Y))
                        ++exact;
                    else
                        ++off;
                }
            }
            // The corner is always exact.
            EXPECT_EQ(h[0], grid.value(cx * 64, cy * 64));
            if (checkEdges && cx + 1 < cellsX) {
                const std::vector<int>& east = rebuilt.at({cx - 2, cy + 2});
                for (int r = 0; r < 64 || (r == 64 && cy + 1 < cellsY); ++r) {
                    EXPECT_EQ(h[size_t(r) * 65 + 64], east[size_t(r) * 65])
                        << cx << "," << cy << " row " << r;
                }
            }
            if (checkEdges && cy + 1 < cellsY) {
                const std::vector<int>& north = rebuilt.at({cx - 3, cy + 3});
                for (int c = 0; c < 64 || (c == 64 && cx + 1 < cellsX); ++c) {
                    EXPECT_EQ(h[size_t(64) * 65 + size_t(c)], north[size_t(c)])
                        << cx << "," << cy << " col " << c;
                }
            }
        }
    }
    if (checkEdges) {
        EXPECT_GT(exact, 100 * (off + 1));
    } else
        EXPECT_GT(exact, off);
    return off;
}

TEST(Decoding, landsOfARealMapRebuildItsHeightsAndAgreeOnSharedEdges) {
    int64_t clamped = -1;
    EXPECT_EQ(compareRebuiltHeights(1, true, clamped), 0);
    EXPECT_EQ(clamped, 0);
}

TEST(Decoding, onSteepenedLandOnlyClampedVerticesDiffer) {
    // Heights x 8: some steps no longer fit a byte.
    int64_t clamped = -1;
    const int64_t off = compareRebuiltHeights(8, false, clamped);
    EXPECT_GT(clamped, 0);
    EXPECT_GT(off, 0);
    EXPECT_LE(off, clamped);
}

TEST(Decoding, cliffIsMadeUpRightAfterItInTheRebuiltHeights) {
    MapGenerator map;
    buildMap(map, 1, 1, [](int x, int y) { return x > 10 ? 300 + y : y; });
    const fs::path file = scratchFolder("cliffdecode") / "map.esp";
    testing::internal::CaptureStdout();
    ASSERT_TRUE(map.exportPlugin(file.string()));
    testing::internal::GetCapturedStdout();
    const auto lands = readLands(file);
    ASSERT_EQ(lands.size(), 1u);
    const std::vector<int> h = rebuild(lands.begin()->second);
    for (int r = 0; r < 64; ++r) {
        for (int c = 0; c < 64; ++c) {
            const int expected = c > 10 ? 300 + r : r;
            if (c == 11 || c == 12) {
                EXPECT_NE(h[size_t(r) * 65 + size_t(c)], expected);
            } else
                ASSERT_EQ(h[size_t(r) * 65 + size_t(c)], expected) << c << "," << r;
        }
    }
}

// Exports the map to file and checks every vertex of every land, as the game
// rebuilds it, against the height grid (the map's last row and column
// repeated beyond it, where the map has no node) and every edge the cells
// share; the outer rows are the grid's own by the first check. Returns the
// rebuilt heights by grid position.
std::map<std::pair<int, int>, std::vector<int>> expectLandIsTheGrid(MapGenerator& map,
                                                                    const fs::path& file) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const bool ok = map.exportPlugin(file.string());
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ok);
    EXPECT_EQ(map.clampedVertexCount(), 0);
    const HeightGrid& grid = *map.heightGrid();
    const MapSettings& s = map.settings();
    std::map<std::pair<int, int>, std::vector<int>> rebuilt;
    for (const auto& [position, land] : readLands(file))
        rebuilt[position] = rebuild(land);
    EXPECT_EQ(int(rebuilt.size()), s.cellsX * s.cellsY);
    int64_t wrong = 0;
    for (int cy = 0; cy < s.cellsY; ++cy) {
        for (int cx = 0; cx < s.cellsX; ++cx) {
            const auto found = rebuilt.find({s.cellOriginX + cx, s.cellOriginY + cy});
            if (found == rebuilt.end()) {
                ADD_FAILURE() << "no land for cell " << cx << "," << cy;
                continue;
            }
            const std::vector<int>& h = found->second;
            for (int r = 0; r <= 64; ++r) {
                for (int c = 0; c <= 64; ++c) {
                    const int X = std::min(cx * 64 + c, grid.columns() - 1);
                    const int Y = std::min(cy * 64 + r, grid.rows() - 1);
                    if (h[size_t(r) * 65 + size_t(c)] != grid.value(X, Y) && wrong++ < 5)
                        ADD_FAILURE()
                            << "cell " << cx << "," << cy << " vertex " << c << "," << r << ": "
                            << h[size_t(r) * 65 + size_t(c)] << " instead of " << grid.value(X, Y);
                }
            }
            const auto east = rebuilt.find({s.cellOriginX + cx + 1, s.cellOriginY + cy});
            if (east != rebuilt.end()) {
                for (int r = 0; r <= 64; ++r) {
                    EXPECT_EQ(h[size_t(r) * 65 + 64], east->second[size_t(r) * 65])
                        << "east edge of " << cx << "," << cy << " row " << r;
                }
            }
            const auto north = rebuilt.find({s.cellOriginX + cx, s.cellOriginY + cy + 1});
            if (north != rebuilt.end()) {
                for (int c = 0; c <= 64; ++c) {
                    EXPECT_EQ(h[size_t(64) * 65 + size_t(c)], north->second[size_t(c)])
                        << "north edge of " << cx << "," << cy << " column " << c;
                }
            }
        }
    }
    EXPECT_EQ(wrong, 0);
    return rebuilt;
}

// Every step between neighbouring nodes of the grid fits a land delta.
void expectEveryStepFits(const HeightGrid& grid) {
    for (int y = 0; y < grid.rows(); ++y) {
        for (int x = 0; x < grid.columns(); ++x) {
            if (x + 1 < grid.columns()) {
                ASSERT_LE(std::abs(grid.value(x + 1, y) - grid.value(x, y)), 127) << x << "," << y;
            }
            if (y + 1 < grid.rows()) {
                ASSERT_LE(std::abs(grid.value(x, y + 1) - grid.value(x, y)), 127) << x << "," << y;
            }
        }
    }
}

struct MapCase {
    const char* name;
    int cellsX;
    int cellsY;
    std::function<int(int, int)> height;
};

// Rough land: steps of 13 and 29 height units, and 700 down wherever the
// pattern wraps.
int rough(int x, int y) {
    return (x * 13 + y * 29) % 700;
}

// A cliff of 3000 game units (375 height units) along the edge between the
// west and east cells, and a pit 2000 game units deep across a cell corner.
int cliffAndPit(int x, int y) {
    if (std::abs(x - 64) <= 1 && std::abs(y - 64) <= 1)
        return 0;
    return x < 64 ? 250 : 625;
}

const MapCase kMapCases[] = {
    {"1 x 1", 1, 1, rough},
    {"1 x 3", 1, 3, rough},
    {"3 x 1", 3, 1, rough},
    {"3 x 3", 3, 3, rough},
    {"cliff and pit", 2, 2, cliffAndPit},
};

TEST(Decoding, everyVertexIsTheImportedGridAndNeighbouringCellsAgreeOnEveryEdge) {
    for (const MapCase& m : kMapCases) {
        SCOPED_TRACE(m.name);
        MapGenerator map;
        importHeights(map, m.cellsX, m.cellsY, m.height);
        map.settings().cellOriginX = -2;
        map.settings().cellOriginY = 5;
        expectEveryStepFits(*map.heightGrid());
        expectLandIsTheGrid(map, scratchFolder("edges") / "map.esp");
    }
}

TEST(Decoding, importLogsHowManyNodesTheSlopeLimitChanged) {
    MapGenerator map;
    MapSettings& s = map.settings();
    s.cellsX = 2;
    s.cellsY = 2;
    s.keepAspectRatio = false;
    s.useMapHeightLimits = true;
    HeightGrid source;
    source.create({0.0, 128.0, 128.0, 0.0}, 129, 129, true);
    for (int j = 0; j < 129; ++j) {
        for (int i = 0; i < 129; ++i) {
            source.setFloatValue(i, j, float(i < 64 ? 250 : 625));
        }
    }
    testing::internal::CaptureStdout();
    ASSERT_TRUE(map.importGrid(source));
    const std::string log = testing::internal::GetCapturedStdout();
    // Two columns on either side of the cliff, 128 rows: 124 units at most.
    EXPECT_NE(log.find("SLOPE LIMIT 512 nodes changed by at most 124 height units\n"),
              std::string::npos)
        << log;
}

// One reference read back from a CELL: its object ID, scale and position.
struct DecodedReference {
    int32_t number = 0;
    std::string id;
    float scale = 0.0f;
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

std::vector<DecodedReference> readReferences(const fs::path& file) {
    std::vector<DecodedReference> out;
    const auto bytes = readFile(file);
    for (const Record& r : records(bytes, u32(&bytes[4]) + 16)) {
        if (r.tag != "CELL")
            continue;
        // After the cell's own NAME and DATA: FRMR, NAME, [XSCL], DATA.
        for (size_t k = 0; k < r.subs.size(); ++k) {
            if (r.subs[k].tag != "FRMR")
                continue;
            DecodedReference ref;
            ref.number = i32(r.subs[k].data.data());
            size_t n = k + 1;
            ref.id = reinterpret_cast<const char*>(r.subs[n++].data.data());
            if (r.subs[n].tag == "XSCL")
                ref.scale = f32(r.subs[n++].data.data());
            const std::vector<uint8_t>& data = r.subs[n].data;
            ref.x = f32(&data[0]);
            ref.y = f32(&data[4]);
            ref.z = f32(&data[8]);
            out.push_back(ref);
        }
    }
    return out;
}

// The height the player stands on at world point (x, y), from the rebuilt
// lands alone: the triangle of the land quad that holds the point, each
// quad split along the diagonal the engines use (south-west to north-east
// where column + row is even, else north-west to south-east). A point
// beyond the map's nodes is moved onto its nearest edge.
double landHeightAt(const std::map<std::pair<int, int>, std::vector<int>>& lands,
                    const MapSettings& s, double x, double y) {
    const double west = s.cellOriginX * 8192.0;
    const double south = s.cellOriginY * 8192.0;
    x = std::clamp(x, west, west + (s.cellsX * 64 - 1) * 128.0);
    y = std::clamp(y, south, south + (s.cellsY * 64 - 1) * 128.0);
    const int cellX = std::min(int(std::floor(x / 8192.0)), s.cellOriginX + s.cellsX - 1);
    const int cellY = std::min(int(std::floor(y / 8192.0)), s.cellOriginY + s.cellsY - 1);
    const double fx = (x - cellX * 8192.0) / 128.0;
    const double fy = (y - cellY * 8192.0) / 128.0;
    const int c = std::min(int(fx), 63);
    const int r = std::min(int(fy), 63);
    const double u = fx - c;
    const double v = fy - r;
    const std::vector<int>& h = lands.at({cellX, cellY});
    auto at = [&](int dc, int dr) { return 8.0 * h[size_t(r + dr) * 65 + size_t(c + dc)]; };
    const double a = at(0, 0), b = at(1, 0), d = at(0, 1), e = at(1, 1);
    if ((c + r) % 2 == 0)
        return u >= v ? a + u * (b - a) + v * (e - b) : a + v * (d - a) + u * (e - d);
    return u + v <= 1.0 ? a + u * (b - a) + v * (d - a)
                        : e + (1.0 - u) * (d - e) + (1.0 - v) * (b - e);
}

TEST(Decoding, everyJitteredReferenceStandsOnTheLandUnderItsOwnPosition) {
    const fs::path folder = scratchFolder("grounding");
    {
        std::ofstream objects(folder / "object.xml");
        objects << "<?xml version=\"1.0\"?>\n<objectdata>\n"
                   "<object type=\"Rock\" name=\"rock\" value=\"r.nif\" minx=\"-1\" miny=\"-1\" "
                   "minz=\"-64\" maxx=\"1\" maxy=\"1\" maxz=\"192\"></object>\n"
                   "<object type=\"Tree\" name=\"tree\" value=\"t.nif\" minx=\"-1\" miny=\"-1\" "
                   "minz=\"-16\" maxx=\"1\" maxy=\"1\" maxz=\"768\"></object>\n"
                   "</objectdata>\n";
        std::ofstream rules(folder / "rules.xml");
        rules << "<?xml version=\"1.0\"?>\n<ruledata>\n"
                 "<rule type=\"Rule\" name=\"Scatter\" value=\"\">\n"
                 "<item type=\"Rock\" name=\"rock\" value=\"r.nif\" condition=\"1\" spacing=\"3\" "
                 "scale=\"1.5\" fuzz=\"6\" rotationX=\"slope\" rotationY=\"slope\" rotationZ=\"0\" "
                 "zadjust=\"-32\"></item>\n"
                 "<item type=\"Tree\" name=\"tree\" value=\"t.nif\" condition=\"1\" spacing=\"5\" "
                 "scale=\"1.0\" fuzz=\"5\" rotationX=\"0\" rotationY=\"0\" rotationZ=\"0\" "
                 "zadjust=\"-16\"></item>\n"
                 "</rule>\n</ruledata>\n";
    }
    MapGenerator map;
    auto* rules = new RuleSet;
    map.setRules(rules);
    ASSERT_TRUE(rules->loadRules((folder / "rules.xml").string().c_str()));
    ASSERT_TRUE(rules->loadObjects((folder / "object.xml").string().c_str()));
    // A slope with ripples: up 4 per node eastward, down 3 northward.
    importHeights(map, 2, 2, [](int x, int y) { return 500 + 4 * x - 3 * y + (x * y) % 17; });
    map.settings().cellOriginX = 7;
    map.settings().cellOriginY = -4;
    rules->allocMask(128, 128);
    for (int i = 0; i < 128; ++i) {
        for (int j = 0; j < 128; ++j) {
            rules->setMask(i, j, 1);
        }
    }
    testing::internal::CaptureStdout();
    ASSERT_TRUE(map.applyRule(rules->findRule("Scatter"), 0, 128, 128, 0));
    testing::internal::GetCapturedStdout();

    const fs::path file = folder / "map.esp";
    const auto lands = expectLandIsTheGrid(map, file);
    const std::vector<DecodedReference> refs = readReferences(file);
    ASSERT_GT(refs.size(), 1000u);
    struct Box {
        double minz, scale, zAdjust;
    };
    const std::map<std::string, Box> boxes = {{"rock", {-64.0, 1.5, -32.0}},
                                              {"tree", {-16.0, 1.0, -16.0}}};
    int offNode = 0;
    for (const DecodedReference& ref : refs) {
        SCOPED_TRACE(testing::Message() << ref.id << " at " << ref.x << ", " << ref.y);
        const Box& box = boxes.at(ref.id);
        EXPECT_FLOAT_EQ(ref.scale, float(box.scale));
        const double ground = landHeightAt(lands, map.settings(), ref.x, ref.y);
        // The box's bottom on the land, sunk by zAdjust.
        EXPECT_NEAR(ref.z, ground - box.minz * box.scale + box.zAdjust, 1.0);
        offNode += std::fmod(ref.x, 128.0) != 0.0 || std::fmod(ref.y, 128.0) != 0.0;
    }
    EXPECT_GT(offNode, int(refs.size()) / 2); // the jitter moved most of them off their node
}

#ifdef VEKR_CLI
// The demo of vekr-cli, read back as a player's game would: the forest keeps
// to its limits, every object stands on the land, the cells meet without
// cracks and no reference number is used twice.
TEST(Decoding, demoPluginKeepsItsRulesGroundsItsObjectsAndMeetsAtEveryEdge) {
    const fs::path folder = scratchFolder("demo");
    const std::string command = std::string("'") + VEKR_CLI + "' demo '" + folder.string() +
                                "' > '" + (folder / "log.txt").string() + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const fs::path file = folder / "demo.esp";

    std::map<std::pair<int, int>, std::vector<int>> lands;
    for (const auto& [position, land] : readLands(file))
        lands[position] = rebuild(land);
    ASSERT_FALSE(lands.empty());
    MapSettings s;
    s.cellOriginX = lands.begin()->first.first;
    s.cellOriginY = lands.begin()->first.second;
    for (const auto& entry : lands) {
        s.cellOriginX = std::min(s.cellOriginX, entry.first.first);
        s.cellOriginY = std::min(s.cellOriginY, entry.first.second);
    }
    for (const auto& entry : lands) {
        s.cellsX = std::max(s.cellsX, entry.first.first - s.cellOriginX + 1);
        s.cellsY = std::max(s.cellsY, entry.first.second - s.cellOriginY + 1);
    }
    ASSERT_EQ(int(lands.size()), s.cellsX * s.cellsY);

    // Every shared edge, and the height grid the rules saw: every node is
    // vertex (c, r), c and r below 64, of exactly one land.
    HeightGrid grid;
    const int columns = s.cellsX * 64;
    const int rows = s.cellsY * 64;
    ASSERT_TRUE(
        grid.create({0.0, double(rows - 1), double(columns - 1), 0.0}, columns, rows, false));
    for (const auto& [position, h] : lands) {
        const int cx = position.first - s.cellOriginX;
        const int cy = position.second - s.cellOriginY;
        for (int r = 0; r < 64; ++r)
            for (int c = 0; c < 64; ++c)
                grid.setValue(cx * 64 + c, cy * 64 + r, int16_t(h[size_t(r) * 65 + size_t(c)]));
        const auto east = lands.find({position.first + 1, position.second});
        if (east != lands.end()) {
            for (int r = 0; r <= 64; ++r) {
                ASSERT_EQ(h[size_t(r) * 65 + 64], east->second[size_t(r) * 65])
                    << "east edge of " << position.first << "," << position.second;
            }
        }
        const auto north = lands.find({position.first, position.second + 1});
        if (north != lands.end()) {
            for (int c = 0; c <= 64; ++c) {
                ASSERT_EQ(h[size_t(64) * 65 + size_t(c)], north->second[size_t(c)])
                    << "north edge of " << position.first << "," << position.second;
            }
        }
    }

    // What the shipped rules and catalogue give each object.
    struct Kind {
        double minz, zAdjust;
        double heightLimit, slopeLimit; // of "Lowland forest"; 0: none
    };
    const std::map<std::string, Kind> kinds = {
        {"flora_tree_ai_01", {-16.0, -16.0, 250.0, 15.0}},
        {"flora_grass_01", {0.0, 0.0, 250.0, 20.0}},
        {"terrain_rock_ai_01", {-64.0, -32.0, 0.0, 0.0}},
    };
    const std::vector<DecodedReference> refs = readReferences(file);
    std::map<std::string, int> counts;
    std::set<int32_t> numbers;
    for (const DecodedReference& ref : refs) {
        SCOPED_TRACE(testing::Message()
                     << ref.id << " " << ref.number << " at " << ref.x << ", " << ref.y);
        EXPECT_TRUE(numbers.insert(ref.number).second) << "FRMR number used twice";
        EXPECT_GT(ref.number, 0);
        EXPECT_LT(ref.number, 1 << 24);
        const auto kind = kinds.find(ref.id);
        ASSERT_NE(kind, kinds.end());
        ++counts[ref.id];
        const double scale = ref.scale > 0.0f ? ref.scale : 1.0;
        const double ground = landHeightAt(lands, s, ref.x, ref.y);
        EXPECT_NEAR(ref.z, ground - kind->second.minz * scale + kind->second.zAdjust, 1.0);
        if (kind->second.heightLimit > 0.0) {
            // The node the rule placed it on: jitter stays within half a node.
            const double x = std::round((ref.x - s.cellOriginX * 8192.0) / 128.0);
            const double y = std::round((ref.y - s.cellOriginY * 8192.0) / 128.0);
            const double height = nodeprops::height(grid, x, y);
            const double slope = nodeprops::radToDeg(float(nodeprops::nodeAbsSlope(grid, x, y)));
            EXPECT_GT(height, 2.0);
            EXPECT_LT(height, kind->second.heightLimit);
            EXPECT_LT(slope, kind->second.slopeLimit + 1e-3);
        }
    }
    // The demo places all three, the forest by the hundred.
    EXPECT_GT(counts["flora_tree_ai_01"], 100);
    EXPECT_GT(counts["flora_grass_01"], 100);
    EXPECT_GT(counts["terrain_rock_ai_01"], 0);
}
#endif

} // namespace
