// The drawing tools and edit commands in the real window, driven headless
// with simulated mouse events on the layout view.

#include "app/editor/rulepreviewrunner.h"
#include "layout/editing/editcommands.h"
#include "layout/editing/tool.h"
#include "layout/editing/undosteps.h"
#include "layout/file/layoutfile.h"
#include "layout/model/boxshape.h"
#include "layout/model/layoutdocument.h"
#include "layout/model/polyshape.h"
#include "layout/model/textshape.h"
#include "ui/commandids.h"
#include "ui/layoutview.h"
#include "ui/layoutviewcontroller.h"
#include "ui/mainwindow.h"
#include "ui/rulepane.h"
#include "ui/shapepropertiesdialog.h"
#include "ui/userprompts.h"

#include "../support/tempfolder.h"
#include "waitforjob.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFontComboBox>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// The sample layout each test opens; shape indices, click points and rule numbers below (the
// ellipse at index 1, rules 2 and 5) depend on its contents.
const QString kDemoLayout = QStringLiteral(VEKR_DATA_DIR "/sample/demo.lay");

// Answers every prompt without a window: messages and export notices are kept in order for the
// tests to read, an export notice returns false and a save question gets No, so no box waits for a
// click.
struct QuietPrompts : UserPrompts {
    QStringList messages;
    void message(QWidget*, QMessageBox::Icon, const QString& text) override { messages << text; }
    bool exportDone(QWidget*, const QString& text) override {
        messages << text;
        return false;
    }
    Answer askSave(QWidget*, const QString&) override { return Answer::No; }
};

class ViewToolsTest : public TempFolderTest {
protected:
    ViewToolsTest() : TempFolderTest("vekr-tools-") {}

    // The current tool is read through static calls on Tool, so it is reset to Select before the
    // window is built, or one test's tool would carry into the next. The window must be exposed
    // before the layout opens; zoom 100 centred on (0, 0) fixes the mapping that dev() relies on.
    void SetUp() override {
        TempFolderTest::SetUp();
        Tool::setCurrent(Tool::SelectId);
        mFrame = std::make_unique<MainWindow>(VEKR_DATA_DIR);
        auto prompts = std::make_unique<QuietPrompts>();
        mPrompts = prompts.get();
        mFrame->setPrompts(std::move(prompts));
        mFrame->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(mFrame.get()));
        ASSERT_TRUE(openLayoutAndWait(*mFrame, kDemoLayout));
        mView = mFrame->view();
        mView->zoom100();
        mView->centreOn(QPointF(0, 0));
        // The text tool calls this instead of opening its dialog: it writes mText into the new
        // shape and accepts.
        mFrame->viewTools()->textPrompt = [this](TextShape& text) {
            text.setText(mText);
            return true;
        };
    }
    void TearDown() override {
        // The window is destroyed before the base class tears down the temporary folder.
        mFrame.reset();
        TempFolderTest::TearDown();
    }

    LayoutDocument& doc() { return *mView->document(); }
    // Maps a layout point to a viewport pixel by aiming at the middle of its unit (x + 0.5) and
    // flooring, so the pixel lies inside that unit rather than on its edge.
    QPoint dev(QPoint layout) const {
        const QPointF d = mView->mapping().toDevice(QPointF(layout.x() + 0.5, layout.y() + 0.5));
        return QPoint(int(std::floor(d.x())), int(std::floor(d.y())));
    }
    void send(QEvent::Type type, QPoint layout, Qt::MouseButtons buttons,
              Qt::KeyboardModifiers mods = Qt::NoModifier) {
        const QPointF p(dev(layout));
        // Press and release report the left button as the one that changed, a move reports none;
        // buttons is what is held afterwards: Left for a press or a drag, none for a release or
        // hover.
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent e(type, p, mView->viewport()->mapToGlobal(p), button, buttons, mods);
        QApplication::sendEvent(mView->viewport(), &e);
    }
    void press(QPoint p) { send(QEvent::MouseButtonPress, p, Qt::LeftButton); }
    void release(QPoint p) { send(QEvent::MouseButtonRelease, p, Qt::NoButton); }
    void hover(QPoint p) { send(QEvent::MouseMove, p, Qt::NoButton); }
    void dragTo(QPoint p) { send(QEvent::MouseMove, p, Qt::LeftButton); }
    void click(QPoint p) {
        press(p);
        release(p);
    }
    // Four moves at quarter steps, so tools that track the mouse see a path and not one jump;
    // QPoint division rounds each step.
    void drag(QPoint from, QPoint to) {
        press(from);
        for (int i = 1; i <= 4; ++i)
            dragTo(from + (to - from) * i / 4);
        release(to);
    }
    // The sequence Qt gives for a real double click: press, release, double-click event, release.
    void doubleClick(QPoint p) {
        press(p);
        release(p);
        send(QEvent::MouseButtonDblClick, p, Qt::LeftButton);
        release(p);
    }
    bool canUndo() { return doc().history().canUndo(); }
    QFontComboBox* fontNameBox() {
        return mFrame->findChild<QFontComboBox*>(QStringLiteral("fontName"));
    }
    QComboBox* fontSizeBox() { return mFrame->findChild<QComboBox*>(QStringLiteral("fontSize")); }
    // A text shape "Ford" in the font and size given, added to the layout.
    TextShape* addText(const LayoutRect& place, const QString& font, int points) {
        auto text = std::make_unique<TextShape>(place);
        text->setText("Ford");
        text->setFontName(font.toStdString());
        text->setFontSize(uint8_t(points));
        // add takes the shape and returns it as a LayoutShape pointer; it was built here as a
        // TextShape, so the cast back holds.
        return static_cast<TextShape*>(doc().add(std::move(text)));
    }

    std::unique_ptr<MainWindow> mFrame;
    QuietPrompts* mPrompts = nullptr;
    LayoutView* mView = nullptr;
    // Text the default textPrompt writes into each new text shape; the every-tool test expects it
    // back.
    std::string mText = "Forest";
};

} // namespace

