// The drawing tools, the edit commands and the undo history, driven with
// simulated mouse and keys through a view with no window.

#include "headlessview.h"

#include "layout/cdrawpoly.h"
#include "layout/cdrawrect.h"
#include "layout/cdrawtext.h"
#include "layout/editcommands.h"
#include "layout/layoutfile.h"
#include "support/tempfolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

/// The document's whole stored state (every shape's every field, in order)
/// as the layout encoding writes it.
std::vector<uint8_t> fullState(const CDrawDoc& doc) {
    // The encoding must succeed here; a failed encode marks the test failed but still returns
    // whatever bytes were written, so later comparisons show the failure too.
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(LayoutFile::encode(doc, bytes, &error)) << error;
    // Tests compare two of these snapshots byte for byte, so any change to any field of any shape,
    // or to their order, makes them differ.
    return bytes;
}

// The document takes ownership through the moved unique_ptr, and the returned pointer is a
// non-owning view of it. The static_cast is sound only because the object just added was built as
// a CDrawRect.
CDrawRect* addRect(CDrawDoc& doc, LayoutRect r, uint8_t shape = CDrawRect::Rectangle) {
    auto s = std::make_unique<CDrawRect>(r);
    s->setShape(shape);
    return static_cast<CDrawRect*>(doc.add(std::move(s)));
}

// Same pattern as addRect: the document owns the polygon and the caller keeps only a raw pointer.
CDrawPoly* addPoly(CDrawDoc& doc, std::vector<QPoint> pts) {
    auto s = std::make_unique<CDrawPoly>();
    s->setPoints(pts);
    return static_cast<CDrawPoly*>(doc.add(std::move(s)));
}

CDrawText* addText(CDrawDoc& doc, LayoutRect r) {
    return static_cast<CDrawText*>(doc.add(std::make_unique<CDrawText>(r)));
}

/// A small layout: rectangle, polygon, text and ellipse, back to front.
struct Fixture {
    // Declared before view because view is built with &undo, and members are initialised in
    // declaration order.
    CUndoManager undo;
    HeadlessView view{&undo};
    CDrawRect* rect;
    CDrawPoly* poly;
    CDrawText* text;
    CDrawRect* ellipse;

    // Shapes are added back to front, so objects()[0] is rect and objects()[3] is ellipse. The
    // z-order and delete tests depend on that order.
    Fixture() {
        CDrawDoc& d = view.doc();
        rect = addRect(d, LayoutRect(-100, 100, -50, 50));
        poly = addPoly(d, {{0, 0}, {40, 0}, {40, 40}});
        text = addText(d, LayoutRect(50, -50, 150, -100));
        ellipse = addRect(d, LayoutRect(-150, -100, -120, -150), CDrawRect::Ellipse);
        // Adding the shapes marks the document modified. Clearing the flag gives each test a clean
        // starting point, so an undo back to the start can be expected to report it unmodified.
        d.setModified(false);
    }
    // The undo manager keeps a history per document. This is dereferenced without a check, so it
    // relies on the view's document already having one.
    CActionManager& history() { return *undo.history(&view.doc()); }
};

struct KindRow {
    const char* name;
    int kind;
    std::function<void(Fixture&)> act;
};

// Hands a ready-made action to the undo manager. The rows for single-shape and multi-shape edits
// build the action before changing any style field. Undo must then bring back the earlier state,
// so that state is taken when the action is constructed, not when doAction runs.
void doStyle(Fixture& f, std::unique_ptr<CMAction> a) {
    f.undo.doAction(std::move(a));
}

} // namespace

