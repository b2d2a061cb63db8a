/*
 * Opens an archive in the Morrowind layout and reads single files from it. The 12-byte header
 * holds the version, the hash table offset and the file count. Then come 8-byte records of size
 * and data offset, 4-byte name offsets, the name block, 8-byte hashes per file, and the file data.
 * open checks every table and entry against the file length before indexing it, and any fault
 * clears the entries and keeps a message. find looks names up case-insensitively, and read seeks
 * into the still-open stream.
 */
#include "gamedata/bsaarchive.h"

#include "gamedata/gamedata.h"

#include <system_error>

namespace fs = std::filesystem;

namespace {

// Reads little-endian regardless of the host byte order.
uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

// "Meshes/A.nif" and "meshes\a.nif" map to the same key.
std::string BsaArchive::normalName(const std::string& name) {
    std::string out = lowerAscii(name);
    for (char& c : out)
        if (c == '/')
            c = '\\';
    return out;
}

// A failed open leaves no entries, so find returns null for every name.
bool BsaArchive::fail(const std::string& message) {
    mError = mPath.string() + ": " + message;
    mEntries.clear();
    mByName.clear();
    return false;
}

bool BsaArchive::open(const fs::path& path) {
    mPath = path;
    mError.clear();
    mEntries.clear();
    mByName.clear();
    mFile.close();
    // Clears stream flags left by a previous archive.
    mFile.clear();
    std::error_code error;
    const uint64_t length = fs::file_size(path, error);
    if (error)
        return fail("cannot read the archive: " + error.message());
    mFile.open(path, std::ios::binary);
    if (!mFile)
        return fail("cannot open the archive");
    constexpr uint64_t kHeader = 12;
    if (length < kHeader)
        return fail("too short for an archive header (" + std::to_string(length) + " bytes)");
    uint8_t header[kHeader];
    if (!mFile.read(reinterpret_cast<char*>(header), kHeader))
        return fail("cannot read the archive header");
    const uint32_t version = le32(header);
    const uint64_t hashOffset = le32(header + 4);
    const uint64_t count = le32(header + 8);
    if (version != kVersion)
        return fail("not a Morrowind archive (version " + std::to_string(version) +
                    ", expected 256)");
    // The records, the name offsets and the hashes take 16 bytes a file; the
    // hash table starts after the records, name offsets and names.
    if (count > (length - kHeader) / 16)
        return fail("the header lists " + std::to_string(count) +
                    " files, more than the archive's " + std::to_string(length) +
                    " bytes can hold");
    // The offset must cover the records and name offsets, and the hashes must end inside the file.
    // For 2 files with offset 40, the names take 16 bytes and data starts at 12 + 40 + 16 = 68.
    if (hashOffset < count * 12 || kHeader + hashOffset + count * 8 > length)
        return fail("the hash table offset " + std::to_string(hashOffset) +
                    " lies outside the archive");
    const uint64_t namesSize = hashOffset - count * 12;
    const uint64_t dataStart = kHeader + hashOffset + count * 8;

    // This buffer is exactly hashOffset bytes, read directly after the header.
    std::vector<uint8_t> tables(size_t(count * 12 + namesSize));
    if (!tables.empty() &&
        !mFile.read(reinterpret_cast<char*>(tables.data()), std::streamsize(tables.size())))
        return fail("cannot read the file list");
    const uint8_t* records = tables.data();
    const uint8_t* nameOffsets = records + count * 8;
    const char* names = reinterpret_cast<const char*>(nameOffsets + count * 4);
    mEntries.reserve(size_t(count));
    for (uint64_t k = 0; k < count; ++k) {
        Entry entry;
        entry.size = le32(records + k * 8);
        const uint64_t offset = le32(records + k * 8 + 4);
        const uint64_t nameOffset = le32(nameOffsets + k * 4);
        const std::string which = "file " + std::to_string(k + 1) + " of " + std::to_string(count);
        // Every name must start inside the name block.
        if (nameOffset >= namesSize)
            return fail(which + ": its name offset " + std::to_string(nameOffset) +
                        " lies outside the name block of " + std::to_string(namesSize) + " bytes");
        const char* name = names + nameOffset;
        size_t nameLength = 0;
        // The scan stops at the block's end, so a missing terminator cannot read past the buffer.
        while (nameOffset + nameLength < namesSize && name[nameLength] != '\0')
            ++nameLength;
        if (nameOffset + nameLength >= namesSize)
            return fail(which + ": its name is not terminated within the name block");
        entry.name.assign(name, nameLength);
        // Stored offsets count from the start of the data area.
        entry.offset = dataStart + offset;
        // Both terms come from 32-bit values held in 64 bits, so the sum cannot wrap.
        if (entry.offset + entry.size > length)
            return fail("\"" + entry.name + "\": its " + std::to_string(entry.size) +
                        " bytes at data offset " + std::to_string(offset) +
                        " run past the end of the archive (" + std::to_string(length) +
                        " bytes); the archive is truncated or damaged");
        // With duplicate names, the later entry wins the lookup but both stay in the list.
        mByName[normalName(entry.name)] = mEntries.size();
        mEntries.push_back(std::move(entry));
    }
    return true;
}

const BsaArchive::Entry* BsaArchive::find(const std::string& name) const {
    const auto found = mByName.find(normalName(name));
    return found == mByName.end() ? nullptr : &mEntries[found->second];
}

bool BsaArchive::read(const Entry& entry, std::vector<uint8_t>& out) {
    out.resize(entry.size);
    // Clears an end-of-file or fail flag left by an earlier read so the seek can succeed.
    mFile.clear();
    if (!mFile.seekg(std::streamoff(entry.offset)) ||
        (entry.size > 0 &&
         !mFile.read(reinterpret_cast<char*>(out.data()), std::streamsize(entry.size)))) {
        // On failure the output is emptied but the entries stay usable for other reads.
        mError = mPath.string() + ": cannot read \"" + entry.name + "\"";
        out.clear();
        return false;
    }
    return true;
}
