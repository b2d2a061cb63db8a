#pragma once

#include <cstdint>
#include <string>

/// One side of the layout archive: the same field list drives writing and
/// reading, so each record's layout is written down once (in the shapes'
/// serialize and in the document's settings). A field call writes the value
/// when storing and overwrites it when loading. A reader that runs out of
/// bytes or meets a bad value fails once, keeps its first message, and from
/// then on leaves the fields alone.
class LayoutArchive {
public:
    virtual ~LayoutArchive() = default;

    virtual bool isLoading() const = 0;
    /// False once a read has failed.
    virtual bool ok() const = 0;

    virtual void byteField(uint8_t& value) = 0;
    virtual void wordField(uint16_t& value) = 0;
    virtual void int32Field(int32_t& value) = 0;
    virtual void uint32Field(uint32_t& value) = 0;
    /// A colour as four bytes alpha, red, green, blue (not a little-endian word).
    virtual void argbField(uint32_t& value) = 0;
    /// An archive string: one-byte, word or 32-bit length, then the characters.
    virtual void stringField(std::string& value) = 0;

    /// Loading only: checks that count items of itemSize bytes remain, failing
    /// with a message naming what when they do not. Storing always succeeds.
    virtual bool require(uint64_t count, uint64_t itemSize, const char* what) = 0;
    /// Loading only: fails the archive with a message.
    virtual void fail(const std::string& message) = 0;
};
