#include "layout/file/layoutfile.h"

#include "layout/file/archivereader.h"
#include "layout/file/archivewriter.h"
#include "layout/file/compoundfile.h"
#include "layout/model/layoutdocument.h"

#include "base/logsink.h"

namespace {

void setError(std::string* error, const std::string& message) {
    if (error)
        *error = message;
}

// The document's own fields before the shape list, in file order.
void serializeHeader(LayoutArchive& ar, std::string& mapFile, LayoutSettings& s,
                     uint32_t& paperColor) {
    ar.stringField(mapFile);
    ar.int32Field(s.baseHeight);
    ar.int32Field(s.cellsX);
    ar.int32Field(s.cellsY);
    ar.int32Field(s.useMapHeightLimits);
    ar.int32Field(s.invertElevation);
    ar.uint32Field(s.maxHeightBits);
    ar.int32Field(s.showElevationLines);
    ar.int32Field(s.smoothing);
    ar.int32Field(s.keepAspectRatio);
    ar.int32Field(s.showSeaLevel);
    ar.int32Field(s.cellOriginX);
    ar.int32Field(s.cellOriginY);
    ar.stringField(s.cellName);
    ar.uint32Field(paperColor);
}

bool readShapeList(ArchiveReader& in, LayoutDocument* doc,
                   std::vector<std::unique_ptr<LayoutShape>>& shapes) {
    const uint32_t count = in.getCount();
    // Each reference takes at least two bytes: a count beyond that is a lie.
    if (!in.require(count, 2, "shape list"))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        std::unique_ptr<LayoutShape> shape = in.readShape();
        if (!shape)
            return false;
        shape->setDocument(doc);
        shapes.push_back(std::move(shape));
    }
    return in.ok();
}

} // namespace

bool LayoutFile::encode(const LayoutDocument& doc, std::vector<uint8_t>& bytes,
                        std::string* error) {
    ArchiveWriter out;
    std::string mapFile = doc.mapFile();
    LayoutSettings settings = doc.settings();
    uint32_t paperColor = doc.paperColor();
    serializeHeader(out, mapFile, settings, paperColor);
    out.putCount(static_cast<uint32_t>(doc.objects().size()));
    for (const auto& shape : doc.objects())
        out.writeObject(shape.get());
    out.putInt32(doc.pageCount());
    out.putInt32(doc.currentPage());
    out.putUInt32(0); // embedded items: none
    if (!out.ok()) {
        setError(error, out.error());
        return false;
    }
    bytes = out.bytes();
    return true;
}

bool LayoutFile::decode(const uint8_t* data, size_t size, LayoutDocument& doc, std::string* error) {
    ArchiveReader in(data, size);
    std::string mapFile;
    LayoutSettings settings;
    uint32_t paperColor = 0;
    serializeHeader(in, mapFile, settings, paperColor);

    LayoutDocument loaded;
    std::vector<std::unique_ptr<LayoutShape>> shapes;
    if (in.ok())
        readShapeList(in, &loaded, shapes);
    const int32_t pageCount = in.getInt32();
    const int32_t currentPage = in.getInt32();
    const uint32_t itemCount = in.getUInt32();
    if (in.ok() && itemCount != 0)
        in.fail("the layout lists " + std::to_string(itemCount) +
                " embedded objects, which this build cannot open");
    if (!in.ok()) {
        setError(error, in.error());
        return false;
    }

    loaded.setMapFile(mapFile);
    loaded.setSettings(settings);
    loaded.setPaperColor(paperColor);
    for (auto& shape : shapes)
        loaded.adopt(std::move(shape));
    loaded.setPageCount(pageCount);
    loaded.setCurrentPage(currentPage);
    doc.takeContents(loaded);
    return true;
}

bool LayoutFile::encodeShapes(const std::vector<const LayoutShape*>& shapes,
                              std::vector<uint8_t>& bytes, std::string* error) {
    ArchiveWriter out;
    out.putCount(static_cast<uint32_t>(shapes.size()));
    for (const LayoutShape* shape : shapes)
        out.writeObject(shape);
    if (!out.ok()) {
        setError(error, out.error());
        return false;
    }
    bytes = out.bytes();
    return true;
}

bool LayoutFile::decodeShapes(const uint8_t* data, size_t size, LayoutDocument* doc,
                              std::vector<std::unique_ptr<LayoutShape>>& shapes,
                              std::string* error) {
    ArchiveReader in(data, size);
    std::vector<std::unique_ptr<LayoutShape>> read;
    if (!readShapeList(in, doc, read)) {
        setError(error, in.error());
        return false;
    }
    shapes = std::move(read);
    return true;
}

bool LayoutFile::save(const LayoutDocument& doc, const std::string& path, std::string* error) {
    std::vector<uint8_t> archive;
    std::string message;
    if (!encode(doc, archive, &message) ||
        !CompoundFile::writeStream(path, kStreamName, archive, message)) {
        setError(error, path + ": " + message);
        return false;
    }
    return true;
}

bool LayoutFile::load(const std::string& path, LayoutDocument& doc, std::string* error) {
    std::vector<uint8_t> archive;
    std::string message;
    if (!CompoundFile::readStream(path, kStreamName, archive, message) ||
        !decode(archive.data(), archive.size(), doc, &message)) {
        setError(error, path + ": " + message);
        return false;
    }
    return true;
}

bool LayoutFile::open(const std::string& path, LayoutDocument& doc, std::string* error) {
    if (doc.logSink())
        doc.logSink()->info("CDrawDoc::OnOpenDocument");
    if (!load(path, doc, error))
        return false;
    doc.markOpened();
    return true;
}

bool LayoutFile::saveDocument(LayoutDocument& doc, const std::string& path, std::string* error) {
    if (!save(doc, path, error))
        return false;
    doc.markSaved();
    return true;
}