TEST(UndoActions, everyKindDoesUndoesAndRedoesTheWholeState) {
    const std::vector<KindRow> rows = {
        {"add by drawing", CMAction::AddKind,
         [](Fixture& f) {
             // The current tool is set through a static call, so it outlives each Fixture. Each
             // row or test that draws sets it explicitly.
             CDrawTool::setCurrent(CDrawTool::RectangleId);
             f.view.drag({100, 100}, {150, 60});
         }},
        {"size by a handle", CMAction::SizeKind,
         [](Fixture& f) {
             // (-75, 75) is the middle of rect (-100..-50 across, 50..100 up), so this click
             // selects it before its handle is dragged.
             f.view.click({-75, 75});           // select the rectangle
             f.view.drag({-50, 50}, {-20, 30}); // handle 5 (right, bottom)
         }},
        {"move by dragging", CMAction::MoveKind,
         [](Fixture& f) {
             // (20, 5) lies inside the polygon's triangle (0,0),(40,0),(40,40), so the drag moves
             // the polygon with nothing selected beforehand.
             f.view.drag({20, 5}, {60, -15});
         }},
        {"edit one shape", CMAction::EditKind,
         [](Fixture& f) {
             auto a = std::make_unique<CEditAction>(&f.view.doc(), f.rect);
             f.rect->style().lineWidth = 7;
             f.rect->style().hatchStyle = 12;
             doStyle(f, std::move(a));
         }},
        {"move forward", CMAction::OrderKind,
         [](Fixture& f) {
             // rect is at the back (index 0), so Forward has a neighbour to pass and makes a real
             // change.
             f.view.select(f.rect, false);
             EditCommands::changeOrder(f.view, EditCommands::Order::Forward, nullptr);
         }},
        {"move to back", CMAction::OrderKind,
         [](Fixture& f) {
             // text sits at index 2, so ToBack moves it past two shapes.
             f.view.select(f.text, false);
             EditCommands::changeOrder(f.view, EditCommands::Order::ToBack, nullptr);
         }},
        {"start arrow", CMAction::BeginArrowKind,
         [](Fixture& f) {
             // Both shapes get the start-arrow setting in a single action.
             doStyle(f, std::make_unique<CArrowAction>(&f.view.doc(), 61465,
                                                       std::vector<CDrawObj*>{f.rect, f.poly}, 20));
         }},
        {"end arrow", CMAction::EndArrowKind,
         [](Fixture& f) {
             doStyle(f, std::make_unique<CArrowAction>(&f.view.doc(), 61466,
                                                       std::vector<CDrawObj*>{f.rect}, 18));
         }},
        {"line colour", CMAction::LineColorKind,
         [](Fixture& f) {
             doStyle(f, std::make_unique<CColorAction>(&f.view.doc(), CMAction::LineColorKind,
                                                       std::vector<CDrawObj*>{f.poly}, 0xFF102030));
         }},
        {"fill colour", CMAction::FillColorKind,
         [](Fixture& f) {
             doStyle(f, std::make_unique<CColorAction>(&f.view.doc(), CMAction::FillColorKind,
                                                       std::vector<CDrawObj*>{f.rect, f.ellipse},
                                                       0xFF00FF00));
         }},
        {"text colour", CMAction::TextColorKind,
         [](Fixture& f) {
             doStyle(f, std::make_unique<CColorAction>(&f.view.doc(), CMAction::TextColorKind,
                                                       std::vector<CDrawObj*>{f.text}, 0xFFFF0000));
         }},
        {"line width", CMAction::LineSizeKind,
         [](Fixture& f) {
             doStyle(f, std::make_unique<CLineSizeAction>(
                            &f.view.doc(), std::vector<CDrawObj*>{f.rect, f.text}, 5));
         }},
        {"line style", CMAction::LineStyleKind,
         [](Fixture& f) {
             doStyle(f, std::make_unique<CLineStyleAction>(&f.view.doc(),
                                                           std::vector<CDrawObj*>{f.ellipse}, 3));
         }},
        {"font", CMAction::FontKind,
         [](Fixture& f) {
             doStyle(f, std::make_unique<CFontAction>(&f.view.doc(), std::vector<CDrawObj*>{f.text},
                                                      "Courier", 20));
         }},
        {"delete", CMAction::DeleteKind,
         [](Fixture& f) {
             // The second call passes true to add text to the selection instead of replacing it,
             // so one delete removes two shapes as one step.
             f.view.select(f.rect, false);
             f.view.select(f.text, true);
             EditCommands::deleteSelection(f.view);
         }},
        {"paste", CMAction::PasteKind,
         [](Fixture& f) {
             f.view.select(f.poly, false);
             std::vector<uint8_t> bytes;
             // Copy serialises the selected polygon into bytes, and the paste that follows adds it
             // back as a new shape in one history step.
             ASSERT_TRUE(EditCommands::copySelection(f.view, bytes));
             ASSERT_TRUE(EditCommands::paste(f.view, bytes.data(), bytes.size(), nullptr));
         }},
        {"edit several shapes", CMAction::EditMultiKind,
         [](Fixture& f) {
             auto a = std::make_unique<CEditMultiAction>(&f.view.doc(),
                                                         std::vector<CDrawObj*>{f.rect, f.poly});
             f.rect->style().transparency = 10;
             f.poly->style().dashStyle = 2;
             doStyle(f, std::move(a));
         }},
        {"arrow keys", CMAction::MoveSingleKind,
         [](Fixture& f) {
             // Two arrow keys in a row must still count as one history step, since the loop below
             // expects undoCount() of 1.
             f.view.click({-75, 75});
             f.view.key(Qt::Key_Right);
             f.view.key(Qt::Key_Up);
         }},
    };
    for (const KindRow& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh Fixture for each row keeps the rows independent. Each starts from the same four
        // shapes, an empty history and an unmodified document.
        Fixture f;
        const std::vector<uint8_t> before = fullState(f.view.doc());
        row.act(f);
        // Every row must leave exactly one step, and of the row's own kind.
        ASSERT_EQ(f.history().undoCount(), 1);
        EXPECT_EQ(f.history().top()->kind(), row.kind);
        const std::vector<uint8_t> after = fullState(f.view.doc());
        // Rules out an action that records a step but changes no stored field.
        EXPECT_NE(after, before);
        EXPECT_TRUE(f.view.doc().isModified());

        // Undo must restore the whole encoded state and also clear the modified flag, because the
        // fixture started unmodified.
        EditCommands::undo(f.view);
        EXPECT_EQ(fullState(f.view.doc()), before);
        EXPECT_FALSE(f.view.doc().isModified());
        // Redo must give back exactly the state after the action. A second undo then checks that
        // redo left the step undoable again.
        EditCommands::redo(f.view);
        EXPECT_EQ(fullState(f.view.doc()), after);
        EditCommands::undo(f.view);
        EXPECT_EQ(fullState(f.view.doc()), before);
    }
}

