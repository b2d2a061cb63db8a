#pragma once

#include "layout/model/drawstyle.h"
#include "layout/model/layoutrect.h"
#include "layout/model/layoutsettings.h"
#include "layout/model/layoutshape.h"
#include "layout/model/undohistory.h"

#include <QPoint>
#include <QSize>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class LayoutDocument;

/// The geometry of a shape: its rectangle, and the points of a polygon or
/// the corner ellipse of a rectangle. Enough to put a moved or resized shape
/// back exactly.
struct ShapeGeometry {
    LayoutRect position;
    std::vector<QPoint> points;
    QSize roundness;

    static ShapeGeometry of(const LayoutShape& shape);
    void applyTo(LayoutShape& shape) const;

    friend bool operator==(const ShapeGeometry&, const ShapeGeometry&) = default;
};

/// The look of a shape as the style commands, the property sheet and the
/// rule pane change it: the style, the page and rule link that copying a
/// style carries, a text shape's text, colour and character format, and
/// whether its rule hides it.
struct ShapeLook {
    DrawStyle style;
    int32_t page = 0;
    int32_t ruleIndex = -1;
    std::string ruleName;
    std::string text;
    uint32_t textColor = 0;
    std::string fontName;
    uint8_t fontSize = 0;
    uint8_t fontStyle = 0;
    uint8_t trimming = 0;
    uint8_t formatFlags = 0;
    uint8_t alignment = 0;
    int32_t border = 0;
    /// Shown or hidden by its rule: the view's, never saved.
    bool hidden = false;

    static ShapeLook of(const LayoutShape& shape);
    void applyTo(LayoutShape& shape) const;

    friend bool operator==(const ShapeLook&, const ShapeLook&) = default;
};

/// A shape that a tool added to the document. While undone the action owns
/// the shape, and deletes it if it is destroyed in that state.
class AddShapeStep : public UndoStep {
public:
    /// shape is already in doc.
    AddShapeStep(LayoutDocument* doc, LayoutShape* shape);
    ~AddShapeStep() override;
    QString name() const override;
    LayoutShape* shape() const { return mShape; }
    std::vector<LayoutShape*> redoSelection() const override { return {mShape}; }

protected:
    void undoChange() override;
    void redoChange() override;

private:
    LayoutShape* mShape;
    std::unique_ptr<LayoutShape> mOwned;
};

/// Geometry recorded when the step is made, before the change, and when it
/// is pushed, after it; undo and redo put the recorded geometry back.
class GeometryStep : public UndoStep {
public:
    GeometryStep(LayoutDocument* doc, Kind kind, const std::vector<LayoutShape*>& shapes);
    const std::vector<LayoutShape*>& shapes() const { return mShapes; }
    void recordResult() override;
    bool changesSomething() const override;

protected:
    /// Takes the outcome of a newer step over the same shapes as this one's.
    bool absorbGeometry(const GeometryStep& newer);
    void undoChange() override;
    void redoChange() override;

private:
    std::vector<LayoutShape*> mShapes;
    std::vector<ShapeGeometry> mBefore;
    std::vector<ShapeGeometry> mAfter;
};

/// A handle dragged on one shape: the shape's geometry before and after.
class ResizeShapeStep : public GeometryStep {
public:
    ResizeShapeStep(LayoutDocument* doc, LayoutShape* shape, int handle);
    QString name() const override;
    int handle() const { return mHandle; }

private:
    int mHandle;
};

/// Selected shapes dragged with the mouse.
class MoveShapesStep : public GeometryStep {
public:
    MoveShapesStep(LayoutDocument* doc, const std::vector<LayoutShape*>& shapes);
    QString name() const override;
};

/// An arrow-key move of the selected shapes. A run of presses over the same
/// shapes is one step: each new press joins the newest step.
class ArrowKeyMoveStep : public GeometryStep {
public:
    ArrowKeyMoveStep(LayoutDocument* doc, const std::vector<LayoutShape*>& shapes);
    QString name() const override;
    bool absorb(UndoStep& newer) override;
};

/// The look of some shapes recorded before and after a style change.
/// Subclasses say what the change is; doing the action makes it.
class StyleStep : public UndoStep {
public:
    StyleStep(LayoutDocument* doc, Kind kind, const std::vector<LayoutShape*>& shapes);
    const std::vector<LayoutShape*>& shapes() const { return mShapes; }
    bool changesSomething() const override { return mAfter != mBefore; }

protected:
    /// Changes one shape; the default leaves it as the caller made it.
    virtual void change(LayoutShape&) {}
    void performChange() override;
    void undoChange() override;
    void redoChange() override;

private:
    std::vector<LayoutShape*> mShapes;
    std::vector<ShapeLook> mBefore;
    std::vector<ShapeLook> mAfter;
};

/// A single shape's property dialog: the shape's style before it opened
/// and after OK (the dialog writes the shape, then the action is done).
class PropertiesStep : public StyleStep {
public:
    PropertiesStep(LayoutDocument* doc, LayoutShape* shape);
    QString name() const override;
};

/// The property dialog for several shapes.
class MultiPropertiesStep : public StyleStep {
public:
    MultiPropertiesStep(LayoutDocument* doc, const std::vector<LayoutShape*>& shapes);
    QString name() const override;
};

