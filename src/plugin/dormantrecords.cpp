/*
 * Reads, writes and logs game setting, typed value, class and faction records. Each write emits
 * its subrecords in a fixed order, and the matching read expects them through SubrecordReader,
 * returning -1 only when the reader has stopped. The local helpers share the NAME/FNAM pair, the
 * order of CLDT's minor skills, the service bit labels used in dumps, and a clamped conversion
 * from float to a whole number.
 */
#include "plugin/dormantrecords.h"

#include "plugin/nametables.h"
#include "plugin/recordwriter.h"
#include "plugin/subrecordreader.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace {

// CLDT holds five (minor skill, major skill) pairs; the minor skill of pair p
// is kept as minor skill kMinorSlotOfPair[p]. Reading and writing both use
// this one table.
constexpr int kMinorSlotOfPair[5] = {0, 3, 4, 2, 1};

// One flag bit and its label.
struct Service {
    int32_t bit;
    const char* name;
};

const Service kBarterServices[] = {
    {0x1, "Weapons"},        {0x2, "Armor"},          {0x4, "Clothing"},        {0x8, "Books"},
    {0x10, "Ingredients"},   {0x20, "Picks"},         {0x40, "Probes"},         {0x80, "Lights"},
    {0x100, "Apparatus"},    {0x200, "Repair Items"}, {0x400, "Miscellaneous"}, {0x800, "Spells"},
    {0x1000, "Magic Items"}, {0x2000, "Potions"}};

const Service kOtherServices[] = {
    {0x4000, "Training"}, {0x8000, "Spellmaking"}, {0x10000, "Enchanting"}, {0x20000, "Repair"}};

// Joins the labels of the set bits in table order: flags 0x5 with the barter table gives "Weapons,
// Clothing". No set bits give an empty string.
template <size_t N> std::string serviceList(const Service (&services)[N], int32_t flags) {
    std::string list;
    for (const Service& s : services) {
        if (flags & s.bit) {
            if (!list.empty())
                list += ", ";
            list += s.name;
        }
    }
    return list;
}

// A float from a file may lie outside the range of the whole number it
// stands for; converting it unchecked would be undefined.
template <typename T> T clampedWhole(float value) {
    // NaN gives 0; anything else is truncated toward zero and clamped, so 3.9 gives 3 and 1e10 as
    // short gives 32767.
    if (std::isnan(value))
        return 0;
    const double v = std::trunc(static_cast<double>(value));
    if (v <= static_cast<double>(std::numeric_limits<T>::min()))
        return std::numeric_limits<T>::min();
    if (v >= static_cast<double>(std::numeric_limits<T>::max()))
        return std::numeric_limits<T>::max();
    return static_cast<T>(v);
}

// The ID (NAME) and the name players see (FNAM) that class and faction
// records start with.
void writeIdAndName(RecordWriter& writer, const std::string& id, const std::string& name) {
    writer.openSubrecord(tag::NAME);
    writer.putString(id);
    writer.closeSubrecord();
    writer.openSubrecord(tag::FNAM);
    writer.putString(name);
    writer.closeSubrecord();
}

// Reads what writeIdAndName wrote; false when either is missing.
bool readIdAndName(SubrecordReader& reader, std::string& id, std::string& name) {
    auto nameRecord = reader.expect(tag::NAME);
    if (!nameRecord)
        return false;
    // rest() takes the subrecord's remaining bytes as the string.
    id = nameRecord->rest();
    auto fnam = reader.expect(tag::FNAM);
    if (!fnam)
        return false;
    name = fnam->rest();
    return true;
}

} // namespace

// ---- game setting ----

int GameSettingRecord::write(RecordWriter& writer) {
    // Only the three value types are written; kEmpty or any other type returns -1 before a record
    // is begun.
    if (type != kInteger && type != kString && type != kFloat) {
        writer.log().info("unkown type in serialize GMST");
        return -1;
    }
    writer.beginRecord(kTag);
    writer.openSubrecord(tag::NAME);
    writer.putString(id);
    writer.closeSubrecord();
    if (type == kInteger) {
        writer.openSubrecord(tag::INTV);
        writer.putInt32(intValue);
    } else if (type == kString) {
        writer.openSubrecord(tag::STRV);
        writer.putString(stringValue);
    } else {
        writer.openSubrecord(tag::FLTV);
        writer.putFloat32(floatValue);
    }
    writer.closeSubrecord();
    return writer.endRecord();
}

