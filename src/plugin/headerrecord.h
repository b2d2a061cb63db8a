#pragma once

#include "base/logsink.h"

#include "plugin/pluginrecord.h"
#include "plugin/tag.h"

#include <cstdint>
#include <string>
#include <vector>

/// The TES3 header record that starts every plug-in. Only the template
/// plug-in's generator writes one; the export copies the template's bytes.
///
/// Written as TES3: HEDR (300 bytes: version float32, file type uint32,
/// author fixed width 32, description fixed width 256, record count uint32),
/// then per master file a MAST (name, terminated) and a DATA (its size,
/// uint64).
class HeaderRecord : public PluginRecord {
public:
    static constexpr uint32_t kTag = tag::TES3;
    static constexpr uint32_t kHeaderSize = 300;
    static constexpr size_t kAuthorWidth = 32;
    static constexpr size_t kDescriptionWidth = 256;

    struct Master {
        std::string name;
        uint64_t size = 0;
    };

    HeaderRecord() : PluginRecord(kTag) {}

    int write(RecordWriter& writer) override;
    /// Reads HEDR and the master list.
    int read(SubrecordReader& reader) override;
    /// "VERSION: ", "FILE TYPE: ", "AUTHOR: ", "DESCRIPTION: ", "RECORDS: "
    /// and one "MASTER: " line per master file.
    void dump(LogSink& log = consoleLogSink()) const override;

    float version = 1.3f;
    uint32_t fileType = 0; ///< 0 plug-in
    std::string author;
    std::string description;
    uint32_t recordCount = 0;
    std::vector<Master> masters;
};
