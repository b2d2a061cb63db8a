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

void printError(std::FILE* errors, const std::string& label, uint64_t offset,
                const std::string& what) {
    std::fprintf(errors, "%s: offset %" PRIu64 ": %s\n", label.c_str(), offset, what.c_str());
}

// Reads one record of a known kind; false when the kind is not known here.
bool readKnownRecord(uint32_t tag, SubrecordReader& reader) {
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
        cell.readCell(reader);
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
    const bool printsItself = tag == HeaderRecord::kTag || tag == LandTextureRecord::kTag ||
                              tag == StaticRecord::kTag || tag == LandRecord::kTag;
    // The reads of the kinds the export never writes do not print.
    if (record->read(reader) == 0 && !printsItself)
        record->dump();
    return true;
}

} // namespace

int dumpPlugin(PluginStream& stream, const std::string& label, std::FILE* errors) {
    if (stream.remaining() == 0) {
        printError(errors, label, stream.offset(),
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
            printError(errors, label, start,
                       "truncated record header: " + std::to_string(stream.remaining()) +
                           " bytes left, a record header needs 16");
            return 1;
        }
        uint8_t header[kHeaderSize];
        if (stream.readBytes(header, kHeaderSize) != static_cast<int64_t>(kHeaderSize)) {
            printError(errors, label, start, "the file ends inside a record header");
            return 1;
        }
        const uint32_t tag = readUInt32(header);
        const uint32_t size = readUInt32(header + 4);
        std::printf("%s Size: %u Flags1 : %u Flags2 : %u\n", tagText(tag).c_str(), size,
                    readUInt32(header + 8), readUInt32(header + 12));
        if (first && tag != HeaderRecord::kTag) {
            printError(errors, label, start,
                       "not a plug-in: the file starts with " + tagText(tag) + ", not TES3");
            result = 1;
        }
        first = false;
        if (size > stream.remaining()) {
            printError(errors, label, start,
                       "truncated record " + tagText(tag) + ": its size is " +
                           std::to_string(size) + " bytes but only " +
                           std::to_string(stream.remaining()) + " remain in the file");
            return 1;
        }
        reader.beginRecord(size, tag);
        readKnownRecord(tag, reader);
        if (reader.failed()) {
            std::fprintf(errors, "%s: %s\n", label.c_str(), reader.error().c_str());
            result = 1;
        }
        // Whatever the read left (an unknown kind, a read that stopped early)
        // is skipped by the record's size, checked against the file above.
        if (!reader.skipRest()) {
            printError(errors, label, stream.offset(),
                       "the file ends inside record " + tagText(tag));
            return 1;
        }
    }
    return result;
}

int dumpPluginFile(const std::string& path) {
    PluginStream stream;
    if (stream.openRead(path) != 0) {
        std::fprintf(stderr, "%s: cannot open the file for reading: %s\n", path.c_str(),
                     std::strerror(errno));
        return 2;
    }
    return dumpPlugin(stream, path);
}
