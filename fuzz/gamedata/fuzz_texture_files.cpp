// Feeds arbitrary bytes to the texture file readers: as a DDS picture, as a
// TGA picture and, written to a scratch file, as an archive whose every file
// is then read.

#include "gamedata/bsaarchive.h"
#include "gamedata/ddsimage.h"
#include "gamedata/tgaimage.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RgbaImage image;
    std::string error;
    decodeDds(data, size, image, &error);
    decodeTga(data, size, image, &error);

    static const std::filesystem::path scratch =
        std::filesystem::temp_directory_path() /
        ("vekr-fuzz-" + std::to_string(::getpid()) + ".bsa");
    std::ofstream(scratch, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
    BsaArchive archive;
    if (archive.open(scratch)) {
        std::vector<uint8_t> bytes;
        for (const BsaArchive::Entry& entry : archive.entries())
            archive.read(entry, bytes);
    }
    return 0;
}
