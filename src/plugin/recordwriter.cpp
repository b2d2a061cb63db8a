#include "plugin/recordwriter.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>

RecordWriter::RecordWriter(PluginStream& stream, size_t initialCapacity)
    : mStream(&stream), mLog(&stream.log()), mBuffer(std::max<size_t>(initialCapacity, 16)) {}

RecordWriter::RecordWriter(LogSink& log, size_t initialCapacity)
    : mStream(nullptr), mLog(&log), mBuffer(std::max<size_t>(initialCapacity, 16)) {}

void RecordWriter::ensure(size_t n) {
    const size_t needed = mPosition + n;
    if (needed <= mBuffer.size())
        return;
    // Room reserved beyond the size is taken a step at a time: memory is
    // only touched as far as the records reach.
    constexpr size_t kStep = 16 * 1024;
    if (needed <= mBuffer.capacity()) {
        mBuffer.resize(std::min(mBuffer.capacity(), std::max(needed, mBuffer.size() + kStep)));
        return;
    }
    mBuffer.resize(std::max(mBuffer.size() * 2, needed));
}

void RecordWriter::storeUInt32(size_t offset, uint32_t v) {
    uint8_t* p = mBuffer.data() + offset;
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

void RecordWriter::beginRecord(uint32_t tag) {
    mPosition = mStart;
    mSizeSlot = 0;
    ensure(16);
    storeUInt32(mStart, tag);
    storeUInt32(mStart + 4, 0);
    storeUInt32(mStart + 8, 0);
    storeUInt32(mStart + 12, 0);
    mPosition = mStart + 16;
}

void RecordWriter::openSubrecord(uint32_t tag) {
    assert(mPosition >= mStart + 16 && "openSubrecord outside a record");
    assert(mSizeSlot == 0 && "subrecords never nest");
    ensure(8);
    storeUInt32(mPosition, tag);
    mSizeSlot = mPosition + 4;
    mPosition += 8;
}

void RecordWriter::closeSubrecord() {
    assert(mSizeSlot != 0 && "closeSubrecord without an open subrecord");
    storeUInt32(mSizeSlot, static_cast<uint32_t>(mPosition - mSizeSlot - 4));
    mSizeSlot = 0;
}

int RecordWriter::endRecord() {
    assert(mSizeSlot == 0 && "endRecord with a subrecord still open");
    storeUInt32(mStart + 4, static_cast<uint32_t>(mPosition - mStart - 16));
    mSizeSlot = 0;
    if (!mStream) {
        mStart = mPosition;
        return 0;
    }
    const size_t length = mPosition;
    const int64_t written = mStream->writeBytes(mBuffer.data(), length);
    mPosition = 0;
    if (written != static_cast<int64_t>(length)) {
        mFailed = true;
        return -1;
    }
    return 0;
}

size_t RecordWriter::takeRecords(std::vector<uint8_t>& records) {
    const size_t kept = mStart;
    const size_t room = mBuffer.size();
    mBuffer.swap(records);
    // The room the records needed is what the next ones will need too.
    mBuffer.reserve(room);
    mStart = 0;
    mPosition = 0;
    mSizeSlot = 0;
    return kept;
}

uint8_t* RecordWriter::reserve(size_t n) {
    ensure(n);
    uint8_t* p = mBuffer.data() + mPosition;
    mPosition += n;
    return p;
}

void RecordWriter::putUInt32(uint32_t v) {
    ensure(4);
    storeUInt32(mPosition, v);
    mPosition += 4;
}

void RecordWriter::putInt32(int32_t v) {
    putUInt32(static_cast<uint32_t>(v));
}

void RecordWriter::putFloat32(float v) {
    putUInt32(std::bit_cast<uint32_t>(v));
}

void RecordWriter::putUInt16(uint16_t v) {
    uint8_t* p = reserve(2);
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void RecordWriter::putInt16(int16_t v) {
    putUInt16(static_cast<uint16_t>(v));
}

void RecordWriter::putByte(uint8_t v) {
    *reserve(1) = v;
}

void RecordWriter::putBytes(const void* data, size_t n) {
    if (n > 0)
        std::memcpy(reserve(n), data, n);
}

void RecordWriter::putString(std::string_view s) {
    putBytes(s.data(), s.size());
}

void RecordWriter::putTerminatedString(std::string_view s) {
    putBytes(s.data(), s.size());
    putByte(0);
}

void RecordWriter::putFixedString(std::string_view s, size_t n) {
    const size_t count = std::min(s.size(), n);
    uint8_t* p = reserve(n);
    if (count > 0)
        std::memcpy(p, s.data(), count);
    std::memset(p + count, 0, n - count);
}

LogSink& RecordWriter::log() const {
    return *mLog;
}