// Each tool's command and back again must agree, and running the command must make the tool
// current and check its action. The loop leaves the last tool current, which CancelTool then
// returns to Select.
TEST_F(ViewToolsTest, eachToolHasOneCommandThatChoosesAndChecksIt) {
    const std::pair<int, int> tools[] = {
        {Tool::SelectId, cmd::EditSelect},
        {Tool::LineId, cmd::DrawLine},
        {Tool::RectangleId, cmd::DrawRect},
        {Tool::RoundRectangleId, cmd::DrawRoundRect},
        {Tool::EllipseId, cmd::DrawEllipse},
        {Tool::PolygonId, cmd::DrawPolygon},
        {Tool::ArrowId, cmd::DrawArrow},
        {Tool::TextId, cmd::DrawText},
        {Tool::ScribbleId, cmd::DrawScribble},
        {Tool::CurveId, cmd::DrawCurve},
        {Tool::ClosedCurveId, cmd::DrawClosedCurve},
    };
    for (const auto& [tool, command] : tools) {
        SCOPED_TRACE(tool);
        EXPECT_EQ(LayoutViewController::commandOfTool(tool), command);
        EXPECT_EQ(LayoutViewController::toolOfCommand(command), tool);
        mFrame->runCommand(command);
        EXPECT_EQ(Tool::currentId(), tool);
        EXPECT_TRUE(mFrame->action(command)->isChecked());
    }
    // The zoom commands choose the zoom tool on their own.
    EXPECT_EQ(LayoutViewController::commandOfTool(Tool::ZoomId), cmd::None);
    // Commands that are not drawing tools, such as zoom in and copy, map to -1, while the zoom
    // tool maps to cmd::None.
    EXPECT_EQ(LayoutViewController::toolOfCommand(cmd::ViewZoomIn), -1);
    EXPECT_EQ(LayoutViewController::toolOfCommand(cmd::EditCopy), -1);
    mFrame->runCommand(cmd::CancelTool);
    EXPECT_EQ(Tool::currentId(), Tool::SelectId);
}

TEST_F(ViewToolsTest, aClickWithTheRectangleToolCreatesNothingAndReturnsToSelect) {
    const int before = doc().objectCount();
    mFrame->runCommand(cmd::DrawRect);
    EXPECT_TRUE(mFrame->action(cmd::DrawRect)->isChecked());
    // A click without a drag makes a rectangle of no size: nothing is added, nothing is recorded
    // for undo, and the tool drops back to Select with its command checked.
    click({-40, -40});
    EXPECT_EQ(doc().objectCount(), before);
    EXPECT_FALSE(canUndo());
    EXPECT_FALSE(mFrame->action(cmd::EditUndo)->isEnabled());
    EXPECT_EQ(Tool::currentId(), Tool::SelectId);
    EXPECT_TRUE(mFrame->action(cmd::EditSelect)->isChecked());
}

TEST_F(ViewToolsTest, aDrawnRectangleIsUndoneAndRedoneSelected) {
    const int before = doc().objectCount();
    mFrame->runCommand(cmd::DrawRect);
    drag({-40, -40}, {10, -80});
    ASSERT_EQ(doc().objectCount(), before + 1);
    // Kept to show that redo brings back this very object, not a copy.
    LayoutShape* drawn = doc().objects().back().get();
    EXPECT_TRUE(mFrame->action(cmd::EditUndo)->isEnabled());
    EXPECT_TRUE(doc().isModified());
    mFrame->runCommand(cmd::EditUndo);
    EXPECT_EQ(doc().objectCount(), before);
    EXPECT_TRUE(mFrame->action(cmd::EditRedo)->isEnabled());
    mFrame->runCommand(cmd::EditRedo);
    ASSERT_EQ(doc().objectCount(), before + 1);
    EXPECT_EQ(doc().objects().back().get(), drawn);
    // Redo leaves the restored shape as the only selection.
    EXPECT_EQ(mView->selection(), std::vector<LayoutShape*>{drawn});
}

