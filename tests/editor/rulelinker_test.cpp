// Linking shapes to rules without a window: attach, rename, delete, show and
// hide, re-linking by name, and the property rows' type -> name -> value.

#include "app/editor/ruleproperties.h"
#include "layout/rules/rulelinker.h"
#include "layout/rules/rulesteps.h"

#include "base/logsink.h"
#include "layout/editing/undosteps.h"
#include "layout/file/layoutfile.h"
#include "layout/model/boxshape.h"
#include "layout/model/layoutdocument.h"
#include "rules/ruleset.h"

#include "support/tempfolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>

namespace {

// Two rules: "Forest" (id 2, sub-rules 3 and 4, 4 holding a deeper
// element 5) and "Desert" (id 6, sub-rule 7).
constexpr char kTwoRules[] =
    "<?xml version=\"1.0\"?>\n"
    "<ruledata>\n"
    "   <rule type=\"Rule\" name=\"Forest\" value=\"Standard Rule\">\n"
    "      <item type=\"Texture\" name=\"Sand\" value=\"Tx_sand_01.tga\" condition=\"1\">\n"
    "      </item>\n"
    "      <item type=\"Tree\" name=\"tree_a\" value=\"a.nif\" condition=\"1\" spacing=\"1\">\n"
    "         <note type=\"x\" name=\"deep\">\n"
    "         </note>\n"
    "      </item>\n"
    "   </rule>\n"
    "   <rule type=\"Rule\" name=\"Desert\" value=\"Standard Rule\">\n"
    "      <item type=\"Texture\" name=\"Sand\" value=\"Tx_sand_01.tga\" condition=\"1\">\n"
    "      </item>\n"
    "   </rule>\n"
    "</ruledata>\n";

// A catalogue with one texture, two trees listed as tree_b before tree_a, and one rock; the
// reversed order of the trees is what lets the property-row test show that name choices come back
// sorted.
constexpr char kObjects[] = "<?xml version=\"1.0\"?>\n"
                            "<objectdata>\n"
                            "   <object type=\"Texture\" name=\"Sand\" value=\"Tx_sand_01.tga\">\n"
                            "   </object>\n"
                            "   <object type=\"Tree\" name=\"tree_b\" value=\"b.nif\">\n"
                            "   </object>\n"
                            "   <object type=\"Tree\" name=\"tree_a\" value=\"a.nif\">\n"
                            "   </object>\n"
                            "   <object type=\"Rock\" name=\"rock_a\" value=\"r.nif\">\n"
                            "   </object>\n"
                            "</objectdata>\n";

// Each test gets its own rules.xml and object.xml in a temporary folder, so edits that a test
// saves never reach the shipped data.
class RuleLinkerTest : public TempFolderTest {
protected:
    RuleLinkerTest() : TempFolderTest("vekr-rulelinker-") {}

    void SetUp() override {
        TempFolderTest::SetUp();
        write("rules.xml", kTwoRules);
        write("object.xml", kObjects);
        // This comes after the two writes because reset loads the files they make.
        reset();
    }

