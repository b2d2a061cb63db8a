#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

/// Compound files (structured storage, the container of .lay files) with one
/// stream of interest in the root storage. Reading and writing go through
/// libgsf. This header and its source stay free of Qt: GLib's headers and
/// Qt's keyword macros do not mix.
class CompoundFile {
public:
    /// Builds a compound file in memory whose root storage holds the stream.
    static bool build(const char* streamName, const std::vector<uint8_t>& stream,
                      std::vector<uint8_t>& file, std::string& error);
    /// Reads the stream from the root storage of an in-memory compound file.
    static bool readStream(const uint8_t* file, size_t size, const char* streamName,
                           std::vector<uint8_t>& stream, std::string& error);

    /// Reads the stream from the compound file at path.
    static bool readStream(const std::string& path, const char* streamName,
                           std::vector<uint8_t>& stream, std::string& error);
    /// Writes a compound file holding the stream to path: first to a
    /// temporary file in the same folder, which is then renamed into place,
    /// so a failed write leaves any previous file as it was.
    static bool writeStream(const std::string& path, const char* streamName,
                            const std::vector<uint8_t>& stream, std::string& error);

    /// Writes bytes to path through a temporary file in the same folder.
    static bool writeFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes,
                                    std::string& error);
};
