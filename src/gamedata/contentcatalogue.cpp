/*
 * Reads the LTEX and STAT records of a content file into the catalogue's two maps, keyed by
 * lower-case ID. readFile walks the file record by record. It checks each 16-byte record header
 * against what remains of the file and hands the record's extent to SubrecordReader. From the two
 * wanted record types it takes the NAME and the DATA or MODL subrecords, and it skips the rest of
 * every record. It works on copies of the maps and stores them only once the whole file has been
 * read, so a failing file adds nothing.
 */
#include "gamedata/contentcatalogue.h"

#include "gamedata/gamedata.h"
#include "plugin/pluginstream.h"
#include "plugin/subrecordreader.h"
#include "plugin/tag.h"

#include <cerrno>
#include <cstring>
#include <memory>

namespace fs = std::filesystem;

namespace {

// The tag, data size and flags are read from the header's first three 32-bit words; the fourth
// word is not read.
constexpr uint64_t kRecordHeaderSize = 16;
constexpr uint32_t kDeletedFlag = 0x20; // Flags1 of a deleted record

// Little-endian: the bytes 01 00 00 00 give 1.
uint32_t readUInt32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// What one LTEX or STAT record says.
struct Definition {
    std::string id;
    std::string value;
    bool deleted = false;
};

// std::map iterates in key order, so the result is sorted by lower-case ID.
std::vector<CatalogueEntry> ordered(const std::map<std::string, CatalogueEntry>& entries) {
    std::vector<CatalogueEntry> out;
    out.reserve(entries.size());
    for (const auto& [key, entry] : entries)
        out.push_back(entry);
    return out;
}

} // namespace

bool ContentCatalogue::readFile(const fs::path& path, std::string& error) {
    const std::string label = path.string();
    PluginStream stream;
    if (stream.openRead(label) != 0) {
        error = label + ": cannot open the file: " + std::strerror(errno);
        return false;
    }
    auto fail = [&](uint64_t offset, const std::string& what) {
        error = label + ": offset " + std::to_string(offset) + ": " + what;
        return false;
    };
    if (stream.remaining() == 0)
        return fail(0, "the file is empty; a content file starts with a TES3 header record");

    // Working on copies means every failing return below leaves mTextures and mStatics untouched;
    // the copies replace them only at the end.
    std::map<std::string, CatalogueEntry> textures = mTextures;
    std::map<std::string, CatalogueEntry> statics = mStatics;
    SubrecordReader reader(stream);
    // Only the first record has to be TES3; a later TES3 tag is read as an ordinary record.
    bool first = true;
    while (stream.remaining() > 0) {
        const uint64_t start = stream.offset();
        if (stream.remaining() < kRecordHeaderSize)
            return fail(start, "truncated record header: " + std::to_string(stream.remaining()) +
                                   " bytes left, a record header needs 16");
        uint8_t header[kRecordHeaderSize];
        if (stream.readBytes(header, kRecordHeaderSize) != int64_t(kRecordHeaderSize))
            return fail(start, "the file ends inside a record header");
        const uint32_t tag = readUInt32(header);
        const uint32_t size = readUInt32(header + 4);
        const uint32_t flags = readUInt32(header + 8);
        if (first && tag != tag::TES3)
            return fail(start, "not a content file: it starts with " + tagText(tag) + ", not TES3");
        first = false;
        // Checked before beginRecord, so a size beyond the end of the file is refused: size 500
        // with 100 bytes left fails here.
        if (size > stream.remaining())
            return fail(start, "truncated record " + tagText(tag) + ": its size is " +
                                   std::to_string(size) + " bytes but only " +
                                   std::to_string(stream.remaining()) + " remain");
        reader.beginRecord(size, tag);
        if (tag == tag::LTEX || tag == tag::STAT) {
            Definition definition;
            definition.deleted = (flags & kDeletedFlag) != 0;
            while (std::unique_ptr<Subrecord> sub = reader.next()) {
                // An LTEX takes its value from DATA and a STAT from MODL. A repeated subrecord
                // overwrites the earlier one, and a DELE subrecord marks the record deleted, just
                // as the header flag does.
                if (sub->tag() == tag::NAME)
                    definition.id = sub->fixedString();
                else if (sub->tag() == (tag == tag::LTEX ? tag::DATA : tag::MODL))
                    definition.value = sub->fixedString();
                else if (sub->tag() == tag::DELE)
                    definition.deleted = true;
            }
            if (reader.failed()) {
                error = label + ": " + reader.error();
                return false;
            }
            if (definition.id.empty())
                return fail(start, "record " + tagText(tag) + " without an ID (NAME)");
            // Deletion erases the ID whatever its case, so a later deleted record of Rock_01
            // removes rock_01. A redefinition keeps the newest spelling of the ID and records this
            // file as its source.
            auto& entries = tag == tag::LTEX ? textures : statics;
            const std::string key = lowerAscii(definition.id);
            if (definition.deleted)
                entries.erase(key);
            else
                entries[key] = CatalogueEntry{definition.id, definition.value, path};
        }
        // Runs for every record, wanted or not, so that the stream stands at the next record
        // header.
        if (!reader.skipRest())
            return fail(stream.offset(), "the file ends inside record " + tagText(tag));
    }
    mTextures = std::move(textures);
    mStatics = std::move(statics);
    return true;
}

std::vector<CatalogueEntry> ContentCatalogue::textures() const {
    return ordered(mTextures);
}

std::vector<CatalogueEntry> ContentCatalogue::statics() const {
    return ordered(mStatics);
}

const CatalogueEntry* ContentCatalogue::findStatic(const std::string& id) const {
    const auto found = mStatics.find(lowerAscii(id));
    return found == mStatics.end() ? nullptr : &found->second;
}
