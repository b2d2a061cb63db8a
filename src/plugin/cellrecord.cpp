#include "plugin/cellrecord.h"

#include "plugin/recordwriter.h"
#include "plugin/subrecordreader.h"

#include <cstdio>

namespace {

constexpr uint32_t kName = makeTag("NAME");
constexpr uint32_t kData = makeTag("DATA");
constexpr uint32_t kRegion = makeTag("RGNN");
constexpr uint32_t kReferenceBase = makeTag("NAM0");
constexpr uint32_t kScale = makeTag("XSCL");

} // namespace

void CellRecord::addReference(std::unique_ptr<ReferenceRecord> reference) {
    if (reference)
        references.push_back(std::move(reference));
}

int CellRecord::write(RecordWriter& writer) {
    writer.beginRecord(kTag);
    writer.openSubrecord(kName);
    writer.putTerminatedString(id);
    writer.closeSubrecord();
    writer.openSubrecord(kData);
    writer.putInt32(flags);
    writer.putInt32(gridX);
    writer.putInt32(gridY);
    writer.closeSubrecord();
    if (!region.empty()) {
        writer.openSubrecord(kRegion);
        writer.putTerminatedString(region);
        writer.closeSubrecord();
    }
    if (!references.empty()) {
        writer.openSubrecord(kReferenceBase);
        writer.putInt32(referenceBase);
        writer.closeSubrecord();
        int32_t number = referenceBase;
        for (const auto& reference : references) {
            reference->number = number++;
            writer.openSubrecord(ReferenceRecord::kTag);
            writer.putInt32(reference->number);
            writer.closeSubrecord();
            writer.openSubrecord(kName);
            writer.putTerminatedString(reference->objectId);
            writer.closeSubrecord();
            if (reference->scale > 0.0f) {
                writer.openSubrecord(kScale);
                writer.putFloat32(reference->scale);
                writer.closeSubrecord();
            }
            writer.openSubrecord(kData);
            writer.putFloat32(reference->positionX);
            writer.putFloat32(reference->positionY);
            writer.putFloat32(reference->positionZ);
            writer.putFloat32(reference->rotationX);
            writer.putFloat32(reference->rotationY);
            writer.putFloat32(reference->rotationZ);
            writer.closeSubrecord();
        }
    }
    return writer.endRecord();
}

int CellRecord::readCell(SubrecordReader& reader) {
    auto finish = [&]() {
        if (reader.stopped())
            return -1;
        dump();
        return 0;
    };

    auto name = reader.expect(kName);
    if (!name)
        return finish();
    id = name->terminatedString();
    auto data = reader.expect(kData, 12);
    if (!data)
        return finish();
    flags = data->int32();
    gridX = data->int32();
    gridY = data->int32();
    if (reader.exhausted())
        return finish();
    if (auto rgnn = reader.nextIf(kRegion))
        region = rgnn->terminatedString();
    if (reader.exhausted())
        return finish();
    auto base = reader.expect(kReferenceBase, 4);
    if (!base)
        return finish();
    referenceBase = base->int32();
    while (!reader.exhausted()) {
        auto frmr = reader.expect(ReferenceRecord::kTag, 4);
        if (!frmr)
            break;
        auto reference = std::make_unique<ReferenceRecord>();
        reference->number = frmr->int32();
        auto objectName = reader.expect(kName);
        if (!objectName)
            break;
        reference->objectId = objectName->terminatedString();
        if (auto xscl = reader.nextIf(kScale, 4))
            reference->scale = xscl->float32();
        auto placement = reader.expect(kData, 24);
        if (!placement)
            break;
        reference->positionX = placement->float32();
        reference->positionY = placement->float32();
        reference->positionZ = placement->float32();
        reference->rotationX = placement->float32();
        reference->rotationY = placement->float32();
        reference->rotationZ = placement->float32();
        references.push_back(std::move(reference));
    }
    return finish();
}

void CellRecord::dump() const {
    std::printf("NAME: %s\n", id.c_str());
}
