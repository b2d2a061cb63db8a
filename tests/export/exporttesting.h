#pragma once

// Small maps built inside the tests and a plain byte-level view of the
// plug-ins they export.

#include "../support/flatmap.h"
#include "../support/tempfolder.h"
#include "generator/mapgenerator.h"
#include "heightgrid/heightgrid.h"
#include "plugin/placement.h"
#include "plugin/placementstore.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace exporttesting {

namespace fs = std::filesystem;

/// A map of cellsX x cellsY cells whose node (X, Y) holds height(X, Y).
inline void buildMap(MapGenerator& map, int cellsX, int cellsY,
                     const std::function<int(int, int)>& height) {
    ASSERT_TRUE(importFlatMap(map, cellsX, cellsY));
    HeightGrid& grid = *map.heightGrid();
    ASSERT_EQ(grid.columns(), cellsX * 64);
    ASSERT_EQ(grid.rows(), cellsY * 64);
    for (int y = 0; y < grid.rows(); ++y)
        for (int x = 0; x < grid.columns(); ++x)
            grid.setValue(x, y, int16_t(height(x, y)));
    map.setDataDirectory(VEKR_DATA_DIR);
}

/// A map of cellsX x cellsY cells imported as Import Map does, from a source
/// whose node (X, Y) holds height(X, Y) (whole height units from 0 to 2000,
/// the lowest of them 0), so that the import's own steps, the slope limit
/// among them, run. Prints nothing.
inline void importHeights(MapGenerator& map, int cellsX, int cellsY,
                          const std::function<int(int, int)>& height) {
    MapSettings& s = map.settings();
    s.cellsX = cellsX;
    s.cellsY = cellsY;
    s.keepAspectRatio = false;
    s.useMapHeightLimits = true;
    const int columns = cellsX * 64 + 1;
    const int rows = cellsY * 64 + 1;
    HeightGrid source;
    source.create({0.0, double(rows - 1), double(columns - 1), 0.0}, columns, rows, true);
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < columns; ++i)
            source.setFloatValue(i, j, float(height(i, j)));
    testing::internal::CaptureStdout();
    const bool imported = map.importGrid(source);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(imported);
    ASSERT_EQ(map.heightGrid()->columns(), cellsX * 64);
    map.setDataDirectory(VEKR_DATA_DIR);
}

/// Flat normals and a zero world map: the land bytes of the original
/// exporter, which the byte-exact cases check.
inline void originalLandBytes(MapGenerator& map) {
    map.setComputeNormals(false);
    map.setWorldMap(false);
}

inline std::unique_ptr<Placement> texture(const std::string& name, int nodeX, int nodeY,
                                          const std::string& value = "") {
    auto p = std::make_unique<Placement>();
    p->name = name;
    p->value = value.empty() ? name + ".tga" : value;
    p->kind = Placement::kTexture;
    p->X = nodeX * 128.0;
    p->Y = nodeY * 128.0;
    return p;
}

inline std::unique_ptr<Placement> object(const std::string& name, double x, double y,
                                         const std::string& value = "") {
    auto p = std::make_unique<Placement>();
    p->name = name;
    p->value = value.empty() ? name + ".nif" : value;
    p->kind = Placement::kObject;
    p->X = x;
    p->Y = y;
    return p;
}

inline std::vector<uint8_t> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline uint32_t u32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline int32_t i32(const uint8_t* p) {
    return static_cast<int32_t>(u32(p));
}

inline float f32(const uint8_t* p) {
    float f;
    std::memcpy(&f, p, 4);
    return f;
}

struct Sub {
    std::string tag;
    std::vector<uint8_t> data;
};

struct Record {
    std::string tag;
    size_t offset = 0;
    std::vector<Sub> subs;

    /// The n-th subrecord (from 0) with this tag; null when there is none.
    const Sub* sub(const std::string& t, int n = 0) const {
        for (const Sub& s : subs)
            if (s.tag == t && n-- == 0)
                return &s;
        return nullptr;
    }
    int count(const std::string& t) const {
        int n = 0;
        for (const Sub& s : subs)
            n += s.tag == t;
        return n;
    }
};

/// The records after the first `skip` bytes; fails the test on a size that
/// does not fit.
inline std::vector<Record> records(const std::vector<uint8_t>& bytes, size_t skip) {
    std::vector<Record> out;
    size_t at = skip;
    while (at < bytes.size()) {
        EXPECT_LE(at + 16, bytes.size());
        if (at + 16 > bytes.size())
            break;
        Record r;
        r.tag.assign(reinterpret_cast<const char*>(&bytes[at]), 4);
        r.offset = at;
        const size_t size = u32(&bytes[at + 4]);
        size_t sub = at + 16;
        const size_t end = at + 16 + size;
        EXPECT_LE(end, bytes.size());
        if (end > bytes.size())
            break;
        while (sub + 8 <= end) {
            Sub s;
            s.tag.assign(reinterpret_cast<const char*>(&bytes[sub]), 4);
            const size_t n = u32(&bytes[sub + 4]);
            EXPECT_LE(sub + 8 + n, end);
            s.data.assign(bytes.begin() + long(sub + 8),
                          bytes.begin() + long(std::min(sub + 8 + n, end)));
            r.subs.push_back(std::move(s));
            sub += 8 + n;
        }
        EXPECT_EQ(sub, end) << "record " << r.tag << " at " << at;
        out.push_back(std::move(r));
        at = end;
    }
    return out;
}

inline std::vector<uint8_t> templateBytes() {
    return readFile(fs::path(VEKR_DATA_DIR) / "empty.esp");
}

/// A fresh folder for one test's files.
inline fs::path scratchFolder(const std::string& name) {
    const fs::path folder = scratchPath("vekr-export-test-" + name + "-");
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

/// The 4225 deltas of a land's VHGT and its four offset bytes.
struct Heights {
    std::vector<uint8_t> offset;
    std::vector<int8_t> deltas;
};

inline Heights heightsOf(const Record& land) {
    const Sub* v = land.sub("VHGT");
    Heights h;
    if (!v || v->data.size() != 4232)
        return h;
    h.offset.assign(v->data.begin(), v->data.begin() + 4);
    for (size_t k = 4; k < 4 + 4225; ++k)
        h.deltas.push_back(static_cast<int8_t>(v->data[k]));
    return h;
}

} // namespace exporttesting
