// The rule tree and the object catalogue of RuleSet.

#include "rules/ruleset.h"
#include "rules/terrainrule.h"

#include "../support/samplerules.h"
#include "../support/tempfolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Seven entries, which take ids 2 to 8 after the objectdata node (id 1). The list holds a second
// "Sand" to test that the first one wins, a Rock without minx, a Rock with unit-suffixed,
// non-numeric, spaced and exponent numbers, and a Tree with no value.
const char kCatalogue[] =
    "<?xml version=\"1.0\"?>\n"
    "<objectdata>\n"
    "   <object type=\"Texture\" name=\"Sand\" value=\"Tx_sand_01.tga\">\n"
    "   </object>\n"
    "   <object type=\"Tree\" name=\"flora_tree_wg_01\" value=\"f\\Flora_tree_WG_01.NIF\" "
    "minx=\"-192.5\" miny=\"-190\" minz=\"-16\" maxx=\"192\" maxy=\"190\" maxz=\"640.25\">\n"
    "   </object>\n"
    "   <object type=\"Texture\" name=\"Grass\" value=\"Tx_grass_01.tga\">\n"
    "   </object>\n"
    "   <object type=\"Rock\" name=\"no_minx\" value=\"x\\r.NIF\" "
    "miny=\"-1\" minz=\"-2\" maxx=\"3\" maxy=\"4\" maxz=\"5\">\n"
    "   </object>\n"
    "   <object type=\"Rock\" name=\"partial\" value=\"x\\p.NIF\" "
    "minx=\"12.5cm\" miny=\"abc\" maxx=\" +7\" maxz=\"1e2\">\n"
    "   </object>\n"
    "   <object type=\"Texture\" name=\"Sand\" value=\"Tx_sand_02.tga\">\n"
    "   </object>\n"
    "   <object type=\"Tree\" name=\"unnamed_value\">\n"
    "   </object>\n"
    "</objectdata>\n";

// All tests in this fixture write their rule and catalogue files into the TempFolderTest folder
// that this prefix names.
class RuleFiles : public TempFolderTest {
protected:
    RuleFiles() : TempFolderTest("vekr_rules_") {}

    // An engine with the sample rules and the small catalogue above.
    void loadSample(RuleSet& rules) {
        ASSERT_TRUE(rules.loadRules(write("rules.xml", kSampleRules).c_str()));
        ASSERT_TRUE(rules.loadObjects(write("object.xml", kCatalogue).c_str()));
    }
};

using Strings = std::vector<std::string>;

// Turns a null pointer into "(none)", so a missing name can be compared as a std::string and shows
// up readably in failure messages.
std::string str(const char* s) {
    return s ? s : "(none)";
}

TEST_F(RuleFiles, sampleLoadGivesIdsInDocumentOrder) {
    RuleSet rules;
    loadSample(rules);
    // Ids start at 1 for ruledata, and 0 stands for no node, so nodeCount is one past the highest
    // id: ids 1 to 4 give 5.
    EXPECT_EQ(rules.nodeCount(), 5);
    EXPECT_EQ(rules.ruleCount(), 1);
    rules.resetCurrentRule();
    EXPECT_EQ(rules.currentRule(), 1);
    EXPECT_EQ(rules.childCount(1), 1);
    EXPECT_EQ(rules.childAt(1, 0), 2);
    EXPECT_EQ(rules.childCount(2), 2);
    EXPECT_EQ(rules.childAt(2, 0), 3);
    EXPECT_EQ(rules.childAt(2, 1), 4);
    // The level counts from the rules under ruledata: a rule is at 0 and its sub-rules are at 1.
    EXPECT_EQ(rules.levelOf(2), 0);
    EXPECT_EQ(rules.levelOf(3), 1);
    EXPECT_EQ(rules.levelOf(4), 1);
    EXPECT_EQ(str(rules.ruleName(2)), "New Rule");
    EXPECT_EQ(str(rules.ruleType(3)), "Texture");
    EXPECT_EQ(str(rules.ruleValue(4)), "f\\Flora_tree_WG_01.NIF");
    EXPECT_EQ(rules.ruleLabel(2), "New Rule (Rule)");
    EXPECT_EQ(rules.findRule("New Rule"), 2);
    EXPECT_EQ(rules.attributeNames(4),
              (Strings{"type", "name", "value", "condition", "spacing", "scale", "fuzz",
                       "rotationX", "rotationY", "rotationZ", "zadjust"}));
    // Attributes keep file order and only the ones present: the Texture item has four, the Tree
    // item eleven.
    EXPECT_EQ(rules.attributeValues(3), (Strings{"Texture", "Sand", "Tx_sand_01.tga", "1"}));
}

