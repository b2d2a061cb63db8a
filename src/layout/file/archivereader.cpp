/*
 * Decodes a little-endian layout archive from a byte buffer into shapes. readShape reads a tag
 * that either defines a class (schema, name) or refers to one defined earlier, builds the shape
 * and lets it read its own fields through the reader's field methods. The fixed-size reads go
 * through take, fail keeps only the first message, and once a fault is recorded every later read
 * returns zero or empty. mTable numbers classes and objects in one shared sequence.
 */
#include "layout/file/archivereader.h"

#include "layout/file/archivetags.h"

namespace {

// A tag of this value starts a class definition; kClassTag marks a 16-bit class reference,
// kBigObjectTag says a 32-bit reference follows, and kBigClassTag is the class bit in that 32-bit
// form.
constexpr uint16_t kNewClassTag = 0xFFFF;
constexpr uint16_t kClassTag = 0x8000;
constexpr uint16_t kBigObjectTag = 0x7FFF;
constexpr uint32_t kBigClassTag = 0x80000000;

// A class name from the file as it may appear in a one-line message: bytes
// outside printable ASCII become \xNN.
std::string printable(const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        // The backslash is escaped too, so a literal backslash can't be mistaken for an escape;
        // byte 0xC3 becomes \xC3 (high nibble 12 gives C, low nibble gives 3).
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out;
}

} // namespace

ArchiveReader::ArchiveReader(const uint8_t* data, size_t size) : mData(data), mSize(size) {
    // Entry 0 is reserved, so real indices start at 1 and a reference of 0 means null.
    mTable.emplace_back(); // index 0: null
}

void ArchiveReader::fail(const std::string& message) {
    // Only the first fault is kept; the zero results it causes can trigger later failures, and
    // those must not replace the real cause.
    if (mError.empty())
        mError = "offset " + std::to_string(mPos) + ": " + message;
}

bool ArchiveReader::take(size_t n, const char* what) {
    if (!ok())
        return false;
    if (n > remaining()) {
        fail(std::string("the layout ends inside ") + what);
        return false;
    }
    return true;
}

bool ArchiveReader::require(uint64_t count, uint64_t itemSize, const char* what) {
    if (!ok())
        return false;
    // Dividing instead of multiplying avoids overflow; with 1000 items of 4 bytes and 100 bytes
    // left, 1000 > 25 fails. An itemSize of 0 is never rejected.
    if (itemSize != 0 && count > remaining() / itemSize) {
        fail(std::string(what) + ": " + std::to_string(count) + " of " + std::to_string(itemSize) +
             " bytes each announced, only " + std::to_string(remaining()) + " bytes left");
        return false;
    }
    return true;
}

uint8_t ArchiveReader::getByte() {
    if (!take(1, "a byte"))
        return 0;
    return mData[mPos++];
}

uint16_t ArchiveReader::getWord() {
    if (!take(2, "a word"))
        return 0;
    // Little-endian: bytes 0x34 0x12 give 0x1234.
    const uint16_t v = static_cast<uint16_t>(mData[mPos] | (mData[mPos + 1] << 8));
    mPos += 2;
    return v;
}

uint32_t ArchiveReader::getUInt32() {
    if (!take(4, "a 32-bit number"))
        return 0;
    const uint32_t v = uint32_t(mData[mPos]) | (uint32_t(mData[mPos + 1]) << 8) |
                       (uint32_t(mData[mPos + 2]) << 16) | (uint32_t(mData[mPos + 3]) << 24);
    mPos += 4;
    return v;
}

int32_t ArchiveReader::getInt32() {
    return static_cast<int32_t>(getUInt32());
}

void ArchiveReader::argbField(uint32_t& value) {
    if (!take(4, "a colour")) {
        value = 0;
        return;
    }
    // Colours are stored high byte first, unlike the other numbers.
    value = (uint32_t(mData[mPos]) << 24) | (uint32_t(mData[mPos + 1]) << 16) |
            (uint32_t(mData[mPos + 2]) << 8) | uint32_t(mData[mPos + 3]);
    mPos += 4;
}

