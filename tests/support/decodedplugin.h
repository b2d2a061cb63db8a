#pragma once

// What an exported plug-in holds, read back with the plug-in library: the
// land-texture names, the cells with their references and the land records.

#include "base/logsink.h"
#include "plugin/cellrecord.h"
#include "plugin/landrecord.h"
#include "plugin/landtexturerecord.h"
#include "plugin/pluginstream.h"
#include "plugin/subrecordreader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

inline uint32_t littleEndian32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

struct Decoded {
    std::map<uint16_t, std::string> textureOfEntry;   // land texture entry -> LTEX name
    std::map<std::string, std::string> fileOfTexture; // LTEX name -> texture file
    std::vector<std::unique_ptr<CellRecord>> cells;
    std::vector<std::unique_ptr<LandRecord>> lands;
    bool clean = true;
};

inline Decoded decode(const std::string& path) {
    Decoded out;
    PluginStream stream;
    stream.setLogSink(nullLogSink());
    if (stream.openRead(path) != 0) {
        out.clean = false;
        return out;
    }
    SubrecordReader reader(stream);
    testing::internal::CaptureStdout(); // records print their dumps as they are read
    while (stream.remaining() >= 16) {
        uint8_t header[16];
        if (stream.readBytes(header, 16) != 16 || littleEndian32(header + 4) > stream.remaining()) {
            out.clean = false;
            break;
        }
        const uint32_t tag = littleEndian32(header);
        reader.beginRecord(littleEndian32(header + 4), tag);
        if (tag == LandTextureRecord::kTag) {
            LandTextureRecord ltex;
            ltex.read(reader);
            out.textureOfEntry[uint16_t(ltex.index + 1)] = ltex.id;
            out.fileOfTexture[ltex.id] = ltex.textureFile;
        } else if (tag == CellRecord::kTag) {
            out.cells.push_back(std::make_unique<CellRecord>());
            out.cells.back()->readCell(reader);
        } else if (tag == LandRecord::kTag) {
            out.lands.push_back(std::make_unique<LandRecord>());
            out.lands.back()->read(reader);
        }
        out.clean = out.clean && !reader.failed() && reader.skipRest();
    }
    testing::internal::GetCapturedStdout();
    return out;
}