// An invalid id does not leave the current rule where it was but falls back to 1, the ruledata
// node. Setting 3 first in each round shows that the 1 comes from the fall-back.
TEST_F(RuleFiles, currentRuleFollowsValidIdsOnly) {
    RuleSet rules;
    loadSample(rules);
    rules.setCurrentRule(3);
    EXPECT_EQ(rules.currentRule(), 3);
    EXPECT_EQ(str(rules.ruleName()), "Sand");
    EXPECT_EQ(str(rules.ruleType()), "Texture");
    EXPECT_EQ(str(rules.ruleValue()), "Tx_sand_01.tga");
    EXPECT_EQ(rules.ruleLabel(), "Sand (Texture)");
    for (int invalid : {0, -1, 5, 1000}) {
        rules.setCurrentRule(3);
        rules.setCurrentRule(invalid);
        EXPECT_EQ(rules.currentRule(), 1) << invalid;
    }
}

TEST_F(RuleFiles, invalidIdsGiveNothing) {
    RuleSet rules;
    loadSample(rules);
    // Zero, negative and past-the-end ids behave alike; 5 equals nodeCount, so it is one past the
    // last node.
    for (int id : {0, -3, 5, 99}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(rules.ruleName(id), nullptr);
        EXPECT_EQ(rules.ruleType(id), nullptr);
        EXPECT_EQ(rules.ruleValue(id), nullptr);
        EXPECT_EQ(rules.ruleLabel(id), "");
        EXPECT_EQ(rules.childCount(id), 0);
        EXPECT_EQ(rules.childAt(id, 0), 0);
        EXPECT_EQ(rules.levelOf(id), 0);
        EXPECT_TRUE(rules.attributeNames(id).empty());
        EXPECT_TRUE(rules.attributeValues(id).empty());
        EXPECT_EQ(rules.addItem(id, {"type"}, {"Texture"}), 0);
        EXPECT_EQ(rules.copyNode(2, id), 0);
        EXPECT_EQ(rules.copyNode(id, 2), 0);
        EXPECT_EQ(rules.copyRule(id), 0);
        EXPECT_EQ(rules.pasteInto(id), 0);
        EXPECT_EQ(rules.userData(id), nullptr);
        // With these ids the object ids become 100, 97, 105 and 199, all beyond the catalogue's
        // highest id of 8.
        EXPECT_EQ(rules.objectName(id + 100), nullptr);
        rules.setAttribute(id, "name", "x");
        rules.deleteNode(id);
    }
    // A child index outside 0 to childCount-1 gives 0, just like a bad node id.
    EXPECT_EQ(rules.childAt(2, 2), 0);
    EXPECT_EQ(rules.childAt(2, -1), 0);
    // None of the edits with bad ids changed the tree: the node count and rule 2's name are as
    // loaded.
    EXPECT_EQ(rules.nodeCount(), 5);
    EXPECT_EQ(rules.ruleName(2), std::string("New Rule"));
}

// newRule appends the next id at level 0 with type "Rule", the given name and value "Standard
// Rule". findRule answers the lowest id among rules with the same name.
TEST_F(RuleFiles, newRuleTakesTheNextIdWhileFindRuleKeepsTheFirst) {
    RuleSet rules;
    loadSample(rules);
    EXPECT_EQ(rules.newRule("New Rule"), 5);
    EXPECT_EQ(rules.findRule("New Rule"), 2);
    EXPECT_EQ(rules.ruleCount(), 2);
    EXPECT_EQ(rules.levelOf(5), 0);
    EXPECT_EQ(rules.attributeNames(5), (Strings{"type", "name", "value"}));
    EXPECT_EQ(rules.attributeValues(5), (Strings{"Rule", "New Rule", "Standard Rule"}));

    // A rule created since the load is found at once, and still after a
    // deletion has moved it.
    EXPECT_EQ(rules.newRule("Forest"), 6);
    EXPECT_EQ(rules.findRule("Forest"), 6);
    rules.deleteNode(2);
    // Deleting rule 2 takes its two sub-rules with it, so the three nodes 2, 3 and 4 go and Forest
    // moves from 6 to 3.
    EXPECT_EQ(rules.findRule("Forest"), 3);
}

TEST_F(RuleFiles, deletingARuleRenumbersLaterNodes) {
    RuleSet rules;
    loadSample(rules);
    ASSERT_EQ(rules.newRule("New Rule"), 5);
    rules.deleteNode(2);
    // Six nodes minus rule 2 and its two items leave 3, and the rule at 5 becomes 2.
    EXPECT_EQ(rules.nodeCount(), 3);
    EXPECT_EQ(rules.ruleCount(), 1);
    EXPECT_EQ(rules.childAt(1, 0), 2);
    EXPECT_EQ(str(rules.ruleName(2)), "New Rule");
    EXPECT_EQ(rules.childCount(2), 0);
    EXPECT_EQ(rules.findRule("New Rule"), 2);
}

