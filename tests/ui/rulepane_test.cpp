// The rule pane driven headless: typing a condition and Set, parse errors,
// copy and paste with the keys, Hide on a sub-rule, attaching by double
// click, the type row, and New Rule without a rule file.

#include "ui/rulepane.h"

#include "app/editor/editordocument.h"
#include "generator/mapgenerator.h"
#include "layout/model/boxshape.h"
#include "layout/model/layoutdocument.h"
#include "layout/model/undohistory.h"
#include "layout/rules/rulepreview.h"
#include "rules/ruleset.h"
#include "ui/layoutview.h"

#include "../support/tempfolder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

namespace {

// "Forest" (id 2: sub-rules 3 texture, 4 tree) and "Desert" (id 5:
// sub-rule 6 texture).
constexpr char kRules[] =
    "<?xml version=\"1.0\"?>\n"
    "<ruledata>\n"
    "   <rule type=\"Rule\" name=\"Forest\" value=\"Standard Rule\">\n"
    "      <item type=\"Texture\" name=\"Sand\" value=\"Tx_sand_01.tga\" condition=\"1\">\n"
    "      </item>\n"
    "      <item type=\"Tree\" name=\"tree_a\" value=\"a.nif\" condition=\"1\" spacing=\"1\">\n"
    "      </item>\n"
    "   </rule>\n"
    "   <rule type=\"Rule\" name=\"Desert\" value=\"Standard Rule\">\n"
    "      <item type=\"Texture\" name=\"Grass\" value=\"Tx_grass.tga\" condition=\"1\">\n"
    "      </item>\n"
    "   </rule>\n"
    "</ruledata>\n";

// The object catalogue the pane offers for names and values. Rock appears only here and not in
// kRules, so changing a sub-rule's type to Rock finds one name, rock_a, whose value is r.nif.
constexpr char kObjects[] = "<?xml version=\"1.0\"?>\n"
                            "<objectdata>\n"
                            "   <object type=\"Texture\" name=\"Sand\" value=\"Tx_sand_01.tga\">\n"
                            "   </object>\n"
                            "   <object type=\"Tree\" name=\"tree_a\" value=\"a.nif\">\n"
                            "   </object>\n"
                            "   <object type=\"Rock\" name=\"rock_a\" value=\"r.nif\">\n"
                            "   </object>\n"
                            "</objectdata>\n";

// Fixture driving a shown RulePane over a real EditorDocument in a fresh folder. mEditor and mPane
// stay null until start() runs, so every test calls start first, and the helpers below assume it
// has.
class LeftPaneTest : public TempFolderTest {
protected:
    LeftPaneTest() : TempFolderTest("vekr-leftpane-") {}

    // The files are written before the EditorDocument is made on mDir. The log sink is set before
    // newLayout and attachDocument so the lines they log, such as "Init Dialog", reach mLog.
    void start(bool withRules = true, const std::string& objects = kObjects) {
        // Passing false leaves rules.xml absent, which the New Rule refusal test relies on.
        if (withRules)
            write("rules.xml", kRules);
        write("object.xml", objects);
        mEditor = std::make_unique<EditorDocument>(mDir.string());
        mEditor->setLogSink(&mLog);
        mEditor->newLayout();
        // Messages go to mMessages instead of message boxes, so a test can count them and read
        // their text.
        mPane = std::make_unique<RulePane>();
        mPane->setMessageHandler([this](const QString& text) { mMessages << text; });
        // The pane is shown so that isVisible checks on the lint label and suggestion button mean
        // something and tree items get real rectangles for clicks. The width also decides how much
        // of a long rule name fits.
        mPane->resize(300, 700);
        mPane->show();
        mPane->attachDocument(mEditor.get());
        // Cleared after attaching so later checks can tell whether a pane edit touched the layout
        // or only the rules.
        mEditor->layout()->setModified(false);
    }

