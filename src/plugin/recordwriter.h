#pragma once

#include "base/logsink.h"
#include "plugin/pluginstream.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

/// Builds one record at a time in memory and appends it to a stream.
///
/// Record code stays straight-line: beginRecord, then per subrecord
/// openSubrecord, the put operations and closeSubrecord, then endRecord.
/// Sizes are never computed in advance: a subrecord's size is patched when it
/// closes and the record's when it ends, so a payload's size is exactly what
/// its puts stored. Only then does the record leave memory, in one write.
///
/// Layout of what is built (all values little-endian):
///   record header: tag, size (bytes after the header), Flags1 = 0, Flags2 = 0
///   subrecord:     tag, size (payload bytes), payload
///
/// The buffer belongs to the writer. It starts at initialCapacity bytes and
/// doubles whenever a record needs more, and is kept for the next record, so
/// a long run of records allocates nothing once the largest has been seen.
///
/// A writer made without a stream keeps its records instead: each ends where
/// the next begins, in the buffer, until takeRecords() hands them over
/// without copying them.
class RecordWriter {
public:
    static constexpr size_t kInitialCapacity = 64 * 1024;

    /// The writer does not own the stream.
    explicit RecordWriter(PluginStream& stream, size_t initialCapacity = kInitialCapacity);
    /// A writer that keeps its records; it logs to log, which must outlive it.
    explicit RecordWriter(LogSink& log, size_t initialCapacity = kInitialCapacity);

    /// Starts a record; discards whatever an unfinished record had built.
    void beginRecord(uint32_t tag);
    /// Starts a subrecord. At most one subrecord is open at a time.
    void openSubrecord(uint32_t tag);
    /// Patches the open subrecord's size.
    void closeSubrecord();
    /// Patches the record's size and hands the record to the stream in one
    /// write. Returns 0, or -1 when the stream took fewer bytes than the
    /// record holds (the file is then truncated; see failed()).
    int endRecord();

    void putInt32(int32_t v);
    void putUInt32(uint32_t v);
    void putFloat32(float v);
    void putInt16(int16_t v);
    void putUInt16(uint16_t v);
    void putByte(uint8_t v);
    void putBytes(const void* data, size_t n);
    /// Bare form: the characters only.
    void putString(std::string_view s);
    /// Terminated form: the characters and one zero byte.
    void putTerminatedString(std::string_view s);
    /// Fixed width n: the first n characters, then zero bytes up to n. A
    /// string of n characters or more gets no terminator.
    void putFixedString(std::string_view s, size_t n);
    /// Advances by n bytes and returns where they start, for payloads that
    /// are faster filled in place. The pointer is valid until the next put.
    uint8_t* reserve(size_t n);

    /// Bytes of the current record built so far; 0 while idle.
    size_t position() const { return mPosition - mStart; }
    /// Bytes of the records a writer without a stream has kept so far.
    size_t keptSize() const { return mStart; }
    /// Hands over the kept records: afterwards the first keptSize() bytes of
    /// records (as it was before the call) hold them, and its size may be
    /// larger. The writer goes on with records' earlier contents as its
    /// buffer, dropped but for its room, so that buffers handed back and
    /// forth are grown once. Returns the kept records' size.
    size_t takeRecords(std::vector<uint8_t>& records);
    /// The log of the stream written to.
    LogSink& log() const;
    /// True once any record failed to reach the stream in full.
    bool failed() const { return mFailed; }

private:
    void ensure(size_t n);
    void storeUInt32(size_t offset, uint32_t v);

    PluginStream* mStream; // null for a writer that keeps its records
    LogSink* mLog;
    std::vector<uint8_t> mBuffer;
    size_t mStart = 0;    // where the current record starts: the kept records' size
    size_t mPosition = 0; // where the next put goes
    size_t mSizeSlot = 0; // offset of the open subrecord's size field; 0 when none
    bool mFailed = false;
};
