/*
 * Serialises shapes into a growing byte buffer in the archive's little-endian layout. writeObject
 * is the entry for each shape: it emits a null tag, a back reference, or a class tag followed by
 * the shape's own serialize call, which comes back through the field overrides. Classes and
 * objects draw numbers from one counter, so a reader must count in the same order. Only the first
 * failure is kept; writing carries on, but ok() then reports false.
 */
#include "layout/file/archivewriter.h"

#include "layout/file/archivetags.h"

#include "layout/model/layoutshape.h"

#include <cstring>

namespace {

constexpr uint16_t kNullTag = 0x0000;
constexpr uint16_t kNewClassTag = 0xFFFF;
constexpr uint16_t kClassTag = 0x8000;
constexpr uint16_t kBigObjectTag = 0x7FFF;
constexpr uint32_t kBigClassTag = 0x80000000;

} // namespace

// Unlike the other numbers, a colour goes out most significant byte first: 0x11223344 is written
// as 11 22 33 44.
void ArchiveWriter::argbField(uint32_t& value) {
    putByte(static_cast<uint8_t>(value >> 24));
    putByte(static_cast<uint8_t>(value >> 16));
    putByte(static_cast<uint8_t>(value >> 8));
    putByte(static_cast<uint8_t>(value));
}

void ArchiveWriter::fail(const std::string& message) {
    if (mError.empty())
        mError = message;
}

void ArchiveWriter::putByte(uint8_t value) {
    mBytes.push_back(value);
}

// Low byte first: 0x1234 is written as 34 12.
void ArchiveWriter::putWord(uint16_t value) {
    putByte(static_cast<uint8_t>(value));
    putByte(static_cast<uint8_t>(value >> 8));
}

void ArchiveWriter::putInt32(int32_t value) {
    putUInt32(static_cast<uint32_t>(value));
}

void ArchiveWriter::putUInt32(uint32_t value) {
    putWord(static_cast<uint16_t>(value));
    putWord(static_cast<uint16_t>(value >> 16));
}

void ArchiveWriter::putString(const std::string& value) {
    const size_t length = value.size();
    if (length > 0xFFFFFFFFu) {
        fail("a text of " + std::to_string(length) + " characters is too long to store");
        return;
    }
    // Example: a 300-character text is written as 0xFF, then the word 300 as 2C 01, then its
    // bytes.
    if (length < 0xFF) {
        putByte(static_cast<uint8_t>(length));
    } else if (length <= 0xFFFD) {
        // 0xFFFE is not a length: it marks a wide-character string.
        putByte(0xFF);
        putWord(static_cast<uint16_t>(length));
    } else {
        putByte(0xFF);
        putWord(0xFFFF);
        putUInt32(static_cast<uint32_t>(length));
    }
    mBytes.insert(mBytes.end(), value.begin(), value.end());
}

void ArchiveWriter::putCount(uint32_t count) {
    // 0xFFFF is the escape itself, so a count of exactly 0xFFFF already takes the long form.
    if (count < 0xFFFF) {
        putWord(static_cast<uint16_t>(count));
    } else {
        putWord(0xFFFF);
        putUInt32(count);
    }
}

void ArchiveWriter::putIndex(uint32_t index) {
    // Indexes below 0x7FFF fit a word with bit 15 clear, keeping them apart from class tags;
    // larger ones take the escape word and a uint32.
    if (index < kBigObjectTag) {
        putWord(static_cast<uint16_t>(index));
    } else {
        putWord(kBigObjectTag);
        putUInt32(index);
    }
}

void ArchiveWriter::writeObject(const LayoutShape* shape) {
    if (!shape) {
        putWord(kNullTag);
        return;
    }
    if (auto found = mObjectIndex.find(shape); found != mObjectIndex.end()) {
        putIndex(found->second);
        return;
    }
    if (shape->kind() == ShapeKind::Embedded) {
        fail(std::string("the layout holds an embedded object (") + ArchiveTags::kEmbedded +
             "), which this build cannot save");
        return;
    }
    const std::string name = ArchiveTags::tagOf(shape->kind());
    // A class seen before is written as its index with bit 15 set, so class index 1 gives the word
    // 0x8001.
    if (auto found = mClassIndex.find(name); found != mClassIndex.end()) {
        const uint32_t classIndex = found->second;
        if (classIndex < kBigObjectTag) {
            putWord(static_cast<uint16_t>(kClassTag | classIndex));
        } else {
            putWord(kBigObjectTag);
            putUInt32(kBigClassTag | classIndex);
        }
    } else {
        // First use of a class writes the full name, and the class takes the next index.
        putWord(kNewClassTag);
        putWord(0); // schema
        putWord(static_cast<uint16_t>(name.size()));
        mBytes.insert(mBytes.end(), name.begin(), name.end());
        mClassIndex[name] = mNextIndex++;
    }
    // The object takes the index after its class, so the first shape of a new class gets 2 when
    // its class gets 1. It is registered before serialize, so any later writeObject of it becomes
    // a back reference.
    mObjectIndex[shape] = mNextIndex++;
    // Storing reads the fields only; the field list is shared with loading,
    // which is why serialize takes a non-const shape.
    const_cast<LayoutShape*>(shape)->serialize(*this);
}
