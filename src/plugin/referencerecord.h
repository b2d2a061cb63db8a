#pragma once

#include "plugin/pluginrecord.h"
#include "plugin/tag.h"

#include <cstdint>
#include <string>

/// One object placed in a cell. A reference is never written on its own: its
/// cell writes its subrecords (FRMR, NAME, XSCL, DATA) inside the cell record.
class ReferenceRecord : public PluginRecord {
public:
    static constexpr uint32_t kTag = tag::FRMR;

    ReferenceRecord() : PluginRecord(kTag) {}

    int32_t number = 0;   ///< set by the cell's write
    std::string objectId; ///< ID of the static it places
    float positionX = 0.0f;
    float positionY = 0.0f;
    float positionZ = 0.0f;
    float rotationX = 0.0f; ///< radians
    float rotationY = 0.0f;
    float rotationZ = 0.0f;
    float scale = 0.0f; ///< not written when 0 or below
};
