#pragma once

#include "layout/cdrawobj.h"

#include <QSize>

/// A shape holding an embedded document. This build has no embedding: the
/// class exists so the model is complete, but layouts holding one are
/// neither read nor written.
class CDrawOleObj : public CDrawObj {
public:
    explicit CDrawOleObj(const LayoutRect& position);

    const char* className() const override { return "CDrawOleObj"; }
    void serialize(LayoutArchive& ar) override;

    /// Natural size of the embedded object.
    QSize extent() const { return mExtent; }
    void setExtent(QSize extent) { mExtent = extent; }

    std::unique_ptr<CDrawObj> clone() const override;

private:
    QSize mExtent;
};
