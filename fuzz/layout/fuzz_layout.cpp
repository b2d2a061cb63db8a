// Feeds arbitrary bytes to the layout archive reader, both as a whole layout
// and as a clipboard shape list. Whatever the reader accepts must write back
// to bytes that read again to the same layout.

#include "layout/file/layoutfile.h"
#include "layout/model/layoutdocument.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LayoutDocument doc;
    std::string error;
    if (LayoutFile::decode(data, size, doc, &error)) {
        std::vector<uint8_t> first, second;
        if (!LayoutFile::encode(doc, first, &error))
            std::abort();
        LayoutDocument again;
        if (!LayoutFile::decode(first.data(), first.size(), again, &error))
            std::abort();
        if (!LayoutFile::encode(again, second, &error) || first != second)
            std::abort();
    } else if (error.empty()) {
        std::abort(); // a refusal always says why
    }

    std::vector<std::unique_ptr<LayoutShape>> shapes;
    error.clear();
    if (!LayoutFile::decodeShapes(data, size, nullptr, shapes, &error) && error.empty())
        std::abort();
    return 0;
}