TEST_F(ViewToolsTest, aLayoutDrawnWithEveryToolReopensWithTheSameShapes) {
    const int before = doc().objectCount();
    // Each box tool drags by (30, -40) from its own start, the starts 50 units apart.
    const std::pair<int, QPoint> rectTools[] = {{cmd::DrawLine, {-150, 100}},
                                                {cmd::DrawRect, {-100, 100}},
                                                {cmd::DrawRoundRect, {-50, 100}},
                                                {cmd::DrawEllipse, {0, 100}},
                                                {cmd::DrawArrow, {50, 100}}};
    for (const auto& [command, at] : rectTools) {
        mFrame->runCommand(command);
        drag(at, at + QPoint(30, -40));
    }
    // Polygon and the two curves: clicks, then a click on the first vertex
    // or a double click.
    mFrame->runCommand(cmd::DrawPolygon);
    // Each point is hovered before it is clicked, as a real mouse moves there first; the fourth
    // click, on the first vertex, closes the polygon without adding a vertex, so it keeps three
    // points.
    for (QPoint p : {QPoint(-150, 0), QPoint(-110, 0), QPoint(-110, 40)}) {
        hover(p);
        click(p);
    }
    hover({-150, 0});
    click({-150, 0});
    // Two clicks and a double click: the open curve ends with three points.
    for (int command : {cmd::DrawCurve, cmd::DrawClosedCurve}) {
        const int x = command == cmd::DrawCurve ? -80 : -20;
        mFrame->runCommand(command);
        hover({x, 0});
        click({x, 0});
        hover({x + 20, 30});
        click({x + 20, 30});
        hover({x + 40, 0});
        doubleClick({x + 40, 0});
    }
    // Freehand and text.
    mFrame->runCommand(cmd::DrawScribble);
    // Ten moves with the button down; the polyline checked below must hold at least ten points.
    press({40, 0});
    for (int i = 1; i <= 10; ++i)
        dragTo({40 + 3 * i, (i % 3) * 5});
    release({70, 5});
    doubleClick({80, 10});
    mFrame->runCommand(cmd::DrawText);
    // The text tool adds its shape on one click through textPrompt, which writes "Forest".
    click({100, -100});

    // 5 boxes, the polygon, two curves, the scribble and the text: ten shapes in drawing order,
    // which the checks below index, so the double click after the scribble must have added none.
    ASSERT_EQ(doc().objectCount(), before + 10);
    std::vector<const LayoutShape*> drawn;
    for (int i = before; i < doc().objectCount(); ++i)
        drawn.push_back(doc().objects()[i].get());
    const uint8_t rectShapes[] = {BoxShape::Line, BoxShape::Rectangle, BoxShape::RoundRectangle,
                                  BoxShape::Ellipse, BoxShape::Arrow};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(dynamic_cast<const BoxShape&>(*drawn[i]).shape(), rectShapes[i]) << i;
    EXPECT_EQ(dynamic_cast<const PolyShape&>(*drawn[5]).points(),
              (std::vector<QPoint>{{-150, 0}, {-110, 0}, {-110, 40}}));
    EXPECT_EQ(dynamic_cast<const PolyShape&>(*drawn[6]).polyKind(), PolyShape::OpenCurve);
    EXPECT_EQ(dynamic_cast<const PolyShape&>(*drawn[6]).pointCount(), 3);
    EXPECT_EQ(dynamic_cast<const PolyShape&>(*drawn[7]).polyKind(), PolyShape::ClosedCurve);
    EXPECT_EQ(dynamic_cast<const PolyShape&>(*drawn[8]).polyKind(), PolyShape::Polyline);
    EXPECT_GE(dynamic_cast<const PolyShape&>(*drawn[8]).pointCount(), 10);
    EXPECT_EQ(dynamic_cast<const TextShape&>(*drawn[9]).text(), "Forest");

    // The whole layout, the demo's shapes as well as the new ones, is saved and reopened into a
    // fresh document; both are then encoded to bytes and compared, so any field lost on the round
    // trip shows.
    const std::string saved = path("drawn.lay");
    std::string error;
    ASSERT_TRUE(LayoutFile::saveDocument(doc(), saved, &error)) << error;
    LayoutDocument reopened;
    ASSERT_TRUE(LayoutFile::load(saved, reopened, &error)) << error;
    std::vector<const LayoutShape*> all, back;
    for (const auto& o : doc().objects())
        all.push_back(o.get());
    for (const auto& o : reopened.objects())
        back.push_back(o.get());
    std::vector<uint8_t> a, b;
    ASSERT_TRUE(LayoutFile::encodeShapes(all, a, &error));
    ASSERT_TRUE(LayoutFile::encodeShapes(back, b, &error));
    EXPECT_EQ(a, b);
}

TEST_F(ViewToolsTest, copyAndTwoPastesGoThroughTheClipboard) {
    mFrame->runCommand(cmd::DrawRect);
    drag({-40, -40}, {10, -80});
    LayoutShape* drawn = doc().objects().back().get();
    const LayoutRect original = drawn->position();
    mFrame->runCommand(cmd::EditCopy);
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    // The copy must be on the system clipboard in the view's own format, not only held inside the
    // window.
    ASSERT_TRUE(data && data->hasFormat(LayoutViewController::kMimeType));
    EXPECT_TRUE(mFrame->action(cmd::EditPaste)->isEnabled());
    mFrame->runCommand(cmd::EditPaste);
    mFrame->runCommand(cmd::EditPaste);
    // After two pastes the last copy lies at the original moved by (20, -20).
    LayoutRect expected = original;
    expected.translate(20, -20);
    EXPECT_EQ(doc().objects().back()->position(), expected);

    // Four bytes in the right format that do not decode as shapes; the clipboard takes ownership
    // of the mime data. Paste must add nothing and tell the user why.
    auto* garbage = new QMimeData;
    garbage->setData(LayoutViewController::kMimeType, QByteArray("\x01\x00\xff\xff", 4));
    QGuiApplication::clipboard()->setMimeData(garbage);
    const int count = doc().objectCount();
    mFrame->runCommand(cmd::EditPaste);
    EXPECT_EQ(doc().objectCount(), count);
    ASSERT_FALSE(mPrompts->messages.isEmpty());
    EXPECT_TRUE(mPrompts->messages.last().startsWith("Nothing was pasted"));
}

TEST_F(ViewToolsTest, zOrderAtTheFrontAndInsertObjectSaySo) {
    // The last object is the frontmost, so moving it to the front says so, changes no order and
    // records no undo step. value() yields an empty string for a missing message, so a silent
    // command fails the check instead of crashing.
    LayoutShape* front = doc().objects().back().get();
    mView->select(front, false);
    mFrame->runCommand(cmd::MoveToFront);
    EXPECT_EQ(mPrompts->messages.value(0), EditCommands::kAlreadyFirst);
    EXPECT_EQ(doc().objects().back().get(), front);
    EXPECT_FALSE(canUndo());
    mFrame->runCommand(cmd::InsertObject);
    EXPECT_EQ(mPrompts->messages.value(1), EditCommands::kNoEmbedding);
}

