#include "plugin/staticrecord.h"

#include "plugin/recordwriter.h"
#include "plugin/subrecordreader.h"

#include <cstdio>

int StaticRecord::write(RecordWriter& writer) {
    writer.beginRecord(kTag);
    writer.openSubrecord(tag::NAME);
    writer.putTerminatedString(id);
    writer.closeSubrecord();
    writer.openSubrecord(tag::MODL);
    writer.putTerminatedString(model);
    writer.closeSubrecord();
    return writer.endRecord();
}

int StaticRecord::read(SubrecordReader& reader) {
    if (auto name = reader.expect(tag::NAME)) {
        id = name->terminatedString();
        if (auto modl = reader.expect(tag::MODL))
            model = modl->terminatedString();
    }
    return reader.stopped() ? -1 : 0;
}

void StaticRecord::dump(LogSink& log) const {
    log.infof("ID: %s", id.c_str());
    log.infof("MODEL: %s", model.c_str());
}

int writeStaticList(RecordWriter& writer, const std::vector<std::string>& names,
                    const std::vector<std::string>& models, LogSink& log) {
    log.detailf("STATLIST SIZE %d", static_cast<int>(names.size()));
    int result = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        StaticRecord record;
        record.id = names[i];
        if (i < models.size())
            record.model = models[i];
        log.detailf("STAT %s : %s", record.id.c_str(), record.model.c_str());
        if (record.write(writer) != 0)
            result = -1;
    }
    return result;
}
