#pragma once

// Helpers shared by the plug-in record tests: write a record into memory,
// read one back, capture what a dump prints, and spell expected bytes.

#include "plugin/pluginrecord.h"
#include "plugin/pluginstream.h"
#include "plugin/recordwriter.h"
#include "plugin/subrecordreader.h"

#include "../support/capturedfile.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

/// The bytes a record's write hands to the stream.
inline Bytes writtenBytes(PluginRecord& record) {
    PluginStream stream;
    stream.openMemory();
    RecordWriter writer(stream);
    EXPECT_EQ(record.write(writer), 0);
    EXPECT_EQ(stream.writeCalls(), 1u) << "a record reaches the stream in one write";
    return stream.memory();
}

/// Expected bytes, spelled out piece by piece.
class ByteBuilder {
public:
    ByteBuilder& bytes(std::initializer_list<int> list) {
        for (int b : list)
            mBytes.push_back(static_cast<uint8_t>(b));
        return *this;
    }
    ByteBuilder& text(const std::string& s) {
        mBytes.insert(mBytes.end(), s.begin(), s.end());
        return *this;
    }
    ByteBuilder& repeat(std::initializer_list<int> list, int times) {
        for (int k = 0; k < times; ++k)
            bytes(list);
        return *this;
    }
    ByteBuilder& u32(uint32_t v) {
        return bytes({static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF),
                      static_cast<int>((v >> 16) & 0xFF), static_cast<int>(v >> 24)});
    }
    /// A subrecord header: tag and payload size.
    ByteBuilder& sub(const std::string& tag, uint32_t size) { return text(tag).u32(size); }
    /// A record header: tag, size, both flags 0.
    ByteBuilder& record(const std::string& tag, uint32_t size) {
        return text(tag).u32(size).u32(0).u32(0);
    }
    Bytes build() const { return mBytes; }

private:
    Bytes mBytes;
};

/// Runs f while capturing standard output; returns what it printed.
inline std::string capturedStdout(const std::function<void()>& f) {
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    f();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

/// Reads the single record in bytes into record: the header is taken here,
/// the subrecords by the record's read (or by read when given).
inline int readRecord(const Bytes& bytes, PluginRecord& record, std::string* printed = nullptr,
                      std::string* error = nullptr,
                      const std::function<int(SubrecordReader&)>& read = {}) {
    PluginStream stream;
    stream.openReadMemory(bytes.data(), bytes.size());
    uint8_t header[16] = {};
    EXPECT_EQ(stream.readBytes(header, 16), 16);
    const uint32_t tag =
        header[0] | header[1] << 8 | header[2] << 16 | static_cast<uint32_t>(header[3]) << 24;
    const uint32_t size =
        header[4] | header[5] << 8 | header[6] << 16 | static_cast<uint32_t>(header[7]) << 24;
    EXPECT_EQ(tag, record.tag());
    SubrecordReader reader(stream);
    reader.beginRecord(size, tag);
    int result = 0;
    const std::string out =
        capturedStdout([&] { result = read ? read(reader) : record.read(reader); });
    if (printed)
        *printed = out;
    if (error)
        *error = reader.error();
    return result;
}
