#include "plugin/nametables.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct NameCase {
    const char* (*table)(int32_t);
    int32_t code;
    const char* name;
};

const NameCase kNameCases[] = {
    {attributeName, 0, "Strenght"},
    {attributeName, 7, "Luck"},
    {attributeName, 8, "unknown attribute id!"},
    {attributeName, -1, "unknown attribute id!"},
    {skillName, 0, "Block"},
    {skillName, 25, "Speechscraft"},
    {skillName, 26, "Hand-to-Hand"},
    {skillName, 27, "unknown skill id!"},
    {specialisationName, 2, "Stealth"},
    {specialisationName, 3, "unknown specialisation id!"},
    {spellTypeName, 5, "Powers"},
    {spellTypeName, 6, "unknown spelltype id!"},
    {spellRangeName, 2, "target"},
    {spellRangeName, 3, "unknown spellrange id!"},
    {bodyPartName, 26, "Tail"},
    {bodyPartName, 27, "unknown bipedobject id!"},
    {dialogueTypeName, 3, "Persuation"},
    {dialogueTypeName, 5, "unknown dialogtype id!"},
    {spellFlagName, 4, "Always Succeeds"},
    {spellFlagName, 3, "unknown spdt id!"},
    {cellFlagName, 2, "Has Water"},
    {cellFlagName, 64, "colorized"},
    {cellFlagName, 3, "unknown celldata id!"},
    {cellFlagName, 0, "unknown celldata id!"},
    {magicEffectName, 0, "Water Breathing"},
    {magicEffectName, 126, "EXTRA SPELL"},
    {magicEffectName, 136, "Stunted Magicka"},
    {magicEffectName, 137, "unknown effect id!"},
    {magicEffectName, -5, "unknown effect id!"},
};

TEST(NameTables, codesGiveTheirNamesAndOthersTheirMessage) {
    for (const NameCase& c : kNameCases)
        EXPECT_STREQ(c.table(c.code), c.name) << c.code;
}

} // namespace