TEST_F(ViewToolsTest, ctrlAShowsTheSelectionsCommonFontAsAClickSelectionDoes) {
    // Three entries are needed in the font box so that items 1 and 2 give two fonts; both shapes
    // share size 18.
    auto* name = fontNameBox();
    auto* size = fontSizeBox();
    ASSERT_NE(name, nullptr);
    ASSERT_NE(size, nullptr);
    ASSERT_GE(name->count(), 3);
    // Two text shapes of the same size in two fonts other than the boxes'.
    const QString serif = name->itemText(1);
    const QString mono = name->itemText(2);
    addText(LayoutRect(-60, -20, -40, -40), serif, 18);
    TextShape* second = addText(LayoutRect(40, -20, 60, -40), mono, 18);
    // Reads the two toolbar boxes as shown: the font name and the size.
    auto boxes = [&] { return std::make_pair(name->currentText(), size->currentText()); };
    mFrame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(mFrame.get()));
    // Ctrl+A goes through the focused view as a real key press, which needs the window active.
    auto selectAll = [&] {
        mView->setFocus();
        QTest::keyClick(mView, Qt::Key_A, Qt::ControlModifier);
    };

    // Clicks at the centres of the two texts: each single selection shows that text's own font and
    // size.
    click({-50, -30});
    EXPECT_EQ(boxes(), std::make_pair(serif, QStringLiteral("18")));
    click({50, -30});
    EXPECT_EQ(boxes(), std::make_pair(mono, QStringLiteral("18")));

    // Ctrl+A: the names differ, the size is shared.
    selectAll();
    // Everything is selected; the differing names blank the name box while the shared size stays.
    ASSERT_EQ(mView->selection().size(), size_t(doc().objectCount()));
    EXPECT_EQ(boxes(), std::make_pair(QString(), QStringLiteral("18")));
    // Now the names match and the sizes differ, so after the fresh Ctrl+A the name box shows serif
    // and the size box is blank.
    second->setFontName(serif.toStdString());
    second->setFontSize(24);
    // Ctrl+A on a selection it leaves as it is announces nothing: start over.
    mView->select(nullptr, false);
    selectAll();
    EXPECT_EQ(boxes(), std::make_pair(serif, QString()));

    // A click on one shape, out of a fresh selection, shows its own font.
    mView->select(nullptr, false);
    click({50, -30});
    EXPECT_EQ(boxes(), std::make_pair(serif, QStringLiteral("24")));
}

