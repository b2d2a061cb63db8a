/*
 * Maps shape kinds to the archive's class tags and back: tagOf gives the tag the writer emits,
 * createShape builds an empty shape for a tag the reader meets, and isEmbedded recognises either
 * embedded tag.
 */
#include "layout/file/archivetags.h"

#include "layout/model/boxshape.h"
#include "layout/model/polyshape.h"
#include "layout/model/textshape.h"

namespace ArchiveTags {

const char* tagOf(ShapeKind kind) {
    switch (kind) {
    case ShapeKind::Box:
        return kBox;
    case ShapeKind::Poly:
        return kPoly;
    case ShapeKind::Text:
        return kText;
    case ShapeKind::Embedded:
        break;
    }
    // Embedded, and any kind value the switch does not list, ends here with the embedded tag.
    return kEmbedded;
}

std::unique_ptr<LayoutShape> createShape(const std::string& tag) {
    if (tag == kBox)
        return std::make_unique<BoxShape>(LayoutRect());
    if (tag == kPoly)
        return std::make_unique<PolyShape>();
    if (tag == kText)
        return std::make_unique<TextShape>(LayoutRect());
    return nullptr;
}

bool isEmbedded(const std::string& tag) {
    return tag == kEmbedded || tag == kEmbeddedContainer;
}

} // namespace ArchiveTags