    RuleSet& rules() { return *mEditor->map()->rules(); }
    // Matches by position in the parallel name and value lists. An absent attribute returns
    // "(none)" rather than an empty string, so it can never be mistaken for a value that was set
    // to empty.
    std::string attribute(int id, const std::string& name) {
        const auto names = rules().attributeNames(id);
        const auto values = rules().attributeValues(id);
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == name)
                return values[i];
        return "(none)";
    }
    // Finds the property row by name and returns its column-1 editor widget. The result is null
    // both when the row is missing and when the widget is not a T, so a caller's ASSERT_NE catches
    // either case.
    template <typename T> T* cell(const std::string& row) {
        const int i = mPane->properties().rowOf(row);
        return i < 0 ? nullptr : qobject_cast<T*>(mPane->propertyList()->cellWidget(i, 1));
    }
    // selectAll makes the typed text replace the old condition. The Set click then applies it. A
    // failed ASSERT here returns only from this helper, not from the calling test.
    void setCondition(const char* text) {
        QLineEdit* edit = cell<QLineEdit>("condition");
        ASSERT_NE(edit, nullptr);
        edit->selectAll();
        QTest::keyClicks(edit, QString::fromLatin1(text));
        QTest::mouseClick(mPane->setButton(), Qt::LeftButton);
    }
    /// Types text as keys carrying each character (QTest::keyClicks knows
    /// ASCII keys only).
    static void type(QLineEdit* edit, const QString& text) {
        // Each character is sent as the event's text with Key_unknown, so letters outside ASCII,
        // such as the ê and the non-Latin-1 letters used below, arrive as typed input.
        for (const QChar c : text)
            QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
    // The tree gets focus before the key is sent to it, so focus-dependent key handling behaves as
    // it does for a user.
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        mPane->tree()->setFocus();
        QTest::keyClick(mPane->tree(), Qt::Key(key), modifiers);
    }

    // Records every line the document logs; tests search it for exact lines and counts.
    RecordingLogSink mLog;
    std::unique_ptr<EditorDocument> mEditor;
    std::unique_ptr<RulePane> mPane;
    // Every text passed to the pane's message handler, in order.
    QStringList mMessages;
};

TEST_F(LeftPaneTest, startShowsTheTreeWithRuleIdsAndImages) {
    start();
    const auto lines = mLog.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Init Dialog"), lines.end());
    // The logged type list holds Rock and Tree but not Texture.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "m_allobjtype: Rock|Tree|"), lines.end());
    QTreeWidget* tree = mPane->tree();
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), "Forest");
    // Each tree item keeps its rule id in column 0 under Qt::UserRole. The ids run through
    // sub-rules: Forest is 2, its sub-rules are 3 and 4, and Desert is 5.
    EXPECT_EQ(tree->topLevelItem(0)->data(0, Qt::UserRole).toInt(), 2);
    EXPECT_EQ(RulePane::imageOf(tree->topLevelItem(0)), RulePane::ImageRule);
    EXPECT_EQ(RulePane::imageOf(tree->topLevelItem(0)->child(0)), RulePane::ImageTexture);
    // A Tree sub-rule is drawn with the object image, a Texture sub-rule with the texture image.
    EXPECT_EQ(RulePane::imageOf(tree->topLevelItem(0)->child(1)), RulePane::ImageObject);
    EXPECT_EQ(tree->topLevelItem(1)->data(0, Qt::UserRole).toInt(), 5);
}

TEST_F(LeftPaneTest, setStoresTheConditionWithWordsAndShowsTheLint) {
    start();
    ASSERT_TRUE(mPane->selectId(3));
    setCondition("NodeHeight > 100 && RandomPercent < 50");
    // Each operator is stored as a word padded by two spaces on each side. For example, "> 100 &&"
    // becomes "  gt  100  and  ", so single spaces around symbols become double spaces around
    // words.
    EXPECT_EQ(attribute(3, "condition"), "NodeHeight  gt  100  and  RandomPercent  lt  50");
    EXPECT_TRUE(mMessages.isEmpty()) << mMessages.join("|").toStdString();
    EXPECT_TRUE(mEditor->rulesModified());
    // A condition change marks the rules modified while the layout stays unmodified.
    EXPECT_FALSE(mEditor->layout()->isModified());
    EXPECT_TRUE(mPane->lintLabel()->isVisible());
    // The lint reports how the ungrouped condition reads. Its suggestion puts each comparison in
    // parentheses with single spaces.
    EXPECT_TRUE(mPane->lintLabel()->text().contains("reads as"));
    ASSERT_TRUE(mPane->suggestionButton()->isVisible());

    QTest::mouseClick(mPane->suggestionButton(), Qt::LeftButton);
    // Accepting the suggestion stores the grouped form and hides the lint.
    EXPECT_EQ(attribute(3, "condition"), "(NodeHeight gt 100) and (RandomPercent lt 50)");
    EXPECT_FALSE(mPane->lintLabel()->isVisible());
}

TEST_F(LeftPaneTest, anUnknownWordShowsItsPositionAndIsStoredAnyway) {
    start();
    ASSERT_TRUE(mPane->selectId(4));
    setCondition("NodeHeight > height");
    // Exactly one message, yet the unknown word does not stop the condition being stored in word
    // form.
    ASSERT_EQ(mMessages.size(), 1);
    EXPECT_EQ(mMessages[0], "Parse error in formula at position 9");
    EXPECT_EQ(attribute(4, "condition"), "NodeHeight  gt  height");
}

