#include "plugin/pluginrecord.h"

PluginRecord::~PluginRecord() = default;

int PluginRecord::read(SubrecordReader&) {
    return 1;
}

int PluginRecord::write(RecordWriter&) {
    return 1;
}

void PluginRecord::dump(LogSink&) const {}
