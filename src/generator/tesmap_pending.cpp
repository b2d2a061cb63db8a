// Operations of the map generator that belong to the plug-in export and the
// preview picture. Until those land they do nothing and report failure.

#include "generator/tesmap.h"

bool tesMap::exportPlugin(const std::string&)
{
    return false;
}

void tesMap::renderPreview(float) {}

bool tesMap::savePreview(const std::string&)
{
    return false;
}

bool tesMap::applyRule(int32_t, double, double, double, double)
{
    return false;
}

int32_t tesMap::textureSquareIndex(int32_t, int32_t)
{
    return 0;
}

void* tesMap::previewBlock()
{
    return nullptr;
}

void* tesMap::previewHeader()
{
    return nullptr;
}

void tesMap::encodeHeightOffset(int32_t, int8_t& firstDelta, uint8_t& offsetByte2,
                                uint8_t& offsetByte3)
{
    firstDelta = 0;
    offsetByte2 = 0;
    offsetByte3 = 0;
}