    /// The two rules as loaded and four shapes without rules, unmodified.
    void reset() {
        // Reloading discards whatever an earlier row of the undo test changed, so every row starts
        // from the two rules of kTwoRules: ROOT 0, ruledata 1, Forest 2 with 3, 4 and 5, and
        // Desert 6 with 7.
        ASSERT_TRUE(mRules.loadRules(path("rules.xml").c_str()));
        ASSERT_TRUE(mRules.loadObjects(path("object.xml").c_str()));
        // The history is cleared so that the undo test's check of undoCount() equal to 1 counts
        // only the current row's step.
        mDoc.history().clear();
        // The shapes of the previous reset are taken out of the document before four new ones are
        // added, so mShapes and the document hold the same four.
        for (LayoutShape* shape : mShapes)
            mDoc.remove(shape);
        mShapes.clear();
        // Four boxes side by side: shape i spans x from i*10 to i*10+5 and y from 0 to 10, so for
        // example shape 2 covers 20..25.
        for (int i = 0; i < 4; ++i)
            mShapes.push_back(
                mDoc.add(std::make_unique<BoxShape>(LayoutRect(i * 10, 10, i * 10 + 5, 0))));
        mLinker.setLayout(&mDoc);
        mLinker.setRules(&mRules);
        mLinker.setLogSink(&mLog);
        // Adding the shapes set the modified flag; clearing it keeps the setup itself from
        // counting as an edit.
        mDoc.setModified(false);
    }

public:
    /// What Save would write: rules.xml's bytes and the layout's.
    std::pair<std::string, std::vector<uint8_t>> saved() {
        // The rules are saved to saved.xml rather than to rules.xml, so that the next reset still
        // reloads the original rules.
        EXPECT_TRUE(mRules.saveRules(path("saved.xml").c_str()));
        std::vector<uint8_t> layout;
        std::string error;
        // The layout is encoded in memory, and the pair that results is compared byte for byte
        // before and after undo and redo.
        EXPECT_TRUE(LayoutFile::encode(mDoc, layout, &error)) << error;
        return {read(path("saved.xml")), layout};
    }
    /// Runs an edit as the rule pane does: one step of the layout's history.
    void asStep(const std::function<void()>& edit) {
        // The step is made before the edit runs and pushed after it; an edit that changes nothing
        // leaves undoCount() where it was, as the end of the undo test expects.
        auto step = std::make_unique<RuleEditStep>(&mDoc, &mRules, QStringLiteral("Edit"));
        edit();
        mDoc.history().push(std::move(step));
    }