TEST(UndoHistory, the26thChangeDropsTheOldestAndUndoingAllStaysModified) {
    Fixture f;
    // The widths set are 2 through 27, one action each.
    for (int i = 0; i < 26; ++i)
        f.undo.doAction(std::make_unique<CLineSizeAction>(&f.view.doc(),
                                                          std::vector<CDrawObj*>{f.rect}, i + 2));
    // The history holds at most 25 steps here, so the first action is dropped. With it goes the
    // point where the document was last unmodified, shown by savedMarker() of -1.
    EXPECT_EQ(f.history().undoCount(), 25);
    EXPECT_EQ(f.history().savedMarker(), -1);
    // Undoing all 25 kept steps leaves the width from the dropped first step. With no saved point
    // left in the history, the document stays modified.
    EditCommands::undo(f.view, 25);
    EXPECT_FALSE(EditCommands::canUndo(f.view));
    EXPECT_EQ(f.history().redoCount(), 25);
    // The first change (width 1 -> 2) can no longer be undone.
    EXPECT_EQ(f.rect->style().lineWidth, 2);
    EXPECT_TRUE(f.view.doc().isModified());
}

TEST(UndoHistory, aChangeOutsideTheHistoryKeepsTheLayoutModifiedUntilSaved) {
    Fixture f;
    f.undo.doAction(
        std::make_unique<CLineSizeAction>(&f.view.doc(), std::vector<CDrawObj*>{f.rect}, 4));
    // The paper colour is changed directly on the document, not through an action, so the history
    // has no step for it.
    f.view.doc().setPaperColor(0x123456);
    f.view.doc().setModified(true); // what the paper colour command does
    // Undoing the one recorded step cannot reach an unmodified state, because the paper colour
    // change still stands.
    EditCommands::undo(f.view);
    EXPECT_TRUE(f.view.doc().isModified());

    const auto path = scratchPath("tools-saved") += ".lay";
    std::string error;
    // The test expects saving to clear the modified flag and the history, so the undone line-width
    // step can no longer be redone.
    ASSERT_TRUE(f.view.doc().save(path.string(), &error)) << error;
    EXPECT_FALSE(f.view.doc().isModified());
    EXPECT_FALSE(EditCommands::canRedo(f.view)); // saving empties the history
    // The scratch file is removed by hand once the check is done.
    std::filesystem::remove(path);
}