TEST_F(RuleFiles, copiedRulePastesTwiceWithItsSubRules) {
    RuleSet rules;
    loadSample(rules);
    rules.copyToClipboard(2);
    const int first = rules.pasteRule();
    const int second = rules.pasteRule();
    // Each paste copies the rule with its two items, three ids apiece: the first copy takes 5 to
    // 7, the second 8 to 10, and nodeCount reaches 11.
    EXPECT_EQ(first, 5);
    EXPECT_EQ(second, 8);
    EXPECT_EQ(rules.ruleCount(), 3);
    EXPECT_EQ(rules.nodeCount(), 11);
    for (int copy : {first, second}) {
        SCOPED_TRACE(copy);
        EXPECT_EQ(rules.attributeValues(copy), rules.attributeValues(2));
        ASSERT_EQ(rules.childCount(copy), 2);
        for (int k = 0; k < 2; ++k) {
            const int item = rules.childAt(copy, k);
            EXPECT_EQ(rules.attributeNames(item), rules.attributeNames(3 + k));
            EXPECT_EQ(rules.attributeValues(item), rules.attributeValues(3 + k));
            EXPECT_EQ(rules.levelOf(item), 1);
        }
    }

    // Pasting into a rule puts the copy one level down.
    const int nested = rules.pasteInto(first);
    // The nested copy takes the next free id, 11, rather than an id next to rule 5's children, so
    // ids no longer follow tree order.
    EXPECT_EQ(nested, 11);
    EXPECT_EQ(rules.levelOf(nested), 1);
    EXPECT_EQ(rules.levelOf(rules.childAt(nested, 0)), 2);
}

TEST_F(RuleFiles, clipboardKeepsOnlyTheLastCopy) {
    RuleSet rules;
    loadSample(rules);
    // With nothing copied yet, pasting gives 0.
    EXPECT_EQ(rules.pasteRule(), 0);
    rules.copyToClipboard(2);
    rules.copyToClipboard(4);
    const int pasted = rules.pasteInto(2);
    // The second copy replaced the first, so the Tree item 4 is what is pasted; it becomes rule
    // 2's third child with id 5.
    EXPECT_EQ(pasted, 5);
    EXPECT_EQ(str(rules.ruleName(pasted)), "flora_tree_wg_01");
    EXPECT_EQ(rules.childCount(2), 3);
    // The clipboard is not tied to the rule: deleting the source keeps it.
    rules.deleteNode(2);
    // Deleting rule 2 removes ids 2 to 5, so the clipboard's Tree item pasted at the top level
    // takes id 2.
    EXPECT_EQ(rules.pasteRule(), 2);
    EXPECT_EQ(str(rules.ruleName(2)), "flora_tree_wg_01");
}

TEST_F(RuleFiles, copyUnderItsOwnSubRuleCopiesOnce) {
    RuleSet rules;
    loadSample(rules);
    // Copying rule 2 under its own item 3 copies the rule and its two items once (ids 5 to 7,
    // nodeCount 8); the copy does not contain itself again.
    EXPECT_EQ(rules.copyNode(2, 3), 5);
    EXPECT_EQ(rules.nodeCount(), 8);
    EXPECT_EQ(rules.childCount(3), 1);
    EXPECT_EQ(rules.childCount(5), 2);
    // copyRule lifts an item to the top level as a rule: id 8 at level 0.
    EXPECT_EQ(rules.copyRule(4), 8);
    EXPECT_EQ(rules.levelOf(8), 0);
}

TEST_F(RuleFiles, addItemKeepsTheGivenAttributeOrder) {
    RuleSet rules;
    loadSample(rules);
    const int id = rules.addItem(2, {"type", "name", "value", "condition"},
                                 {"Tree", "flora_tree_wg_01", "f\\Flora_tree_WG_01.NIF", "1"});
    // The new item is appended as the last child of rule 2, after items 3 and 4.
    EXPECT_EQ(id, 5);
    EXPECT_EQ(rules.childAt(2, 2), 5);
    EXPECT_EQ(rules.attributeNames(id), (Strings{"type", "name", "value", "condition"}));
    // Lists of different length: the extra names have no value and are left out.
    const int shorter = rules.addItem(2, {"type", "name"}, {"Texture"});
    // When the lists differ in length, only the first values.size() pairs are kept.
    EXPECT_EQ(rules.attributeNames(shorter), (Strings{"type"}));
}

TEST_F(RuleFiles, setAttributeReplacesRemovesAndKeepsTheFirstSpelling) {
    RuleSet rules;
    loadSample(rules);
    // Names match in any case. "SCALE" updates the existing "scale" and keeps its spelling. An
    // empty value removes an existing attribute ("fuzz"), but a new name with an empty value
    // ("extra") is appended.
    rules.setAttribute(4, "SCALE", "1.5");
    rules.setAttribute(4, "fuzz", "");
    rules.setAttribute(4, "extra", "");
    EXPECT_EQ(rules.attributeNames(4),
              (Strings{"type", "name", "value", "condition", "spacing", "scale", "rotationX",
                       "rotationY", "rotationZ", "zadjust", "extra"}));
    // Index 5 is still "scale" because "fuzz" came after it; "extra" lands at index 10.
    EXPECT_EQ(rules.attributeValues(4)[5], "1.5");
    EXPECT_EQ(rules.attributeValues(4)[10], "");

    // Renamed, the rule is found under its new name only.
    rules.setAttribute(2, "name", "Renamed");
    // Lookup is by exact current name, so the old name gives 0.
    EXPECT_EQ(rules.findRule("New Rule"), 0);
    EXPECT_EQ(rules.findRule("Renamed"), 2);
}

