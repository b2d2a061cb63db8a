#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_map>
#include <vector>

/// A Morrowind archive (.bsa, version 0x100), read as the engines read it:
///
/// - a 12-byte header: the version 0x100, the offset of the hash table
///   counted from the end of the header, and the number of files, all
///   little-endian 32-bit;
/// - per file its size and its offset counted from the start of the data;
/// - per file the offset of its name in the name block;
/// - the name block: zero-terminated names such as "textures\tx_sand_01.dds";
/// - per file an 8-byte hash of its name (not needed to find a file by name);
/// - the data, right after the hash table.
///
/// Every count, size and offset is checked against the length of the file
/// when the archive is opened, so that a truncated or damaged archive is
/// refused with a message instead of being read past its end. Names are
/// compared without regard to case, with '/' taken as '\'.
class BsaArchive {
public:
    struct Entry {
        std::string name; ///< as stored
        uint32_t size = 0;
        uint64_t offset = 0; ///< from the start of the file
    };

    static constexpr uint32_t kVersion = 0x100;

    /// Reads the archive's file list; false with errorString() when the file
    /// cannot be read or is not a whole archive.
    bool open(const std::filesystem::path& path);
    const std::filesystem::path& path() const { return mPath; }
    const std::string& errorString() const { return mError; }

    const std::vector<Entry>& entries() const { return mEntries; }
    /// The entry of a file name, or null.
    const Entry* find(const std::string& name) const;
    /// Reads a file of the archive; false with errorString() when it cannot.
    bool read(const Entry& entry, std::vector<uint8_t>& out);

    /// A file name as the archive's look-ups compare it: lower case, '/' as
    /// '\'.
    static std::string normalName(const std::string& name);

private:
    bool fail(const std::string& message);

    std::filesystem::path mPath;
    std::ifstream mFile;
    std::vector<Entry> mEntries;
    std::unordered_map<std::string, size_t> mByName;
    std::string mError;
};
