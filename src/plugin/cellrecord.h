#pragma once

#include "base/logsink.h"

#include "plugin/pluginrecord.h"
#include "plugin/referencerecord.h"
#include "plugin/tag.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

/// An exterior cell: its name (id), grid position, flags, an optional region
/// and the object references placed in it, which it owns.
///
/// Written as CELL: NAME (id, terminated), DATA (flags, grid X, grid Y),
/// RGNN (region, terminated; only when not empty), and when there are
/// references NAM0 (their count) followed per reference k by FRMR
/// (reference base + k), NAME (object ID, terminated), XSCL (scale; only when > 0) and
/// DATA (position X, Y, Z, rotation X, Y, Z).
class CellRecord : public PluginRecord {
public:
    static constexpr uint32_t kTag = tag::CELL;
    // Cell flag bits.
    static constexpr int32_t kInterior = 1;
    static constexpr int32_t kHasWater = 2;
    static constexpr int32_t kIllegalToSleep = 4;
    static constexpr int32_t kColorized = 64;

    CellRecord() : PluginRecord(kTag) {}

    /// Writes the record; also stores each reference's number in it.
    int write(RecordWriter& writer) override;
    /// Reads the record from its first subrecord. References
    /// read are appended to the list. RGNN and XSCL are optional.
    virtual int readCell(SubrecordReader& reader);
    /// "NAME: " and the ID.
    void dump(LogSink& log = consoleLogSink()) const override;

    /// Appends a reference; the cell takes it over.
    void addReference(std::unique_ptr<ReferenceRecord> reference);

    std::string region;
    std::vector<std::unique_ptr<ReferenceRecord>> references;
    int32_t flags = kHasWater;
    /// The number of the first reference; the others follow one by one.
    int32_t referenceBase = 0;
    /// NAM0 as read: the number of references the cell announces. Writing
    /// gives the count of the references held.
    int32_t referenceCount = 0;
    int32_t gridX = 0;
    int32_t gridY = 0;
};
