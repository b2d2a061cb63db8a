#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class LayoutDocument;
class LayoutShape;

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
    static bool encode(const LayoutDocument& doc, std::vector<uint8_t>& bytes, std::string* error);
    /// Reads a layout archive into doc (replacing its stored contents) only
    /// when the whole archive is sound.
    static bool decode(const uint8_t* data, size_t size, LayoutDocument& doc, std::string* error);

    /// A count followed by one object reference per shape.
    static bool encodeShapes(const std::vector<const LayoutShape*>& shapes,
                             std::vector<uint8_t>& bytes, std::string* error);
    /// Reads a shape list; each shape gets doc (may be null) as its document
    /// but is not added to it.
    static bool decodeShapes(const uint8_t* data, size_t size, LayoutDocument* doc,
                             std::vector<std::unique_ptr<LayoutShape>>& shapes, std::string* error);

    /// Writes doc to path as a compound file, through a temporary file.
    static bool save(const LayoutDocument& doc, const std::string& path, std::string* error);
    /// Reads the .lay file at path into doc; error starts with the path.
    static bool load(const std::string& path, LayoutDocument& doc, std::string* error);

    /// load() as the open command does it: logs "CDrawDoc::OnOpenDocument"
    /// to the document's log first and marks the document unmodified after.
    static bool open(const std::string& path, LayoutDocument& doc, std::string* error);
    /// save() as the save command does it: on success the document's
    /// history is emptied and it is marked unmodified.
    static bool saveDocument(LayoutDocument& doc, const std::string& path, std::string* error);
};