TEST_F(ViewToolsTest, everySelectionChangeMovesTheFontBoxesAndTheRuleMarksOnce) {
    // One run of actions on one window: each case starts from the selection the previous one left.
    // Each checks the selection, that selectionChanged fired once per real change, the font boxes,
    // and that the rule items shown in bold are exactly the rules linked to selected shapes.
    auto* name = fontNameBox();
    auto* size = fontSizeBox();
    ASSERT_NE(name, nullptr);
    ASSERT_NE(size, nullptr);
    ASSERT_GE(name->count(), 4);
    RulePane* pane = mFrame->rulePane();
    // Rules 2 and 5 must exist in the pane, since the two texts are linked to them by index and by
    // the item's name.
    ASSERT_TRUE(pane->itemOf(2) && pane->itemOf(5));
    // Two texts in fonts and sizes of their own, linked to two rules.
    const QString serif = name->itemText(1);
    const QString mono = name->itemText(2);
    const QString typed = name->itemText(3);
    auto addLinkedText = [&](const LayoutRect& place, const QString& font, int points, int rule) {
        TextShape* text = addText(place, font, points);
        text->attachRule(rule, pane->itemOf(rule)->text(0).toStdString());
        return static_cast<LayoutShape*>(text);
    };
    LayoutShape* a = addLinkedText(LayoutRect(-60, -20, -40, -40), serif, 18, 2);
    LayoutShape* b = addLinkedText(LayoutRect(40, -20, 60, -40), mono, 24, 5);
    // The text tool's new text comes in a third font.
    mFrame->viewTools()->textPrompt = [&](TextShape& text) {
        text.setText("Marsh");
        text.setFontName(typed.toStdString());
        text.setFontSize(30);
        return true;
    };
    // A is copied first so that the later Ctrl+V pastes a copy of A; the selection is then cleared
    // so the first click is a change.
    mView->select(a, false);
    mFrame->runCommand(cmd::EditCopy);
    mView->select(nullptr, false);
    mFrame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(mFrame.get()));

    // Builds a key action; k and mods are captured by value because the returned closure runs
    // later, after key's own call has ended.
    auto key = [&](Qt::Key k, Qt::KeyboardModifiers mods = Qt::ControlModifier) {
        return [=, this] {
            mView->setFocus();
            QTest::keyClick(mView, k, mods);
        };
    };
    // The selection makers run after each action, so last names whatever shape was added by then.
    auto last = [&] { return std::vector<LayoutShape*>{doc().objects().back().get()}; };
    auto only = [](LayoutShape* shape) {
        return [shape] { return std::vector<LayoutShape*>{shape}; };
    };
    auto none = [] { return std::vector<LayoutShape*>{}; };
    // Ctrl+A selects the shown shapes of the current page, in document order.
    auto all = [&] {
        std::vector<LayoutShape*> shapes;
        for (const auto& o : doc().objects())
            if (o->page() == doc().currentPage() && !o->isHidden())
                shapes.push_back(o.get());
        return shapes;
    };
    const QString blank;
    // Set when the paste runs and read by a later case, which is one reason the cases must run in
    // this order.
    LayoutShape* pasted = nullptr;
    struct Case {
        const char* what;
        std::function<void()> act;
        std::function<std::vector<LayoutShape*>()> selected;
        QString font; // the boxes: a selection without texts keeps them
        QString points;
        int emits; // selectionChanged, once per change
    };
    // Undoing the delete brings B back unselected, so the selection stays empty and nothing is
    // emitted, the one case with zero; a selection without texts leaves the boxes as they were.
    const Case cases[] = {
        {"click A",
         [&] {
             click({-50, -30});
         },
         only(a), serif, "18", 1},
        {"click B",
         [&] {
             click({50, -30});
         },
         only(b), mono, "24", 1},
        {"Ctrl+V",
         [&] {
             // key returns the action; the extra call runs it at once, so the pasted shape can be
             // noted right after.
             key(Qt::Key_V)();
             pasted = doc().objects().back().get();
         },
         last, serif, "18", 1},
        {"Ctrl+Z (the paste)", key(Qt::Key_Z), none, serif, "18", 1},
        {"Redo", [&] { mFrame->action(cmd::EditRedo)->trigger(); }, last, serif, "18", 1},
        {"click B again",
         [&] {
             click({50, -30});
         },
         only(b), mono, "24", 1},
        {"Delete", key(Qt::Key_Delete, Qt::NoModifier), none, mono, "24", 1},
        {"Ctrl+Z (the delete)", key(Qt::Key_Z), none, mono, "24", 0},
        {"click A again",
         [&] {
             click({-50, -30});
         },
         only(a), serif, "18", 1},
        {"Ctrl+X", key(Qt::Key_X), none, serif, "18", 1},
        {"click B once more",
         [&] {
             click({50, -30});
         },
         only(b), mono, "24", 1},
        {"text tool",
         [&] {
             mFrame->runCommand(cmd::DrawText);
             click({-200, 60});
         },
         last, typed, "30", 1},
        {"click the pasted A",
         [&] {
             // (-40, -45) is outside the corners A was placed at, (-60, -20) and (-40, -40), so
             // the click finds the pasted copy.
             click({-40, -45});
         },
         [&] { return std::vector{pasted}; }, serif, "18", 1},
        {"rectangle tool",
         [&] {
             // The new rectangle is selected, but it holds no text, so the boxes keep serif 18
             // from the previous case.
             mFrame->runCommand(cmd::DrawRect);
             drag({0, -60}, {30, -90});
         },
         last, serif, "18", 1},
        {"Ctrl+A", key(Qt::Key_A), all, blank, blank, 1},
    };
    // The spy counts from here on and is cleared before each case, so changes made while setting
    // up are not counted.
    QSignalSpy spy(mFrame->viewTools(), &LayoutViewController::selectionChanged);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        spy.clear();
        c.act();
        const std::vector<LayoutShape*> expected = c.selected();
        ASSERT_EQ(mView->selection(), expected);
        EXPECT_EQ(spy.count(), c.emits);
        EXPECT_EQ(name->currentText(), c.font);
        EXPECT_EQ(size->currentText(), c.points);
        std::set<QTreeWidgetItem*> marked;
        std::set<QTreeWidgetItem*> rulesOfSelection;
        // Bold rule items are the marks; for an empty selection both sets must be empty.
        for (QTreeWidgetItemIterator it(pane->tree()); *it; ++it)
            if ((*it)->font(0).bold())
                marked.insert(*it);
        for (LayoutShape* shape : expected)
            if (shape->ruleIndex() > 0)
                rulesOfSelection.insert(pane->itemOf(shape->ruleIndex()));
        EXPECT_EQ(marked, rulesOfSelection);
    }
}