TEST_F(LeftPaneTest, aSetTheRuleFileCouldNotHoldChangesNothingAndSaysWhy) {
    start();
    LayoutShape* shape = mEditor->layout()->add(std::make_unique<BoxShape>(LayoutRect(0, 9, 9, 0)));
    // A shape is put on Forest and the flag is cleared afterwards, so the check below sees only
    // what the refused Set did.
    mPane->linker().attach(2, {shape});
    mEditor->layout()->setModified(false);
    ASSERT_TRUE(mPane->selectId(4));
    QLineEdit* spacing = cell<QLineEdit>("spacing");
    ASSERT_NE(spacing, nullptr);
    spacing->selectAll();
    // "1e39" lies outside the accepted range.
    QTest::keyClicks(spacing, "1e39");
    QTest::mouseClick(mPane->setButton(), Qt::LeftButton);
    ASSERT_EQ(mMessages.size(), 1);
    // The message names the file, the rule, the sub-rule, the attribute, the bad text and the
    // accepted range.
    EXPECT_EQ(mMessages[0], "rules.xml: rule 'Forest', sub-rule 'tree_a': spacing '1e39' is not a "
                            "number from -1000000 to 1000000. Nothing was set: correct the value "
                            "and Set again.");
    EXPECT_EQ(attribute(4, "spacing"), "1");
    EXPECT_FALSE(mEditor->layout()->isModified());
    // The tree item keeps its old text too, so a refused Set leaves both the rules and the tree as
    // they were.
    EXPECT_EQ(mPane->itemOf(4)->text(0), "tree_a");
}

// The rule files hold ISO-8859-1: a name with "ê" chosen from the catalogue
// or typed goes through Set, rules.xml and a new start unchanged; a
// character beyond ISO-8859-1 is refused.
TEST_F(LeftPaneTest, namesKeepTheirLettersThroughSetAndTheRuleFile) {
    std::string objects = kObjects;
    // The added catalogue entry is written as ISO-8859-1 bytes, while `typed` and `chosen` below
    // are built from UTF-8. The checks therefore prove the pane converts between the two
    // encodings.
    objects.insert(objects.find("</objectdata>"),
                   "   <object type=\"Tree\" name=\"fen\xEAtre\" value=\"f\xEA.nif\">\n"
                   "   </object>\n");
    start(true, objects);
    const QString typed = QString::fromUtf8("For\xC3\xAAt");
    const QString chosen = QString::fromUtf8("fen\xC3\xAAtre");

    ASSERT_TRUE(mPane->selectId(4));
    QComboBox* name = cell<QComboBox>("name");
    ASSERT_NE(name, nullptr);
    // Finding the UTF-8 name in the combo shows the catalogue was decoded as ISO-8859-1.
    const int entry = name->findText(chosen);
    ASSERT_GE(entry, 0);
    name->setCurrentIndex(entry);
    // setCurrentIndex alone does not emit activated, so the signal is raised by hand, as a user's
    // choice would raise it.
    emit name->activated(entry);
    QTest::mouseClick(mPane->setButton(), Qt::LeftButton);
    // Choosing a name from the catalogue also fills in that entry's value.
    EXPECT_EQ(attribute(4, "name"), "fen\xEAtre");
    EXPECT_EQ(attribute(4, "value"), "f\xEA.nif");

    ASSERT_TRUE(mPane->selectId(2));
    QLineEdit* ruleName = cell<QLineEdit>("name");
    ASSERT_NE(ruleName, nullptr);
    ruleName->selectAll();
    // Typed through type() because QTest::keyClicks cannot send ê.
    type(ruleName, typed);
    QTest::mouseClick(mPane->setButton(), Qt::LeftButton);
    EXPECT_EQ(attribute(2, "name"), "For\xEAt");
    EXPECT_EQ(mPane->itemOf(2)->text(0), typed);
    EXPECT_TRUE(mMessages.isEmpty()) << mMessages.join("|").toStdString();

    // Saved and read again by a new start, the pane shows the same names.
    ASSERT_TRUE(rules().saveRules(path("rules.xml").c_str()));
    // Detached first, because the next line destroys the document the pane was attached to.
    mPane->attachDocument(nullptr);
    mEditor = std::make_unique<EditorDocument>(mDir.string());
    mEditor->setLogSink(&mLog);
    mEditor->newLayout();
    mPane->attachDocument(mEditor.get());
    EXPECT_EQ(attribute(2, "name"), "For\xEAt");
    EXPECT_EQ(attribute(4, "name"), "fen\xEAtre");
    EXPECT_EQ(mPane->itemOf(2)->text(0), typed);
    ASSERT_TRUE(mPane->selectId(4));
    ASSERT_NE(cell<QComboBox>("name"), nullptr);
    EXPECT_EQ(cell<QComboBox>("name")->currentText(), chosen);

    // "Ł" has no place in ISO-8859-1: nothing is set.
    ASSERT_TRUE(mPane->selectId(2));
    ruleName = cell<QLineEdit>("name");
    ASSERT_NE(ruleName, nullptr);
    ruleName->selectAll();
    // The first letter has no ISO-8859-1 form.
    type(ruleName, QString::fromUtf8("\xC5\x81\xC4\x85ka"));
    QTest::mouseClick(mPane->setButton(), Qt::LeftButton);
    // mMessages was still empty at the earlier check, so the refusal is its only entry.
    ASSERT_EQ(mMessages.size(), 1);
    EXPECT_TRUE(mMessages[0].startsWith(QString::fromUtf8(
        "name '\xC5\x81\xC4\x85ka' holds '\xC5\x81', a character rules.xml cannot hold")))
        << mMessages[0].toStdString();
    // Both the stored name and the tree text keep their earlier value.
    EXPECT_EQ(attribute(2, "name"), "For\xEAt");
    EXPECT_EQ(mPane->itemOf(2)->text(0), typed);
}