int GameSettingRecord::read(SubrecordReader& reader) {
    auto name = reader.expect(tag::NAME);
    if (!name)
        return reader.stopped() ? -1 : 0;
    id = name->rest();
    // The value subrecord is optional, and without one the type is kEmpty. An unknown tag is
    // reported and leaves type unchanged.
    auto value = reader.next();
    if (!value) {
        type = kEmpty;
    } else if (value->tag() == tag::STRV) {
        type = GameSettingRecord::kString;
        stringValue = value->rest();
    } else if (value->tag() == tag::FLTV) {
        type = GameSettingRecord::kFloat;
        floatValue = value->float32();
    } else if (value->tag() == tag::INTV) {
        type = kInteger;
        intValue = value->int32();
    } else {
        reader.reportUnhandled(*value);
    }
    return reader.stopped() ? -1 : 0;
}

void GameSettingRecord::dump(LogSink& log) const {
    log.infof("ID: %s", id.c_str());
    switch (type) {
    case kInteger:
        log.infof("INTV: %d", intValue);
        break;
    case kString:
        log.infof("STRV: %s", stringValue.c_str());
        break;
    case kFloat:
        log.infof("FLTV: %.2f", floatValue);
        break;
    case kEmpty:
        log.infof("(EMPTY)");
        break;
    default:
        log.infof("UNEXPECTED TESTYPE");
        break;
    }
}

// ---- typed value ----

int TypedValueRecord::write(RecordWriter& writer) {
    writer.beginRecord(kTag);
    writer.openSubrecord(tag::NAME);
    writer.putString(id);
    writer.closeSubrecord();
    writer.openSubrecord(tag::FNAM);
    writer.putByte(static_cast<uint8_t>(type));
    writer.closeSubrecord();
    writer.openSubrecord(tag::FLTV);
    writer.putFloat32(value);
    writer.closeSubrecord();
    return writer.endRecord();
}

int TypedValueRecord::read(SubrecordReader& reader) {
    if (auto name = reader.expect(tag::NAME)) {
        id = name->rest();
        if (auto fnam = reader.expect(tag::FNAM)) {
            type = static_cast<char>(fnam->byte());
            if (auto fltv = reader.expect(tag::FLTV))
                value = fltv->float32();
        }
    }
    return reader.stopped() ? -1 : 0;
}

void TypedValueRecord::dump(LogSink& log) const {
    log.infof("ID: %s", id.c_str());
    const auto c = static_cast<unsigned char>(type);
    // A type byte that cannot be printed shows as '?'.
    log.infof("TYPE: %c", (c >= 0x20 && c < 0x7F) ? type : '?');
    // The value is always held as a float: 'f' prints it as is, 'l' and 's' print it clamped to
    // long and short, and any other type prints no value.
    if (type == 'f')
        log.infof("VALUE: %.2g", value);
    else if (type == 'l')
        log.infof("VALUE: %ld", clampedWhole<long>(value));
    else if (type == 's')
        log.infof("VALUE: %d", static_cast<int>(clampedWhole<short>(value)));
}

// ---- class ----

int ClassRecord::write(RecordWriter& writer) {
    writer.beginRecord(kTag);
    writeIdAndName(writer, id, name);
    writer.openSubrecord(tag::CLDT);
    writer.putInt32(primaryAttribute1);
    writer.putInt32(primaryAttribute2);
    writer.putInt32(specialisation);
    // Each pair is minor then major; the minor skill goes through the table, so pair 1 writes
    // minorSkills[3].
    for (int pair = 0; pair < 5; ++pair) {
        writer.putInt32(minorSkills[kMinorSlotOfPair[pair]]);
        writer.putInt32(majorSkills[pair]);
    }
    writer.putInt32(playable);
    writer.putInt32(flags);
    writer.closeSubrecord();
    if (!description.empty()) {
        writer.openSubrecord(tag::DESC);
        writer.putString(description);
        writer.closeSubrecord();
    }
    return writer.endRecord();
}

int ClassRecord::read(SubrecordReader& reader) {
    if (!readIdAndName(reader, id, name))
        return reader.stopped() ? -1 : 0;
    // CLDT is 15 int32s: three, five pairs of two, then two more, 60 bytes in all.
    auto cldt = reader.expect(tag::CLDT, 60);
    if (!cldt)
        return reader.stopped() ? -1 : 0;
    primaryAttribute1 = cldt->int32();
    primaryAttribute2 = cldt->int32();
    specialisation = cldt->int32();
    for (int pair = 0; pair < 5; ++pair) {
        // The same table as write, so reading back what write produced restores the same minor
        // skill slots.
        minorSkills[kMinorSlotOfPair[pair]] = cldt->int32();
        majorSkills[pair] = cldt->int32();
    }
    playable = cldt->int32();
    flags = cldt->int32();
    if (auto desc = reader.nextIf(tag::DESC))
        description = desc->rest();
    return reader.stopped() ? -1 : 0;
}

