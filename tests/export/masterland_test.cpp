// An export beside the land of a master: masters are laid out byte by byte
// here (no record writer of ours), and the plug-in is decoded on its own.

#include "exporttesting.h"

#include "base/logsink.h"
#include "plugin/masterland.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <utility>

using namespace exporttesting;

namespace {

// ---- Masters laid out by hand ----

void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int k = 0; k < 4; ++k)
        out.push_back(uint8_t(v >> (8 * k)));
}

void putSub(std::vector<uint8_t>& out, const char* tag, const std::vector<uint8_t>& data) {
    out.insert(out.end(), tag, tag + 4);
    put32(out, uint32_t(data.size()));
    out.insert(out.end(), data.begin(), data.end());
}

void putRecord(std::vector<uint8_t>& out, const char* tag, const std::vector<uint8_t>& body) {
    out.insert(out.end(), tag, tag + 4);
    put32(out, uint32_t(body.size()));
    put32(out, 0);
    put32(out, 0);
    out.insert(out.end(), body.begin(), body.end());
}

std::vector<uint8_t> text(const std::string& s) {
    std::vector<uint8_t> out(s.begin(), s.end());
    out.push_back(0);
    return out;
}

// The height of world vertex (WX, WY) of the master's land, in height units:
// around 300, with small bumps, so that every edge carries different values.
int masterHeight(int WX, int WY) {
    return 300 + (WX * 7 + WY * 3) % 23 - 11;
}

struct MasterCell {
    int gx;
    int gy;
    uint16_t texture = 0; ///< VTEX entry of every square; 0: no VTEX
};

struct MasterTexture {
    std::string id;
    std::string file;
    uint32_t index;
};

// A master with a TES3 header, its land textures and a LAND per cell whose
// vertex (r, c) holds masterHeight(gx x 64 + c, gy x 64 + r) plus `raise`.
std::vector<uint8_t> masterFile(const std::vector<MasterCell>& cells,
                                const std::vector<MasterTexture>& textures = {}, int raise = 0,
                                float fraction = 0.0f) {
    std::vector<uint8_t> out;
    std::vector<uint8_t> hedr(300, 0);
    const float version = 1.3f;
    std::memcpy(hedr.data(), &version, 4);
    const uint32_t count = uint32_t(cells.size() + textures.size());
    std::memcpy(hedr.data() + 296, &count, 4);
    std::vector<uint8_t> header;
    putSub(header, "HEDR", hedr);
    putRecord(out, "TES3", header);
    for (const MasterTexture& t : textures) {
        std::vector<uint8_t> body;
        putSub(body, "NAME", text(t.id));
        std::vector<uint8_t> index;
        put32(index, t.index);
        putSub(body, "INTV", index);
        putSub(body, "DATA", text(t.file));
        putRecord(out, "LTEX", body);
    }
    for (const MasterCell& cell : cells) {
        auto h = [&](int r, int c) {
            return masterHeight(cell.gx * 64 + c, cell.gy * 64 + r) + raise;
        };
        std::vector<uint8_t> body;
        std::vector<uint8_t> grid;
        put32(grid, uint32_t(cell.gx));
        put32(grid, uint32_t(cell.gy));
        putSub(body, "INTV", grid);
        std::vector<uint8_t> flags;
        put32(flags, cell.texture ? 5 : 1);
        putSub(body, "DATA", flags);
        std::vector<uint8_t> normals;
        for (int v = 0; v < 4225; ++v)
            normals.insert(normals.end(), {5, uint8_t(-7), 126});
        putSub(body, "VNML", normals);
        std::vector<uint8_t> vhgt(4232, 0);
        const float offset = float(h(0, 0)) + fraction;
        std::memcpy(vhgt.data(), &offset, 4);
        for (int r = 0; r < 65; ++r)
            for (int c = 0; c < 65; ++c) {
                const int step = c > 0 ? h(r, c) - h(r, c - 1) : r > 0 ? h(r, 0) - h(r - 1, 0) : 0;
                vhgt[size_t(4 + r * 65 + c)] = uint8_t(int8_t(step));
            }
        putSub(body, "VHGT", vhgt);
        putSub(body, "WNAM", std::vector<uint8_t>(81, 0));
        if (cell.texture) {
            std::vector<uint8_t> vtex;
            for (int k = 0; k < 256; ++k) {
                vtex.push_back(uint8_t(cell.texture));
                vtex.push_back(uint8_t(cell.texture >> 8));
            }
            putSub(body, "VTEX", vtex);
        }
        putRecord(out, "LAND", body);
    }
    return out;
}