TEST_F(LeftPaneTest, renamingWithSetRenamesTheItemAndTheShapes) {
    start();
    LayoutShape* shape = mEditor->layout()->add(std::make_unique<BoxShape>(LayoutRect(0, 9, 9, 0)));
    // Attached to Forest by id so that the rename can be followed through to the shape.
    mPane->linker().attach(2, {shape});
    ASSERT_TRUE(mPane->selectId(2));
    QLineEdit* name = cell<QLineEdit>("name");
    ASSERT_NE(name, nullptr);
    name->selectAll();
    QTest::keyClicks(name, "Old Forest");
    QTest::mouseClick(mPane->setButton(), Qt::LeftButton);
    EXPECT_EQ(mPane->itemOf(2)->text(0), "Old Forest");
    // The tooltip follows the rename as well as the text.
    EXPECT_EQ(mPane->itemOf(2)->toolTip(0), "Old Forest");
    // Shapes keep their rule's name beside its id. After relinking, the shape has the same id and
    // the new name.
    mPane->relinkShapes();
    EXPECT_EQ(shape->ruleIndex(), 2);
    EXPECT_EQ(shape->ruleName(), "Old Forest");
}

TEST_F(LeftPaneTest, aLongRuleNameGivesWayToTheCountsAndShowsWholeAsATooltip) {
    start();
    const QString longName =
        QStringLiteral("Grass and rock by slope above the northern river valley");
    // Set straight in the rule set, bypassing the pane, so the document is attached again to
    // rebuild the tree from it.
    rules().setAttribute(2, "name", longName.toStdString().c_str());
    mPane->attachDocument(mEditor.get());
    auto preview = std::make_shared<RulePreview>();
    // Counts for rule id 2, texture count first. The line below shows they appear as "123456 tex,
    // 7890123 obj" in column 1.
    preview->counts[2] = {123456, 7890123};
    mPane->setPreviewCounts(preview);
    // Lets the header lay out its sections before widths are read.
    QApplication::processEvents();

    QTreeWidget* tree = mPane->tree();
    const QTreeWidgetItem* item = mPane->itemOf(2);
    ASSERT_FALSE(tree->isColumnHidden(1));
    EXPECT_EQ(item->text(1), "123456 tex, 7890123 obj");
    // The count column is as wide as its text; the name column takes the
    // rest, so the name is elided and shown whole as its tooltip.
    EXPECT_EQ(tree->header()->sectionResizeMode(0), QHeaderView::Stretch);
    EXPECT_EQ(tree->header()->sectionResizeMode(1), QHeaderView::ResizeToContents);
    EXPECT_GE(tree->columnWidth(1), tree->fontMetrics().horizontalAdvance(item->text(1)));
    // The two columns together fill the viewport exactly, so the name column gets whatever the
    // counts leave.
    EXPECT_EQ(tree->columnWidth(0) + tree->columnWidth(1), tree->viewport()->width());
    EXPECT_LT(tree->columnWidth(0), tree->fontMetrics().horizontalAdvance(longName));
    EXPECT_EQ(item->text(0), longName);
    EXPECT_EQ(item->toolTip(0), longName);
    // A sub-rule's tooltip is its name too.
    EXPECT_EQ(mPane->itemOf(3)->toolTip(0), "Sand");

    // Without the preview the name has the whole width.
    mPane->setPreviewCounts(nullptr);
    QApplication::processEvents();
    // With no counts the count column is hidden.
    EXPECT_TRUE(tree->isColumnHidden(1));
    EXPECT_EQ(tree->columnWidth(0), tree->viewport()->width());
}