TEST(UndoHistory, undoingBackToTheSavedPointClearsModifiedAndRedoingSetsIt) {
    Fixture f;
    // Moves the polygon 10 units right, as one step.
    f.view.drag({20, 5}, {30, 5});
    EXPECT_TRUE(f.view.doc().isModified());
    EditCommands::undo(f.view);
    EXPECT_FALSE(f.view.doc().isModified());
    EditCommands::redo(f.view);
    EXPECT_TRUE(f.view.doc().isModified());
}

TEST(SelectTool, anArrowKeyRunMovesEverySelectedShapeAndUndoesInOneStep) {
    Fixture f;
    const std::vector<uint8_t> before = fullState(f.view.doc());
    f.view.click({-75, 75});
    // Pressing and releasing at the same point acts as a click. The true flag adds the polygon to
    // the selected rect.
    f.view.press({20, 5}, true); // Shift adds the polygon
    f.view.release({20, 5});
    ASSERT_EQ(f.view.selection().size(), 2u);
    // Net motion is +1 across and +2 up: two Rights and one Left, then two Ups. Each key must
    // report it was handled.
    for (int key : {Qt::Key_Right, Qt::Key_Right, Qt::Key_Up, Qt::Key_Left, Qt::Key_Up})
        EXPECT_TRUE(f.view.key(key));
    // rect (-100,100,-50,50) shifted by (+1,+2) gives (-99,102,-49,52). The polygon's first vertex
    // (0,0) becomes (1,2).
    EXPECT_EQ(f.rect->position(), LayoutRect(-99, 102, -49, 52));
    EXPECT_EQ(f.poly->points().front(), QPoint(1, 2));
    EXPECT_EQ(f.history().undoCount(), 1);
    EditCommands::undo(f.view);
    EXPECT_EQ(fullState(f.view.doc()), before);
    EXPECT_EQ(f.history().undoCount(), 0);
}

TEST(SelectTool, aMouseMoveOfSeveralShapesUndoesInOneStep) {
    Fixture f;
    const std::vector<uint8_t> before = fullState(f.view.doc());
    EditCommands::selectAll(f.view);
    // Dragging from inside the polygon moves all four selected shapes by (+5,-25). The ellipse
    // (-150,-100,-120,-150) becomes (-145,-125,-115,-175).
    f.view.drag({20, 5}, {25, -20});
    EXPECT_EQ(f.ellipse->position(), LayoutRect(-145, -125, -115, -175));
    EXPECT_EQ(f.history().undoCount(), 1);
    EditCommands::undo(f.view);
    EXPECT_EQ(fullState(f.view.doc()), before);
}

TEST(SelectTool, aResizeRecordsTheShapeBeforeAndAfter) {
    Fixture f;
    f.view.click({-75, 75});
    // (-100, 100) is the rect's left-top corner. Dragging it to (-130, 120) moves only left and
    // top, and the right-bottom corner stays fixed.
    f.view.drag({-100, 100}, {-130, 120}); // handle 1
    EXPECT_EQ(f.rect->position(), LayoutRect(-130, 120, -50, 50));
    EditCommands::undo(f.view);
    EXPECT_EQ(f.rect->position(), LayoutRect(-100, 100, -50, 50));
    EditCommands::redo(f.view);
    EXPECT_EQ(f.rect->position(), LayoutRect(-130, 120, -50, 50));
}

