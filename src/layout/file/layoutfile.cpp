/*
 * Turns a LayoutDocument into the layout archive and back, and ties that archive to the
 * compound-file container for paths. encode and decode share serializeHeader, whose call order is
 * the file's field order. decode reads into a scratch document and a shape vector and hands them
 * to doc through takeContents only after every check has passed. Whole documents and clipboard
 * shape lists both pass through readShapeList, which rejects any shape whose geometry exceeds
 * kLayoutCoordinateLimit. open and saveDocument wrap load and save with the document's state
 * marks.
 */
#include "layout/file/layoutfile.h"

#include "layout/file/archivereader.h"
#include "layout/file/archivewriter.h"
#include "layout/file/compoundfile.h"
#include "layout/model/boxshape.h"
#include "layout/model/layoutdocument.h"
#include "layout/model/polyshape.h"
#include "layout/model/textshape.h"

#include "base/logsink.h"

#include <cstdlib>

namespace {

// error may be null when the caller wants only the result.
void setError(std::string* error, const std::string& message) {
    if (error)
        *error = message;
}

// The document's own fields before the shape list, in file order.
void serializeHeader(LayoutArchive& ar, std::string& mapFile, LayoutSettings& s,
                     uint32_t& paperColor) {
    // Each Field call writes or fills its argument depending on the archive, so this one order
    // serves both directions.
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

// The value is widened to 64 bits first, because abs of INT32_MIN would overflow in 32 bits.
bool withinReach(int64_t v) {
    return std::llabs(v) <= kLayoutCoordinateLimit;
}

// Why a shape read cannot be kept: a coordinate (or a corner or border size)
// beyond kLayoutCoordinateLimit, which only a damaged or hostile file holds
// and which would overflow the arithmetic of drawing and editing.
std::string reachFault(const LayoutShape& shape) {
    // Returns empty when every checked value is within range. The position is checked first, then
    // only the sizes of the kind the casts find; the first value out of range decides the message,
    // with points counted from 1.
    const std::string limit = std::to_string(kLayoutCoordinateLimit);
    const LayoutRect& r = shape.position();
    for (int32_t v : {r.left, r.top, r.right, r.bottom})
        if (!withinReach(v))
            return "its position (" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " +
                   std::to_string(r.right) + ", " + std::to_string(r.bottom) + ") lies beyond " +
                   limit + " units from the page centre";
    if (const auto* poly = dynamic_cast<const PolyShape*>(&shape)) {
        for (size_t k = 0; k < poly->points().size(); ++k) {
            const QPoint p = poly->points()[k];
            if (!withinReach(p.x()) || !withinReach(p.y()))
                return "its point " + std::to_string(k + 1) + " (" + std::to_string(p.x()) + ", " +
                       std::to_string(p.y()) + ") lies beyond " + limit +
                       " units from the page centre";
        }
    }
    if (const auto* box = dynamic_cast<const BoxShape*>(&shape)) {
        const QSize corner = box->roundness();
        if (!withinReach(corner.width()) || !withinReach(corner.height()))
            return "its corner size (" + std::to_string(corner.width()) + ", " +
                   std::to_string(corner.height()) + ") is beyond " + limit + " units";
    }
    if (const auto* text = dynamic_cast<const TextShape*>(&shape)) {
        if (!withinReach(text->border()))
            return "its border of " + std::to_string(text->border()) + " is beyond " + limit +
                   " units";
    }
    return {};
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
        if (const std::string fault = reachFault(*shape); !fault.empty()) {
            in.fail("shape " + std::to_string(i + 1) + ": " + fault +
                    "; the layout is damaged and cannot be opened");
            return false;
        }
        // Shapes get doc only after passing the check, and are not added to it here.
        shape->setDocument(doc);
        shapes.push_back(std::move(shape));
    }
    // Returning in.ok() also catches a reader fault that did not produce a null shape.
    return in.ok();
}

} // namespace

bool LayoutFile::encode(const LayoutDocument& doc, std::vector<uint8_t>& bytes,
                        std::string* error) {
    ArchiveWriter out;
    // Copies are needed because serializeHeader takes references that a reader fills in.
    std::string mapFile = doc.mapFile();
    LayoutSettings settings = doc.settings();
    uint32_t paperColor = doc.paperColor();
    serializeHeader(out, mapFile, settings, paperColor);
    // The size is narrowed to uint32; putCount then picks the short or long form.
    out.putCount(static_cast<uint32_t>(doc.objects().size()));
    for (const auto& shape : doc.objects())
        out.writeObject(shape.get());
    out.putInt32(doc.pageCount());
    out.putInt32(doc.currentPage());
    // Written as zero, the only embedded-item count decode accepts.
    out.putUInt32(0); // embedded items: none
    // An embedded shape fails inside writeObject; the failure surfaces here after the whole buffer
    // is built.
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
    // The shape list is read only when the header succeeded; the reads after it still run on a
    // failed reader, but the ok() check below rejects the result.
    if (in.ok())
        readShapeList(in, &loaded, shapes);
    const int32_t pageCount = in.getInt32();
    const int32_t currentPage = in.getInt32();
    const uint32_t itemCount = in.getUInt32();
    if (in.ok() && itemCount != 0)
        in.fail("the layout lists " + std::to_string(itemCount) +
                " embedded objects, which this build cannot open");
    // A shape on a page the layout does not have could never be seen or
    // edited, yet would be exported: the file is damaged. (A page count
    // below 1 is a fault of its own, reported by whoever opens the layout.)
    for (size_t i = 0; in.ok() && pageCount >= 1 && i < shapes.size(); ++i) {
        const int32_t page = shapes[i]->page();
        if (page < 1 || page > pageCount)
            in.fail("shape " + std::to_string(i + 1) + " lies on page " + std::to_string(page) +
                    ", which the layout does not have (its pages are 1 to " +
                    std::to_string(pageCount) + "); the layout is damaged and cannot be opened");
    }
    if (!in.ok()) {
        setError(error, in.error());
        return false;
    }

    // Only here does the scratch document get the contents, so a failed decode leaves doc
    // untouched.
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

// Writes only the count and the references, the layout readShapeList expects. One writer serves
// all shapes, so a shape listed twice is written once and then as a back reference.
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
    // shapes is assigned only on success, so a failure leaves the caller's vector as it was.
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
    // message holds the failing step's text; the path is prefixed once, whether encoding or
    // writing failed.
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
    // The document may have no log sink.
    if (doc.logSink())
        doc.logSink()->detail("CDrawDoc::OnOpenDocument");
    if (!load(path, doc, error))
        return false;
    // The document is marked opened only after a successful load.
    doc.markOpened();
    return true;
}

bool LayoutFile::saveDocument(LayoutDocument& doc, const std::string& path, std::string* error) {
    if (!save(doc, path, error))
        return false;
    doc.markSaved();
    return true;
}