// A 2 x 2 block of master cells with its south-west cell at (gx, gy).
std::vector<MasterCell> block(int gx, int gy, uint16_t texture = 0) {
    return {
        {gx, gy, texture}, {gx + 1, gy, texture}, {gx, gy + 1, texture}, {gx + 1, gy + 1, texture}};
}

std::shared_ptr<MasterLand> landOf(const std::vector<uint8_t>& bytes) {
    auto land = std::make_shared<MasterLand>();
    std::string error;
    EXPECT_TRUE(land->readBytes(bytes.data(), bytes.size(), "Master.esm", error)) << error;
    return land;
}

// ---- The plug-in decoded on its own ----

// Heights of every LAND of a plug-in by grid position, decoded as the
// engines do: the float offset, then the steps added in float.
std::map<std::pair<int, int>, std::vector<float>> decodedLand(const std::vector<Record>& rs) {
    std::map<std::pair<int, int>, std::vector<float>> land;
    for (const Record& r : rs) {
        if (r.tag != "LAND")
            continue;
        const Sub* grid = r.sub("INTV");
        const Heights h = heightsOf(r);
        EXPECT_TRUE(grid && h.deltas.size() == 4225u);
        if (!grid || h.deltas.size() != 4225u)
            continue;
        std::vector<float> heights(4225);
        float row = f32(h.offset.data());
        for (int y = 0; y < 65; ++y) {
            row += float(h.deltas[size_t(y * 65)]);
            float value = row;
            for (int x = 0; x < 65; ++x) {
                if (x > 0)
                    value += float(h.deltas[size_t(y * 65 + x)]);
                heights[size_t(y * 65 + x)] = value;
            }
        }
        land[{i32(grid->data.data()), i32(grid->data.data() + 4)}] = std::move(heights);
    }
    return land;
}

std::set<std::pair<int, int>> cellPositions(const std::vector<Record>& rs) {
    std::set<std::pair<int, int>> cells;
    for (const Record& r : rs)
        if (r.tag == "CELL" && r.sub("DATA") && r.sub("DATA")->data.size() == 12)
            cells.insert(
                {i32(r.sub("DATA")->data.data() + 4), i32(r.sub("DATA")->data.data() + 8)});
    return cells;
}

constexpr int kOriginX = 5;
constexpr int kOriginY = -3;
constexpr int kMapHeight = 600;

int mapHeight(int X, int Y) {
    return kMapHeight + (X + 2 * Y) % 3;
}

struct Export {
    std::vector<Record> records;
    std::map<std::pair<int, int>, std::vector<float>> land;
    std::map<std::pair<int, int>, std::vector<uint8_t>> normals; ///< VNML by cell
    std::string log;
    ExportReport report;
};

