#pragma once

#include "plugin/pluginstream.h"
#include "plugin/subrecord.h"

#include <cstdint>
#include <memory>
#include <string>

/// Reads the subrecords of one record at a time from a stream.
///
/// The reader is set up with beginRecord() while the stream stands at the
/// record's first subrecord. It never trusts a size field: a subrecord header
/// that does not fit in the record, a payload larger than what is left of the
/// record or of the stream, or a stream that ends early stops the reader with
/// an error message naming the file offset (see failed() and error()); after
/// that every read gives none.
class SubrecordReader {
public:
    explicit SubrecordReader(PluginStream& stream);

    /// Sets the reader up for the record whose header has just been read.
    /// recordTag only serves messages.
    void beginRecord(uint32_t recordSize, uint32_t recordTag = 0);

    /// The next subrecord; none when the record is exhausted or the reader
    /// has stopped.
    std::unique_ptr<Subrecord> next();
    /// next(), requiring the tag. A subrecord with another tag is reported as
    /// "stag wrong order! expected XXXX got YYYY" on the stream's log and
    /// discarded; the reader then stops reading this record (none from now on).
    std::unique_ptr<Subrecord> expect(uint32_t tag);
    /// expect(tag) that also requires a payload of exactly size bytes; any
    /// other size is an error (a corrupt record).
    std::unique_ptr<Subrecord> expect(uint32_t tag, uint32_t size);
    /// Looks ahead: the next subrecord when it has this tag, otherwise none
    /// and the subrecord stays for the next call. For optional subrecords in
    /// the middle of a record.
    std::unique_ptr<Subrecord> nextIf(uint32_t tag);
    /// nextIf(tag) that also requires a payload of exactly size bytes.
    std::unique_ptr<Subrecord> nextIf(uint32_t tag, uint32_t size);

    /// Logs "unhandled stag: \tXXXX Size: N" on the stream's log for a
    /// subrecord a loop does not know; the caller simply drops the subrecord.
    void reportUnhandled(const Subrecord& subrecord);

    /// Stops the reader with an error about the subrecord just taken (its
    /// size was right but a value in it cannot be what it claims to be).
    void reportCorrupt(const Subrecord& subrecord, const std::string& what);

    /// Skips whatever is left of the current record, so the stream stands at
    /// the next record header. Returns false when the stream ended first.
    bool skipRest();

    /// True when every byte of the record has been taken.
    bool exhausted() const { return !mPending && mConsumed == mRecordSize; }
    /// True after a wrong-order subrecord or an error: the record's read ends.
    bool stopped() const { return mStopped; }
    /// True after an error (the data cannot be what it claims to be).
    bool failed() const { return !mError.empty(); }
    const std::string& error() const { return mError; }

    int64_t total() const { return mTotal; }
    uint32_t consumed() const { return mConsumed; }
    uint32_t recordSize() const { return mRecordSize; }

private:
    std::unique_ptr<Subrecord> readSubrecord();
    std::unique_ptr<Subrecord> takeNext();
    bool checkSize(const Subrecord& subrecord, uint32_t size);
    void fail(uint64_t offset, const std::string& what);

    PluginStream& mStream;
    int64_t mTotal = 0;
    uint32_t mConsumed = 0;
    uint32_t mRecordSize = 0;
    uint32_t mRecordTag = 0;
    bool mStopped = false;
    std::string mError;
    std::unique_ptr<Subrecord> mPending; // looked at by nextIf, not yet taken
};