TEST_F(LeftPaneTest, ctrlVPastesACopiedSubRuleAtTheEndOfTheSelectedRule) {
    start();
    ASSERT_TRUE(mPane->selectId(3));
    // Copies the Sand texture sub-rule, id 3.
    key(Qt::Key_C, Qt::ControlModifier);

    // Onto a rule.
    ASSERT_TRUE(mPane->selectId(5));
    key(Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(rules().childCount(5), 2);
    // The paste is appended as the rule's second child, index 1, and the selection moves to it.
    const int onRule = rules().childAt(5, 1);
    EXPECT_STREQ(rules().ruleName(onRule), "Sand");
    EXPECT_EQ(mPane->selectedId(), onRule);
    EXPECT_TRUE(mEditor->rulesModified());

    // Onto a sub-rule of another rule: the end of that rule.
    ASSERT_TRUE(mPane->selectId(4));
    // Pasting on Forest's tree sub-rule appends to Forest, giving it three children, and leaves
    // Desert unchanged. The same copy is pasted twice, once per Ctrl+V.
    key(Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(rules().childCount(2), 3);
    EXPECT_STREQ(rules().ruleName(rules().childAt(2, 2)), "Sand");
    EXPECT_EQ(rules().childCount(5), 2);
    EXPECT_EQ(mPane->itemOf(2)->childCount(), 3);

    const auto lines = mLog.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "COPY"), 1);
    // One copy followed by two pastes logs COPY once and PASTE twice.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "PASTE"), 2);
}

TEST_F(LeftPaneTest, hideOnASubRuleHidesTheShapesOfItsRule) {
    start();
    LayoutDocument& doc = *mEditor->layout();
    LayoutShape* a = doc.add(std::make_unique<BoxShape>(LayoutRect(0, 9, 9, 0)));
    LayoutShape* b = doc.add(std::make_unique<BoxShape>(LayoutRect(20, 9, 29, 0)));
    mPane->linker().attach(2, {a});
    mPane->linker().attach(5, {b});
    // The selection is Forest's tree sub-rule, yet Hide acts on its parent rule: only Forest's
    // shape a is hidden, and Forest's image changes to the hidden one.
    ASSERT_TRUE(mPane->selectId(4));
    mPane->runCommand(RulePane::Hide);
    EXPECT_TRUE(a->isHidden());
    EXPECT_FALSE(b->isHidden());
    EXPECT_EQ(RulePane::imageOf(mPane->itemOf(2)), RulePane::ImageHiddenRule);
    EXPECT_EQ(RulePane::imageOf(mPane->itemOf(5)), RulePane::ImageRule);
    // Show undoes both the hiding and the image change.
    mPane->runCommand(RulePane::Show);
    EXPECT_FALSE(a->isHidden());
    EXPECT_EQ(RulePane::imageOf(mPane->itemOf(2)), RulePane::ImageRule);
}