// Exports a 2 x 2 map of mapHeight (or `height`) at the origin over the
// given master.
Export exportBeside(const std::string& name, std::shared_ptr<MasterLand> master,
                    const std::function<void(MapGenerator&)>& set = {},
                    const std::function<int(int, int)>& height = mapHeight) {
    MapGenerator map;
    buildMap(map, 2, 2, height);
    map.settings().cellOriginX = kOriginX;
    map.settings().cellOriginY = kOriginY;
    map.setMasterLand(std::move(master));
    if (set)
        set(map);
    const fs::path file = scratchFolder(name) / "out.esp";
    RecordingLogSink log;
    map.setLogSink(log);
    const bool ok = map.exportPlugin(file.string());
    Export out;
    out.log = log.text();
    out.report = map.exportReport();
    EXPECT_TRUE(ok) << map.lastError();
    out.records = records(readFile(file), 0);
    out.land = decodedLand(out.records);
    for (const Record& r : out.records)
        if (r.tag == "LAND" && r.sub("INTV") && r.sub("VNML"))
            out.normals[{i32(r.sub("INTV")->data.data()), i32(r.sub("INTV")->data.data() + 4)}] =
                r.sub("VNML")->data;
    return out;
}

Export exportBeside(const std::string& name, const std::vector<uint8_t>& master,
                    const std::function<void(MapGenerator&)>& set = {},
                    const std::function<int(int, int)>& height = mapHeight) {
    return exportBeside(name, landOf(master), set, height);
}

// Checks that every vertex an exported cell shares with a master cell (edge
// or corner) holds the master's height; returns how many were checked.
int checkSharedVertices(const Export& out, const std::vector<MasterCell>& masterCells,
                        float fraction = 0.0f) {
    int checked = 0;
    for (const auto& [position, heights] : out.land) {
        const auto [gx, gy] = position;
        for (const MasterCell& m : masterCells) {
            if ((m.gx == gx && m.gy == gy) || std::abs(m.gx - gx) > 1 || std::abs(m.gy - gy) > 1)
                continue;
            for (int WY = std::max(gy, m.gy) * 64; WY <= std::min(gy, m.gy) * 64 + 64; ++WY)
                for (int WX = std::max(gx, m.gx) * 64; WX <= std::min(gx, m.gx) * 64 + 64; ++WX) {
                    const float exported = heights[size_t((WY - gy * 64) * 65 + (WX - gx * 64))];
                    EXPECT_EQ(exported, float(masterHeight(WX, WY)) + fraction)
                        << "cell (" << gx << ", " << gy << ") vertex (" << WX << ", " << WY << ")";
                    // Lit as the master lights it.
                    const std::vector<uint8_t>& n = out.normals.at(position);
                    const size_t v = size_t((WY - gy * 64) * 65 + (WX - gx * 64));
                    EXPECT_EQ(std::vector<int>(
                                  {int8_t(n[3 * v]), int8_t(n[3 * v + 1]), int8_t(n[3 * v + 2])}),
                              std::vector<int>({5, -7, 126}));
                    ++checked;
                }
        }
    }
    return checked;
}

// The largest step between neighbouring vertices inside any exported cell.
float steepestStep(const Export& out) {
    float steepest = 0.0f;
    for (const auto& [position, h] : out.land)
        for (int r = 0; r < 65; ++r)
            for (int c = 0; c < 65; ++c) {
                if (c > 0)
                    steepest = std::max(
                        steepest, std::abs(h[size_t(r * 65 + c)] - h[size_t(r * 65 + c - 1)]));
                if (r > 0)
                    steepest = std::max(
                        steepest, std::abs(h[size_t(r * 65 + c)] - h[size_t((r - 1) * 65 + c)]));
            }
    return steepest;
}

// Height of the exported world vertex (WX, WY), from whichever cell holds it.
float exportedAt(const Export& out, int WX, int WY) {
    for (const auto& [position, h] : out.land) {
        const int c = WX - position.first * 64;
        const int r = WY - position.second * 64;
        if (c >= 0 && c <= 64 && r >= 0 && r <= 64)
            return h[size_t(r * 65 + c)];
    }
    ADD_FAILURE() << "no exported cell holds vertex (" << WX << ", " << WY << ")";
    return 0.0f;
}

} // namespace