TEST(SelectTool, netSelectPicksTheShapesInsideAndAClickOnNothingRecordsNothing) {
    Fixture f;
    // The net spans -180..45 across and -5..180 up. rect (-100..-50, 50..100) and polygon (0..40,
    // 0..40) lie inside it. text (50..150 across) and ellipse (-150..-100 up) do not.
    f.view.drag({-180, 180}, {45, -5});
    EXPECT_EQ(f.view.selection(), (std::vector<CDrawObj*>{f.rect, f.poly}));
    // A click where no shape lies empties the selection. Selection changes never add a history
    // step.
    f.view.click({180, 180});
    EXPECT_TRUE(f.view.selection().empty());
    EXPECT_EQ(f.history().undoCount(), 0);
}

TEST(RectTool, aClickCreatesNothingAddsNoStepAndReturnsToSelect) {
    // Each of these tools, given a click with no drag, must add no shape, add no step, leave the
    // document unmodified and switch back to the select tool.
    for (int tool : {CDrawTool::LineId, CDrawTool::RectangleId, CDrawTool::RoundRectangleId,
                     CDrawTool::EllipseId, CDrawTool::ArrowId}) {
        SCOPED_TRACE(tool);
        Fixture f;
        CDrawTool::setCurrent(tool);
        f.view.click({100, 100});
        EXPECT_EQ(f.view.doc().objectCount(), 4);
        EXPECT_EQ(f.history().undoCount(), 0);
        EXPECT_EQ(CDrawTool::currentId(), CDrawTool::SelectId);
        EXPECT_FALSE(f.view.doc().isModified());
    }
}

TEST(RectTool, aDrawnRectangleIsUndoneAndRedoneSelected) {
    Fixture f;
    CDrawTool::setCurrent(CDrawTool::RectangleId);
    // Drawn from (100,100) to (160,40). The tool stays RectangleId after a real drag, unlike after
    // a bare click.
    f.view.drag({100, 100}, {160, 40});
    ASSERT_EQ(f.view.doc().objectCount(), 5);
    auto* drawn = dynamic_cast<CDrawRect*>(f.view.doc().objects().back().get());
    ASSERT_NE(drawn, nullptr);
    EXPECT_EQ(drawn->shape(), CDrawRect::Rectangle);
    // Handle 1 follows the mouse; the press point stays the other corner.
    EXPECT_EQ(drawn->position(), LayoutRect(160, 40, 100, 100));
    EXPECT_EQ(CDrawTool::currentId(), CDrawTool::RectangleId);
    EXPECT_EQ(f.history().top()->name(), "Draw Rectangle");

    // Undo removes the drawn shape and drops it from the selection. Redo puts back the same
    // object, checked by pointer, at the front and selected.
    EditCommands::undo(f.view);
    EXPECT_EQ(f.view.doc().objectCount(), 4);
    EXPECT_TRUE(f.view.selection().empty());
    EditCommands::redo(f.view);
    ASSERT_EQ(f.view.doc().objectCount(), 5);
    EXPECT_EQ(f.view.doc().objects().back().get(), drawn);
    EXPECT_EQ(f.view.selection(), std::vector<CDrawObj*>{drawn});
}

TEST(PolyTool, aPolygonClosedOnItsOnlyVertexLeavesNothing) {
    Fixture f;
    CDrawTool::setCurrent(CDrawTool::PolygonId);
    // The first click already adds a polygon in progress, so the count rises to 5 before it is
    // finished.
    f.view.click({100, 100});
    EXPECT_EQ(f.view.doc().objectCount(), 5); // in progress
    f.view.moveTo({100, 100}, false);
    // Clicking back on the only vertex closes a polygon with a single point. The test expects that
    // to remove the shape, record nothing and return to select.
    f.view.click({100, 100});
    EXPECT_EQ(f.view.doc().objectCount(), 4);
    EXPECT_EQ(f.history().undoCount(), 0);
    EXPECT_EQ(CDrawTool::currentId(), CDrawTool::SelectId);
    EXPECT_FALSE(f.view.doc().isModified());
}