// Only top-level rules count: ruleNames has neither "Sand" nor the Tree item, and ruleTypes lacks
// "Texture". Duplicates appear once. Bytes sort plainly, so "Zeta" comes before "alpha" and 0xC4
// comes last. A removed type is listed as "".
TEST_F(RuleFiles, sortedListsAreDistinctInByteOrder) {
    RuleSet rules;
    loadSample(rules);
    rules.newRule("beta");
    rules.newRule("Zeta");
    rules.newRule("\xC4pfel"); // bytes above 0x7F sort after ASCII
    rules.newRule("beta");
    const int untyped = rules.newRule("alpha");
    rules.setAttribute(untyped, "type", "");
    EXPECT_EQ(rules.ruleNames(), (Strings{"New Rule", "Zeta", "alpha", "beta", "\xC4pfel"}));
    EXPECT_EQ(rules.ruleTypes(), (Strings{"", "Rule"}));
    EXPECT_EQ(rules.objectTypes(), (Strings{"Rock", "Texture", "Tree"}));
    EXPECT_EQ(rules.objectNames(), (Strings{"Grass", "Sand", "flora_tree_wg_01", "no_minx",
                                            "partial", "unnamed_value"}));
}

TEST_F(RuleFiles, catalogueAccessors) {
    RuleSet rules;
    loadSample(rules);
    // objectCount counts entries, not the objectdata container, so 7 entries occupy ids 2 to 8.
    EXPECT_EQ(rules.objectCount(), 7);
    rules.resetCurrentObject();
    EXPECT_EQ(rules.currentObject(), 1);
    rules.setCurrentObject(3);
    EXPECT_EQ(rules.currentObject(), 3);
    EXPECT_EQ(str(rules.objectName()), "flora_tree_wg_01");
    EXPECT_EQ(str(rules.objectType()), "Tree");
    EXPECT_EQ(str(rules.objectValue()), "f\\Flora_tree_WG_01.NIF");
    EXPECT_EQ(rules.objectLabel(), "flora_tree_wg_01 (Tree)");
    EXPECT_EQ(rules.objectLabel(2), "Sand (Texture)");
    // An out-of-range object id falls back to 1, as setCurrentRule does.
    rules.setCurrentObject(100);
    EXPECT_EQ(rules.currentObject(), 1);
    EXPECT_EQ(rules.objectAttributeNames(3),
              (Strings{"type", "name", "value", "minx", "miny", "minz", "maxx", "maxy", "maxz"}));
    EXPECT_EQ(rules.objectAttributeValues(2), (Strings{"Texture", "Sand", "Tx_sand_01.tga"}));

    // The first entry of a name wins.
    EXPECT_EQ(str(rules.objectValueByName("Sand")), "Tx_sand_01.tga");
    EXPECT_EQ(rules.objectValueByName("sand"), nullptr);
    EXPECT_EQ(rules.objectValueByName("unnamed_value"), nullptr);
    EXPECT_EQ(rules.objectValueByName(nullptr), nullptr);
    EXPECT_EQ(rules.objectIdByName("flora_tree_wg_01"), 3);
    EXPECT_EQ(rules.objectIdByName("missing"), 0);
}

// Only exact-case type matches count. Entries come in catalogue order with duplicates kept, and a
// missing attribute keeps its slot as "".
TEST_F(RuleFiles, attributeByTypeListsEntriesInCatalogueOrder) {
    RuleSet rules;
    loadSample(rules);
    EXPECT_EQ(rules.objectAttributeByType("name", "Texture"), (Strings{"Sand", "Grass", "Sand"}));
    EXPECT_EQ(rules.objectAttributeByType("value", "Texture"),
              (Strings{"Tx_sand_01.tga", "Tx_grass_01.tga", "Tx_sand_02.tga"}));
    // An entry without the attribute keeps its place with an empty string.
    EXPECT_EQ(rules.objectAttributeByType("value", "Tree"),
              (Strings{"f\\Flora_tree_WG_01.NIF", ""}));
    EXPECT_TRUE(rules.objectAttributeByType("name", "texture").empty());
}

// The expected array is in the order minx, miny, minz, maxx, maxy, maxz, as the first case shows.
struct BoundsCase {
    const char* what;
    const char* name;
    std::array<float, 6> expected;
};

