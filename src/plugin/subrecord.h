#pragma once

#include <cstdint>
#include <string>
#include <vector>

/// One subrecord read from a plug-in: tag, payload and a read position.
/// Every getter advances the read position. A getter that would read past
/// the payload's end returns 0 (or less than asked) and sets overrun(), so a
/// short payload can never be read beyond its bytes.
class Subrecord {
public:
    Subrecord(uint32_t tag, std::vector<uint8_t> payload);

    uint32_t tag() const { return mTag; }
    uint32_t size() const { return static_cast<uint32_t>(mPayload.size()); }
    const std::vector<uint8_t>& payload() const { return mPayload; }
    size_t readPosition() const { return mReadPosition; }
    size_t left() const { return mPayload.size() - mReadPosition; }
    bool overrun() const { return mOverrun; }

    int32_t int32();
    uint32_t uint32();
    float float32();
    int16_t int16();
    uint16_t uint16();
    uint8_t byte();
    /// Copies n bytes to out; false (and out zeroed) when fewer remain.
    bool bytes(void* out, size_t n);
    /// The remaining payload bytes, all of them (a terminating zero
    /// included), as a string; moves the read position to the end.
    std::string rest();
    /// rest() without its terminating zero byte, for strings written in the
    /// terminated form; a payload without a terminator comes back whole.
    std::string terminatedString();
    /// rest() up to its first zero byte, for strings of a fixed width.
    std::string fixedString();

private:
    const uint8_t* take(size_t n);

    uint32_t mTag;
    std::vector<uint8_t> mPayload;
    size_t mReadPosition = 0;
    bool mOverrun = false;
};
