// The drawing tools, the edit commands and the undo history, driven with
// simulated mouse and keys through a view with no window.

#include "headlessview.h"

#include "layout/editing/editcommands.h"
#include "layout/file/layoutfile.h"
#include "layout/model/boxshape.h"
#include "layout/model/polyshape.h"
#include "layout/model/textshape.h"
#include "support/tempfolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

/// The document's whole stored state (every shape's every field, in order)
/// as the layout encoding writes it.
std::vector<uint8_t> fullState(const LayoutDocument& doc) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(LayoutFile::encode(doc, bytes, &error)) << error;
    return bytes;
}

// Ownership of the new box moves into the document. doc.add hands the stored shape back through
// its base type, so the cast is back to the BoxShape just made. The shape defaults to Rectangle,
// so only the ellipse needs the third argument.
BoxShape* addRect(LayoutDocument& doc, LayoutRect r, uint8_t shape = BoxShape::Rectangle) {
    auto s = std::make_unique<BoxShape>(r);
    s->setShape(shape);
    return static_cast<BoxShape*>(doc.add(std::move(s)));
}

// Same pattern as addRect, for a polygon whose vertices are set in the given order.
PolyShape* addPoly(LayoutDocument& doc, std::vector<QPoint> pts) {
    auto s = std::make_unique<PolyShape>();
    s->setPoints(pts);
    return static_cast<PolyShape*>(doc.add(std::move(s)));
}

TextShape* addText(LayoutDocument& doc, LayoutRect r) {
    return static_cast<TextShape*>(doc.add(std::make_unique<TextShape>(r)));
}

/// A small layout: rectangle, polygon, text and ellipse, back to front.
struct Fixture {
    // Owns the document; every shape pointer below points into view.doc().
    HeadlessView view;
    // The shapes sit in the document back to front in the order rect, poly, text, ellipse (indices
    // 0 to 3). The z-order, delete and net-select tests rely on that order.
    BoxShape* rect;
    PolyShape* poly;
    TextShape* text;
    BoxShape* ellipse;

    // LayoutRect reads as left, top, right, bottom with y growing upward; later checks show a
    // polygon from y 100 to 150 having top 150. The rectangle spans x -100..-50 and y 50..100, so
    // (-75, 75) hits it. The triangle holds (20, 5). The text and ellipse lie away from both.
    Fixture() {
        LayoutDocument& d = view.doc();
        rect = addRect(d, LayoutRect(-100, 100, -50, 50));
        poly = addPoly(d, {{0, 0}, {40, 0}, {40, 40}});
        text = addText(d, LayoutRect(50, -50, 150, -100));
        ellipse = addRect(d, LayoutRect(-150, -100, -120, -150), BoxShape::Ellipse);
        // Adding the shapes leaves the document modified. Clearing the flag here lets every test
        // read isModified() as "changed since the fixture was built".
        d.setModified(false);
    }
    UndoHistory& history() { return view.doc().history(); }
};

// One case of the whole-state check. It holds a label for SCOPED_TRACE, the kind the single
// recorded step must report, and the action run on a fresh Fixture.
struct KindRow {
    const char* name;
    UndoStep::Kind kind;
    std::function<void(Fixture&)> act;
};

// Pushes a ready-made step through the history, which applies it. Used for steps built directly
// rather than produced by a tool or an EditCommands call.
void doStyle(Fixture& f, std::unique_ptr<UndoStep> a) {
    f.view.doc().history().perform(std::move(a));
}

} // namespace

