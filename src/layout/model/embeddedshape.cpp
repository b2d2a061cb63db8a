#include "layout/model/embeddedshape.h"

#include "layout/model/layoutarchive.h"

EmbeddedShape::EmbeddedShape(const LayoutRect& position) : LayoutShape(position) {}

// The embedded item that follows the extent in the file is not handled here:
// the layout file refuses embedded objects before it gets this far.
void EmbeddedShape::serialize(LayoutArchive& ar) {
    LayoutShape::serialize(ar);
    int32_t w = mExtent.width();
    int32_t h = mExtent.height();
    ar.int32Field(w);
    ar.int32Field(h);
    if (ar.isLoading())
        mExtent = QSize(w, h);
}

std::unique_ptr<LayoutShape> EmbeddedShape::clone() const {
    auto c = std::make_unique<EmbeddedShape>(mPosition);
    copyForClone(*c);
    c->mExtent = mExtent;
    return c;
}