TEST_F(ViewToolsTest, undoAndRedoOfAFontChangeMoveTheFontBoxes) {
    auto* name = fontNameBox();
    auto* size = fontSizeBox();
    ASSERT_NE(name, nullptr);
    ASSERT_NE(size, nullptr);
    ASSERT_GE(name->count(), 3);
    const QString serif = name->itemText(1);
    const QString mono = name->itemText(2);
    TextShape* shape = addText(LayoutRect(-60, -20, -40, -40), serif, 18);
    click({-50, -30});
    ASSERT_EQ(mView->selection(), std::vector<LayoutShape*>{shape});
    // The font name, then the size, chosen from the toolbar.
    name->setCurrentFont(QFont(mono));
    emit name->activated(name->currentIndex());
    size->setCurrentText(QStringLiteral("36"));
    emit size->activated(size->currentIndex());
    ASSERT_EQ(shape->fontName(), mono.toStdString());
    ASSERT_EQ(shape->fontSize(), 36);

    // Returns an action that triggers the command's menu action, as the menu does.
    auto run = [this](int id) { return [this, id] { mFrame->action(id)->trigger(); }; };
    // The two toolbar choices were recorded as two undo steps, so undo takes the size back first,
    // then the name; each step must move the boxes and keep the shape selected.
    const struct {
        const char* what;
        std::function<void()> act;
        QString font;
        QString points;
    } cases[] = {
        {"undo the size", run(cmd::EditUndo), mono, "18"},
        {"undo the font name", run(cmd::EditUndo), serif, "18"},
        {"redo the font name", run(cmd::EditRedo), mono, "18"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.act();
        ASSERT_EQ(mView->selection(), std::vector<LayoutShape*>{shape});
        EXPECT_EQ(QString::fromStdString(shape->fontName()), c.font);
        EXPECT_EQ(QString::number(shape->fontSize()), c.points);
        EXPECT_EQ(name->currentText(), c.font);
        EXPECT_EQ(size->currentText(), c.points);
    }
}

TEST_F(ViewToolsTest, noNetSelectRectangleOutlivesTheTextTool) {
    // A net select is the band drawn by dragging on empty paper; focusRect is null while none is
    // shown.
    LayoutViewController* tools = mFrame->viewTools();
    // A click on empty paper: a net select of nothing, pressed and released.
    click({-120, -20});
    ASSERT_TRUE(tools->focusRect().isNull());
    const int before = doc().objectCount();
    // Two texts; each text dialog takes the release of its press, and the
    // mouse moves on with no button held.
    for (const QPoint at : {QPoint(-190, -140), QPoint(-190, -90)}) {
        // The text tool acts on the press: the prompt runs, the tool returns to Select and the
        // mouse is not captured, so the buttonless move after it must start no band.
        mFrame->runCommand(cmd::DrawText);
        press(at);
        EXPECT_EQ(Tool::currentId(), Tool::SelectId);
        EXPECT_TRUE(tools->focusRect().isNull());
        hover(at + QPoint(20, -30));
        EXPECT_TRUE(tools->focusRect().isNull());
        EXPECT_FALSE(Tool::state().captured);
    }
    EXPECT_EQ(doc().objectCount(), before + 2);
    // The last text stays selected, and a drag on empty paper still nets.
    EXPECT_EQ(mView->selection(), std::vector<LayoutShape*>{doc().objects().back().get()});
    // A drag from empty paper afterwards shows the band until the release, then clears it.
    press({-120, -20});
    dragTo({-100, -40});
    EXPECT_FALSE(tools->focusRect().isNull());
    release({-100, -40});
    EXPECT_TRUE(tools->focusRect().isNull());
}

TEST_F(ViewToolsTest, aCancelledTextDialogLeavesTheViewAsBeforeThePress) {
    // Cancelling the text prompt must undo every effect of the press: same selection, no
    // selectionChanged, no band, no capture, no select mode, no shape and no undo step. Unlike an
    // accepted text, the Text tool stays current.
    LayoutViewController* tools = mFrame->viewTools();
    mFrame->runCommand(cmd::DrawRect);
    drag({-40, -40}, {10, -80});
    LayoutShape* drawn = doc().objects().back().get();
    // The demo's first object; in one case it is the one selected while the press lands on drawn.
    LayoutShape* other = doc().objects().front().get();
    const int shapes = doc().objectCount();
    const int steps = doc().history().undoCount();
    mFrame->viewTools()->textPrompt = [](TextShape&) { return false; };
    struct Case {
        const char* name;
        std::vector<LayoutShape*> selected; // before the press
        QPoint at;                          // press and release
    };
    const Case cases[] = {
        {"on a selected shape", {drawn}, {-20, -60}},
        {"on a shape not selected", {other}, {-20, -60}},
        {"on empty paper", {drawn}, {-190, -140}},
        {"on empty paper, nothing selected", {}, {-190, -140}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mView->select(nullptr, false);
        for (LayoutShape* o : c.selected)
            mView->select(o, true);
        mFrame->runCommand(cmd::DrawText);
        // Created after the selection is set up, so only changes caused by the press count.
        QSignalSpy changed(tools, &LayoutViewController::selectionChanged);
        // The dialog opens on the press and is cancelled; the button comes
        // up where it went down.
        press(c.at);
        release(c.at);
        EXPECT_EQ(mView->selection(), c.selected);
        EXPECT_EQ(changed.count(), 0);
        EXPECT_TRUE(tools->focusRect().isNull());
        EXPECT_FALSE(Tool::state().captured);
        EXPECT_EQ(Tool::state().mode, Tool::SelectMode::None);
        EXPECT_EQ(Tool::currentId(), Tool::TextId);
        EXPECT_EQ(doc().objectCount(), shapes);
        EXPECT_EQ(doc().history().undoCount(), steps);
        // The mouse moving on afterwards draws no net select either.
        hover(c.at + QPoint(30, -30));
        EXPECT_TRUE(tools->focusRect().isNull());
        EXPECT_EQ(mView->selection(), c.selected);
    }
}

TEST_F(ViewToolsTest, aRightClickOnAShapeOffersTheCommandsOfItsSelection) {
    mFrame->runCommand(cmd::DrawRect);
    drag({-40, -40}, {10, -80});
    LayoutShape* drawn = doc().objects().back().get();
    const int commands[] = {cmd::EditCut, cmd::EditCopy, cmd::EditClear, cmd::EditProperties};
    // The tool current when the right button goes down over the shape.
    for (int tool : {cmd::EditSelect, cmd::DrawEllipse}) {
        SCOPED_TRACE(tool);
        mFrame->runCommand(cmd::EditSelect);
        click({-190, -140}); // empty paper: nothing selected, nothing to cut
        ASSERT_TRUE(mView->selection().empty());
        ASSERT_FALSE(mFrame->action(cmd::EditCopy)->isEnabled());
        mFrame->runCommand(tool);
        // What the pop-up offers, read while it is open.
        std::vector<bool> offered;
        // The menu blocks in its own loop while open; a zero timer runs inside that loop, reads
        // which actions are enabled and closes it. An ASSERT here only leaves the lambda, and the
        // size check below then fails.
        QTimer::singleShot(0, [&offered] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_NE(menu, nullptr);
            for (QAction* a : menu->actions())
                offered.push_back(a->isEnabled());
            menu->close();
        });
        const QPointF at(dev({-20, -60}));
        // The right press and the context-menu event are sent separately, as a platform delivers
        // them.
        QMouseEvent down(QEvent::MouseButtonPress, at, mView->viewport()->mapToGlobal(at),
                         Qt::RightButton, Qt::RightButton, Qt::NoModifier);
        QApplication::sendEvent(mView->viewport(), &down);
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at.toPoint(),
                                    mView->viewport()->mapToGlobal(at.toPoint()));
        QApplication::sendEvent(mView->viewport(), &menuEvent);
        EXPECT_EQ(mView->selection(), std::vector<LayoutShape*>{drawn});
        EXPECT_EQ(Tool::currentId(), Tool::SelectId);
        // The pop-up holds five actions; the first four must be enabled, and so must Cut, Copy,
        // Clear and Properties in the window.
        ASSERT_EQ(offered.size(), 5u);
        for (int i = 0; i < 4; ++i) {
            EXPECT_TRUE(offered[i]) << i;
            EXPECT_TRUE(mFrame->action(commands[i])->isEnabled()) << i;
        }
    }
}