// Each row must leave exactly one undo step of its kind, change the encoded bytes and mark the
// layout modified. It must then round-trip: undo restores the bytes and clears modified, redo
// gives the after bytes back, and a second undo restores them again.
TEST(UndoSteps, everyKindDoesUndoesAndRedoesTheWholeState) {
    const std::vector<KindRow> rows = {
        {"add by drawing", UndoStep::Kind::Add,
         [](Fixture& f) {
             // The current tool is set through a static call, so it is process-wide. The drag from
             // (100,100) to (150,60) starts on empty paper, so a new box is drawn rather than an
             // existing shape picked.
             Tool::setCurrent(Tool::RectangleId);
             f.view.drag({100, 100}, {150, 60});
         }},
        {"size by a handle", UndoStep::Kind::Resize,
         [](Fixture& f) {
             // Selecting by a click records no step, so the single step counted is the resize.
             f.view.click({-75, 75});           // select the rectangle
             f.view.drag({-50, 50}, {-20, 30}); // handle 5 (right, bottom)
         }},
        {"move by dragging", UndoStep::Kind::Move,
         [](Fixture& f) {
             // (20,5) lies inside the polygon, and the row expects the single step to be a Move.
             f.view.drag({20, 5}, {60, -15});
         }},
        {"edit one shape", UndoStep::Kind::Properties,
         [](Fixture& f) {
             // The step is created before the two style fields change and performed after. Since
             // undo must give back the fixture's bytes, the step has to hold the state from its
             // creation as its before side.
             auto a = std::make_unique<PropertiesStep>(&f.view.doc(), f.rect);
             f.rect->style().lineWidth = 7;
             f.rect->style().hatchStyle = 12;
             doStyle(f, std::move(a));
         }},
        {"move forward", UndoStep::Kind::Order,
         [](Fixture& f) {
             // The rectangle is backmost, so Forward has somewhere to go. The message
             // out-parameter is left null because no message is wanted here.
             f.view.select(f.rect, false);
             EditCommands::changeOrder(f.view, EditCommands::Order::Forward, nullptr);
         }},
        {"move to back", UndoStep::Kind::Order,
         [](Fixture& f) {
             // The text is third of four, so ToBack has to move it past both the polygon and the
             // rectangle.
             f.view.select(f.text, false);
             EditCommands::changeOrder(f.view, EditCommands::Order::ToBack, nullptr);
         }},
        {"start arrow", UndoStep::Kind::StartArrow,
         [](Fixture& f) {
             // One step covers both listed shapes, and the row still expects only one entry in the
             // history.
             doStyle(f, std::make_unique<ArrowHeadStep>(&f.view.doc(), LayoutShape::LineEnd::Start,
                                                        std::vector<LayoutShape*>{f.rect, f.poly},
                                                        20));
         }},
        {"end arrow", UndoStep::Kind::EndArrow,
         [](Fixture& f) {
             doStyle(f, std::make_unique<ArrowHeadStep>(&f.view.doc(), LayoutShape::LineEnd::End,
                                                        std::vector<LayoutShape*>{f.rect}, 18));
         }},
        {"line colour", UndoStep::Kind::LineColor,
         [](Fixture& f) {
             // ColorStep takes the kind to record as an argument, since this one class serves the
             // line, fill and text colour rows.
             doStyle(f, std::make_unique<ColorStep>(&f.view.doc(), UndoStep::Kind::LineColor,
                                                    std::vector<LayoutShape*>{f.poly}, 0xFF102030));
         }},
        {"fill colour", UndoStep::Kind::FillColor,
         [](Fixture& f) {
             doStyle(f, std::make_unique<ColorStep>(&f.view.doc(), UndoStep::Kind::FillColor,
                                                    std::vector<LayoutShape*>{f.rect, f.ellipse},
                                                    0xFF00FF00));
         }},
        {"text colour", UndoStep::Kind::TextColor,
         [](Fixture& f) {
             doStyle(f, std::make_unique<ColorStep>(&f.view.doc(), UndoStep::Kind::TextColor,
                                                    std::vector<LayoutShape*>{f.text}, 0xFFFF0000));
         }},
        {"line width", UndoStep::Kind::LineWidth,
         [](Fixture& f) {
             // A single line width step spans a box and a text shape together.
             doStyle(f, std::make_unique<LineWidthStep>(
                            &f.view.doc(), std::vector<LayoutShape*>{f.rect, f.text}, 5));
         }},
        {"line style", UndoStep::Kind::LineStyle,
         [](Fixture& f) {
             doStyle(f, std::make_unique<DashStyleStep>(&f.view.doc(),
                                                        std::vector<LayoutShape*>{f.ellipse}, 3));
         }},
        {"font", UndoStep::Kind::Font,
         [](Fixture& f) {
             doStyle(f, std::make_unique<FontStep>(&f.view.doc(), std::vector<LayoutShape*>{f.text},
                                                   "Courier", 20));
         }},
        {"delete", UndoStep::Kind::Delete,
         [](Fixture& f) {
             // The second select passes true, which adds to the selection, so two shapes go in one
             // delete step.
             f.view.select(f.rect, false);
             f.view.select(f.text, true);
             EditCommands::deleteSelection(f.view);
         }},
        {"paste", UndoStep::Kind::Paste,
         [](Fixture& f) {
             // Copy writes the polygon's archive bytes into the vector and paste reads them back.
             // Only the paste is recorded, so undoCount is still 1.
             f.view.select(f.poly, false);
             std::vector<uint8_t> bytes;
             ASSERT_TRUE(EditCommands::copySelection(f.view, bytes));
             ASSERT_TRUE(EditCommands::paste(f.view, bytes.data(), bytes.size(), nullptr));
         }},
        {"edit several shapes", UndoStep::Kind::MultiProperties,
         [](Fixture& f) {
             // Like the single-shape edit, the step is built before both shapes change, so it
             // holds their former state.
             auto a = std::make_unique<MultiPropertiesStep>(
                 &f.view.doc(), std::vector<LayoutShape*>{f.rect, f.poly});
             f.rect->style().transparency = 10;
             f.poly->style().dashStyle = 2;
             doStyle(f, std::move(a));
         }},
        {"arrow keys", UndoStep::Kind::ArrowKeyMove,
         [](Fixture& f) {
             // The click selects the rectangle; the two arrow keys that follow together make the
             // one ArrowKeyMove step.
             f.view.click({-75, 75});
             f.view.key(Qt::Key_Right);
             f.view.key(Qt::Key_Up);
         }},
    };
    // Each row gets a fresh Fixture, so every row starts from the same bytes with an empty
    // history.
    for (const KindRow& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f;
        const std::vector<uint8_t> before = fullState(f.view.doc());
        row.act(f);
        ASSERT_EQ(f.history().undoCount(), 1);
        EXPECT_EQ(f.history().top()->kind(), row.kind);
        const std::vector<uint8_t> after = fullState(f.view.doc());
        // Without this check an action that did nothing would make the later equalities hold
        // trivially.
        EXPECT_NE(after, before);
        EXPECT_TRUE(f.view.doc().isModified());

        EditCommands::undo(f.view);
        EXPECT_EQ(fullState(f.view.doc()), before);
        EXPECT_FALSE(f.view.doc().isModified());
        EditCommands::redo(f.view);
        EXPECT_EQ(fullState(f.view.doc()), after);
        EditCommands::undo(f.view);
        EXPECT_EQ(fullState(f.view.doc()), before);
    }
}

