/*
 * Serialises and parses the TES3 header record. write emits one HEDR of fixed-width fields, then a
 * MAST/DATA pair per master file; read consumes the same layout through a SubrecordReader and
 * stops the master list at the first subrecord that is not MAST. dump prints the parsed fields to
 * a LogSink. read appends to masters instead of replacing it, so reading twice into one object
 * accumulates entries.
 */
#include "plugin/headerrecord.h"

#include "plugin/recordwriter.h"
#include "plugin/subrecordreader.h"

#include <cinttypes>
#include <cstdio>

int HeaderRecord::write(RecordWriter& writer) {
    writer.beginRecord(kTag);
    writer.openSubrecord(tag::HEDR);
    writer.putFloat32(version);
    writer.putUInt32(fileType);
    writer.putFixedString(author, kAuthorWidth);
    writer.putFixedString(description, kDescriptionWidth);
    writer.putUInt32(recordCount);
    writer.closeSubrecord();
    for (const Master& master : masters) {
        writer.openSubrecord(tag::MAST);
        writer.putTerminatedString(master.name);
        writer.closeSubrecord();
        writer.openSubrecord(tag::DATA);
        writer.putUInt32(static_cast<uint32_t>(master.size));
        // The 64-bit size goes out as two uint32 halves, low word first: a size of 0x100000005
        // writes 5 and then 1.
        writer.putUInt32(static_cast<uint32_t>(master.size >> 32));
        writer.closeSubrecord();
    }
    return writer.endRecord();
}

int HeaderRecord::read(SubrecordReader& reader) {
    auto hedr = reader.expect(tag::HEDR, kHeaderSize);
    if (hedr) {
        version = hedr->float32();
        fileType = hedr->uint32();
        // One buffer sized for the wider field serves both fixed-width strings, since the author
        // width (32) is smaller than the description width (256).
        std::vector<uint8_t> text(kDescriptionWidth);
        hedr->bytes(text.data(), kAuthorWidth);
        author.assign(reinterpret_cast<const char*>(text.data()), kAuthorWidth);
        // Fixed-width text is cut at its first NUL; a field with no NUL keeps all 32 bytes.
        author.resize(author.find('\0') == std::string::npos ? author.size() : author.find('\0'));
        hedr->bytes(text.data(), kDescriptionWidth);
        description.assign(reinterpret_cast<const char*>(text.data()), kDescriptionWidth);
        description.resize(description.find('\0') == std::string::npos ? description.size()
                                                                       : description.find('\0'));
        recordCount = hedr->uint32();
        while (auto mast = reader.nextIf(tag::MAST)) {
            Master master;
            master.name = mast->terminatedString();
            // When expect yields no DATA, the master is still appended, with size 0.
            if (auto data = reader.expect(tag::DATA, 8)) {
                const uint64_t low = data->uint32();
                // Reassembles the low-word-first layout that write produces.
                master.size = low | static_cast<uint64_t>(data->uint32()) << 32;
            }
            masters.push_back(master);
        }
        // Anything left after the master list is reported one subrecord at a time rather than
        // dropped silently; this is skipped once the reader has stopped or has nothing left.
        if (!reader.stopped() && !reader.exhausted()) {
            while (auto other = reader.next())
                reader.reportUnhandled(*other);
        }
    }
    // The result reflects only whether the reader stopped; unhandled subrecords reported above do
    // not make the read fail.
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