TEST_F(LeftPaneTest, doubleClickAttachesTheRuleToThreeSelectedShapes) {
    start();
    LayoutDocument& doc = *mEditor->layout();
    LayoutView view;
    view.setDocument(&doc, mEditor->map());
    // The pane needs the view to know which shapes are selected.
    mPane->setView(&view);
    std::vector<LayoutShape*> shapes;
    // Four shapes set 20 apart. Only the first three are selected, so the fourth must stay without
    // a rule, with rule index -1.
    for (int i = 0; i < 4; ++i)
        shapes.push_back(doc.add(std::make_unique<BoxShape>(LayoutRect(i * 20, 9, i * 20 + 9, 0))));
    // The first shape is on Forest, which the tree marks while it is selected.
    shapes[0]->attachRule(2, "Forest");
    for (int i = 0; i < 3; ++i)
        view.select(shapes[i], true);
    ASSERT_EQ(view.selection().size(), 3u);
    // Marks the rules of the selected shapes in the tree. Only shapes[0] has a rule, so only
    // Forest, id 2, is marked.
    mPane->markSelection();
    // Collects the ids of every tree item shown bold in column 0, which is how marking appears.
    auto marked = [this] {
        std::vector<int> ids;
        for (QTreeWidgetItemIterator it(mPane->tree()); *it; ++it)
            if ((*it)->font(0).bold())
                ids.push_back((*it)->data(0, Qt::UserRole).toInt());
        return ids;
    };
    ASSERT_EQ(marked(), std::vector<int>{2});

    ASSERT_TRUE(mPane->selectId(6)); // Desert's sub-rule: the rule is attached
    QTreeWidget* tree = mPane->tree();
    // Scrolled into view and events processed so the item has a valid rectangle to click on.
    tree->scrollToItem(mPane->itemOf(6));
    QCoreApplication::processEvents();
    const QRect rect = tree->visualItemRect(mPane->itemOf(6));
    ASSERT_TRUE(rect.isValid());
    // A double click is a click followed by the double-click event.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, rect.center());
    // A double click on a sub-rule attaches its parent rule, Desert with id 5, to each selected
    // shape, and sets the shape's fill color.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(shapes[i]->ruleIndex(), 5) << i;
        EXPECT_EQ(shapes[i]->ruleName(), "Desert") << i;
        EXPECT_EQ(shapes[i]->style().fillColor, 0x59FF0000u) << i;
    }
    EXPECT_EQ(shapes[3]->ruleIndex(), -1);
    EXPECT_TRUE(doc.isModified());
    // The tree marks the rule the selected shapes now have, and no other.
    EXPECT_EQ(marked(), std::vector<int>{5});
    // The view is local and dies before the fixture's pane, so the pane must let go of it first.
    mPane->setView(nullptr);
}

TEST_F(LeftPaneTest, aTypeChangeEmptiesNameAndValue) {
    start();
    ASSERT_TRUE(mPane->selectId(4));
    QComboBox* type = cell<QComboBox>("type");
    ASSERT_NE(type, nullptr);
    // The Tree sub-rule, id 4, starts with Tree as its type.
    EXPECT_EQ(type->currentText(), "Tree");
    const int rock = type->findText("Rock");
    ASSERT_GE(rock, 0);
    type->setCurrentIndex(rock);
    // The change is raised as a user choice, because setCurrentIndex does not emit activated.
    emit type->activated(rock);
    QComboBox* name = cell<QComboBox>("name");
    ASSERT_NE(name, nullptr);
    name->hidePopup();
    // After the type change the name combo offers one empty entry, and the value cell is empty as
    // well.
    EXPECT_EQ(name->currentText(), "");
    EXPECT_EQ(name->count(), 1);
    const int valueRow = mPane->properties().rowOf("value");
    EXPECT_EQ(mPane->propertyList()->item(valueRow, 1)->text(), "");
    emit name->activated(0);
    // Activating the name fills the value from the catalogue's only Rock entry.
    EXPECT_EQ(mPane->propertyList()->item(valueRow, 1)->text(), "r.nif");
}

TEST_F(LeftPaneTest, deleteKeyDeletesAndKeepsTheOtherRulesShapes) {
    start();
    LayoutDocument& doc = *mEditor->layout();
    LayoutShape* a = doc.add(std::make_unique<BoxShape>(LayoutRect(0, 9, 9, 0)));
    LayoutShape* b = doc.add(std::make_unique<BoxShape>(LayoutRect(20, 9, 29, 0)));
    mPane->linker().attach(2, {a});
    mPane->linker().attach(5, {b});
    ASSERT_TRUE(mPane->selectId(2));
    // Deleting Forest also removes its two sub-rules, ids 3 and 4. Desert's id drops by three,
    // from 5 to 2, and b's rule index follows it while a loses its rule.
    key(Qt::Key_Delete);
    EXPECT_EQ(a->ruleIndex(), -1);
    EXPECT_EQ(b->ruleIndex(), 2);
    ASSERT_EQ(mPane->tree()->topLevelItemCount(), 1);
    EXPECT_EQ(mPane->tree()->topLevelItem(0)->text(0), "Desert");
    EXPECT_EQ(mPane->tree()->topLevelItem(0)->data(0, Qt::UserRole).toInt(), 2);
}

TEST_F(LeftPaneTest, newRuleWithoutARuleFileIsRefusedNamingTheFile) {
    start(false);
    mPane->runCommand(RulePane::NewRule);
    ASSERT_EQ(mMessages.size(), 1);
    // With no rules.xml the refusal names the full path of the file it looked for, and the tree
    // stays empty.
    EXPECT_TRUE(mMessages[0].contains(QString::fromStdString(path("rules.xml"))))
        << mMessages[0].toStdString();
    EXPECT_EQ(mPane->tree()->topLevelItemCount(), 0);
}

