#pragma once

#include "base/logsink.h"

#include <cstdint>
#include <string>

class RecordWriter;
class SubrecordReader;

/// The base of every plug-in record kind: the record's tag and its ID.
///
/// Record kinds are plain carriers of their fields (public members, the way
/// the game's own files lay them out) with a write, a read and a dump.
/// Return codes: write gives 0 when the record reached the stream in full and
/// -1 otherwise (the writer's failed() stays set); read gives 0 when the
/// record was read to its end and -1 when the read stopped early (a
/// subrecord in the wrong order, or a corrupt record: see the reader).
class PluginRecord {
public:
    explicit PluginRecord(uint32_t tag = 0) : mTag(tag) {}
    virtual ~PluginRecord();

    /// Reads nothing and returns 1.
    virtual int read(SubrecordReader& reader);
    /// Writes nothing and returns 1.
    virtual int write(RecordWriter& writer);
    /// Writes the record's fields as info lines; the base writes nothing.
    virtual void dump(LogSink& log = consoleLogSink()) const;

    uint32_t tag() const { return mTag; }

    /// The record's identifier; kinds with a NAME subrecord write it from here.
    std::string id;

protected:
    uint32_t mTag;
};