TEST_F(RuleFiles, boundsOfCatalogueEntries) {
    RuleSet rules;
    loadSample(rules);
    // For "partial": "12.5cm" reads its leading 12.5, "abc" reads 0, " +7" reads 7, "1e2" reads
    // 100, and absent ones are 0. A missing minx zeroes the whole box of "no_minx", although its
    // other five are given.
    const BoundsCase cases[] = {
        {"all six", "flora_tree_wg_01", {-192.5f, -190.0f, -16.0f, 192.0f, 190.0f, 640.25f}},
        {"without minx all are zero", "no_minx", {0, 0, 0, 0, 0, 0}},
        {"leading numbers, absent ones zero", "partial", {12.5f, 0, 0, 7.0f, 0, 100.0f}},
        {"a texture has no box", "Sand", {0, 0, 0, 0, 0, 0}},
        {"an unknown name", "missing", {0, 0, 0, 0, 0, 0}},
    };
    for (const BoundsCase& c : cases)
        EXPECT_EQ(rules.objectBounds(rules.objectIdByName(c.name)), c.expected) << c.what;
    // Ids outside the catalogue give an all-zero box, not an error.
    EXPECT_EQ(rules.objectBounds(-1), (std::array<float, 6>{}));
    EXPECT_EQ(rules.objectBounds(1000), (std::array<float, 6>{}));
}

TEST_F(RuleFiles, userDataIsParkedPerNodeAndCleared) {
    RuleSet rules;
    loadSample(rules);
    int a = 1;
    int b = 2;
    rules.setUserData(2, &a);
    rules.setUserData(4, &b);
    rules.setUserData(77, &b);
    EXPECT_EQ(rules.userData(2), &a);
    EXPECT_EQ(rules.userData(4), &b);
    EXPECT_EQ(rules.userData(3), nullptr);
    // The data moves with its node when ids change.
    rules.deleteNode(3);
    EXPECT_EQ(rules.userData(3), &b);
    rules.clearUserData();
    EXPECT_EQ(rules.userData(2), nullptr);
    EXPECT_EQ(rules.userData(3), nullptr);
}

// With both files missing, each load returns false and writes one stderr line naming the path and
// the system error. No container exists, so every add returns 0. saveRules still returns true but
// writes no file.
TEST_F(RuleFiles, withoutRuleFilesNothingCanBeAdded) {
    RuleSet rules;
    const std::string missing = path("rules.xml");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(rules.loadRules(missing.c_str()));
    EXPECT_FALSE(rules.loadObjects(path("object.xml").c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Can't open for reading: `" + missing +
                                                          "': No such file or directory\n"
                                                          "Can't open for reading: `" +
                                                          path("object.xml") +
                                                          "': No such file or directory\n");
    EXPECT_EQ(rules.newRule("x"), 0);
    EXPECT_EQ(rules.addItem(1, {"type"}, {"Texture"}), 0);
    EXPECT_EQ(rules.pasteRule(), 0);
    rules.copyToClipboard(1);
    EXPECT_EQ(rules.pasteRule(), 0);
    EXPECT_EQ(rules.ruleCount(), 0);
    EXPECT_EQ(rules.nodeCount(), 0);
    EXPECT_EQ(rules.findRule("x"), 0);
    EXPECT_TRUE(rules.ruleNames().empty());
    EXPECT_TRUE(rules.objectTypes().empty());
    EXPECT_EQ(rules.objectCount(), 0);
    EXPECT_EQ(rules.objectValueByName("Sand"), nullptr);
    EXPECT_EQ(rules.objectBounds(1), (std::array<float, 6>{}));
    rules.resetCurrentRule();
    // With no tree, resetting gives 0 instead of 1.
    EXPECT_EQ(rules.currentRule(), 0);
    EXPECT_TRUE(rules.saveRules(path("none.xml").c_str()));
    EXPECT_FALSE(fs::exists(path("none.xml")));
    rules.clearUserData();
}

// A root other than ruledata still loads (node 1 is rules, node 2 its rule), but it holds no
// rules. newRule, copyRule and pasteRule refuse, while pasteInto node 1 still copies and returns
// id 3.
TEST_F(RuleFiles, fileWithoutContainerHasNoRules) {
    RuleSet rules;
    ASSERT_TRUE(
        rules.loadRules(write("other.xml", "<rules><rule name=\"a\"></rule></rules>").c_str()));
    EXPECT_EQ(rules.nodeCount(), 3);
    EXPECT_EQ(rules.ruleCount(), 0);
    EXPECT_EQ(rules.newRule("x"), 0);
    EXPECT_EQ(rules.copyRule(2), 0);
    rules.copyToClipboard(2);
    EXPECT_EQ(rules.pasteRule(), 0);
    EXPECT_EQ(rules.pasteInto(1), 3);
}

TEST_F(RuleFiles, deletingTheContainerLeavesNoRules) {
    RuleSet rules;
    loadSample(rules);
    rules.deleteNode(1);
    // Deleting ruledata removes ids 1 to 4, leaving no node.
    EXPECT_EQ(rules.nodeCount(), 1);
    EXPECT_EQ(rules.ruleCount(), 0);
    EXPECT_EQ(rules.newRule("x"), 0);
    EXPECT_TRUE(rules.ruleNames().empty());
}

// A reload drops the clipboard and sets the current rule to 0, not to the fall-back 1; the mask
// set up with allocMask reads 0 afterwards.
TEST_F(RuleFiles, reloadingDropsTheClipboardAndCurrentRule) {
    RuleSet rules;
    loadSample(rules);
    rules.copyToClipboard(2);
    rules.setCurrentRule(3);
    rules.allocMask(2, 2);
    ASSERT_TRUE(rules.loadRules(path("rules.xml").c_str()));
    EXPECT_EQ(rules.currentRule(), 0);
    EXPECT_EQ(rules.pasteRule(), 0);
    EXPECT_EQ(rules.nodeCount(), 5);
    EXPECT_EQ(rules.getMask(0, 0), 0);
}

TEST_F(RuleFiles, malformedRulesKeepWhatWasReadAndNameTheLine) {
    const std::string text = "<?xml version=\"1.0\"?>\n"
                             "<ruledata>\n"
                             "   <rule type=\"Rule\" name=\"Kept\" value=\"Standard Rule\">\n"
                             "   </rule>\n"
                             "   <rule type=\"Rule\" name=\"Broken\" value=\"a & b\">\n"
                             "   </rule>\n"
                             "</ruledata>\n";
    const std::string file = write("rules.xml", text);
    RuleSet rules;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(rules.loadRules(file.c_str()));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err,
              "xml_load: `" + file +
                  "' line 5: not well-formed (invalid token); keeping what was read before it\n");
    EXPECT_EQ(rules.ruleCount(), 1);
    EXPECT_EQ(rules.findRule("Kept"), 2);
}

