#pragma once

#include <cstdint>

// The game's numeric codes and their names. Each table gives the name of a
// known code and its own "unknown ... id!" message for any other code.

const char* attributeName(int32_t code);      ///< 0..7, else "unknown attribute id!"
const char* skillName(int32_t code);          ///< 0..26, else "unknown skill id!"
const char* specialisationName(int32_t code); ///< 0..2, else "unknown specialisation id!"
const char* spellTypeName(int32_t code);      ///< 0..5, else "unknown spelltype id!"
const char* spellRangeName(int32_t code);     ///< 0..2, else "unknown spellrange id!"
const char* bodyPartName(int32_t code);       ///< 0..26, else "unknown bipedobject id!"
const char* dialogueTypeName(int32_t code);   ///< 0..4, else "unknown dialogtype id!"
const char* spellFlagName(int32_t code);      ///< 1, 2, 4, else "unknown spdt id!"
const char* cellFlagName(int32_t code);       ///< 1, 2, 4, 64, else "unknown celldata id!"
const char* magicEffectName(int32_t code);    ///< 0..136, else "unknown effect id!"