    RuleSet mRules;
    LayoutDocument mDoc;
    std::vector<LayoutShape*> mShapes;
    RuleLinker mLinker;
    RecordingLogSink mLog;
};

TEST_F(RuleLinkerTest, attachLinksEverySelectedShapeToTheTopRuleWithTheLinkedLook) {
    // Three shapes selected, double click on the deep element of Forest.
    const std::vector<LayoutShape*> selected(mShapes.begin(), mShapes.begin() + 3);
    // A shape of the rule that was hidden shows again.
    mShapes[3]->attachRule(2, "Forest");
    mShapes[3]->setHidden(true);
    // Node 5 is the deep element under Forest's sub-rule 4, so attach climbs to the top rule and
    // returns its id, 2.
    EXPECT_EQ(mLinker.attach(5, selected), 2);
    // Shape 3 was not selected, yet it shows again because it already carried rule 2.
    EXPECT_FALSE(mShapes[3]->isHidden());
    for (LayoutShape* shape : selected) {
        EXPECT_EQ(shape->ruleIndex(), 2);
        EXPECT_EQ(shape->ruleName(), "Forest");
        EXPECT_EQ(shape->style().fillColor, 0x59FF0000u);
        EXPECT_EQ(shape->style().fillColor2, 0x59FF0000u);
        // The expected flags are 5 | 2, which is 7.
        EXPECT_EQ(shape->style().styleFlags, 5 | 2);
        EXPECT_EQ(shape->style().transparency, 65);
        EXPECT_EQ(shape->style().lineColor, 0xFFFF0000u);
        EXPECT_EQ(shape->style().dashStyle, 0);
    }
    // Node 0 is ROOT and node 99 lies past the last node; neither resolves to a rule, so nothing
    // is attached.
    EXPECT_EQ(mLinker.attach(0, selected), 0);
    EXPECT_EQ(mLinker.attach(99, selected), 0);
}

TEST_F(RuleLinkerTest, renamingARuleKeepsItsShapesAttached) {
    mLinker.attach(2, {mShapes[0], mShapes[1]});
    mRules.setAttribute(2, "name", "Old Forest");
    // renameShapes has to run before relinkByName. Otherwise the shapes would still name "Forest",
    // which no rule holds any more, and relinking by name would detach them.
    mLinker.renameShapes(2, "Old Forest");
    mLinker.relinkByName();
    for (int i : {0, 1}) {
        EXPECT_EQ(mShapes[i]->ruleIndex(), 2);
        EXPECT_EQ(mShapes[i]->ruleName(), "Old Forest");
        EXPECT_EQ(mShapes[i]->style().lineColor, 0xFFFF0000u);
    }
}

TEST_F(RuleLinkerTest, deletingTheFirstOfTwoRulesKeepsTheSecondsShapesWithTheirNewId) {
    mLinker.attach(2, {mShapes[0]});
    mLinker.attach(6, {mShapes[1], mShapes[2]});
    // mShapes[3] never had a rule and a style of its own.
    mShapes[3]->style().transparency = 40;
    mShapes[3]->style().lineColor = 0xFF00FF00;
    const DrawStyle ownStyle = mShapes[3]->style();

    // Deleting node 2 takes Forest with its nodes 3, 4 and 5, so 8 nodes become 4 and Desert moves
    // from id 6 to id 2.
    mLinker.deleteNode(2);

    EXPECT_EQ(mRules.nodeCount(), 4); // ROOT, ruledata, Desert, its sub-rule
    for (int i : {1, 2}) {
        EXPECT_EQ(mShapes[i]->ruleIndex(), 2);
        EXPECT_EQ(mShapes[i]->ruleName(), "Desert");
        EXPECT_EQ(mShapes[i]->style().lineColor, 0xFFFF0000u);
    }
    // Shape 0 lost its rule, so it is detached and given back the plain look: no transparency, the
    // plain line colour, and flag bit 2 cleared.
    EXPECT_EQ(mShapes[0]->ruleIndex(), -1);
    EXPECT_EQ(mShapes[0]->ruleName(), "");
    EXPECT_EQ(mShapes[0]->style().transparency, 0);
    EXPECT_EQ(mShapes[0]->style().lineColor, 0xFFFFFFFFu);
    EXPECT_EQ(mShapes[0]->style().styleFlags & 2, 0);
    EXPECT_EQ(mShapes[3]->style(), ownStyle);
    // Nothing is left parked and no node keeps user data, so the deletion leaves no bookkeeping
    // behind.
    EXPECT_EQ(mLinker.parkedCount(), 0);
    for (int id = 0; id < mRules.nodeCount(); ++id)
        EXPECT_EQ(mRules.userData(id), nullptr) << id;

    // One log line for each linked shape, Forest once and Desert twice, then the node counts
    // before and after the delete.
    const std::vector<std::string> expected = {"SET USER DATA Forest 2", "SET USER DATA Desert 6",
                                               "SET USER DATA Desert 6", "COUNT OLD 8 NEW 4"};
    EXPECT_EQ(mLog.lines(), expected);
}

TEST_F(RuleLinkerTest, deletingASubRuleKeepsEveryShapeLinked) {
    mLinker.attach(2, {mShapes[0]});
    mLinker.attach(6, {mShapes[1]});
    // Node 3 is a leaf sub-rule of Forest. Deleting it leaves Forest at 2, because Forest comes
    // before it, and moves Desert from 6 to 5.
    mLinker.deleteNode(3);
    EXPECT_EQ(mShapes[0]->ruleIndex(), 2);
    EXPECT_EQ(mShapes[1]->ruleIndex(), 5);
    EXPECT_EQ(mShapes[1]->ruleName(), "Desert");
}

TEST_F(RuleLinkerTest, hideAndShowOnASubRuleActOnItsRule) {
    mLinker.attach(2, {mShapes[0], mShapes[1]});
    mLinker.attach(6, {mShapes[2]});
    // The deep element 5 resolves to rule 2, and the call returns 2, the number of shapes it hid.
    // The Desert shape and the shape without a rule stay visible.
    EXPECT_EQ(mLinker.setRuleHidden(5, true), 2); // the deep element of Forest
    EXPECT_TRUE(mShapes[0]->isHidden());
    EXPECT_TRUE(mShapes[1]->isHidden());
    EXPECT_FALSE(mShapes[2]->isHidden());
    EXPECT_FALSE(mShapes[3]->isHidden());
    // Sub-rule 3 resolves to the same rule 2.
    EXPECT_EQ(mLinker.setRuleHidden(3, false), 2);
    EXPECT_FALSE(mShapes[0]->isHidden());
    // This hides every shape, including shape 3, which carries no rule.
    mLinker.setAllHidden(true);
    for (LayoutShape* shape : mShapes)
        EXPECT_TRUE(shape->isHidden());
}

TEST_F(RuleLinkerTest, relinkFollowsTheNameOrDetaches) {
    struct Case {
        const char* what;
        int index;
        const char* name;
        int expectedIndex;
    };
    // In every case the stored name outweighs the stored id: id 2 named Desert becomes 6, id 40
    // named Forest becomes 2, sub-rule 3 named Forest becomes 2, and a name that no rule holds
    // detaches the shape.
    const Case cases[] = {
        {"id and name agree", 6, "Desert", 6}, {"id moved", 2, "Desert", 6},
        {"id past the end", 40, "Forest", 2},  {"id on a sub-rule", 3, "Forest", 2},
        {"name gone", 2, "Swamp", -1},
    };
    for (const Case& c : cases) {
        // Each case overwrites the link of the same shape before relinking, so the cases do not
        // depend on one another.
        mShapes[0]->attachRule(c.index, c.name);
        mLinker.relinkByName();
        EXPECT_EQ(mShapes[0]->ruleIndex(), c.expectedIndex) << c.what;
        if (c.expectedIndex < 0) {
            EXPECT_EQ(mShapes[0]->style().lineColor, 0xFFFFFFFFu) << c.what;
        }
    }
}

TEST_F(RuleLinkerTest, relinkWithoutRulesKeepsTheLinks) {
    RuleSet empty;
    mShapes[0]->attachRule(2, "Forest");
    // With a rule set that holds no rules, relinking keeps the stored links rather than detaching
    // every shape.
    RuleLinker::relinkByName(mDoc, empty);
    EXPECT_EQ(mShapes[0]->ruleIndex(), 2);
}

TEST_F(RuleLinkerTest, selectionNamesItsRules) {
    mLinker.attach(6, {mShapes[1]});
    // The log is cleared so that only the lines of rulesOfSelection are compared, not the lines
    // attach wrote.
    mLog.clear();
    // Shape 0 carries no rule, so the selection yields only Desert's id 6.
    EXPECT_EQ(mLinker.rulesOfSelection({mShapes[0], mShapes[1]}), std::vector<int>{6});
    const std::vector<std::string> expected = {"OBJ rule: Desert 6", "OBJ rule2: Desert 6"};
    EXPECT_EQ(mLog.lines(), expected);
}

TEST_F(RuleLinkerTest, aTypeChangeEmptiesNameAndValueUntilANameIsChosen) {
    RuleCatalogue catalogue;
    catalogue.load(mRules);
    // Texture is not offered among the type choices; the two object types come back as Rock, then
    // Tree.
    EXPECT_EQ(catalogue.objectTypeChoices(), "Rock|Tree|");
    RuleProperties rows;
    // Node 4 is the tree_a sub-rule, whose attributes are type, name, value, condition and
    // spacing.
    rows.fill(mRules, catalogue, 4);
    ASSERT_NE(rows.row("type"), nullptr);
    EXPECT_EQ(rows.row("type")->kind, PropertyRow::DropDown);
    EXPECT_EQ(rows.row("name")->kind, PropertyRow::DropDown);
    EXPECT_EQ(rows.row("name")->sortedChoices(), (std::vector<std::string>{"tree_a", "tree_b"}));
    EXPECT_EQ(rows.row("value")->kind, PropertyRow::ReadOnly);
    EXPECT_EQ(rows.row("spacing")->kind, PropertyRow::FreeText);

    // Changing the type empties name and value and narrows the name choices to the objects of the
    // new type.
    rows.choose(rows.rowOf("type"), "Rock");
    EXPECT_EQ(rows.row("name")->value, "");
    EXPECT_EQ(rows.row("value")->value, "");
    EXPECT_EQ(rows.row("name")->choices, "rock_a|");
    // Choosing a name fills value from the catalogue entry of that name, here r.nif.
    rows.choose(rows.rowOf("name"), "rock_a");
    EXPECT_EQ(rows.row("value")->value, "r.nif");

    RuleProperties rule;
    // Node 2 is a top rule, so only its name is free text.
    rule.fill(mRules, catalogue, 2);
    EXPECT_EQ(rule.row("type")->kind, PropertyRow::ReadOnly);
    EXPECT_EQ(rule.row("name")->kind, PropertyRow::FreeText);
    EXPECT_EQ(rule.row("value")->kind, PropertyRow::ReadOnly);
}

TEST_F(RuleLinkerTest, setStoresTheConditionWithOperatorWords) {
    RuleCatalogue catalogue;
    catalogue.load(mRules);
    RuleProperties rows;
    rows.fill(mRules, catalogue, 3);
    // Node 3's last attribute is its condition, which is why back() is read below.
    rows.setText(rows.rowOf("condition"), "NodeHeight > 100 && RandomPercent < 50");
    const ConditionResult result = applyProperties(mRules, 3, rows.rows());
    EXPECT_EQ(result.errorPosition, 0);
    // Each operator becomes a word with spaces around it, so > becomes gt, && becomes and, and <
    // becomes lt.
    EXPECT_EQ(std::string(mRules.attributeValues(3).back()),
              "NodeHeight  gt  100  and  RandomPercent  lt  50");
    EXPECT_FALSE(result.lint.empty());
    EXPECT_EQ(result.suggestion, "(NodeHeight gt 100) and (RandomPercent lt 50)");
}

// Set refuses what loading the saved rules.xml would refuse, in the loader's
// words, and leaves the sub-rule as it was.
TEST_F(RuleLinkerTest, setRefusesWhatTheRuleFileMayNotHoldWithTheLoadersMessage) {
    struct Case {
        const char* attribute;
        std::string value;
    };
    // Each value is one that the rule-file loader refuses.
    const Case cases[] = {
        {"fuzz", "5000000"},
        {"zadjust", "1e39"},
        {"spacing", "-nan"},
        {"name", std::string(40, 'n')},
        {"value", std::string(300, 'v') + ".nif"},
    };
    RuleCatalogue catalogue;
    catalogue.load(mRules);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attribute);
        // Snapshots taken before Set, so the test can prove that a refused Set changed neither the
        // names nor the values.
        const auto namesBefore = mRules.attributeNames(4);
        const auto valuesBefore = mRules.attributeValues(4);
        RuleProperties rows;
        rows.fill(mRules, catalogue, 4);
        // A number attribute the sub-rule lacks is added by Set.
        std::vector<PropertyRow> edited = rows.rows();
        bool found = false;
        for (PropertyRow& row : edited)
            if (row.name == c.attribute) {
                row.value = c.value;
                found = true;
            }
        // fuzz and zadjust are not among node 4's attributes, so a free-text row for them is
        // appended, as Set would add it.
        if (!found) {
            PropertyRow row;
            row.name = c.attribute;
            row.value = c.value;
            row.kind = PropertyRow::FreeText;
            edited.push_back(row);
        }
        const ConditionResult result = applyProperties(mRules, 4, edited);
        EXPECT_EQ(mRules.attributeNames(4), namesBefore);
        EXPECT_EQ(mRules.attributeValues(4), valuesBefore);