// Widths 2 through 27 are set one step each. The history keeps 25 steps, so the 26th perform drops
// the oldest one.
TEST(UndoHistory, the26thChangeDropsTheOldestAndUndoingAllStaysModified) {
    Fixture f;
    for (int i = 0; i < 26; ++i)
        f.view.doc().history().perform(std::make_unique<LineWidthStep>(
            &f.view.doc(), std::vector<LayoutShape*>{f.rect}, i + 2));
    EXPECT_EQ(f.history().undoCount(), 25);
    // undo with a count of 25 unwinds all the kept steps in one call, which fills the redo side
    // with 25.
    EditCommands::undo(f.view, 25);
    EXPECT_FALSE(EditCommands::canUndo(f.view));
    EXPECT_EQ(f.history().redoCount(), 25);
    // The first change (width 1 -> 2) can no longer be undone.
    EXPECT_EQ(f.rect->style().lineWidth, 2);
    // The unmodified state came before the dropped step, so no reachable point matches it and
    // modified stays set.
    EXPECT_TRUE(f.view.doc().isModified());
}

TEST(UndoHistory, aChangeOutsideTheHistoryKeepsTheLayoutModifiedUntilSaved) {
    Fixture f;
    f.view.doc().history().perform(
        std::make_unique<LineWidthStep>(&f.view.doc(), std::vector<LayoutShape*>{f.rect}, 4));
    // The paper colour change bypasses the history, so the test sets modified itself.
    f.view.doc().setPaperColor(0x123456);
    f.view.doc().setModified(true); // what the paper colour command does
    // Undoing the one recorded step cannot bring the paper colour back, so the layout must stay
    // modified.
    EditCommands::undo(f.view);
    EXPECT_TRUE(f.view.doc().isModified());

    // The += appends the extension to the scratch path's file name.
    const auto path = scratchPath("tools-saved") += ".lay";
    std::string error;
    // Saving clears modified and marks the current history point as saved. Because the width step
    // was undone, that point lies below a step that can still be redone.
    ASSERT_TRUE(LayoutFile::saveDocument(f.view.doc(), path.string(), &error)) << error;
    EXPECT_FALSE(f.view.doc().isModified());
    // The steps stay: the saved state is a point in the history, and leaving
    // it either way modifies the layout again.
    ASSERT_TRUE(EditCommands::canRedo(f.view));
    EditCommands::redo(f.view);
    EXPECT_TRUE(f.view.doc().isModified());
    EditCommands::undo(f.view);
    EXPECT_FALSE(f.view.doc().isModified());
    // Removes the saved file from the scratch folder.
    std::filesystem::remove(path);
}