struct SubRuleCase {
    const char* label;
    std::string item;  // the attributes of the one sub-rule of rule "Forest"
    std::string error; // after "<file>: rule 'Forest', "; empty: accepted
};

// Each case writes a fresh file with rule "Forest" and one item. A refused file loads false and
// leaves no rules, so even newRule returns 0. Numbers must lie within ±1000000. Text such as "abc"
// or "" reads as 0, "1.0cm" reads its leading number, and texture items, in any case of type, are
// not checked. Names may have up to 31 characters and values up to 255. A nameless sub-rule is
// named by its position, and the attribute name is reported in lower case.
TEST_F(RuleFiles, subRulesTheExportCannotWriteRefuseTheFile) {
    const std::string tree = "type=\"Tree\" name=\"tree\" value=\"t.nif\" ";
    const SubRuleCase cases[] = {
        {"ordinary numbers", tree + "zadjust=\"-16\" rotationX=\"Slope\" scale=\"1.0cm\"", ""},
        {"text that is no number reads as 0", tree + "fuzz=\"abc\" spacing=\"\"", ""},
        {"the limits themselves", tree + "zadjust=\"-1000000\" rotationZ=\"1e6\"", ""},
        {"zadjust beyond a float", tree + "zadjust=\"1e39\"",
         "sub-rule 'tree': zadjust '1e39' is not a number from -1000000 to 1000000"},
        {"rotationX beyond a float", tree + "rotationX=\"1e39\"",
         "sub-rule 'tree': rotationX '1e39' is not a number from -1000000 to 1000000"},
        {"infinity", tree + "scale=\"inf\"",
         "sub-rule 'tree': scale 'inf' is not a number from -1000000 to 1000000"},
        {"not a number", tree + "rotationY=\" nan\"",
         "sub-rule 'tree': rotationY ' nan' is not a number from -1000000 to 1000000"},
        {"beyond a double", tree + "spacing=\"1e400\"",
         "sub-rule 'tree': spacing '1e400' is not a number from -1000000 to 1000000"},
        {"just beyond the limit", tree + "FUZZ=\"-1000001\"",
         "sub-rule 'tree': fuzz '-1000001' is not a number from -1000000 to 1000000"},
        {"texture sub-rules read no numbers", "type=\"texture\" name=\"Sand\" zadjust=\"1e39\"",
         ""},
        {"a 32-character name", "type=\"Tree\" name=\"" + std::string(32, 'n') + "\"",
         "sub-rule 'nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn': its name is 32 characters long; a "
         "plug-in holds IDs of at most 31"},
        {"a 31-character name", "type=\"Tree\" name=\"" + std::string(31, 'n') + "\"", ""},
        {"a value of a megabyte", "type=\"Texture\" value=\"" + std::string(1 << 20, 'v') + "\"",
         "sub-rule 1 (without a name): its value is 1048576 characters long; a plug-in holds "
         "file paths of at most 255"},
    };
    for (const SubRuleCase& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string file =
            write("rules.xml", "<ruledata><rule type=\"Rule\" name=\"Forest\"><item " + c.item +
                                   "></item></rule></ruledata>");
        RuleSet rules;
        if (c.error.empty()) {
            EXPECT_TRUE(rules.loadRules(file.c_str()));
            EXPECT_EQ(rules.loadError(), "");
            EXPECT_EQ(rules.ruleCount(), 1);
        } else {
            EXPECT_FALSE(rules.loadRules(file.c_str()));
            EXPECT_EQ(rules.loadError(), file + ": rule 'Forest', " + c.error);
            EXPECT_EQ(rules.ruleCount(), 0);
            EXPECT_EQ(rules.newRule("New Rule"), 0);
        }
    }
}

