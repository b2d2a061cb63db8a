#pragma once

#include "layout/model/layoutshape.h"

#include <QSize>

/// A shape holding an embedded document. This build has no embedding: the
/// class exists so the model is complete, but layouts holding one are
/// neither read nor written.
class EmbeddedShape : public LayoutShape {
public:
    explicit EmbeddedShape(const LayoutRect& position);

    ShapeKind kind() const override { return ShapeKind::Embedded; }
    void serialize(LayoutArchive& ar) override;

    /// Natural size of the embedded object.
    QSize extent() const { return mExtent; }
    void setExtent(QSize extent) { mExtent = extent; }

    std::unique_ptr<LayoutShape> clone() const override;

private:
    QSize mExtent;
};
