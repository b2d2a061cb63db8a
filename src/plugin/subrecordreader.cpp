#include "plugin/subrecordreader.h"

#include "plugin/tag.h"

#include <cstdio>
#include <vector>

SubrecordReader::SubrecordReader(PluginStream& stream) : mStream(stream) {}

void SubrecordReader::beginRecord(uint32_t recordSize, uint32_t recordTag) {
    mConsumed = 0;
    mRecordSize = recordSize;
    mRecordTag = recordTag;
    mStopped = false;
    mError.clear();
    mPending.reset();
}

void SubrecordReader::fail(uint64_t offset, const std::string& what) {
    mStopped = true;
    if (mError.empty()) {
        mError = "offset " + std::to_string(offset) + ": ";
        if (mRecordTag != 0)
            mError += "record " + tagText(mRecordTag) + ": ";
        mError += what;
    }
}

std::unique_ptr<Subrecord> SubrecordReader::readSubrecord() {
    if (mStopped || mConsumed >= mRecordSize)
        return nullptr;
    const uint64_t start = mStream.offset();
    const uint32_t leftInRecord = mRecordSize - mConsumed;
    if (leftInRecord < 8) {
        fail(start, std::to_string(leftInRecord) +
                        " bytes left in the record, too few for a subrecord header (8 bytes)");
        return nullptr;
    }
    uint8_t header[8];
    const int64_t got = mStream.readBytes(header, 8);
    if (got > 0) {
        mTotal += got;
        mConsumed += static_cast<uint32_t>(got);
    }
    if (got != 8) {
        fail(start, "file ends inside a subrecord header");
        return nullptr;
    }
    const uint32_t tag = static_cast<uint32_t>(header[0]) | static_cast<uint32_t>(header[1]) << 8 |
                         static_cast<uint32_t>(header[2]) << 16 |
                         static_cast<uint32_t>(header[3]) << 24;
    const uint32_t size = static_cast<uint32_t>(header[4]) | static_cast<uint32_t>(header[5]) << 8 |
                          static_cast<uint32_t>(header[6]) << 16 |
                          static_cast<uint32_t>(header[7]) << 24;
    if (size > mRecordSize - mConsumed) {
        fail(start, "subrecord " + tagText(tag) + " of " + std::to_string(size) +
                        " bytes is larger than its record (" +
                        std::to_string(mRecordSize - mConsumed) + " bytes left)");
        return nullptr;
    }
    if (size > mStream.remaining()) {
        fail(start, "subrecord " + tagText(tag) + " of " + std::to_string(size) +
                        " bytes is truncated: the file ends after " +
                        std::to_string(mStream.remaining()) + " more bytes");
        return nullptr;
    }
    std::vector<uint8_t> payload(size);
    const int64_t read = size > 0 ? mStream.readBytes(payload.data(), size) : 0;
    if (read > 0) {
        mTotal += read;
        mConsumed += static_cast<uint32_t>(read);
    }
    if (read != static_cast<int64_t>(size)) {
        fail(start, "file ends inside subrecord " + tagText(tag));
        return nullptr;
    }
    return std::make_unique<Subrecord>(tag, std::move(payload));
}

std::unique_ptr<Subrecord> SubrecordReader::takeNext() {
    if (mPending)
        return std::move(mPending);
    return readSubrecord();
}

std::unique_ptr<Subrecord> SubrecordReader::next() {
    if (mStopped)
        return nullptr;
    return takeNext();
}

std::unique_ptr<Subrecord> SubrecordReader::expect(uint32_t tag) {
    std::unique_ptr<Subrecord> s = next();
    if (s && s->tag() != tag) {
        mStream.log().infof("stag wrong order! expected %s got %s", tagText(tag).c_str(),
                            tagText(s->tag()).c_str());
        mStopped = true;
        return nullptr;
    }
    return s;
}

bool SubrecordReader::checkSize(const Subrecord& subrecord, uint32_t size) {
    if (subrecord.size() == size)
        return true;
    // The payload has been read; its header started 8 bytes before it.
    fail(mStream.offset() - subrecord.size() - 8, "subrecord " + tagText(subrecord.tag()) +
                                                      " has " + std::to_string(subrecord.size()) +
                                                      " bytes, expected " + std::to_string(size));
    return false;
}

void SubrecordReader::reportCorrupt(const Subrecord& subrecord, const std::string& what) {
    fail(mStream.offset() - subrecord.size() - 8,
         "subrecord " + tagText(subrecord.tag()) + " is corrupt: " + what);
}

std::unique_ptr<Subrecord> SubrecordReader::expect(uint32_t tag, uint32_t size) {
    std::unique_ptr<Subrecord> s = expect(tag);
    if (s && !checkSize(*s, size))
        return nullptr;
    return s;
}

std::unique_ptr<Subrecord> SubrecordReader::nextIf(uint32_t tag) {
    if (mStopped)
        return nullptr;
    if (!mPending)
        mPending = readSubrecord();
    if (mPending && mPending->tag() == tag)
        return std::move(mPending);
    return nullptr;
}

std::unique_ptr<Subrecord> SubrecordReader::nextIf(uint32_t tag, uint32_t size) {
    std::unique_ptr<Subrecord> s = nextIf(tag);
    if (s && !checkSize(*s, size))
        return nullptr;
    return s;
}

void SubrecordReader::reportUnhandled(const Subrecord& subrecord) {
    mStream.log().infof("unhandled stag: \t%s Size: %u", tagText(subrecord.tag()).c_str(),
                        subrecord.size());
}

bool SubrecordReader::skipRest() {
    mPending.reset();
    const uint32_t left = mRecordSize - mConsumed;
    const int64_t skipped = mStream.skip(left);
    if (skipped > 0) {
        mTotal += skipped;
        mConsumed += static_cast<uint32_t>(skipped);
    }
    return skipped == static_cast<int64_t>(left);
}