// The master's land read back as the engines decode it, the later file
// replacing the earlier one's cell.
TEST(MasterLand, readsHeightsTexturesAndLoadOrder) {
    MasterLand land;
    std::string error;
    const auto first = masterFile({{0, 0, 1}, {1, 0, 0}}, {{"Grass", "tx_grass.dds", 0}});
    ASSERT_TRUE(land.readBytes(first.data(), first.size(), "A.esm", error)) << error;
    const auto later = masterFile({{1, 0, 0}}, {}, 100, 0.5f);
    ASSERT_TRUE(land.readBytes(later.data(), later.size(), "B.esp", error)) << error;

    const MasterLand::Cell* a = land.cell(0, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->height(0, 0), float(masterHeight(0, 0)));
    EXPECT_EQ(a->height(10, 64), float(masterHeight(64, 10)));
    EXPECT_EQ(a->height(64, 3), float(masterHeight(3, 64)));
    EXPECT_TRUE(a->wholeHeights);
    ASSERT_TRUE(a->hasTextures);
    const MasterLand::Texture* t = land.texture(*a, a->textures[0]);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->id, "Grass");
    EXPECT_EQ(t->file, "tx_grass.dds");

    const MasterLand::Cell* b = land.cell(1, 0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(land.files()[size_t(b->file)].name, "B.esp");
    EXPECT_EQ(b->height(5, 7), float(masterHeight(64 + 7, 5) + 100) + 0.5f);
    EXPECT_FALSE(b->wholeHeights);
    EXPECT_EQ(land.cell(2, 0), nullptr);
}

