// Feeds arbitrary bytes to the whole .lay reader: the compound-file container
// (libgsf) and then the layout archive in its "Contents" stream.

#include "layout/file/compoundfile.h"
#include "layout/file/layoutfile.h"
#include "layout/model/layoutdocument.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

// Allocation stacks are unwound the slow way, through GLib and libgsf, which
// keep no frame pointers, so that lsan.supp can name libgsf's frames.
extern "C" const char* __asan_default_options() {
    return "fast_unwind_on_malloc=0";
}

extern "C" const char* __lsan_default_options() {
    return "suppressions=" VEKR_LSAN_SUPPRESSIONS;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> stream;
    std::string error;
    if (!CompoundFile::readStream(data, size, LayoutFile::kStreamName, stream, error)) {
        if (error.empty())
            std::abort();
        return 0;
    }
    LayoutDocument doc;
    if (!LayoutFile::decode(stream.data(), stream.size(), doc, &error) && error.empty())
        std::abort();
    return 0;
}