TEST(UndoHistory, undoingBackToTheSavedPointClearsModifiedAndRedoingSetsIt) {
    Fixture f;
    // This drags the polygon 10 units to the right. The fixture cleared modified, so the point
    // before this step is the unmodified one.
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
    // The click selects the rectangle alone. The press passes true at a point inside the polygon,
    // which adds the polygon to the selection.
    f.view.click({-75, 75});
    f.view.press({20, 5}, true); // Shift adds the polygon
    f.view.release({20, 5});
    ASSERT_EQ(f.view.selection().size(), 2u);
    // Right, Right, Up, Left, Up net to x +1 and y +2, because Up raises y. The rectangle
    // (-100,100,-50,50) becomes (-99,102,-49,52) and the polygon's first vertex (0,0) becomes
    // (1,2), with all five presses kept as one step.
    for (int key : {Qt::Key_Right, Qt::Key_Right, Qt::Key_Up, Qt::Key_Left, Qt::Key_Up})
        EXPECT_TRUE(f.view.key(key));
    EXPECT_EQ(f.rect->position(), LayoutRect(-99, 102, -49, 52));
    EXPECT_EQ(f.poly->points().front(), QPoint(1, 2));
    EXPECT_EQ(f.history().undoCount(), 1);
    // A single undo restores every byte and leaves the history empty.
    EditCommands::undo(f.view);
    EXPECT_EQ(fullState(f.view.doc()), before);
    EXPECT_EQ(f.history().undoCount(), 0);
}

TEST(SelectTool, aMouseMoveOfSeveralShapesUndoesInOneStep) {
    Fixture f;
    const std::vector<uint8_t> before = fullState(f.view.doc());
    EditCommands::selectAll(f.view);
    // The drag starts on the polygon and moves by (5,-25). All four selected shapes follow, so the
    // ellipse (-150,-100,-120,-150) becomes (-145,-125,-115,-175), and the whole move is one step.
    f.view.drag({20, 5}, {25, -20});
    EXPECT_EQ(f.ellipse->position(), LayoutRect(-145, -125, -115, -175));
    EXPECT_EQ(f.history().undoCount(), 1);
    EditCommands::undo(f.view);
    EXPECT_EQ(fullState(f.view.doc()), before);
}

// Commands that arrive while the button is still down (keys in the middle of
// a drag): the drag ends first as its own step, the command works on a
// history that is whole, and the late release changes nothing.
TEST(Tool, aCommandInTheMiddleOfADragEndsTheDragFirst) {
    struct Row {
        const char* name;
        // The command the row runs while the mouse button is still down.
        std::function<void(HeadlessView&)> command;
    };
    const Row rows[] = {
        {"undo", [](HeadlessView& v) { EditCommands::undo(v); }},
        {"redo", [](HeadlessView& v) { EditCommands::redo(v); }},
        {"delete", [](HeadlessView& v) { EditCommands::deleteSelection(v); }},
        {"select all", [](HeadlessView& v) { EditCommands::selectAll(v); }},
        {"to front",
         [](HeadlessView& v) {
             EditCommands::changeOrder(v, EditCommands::Order::ToFront, nullptr);
         }},
    };
    for (const Row& row : rows) {
        // The int casts give the braced list a single element type.
        for (const int tool :
             {int(Tool::SelectId), int(Tool::RectangleId), int(Tool::ScribbleId)}) {
            SCOPED_TRACE(std::string(row.name) + (tool == Tool::SelectId      ? ", moving"
                                                  : tool == Tool::RectangleId ? ", drawing"
                                                                              : ", scribbling"));
            Fixture f;
            const std::vector<uint8_t> before = fullState(f.view.doc());
            // Drawing a box first gives the history one step and places a shape at (60..90,
            // 60..90) for the select tool to grab.
            Tool::setCurrent(Tool::RectangleId);
            f.view.drag({60, 60}, {90, 90}); // a new box
            Tool::setCurrent(tool);
            // The select tool presses inside the new box at (75,75) so it can drag that box. The
            // drawing tools press at (100,100) on empty paper to start a new shape.
            const QPoint from = tool == Tool::SelectId ? QPoint(75, 75) : QPoint(100, 100);
            f.view.press(from);
            f.view.moveTo(from + QPoint(5, 5));
            // The command arrives after one move with the button still held.
            row.command(f.view);
            f.view.moveTo(from + QPoint(15, 10));
            f.view.release(from + QPoint(15, 10));

            const std::vector<uint8_t> after = fullState(f.view.doc());
            // Some commands can leave nothing to undo, hence the guard. Whenever a step remains,
            // undo followed by redo must land on the same bytes.
            if (EditCommands::canUndo(f.view)) {
                EditCommands::undo(f.view);
                EditCommands::redo(f.view);
                EXPECT_EQ(fullState(f.view.doc()), after);
            }
            // Unwinding every step must reach the fixture's bytes and clear modified. That only
            // happens if every change made during the drag went into the history.
            while (EditCommands::canUndo(f.view))
                EditCommands::undo(f.view);
            EXPECT_EQ(fullState(f.view.doc()), before);
            EXPECT_FALSE(f.view.doc().isModified());
            // The current tool is global, so it is put back to select before the next iteration
            // builds its fixture.
            Tool::setCurrent(Tool::SelectId);
        }
    }
}