TEST_F(RuleFiles, savedRulesReloadToTheSameTree) {
    RuleSet rules;
    loadSample(rules);
    rules.copyToClipboard(2);
    rules.pasteRule();
    // Bytes above 0x7F, "&" and angle brackets must survive the save and reload.
    rules.setAttribute(5, "name", "K\xF6ln & <Umland>");
    ASSERT_TRUE(rules.saveRules(path("saved.xml").c_str()));
    RuleSet again;
    ASSERT_TRUE(again.loadRules(path("saved.xml").c_str()));
    ASSERT_EQ(again.nodeCount(), rules.nodeCount());
    // Every id from 1 to the last node is compared, so ids, attribute order and levels all
    // round-trip.
    for (int id = 1; id < rules.nodeCount(); ++id) {
        EXPECT_EQ(again.attributeNames(id), rules.attributeNames(id)) << id;
        EXPECT_EQ(again.attributeValues(id), rules.attributeValues(id)) << id;
        EXPECT_EQ(again.levelOf(id), rules.levelOf(id)) << id;
    }
    EXPECT_EQ(again.findRule("K\xF6ln & <Umland>"), 5);
}

TEST(RuleEngine, destructorLogsItsLine) {
    testing::internal::CaptureStdout();
    { RuleSet rules; }
    // The destructor prints this line to stdout even for an engine that never loaded anything.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "tesMapRules: Destructor Called\n");
}

// The files the program ships with.
class ShippedFiles : public RuleFiles {
protected:
    // VEKR_DATA_DIR is a macro that must be defined when the tests are built.
    static std::string shipped(const char* name) { return std::string(VEKR_DATA_DIR) + "/" + name; }
};

// The shipped files must save back byte for byte, and a second round from the saved copies must
// give the same bytes again.
TEST_F(ShippedFiles, loadAndSaveGiveTheSameBytes) {
    RuleSet rules;
    ASSERT_TRUE(rules.loadRules(shipped("rules.xml").c_str()));
    ASSERT_TRUE(rules.loadObjects(shipped("object.xml").c_str()));
    ASSERT_TRUE(rules.saveRules(path("rules.xml").c_str()));
    ASSERT_TRUE(rules.saveObjects(path("object.xml").c_str()));
    EXPECT_EQ(read(path("rules.xml")), read(shipped("rules.xml")));
    EXPECT_EQ(read(path("object.xml")), read(shipped("object.xml")));

    RuleSet again;
    ASSERT_TRUE(again.loadRules(path("rules.xml").c_str()));
    ASSERT_TRUE(again.loadObjects(path("object.xml").c_str()));
    ASSERT_TRUE(again.saveRules(path("rules2.xml").c_str()));
    ASSERT_TRUE(again.saveObjects(path("object2.xml").c_str()));
    EXPECT_EQ(read(path("rules2.xml")), read(path("rules.xml")));
    EXPECT_EQ(read(path("object2.xml")), read(path("object.xml")));
}

TEST_F(ShippedFiles, rulesBeginWithTheStandardRule) {
    RuleSet rules;
    ASSERT_TRUE(rules.loadRules(shipped("rules.xml").c_str()));
    EXPECT_EQ(rules.findRule("New Rule"), 2);
    EXPECT_EQ(rules.attributeValues(3), (Strings{"Texture", "Sand", "Tx_sand_01.tga", "1"}));
    EXPECT_EQ(str(rules.ruleName(4)), "flora_tree_wg_01");
    EXPECT_GE(rules.ruleCount(), 3);
}