/// The cap code of the selected shapes' start or end.
class ArrowHeadStep : public StyleStep {
public:
    ArrowHeadStep(LayoutDocument* doc, LayoutShape::LineEnd end,
                  const std::vector<LayoutShape*>& shapes, int capCode);
    QString name() const override;

protected:
    void change(LayoutShape& shape) override;

private:
    LayoutShape::LineEnd mEnd;
    int mCapCode;
};

/// A line (Kind::LineColor), fill (Kind::FillColor) or text
/// (Kind::TextColor) colour of the selected shapes. No colour (nullopt)
/// hides the outline or the fill.
class ColorStep : public StyleStep {
public:
    ColorStep(LayoutDocument* doc, Kind kind, const std::vector<LayoutShape*>& shapes,
              std::optional<uint32_t> argb);
    QString name() const override;

protected:
    void change(LayoutShape& shape) override;

private:
    std::optional<uint32_t> mColor;
};

/// The outline width of the selected shapes.
class LineWidthStep : public StyleStep {
public:
    LineWidthStep(LayoutDocument* doc, const std::vector<LayoutShape*>& shapes, int width);
    QString name() const override;

protected:
    void change(LayoutShape& shape) override;

private:
    int mWidth;
};

/// The dash style of the selected shapes.
class DashStyleStep : public StyleStep {
public:
    DashStyleStep(LayoutDocument* doc, const std::vector<LayoutShape*>& shapes, int dashStyle);
    QString name() const override;

protected:
    void change(LayoutShape& shape) override;

private:
    int mDashStyle;
};

/// The font name and/or size of the selected text shapes.
class FontStep : public StyleStep {
public:
    FontStep(LayoutDocument* doc, const std::vector<LayoutShape*>& shapes,
             std::optional<std::string> fontName, std::optional<int> fontSize);
    QString name() const override;

protected:
    void change(LayoutShape& shape) override;

private:
    std::optional<std::string> mFontName;
    std::optional<int> mFontSize;
};

/// One shape one place forward (towards the front, the end of the list) or
/// back.
class RaiseLowerStep : public UndoStep {
public:
    RaiseLowerStep(LayoutDocument* doc, LayoutShape* shape, bool forward);
    QString name() const override;

protected:
    void performChange() override;
    void undoChange() override;
    void redoChange() override;

private:
    void step(bool forward);

    LayoutShape* mShape;
    bool mForward;
};

/// One shape to the front (end of the list) or the back (start). Undo puts
/// it back in front of the shape that followed it, or at the end when none
/// did.
class ToFrontBackStep : public UndoStep {
public:
    ToFrontBackStep(LayoutDocument* doc, LayoutShape* shape, bool toFront);
    QString name() const override;

protected:
    void performChange() override;
    void undoChange() override;
    void redoChange() override;

private:
    LayoutShape* mShape;
    LayoutShape* mSuccessor;
    bool mToFront;
};

/// Delete and Cut: the shapes in document order and their places. While
/// done the action owns the shapes.
class DeleteShapesStep : public UndoStep {
public:
    DeleteShapesStep(LayoutDocument* doc, const std::vector<LayoutShape*>& shapes);
    ~DeleteShapesStep() override;
    QString name() const override;

protected:
    void performChange() override;
    void undoChange() override;
    void redoChange() override;

private:
    std::vector<LayoutShape*> mShapes;
    std::vector<int> mPlaces;
    std::vector<std::unique_ptr<LayoutShape>> mOwned;
};

/// Shapes read from the clipboard, appended to the document. The paste
/// counter (shared with the view that pastes) goes down on undo and up on
/// redo, so the next paste lands where it would have.
class PasteShapesStep : public UndoStep {
public:
    PasteShapesStep(LayoutDocument* doc, std::vector<std::unique_ptr<LayoutShape>> shapes,
                    std::shared_ptr<int> pasteCounter);
    ~PasteShapesStep() override;
    QString name() const override;
    const std::vector<LayoutShape*>& shapes() const { return mShapes; }
    std::vector<LayoutShape*> redoSelection() const override { return mShapes; }

protected:
    void performChange() override;
    void undoChange() override;
    void redoChange() override;

private:
    void append();

    std::vector<LayoutShape*> mShapes;
    std::vector<std::unique_ptr<LayoutShape>> mOwned;
    std::shared_ptr<int> mCounter;
};

/// The colour of the map area behind the preview.
class PaperColorStep : public UndoStep {
public:
    /// Records the document's colour now and the colour it takes when done.
    PaperColorStep(LayoutDocument* doc, uint32_t colorRef);
    QString name() const override;
    bool changesSomething() const override { return mBefore != mAfter; }

protected:
    void performChange() override;
    void undoChange() override;
    void redoChange() override;

private:
    uint32_t mBefore;
    uint32_t mAfter;
};

/// The map settings kept with the layout (the export's cell name and
/// origin among them).
class LayoutSettingsStep : public UndoStep {
public:
    LayoutSettingsStep(LayoutDocument* doc, LayoutSettings settings, QString name);
    QString name() const override { return mName; }
    bool changesSomething() const override { return !(mBefore == mAfter); }

protected:
    void performChange() override;
    void undoChange() override;
    void redoChange() override;

private:
    LayoutSettings mBefore;
    LayoutSettings mAfter;
    QString mName;
};
