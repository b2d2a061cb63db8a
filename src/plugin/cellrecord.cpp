/*
 * Writes and reads a CELL record with its object references. write emits NAME, DATA and an
 * optional RGNN; when there are references it adds NAM0 and then one block, sized in advance, that
 * holds every reference's subrecords, filled in little-endian order by the local put helpers and
 * numbered from referenceBase. readCell expects the same order and ends at the first missing
 * subrecord or non-finite value, keeping the references read before it. referenceBytes and
 * writesScale must stay in step with the loop in write, because it fills exactly the bytes they
 * reserve.
 */
#include "plugin/cellrecord.h"

#include "plugin/recordwriter.h"
#include "plugin/subrecordreader.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Infinite or NaN becomes 0; every other value passes through unchanged.
float finiteOrZero(float v) {
    return std::isfinite(v) ? v : 0.0f;
}

// Zero, negative, infinite and NaN scales are left out.
bool writesScale(const ReferenceRecord& reference) {
    return reference.scale > 0.0f && std::isfinite(reference.scale);
}

// Bytes of one reference's subrecords: FRMR, NAME, XSCL when written, DATA.
size_t referenceBytes(const ReferenceRecord& reference) {
    // Each subrecord is an 8-byte header (tag, size) plus its payload. For object ID "rock" with a
    // scale this is 12 + 13 + 12 + 32 = 69 bytes.
    return (8 + 4) + (8 + reference.objectId.size() + 1) + (writesScale(reference) ? 8 + 4 : 0) +
           (8 + 24);
}

// Little-endian: the low byte comes first.
uint8_t* putUInt32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
    return p + 4;
}

uint8_t* putFloat32(uint8_t* p, float v) {
    // Stores the float's bit pattern unchanged.
    return putUInt32(p, std::bit_cast<uint32_t>(v));
}

// Tag, then size, each as 32 bits; a size is cut to 32 bits.
uint8_t* putSubrecordHeader(uint8_t* p, uint32_t subrecordTag, size_t size) {
    return putUInt32(putUInt32(p, subrecordTag), static_cast<uint32_t>(size));
}

} // namespace

void CellRecord::addReference(std::unique_ptr<ReferenceRecord> reference) {
    // A null reference is ignored.
    if (reference)
        references.push_back(std::move(reference));
}

int CellRecord::write(RecordWriter& writer) {
    writer.beginRecord(kTag);
    // readCell needs NAME and then DATA first, so this order must stay.
    writer.openSubrecord(tag::NAME);
    writer.putTerminatedString(id);
    writer.closeSubrecord();
    writer.openSubrecord(tag::DATA);
    writer.putInt32(flags);
    writer.putInt32(gridX);
    writer.putInt32(gridY);
    writer.closeSubrecord();
    if (!region.empty()) {
        writer.openSubrecord(tag::RGNN);
        writer.putTerminatedString(region);
        writer.closeSubrecord();
    }
    if (!references.empty()) {
        // The count of the references that follow, as the format's other
        // writers give it.
        writer.openSubrecord(tag::NAM0);
        writer.putInt32(int32_t(references.size()));
        writer.closeSubrecord();
        // Every reference's subrecords have sizes known in advance, so the
        // whole run of them is reserved at once and filled in place.
        size_t bytes = 0;
        for (const auto& reference : references)
            bytes += referenceBytes(*reference);
        // The loop below must write exactly bytes bytes; any new subrecord needs a matching change
        // in referenceBytes.
        uint8_t* p = writer.reserve(bytes);
        int32_t number = referenceBase;
        for (const auto& reference : references) {
            // Numbers are assigned again on every write, from referenceBase upward (base 5 with
            // three references gives 5, 6, 7), replacing any numbers that were read.
            reference->number = number++;
            p = putSubrecordHeader(p, ReferenceRecord::kTag, 4);
            p = putUInt32(p, uint32_t(reference->number));
            const std::string& objectId = reference->objectId;
            p = putSubrecordHeader(p, tag::NAME, objectId.size() + 1);
            std::memcpy(p, objectId.data(), objectId.size());
            p += objectId.size();
            *p++ = 0;
            // The engines take an infinite or NaN position or rotation as
            // it is and lose the object (or the cell) with it: such a value
            // is written as 0, and such a scale is not written at all.
            if (writesScale(*reference)) {
                p = putSubrecordHeader(p, tag::XSCL, 4);
                p = putFloat32(p, reference->scale);
            }
            p = putSubrecordHeader(p, tag::DATA, 24);
            p = putFloat32(p, finiteOrZero(reference->positionX));
            p = putFloat32(p, finiteOrZero(reference->positionY));
            p = putFloat32(p, finiteOrZero(reference->positionZ));
            p = putFloat32(p, finiteOrZero(reference->rotationX));
            p = putFloat32(p, finiteOrZero(reference->rotationY));
            p = putFloat32(p, finiteOrZero(reference->rotationZ));
        }
    }
    return writer.endRecord();
}

