/*
 * Writes, reads and prints LTEX records, and writes a whole land texture list from parallel name
 * and file vectors. read nests each subrecord under the success of the previous one, so a missing
 * NAME leaves index and textureFile untouched and a missing INTV leaves textureFile untouched.
 */
#include "plugin/landtexturerecord.h"

#include "plugin/recordwriter.h"
#include "plugin/subrecordreader.h"

#include <cstdio>

int LandTextureRecord::write(RecordWriter& writer) {
    writer.beginRecord(kTag);
    writer.openSubrecord(tag::NAME);
    writer.putTerminatedString(id);
    writer.closeSubrecord();
    writer.openSubrecord(tag::INTV);
    writer.putInt32(index);
    writer.closeSubrecord();
    writer.openSubrecord(tag::DATA);
    writer.putTerminatedString(textureFile);
    writer.closeSubrecord();
    return writer.endRecord();
}

int LandTextureRecord::read(SubrecordReader& reader) {
    if (auto name = reader.expect(tag::NAME)) {
        id = name->terminatedString();
        if (auto intv = reader.expect(tag::INTV, 4)) {
            index = intv->int32();
            if (auto file = reader.expect(tag::DATA))
                textureFile = file->terminatedString();
        }
    }
    return reader.stopped() ? -1 : 0;
}

void LandTextureRecord::dump(LogSink& log) const {
    log.infof("ID: %s", id.c_str());
    log.infof("VALUE: %d", index);
    log.infof("FILE: %s", textureFile.c_str());
}

int writeLandTextureList(RecordWriter& writer, const std::vector<std::string>& names,
                         const std::vector<std::string>& files, LogSink& log) {
    log.detailf("LTEXLIST SIZE %d", static_cast<int>(names.size()));
    int result = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        LandTextureRecord record;
        record.id = names[i];
        // Numbering follows list position: the third name (i = 2) gets index 18, and a land record
        // shows it with VTEX entry 19.
        record.index = LandTextureRecord::indexOf(static_cast<int32_t>(i));
        if (i < files.size())
            record.textureFile = files[i];
        log.detailf("LTEX %s : %s", record.id.c_str(), record.textureFile.c_str());
        // A failing record does not stop the loop; the later records are still written, and only
        // the return value shows the failure.
        if (record.write(writer) != 0)
            result = -1;
    }
    return result;
}
