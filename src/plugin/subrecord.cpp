#include "plugin/subrecord.h"

#include <bit>
#include <cstring>

Subrecord::Subrecord(uint32_t tag, std::vector<uint8_t> payload)
    : mTag(tag), mPayload(std::move(payload)) {}

const uint8_t* Subrecord::take(size_t n) {
    if (left() < n) {
        mOverrun = true;
        mReadPosition = mPayload.size();
        return nullptr;
    }
    const uint8_t* p = mPayload.data() + mReadPosition;
    mReadPosition += n;
    return p;
}

uint32_t Subrecord::uint32() {
    const uint8_t* p = take(4);
    if (!p)
        return 0;
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

int32_t Subrecord::int32() {
    return static_cast<int32_t>(uint32());
}

float Subrecord::float32() {
    return std::bit_cast<float>(uint32());
}

uint16_t Subrecord::uint16() {
    const uint8_t* p = take(2);
    if (!p)
        return 0;
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

int16_t Subrecord::int16() {
    return static_cast<int16_t>(uint16());
}

uint8_t Subrecord::byte() {
    const uint8_t* p = take(1);
    return p ? *p : 0;
}

bool Subrecord::bytes(void* out, size_t n) {
    const uint8_t* p = take(n);
    if (!p) {
        std::memset(out, 0, n);
        return false;
    }
    if (n > 0)
        std::memcpy(out, p, n);
    return true;
}

std::string Subrecord::rest() {
    std::string s(reinterpret_cast<const char*>(mPayload.data()) + mReadPosition, left());
    mReadPosition = mPayload.size();
    return s;
}

std::string Subrecord::terminatedString() {
    std::string s = rest();
    if (!s.empty() && s.back() == '\0')
        s.pop_back();
    return s;
}

std::string Subrecord::fixedString() {
    std::string s = rest();
    const size_t zero = s.find('\0');
    if (zero != std::string::npos)
        s.resize(zero);
    return s;
}