void ClassRecord::dump(LogSink& log) const {
    log.infof("Object Id: '%s'", id.c_str());
    log.infof("Name: %s", name.c_str());
    log.infof("Primary Attribute 1: %s", attributeName(primaryAttribute1));
    log.infof("Primary Attribute 2: %s", attributeName(primaryAttribute2));
    log.infof("Specialisation: %s", specialisationName(specialisation));
    for (int k = 0; k < 5; ++k)
        log.infof("Major Skill %d: %s", k, skillName(majorSkills[k]));
    for (int k = 0; k < 5; ++k)
        log.infof("Minor Skill %d: %s", k, skillName(minorSkills[k]));
    log.infof("Playable: %s", playable ? "yes" : "no");
    log.infof("Flags: 0x%x", static_cast<unsigned>(flags));
    if (flags & kUnknownFlags)
        log.infof("UNKNOWN FLAG ENCOUNTERED!");
    // Both lists read the same flags field as the class flags.
    log.infof("Auto Calc / Barter: %s", serviceList(kBarterServices, flags).c_str());
    log.infof("Other: %s", serviceList(kOtherServices, flags).c_str());
    log.infof("DESC: %s", description.c_str());
}

// ---- faction ----

int FactionRecord::write(RecordWriter& writer) {
    writer.beginRecord(kTag);
    writeIdAndName(writer, id, name);
    for (const std::string& rank : rankNames) {
        writer.openSubrecord(tag::RNAM);
        // Each rank is written as one RNAM at the fixed width kRankNameWidth.
        writer.putFixedString(rank, kRankNameWidth);
        writer.closeSubrecord();
    }
    writer.openSubrecord(tag::FADT);
    for (int32_t v : data)
        writer.putInt32(v);
    writer.closeSubrecord();
    // ANAM and INTV are paired by position and interleaved; when one list is longer, its extra
    // entries are written without a partner.
    const size_t reactions = std::max(reactionFactions.size(), reactionValues.size());
    for (size_t k = 0; k < reactions; ++k) {
        if (k < reactionFactions.size()) {
            writer.openSubrecord(tag::ANAM);
            writer.putString(reactionFactions[k]);
            writer.closeSubrecord();
        }
        if (k < reactionValues.size()) {
            writer.openSubrecord(tag::INTV);
            writer.putInt32(reactionValues[k]);
            writer.closeSubrecord();
        }
    }
    return writer.endRecord();
}

int FactionRecord::read(SubrecordReader& reader) {
    if (!readIdAndName(reader, id, name))
        return reader.stopped() ? -1 : 0;
    // Accepts the subrecords in any order. Lists are appended to, not cleared, and ANAM and INTV
    // are paired only by their positions in the two lists.
    while (auto s = reader.next()) {
        if (s->tag() == tag::ANAM) {
            reactionFactions.push_back(s->rest());
        } else if (s->tag() == tag::RNAM) {
            rankNames.push_back(s->fixedString());
        } else if (s->tag() == tag::FADT) {
            // A short FADT leaves the values it lacks at 0.
            for (int32_t& v : data)
                v = s->int32();
        } else if (s->tag() == tag::INTV) {
            reactionValues.push_back(s->int32());
        } else {
            // An unknown subrecord is reported and the loop moves on to the next one.
            reader.reportUnhandled(*s);
        }
    }
    return reader.stopped() ? -1 : 0;
}

void FactionRecord::dump(LogSink& log) const {
    log.infof("Object Id: '%s'", id.c_str());
    log.infof("Faction Name: '%s'", name.c_str());
    for (size_t k = 0; k < rankNames.size(); ++k)
        log.infof("Rank %zu: %s", k, rankNames[k].c_str());
    for (int k = 0; k < kDataCount; ++k)
        log.infof("Faction Data %d: %d", k, data[static_cast<size_t>(k)]);
    // Pairs reactions by position, just as write does.
    const size_t reactions = std::max(reactionFactions.size(), reactionValues.size());
    for (size_t k = 0; k < reactions; ++k) {
        if (k < reactionFactions.size())
            log.infof("Reaction (Faction): %zu: %s", k, reactionFactions[k].c_str());
        if (k < reactionValues.size())
            log.infof("Reaction (Value): %zu: %d", k, reactionValues[k]);
    }
}