TEST_F(ViewToolsTest, arrowKeysMoveTheClickedShapeAndUndoInOneStep) {
    mFrame->runCommand(cmd::DrawRect);
    drag({-40, -40}, {10, -80});
    LayoutShape* drawn = doc().objects().back().get();
    const LayoutRect original = drawn->position();
    mFrame->runCommand(cmd::EditSelect);
    click({-20, -60});
    // Three presses of Right move the shape 3 units, one per press, and one undo takes all of them
    // back.
    for (int i = 0; i < 3; ++i) {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
        QApplication::sendEvent(mView, &key);
    }
    LayoutRect moved = original;
    moved.translate(3, 0);
    EXPECT_EQ(drawn->position(), moved);
    mFrame->runCommand(cmd::EditUndo);
    EXPECT_EQ(drawn->position(), original);
}

TEST_F(ViewToolsTest, ctrlZInTheMiddleOfTheFirstDragPutsTheShapeBack) {
    // A shape in a history with nothing to undo but the drag to come, as
    // in a layout just opened.
    mFrame->runCommand(cmd::DrawRect);
    drag({-40, -40}, {10, -80});
    LayoutShape* shape = doc().objects().back().get();
    const LayoutRect original = shape->position();
    // Clearing the history leaves the coming drag as the only thing to undo.
    doc().history().clear();
    mFrame->runCommand(cmd::EditSelect);
    click({-20, -60});
    ASSERT_FALSE(canUndo());

    press({-20, -60});
    dragTo({0, -40});
    dragTo({20, -20});
    ASSERT_NE(shape->position(), original);
    // The key as the keyboard gives it, through the window's shortcut.
    mFrame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(mFrame.get(), 2000));
    // Ctrl+Z in the middle of the drag puts the shape back, and the rest of the drag and its
    // release must not move it again; the drag's step ends up on the redo side.
    QTest::keyClick(mView, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(shape->position(), original);
    dragTo({40, 0});
    release({40, 0});
    EXPECT_EQ(shape->position(), original);
    EXPECT_FALSE(canUndo());
    EXPECT_TRUE(doc().history().canRedo());
}

TEST_F(ViewToolsTest, theRulePreviewFollowsEveryArrowKeyOfARun) {
    RulePreviewRunner* runner = mFrame->previewRunner();
    // Turns the preview on and waits up to 20 s for its first run, so later counts start from an
    // idle runner.
    mFrame->action(cmd::ViewRulePreview)->trigger();
    ASSERT_TRUE(runner->waitUntilIdle(20000));
    // The demo's ellipse, linked to a rule.
    LayoutShape* ellipse = doc().objects()[1].get();
    ASSERT_GT(ellipse->ruleIndex(), 0);
    click({-120, 85});
    ASSERT_EQ(mView->selection(), std::vector<LayoutShape*>{ellipse});
    ASSERT_TRUE(runner->waitUntilIdle(20000));
    // The first key opens the run's undo step, the others extend it: each
    // one moves the shape, and the preview follows each.
    for (int i = 0; i < 3; ++i) {
        // Each key must start a preview at once (busy right after the event) and add exactly one
        // run, although all three keys share one ArrowKeyMove undo step.
        const int runs = runner->runCount();
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
        QApplication::sendEvent(mView, &key);
        EXPECT_TRUE(runner->isBusy()) << i;
        ASSERT_TRUE(runner->waitUntilIdle(20000));
        EXPECT_EQ(runner->runCount(), runs + 1) << i;
    }
    EXPECT_EQ(doc().history().top()->kind(), UndoStep::Kind::ArrowKeyMove);
}