TEST(BoxTool, escWhileDrawingTakesTheBoxAwayAndTheNextMoveIsAStep) {
    Fixture f;
    const std::vector<uint8_t> before = fullState(f.view.doc());
    Tool::setCurrent(Tool::RectangleId);
    f.view.press({60, 60});
    f.view.moveTo({90, 90});
    Tool::current()->cancel(f.view); // Esc with the button down
    // The release that follows the cancel must neither finish a box nor record anything.
    f.view.release({95, 95});
    // Cancelling switches the current tool back to select.
    EXPECT_EQ(Tool::currentId(), Tool::SelectId);
    EXPECT_EQ(fullState(f.view.doc()), before);
    EXPECT_EQ(f.history().undoCount(), 0);
    EXPECT_FALSE(f.view.doc().isModified());

    f.view.click({-75, 75});
    // Dragging the selected rectangle by (15,-15) from its centre has to record exactly one move
    // step. That shows the cancel left no half-finished drag behind.
    f.view.drag({-75, 75}, {-60, 60});
    EXPECT_EQ(f.history().undoCount(), 1);
    EXPECT_TRUE(f.view.doc().isModified());
    EditCommands::undo(f.view);
    EXPECT_EQ(fullState(f.view.doc()), before);
}

TEST(SelectTool, aResizeRecordsTheShapeBeforeAndAfter) {
    Fixture f;
    f.view.click({-75, 75});
    // Handle 1 sits on the rectangle's left-top corner (-100,100). Dragging it to (-130,120)
    // changes only left and top; right -50 and bottom 50 stay.
    f.view.drag({-100, 100}, {-130, 120}); // handle 1
    EXPECT_EQ(f.rect->position(), LayoutRect(-130, 120, -50, 50));
    EditCommands::undo(f.view);
    EXPECT_EQ(f.rect->position(), LayoutRect(-100, 100, -50, 50));
    EditCommands::redo(f.view);
    EXPECT_EQ(f.rect->position(), LayoutRect(-130, 120, -50, 50));
}

TEST(SelectTool, netSelectPicksTheShapesInsideAndAClickOnNothingRecordsNothing) {
    Fixture f;
    // The net from (-180,180) to (45,-5) encloses the rectangle (x -100..-50, y 50..100) and the
    // polygon (x 0..40, y 0..40). It misses the text, which starts at x 50, and the ellipse at y
    // -150..-100.
    f.view.drag({-180, 180}, {45, -5});
    EXPECT_EQ(f.view.selection(), (std::vector<LayoutShape*>{f.rect, f.poly}));
    // (180,180) hits no shape, so the click clears the selection. Neither selection change counts
    // as a step.
    f.view.click({180, 180});
    EXPECT_TRUE(f.view.selection().empty());
    EXPECT_EQ(f.history().undoCount(), 0);
}

TEST(SelectTool, aDoubleClickOnAShapeShowsItsPropertiesAndOnNothingLooksThere) {
    // A double click is press, release, double click, release, as the
    // window passes them on.
    auto doubleClick = [](Fixture& f, QPoint at) {
        // The click supplies the first press and release.
        f.view.click(at);
        f.view.doubleClick(at);
        f.view.release(at);
        // Returns view.dev for the point, which the second half compares with what the view
        // recorded.
        return f.view.dev(at);
    };
    Fixture f;
    const std::vector<LayoutShape*> selected = {f.rect};
    // On the rectangle: the properties are shown once, nothing goes to mapDoubleClicks, and the
    // rectangle ends up selected.
    doubleClick(f, {-75, 75});
    EXPECT_EQ(f.view.propertiesShown, 1);
    EXPECT_TRUE(f.view.mapDoubleClicks.empty());
    EXPECT_EQ(f.view.selection(), selected);

    // Where there is no shape, even with one selected before: the point,
    // and nothing selected or recorded.
    const QPoint device = doubleClick(f, {180, -180});
    // The properties counter stays at 1; the point is recorded in mapDoubleClicks instead.
    EXPECT_EQ(f.view.propertiesShown, 1);
    EXPECT_EQ(f.view.mapDoubleClicks, std::vector<QPoint>{device});
    EXPECT_TRUE(f.view.selection().empty());
    EXPECT_EQ(f.history().undoCount(), 0);
}

