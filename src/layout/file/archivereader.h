#pragma once

#include "layout/model/layoutarchive.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class LayoutShape;

/// Reads the layout archive from a byte buffer. Nothing read is trusted:
/// every length, count and index is checked against the bytes left and the
/// objects seen so far. The first fault stops the reader; error() then names
/// the byte offset and what was wrong, and every later read yields zeros.
class ArchiveReader : public LayoutArchive {
public:
    ArchiveReader(const uint8_t* data, size_t size);

    bool isLoading() const override { return true; }
    bool ok() const override { return mError.empty(); }

    void byteField(uint8_t& value) override { value = getByte(); }
    void wordField(uint16_t& value) override { value = getWord(); }
    void int32Field(int32_t& value) override { value = getInt32(); }
    void uint32Field(uint32_t& value) override { value = getUInt32(); }
    void argbField(uint32_t& value) override;
    void stringField(std::string& value) override { value = getString(); }
    bool require(uint64_t count, uint64_t itemSize, const char* what) override;
    void fail(const std::string& message) override;

    uint8_t getByte();
    uint16_t getWord();
    int32_t getInt32();
    uint32_t getUInt32();
    std::string getString();
    uint32_t getCount();

    /// Reads one object reference that must introduce a new shape (a
    /// BoxShape, PolyShape or TextShape) and reads its fields. Null and
    /// back references, unknown classes, schemas other than 0 and embedded
    /// objects fail the reader; the result is then null.
    std::unique_ptr<LayoutShape> readShape();

    size_t offset() const { return mPos; }
    size_t remaining() const { return mSize - mPos; }
    /// Empty while ok(); else "offset N: what went wrong".
    const std::string& error() const { return mError; }

private:
    bool take(size_t n, const char* what);

    const uint8_t* mData;
    size_t mSize;
    size_t mPos = 0;
    std::string mError;

    // Classes and objects share one index counter; entry 0 is null.
    struct Entry {
        bool isClass = false;
        std::string className;
    };
    std::vector<Entry> mTable;
};
