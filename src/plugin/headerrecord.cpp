#include "plugin/headerrecord.h"

#include "plugin/recordwriter.h"
#include "plugin/subrecordreader.h"

#include <cinttypes>
#include <cstdio>

namespace {

constexpr uint32_t kHedr = makeTag("HEDR");
constexpr uint32_t kMast = makeTag("MAST");
constexpr uint32_t kData = makeTag("DATA");

} // namespace

int HeaderRecord::write(RecordWriter& writer) {
    writer.beginRecord(kTag);
    writer.openSubrecord(kHedr);
    writer.putFloat32(version);
    writer.putUInt32(fileType);
    writer.putFixedString(author, kAuthorWidth);
    writer.putFixedString(description, kDescriptionWidth);
    writer.putUInt32(recordCount);
    writer.closeSubrecord();
    for (const Master& master : masters) {
        writer.openSubrecord(kMast);
        writer.putTerminatedString(master.name);
        writer.closeSubrecord();
        writer.openSubrecord(kData);
        writer.putUInt32(static_cast<uint32_t>(master.size));
        writer.putUInt32(static_cast<uint32_t>(master.size >> 32));
        writer.closeSubrecord();
    }
    return writer.endRecord();
}

int HeaderRecord::read(SubrecordReader& reader) {
    auto hedr = reader.expect(kHedr, kHeaderSize);
    if (hedr) {
        version = hedr->float32();
        fileType = hedr->uint32();
        std::vector<uint8_t> text(kDescriptionWidth);
        hedr->bytes(text.data(), kAuthorWidth);
        author.assign(reinterpret_cast<const char*>(text.data()), kAuthorWidth);
        author.resize(author.find('\0') == std::string::npos ? author.size() : author.find('\0'));
        hedr->bytes(text.data(), kDescriptionWidth);
        description.assign(reinterpret_cast<const char*>(text.data()), kDescriptionWidth);
        description.resize(description.find('\0') == std::string::npos ? description.size()
                                                                       : description.find('\0'));
        recordCount = hedr->uint32();
        while (auto mast = reader.nextIf(kMast)) {
            Master master;
            master.name = mast->terminatedString();
            if (auto data = reader.expect(kData, 8)) {
                const uint64_t low = data->uint32();
                master.size = low | static_cast<uint64_t>(data->uint32()) << 32;
            }
            masters.push_back(master);
        }
        if (!reader.stopped() && !reader.exhausted()) {
            while (auto other = reader.next())
                reader.reportUnhandled(*other);
        }
    }
    return reader.stopped() ? -1 : 0;
}

void HeaderRecord::dump(LogSink& log) const {
    log.infof("VERSION: %.2f", static_cast<double>(version));
    log.infof("FILE TYPE: %u", fileType);
    log.infof("AUTHOR: %s", author.c_str());
    log.infof("DESCRIPTION: %s", description.c_str());
    log.infof("RECORDS: %u", recordCount);
    for (const Master& master : masters)
        log.infof("MASTER: %s (%" PRIu64 " bytes)", master.name.c_str(), master.size);
}