TEST(PolyTool, clicksAddVerticesTheRubberBandFollowsAndTheFirstVertexCloses) {
    Fixture f;
    CDrawTool::setCurrent(CDrawTool::PolygonId);
    f.view.click({100, 100});
    // Moving with no button extends a trailing rubber-band point. After one click, points() holds
    // the placed vertex plus that trailing point.
    f.view.moveTo({150, 100}, false);
    auto* poly = dynamic_cast<CDrawPoly*>(f.view.doc().objects().back().get());
    ASSERT_NE(poly, nullptr);
    EXPECT_EQ(poly->points(), (std::vector<QPoint>{{100, 100}, {150, 100}}));
    f.view.click({150, 100});
    f.view.moveTo({150, 150}, false);
    f.view.click({150, 150});
    f.view.moveTo({100, 100}, false);
    // Clicking the first vertex closes the polygon and drops the rubber-band point, leaving three
    // vertices. Their bounding box, in left-top-right-bottom order, is (100,150,150,100).
    f.view.click({100, 100});
    EXPECT_EQ(poly->points(), (std::vector<QPoint>{{100, 100}, {150, 100}, {150, 150}}));
    EXPECT_EQ(poly->position(), LayoutRect(100, 150, 150, 100));
    EXPECT_EQ(f.history().undoCount(), 1);
    EXPECT_EQ(CDrawTool::currentId(), CDrawTool::SelectId);
    EditCommands::undo(f.view);
    EXPECT_EQ(f.view.doc().objectCount(), 4);
}

TEST(PolyTool, freehandDragAddsPointsAndADoubleClickFinishes) {
    Fixture f;
    CDrawTool::setCurrent(CDrawTool::ScribbleId);
    // The scribble tool adds a point on each move while the button is down: ten moves after the
    // press at (100,100).
    f.view.press({100, 100});
    for (int x = 101; x <= 110; ++x)
        f.view.moveTo({x, 100 + (x - 100) * 2});
    f.view.release({110, 120});
    EXPECT_EQ(f.view.lastCursor, ToolCursor::Pencil);
    // The double click: its first press places a vertex, the double click
    // drops the rubber band and ends the line.
    f.view.moveTo({130, 120}, false);
    f.view.press({130, 120});
    f.view.release({130, 120});
    f.view.doubleClick({130, 120});
    auto* poly = dynamic_cast<CDrawPoly*>(f.view.doc().objects().back().get());
    ASSERT_NE(poly, nullptr);
    EXPECT_EQ(poly->polyKind(), CDrawPoly::Polyline);
    EXPECT_EQ(poly->points().front(), QPoint(100, 100));
    EXPECT_EQ(poly->points().back(), QPoint(130, 120));
    // The start point plus ten dragged points plus the vertex placed at (130,120) make at least 12
    // points.
    EXPECT_GE(poly->pointCount(), 12);
    EXPECT_EQ(f.history().undoCount(), 1);
    EXPECT_EQ(CDrawTool::currentId(), CDrawTool::SelectId);
}

TEST(TextTool, theBoxIsFittedToTheTextFromTheClickedCorner) {
    Fixture f;
    CDrawTool::setCurrent(CDrawTool::TextId);
    // The view answers the text tool's prompt with this string, so one press creates a text shape
    // with no dialog.
    f.view.textAnswer = "Forest";
    f.view.press({100, 100});
    auto* text = dynamic_cast<CDrawText*>(f.view.doc().objects().back().get());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), "Forest");
    // The clicked point becomes the box's left-bottom corner. Its width depends on measured text,
    // so only a loose range is checked.
    EXPECT_EQ(text->position().left, 100);
    EXPECT_EQ(text->position().bottom, 100);
    EXPECT_GT(text->position().width(), 20);
    EXPECT_LT(text->position().width(), 200);
    EXPECT_EQ(f.history().undoCount(), 1);
    EXPECT_EQ(CDrawTool::currentId(), CDrawTool::SelectId);

    CDrawText empty(LayoutRect(0, 500, 500, 0));
    empty.setText("");
    // Even with no text, the fitted box keeps its left-bottom corner and has a nonzero size: 10
    // across and 13 up from (0,0).
    EXPECT_EQ(CTextTool::fittedBox(empty), LayoutRect(0, 13, 10, 0));

    CDrawTool::setCurrent(CDrawTool::TextId);
    // A null answer stands for a cancelled prompt. The count and the history must stay as they
    // were after the first text shape.
    f.view.textAnswer = nullptr; // cancelled
    f.view.press({-100, -100});
    EXPECT_EQ(f.view.doc().objectCount(), 5);
    EXPECT_EQ(f.history().undoCount(), 1);
}