        // The file the value would make is refused by the loader in the
        // same words.
        RuleSet written;
        written.setLogSink(mLog);
        ASSERT_TRUE(written.loadRules(path("rules.xml").c_str()));
        // setAttribute writes the value straight into a fresh copy, so the saved file holds
        // exactly what Set refused.
        written.setAttribute(4, c.attribute, c.value.c_str());
        ASSERT_TRUE(written.saveRules(path("edited.xml").c_str()));
        RuleSet reread;
        reread.setLogSink(mLog);
        EXPECT_FALSE(reread.loadRules(path("edited.xml").c_str()));
        // The load error begins with the file's path; cutting off that many characters leaves the
        // loader's own words, which the refusal must repeat after "rules.xml".
        const std::string loaderWords = reread.loadError().substr(path("edited.xml").size());
        ASSERT_FALSE(loaderWords.empty());
        EXPECT_EQ(result.refusal, "rules.xml" + loaderWords +
                                      ". Nothing was set: correct the value and Set again.");
    }
}

TEST_F(RuleLinkerTest, setAcceptsNumbersWithinTheRuleFilesRange) {
    RuleCatalogue catalogue;
    catalogue.load(mRules);
    RuleProperties rows;
    rows.fill(mRules, catalogue, 4);
    rows.setText(rows.rowOf("spacing"), "-1000000");
    const ConditionResult result = applyProperties(mRules, 4, rows.rows());
    EXPECT_EQ(result.refusal, "");
    // Index 4 of node 4 is spacing, so a negative million lies within the range the file accepts.
    EXPECT_EQ(mRules.attributeValues(4)[4], "-1000000");
}

} // namespace

