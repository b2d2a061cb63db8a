#pragma once

#include "layout/model/layoutarchive.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class LayoutShape;

/// Writes the layout archive into a byte buffer: little-endian numbers,
/// archive strings and counts, and object references in which classes and
/// objects share one index counter starting at 1.
class ArchiveWriter : public LayoutArchive {
public:
    bool isLoading() const override { return false; }
    bool ok() const override { return mError.empty(); }

    void byteField(uint8_t& value) override { putByte(value); }
    void wordField(uint16_t& value) override { putWord(value); }
    void int32Field(int32_t& value) override { putInt32(value); }
    void uint32Field(uint32_t& value) override { putUInt32(value); }
    void argbField(uint32_t& value) override;
    void stringField(std::string& value) override { putString(value); }
    bool require(uint64_t, uint64_t, const char*) override { return true; }
    void fail(const std::string& message) override;

    void putByte(uint8_t value);
    void putWord(uint16_t value);
    void putInt32(int32_t value);
    void putUInt32(uint32_t value);
    /// Length below 255: one byte; up to 65533: 0xFF and a word; longer:
    /// 0xFF, the word 0xFFFF and a uint32.
    void putString(const std::string& value);
    /// Below 0xFFFF: a word; else the word 0xFFFF and a uint32.
    void putCount(uint32_t count);
    /// A reference to the shape: null, a back reference when the shape was
    /// written before, else its class tag (full the first time the class
    /// appears, then by index) followed by its fields. Embedded objects
    /// cannot be written and fail the archive.
    void writeObject(const LayoutShape* shape);

    const std::vector<uint8_t>& bytes() const { return mBytes; }
    const std::string& error() const { return mError; }

private:
    void putIndex(uint32_t index);

    std::vector<uint8_t> mBytes;
    std::unordered_map<std::string, uint32_t> mClassIndex;
    std::unordered_map<const LayoutShape*, uint32_t> mObjectIndex;
    uint32_t mNextIndex = 1;
    std::string mError;
};