TEST_F(ShippedFiles, everySubRuleNamesACatalogueEntryAndCompiles) {
    RuleSet rules;
    ASSERT_TRUE(rules.loadRules(shipped("rules.xml").c_str()));
    ASSERT_TRUE(rules.loadObjects(shipped("object.xml").c_str()));
    // Node 1 counts as the container only if it has children; requiring 1 makes sure the loop
    // below has rules to check.
    const int container = rules.childCount(1) ? 1 : 0;
    ASSERT_EQ(container, 1);
    for (int r = 0; r < rules.childCount(1); ++r) {
        const int rule = rules.childAt(1, r);
        EXPECT_EQ(str(rules.ruleType(rule)), "Rule");
        ASSERT_GT(rules.childCount(rule), 0) << rules.ruleName(rule);
        for (int k = 0; k < rules.childCount(rule); ++k) {
            const int item = rules.childAt(rule, k);
            const std::string name = str(rules.ruleName(item));
            SCOPED_TRACE(name);
            const std::vector<std::string> names = rules.attributeNames(item);
            const std::vector<std::string> values = rules.attributeValues(item);
            // A terrain sub-rule shapes the land and places nothing: its
            // attributes must read.
            if (terrainrule::isTerrainSubRule(rules, item)) {
                std::string error;
                EXPECT_TRUE(terrainrule::readOperation(names, values, &error)) << error;
            } else {
                const int entry = rules.objectIdByName(name.c_str());
                ASSERT_NE(entry, 0);
                EXPECT_EQ(str(rules.objectType(entry)), str(rules.ruleType(item)));
                EXPECT_EQ(str(rules.objectValue(entry)), str(rules.ruleValue(item)));
            }
            for (std::size_t i = 0; i < names.size(); ++i) {
                if (names[i] != "condition")
                    continue;
                // Each shipped condition is already in the form convertOperators gives, and it
                // compiles to 0; stdout is captured so compile output stays out of the test log.
                EXPECT_EQ(rules.convertOperators(values[i].c_str()), values[i]);
                testing::internal::CaptureStdout();
                EXPECT_EQ(rules.compileCondition(values[i].c_str()), 0) << values[i];
                testing::internal::GetCapturedStdout();
            }
        }
    }
}

TEST_F(ShippedFiles, catalogueObjectsHaveBoxesAndTexturesNone) {
    RuleSet rules;
    ASSERT_TRUE(rules.loadObjects(shipped("object.xml").c_str()));
    ASSERT_GT(rules.objectCount(), 0);
    for (int k = 0; k < rules.objectCount(); ++k) {
        // Catalogue ids follow the same scheme as rule ids, so the k-th entry is id k+2.
        const int id = k + 2; // entries follow objectdata, which is node 1
        SCOPED_TRACE(str(rules.objectName(id)));
        const std::array<float, 6> b = rules.objectBounds(id);
        if (str(rules.objectType(id)) == "Texture") {
            EXPECT_EQ(b, (std::array<float, 6>{}));
            EXPECT_NE(str(rules.objectValue(id)).find(".tga"), std::string::npos);
        } else {
            // Every non-texture object needs a box with min strictly below max on each axis.
            EXPECT_LT(b[0], b[3]);
            EXPECT_LT(b[1], b[4]);
            EXPECT_LT(b[2], b[5]);
            EXPECT_NE(str(rules.objectValue(id)).find(".NIF"), std::string::npos);
        }
    }
}

} // namespace

namespace {

// Everything a rule run reads of a node: the tree, ids, names and attributes.
std::string describe(const RuleSet& rules, int id) {
    // Builds, recursively, a string of each node's id, name, level, key and values followed by its
    // children, so comparing from node 1 checks the whole tree at once.
    std::string out = std::to_string(id) + ":" + str(rules.ruleName(id)) + ":" +
                      std::to_string(rules.levelOf(id)) + ":" + std::to_string(rules.ruleKey(id)) +
                      "[";
    for (const std::string& value : rules.attributeValues(id))
        out += value + ";";
    out += "](";
    for (int k = 0; k < rules.childCount(id); ++k)
        out += describe(rules, rules.childAt(id, k));
    return out + ")";
}

TEST_F(RuleFiles, snapshotKeepsIdsKeysAndLookUpsAndStaysApartFromTheOriginal) {
    RuleSet rules;
    loadSample(rules);
    // Ids out of tree order: a second rule, then a sub-rule pasted into the
    // first rule, which takes the last id.
    const int second = rules.newRule("Second");
    rules.copyToClipboard(3);
    const int pasted = rules.pasteInto(2);
    ASSERT_GT(pasted, second);

    const std::unique_ptr<RuleSet> copy = rules.snapshot();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->nodeCount(), rules.nodeCount());
    EXPECT_EQ(describe(*copy, 1), describe(rules, 1));
    EXPECT_EQ(copy->findRule("Second"), second);
    EXPECT_EQ(copy->ruleIdOfKey(rules.ruleKey(pasted)), pasted);
    // The catalogue is copied too: ids and bounds match.
    EXPECT_EQ(copy->objectIdByName("flora_tree_wg_01"), rules.objectIdByName("flora_tree_wg_01"));
    EXPECT_EQ(copy->objectBounds(copy->objectIdByName("flora_tree_wg_01")),
              rules.objectBounds(rules.objectIdByName("flora_tree_wg_01")));

    // Edits of either side leave the other as it was.
    rules.setAttribute(3, "name", "Grass");
    rules.deleteNode(second);
    EXPECT_EQ(str(copy->ruleName(3)), "Sand");
    EXPECT_EQ(copy->findRule("Second"), second);
    copy->setAttribute(4, "name", "other");
    EXPECT_EQ(str(rules.ruleName(4)), "flora_tree_wg_01");
}

} // namespace
