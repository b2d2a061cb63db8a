#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CDrawDoc;
class CDrawObj;

/// The .lay file: a compound file whose root stream "Contents" holds the
/// layout archive. The archive is the map name, the settings, the paper
/// colour, the shape list, the page numbers and an (always empty) list of
/// embedded items. The shape-list encoding on its own carries shapes on the
/// clipboard. Every function returns false with one line in error on
/// failure and never leaves a half-read document behind.
class LayoutFile {
public:
    static constexpr const char* kStreamName = "Contents";

    /// The layout archive of doc.
    static bool encode(const CDrawDoc& doc, std::vector<uint8_t>& bytes, std::string* error);
    /// Reads a layout archive into doc (replacing its stored contents) only
    /// when the whole archive is sound.
    static bool decode(const uint8_t* data, size_t size, CDrawDoc& doc, std::string* error);

    /// A count followed by one object reference per shape.
    static bool encodeShapes(const std::vector<const CDrawObj*>& shapes,
                             std::vector<uint8_t>& bytes, std::string* error);
    /// Reads a shape list; each shape gets doc (may be null) as its document
    /// but is not added to it.
    static bool decodeShapes(const uint8_t* data, size_t size, CDrawDoc* doc,
                             std::vector<std::unique_ptr<CDrawObj>>& shapes, std::string* error);

    /// Writes doc to path as a compound file, through a temporary file.
    static bool save(const CDrawDoc& doc, const std::string& path, std::string* error);
    /// Reads the .lay file at path into doc; error starts with the path.
    static bool load(const std::string& path, CDrawDoc& doc, std::string* error);
};
