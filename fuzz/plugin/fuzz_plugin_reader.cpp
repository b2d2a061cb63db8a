// Feeds arbitrary bytes to the plug-in reader as if they were a file: every
// record header, subrecord size and payload comes from the fuzzer.

#include "plugin/plugindump.h"
#include "plugin/pluginstream.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace {
std::FILE* gDiscard = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Error lines go nowhere; run with -close_fd_mask=1 to silence the dumps
    // on standard output as well.
    gDiscard = std::fopen("/dev/null", "w");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PluginStream stream;
    stream.openReadMemory(data, size);
    dumpPlugin(stream, "fuzz", gDiscard ? gDiscard : stderr);
    return 0;
}
