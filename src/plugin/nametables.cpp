#include "plugin/nametables.h"

#include <iterator>

namespace {

template <size_t N>
const char* lookup(const char* const (&names)[N], int32_t code, const char* unknown) {
    if (code < 0 || static_cast<size_t>(code) >= N)
        return unknown;
    return names[code];
}

struct FlagName {
    int32_t code;
    const char* name;
};

template <size_t N>
const char* lookupFlag(const FlagName (&names)[N], int32_t code, const char* unknown) {
    for (const FlagName& f : names) {
        if (f.code == code)
            return f.name;
    }
    return unknown;
}

// The spellings ("Strenght", "Speechscraft", "Persuation") are the texts
// users of these tables already know; keep them as they are.
const char* const kAttributes[] = {"Strenght", "Intelligence", "Willpower",   "Agility",
                                   "Speed",    "Endurance",    "Personality", "Luck"};

const char* const kSkills[] = {
    "Block",      "Armorer",      "Medium Armor", "Heavy Armor", "Blunt Weapon", "Long Blade",
    "Axe",        "Spear",        "Athletics",    "Enchant",     "Destruction",  "Alteration",
    "Illusion",   "Conjuration",  "Mysticism",    "Restoration", "Alchemy",      "Unarmored",
    "Security",   "Sneak",        "Acrobatics",   "Light Armor", "Short Blade",  "Marksman",
    "Mercantile", "Speechscraft", "Hand-to-Hand"};

const char* const kSpecialisations[] = {"Combat", "Magic", "Stealth"};

const char* const kSpellTypes[] = {"Spell",   "Abilities", "Blight Disease",
                                   "Disease", "Curse",     "Powers"};

const char* const kSpellRanges[] = {"self", "touch", "target"};

const char* const kBodyParts[] = {"Head",
                                  "Hair",
                                  "Neck",
                                  "Chest",
                                  "Groin",
                                  "Skirt",
                                  "Right Hand",
                                  "Left Hand",
                                  "Right Wrist",
                                  "Left Wrist",
                                  "Shield",
                                  "Right Forearm",
                                  "Left Forearm",
                                  "Right Upper Arm",
                                  "Left Upper Arm",
                                  "Right Foot",
                                  "Left Foot",
                                  "Right Ankle",
                                  "Left Ankle",
                                  "Right Knee",
                                  "Left Knee",
                                  "Right Upper Leg",
                                  "Left Upper Leg",
                                  "Right Pauldron",
                                  "Left Pauldron",
                                  "Weapon",
                                  "Tail"};

const char* const kDialogueTypes[] = {"Topic", "Voice", "Greeting", "Persuation", "Journal"};

const FlagName kSpellFlags[] = {
    {1, "Auto Calculate"}, {2, "PC Start Spell"}, {4, "Always Succeeds"}};

const FlagName kCellFlags[] = {
    {1, "Interior"}, {2, "Has Water"}, {4, "Illegal to sleep"}, {64, "colorized"}};

const char* const kMagicEffects[] = {"Water Breathing",
                                     "Swift Swim",
                                     "Water Walking",
                                     "Shield",
                                     "Fire Shield",
                                     "Lightning Shield",
                                     "Frost Shield",
                                     "Burden",
                                     "Feather",
                                     "Jump",
                                     "Levitate",
                                     "SlowFall",
                                     "Lock",
                                     "Open",
                                     "Fire Damage",
                                     "Shock Damage",
                                     "Frost Damage",
                                     "Drain Attribute",
                                     "Drain Health",
                                     "Drain Magicka",
                                     "Drain Fatigue",
                                     "Drain Skill",
                                     "Damage Attribute",
                                     "Damage Health",
                                     "Damage Magicka",
                                     "Damage Fatigue",
                                     "Damage Skill",
                                     "Poison",
                                     "Weakness to Fire",
                                     "Weakness to Frost",
                                     "Weakness to Shock",
                                     "Weakness to Magicka",
                                     "Weakness to Common Disease",
                                     "Weakness to Blight Disease",
                                     "Weakness to Corprus Disease",
                                     "Weakness to Poison",
                                     "Weakness to Normal Weapons",
                                     "Disintegrate Weapon",
                                     "Disintegrate Armor",
                                     "Invisibility",
                                     "Chameleon",
                                     "Light",
                                     "Sanctuary",
                                     "Night Eye",
                                     "Charm",
                                     "Paralyze",
                                     "Silence",
                                     "Blind",
                                     "Sound",
                                     "Calm Humanoid",
                                     "Calm Creature",
                                     "Frenzy Humanoid",
                                     "Frenzy Creature",
                                     "Demoralize Humanoid",
                                     "Demoralize Creature",
                                     "Rally Humanoid",
                                     "Rally Creature",
                                     "Dispel",
                                     "Soultrap",
                                     "Telekinesis",
                                     "Mark",
                                     "Recall",
                                     "Divine Intervention",
                                     "Almsivi Intervention",
                                     "Detect Animal",
                                     "Detect Enchantment",
                                     "Detect Key",
                                     "Spell Absorption",
                                     "Reflect",
                                     "Cure Common Disease",
                                     "Cure Blight Disease",
                                     "Cure Corprus Disease",
                                     "Cure Poison",
                                     "Cure Paralyzation",
                                     "Restore Attribute",
                                     "Restore Health",
                                     "Restore Magicka",
                                     "Restore Fatigue",
                                     "Restore Skill",
                                     "Fortify Attribute",
                                     "Fortify Health",
                                     "Fortify Magicka",
                                     "Fortify Fatigue",
                                     "Fortify Skill",
                                     "Fortify Maximum Magicka",
                                     "Absorb Attribute",
                                     "Absorb Health",
                                     "Absorb Magicka",
                                     "Absorb Fatigue",
                                     "Absorb Skill",
                                     "Resist Fire",
                                     "Resist Frost",
                                     "Resist Shock",
                                     "Resist Magicka",
                                     "Resist Common Disease",
                                     "Resist Blight Disease",
                                     "Resist Corprus Disease",
                                     "Resist Poison",
                                     "Resist Normal Weapons",
                                     "Resist Paralysis",
                                     "Remove Curse",
                                     "Turn Undead",
                                     "Summon Scamp",
                                     "Summon Clannfear",
                                     "Summon Daedroth",
                                     "Summon Dremora",
                                     "Summon Ancestral Ghost",
                                     "Summon Skeletal Minion",
                                     "Summon Bonewalker",
                                     "Summon Greater Bonewalker",
                                     "Summon Bonelord",
                                     "Summon Winged Twilight",
                                     "Summon Hunger",
                                     "Summon Golden Saint",
                                     "Summon Flame Atronach",
                                     "Summon Frost Atronach",
                                     "Summon Storm Atronach",
                                     "Fortify Attack",
                                     "Command Creature",
                                     "Command Humanoid",
                                     "Bound Dagger",
                                     "Bound Longsword",
                                     "Bound Mace",
                                     "Bound Battle Axe",
                                     "Bound Spear",
                                     "Bound Longbow",
                                     "EXTRA SPELL",
                                     "Bound Cuirass",
                                     "Bound Helm",
                                     "Bound Boots",
                                     "Bound Shield",
                                     "Bound Gloves",
                                     "Corprus",
                                     "Vampirism",
                                     "Summon Centurion Sphere",
                                     "Sun Damage",
                                     "Stunted Magicka"};

static_assert(std::size(kSkills) == 27);
static_assert(std::size(kBodyParts) == 27);
static_assert(std::size(kMagicEffects) == 137);

} // namespace

const char* attributeName(int32_t code) {
    return lookup(kAttributes, code, "unknown attribute id!");
}

const char* skillName(int32_t code) {
    return lookup(kSkills, code, "unknown skill id!");
}

const char* specialisationName(int32_t code) {
    return lookup(kSpecialisations, code, "unknown specialisation id!");
}

const char* spellTypeName(int32_t code) {
    return lookup(kSpellTypes, code, "unknown spelltype id!");
}

const char* spellRangeName(int32_t code) {
    return lookup(kSpellRanges, code, "unknown spellrange id!");
}

const char* bodyPartName(int32_t code) {
    return lookup(kBodyParts, code, "unknown bipedobject id!");
}

const char* dialogueTypeName(int32_t code) {
    return lookup(kDialogueTypes, code, "unknown dialogtype id!");
}

const char* spellFlagName(int32_t code) {
    return lookupFlag(kSpellFlags, code, "unknown spdt id!");
}

const char* cellFlagName(int32_t code) {
    return lookupFlag(kCellFlags, code, "unknown celldata id!");
}

const char* magicEffectName(int32_t code) {
    return lookup(kMagicEffects, code, "unknown effect id!");
}