TEST(RectTool, aClickCreatesNothingAddsNoStepAndReturnsToSelect) {
    for (int tool : {Tool::LineId, Tool::RectangleId, Tool::RoundRectangleId, Tool::EllipseId,
                     Tool::ArrowId}) {
        // The trace shows the tool id as a plain number.
        SCOPED_TRACE(tool);
        Fixture f;
        Tool::setCurrent(tool);
        f.view.click({100, 100});
        // A press and release without movement leaves only the fixture's four shapes.
        EXPECT_EQ(f.view.doc().objectCount(), 4);
        EXPECT_EQ(f.history().undoCount(), 0);
        EXPECT_EQ(Tool::currentId(), Tool::SelectId);
        EXPECT_FALSE(f.view.doc().isModified());
    }
}

TEST(RectTool, aDrawnRectangleIsUndoneAndRedoneSelected) {
    Fixture f;
    Tool::setCurrent(Tool::RectangleId);
    // Drags from (100,100) up-right to (160,40).
    f.view.drag({100, 100}, {160, 40});
    ASSERT_EQ(f.view.doc().objectCount(), 5);
    auto* drawn = dynamic_cast<BoxShape*>(f.view.doc().objects().back().get());
    ASSERT_NE(drawn, nullptr);
    EXPECT_EQ(drawn->shape(), BoxShape::Rectangle);
    // Handle 1 follows the mouse; the press point stays the other corner.
    EXPECT_EQ(drawn->position(), LayoutRect(160, 40, 100, 100));
    // After a real drag the drawing tool stays current, unlike after a bare click, which returns
    // to select.
    EXPECT_EQ(Tool::currentId(), Tool::RectangleId);
    EXPECT_EQ(f.history().top()->name(), "Draw Rectangle");

    EditCommands::undo(f.view);
    EXPECT_EQ(f.view.doc().objectCount(), 4);
    // Undo removes the drawn shape and drops it from the selection.
    EXPECT_TRUE(f.view.selection().empty());
    EditCommands::redo(f.view);
    ASSERT_EQ(f.view.doc().objectCount(), 5);
    // Redo puts back the same object, not a copy, at the front of the document, and selects it.
    EXPECT_EQ(f.view.doc().objects().back().get(), drawn);
    EXPECT_EQ(f.view.selection(), std::vector<LayoutShape*>{drawn});
}

TEST(PolyTool, aPolygonClosedOnItsOnlyVertexLeavesNothing) {
    Fixture f;
    Tool::setCurrent(Tool::PolygonId);
    // The first click already puts the in-progress polygon into the document, which makes five
    // shapes.
    f.view.click({100, 100});
    EXPECT_EQ(f.view.doc().objectCount(), 5); // in progress
    f.view.moveTo({100, 100}, false);
    // Clicking again on the only vertex closes a one-point polygon, which is taken away again.
    // Nothing is recorded, the select tool returns and the layout stays unmodified.
    f.view.click({100, 100});
    EXPECT_EQ(f.view.doc().objectCount(), 4);
    EXPECT_EQ(f.history().undoCount(), 0);
    EXPECT_EQ(Tool::currentId(), Tool::SelectId);
    EXPECT_FALSE(f.view.doc().isModified());
}

TEST(PolyTool, clicksAddVerticesTheRubberBandFollowsAndTheFirstVertexCloses) {
    Fixture f;
    Tool::setCurrent(Tool::PolygonId);
    f.view.click({100, 100});
    // After one click, the hover point shows up as a trailing rubber-band vertex.
    f.view.moveTo({150, 100}, false);
    auto* poly = dynamic_cast<PolyShape*>(f.view.doc().objects().back().get());
    ASSERT_NE(poly, nullptr);
    EXPECT_EQ(poly->points(), (std::vector<QPoint>{{100, 100}, {150, 100}}));
    f.view.click({150, 100});
    f.view.moveTo({150, 150}, false);
    f.view.click({150, 150});
    f.view.moveTo({100, 100}, false);
    // Closing on the first vertex (100,100) drops the rubber-band point and leaves three vertices,
    // bounded by x 100..150 and y 100..150.
    f.view.click({100, 100});
    EXPECT_EQ(poly->points(), (std::vector<QPoint>{{100, 100}, {150, 100}, {150, 150}}));
    EXPECT_EQ(poly->position(), LayoutRect(100, 150, 150, 100));
    // The whole polygon is a single step, and undoing it removes the shape.
    EXPECT_EQ(f.history().undoCount(), 1);
    EXPECT_EQ(Tool::currentId(), Tool::SelectId);
    EditCommands::undo(f.view);
    EXPECT_EQ(f.view.doc().objectCount(), 4);
}

