#include "plugin/cellrecord.h"

#include "plugin/recordwriter.h"
#include "plugin/subrecordreader.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace {

float finiteOrZero(float v) {
    return std::isfinite(v) ? v : 0.0f;
}

} // namespace

void CellRecord::addReference(std::unique_ptr<ReferenceRecord> reference) {
    if (reference)
        references.push_back(std::move(reference));
}

int CellRecord::write(RecordWriter& writer) {
    writer.beginRecord(kTag);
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
        int32_t number = referenceBase;
        for (const auto& reference : references) {
            reference->number = number++;
            writer.openSubrecord(ReferenceRecord::kTag);
            writer.putInt32(reference->number);
            writer.closeSubrecord();
            writer.openSubrecord(tag::NAME);
            writer.putTerminatedString(reference->objectId);
            writer.closeSubrecord();
            // The engines take an infinite or NaN position or rotation as
            // it is and lose the object (or the cell) with it: such a value
            // is written as 0, and such a scale is not written at all.
            if (reference->scale > 0.0f && std::isfinite(reference->scale)) {
                writer.openSubrecord(tag::XSCL);
                writer.putFloat32(reference->scale);
                writer.closeSubrecord();
            }
            writer.openSubrecord(tag::DATA);
            writer.putFloat32(finiteOrZero(reference->positionX));
            writer.putFloat32(finiteOrZero(reference->positionY));
            writer.putFloat32(finiteOrZero(reference->positionZ));
            writer.putFloat32(finiteOrZero(reference->rotationX));
            writer.putFloat32(finiteOrZero(reference->rotationY));
            writer.putFloat32(finiteOrZero(reference->rotationZ));
            writer.closeSubrecord();
        }
    }
    return writer.endRecord();
}

int CellRecord::readCell(SubrecordReader& reader) {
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
    if (reader.exhausted())
        return finish();
    if (auto rgnn = reader.nextIf(tag::RGNN))
        region = rgnn->terminatedString();
    if (reader.exhausted())
        return finish();
    auto count = reader.expect(tag::NAM0, 4);
    if (!count)
        return finish();
    referenceCount = count->int32();
    while (!reader.exhausted()) {
        auto frmr = reader.expect(ReferenceRecord::kTag, 4);
        if (!frmr)
            break;
        auto reference = std::make_unique<ReferenceRecord>();
        reference->number = frmr->int32();
        if (references.empty())
            referenceBase = reference->number;
        auto objectName = reader.expect(tag::NAME);
        if (!objectName)
            break;
        reference->objectId = objectName->terminatedString();
        if (auto xscl = reader.nextIf(tag::XSCL, 4)) {
            reference->scale = xscl->float32();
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
    log.infof("NAME: %s", id.c_str());
}