// Damaged masters: a clear message naming the file and the offset, the land
// read so far left alone, never a crash.
TEST(MasterLand, damagedMastersAreRefusedWithTheirOffset) {
    const std::vector<uint8_t> good = masterFile({{0, 0, 0}});
    const size_t land = good.size() - (16 + 8 + 8 + 8 + 4 + 8 + 12675 + 8 + 4232 + 8 + 81);
    auto withSize = [&](size_t at, uint32_t size) {
        std::vector<uint8_t> bytes = good;
        std::memcpy(bytes.data() + at, &size, 4);
        return bytes;
    };
    auto vhgt = [&] {
        const auto found =
            std::search(good.begin(), good.end(), std::begin("VHGT"), std::begin("VHGT") + 4);
        return size_t(found - good.begin());
    }();
    std::vector<uint8_t> noGrid = good;
    std::memcpy(noGrid.data() + land + 16, "XXXX", 4);
    const struct {
        const char* label;
        std::vector<uint8_t> bytes;
        std::string message;
    } cases[] = {
        {"not a master", {'H', 'E', 'L', 'L', 'O'}, "M.esm: not a Morrowind master or plug-in"},
        {"cut in a record", std::vector<uint8_t>(good.begin(), good.end() - 100),
         "M.esm: record LAND of 17040 bytes runs past the end of the file at offset " +
             std::to_string(land)},
        {"cut in a record header",
         std::vector<uint8_t>(good.begin(), good.begin() + long(land) + 9),
         "M.esm: a record header is cut short at offset " + std::to_string(land)},
        {"record size of 4 GB", withSize(land + 4, 0xFFFFFFFFu), "runs past the end of the file"},
        {"subrecord past its record", withSize(vhgt + 4, 100000),
         "M.esm: LAND: subrecord VHGT of 100000 bytes runs past the record's end at offset " +
             std::to_string(land)},
        {"heights of the wrong size", withSize(vhgt + 4, 12), "M.esm: LAND: "},
        {"land without its position", noGrid, "LAND without its grid position (INTV)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        MasterLand landRead;
        std::string error;
        EXPECT_FALSE(landRead.readBytes(c.bytes.data(), c.bytes.size(), "M.esm", error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_TRUE(landRead.isEmpty());
    }
    // Every cut of a good master is refused or read, never more.
    for (size_t cut = 0; cut < good.size(); cut += 61) {
        MasterLand landRead;
        std::string error;
        EXPECT_FALSE(landRead.readBytes(good.data(), cut, "M.esm", error)) << cut;
    }
}

// A map exported beside a master's 2 x 2 block of land: every vertex the two
// share holds the master's height exactly, the band runs monotonically from
// the master's edge into the map, no step inside the plug-in's cells exceeds
// what a land record holds, and no master cell is written.
TEST(MasterSeam, sharedVerticesMatchTheMasterOnEverySide) {
    const struct {
        const char* label;
        int dx, dy; // the block's south-west cell, from the map's
        int edges;  // shared edge vertices expected
    } cases[] = {
        {"east", 2, 0, 130},      {"west", -2, 0, 130},     {"north", 0, 2, 130},
        {"south", 0, -2, 130},    {"north-east", 2, 2, 1},  {"south-west", -2, -2, 1},
        {"north-west", -2, 2, 1}, {"south-east", 2, -2, 1}, {"overlapping", 1, 1, 130},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::vector<MasterCell> cells = block(kOriginX + c.dx, kOriginY + c.dy);
        const Export out = exportBeside(std::string("side-") + c.label, masterFile(cells));
        const int checked = checkSharedVertices(out, cells);
        EXPECT_GE(checked, c.edges);
        EXPECT_LE(steepestStep(out), 127.0f);
        // No master cell is written, the others all are.
        const std::set<std::pair<int, int>> written = cellPositions(out.records);
        for (const MasterCell& m : cells) {
            EXPECT_EQ(out.land.count({m.gx, m.gy}), 0u);
            EXPECT_EQ(written.count({m.gx, m.gy}), 0u);
        }
        EXPECT_EQ(out.land.size(), c.dx == 1 ? 3u : 4u);
        EXPECT_EQ(written.size(), out.land.size());

        // Away from the seam the map keeps its heights.
        const int farX = kOriginX * 64 + (c.dx > 0 ? 10 : 118);
        const int farY = kOriginY * 64 + (c.dy > 0 ? 10 : 118);
        EXPECT_EQ(exportedAt(out, farX, farY),
                  float(mapHeight(farX - kOriginX * 64, farY - kOriginY * 64)));

        // Across a shared side, the band climbs from the master's edge to the
        // map without turning back.
        if ((c.dx == 0) == (c.dy == 0))
            continue;
        for (int along = 0; along <= 128; along += 16) {
            std::vector<float> band;
            for (int in = 0; in <= 8; ++in) {
                const int X = c.dx > 0 ? 128 - in : c.dx < 0 ? in : along;
                const int Y = c.dy > 0 ? 128 - in : c.dy < 0 ? in : along;
                band.push_back(exportedAt(out, kOriginX * 64 + X, kOriginY * 64 + Y));
            }
            for (size_t k = 1; k < band.size(); ++k)
                EXPECT_GE(band[k], band[k - 1]) << "along " << along << " step " << k;
            EXPECT_LT(band.front(), 320.0f);
            EXPECT_GE(band.back(), float(kMapHeight));
        }
    }
}

// A map far above the master: easing over the band alone would be too steep,
// so the ramp runs further, every step within the limit, the edge still the
// master's.
TEST(MasterSeam, aSteepMeetingSpreadsBeyondTheBand) {
    const std::vector<MasterCell> cells = block(kOriginX + 2, kOriginY);
    const Export out = exportBeside("steep", masterFile(cells), {}, [](int, int) { return 3000; });
    EXPECT_GT(checkSharedVertices(out, cells), 0);
    EXPECT_LE(steepestStep(out), 127.0f);
    const int Y = kOriginY * 64 + 64;
    // 2700 units over at most 127 a step: at least 22 nodes of ramp.
    EXPECT_LT(exportedAt(out, kOriginX * 64 + 128 - 20, Y), 3000.0f);
    EXPECT_EQ(exportedAt(out, kOriginX * 64 + 128 - 40, Y), 3000.0f);
}

// Replace writes the map over the master's cell (with a warning); merge
// writes the higher of the two land surfaces and the master's texture where
// its land stays.
TEST(MasterSeam, replaceAndMergeWriteTheExistingCell) {
    const std::vector<MasterCell> cells = block(kOriginX + 1, kOriginY + 1, 1);
    const std::vector<MasterTexture> textures = {{"MasterGrass", "tx_mgrass.dds", 0}};
    const int centreX = (kOriginX + 1) * 64 + 32;
    const int centreY = (kOriginY + 1) * 64 + 32;

    const Export replaced =
        exportBeside("replace", masterFile(cells, textures),
                     [](MapGenerator& map) { map.setExistingLand(ExistingLand::Replace); });
    EXPECT_EQ(replaced.land.size(), 4u);
    EXPECT_EQ(exportedAt(replaced, centreX, centreY), float(mapHeight(96, 96)));
    EXPECT_NE(replaced.log.find("Warning: cell (6, -2) replaces the land Master.esm has there"),
              std::string::npos)
        << replaced.log;

    // The map low (100) in the west, rising 50 a node from node 70 to 600 in
    // the east: merged, the master's land (about 300) shows where it is the
    // higher.
    const Export merged = exportBeside(
        "merge", masterFile(cells, textures),
        [](MapGenerator& map) { map.setExistingLand(ExistingLand::Merge); },
        [](int X, int) { return std::clamp(100 + (X - 70) * 50, 100, 600); });
    EXPECT_EQ(merged.land.size(), 4u);
    EXPECT_EQ(exportedAt(merged, centreX - 30 + 4, centreY),
              float(masterHeight(centreX - 26, centreY)));
    EXPECT_EQ(exportedAt(merged, centreX + 20, centreY), 600.0f);
    EXPECT_EQ(checkSharedVertices(merged, {cells[1], cells[2], cells[3]}) > 0, true);
    EXPECT_LE(steepestStep(merged), 127.0f);
    // The master's texture is repeated as the plug-in's own and used where
    // its land stays.
    int ltexIndex = -1;
    for (const Record& r : merged.records)
        if (r.tag == "LTEX" && r.sub("NAME") &&
            std::string(r.sub("NAME")->data.begin(), r.sub("NAME")->data.end() - 1) ==
                "MasterGrass") {
            ltexIndex = i32(r.sub("INTV")->data.data());
            EXPECT_EQ(std::string(r.sub("DATA")->data.begin(), r.sub("DATA")->data.end() - 1),
                      "tx_mgrass.dds");
        }
    ASSERT_GE(ltexIndex, 16);
    for (const Record& r : merged.records) {
        if (r.tag != "LAND" || i32(r.sub("INTV")->data.data()) != kOriginX + 1 ||
            i32(r.sub("INTV")->data.data() + 4) != kOriginY + 1)
            continue;
        const Sub* vtex = r.sub("VTEX");
        ASSERT_NE(vtex, nullptr);
        auto entry = [&](int ty, int tx) {
            const int k = (ty / 4) * 64 + (tx / 4) * 16 + (ty % 4) * 4 + (tx % 4);
            return int(vtex->data[size_t(2 * k)] | vtex->data[size_t(2 * k + 1)] << 8);
        };
        EXPECT_EQ(entry(8, 0), ltexIndex + 1); // west part: the master's land
        EXPECT_EQ(entry(8, 12), 0);            // east part: the map's, no texture
    }
}

// With --blend-textures the squares nearest the master's edge take its
// texture; beyond half the band they keep the map's.
TEST(MasterSeam, blendTexturesCarriesTheMastersTextureIntoTheBand) {
    const std::vector<MasterCell> cells = block(kOriginX + 2, kOriginY, 3);
    const Export out = exportBeside("blend-textures", masterFile(cells, {{"Mud", "tx_mud.dds", 2}}),
                                    [](MapGenerator& map) {
                                        map.setBlendTextures(true);
                                        map.setBlendWidth(16);
                                    });
    int ltexIndex = -1;
    for (const Record& r : out.records)
        if (r.tag == "LTEX")
            ltexIndex = i32(r.sub("INTV")->data.data());
    ASSERT_GE(ltexIndex, 16);
    for (const Record& r : out.records) {
        if (r.tag != "LAND" || i32(r.sub("INTV")->data.data()) != kOriginX + 1)
            continue;
        const Sub* vtex = r.sub("VTEX");
        ASSERT_NE(vtex, nullptr);
        auto entry = [&](int ty, int tx) {
            const int k = (ty / 4) * 64 + (tx / 4) * 16 + (ty % 4) * 4 + (tx % 4);
            return int(vtex->data[size_t(2 * k)] | vtex->data[size_t(2 * k + 1)] << 8);
        };
        EXPECT_EQ(entry(5, 15), ltexIndex + 1); // 2 nodes from the edge
        EXPECT_EQ(entry(5, 14), ltexIndex + 1); // 6 nodes
        EXPECT_EQ(entry(5, 12), 0);             // 14 nodes
    }
}

// Master heights between whole units (a float offset that is not whole):
// the plug-in's heights carry the same fraction and meet them exactly; a
// second master cell of another fraction is met to the nearest unit, and
// said. Skipped cells are listed with the nodes and objects they held.
TEST(MasterSeam, fractionalMasterHeightsAndSkippedCellsAreReported) {
    const std::vector<MasterCell> west = block(kOriginX - 2, kOriginY);
    const Export fraction = exportBeside("fraction", masterFile(west, {}, 0, 0.25f));
    EXPECT_EQ(checkSharedVertices(fraction, west, 0.25f), 2 * 65 + 2);
    EXPECT_LE(steepestStep(fraction), 127.0f);
    EXPECT_TRUE(fraction.report.fractionalMasterCells.empty());
    EXPECT_TRUE(fraction.report.existingCells.empty());
    EXPECT_EQ(fraction.report.seamVertices, 2 * 65 - 1);

    auto land = landOf(masterFile(west, {}, 0, 0.25f));
    const auto east = masterFile({{kOriginX + 2, kOriginY}}, {}, 0, 0.5f);
    std::string error;
    ASSERT_TRUE(land->readBytes(east.data(), east.size(), "East.esp", error)) << error;
    const Export two = exportBeside("two-fractions", land);
    EXPECT_EQ(checkSharedVertices(two, west, 0.25f), 2 * 65 + 2);
    EXPECT_EQ(two.report.fractionalMasterCells,
              (std::vector<std::pair<int32_t, int32_t>>{{kOriginX + 2, kOriginY}}));

    const Export skipped = exportBeside(
        "skipped", masterFile(block(kOriginX + 1, kOriginY + 1)), [](MapGenerator& map) {
            map.placementStore()->add(object("tree", 100 * 128.0, 100 * 128.0));
            map.placementStore()->add(object("tree", 10 * 128.0, 10 * 128.0));
        });
    ASSERT_EQ(skipped.report.existingCells.size(), 1u);
    EXPECT_EQ(skipped.report.existingCells[0].gridX, kOriginX + 1);
    EXPECT_EQ(skipped.report.existingCells[0].nodes, 4096);
    EXPECT_EQ(skipped.report.existingCells[0].objects, 1);
    EXPECT_NE(skipped.log.find("Skipped cell (6, -2): Master.esm has land there; 4096 nodes and 1 "
                               "objects of the map not written"),
              std::string::npos)
        << skipped.log;
    int references = 0;
    for (const Record& r : skipped.records)
        references += r.count("FRMR");
    EXPECT_EQ(references, 1);
    // The header counts the records the file holds.
    EXPECT_EQ(u32(skipped.records[0].sub("HEDR")->data.data() + 296), skipped.records.size() - 1);
}