TEST(PolyTool, freehandDragAddsPointsAndADoubleClickFinishes) {
    Fixture f;
    Tool::setCurrent(Tool::ScribbleId);
    // Press at (100,100), then ten moves along y = 100 + 2(x - 100), ending at (110,120).
    f.view.press({100, 100});
    for (int x = 101; x <= 110; ++x)
        f.view.moveTo({x, 100 + (x - 100) * 2});
    f.view.release({110, 120});
    // After the release the view still shows the Pencil cursor, and the line goes on below.
    EXPECT_EQ(f.view.lastCursor, ToolCursor::Pencil);
    // The double click: its first press places a vertex, the double click
    // drops the rubber band and ends the line.
    f.view.moveTo({130, 120}, false);
    f.view.press({130, 120});
    f.view.release({130, 120});
    f.view.doubleClick({130, 120});
    auto* poly = dynamic_cast<PolyShape*>(f.view.doc().objects().back().get());
    ASSERT_NE(poly, nullptr);
    EXPECT_EQ(poly->polyKind(), PolyShape::Polyline);
    EXPECT_EQ(poly->points().front(), QPoint(100, 100));
    EXPECT_EQ(poly->points().back(), QPoint(130, 120));
    // The press point, the ten dragged points and the clicked vertex make twelve; the test allows
    // more.
    EXPECT_GE(poly->pointCount(), 12);
    EXPECT_EQ(f.history().undoCount(), 1);
    EXPECT_EQ(Tool::currentId(), Tool::SelectId);
}

TEST(TextTool, theBoxIsFittedToTheTextFromTheClickedCorner) {
    Fixture f;
    Tool::setCurrent(Tool::TextId);
    // textAnswer is what the headless view answers when the text tool asks for the text.
    f.view.textAnswer = "Forest";
    f.view.press({100, 100});
    auto* text = dynamic_cast<TextShape*>(f.view.doc().objects().back().get());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), "Forest");
    // The pressed point becomes the box's left and bottom.
    EXPECT_EQ(text->position().left, 100);
    EXPECT_EQ(text->position().bottom, 100);
    // The bounds are loose because the exact width comes from fitting the text.
    EXPECT_GT(text->position().width(), 20);
    EXPECT_LT(text->position().width(), 200);
    EXPECT_EQ(f.history().undoCount(), 1);
    EXPECT_EQ(Tool::currentId(), Tool::SelectId);

    TextShape empty(LayoutRect(0, 500, 500, 0));
    empty.setText("");
    // Empty text still gets a box 10 wide and 13 high at the shape's left and bottom (0,0),
    // instead of the 500-unit box it had.
    EXPECT_EQ(TextTool::fittedBox(empty), LayoutRect(0, 13, 10, 0));

    Tool::setCurrent(Tool::TextId);
    // A null answer counts as cancelled. The count stays at 5 and the history still holds only the
    // first text.
    f.view.textAnswer = nullptr; // cancelled
    f.view.press({-100, -100});
    EXPECT_EQ(f.view.doc().objectCount(), 5);
    EXPECT_EQ(f.history().undoCount(), 1);
}

TEST(EditCommands, deleteAndUndoRestoresTheFormerOrder) {
    Fixture f;
    const std::vector<uint8_t> before = fullState(f.view.doc());
    // The three shapes are selected in a mixed order: ellipse, then rectangle, then text.
    f.view.select(f.ellipse, false);
    f.view.select(f.rect, true);
    f.view.select(f.text, true);
    EditCommands::deleteSelection(f.view);
    // Only the polygon is left.
    ASSERT_EQ(f.view.doc().objectCount(), 1);
    EXPECT_TRUE(f.view.selection().empty());
    EditCommands::undo(f.view);
    ASSERT_EQ(f.view.doc().objectCount(), 4);
    // Undo puts each shape back at its former index, not in selection order.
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
    ASSERT_TRUE(EditCommands::paste(f.view, bytes.data(), bytes.size(), nullptr));
    ASSERT_TRUE(EditCommands::paste(f.view, bytes.data(), bytes.size(), nullptr));
    ASSERT_EQ(f.view.doc().objectCount(), 6);
    // Each paste lands 10 right and 10 down from the last. The rectangle (-100,100,-50,50) gives
    // (-90,90,-40,40) and then (-80,80,-30,30). The copies are appended at indices 4 and 5, and
    // only the latest one is selected.
    EXPECT_EQ(f.view.doc().objects()[4]->position(), LayoutRect(-90, 90, -40, 40));
    EXPECT_EQ(f.view.doc().objects()[5]->position(), LayoutRect(-80, 80, -30, 30));
    EXPECT_EQ(f.view.selection(), std::vector<LayoutShape*>{f.view.doc().objects()[5].get()});
    // Undo gives the offset back: the next paste lands where the undone one did.
    EditCommands::undo(f.view);
    // Undoing the second paste takes back its offset as well, so the next paste lands at
    // (-80,80,-30,30) again at index 5.
    ASSERT_TRUE(EditCommands::paste(f.view, bytes.data(), bytes.size(), nullptr));
    EXPECT_EQ(f.view.doc().objects()[5]->position(), LayoutRect(-80, 80, -30, 30));
}

