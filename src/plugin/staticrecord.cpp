#include "plugin/staticrecord.h"

#include "plugin/recordwriter.h"
#include "plugin/subrecordreader.h"

#include <cstdio>

namespace {

constexpr uint32_t kName = makeTag("NAME");
constexpr uint32_t kModel = makeTag("MODL");

} // namespace

int StaticRecord::write(RecordWriter& writer) {
    writer.beginRecord(kTag);
    writer.openSubrecord(kName);
    writer.putTerminatedString(id);
    writer.closeSubrecord();
    writer.openSubrecord(kModel);
    writer.putTerminatedString(model);
    writer.closeSubrecord();
    return writer.endRecord();
}

int StaticRecord::read(SubrecordReader& reader) {
    if (auto name = reader.expect(kName)) {
        id = name->terminatedString();
        if (auto modl = reader.expect(kModel))
            model = modl->terminatedString();
    }
    if (reader.stopped())
        return -1;
    dump();
    return 0;
}

void StaticRecord::dump() const {
    std::printf("ID: %s\nMODEL: %s\n", id.c_str(), model.c_str());
}

int writeStaticList(RecordWriter& writer, const std::vector<std::string>& names,
                    const std::vector<std::string>& models) {
    std::printf("STATLIST SIZE %d\n", static_cast<int>(names.size()));
    int result = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        StaticRecord record;
        record.id = names[i];
        if (i < models.size())
            record.model = models[i];
        std::printf("STAT %s : %s\n", record.id.c_str(), record.model.c_str());
        if (record.write(writer) != 0)
            result = -1;
    }
    return result;
}
