#pragma once

#include "base/logsink.h"

#include "plugin/pluginrecord.h"
#include "plugin/tag.h"

#include <cstdint>
#include <string>
#include <vector>

/// A land texture: its name (id), its number in the plug-in and the texture
/// file the game loads. Written as LTEX: NAME (id, terminated), INTV (index),
/// DATA (texture file, terminated); size field 30 + id length + file length.
class LandTextureRecord : public PluginRecord {
public:
    static constexpr uint32_t kTag = tag::LTEX;
    /// Land textures of a plug-in are numbered from 16.
    static constexpr int32_t kFirstIndex = 16;

    LandTextureRecord() : PluginRecord(kTag) {}

    /// The number of the i-th name (from 0) of the land texture list.
    static constexpr int32_t indexOf(int32_t i) { return i + kFirstIndex; }
    /// What a land record's texture square stores to show the i-th texture:
    /// its index plus one (0 is the default texture).
    static constexpr uint16_t landEntryOf(int32_t i) {
        return static_cast<uint16_t>(indexOf(i) + 1);
    }

    int write(RecordWriter& writer) override;
    /// Reads NAME, INTV and DATA.
    int read(SubrecordReader& reader) override;
    /// "ID: ", "VALUE: " (the index) and "FILE: " lines.
    void dump(LogSink& log = consoleLogSink()) const override;

    int32_t index = 0;
    std::string textureFile;
};

/// Writes the land texture list: logs "LTEXLIST SIZE %d", then for the
/// i-th name "LTEX %s : %s" with the name and files[i], and writes an LTEX
/// with ID names[i], index i + 16 and texture file files[i]. A name without
/// an entry in files (files shorter than names) gets the empty file name.
/// Returns 0, or -1 when a record did not reach the stream in full.
int writeLandTextureList(RecordWriter& writer, const std::vector<std::string>& names,
                         const std::vector<std::string>& files, LogSink& log);