TEST(EditCommands, garbageOnTheClipboardPastesNothingAndSaysSo) {
    Fixture f;
    f.view.select(f.poly, false);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(EditCommands::copySelection(f.view, bytes));
    // Three bad inputs: an empty buffer, a short hand-built buffer, and the first half of a valid
    // copy.
    const std::vector<std::vector<uint8_t>> bad = {
        {},
        {0x01, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x03, 0x00, 'F', 'o', 'o'},
        std::vector<uint8_t>(bytes.begin(), bytes.begin() + bytes.size() / 2),
    };
    for (const auto& data : bad) {
        QString message;
        EXPECT_FALSE(EditCommands::paste(f.view, data.data(), data.size(), &message));
        EXPECT_TRUE(message.startsWith("Nothing was pasted")) << message.toStdString();
    }
    // No shape was added and no step was recorded.
    EXPECT_EQ(f.view.doc().objectCount(), 4);
    EXPECT_EQ(f.history().undoCount(), 0);
}

TEST(EditCommands, zOrderAtEitherEndSaysSoAndChangesNothing) {
    Fixture f;
    const std::vector<uint8_t> before = fullState(f.view.doc());
    struct Row {
        LayoutShape* shape;
        EditCommands::Order order;
        const char* message;
    };
    // The ellipse is frontmost (last in the document) and the rectangle backmost. Pushing either
    // one further its own way fails with the matching message.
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
    // Moving the rectangle to the front makes it the last entry in the document list.
    EXPECT_TRUE(EditCommands::changeOrder(f.view, EditCommands::Order::ToFront, nullptr));
    EXPECT_EQ(f.view.doc().objects().back().get(), f.rect);
    EditCommands::undo(f.view);
    EXPECT_EQ(fullState(f.view.doc()), before);
}

TEST(EditCommands, enablingFollowsTheSelectionAndTheHistory) {
    Fixture f;
    // With nothing selected, only select all is enabled.
    EXPECT_TRUE(EditCommands::canSelectAll(f.view));
    EXPECT_FALSE(EditCommands::hasSelection(f.view));
    EXPECT_FALSE(EditCommands::canChangeOrder(f.view));
    EXPECT_FALSE(EditCommands::canUndo(f.view));
    EditCommands::selectAll(f.view);
    EXPECT_EQ(f.view.selection().size(), 4u);
    EXPECT_TRUE(EditCommands::hasSelection(f.view));
    // With all four shapes selected, order change and property editing are both off; selecting one
    // shape turns both on.
    EXPECT_FALSE(EditCommands::canChangeOrder(f.view));
    EXPECT_FALSE(EditCommands::canEditProperties(f.view));
    f.view.select(f.rect, false);
    EXPECT_TRUE(EditCommands::canChangeOrder(f.view));
    EXPECT_TRUE(EditCommands::canEditProperties(f.view));
}

TEST(DrawTools, oneInstancePerId) {
    // Each id below ToolCount yields a tool that reports that same id.
    for (int id = 0; id < Tool::ToolCount; ++id) {
        ASSERT_NE(Tool::find(id), nullptr);
        EXPECT_EQ(Tool::find(id)->id(), id);
    }
    // The static_casts rely on these ids holding a BoxTool and a PolyTool; the checks confirm
    // their shape kinds.
    EXPECT_EQ(static_cast<BoxTool*>(Tool::find(Tool::ArrowId))->shape(), BoxShape::Arrow);
    EXPECT_EQ(static_cast<PolyTool*>(Tool::find(Tool::ClosedCurveId))->polyKind(),
              PolyShape::ClosedCurve);
    EXPECT_EQ(Tool::find(12), nullptr);
}