std::string ArchiveReader::getString() {
    const size_t start = mPos;
    // The length widens in steps: a byte of 0xFF means a word follows, and a word of 0xFFFF means
    // a 32-bit length follows; 0xFFFE marks wide text and is refused. Errors name the string's
    // start rather than the current position.
    uint64_t length = getByte();
    if (length == 0xFF) {
        length = getWord();
        if (length == 0xFFFE) {
            if (ok())
                mError = "offset " + std::to_string(start) +
                         ": wide-character text, which layouts never hold";
            return {};
        }
        if (length == 0xFFFF)
            length = getUInt32();
    }
    if (!ok())
        return {};
    if (length > remaining()) {
        mError = "offset " + std::to_string(start) + ": text of " + std::to_string(length) +
                 " characters runs past the end (" + std::to_string(remaining()) + " bytes left)";
        return {};
    }
    std::string s(reinterpret_cast<const char*>(mData + mPos), static_cast<size_t>(length));
    mPos += static_cast<size_t>(length);
    return s;
}

uint32_t ArchiveReader::getCount() {
    const uint16_t w = getWord();
    // A word of 0xFFFF means the real count follows as 32 bits.
    if (w != 0xFFFF)
        return w;
    return getUInt32();
}

std::unique_ptr<LayoutShape> ArchiveReader::readShape() {
    if (!ok())
        return nullptr;
    const size_t start = mPos;
    // Reports the offset of the shape's tag and yields null, without overwriting an earlier fault.
    auto failAt = [&](const std::string& message) {
        if (ok())
            mError = "offset " + std::to_string(start) + ": " + message;
        return nullptr;
    };

    const uint16_t tag = getWord();
    if (!ok())
        return nullptr;
    std::string className;
    if (tag == kNewClassTag) {
        const uint16_t schema = getWord();
        const uint16_t nameLength = getWord();
        if (!take(nameLength, "a class name"))
            return nullptr;
        className.assign(reinterpret_cast<const char*>(mData + mPos), nameLength);
        mPos += nameLength;
        if (ArchiveTags::isEmbedded(className))
            return failAt("the layout holds an embedded object (" + className +
                          "), which this build cannot open");
        // The created shape is discarded; this only tests that the name is known.
        if (!ArchiveTags::createShape(className))
            return failAt("unknown class \"" + printable(className) + "\"");
        if (schema != 0)
            return failAt("class " + className + " has schema " + std::to_string(schema) +
                          "; only schema 0 is known");
        mTable.push_back(Entry{true, className});
    } else {
        uint32_t ref = 0;
        if (tag == kBigObjectTag) {
            ref = getUInt32();
            if (!ok())
                return nullptr;
        } else {
            // Moves the 0x8000 class bit up to 0x80000000; tag 0x8001 becomes class reference 1.
            ref = (uint32_t(tag & kClassTag) << 16) | (tag & ~kClassTag);
        }
        if (ref == 0)
            return failAt("a shape in the list is missing (null reference)");
        // Any reference to an object is refused, since each object either lies ahead or was
        // already read.
        if (!(ref & kBigClassTag)) {
            if (ref >= mTable.size())
                return failAt("reference to object " + std::to_string(ref) +
                              ", which has not been read");
            return failAt("object " + std::to_string(ref) +
                          " appears twice; a shape can be listed only once");
        }
        const uint32_t classIndex = ref & ~kBigClassTag;
        if (classIndex == 0 || classIndex >= mTable.size())
            return failAt("reference to class " + std::to_string(classIndex) +
                          ", which has not been read");
        if (!mTable[classIndex].isClass)
            return failAt("index " + std::to_string(classIndex) + " is an object, not a class");
        className = mTable[classIndex].className;
    }

    std::unique_ptr<LayoutShape> shape = ArchiveTags::createShape(className);
    // The new object takes an index even though nothing may refer to it, so classes defined later
    // get the numbers that the shared count gives them.
    mTable.push_back(Entry{false, {}});
    shape->serialize(*this);
    if (!ok())
        return nullptr;
    return shape;
}