TEST(EditCommands, deleteAndUndoRestoresTheFormerOrder) {
    Fixture f;
    const std::vector<uint8_t> before = fullState(f.view.doc());
    // Shapes are selected in a different order from the stacking order. After undo they must still
    // come back at their own former indices, not in selection order.
    f.view.select(f.ellipse, false);
    f.view.select(f.rect, true);
    f.view.select(f.text, true);
    EditCommands::deleteSelection(f.view);
    ASSERT_EQ(f.view.doc().objectCount(), 1);
    EXPECT_TRUE(f.view.selection().empty());
    EditCommands::undo(f.view);
    ASSERT_EQ(f.view.doc().objectCount(), 4);
    EXPECT_EQ(f.view.doc().objects()[0].get(), f.rect);
    EXPECT_EQ(f.view.doc().objects()[1].get(), f.poly);
    EXPECT_EQ(f.view.doc().objects()[2].get(), f.text);
    EXPECT_EQ(f.view.doc().objects()[3].get(), f.ellipse);
    EXPECT_EQ(fullState(f.view.doc()), before);
}

TEST(EditCommands, twoPastesLandTwentyUnitsRightAndBelow) {
    Fixture f;
    f.view.select(f.rect, false);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(EditCommands::copySelection(f.view, bytes));
    // Each paste lands 10 right and 10 below the previous one. The first copy is at
    // (-90,90,-40,40) and the second at (-80,80,-30,30), 20 from the original.
    ASSERT_TRUE(EditCommands::paste(f.view, bytes.data(), bytes.size(), nullptr));
    ASSERT_TRUE(EditCommands::paste(f.view, bytes.data(), bytes.size(), nullptr));
    ASSERT_EQ(f.view.doc().objectCount(), 6);
    EXPECT_EQ(f.view.doc().objects()[4]->position(), LayoutRect(-90, 90, -40, 40));
    EXPECT_EQ(f.view.doc().objects()[5]->position(), LayoutRect(-80, 80, -30, 30));
    EXPECT_EQ(f.view.selection(), std::vector<CDrawObj*>{f.view.doc().objects()[5].get()});
    // Undo gives the offset back: the next paste lands where the undone one did.
    EditCommands::undo(f.view);
    ASSERT_TRUE(EditCommands::paste(f.view, bytes.data(), bytes.size(), nullptr));
    EXPECT_EQ(f.view.doc().objects()[5]->position(), LayoutRect(-80, 80, -30, 30));
}

TEST(EditCommands, garbageOnTheClipboardPastesNothingAndSaysSo) {
    Fixture f;
    f.view.select(f.poly, false);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(EditCommands::copySelection(f.view, bytes));
    // Three inputs that must not paste: no bytes at all, a short hand-made sequence, and the first
    // half of a real copy.
    const std::vector<std::vector<uint8_t>> bad = {
        {},
        {0x01, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x03, 0x00, 'F', 'o', 'o'},
        std::vector<uint8_t>(bytes.begin(), bytes.begin() + bytes.size() / 2),
    };
    for (const auto& data : bad) {
        QString message;
        // Each failed paste must return false and set a message. Nothing is added and no step is
        // recorded.
        EXPECT_FALSE(EditCommands::paste(f.view, data.data(), data.size(), &message));
        EXPECT_TRUE(message.startsWith("Nothing was pasted")) << message.toStdString();
    }
    EXPECT_EQ(f.view.doc().objectCount(), 4);
    EXPECT_EQ(f.history().undoCount(), 0);
}