TEST_F(LeftPaneTest, newRuleAndSubRules) {
    start();
    mPane->runCommand(RulePane::NewRule);
    // New Rule adds a third top-level rule and selects it.
    ASSERT_EQ(mPane->tree()->topLevelItemCount(), 3);
    const int id = mPane->selectedId();
    EXPECT_STREQ(rules().ruleName(id), "New Rule");
    mPane->runCommand(RulePane::NewTextureSubRule);
    mPane->runCommand(RulePane::NewObjectSubRule);
    ASSERT_EQ(rules().childCount(id), 2);
    // Both sub-rules end up under the new rule. The texture sub-rule takes its value from the
    // catalogue's Sand texture, and the object sub-rule gets zadjust "0".
    EXPECT_EQ(attribute(rules().childAt(id, 0), "value"), "Tx_sand_01.tga");
    EXPECT_EQ(attribute(rules().childAt(id, 1), "zadjust"), "0");
    EXPECT_EQ(RulePane::imageOf(mPane->itemOf(rules().childAt(id, 1))), RulePane::ImageObject);
    EXPECT_TRUE(mEditor->rulesModified());
}

// The pane's edits are steps of the layout's history: the same timeline as
// the shapes' edits, each undone and redone whole, the tree following.
TEST_F(LeftPaneTest, everyEditOfThePaneIsAStepTheTreeFollows) {
    start();
    LayoutDocument& doc = *mEditor->layout();
    LayoutView view;
    view.setDocument(&doc, mEditor->map());
    mPane->setView(&view);
    LayoutShape* shape = doc.add(std::make_unique<BoxShape>(LayoutRect(0, 9, 9, 0)));
    // The added shape counts as saved, so undoing every pane step brings the document back to
    // unmodified.
    doc.markSaved();
    // The rule file text before any pane edit, to compare with the text after undoing everything.
    const std::string rulesBefore = [&] {
        EXPECT_TRUE(rules().saveRules(path("before.xml").c_str()));
        return read(path("before.xml"));
    }();
    UndoHistory& history = doc.history();

    view.select(shape, false);
    ASSERT_TRUE(mPane->selectId(5));
    // Puts Desert, id 5, on the selected shape as the first step.
    mPane->attachSelected();
    ASSERT_TRUE(mPane->selectId(2));
    QLineEdit* name = cell<QLineEdit>("name");
    ASSERT_NE(name, nullptr);
    name->selectAll();
    QTest::keyClicks(name, QStringLiteral("Old Forest"));
    QTest::mouseClick(mPane->setButton(), Qt::LeftButton);
    mPane->runCommand(RulePane::NewRule);
    ASSERT_TRUE(mPane->selectId(5));
    mPane->runCommand(RulePane::Hide);
    ASSERT_TRUE(mPane->selectId(2));
    key(Qt::Key_Delete);
    const std::vector<QString> names = [&] {
        std::vector<QString> n;
        for (const UndoStep* step : history.undoSteps())
            n.push_back(step->name());
        return n;
    }();
    // undoSteps lists the newest step first: one step for each of the five pane edits, in reverse
    // order.
    EXPECT_EQ(names, (std::vector<QString>{"Delete Rule", "Hide Rule", "New Rule", "Set Rule",
                                           "Attach Rule"}));
    ASSERT_EQ(mPane->tree()->topLevelItemCount(), 2);
    EXPECT_TRUE(shape->isHidden());
    // Hiding Desert hid the shape. Deleting Forest then moved Desert's id from 5 to 2, and the
    // shape's index moved with it.
    EXPECT_EQ(shape->ruleIndex(), 2); // Desert moved up

    // Undoing Delete, Hide, New Rule and Set brings back Forest under its old name, puts the shape
    // back on id 5 and shows it again.
    history.undo(4);
    EXPECT_EQ(mPane->tree()->topLevelItem(0)->text(0), "Forest");
    EXPECT_EQ(shape->ruleIndex(), 5);
    EXPECT_FALSE(shape->isHidden());
    history.undo();
    // The fifth undo removes the attachment. The rules save to the same text as before, so nothing
    // is left over.
    EXPECT_EQ(shape->ruleIndex(), -1);
    EXPECT_FALSE(mEditor->isModified());
    EXPECT_TRUE(rules().saveRules(path("after.xml").c_str()));
    EXPECT_EQ(read(path("after.xml")), rulesBefore);
    // Redoing all five steps rebuilds the final tree, with Desert first.
    history.redo(5);
    ASSERT_EQ(mPane->tree()->topLevelItemCount(), 2);
    EXPECT_EQ(mPane->tree()->topLevelItem(0)->text(0), "Desert");
    EXPECT_TRUE(mEditor->rulesModified());
    mPane->setView(nullptr);
}

} // namespace

