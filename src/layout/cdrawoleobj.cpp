#include "layout/cdrawoleobj.h"

#include "layout/layoutarchive.h"

CDrawOleObj::CDrawOleObj(const LayoutRect& position) : CDrawObj(position) {}

// The embedded item that follows the extent in the file is not handled here:
// the layout file refuses embedded objects before it gets this far.
void CDrawOleObj::serialize(LayoutArchive& ar) {
    CDrawObj::serialize(ar);
    int32_t w = mExtent.width();
    int32_t h = mExtent.height();
    ar.int32Field(w);
    ar.int32Field(h);
    if (ar.isLoading())
        mExtent = QSize(w, h);
}

std::unique_ptr<CDrawObj> CDrawOleObj::clone() const {
    auto c = std::make_unique<CDrawOleObj>(mPosition);
    copyForClone(*c);
    c->mExtent = mExtent;
    return c;
}
