#pragma once

#include "base/logsink.h"

#include "plugin/pluginrecord.h"
#include "plugin/tag.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Record kinds the library can read, write and print but the export never
// creates: game settings, typed values (globals), classes and factions.
// Their reads do not print; call dump() after a read to see them.

/// A game setting: an ID and one value, integer, string, float or none.
/// Written as GMST: NAME (bare ID), then INTV, STRV (bare) or FLTV by type.
class GameSettingRecord : public PluginRecord {
public:
    static constexpr uint32_t kTag = tag::GMST;
    static constexpr int32_t kInteger = 1;
    static constexpr int32_t kString = 7;
    static constexpr int32_t kFloat = 9;
    static constexpr int32_t kEmpty = 11;

    GameSettingRecord() : PluginRecord(kTag) {}

    /// Writes the record for types 1, 7 and 9. Any other type cannot be
    /// written: prints "unkown type in serialize GMST", writes nothing and
    /// returns -1.
    int write(RecordWriter& writer) override;
    /// NAME, then the value subrecord; a record with only NAME is type 11.
    int read(SubrecordReader& reader) override;
    void dump(LogSink& log = consoleLogSink()) const override;

    int32_t type = kEmpty;
    int32_t intValue = 0;
    float floatValue = 0.0f;
    std::string stringValue;
};

/// A typed value (a global variable): type 's' short, 'l' long or 'f'
/// float, its value always held as a float32.
/// Written as GLOB: NAME (bare ID), FNAM (one byte type), FLTV (value).
class TypedValueRecord : public PluginRecord {
public:
    static constexpr uint32_t kTag = tag::GLOB;

    TypedValueRecord() : PluginRecord(kTag) {}

    int write(RecordWriter& writer) override;
    int read(SubrecordReader& reader) override;
    /// Prints the value by type: 'f' with two significant digits, 'l' and
    /// 's' as whole numbers (clamped to the range of a long or a short).
    void dump(LogSink& log = consoleLogSink()) const override;

    char type = 'f';
    float value = 0.0f;
};

/// A character class. Written as CLAS: NAME (bare ID), FNAM (bare name),
/// CLDT (60 bytes), DESC (bare description; only when not empty).
class ClassRecord : public PluginRecord {
public:
    static constexpr uint32_t kTag = tag::CLAS;
    static constexpr int32_t kUnknownFlags = 0x0FFC0000;

    ClassRecord() : PluginRecord(kTag) {}

    int write(RecordWriter& writer) override;
    /// NAME, FNAM, CLDT and DESC when present.
    int read(SubrecordReader& reader) override;
    /// Prints every field with attribute, specialisation and skill names and
    /// the services of the flags; flags with a bit of 0x0FFC0000 also print
    /// "UNKNOWN FLAG ENCOUNTERED!" (the dump goes on).
    void dump(LogSink& log = consoleLogSink()) const override;

    std::string name;
    int32_t primaryAttribute1 = 0;
    int32_t primaryAttribute2 = 0;
    int32_t specialisation = 0;
    std::array<int32_t, 5> majorSkills{};
    std::array<int32_t, 5> minorSkills{};
    int32_t playable = 0;
    int32_t flags = 0;
    std::string description;
};

/// A faction. Written as FACT: NAME (bare ID), FNAM (bare name), one RNAM
/// (fixed width 32) per rank, FADT (60 int32), and per reaction an ANAM
/// (bare faction name) followed by an INTV value.
class FactionRecord : public PluginRecord {
public:
    static constexpr uint32_t kTag = tag::FACT;
    static constexpr int kDataCount = 60;
    static constexpr int kRankNameWidth = 32;

    FactionRecord() : PluginRecord(kTag) {}

    int write(RecordWriter& writer) override;
    /// NAME and FNAM, then ANAM, RNAM, FADT and INTV in any order until the
    /// record ends; any other subrecord is reported as unhandled and skipped.
    int read(SubrecordReader& reader) override;
    void dump(LogSink& log = consoleLogSink()) const override;

    std::string name;
    std::vector<std::string> rankNames;
    std::array<int32_t, kDataCount> data{};
    std::vector<std::string> reactionFactions;
    std::vector<int32_t> reactionValues;
};