namespace {

// A terrain sub-rule: its shaping is chosen from a list, its numbers typed
// and checked as the rule file's loader checks them, each Set one step.
TEST_F(LeftPaneTest, terrainSubRulesAreEditedWithTheirOwnChecks) {
    start();
    ASSERT_TRUE(mPane->selectId(2));
    const int rule = 2;
    const int before = rules().childCount(rule);
    // The new terrain sub-rule goes to the end of the selected rule, Forest.
    mPane->runCommand(RulePane::NewTerrainSubRule);
    ASSERT_EQ(rules().childCount(rule), before + 1);
    // The last child is the one just added.
    const int id = rules().childAt(rule, rules().childCount(rule) - 1);
    EXPECT_EQ(attribute(id, "type"), "Terrain");
    // A new terrain sub-rule starts with the shaping "flatten".
    EXPECT_EQ(attribute(id, "shaping"), "flatten");
    // Its tree image is its own, drawn apart from the object sub-rule's tree.
    QTreeWidgetItem* item = mPane->itemOf(id);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(RulePane::imageOf(item), RulePane::ImageTerrain);
    const QImage terrainImage = item->icon(0).pixmap(16, 16).toImage();
    // The terrain image differs from both the object image and the texture image.
    EXPECT_NE(terrainImage, mPane->icon(RulePane::ImageObject).pixmap(16, 16).toImage());
    EXPECT_NE(terrainImage, mPane->icon(RulePane::ImageTexture).pixmap(16, 16).toImage());
    ASSERT_TRUE(mPane->selectId(id));

    QComboBox* shaping = cell<QComboBox>("shaping");
    ASSERT_NE(shaping, nullptr);
    const int road = shaping->findText("road");
    ASSERT_GE(road, 0);
    shaping->setCurrentIndex(road);
    emit shaping->activated(road);
    QLineEdit* grade = cell<QLineEdit>("maxgrade");
    ASSERT_NE(grade, nullptr);
    grade->selectAll();
    QTest::keyClicks(grade, "150");
    QTest::mouseClick(mPane->setButton(), Qt::LeftButton);
    // A maxgrade of 150 is out of range, so the whole Set is refused, including the new shaping.
    ASSERT_EQ(mMessages.size(), 1);
    EXPECT_TRUE(mMessages[0].endsWith("maxgrade '150' is not a number from 0 to 100. Nothing was "
                                      "set: correct the value and Set again."))
        << mMessages[0].toStdString();
    // The shaping chosen alongside the bad grade was not stored either.
    EXPECT_EQ(attribute(id, "shaping"), "flatten");

    ASSERT_TRUE(mPane->selectId(id));
    shaping = cell<QComboBox>("shaping");
    // The refused Set left "flatten" stored, so "road" is chosen again before the valid grade is
    // typed.
    shaping->setCurrentIndex(shaping->findText("road"));
    emit shaping->activated(shaping->findText("road"));
    grade = cell<QLineEdit>("maxgrade");
    grade->selectAll();
    QTest::keyClicks(grade, "6");
    QTest::mouseClick(mPane->setButton(), Qt::LeftButton);
    EXPECT_EQ(attribute(id, "shaping"), "road");
    EXPECT_EQ(attribute(id, "maxgrade"), "6");

    UndoHistory& history = mEditor->layout()->history();
    ASSERT_GE(history.undoSteps().size(), 2u);
    // Each Set is one step, recorded after the step that added the sub-rule.
    EXPECT_EQ(history.undoSteps()[0]->name(), "Set Rule");
    EXPECT_EQ(history.undoSteps()[1]->name(), "New Terrain Sub-Rule");
    // One undo brings back both the shaping and the maxgrade, which stood at 8 when the sub-rule
    // was made.
    history.undo();
    EXPECT_EQ(attribute(id, "shaping"), "flatten");
    EXPECT_EQ(attribute(id, "maxgrade"), "8");
    history.undo();
    // The second undo removes the sub-rule, leaving Forest with its earlier number of children.
    EXPECT_EQ(rules().childCount(rule), before);
}

} // namespace