int CellRecord::readCell(SubrecordReader& reader) {
    // Returns -1 only when the reader has stopped; a missing subrecord otherwise ends the read
    // with 0 and keeps what was read.
    auto finish = [&]() { return reader.stopped() ? -1 : 0; };

    auto name = reader.expect(tag::NAME);
    if (!name)
        return finish();
    id = name->terminatedString();
    auto data = reader.expect(tag::DATA, 12);
    if (!data)
        return finish();
    flags = data->int32();
    gridX = data->int32();
    gridY = data->int32();
    // A cell with only NAME and DATA is complete.
    if (reader.exhausted())
        return finish();
    if (auto rgnn = reader.nextIf(tag::RGNN))
        region = rgnn->terminatedString();
    if (reader.exhausted())
        return finish();
    auto count = reader.expect(tag::NAM0, 4);
    if (!count)
        return finish();
    // Kept as read, and not checked against the references that follow.
    referenceCount = count->int32();
    while (!reader.exhausted()) {
        auto frmr = reader.expect(ReferenceRecord::kTag, 4);
        if (!frmr)
            break;
        auto reference = std::make_unique<ReferenceRecord>();
        reference->number = frmr->int32();
        // The first reference's number becomes the base; later numbers are not checked to follow
        // it.
        if (references.empty())
            referenceBase = reference->number;
        auto objectName = reader.expect(tag::NAME);
        if (!objectName)
            break;
        reference->objectId = objectName->terminatedString();
        if (auto xscl = reader.nextIf(tag::XSCL, 4)) {
            reference->scale = xscl->float32();
            // A non-finite scale is reported and ends the reading, dropping this reference and all
            // after it. A zero or negative scale is kept.
            if (!std::isfinite(reference->scale)) {
                reader.reportCorrupt(*xscl, "the scale of reference " +
                                                std::to_string(reference->number) +
                                                " is not a finite number");
                break;
            }
        }
        auto placement = reader.expect(tag::DATA, 24);
        if (!placement)
            break;
        reference->positionX = placement->float32();
        reference->positionY = placement->float32();
        reference->positionZ = placement->float32();
        reference->rotationX = placement->float32();
        reference->rotationY = placement->float32();
        reference->rotationZ = placement->float32();
        const float values[] = {reference->positionX, reference->positionY, reference->positionZ,
                                reference->rotationX, reference->rotationY, reference->rotationZ};
        const char* const names[] = {"position X", "position Y", "position Z",
                                     "rotation X", "rotation Y", "rotation Z"};
        bool finite = true;
        // Only the first non-finite value is reported; the reference is then dropped and reading
        // stops.
        for (size_t k = 0; k < 6 && finite; ++k) {
            if (!std::isfinite(values[k])) {
                reader.reportCorrupt(*placement, std::string("the ") + names[k] + " of reference " +
                                                     std::to_string(reference->number) +
                                                     " is not a finite number");
                finite = false;
            }
        }
        if (!finite)
            break;
        references.push_back(std::move(reference));
    }
    return finish();
}

void CellRecord::dump(LogSink& log) const {
    // Logs the ID only.
    log.infof("NAME: %s", id.c_str());
}
