#pragma once

#include "layout/editing/toolcontext.h"
#include "layout/model/layoutrect.h"

#include <QObject>
#include <QPoint>
#include <QRect>

#include <cstdint>

class PolyShape;
class TextShape;

/// Announces changes of the current tool (menus and toolbars check the
/// current one).
class ToolNotifier : public QObject {
    Q_OBJECT
signals:
    void currentToolChanged(int id);
};

/// A drawing tool: what mouse presses, drags, releases, double clicks and
/// keys do in a layout view. One instance of each tool exists for the run,
/// found by its id; the current tool id is shared by every view, as is the
/// drag state (press point, last point, select mode, dragged handle).
class Tool {
public:
    enum Id {
        SelectId = 0,
        LineId = 1,
        RectangleId = 2,
        RoundRectangleId = 3,
        EllipseId = 4,
        PolygonId = 5,
        ArrowId = 6,
        TextId = 7,
        ScribbleId = 8,
        CurveId = 9,
        ClosedCurveId = 10,
        ZoomId = 11,
        ToolCount = 12
    };
    enum class SelectMode { None, NetSelect, Move, Size };

    /// The state every tool shares, one copy for the process.
    struct State {
        QPoint down; ///< press point, view pixels
        QPoint last; ///< last point, view pixels
        SelectMode mode = SelectMode::None;
        int dragHandle = 0;
        QPoint lastLayout; ///< last point, layout units
        bool captured = false;
        QRect focusRect; ///< the net-select rectangle shown, view pixels
    };

    /// Ends a mouse operation under way before a command changes the
    /// document, its history or the view. A move, a resize or a box being
    /// drawn ends where the mouse last was and becomes its own undo step; a
    /// net select ends; the other tools stop drawing as on Esc. The release
    /// of the button then finds nothing left to do.
    static void endDrag(ToolContext& view);

    virtual ~Tool();
    Tool(const Tool&) = delete;
    Tool& operator=(const Tool&) = delete;

    int id() const { return mId; }

    static State& state();
    /// The tool of the id, null for an unknown id.
    static Tool* find(int id);
    static int currentId();
    static Tool* current();
    /// Makes the tool current (an unknown id selects the select tool).
    static void setCurrent(int id);
    static ToolNotifier& notifier();

    // The tool's operations, in this order.
    virtual void press(ToolContext& view, const ToolEvent& e);
    virtual void doubleClick(ToolContext& view, const ToolEvent& e);
    virtual void release(ToolContext& view, const ToolEvent& e);
    virtual void move(ToolContext& view, const ToolEvent& e);
    virtual void editProperties(ToolContext& view);
    /// Arrow keys (Qt key codes); true when the key was used.
    virtual bool keyPress(ToolContext& view, int key);
    virtual void cancel(ToolContext& view);

protected:
    explicit Tool(int id);

private:
    int mId;
};

/// Selects, moves and resizes shapes; moves them with the arrow keys.
class SelectTool : public Tool {
public:
    SelectTool();
    void press(ToolContext& view, const ToolEvent& e) override;
    void doubleClick(ToolContext& view, const ToolEvent& e) override;
    void release(ToolContext& view, const ToolEvent& e) override;
    void move(ToolContext& view, const ToolEvent& e) override;
    void editProperties(ToolContext& view) override;
    bool keyPress(ToolContext& view, int key) override;

    /// The cursor that shows handle n of the shape.
    static ToolCursor handleCursor(const LayoutShape& shape, int n);
};

/// Line, rectangle, round rectangle, ellipse and arrow: a drag draws the
/// shape; a click without a drag draws nothing.
class BoxTool : public Tool {
public:
    BoxTool(int id, uint8_t shape);
    uint8_t shape() const { return mShape; }
    void press(ToolContext& view, const ToolEvent& e) override;
    void release(ToolContext& view, const ToolEvent& e) override;
    void move(ToolContext& view, const ToolEvent& e) override;
    /// Esc while drawing: the box being drawn goes, with no step.
    void cancel(ToolContext& view) override;

private:
    uint8_t mShape;
};

/// Polygon, freehand polyline, open and closed curve: clicks add vertices,
/// a drag adds points freehand, a click on the first vertex or a double
/// click finishes. The shape and its add step are kept only when it has
/// more than one vertex.
class PolyTool : public Tool {
public:
    PolyTool(int id, uint8_t polyKind);
    uint8_t polyKind() const { return mPolyKind; }
    /// The shape being drawn, null when none.
    PolyShape* shapeInProgress() const { return mShape; }

    void press(ToolContext& view, const ToolEvent& e) override;
    void doubleClick(ToolContext& view, const ToolEvent& e) override;
    void release(ToolContext& view, const ToolEvent& e) override;
    void move(ToolContext& view, const ToolEvent& e) override;
    void cancel(ToolContext& view) override;

private:
    /// Ends the shape in progress: keeps it (and records its add) with more
    /// than one vertex, deletes it otherwise; the select tool becomes current.
    void end(ToolContext& view);

    uint8_t mPolyKind;
    PolyShape* mShape = nullptr;
    bool mDragged = false; ///< points were added freehand since the last press
};

/// The freehand polyline tool.
class FreehandTool : public PolyTool {
public:
    FreehandTool();
};

/// The open curve tool.
class CurveTool : public PolyTool {
public:
    CurveTool();
};

/// The closed curve tool.
class ClosedCurveTool : public PolyTool {
public:
    ClosedCurveTool();
};

/// A click opens the text dialog; the box is fitted to the text.
class TextTool : public Tool {
public:
    TextTool();
    void press(ToolContext& view, const ToolEvent& e) override;
    void release(ToolContext& view, const ToolEvent& e) override;
    void move(ToolContext& view, const ToolEvent& e) override;

    /// The box a text needs: text width + 2 x lineWidth + 4 by text height
    /// + 2 x lineWidth + 2 layout units (an empty text counts as 4 x 9),
    /// keeping the box's left and bottom edges.
    static LayoutRect fittedBox(const TextShape& text);

private:
    bool mCancelled = false; ///< the last press's dialog was cancelled
};

/// Zooms in or out about a click (or onto a dragged rectangle).
class ZoomTool : public Tool {
public:
    ZoomTool();
    void press(ToolContext& view, const ToolEvent& e) override;
    void release(ToolContext& view, const ToolEvent& e) override;
    void move(ToolContext& view, const ToolEvent& e) override;
};