TEST(EditCommands, zOrderAtEitherEndSaysSoAndChangesNothing) {
    Fixture f;
    const std::vector<uint8_t> before = fullState(f.view.doc());
    struct Row {
        CDrawObj* shape;
        EditCommands::Order order;
        const char* message;
    };
    // ellipse is frontmost and rect backmost, so each of these moves has nowhere to go. Each must
    // fail with the matching message and leave the document untouched.
    for (const Row& row :
         {Row{f.ellipse, EditCommands::Order::ToFront, EditCommands::kAlreadyFirst},
          Row{f.ellipse, EditCommands::Order::Forward, EditCommands::kAlreadyFirst},
          Row{f.rect, EditCommands::Order::ToBack, EditCommands::kAlreadyLast},
          Row{f.rect, EditCommands::Order::Backward, EditCommands::kAlreadyLast}}) {
        f.view.select(row.shape, false);
        QString message;
        EXPECT_FALSE(EditCommands::changeOrder(f.view, row.order, &message));
        EXPECT_EQ(message.toStdString(), row.message);
    }
    EXPECT_EQ(fullState(f.view.doc()), before);
    EXPECT_EQ(f.history().undoCount(), 0);

    f.view.select(f.rect, false);
    // Moving rect from the back to the front is a real change, and one undo restores the original
    // order.
    EXPECT_TRUE(EditCommands::changeOrder(f.view, EditCommands::Order::ToFront, nullptr));
    EXPECT_EQ(f.view.doc().objects().back().get(), f.rect);
    EditCommands::undo(f.view);
    EXPECT_EQ(fullState(f.view.doc()), before);
}

TEST(EditCommands, enablingFollowsTheSelectionAndTheHistory) {
    Fixture f;
    EXPECT_TRUE(EditCommands::canSelectAll(f.view));
    EXPECT_FALSE(EditCommands::hasSelection(f.view));
    EXPECT_FALSE(EditCommands::canChangeOrder(f.view));
    EXPECT_FALSE(EditCommands::canUndo(f.view));
    // With all four shapes selected, order and property commands stay disabled. Selecting a single
    // shape enables them.
    EditCommands::selectAll(f.view);
    EXPECT_EQ(f.view.selection().size(), 4u);
    EXPECT_TRUE(EditCommands::hasSelection(f.view));
    EXPECT_FALSE(EditCommands::canChangeOrder(f.view));
    EXPECT_FALSE(EditCommands::canEditProperties(f.view));
    f.view.select(f.rect, false);
    EXPECT_TRUE(EditCommands::canChangeOrder(f.view));
    EXPECT_TRUE(EditCommands::canEditProperties(f.view));
}

TEST(DrawTools, oneInstancePerIdAndTheirCommands) {
    // Every id below ToolCount must have exactly one registered tool whose id() matches. Apart
    // from ZoomId, each id must map to a command and back to the same id.
    for (int id = 0; id < CDrawTool::ToolCount; ++id) {
        ASSERT_NE(CDrawTool::find(id), nullptr);
        EXPECT_EQ(CDrawTool::find(id)->id(), id);
        if (id != CDrawTool::ZoomId) {
            EXPECT_EQ(CDrawTool::toolOfCommand(CDrawTool::commandOf(id)), id);
        }
    }
    EXPECT_EQ(CDrawTool::commandOf(CDrawTool::EllipseId), 32764);
    EXPECT_EQ(static_cast<CRectTool*>(CDrawTool::find(CDrawTool::ArrowId))->shape(),
              CDrawRect::Arrow);
    EXPECT_EQ(static_cast<CPolyTool*>(CDrawTool::find(CDrawTool::ClosedCurveId))->polyKind(),
              CDrawPoly::ClosedCurve);
    // An id of 12 must have no tool registered.
    EXPECT_EQ(CDrawTool::find(12), nullptr);
}
