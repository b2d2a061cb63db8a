#pragma once

#include "base/logsink.h"

#include "plugin/pluginrecord.h"
#include "plugin/tag.h"

#include <cstdint>
#include <string>
#include <vector>

/// A static object: its name (id) and model file. Written as STAT: NAME (id,
/// terminated), MODL (model, terminated); size field 18 + id length + model
/// length.
class StaticRecord : public PluginRecord {
public:
    static constexpr uint32_t kTag = tag::STAT;

    StaticRecord() : PluginRecord(kTag) {}

    int write(RecordWriter& writer) override;
    /// Reads NAME and MODL.
    int read(SubrecordReader& reader) override;
    /// "ID: " and "MODEL: " lines.
    void dump(LogSink& log = consoleLogSink()) const override;

    std::string model;
};

/// Writes the static list: logs "STATLIST SIZE %d", then for each name
/// "STAT %s : %s" with the name and models[i], and writes a STAT with ID
/// names[i] and model models[i]. A name without an entry in models gets the
/// empty model name. Returns 0, or -1 when a record did not reach the stream
/// in full.
int writeStaticList(RecordWriter& writer, const std::vector<std::string>& names,
                    const std::vector<std::string>& models, LogSink& log);