// Every edit of the rule pane is one step: undo gives back rules.xml and the
// layout byte for byte, redo the edited ones, and only the parts it changed
// are modified.
TEST_F(RuleLinkerTest, everyRuleEditUndoesAndRedoesToTheSameBytes) {
    struct Row {
        const char* name;
        std::function<void(RuleLinkerTest&)> edit;
        unsigned parts;
    };
    // parts combines these two bits: L for an edit that changes the layout, R for one that changes
    // the rules, both for one that changes both.
    const unsigned L = UndoStep::LayoutPart;
    const unsigned R = UndoStep::RulesPart;
    const Row rows[] = {
        {"attach", [](RuleLinkerTest& t) { t.mLinker.attach(6, {t.mShapes[2]}); }, L},
        {"rename and set",
         [](RuleLinkerTest& t) {
             t.mRules.setAttribute(2, "name", "Old Forest");
             t.mLinker.renameShapes(2, "Old Forest");
         },
         L | R},
        {"delete a rule", [](RuleLinkerTest& t) { t.mLinker.deleteNode(2); }, L | R},
        {"delete a sub-rule", [](RuleLinkerTest& t) { t.mLinker.deleteNode(3); }, L | R},
        {"new rule", [](RuleLinkerTest& t) { t.mRules.newRule("New Rule"); }, R},
        {"paste a rule",
         [](RuleLinkerTest& t) {
             t.mRules.copyToClipboard(2);
             t.mRules.pasteRule();
         },
         R},
        {"set a condition",
         [](RuleLinkerTest& t) { t.mRules.setAttribute(3, "condition", "NodeHeight gt 5"); }, R},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Every row starts from the reloaded rules, with Forest linked to shapes 0 and 1 and
        // Desert to shape 3, so a delete or a rename has linked shapes to move.
        reset();
        mLinker.attach(2, {mShapes[0], mShapes[1]});
        mLinker.attach(6, {mShapes[3]});
        // Marking the document saved lets modifiedParts() report only what this row's step
        // changed.
        mDoc.markSaved();
        const auto before = saved();
        asStep([&] { row.edit(*this); });
        ASSERT_EQ(mDoc.history().undoCount(), 1);
        EXPECT_EQ(mDoc.history().modifiedParts(), row.parts);
        const auto after = saved();
        // Each edit must change the saved bytes; otherwise the undo comparison below would pass
        // without testing anything.
        EXPECT_NE(after, before);
        mDoc.history().undo();
        EXPECT_EQ(saved(), before);
        EXPECT_EQ(mDoc.history().modifiedParts(), 0u);
        mDoc.history().redo();
        EXPECT_EQ(saved(), after);
        // An edit that changes nothing is no step.
        asStep([] {});
        EXPECT_EQ(mDoc.history().undoCount(), 1);
    }
}

// A linked shape deleted, its rule renamed: undoing the rename and then the
// delete brings the shape back linked to its rule under the old name.
TEST_F(RuleLinkerTest, undoingARenameAndADeleteBringsTheShapeBackLinked) {
    mLinker.attach(2, {mShapes[0]});
    const auto before = saved();
    // The delete goes through the history first, so the rename's step comes on top of it, and the
    // undos below take back the rename and then the delete.
    mDoc.history().perform(
        std::make_unique<DeleteShapesStep>(&mDoc, std::vector<LayoutShape*>{mShapes[0]}));
    asStep([&] {
        mRules.setAttribute(2, "name", "Old Forest");
        mLinker.renameShapes(2, "Old Forest");
    });
    mDoc.history().undo();
    EXPECT_STREQ(mRules.ruleName(2), "Forest");
    mDoc.history().undo();
    // After both undos the shape is back, and relinking by name finds "Forest" again at id 2.
    mLinker.relinkByName();
    EXPECT_EQ(mShapes[0]->ruleIndex(), 2);
    EXPECT_EQ(mShapes[0]->ruleName(), "Forest");
    // The rules and the layout match, byte for byte, what they were before the delete.
    EXPECT_EQ(saved(), before);
}