TEST_F(ViewToolsTest, altEnterAndADoubleClickOpenThePropertySheetOrLookAtTheMap) {
    // Answers the sheet the command is about to open: edit, then OK.
    bool answered = false;
    // Schedules a zero timer that runs once the sheet's modal loop is going: it edits the sheet,
    // closes it with OK or Cancel, and sets answered. An ASSERT inside only leaves the lambda, so
    // answered stays false and the check after the command fails.
    auto answerSheet = [&answered](std::function<void(ShapePropertiesDialog&)> edit,
                                   bool ok = true) {
        answered = false;
        QTimer::singleShot(0, [edit, ok, &answered] {
            auto* sheet = qobject_cast<ShapePropertiesDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(sheet, nullptr);
            edit(*sheet);
            if (ok)
                sheet->accept();
            else
                sheet->reject();
            answered = true;
        });
    };
    mFrame->runCommand(cmd::DrawRect);
    drag({-40, -40}, {10, -80});
    mFrame->runCommand(cmd::DrawRect);
    drag({30, -40}, {80, -80});
    // The two rectangles, the earlier one first; steps is the undo count after drawing both.
    LayoutShape* first = doc().objects()[doc().objectCount() - 2].get();
    LayoutShape* second = doc().objects().back().get();
    const int steps = doc().history().undoCount();

    // Alt+Enter (the Properties command) with one shape selected.
    mFrame->runCommand(cmd::EditSelect);
    click({-20, -60});
    ASSERT_EQ(mView->selection().size(), 1u) << Tool::currentId();
    ASSERT_TRUE(mFrame->action(cmd::EditProperties)->isEnabled());
    mFrame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(mFrame.get()));
    answerSheet(
        [](ShapePropertiesDialog& sheet) { sheet.linePage()->lineWidthBox()->setValue(7); });
    // Alt+Return reaches the Properties command through the window's shortcut, which needs the
    // window active.
    QTest::keyClick(mView, Qt::Key_Return, Qt::AltModifier);
    EXPECT_TRUE(answered);
    EXPECT_EQ(first->style().lineWidth, 7);
    EXPECT_EQ(second->style().lineWidth, 1);
    // Cancel changes nothing and records nothing.
    answerSheet(
        [](ShapePropertiesDialog& sheet) { sheet.linePage()->lineWidthBox()->setValue(30); },
        false);
    mFrame->runCommand(cmd::EditProperties);
    EXPECT_TRUE(answered);
    EXPECT_EQ(first->style().lineWidth, 7);
    // Only the accepted sheet added a step.
    EXPECT_EQ(doc().history().undoCount(), steps + 1);

    // A double click with both selected edits both under one step.
    send(QEvent::MouseButtonPress, {50, -60}, Qt::LeftButton, Qt::ShiftModifier);
    release({50, -60});
    ASSERT_EQ(mView->selection().size(), 2u);
    EXPECT_FALSE(mFrame->action(cmd::EditProperties)->isEnabled()); // exactly one, says the menu
    answerSheet(
        [](ShapePropertiesDialog& sheet) { sheet.linePage()->transparencySlider()->setValue(20); });
    doubleClick({50, -60});
    EXPECT_TRUE(answered);
    EXPECT_EQ(first->style().transparency, 20);
    EXPECT_EQ(second->style().transparency, 20);
    // Only the field changed in the sheet is written, so each shape keeps its own width; the whole
    // edit is one MultiProperties step, and undo takes both transparencies back to 90.
    EXPECT_EQ(first->style().lineWidth, 7); // the first shape's width is not written again
    EXPECT_EQ(second->style().lineWidth, 1);
    UndoHistory& history = doc().history();
    EXPECT_EQ(history.undoCount(), steps + 2);
    EXPECT_EQ(history.top()->kind(), UndoStep::Kind::MultiProperties);
    mFrame->runCommand(cmd::EditUndo);
    EXPECT_EQ(first->style().transparency, 90);
    EXPECT_EQ(second->style().transparency, 90);
    EXPECT_EQ(first->style().lineWidth, 7);

    // Where there is no shape a double click opens no sheet: it tells where
    // on the map it was, for the 3D view to look there.
    QPoint empty(-1000, -1000);
    // Scans a grid from -150 to 150 in steps of 10 for a spot with no shape; -1000 marks none
    // found.
    for (int y = -150; y <= 150 && empty.x() == -1000; y += 10)
        for (int x = -150; x <= 150 && empty.x() == -1000; x += 10)
            if (!doc().objectAt({x, y}))
                empty = QPoint(x, y);
    ASSERT_NE(empty.x(), -1000) << "no spot without a shape in sight";
    QSignalSpy looked(mFrame->viewTools(), &LayoutViewController::mapDoubleClicked);
    bool sheetOpened = false;
    // If a modal sheet opened it would be closed and noted here; processEvents below lets the
    // timer run when no modal loop does.
    QTimer::singleShot(0, [&sheetOpened] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            sheetOpened = true;
            modal->close();
        }
    });
    doubleClick(empty);
    QCoreApplication::processEvents();
    EXPECT_FALSE(sheetOpened);
    ASSERT_EQ(looked.size(), 1);
    const QPointF at = looked.front().front().toPointF();
    // The reported point is in layout units, within 1 of the middle of the unit that dev() aimed
    // at.
    EXPECT_NEAR(at.x(), empty.x() + 0.5, 1.0);
    EXPECT_NEAR(at.y(), empty.y() + 0.5, 1.0);
    EXPECT_TRUE(mView->selection().empty());
    // The double click on empty paper clears the selection and records nothing.
    EXPECT_EQ(doc().history().undoCount(), steps + 1);
}

// The view keeps what lies behind the dragged shapes only while the drag is
// under way: the release and Undo end it, Esc leaves it going.
TEST_F(ViewToolsTest, theViewKnowsTheDraggedShapesUntilTheDragEnds) {
    mFrame->runCommand(cmd::DrawRect);
    drag({-40, -40}, {10, -80});
    LayoutShape* drawn = doc().objects().back().get();
    const LayoutRect original = drawn->position();
    LayoutRect moved = original;
    moved.translate(10, -2);
    mFrame->runCommand(cmd::EditSelect);
    const std::vector<const LayoutShape*> dragged = {drawn};
    // Three ways to end the same drag: none (the release ends it), CancelTool and Undo. Each drag
    // goes from (-20, -60) to (-10, -62), a move of (10, -2). Only Undo clears the dragged list
    // before the release; after the release it is empty in every case, and a move not undone is
    // undone at the end so the next round starts from the original.
    for (int end : {cmd::None, cmd::CancelTool, cmd::EditUndo}) {
        SCOPED_TRACE(end);
        press({-20, -60});
        dragTo({-15, -60});
        dragTo({-10, -62});
        EXPECT_EQ(mView->draggedShapes(), dragged);
        if (end != cmd::None)
            mFrame->runCommand(end);
        EXPECT_EQ(mView->draggedShapes().empty(), end == cmd::EditUndo);
        release({-10, -62});
        EXPECT_TRUE(mView->draggedShapes().empty());
        EXPECT_EQ(drawn->position(), end == cmd::EditUndo ? original : moved);
        hover({-10, -62});
        EXPECT_TRUE(mView->draggedShapes().empty());
        if (end != cmd::EditUndo)
            mFrame->runCommand(cmd::EditUndo);
        EXPECT_EQ(drawn->position(), original);
    }
}
