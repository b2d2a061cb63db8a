// Feeds arbitrary bytes to the plug-in reader as if they were a file: every
// record header, subrecord size and payload comes from the fuzzer.

#include "plugin/plugindump.h"
#include "plugin/pluginstream.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The dump and its error lines go nowhere.
    PluginStream stream;
    stream.setLogSink(nullLogSink());
    stream.openReadMemory(data, size);
    dumpPlugin(stream, "fuzz", nullLogSink());
    return 0;
}
