#include "plugin/plugindump.h"

#include "plugin/cellrecord.h"
#include "plugin/dormantrecords.h"
#include "plugin/headerrecord.h"
#include "plugin/landrecord.h"
#include "plugin/landtexturerecord.h"
#include "plugin/staticrecord.h"
#include "plugin/subrecordreader.h"
#include "plugin/tag.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

constexpr uint64_t kHeaderSize = 16;

uint32_t readUInt32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void printError(LogSink& log, const std::string& label, uint64_t offset, const std::string& what) {
    log.errorf("%s: offset %" PRIu64 ": %s", label.c_str(), offset, what.c_str());
}

// Reads one record of a known kind and dumps what was read; false when the
// kind is not known here.
bool readKnownRecord(uint32_t tag, SubrecordReader& reader, LogSink& log) {
    std::unique_ptr<PluginRecord> record;
    switch (tag) {
    case HeaderRecord::kTag:
        record = std::make_unique<HeaderRecord>();
        break;
    case LandTextureRecord::kTag:
        record = std::make_unique<LandTextureRecord>();
        break;
    case StaticRecord::kTag:
        record = std::make_unique<StaticRecord>();
        break;
    case LandRecord::kTag:
        record = std::make_unique<LandRecord>();
        break;
    case CellRecord::kTag: {
        CellRecord cell;
        if (cell.readCell(reader) == 0)
            cell.dump(log);
        return true;
    }
    case GameSettingRecord::kTag:
        record = std::make_unique<GameSettingRecord>();
        break;
    case TypedValueRecord::kTag:
        record = std::make_unique<TypedValueRecord>();
        break;
    case ClassRecord::kTag:
        record = std::make_unique<ClassRecord>();
        break;
    case FactionRecord::kTag:
        record = std::make_unique<FactionRecord>();
        break;
    default:
        return false;
    }
    if (record->read(reader) == 0)
        record->dump(log);
    return true;
}

} // namespace

int dumpPlugin(PluginStream& stream, const std::string& label, LogSink& log) {
    if (stream.remaining() == 0) {
        printError(log, label, stream.offset(),
                   "the file is empty (0 bytes); a plug-in starts with a "
                   "TES3 header record");
        return 1;
    }
    SubrecordReader reader(stream);
    int result = 0;
    bool first = true;
    while (stream.remaining() > 0) {
        const uint64_t start = stream.offset();
        if (stream.remaining() < kHeaderSize) {
            printError(log, label, start,
                       "truncated record header: " + std::to_string(stream.remaining()) +
                           " bytes left, a record header needs 16");
            return 1;
        }
        uint8_t header[kHeaderSize];
        if (stream.readBytes(header, kHeaderSize) != static_cast<int64_t>(kHeaderSize)) {
            printError(log, label, start, "the file ends inside a record header");
            return 1;
        }
        const uint32_t tag = readUInt32(header);
        const uint32_t size = readUInt32(header + 4);
        log.infof("%s Size: %u Flags1 : %u Flags2 : %u", tagText(tag).c_str(), size,
                  readUInt32(header + 8), readUInt32(header + 12));
        if (first && tag != HeaderRecord::kTag) {
            printError(log, label, start,
                       "not a plug-in: the file starts with " + tagText(tag) + ", not TES3");
            result = 1;
        }
        first = false;
        if (size > stream.remaining()) {
            printError(log, label, start,
                       "truncated record " + tagText(tag) + ": its size is " +
                           std::to_string(size) + " bytes but only " +
                           std::to_string(stream.remaining()) + " remain in the file");
            return 1;
        }
        reader.beginRecord(size, tag);
        readKnownRecord(tag, reader, log);
        if (reader.failed()) {
            log.errorf("%s: %s", label.c_str(), reader.error().c_str());
            result = 1;
        }
        // Whatever the read left (an unknown kind, a read that stopped early)
        // is skipped by the record's size, checked against the file above.
        if (!reader.skipRest()) {
            printError(log, label, stream.offset(), "the file ends inside record " + tagText(tag));
            return 1;
        }
    }
    return result;
}

int dumpPluginFile(const std::string& path, LogSink& log) {
    PluginStream stream;
    stream.setLogSink(log);
    if (stream.openRead(path) != 0) {
        log.errorf("%s: cannot open the file for reading: %s", path.c_str(), std::strerror(errno));
        return 2;
    }
    return dumpPlugin(stream, path, log);
}
