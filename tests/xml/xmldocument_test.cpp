/*
 * Tests the XML document API with Google Test. A loaded file becomes a flat node list: ROOT is
 * always node 0, and the ids follow document order. The tests also cover the name/attribute/value
 * lookup index, attribute setting, subtree copy, delete and walk, and dumping to a fixed indented
 * text form. File tests use the XmlFiles fixture: they write input with write(), build paths with
 * path() and read output with read(); the other tests build documents with xml_new and
 * xml_new_node. Error paths are checked by capturing stderr and comparing the exact messages, and
 * a refused save by checking that the old file and the folder listing are unchanged.
 */
#include "xml/xmldocument.h"

#include "../support/samplerules.h"
#include "../support/tempfolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Fixture for tests that touch the disk; write, read, path and the folder mDir come from the
// TempFolderTest base.
class XmlFiles : public TempFolderTest {
protected:
    XmlFiles() : TempFolderTest("vekr_xml_") {}
};

// Renders each node as name#id in the order of d->nodes, so one vector comparison checks both the
// order and the numbering.
std::vector<std::string> names(const XmlDocument* d) {
    std::vector<std::string> out;
    for (const auto& n : d->nodes)
        out.push_back(n->name + "#" + std::to_string(n->id));
    return out;
}

TEST(XmlDocument, newDocumentHoldsOnlyRoot) {
    XmlDocument* d = xml_new();
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->nodes.size(), 1u);
    const XmlNode* root = d->nodes[0].get();
    EXPECT_EQ(root->name, "ROOT");
    EXPECT_EQ(root->id, 0);
    EXPECT_EQ(root->depth, 0);
    // A fresh document already has ROOT open, so elements added by a loader nest under it.
    ASSERT_EQ(d->openElements.size(), 1u);
    EXPECT_EQ(d->openElements[0], root);
    // ROOT is indexed under its bare name like any other node.
    EXPECT_EQ(xml_find(d, {"ROOT"}), root);
    xml_free(d);
}

TEST_F(XmlFiles, loadGivesIdsInDocumentOrder) {
    XmlDocument* d = xml_load(write("rules.xml", kSampleRules).c_str());
    ASSERT_NE(d, nullptr);
    // ROOT takes id 0, so the sample's four elements get ids 1 to 4 in the order their start tags
    // appear.
    EXPECT_EQ(names(d),
              (std::vector<std::string>{"ROOT#0", "ruledata#1", "rule#2", "item#3", "item#4"}));
    const int depths[] = {0, 1, 2, 3, 3};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(d->nodes[i]->depth, depths[i]) << i;
    EXPECT_EQ(d->nodes[3]->parent, d->nodes[2].get());
    EXPECT_EQ(d->nodes[2]->children.size(), 2u);
    // After a full load every element has been closed again, leaving only ROOT on the open stack.
    EXPECT_EQ(d->openElements.size(), 1u);
    for (const auto& n : d->nodes)
        EXPECT_TRUE(n->text.empty()) << n->name;

    // The loader indexes each element after its attributes are in place.
    EXPECT_EQ(xml_find(d, {"rule", "name", "New Rule"}), d->nodes[2].get());
    // The key is the name, attribute name and value run together: rule with type="Rule" is found
    // under "ruletypeRule".
    EXPECT_EQ(xml_find(d, {"ruletypeRule"}), d->nodes[2].get());
    EXPECT_EQ(xml_find(d, {"item", "type"}), d->nodes[3].get());
    // Two items share the key item+type; the first, node 3, keeps it, and adding the value "Tree"
    // picks node 4 instead.
    EXPECT_EQ(xml_find(d, {"item", "type", "Tree"}), d->nodes[4].get());
    EXPECT_EQ(xml_find(d, {"rule", "name", "Other"}), nullptr);
    xml_free(d);
}

TEST_F(XmlFiles, dumpOfTheSampleIsByteIdentical) {
    const std::string in = write("rules.xml", kSampleRules);
    XmlDocument* d = xml_load(in.c_str());
    ASSERT_EQ(xml_dump(path("out.xml").c_str(), d), 0);
    // The sample is written in the dump's own layout, so a load followed by a dump reproduces it
    // byte for byte.
    EXPECT_EQ(read(path("out.xml")), kSampleRules);
    xml_free(d);
}

TEST(XmlDocument, dumpWritesTheFixedTextForm) {
    XmlDocument* d = xml_new();
    XmlNode* top = xml_new_node(d, d->nodes[0].get(), "a");
    XmlNode* leaf = xml_new_node(d, top, "b");
    xml_set_attr(leaf, "q", "x&y<z>\"w\"");
    XmlNode* deep = xml_new_node(d, leaf, "c");
    deep->text = "1 < 2 & 3 > \"0\"";
    xml_new_node(d, top, "d");
    // This test has no fixture, so it builds its own unique file name and removes the file at the
    // end.
    const fs::path file = fs::path(scratchPath("vekr_xml_fixed_form-").string() + ".xml");
    ASSERT_EQ(xml_dump(file.string().c_str(), d), 0);
    std::ifstream f(file, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    // Children are indented three spaces per level, and an element holding only text is written on
    // one line. Attribute values escape &, <, > and the double quote; texts escape &, < and > but
    // leave double quotes as they are. An element with neither text nor children is still written
    // as an open tag and a close tag on separate lines.
    EXPECT_EQ(s.str(), "<?xml version=\"1.0\"?>\n"
                       "<a>\n"
                       "   <b q=\"x&amp;y&lt;z&gt;&quot;w&quot;\">\n"
                       "      <c>1 &lt; 2 &amp; 3 &gt; \"0\"</c>\n"
                       "   </b>\n"
                       "   <d>\n"
                       "   </d>\n"
                       "</a>\n");
    fs::remove(file);
    xml_free(d);
}

TEST_F(XmlFiles, declaredEncodingIsIgnoredAndLatin1BytesSurvive) {
    // 0xE9 (e acute), 0xFC (u umlaut), 0xDF (sharp s), 0xA0 (no-break space):
    // not valid UTF-8 on their own, so a UTF-8 reading would fail.
    const std::string bytes = "<?xml version=\"1.0\"?>\n"
                              "<objectdata>\n"
                              "   <object type=\"Texture\" name=\"Gr\xFCn \xE9t\xE9\" "
                              "value=\"Stra\xDF"
                              "e\xA0.tga\">\n"
                              "   </object>\n"
                              "   <obj\xE9t>caf\xE9</obj\xE9t>\n"
                              "</objectdata>\n";
    // The first input has no encoding in its declaration; the other three declare one, and every
    // one must load the same way.
    std::vector<std::string> inputs{bytes};
    for (const char* encoding : {"UTF-8", "UTF-16", "US-ASCII"}) {
        std::string declared = bytes;
        // Replaces the first 21 characters, the plain `<?xml version="1.0"?>` declaration, with
        // one that names an encoding.
        declared.replace(0, 21,
                         std::string("<?xml version=\"1.0\" encoding=\"") + encoding + "\"?>");
        inputs.push_back(declared);
    }
    for (const std::string& input : inputs) {
        SCOPED_TRACE(input.substr(0, 50));
        XmlDocument* d = xml_load(write("latin1.xml", input).c_str());
        ASSERT_NE(d, nullptr);
        // The four nodes are ROOT, objectdata, object and the element whose name holds 0xE9.
        ASSERT_EQ(d->nodes.size(), 4u);
        EXPECT_STREQ(xml_get_attr(d->nodes[2].get(), "name"), "Gr\xFCn \xE9t\xE9");
        EXPECT_EQ(d->nodes[3]->name, "obj\xE9t");
        EXPECT_EQ(d->nodes[3]->text, "caf\xE9");
        EXPECT_EQ(xml_find(d, {"object", "name", "Gr\xFCn \xE9t\xE9"}), d->nodes[2].get());
        ASSERT_EQ(xml_dump(path("out.xml").c_str(), d), 0);
        // The dump never repeats the declared encoding, so every input comes back as the
        // undeclared original.
        EXPECT_EQ(read(path("out.xml")), bytes);
        xml_free(d);
    }
}

TEST_F(XmlFiles, characterReferencesBeyondLatin1ReadAsQuestionMarks) {
    XmlDocument* d =
        xml_load(write("refs.xml", "<a v=\"&#233;&#8364;\">&#xFF;&#x4E00;x</a>").c_str());
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->nodes.size(), 2u);
    // &#233; fits in one ISO-8859-1 byte and becomes 0xE9; &#8364; does not fit and becomes '?'.
    // The same holds in texts, where &#xFF; becomes 0xFF and &#x4E00; becomes '?'.
    EXPECT_STREQ(xml_get_attr(d->nodes[1].get(), "v"), "\xE9?");
    EXPECT_EQ(d->nodes[1]->text, "\xFF?x");
    xml_free(d);
}

TEST_F(XmlFiles, whitespaceBetweenElementsLeavesTextsEmpty) {
    // Mixes CR LF, tabs and spaces between elements; only c holds anything other than white space.
    const std::string in = "<a>\r\n\t <b>  </b>\n  <c>\n keep me \n</c>\t</a>";
    XmlDocument* d = xml_load(write("ws.xml", in).c_str());
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->nodes.size(), 4u);
    EXPECT_EQ(d->nodes[1]->text, "");
    EXPECT_EQ(d->nodes[2]->text, "");
    // Only the presence of the text is checked, because the white space around "keep me" is not
    // pinned down here.
    EXPECT_NE(d->nodes[3]->text.find("keep me"), std::string::npos);

    // Dumped and reloaded, the tree is the same.
    ASSERT_EQ(xml_dump(path("out.xml").c_str(), d), 0);
    XmlDocument* again = xml_load(path("out.xml").c_str());
    ASSERT_NE(again, nullptr);
    // The dump's indentation must read back as no text at all, or every save and reload cycle
    // would add text to a and b.
    EXPECT_EQ(names(again), names(d));
    EXPECT_EQ(again->nodes[1]->text, "");
    EXPECT_EQ(again->nodes[2]->text, "");
    xml_free(again);
    xml_free(d);
}

TEST_F(XmlFiles, malformedFileKeepsWhatWasReadAndReportsTheLine) {
    const std::string in = "<?xml version=\"1.0\"?>\n"
                           "<ruledata>\n"
                           "   <rule type=\"Rule\" name=\"Kept\">\n"
                           "   </rule>\n"
                           "   <rule name=\"Broken\">\n"
                           "   </rul>\n"
                           "   <rule name=\"Never\">\n"
                           "   </rule>\n"
                           "</ruledata>\n";
    const std::string file = write("broken.xml", in);
    testing::internal::CaptureStderr();
    XmlDocument* d = xml_load(file.c_str());
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(names(d), (std::vector<std::string>{"ROOT#0", "ruledata#1", "rule#2", "rule#3"}));
    EXPECT_EQ(xml_find(d, {"rule", "name", "Kept"}), d->nodes[2].get());
    // The Never rule is absent: the load stops at the mismatch.
    EXPECT_EQ(xml_find(d, {"rule", "name", "Never"}), nullptr);
    EXPECT_EQ(err,
              "xml_load: `" + file + "' line 6: mismatched tag; keeping what was read before it\n");
    xml_free(d);
}

TEST_F(XmlFiles, emptyFileIsAnEmptyDocumentWithAMessage) {
    testing::internal::CaptureStderr();
    XmlDocument* d = xml_load(write("empty.xml", "").c_str());
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_NE(d, nullptr);
    // An empty file still gives a document holding ROOT, and the parser's complaint goes to
    // stderr.
    EXPECT_EQ(d->nodes.size(), 1u);
    EXPECT_NE(err.find("no element found"), std::string::npos) << err;
    xml_free(d);
}

TEST_F(XmlFiles, missingPathsAreReported) {
    testing::internal::CaptureStderr();
    // A null path yields no document at all, unlike an empty or broken file.
    EXPECT_EQ(xml_load(nullptr), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "xml_load: File name not specified\n");

    const std::string missing = path("nothing.xml");
    testing::internal::CaptureStderr();
    EXPECT_EQ(xml_load(missing.c_str()), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Can't open for reading: `" + missing + "': No such file or directory\n");

    XmlDocument* d = xml_new();
    testing::internal::CaptureStderr();
    EXPECT_EQ(xml_dump(nullptr, d), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "xml_dump: File name not specified\n");

    const std::string noFolder = path("no/such/folder.xml");
    testing::internal::CaptureStderr();
    // A folder that does not exist fails at open time, before anything is written.
    EXPECT_EQ(xml_dump(noFolder.c_str(), d), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "xml_dump: Can't open for writing: `" + noFolder + "': No such file or directory\n");

    // A null document counts as success, and no file is created.
    EXPECT_EQ(xml_dump(path("none.xml").c_str(), nullptr), 0);
    EXPECT_FALSE(fs::exists(path("none.xml")));
    xml_free(d);
}

TEST_F(XmlFiles, failedDumpLeavesTheOldFileAndNoTemporary) {
    // A folder in the way of the rename: the write itself works, the
    // replacement fails, and nothing else in the folder changes.
    fs::create_directories(path("rules.xml"));
    const std::string keep = write("rules.xml/inside", "old");
    XmlDocument* d = xml_new();
    xml_new_node(d, d->nodes[0].get(), "ruledata");
    testing::internal::CaptureStderr();
    EXPECT_EQ(xml_dump(path("rules.xml").c_str(), d), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("xml_dump: Can't replace"),
              std::string::npos);
    EXPECT_EQ(read(keep), "old");
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(mDir))
        left.push_back(e.path().filename().string());
    // The only entry left is the directory: the temporary file was removed after the failed
    // rename.
    EXPECT_EQ(left, std::vector<std::string>{"rules.xml"});
    xml_free(d);
}

TEST_F(XmlFiles, dumpReplacesAnExistingFile) {
    const std::string file = write("rules.xml", "old contents");
    XmlDocument* d = xml_new();
    xml_new_node(d, d->nodes[0].get(), "ruledata");
    ASSERT_EQ(xml_dump(file.c_str(), d), 0);
    // An element with no text and no children is written as an open tag and a close tag on
    // separate lines.
    EXPECT_EQ(read(file), "<?xml version=\"1.0\"?>\n<ruledata>\n</ruledata>\n");
    // The folder still holds one entry, so the temporary file used for the replacement is gone.
    EXPECT_EQ(std::distance(fs::directory_iterator(mDir), fs::directory_iterator()), 1);
    xml_free(d);
}

// One row of the attribute table: a label, the name and value passed to xml_set_attr, and the full
// attribute list expected afterwards.
struct AttributeCase {
    const char* what;
    const char* name;
    const char* value;
    std::vector<std::pair<std::string, std::string>> expected;
};

TEST(XmlAttributes, setFollowsTheCaseAndRemovalRules) {
    // Each case starts from the attributes type, Name and scale. Names match without regard to
    // case, and the stored spelling is kept. An empty value removes an existing attribute, but
    // adds the attribute when the name is absent.
    const AttributeCase cases[] = {
        {"new name is appended",
         "zadjust",
         "5",
         {{"type", "Tree"}, {"Name", "pine"}, {"scale", "1.0"}, {"zadjust", "5"}}},
        {"existing name takes the value",
         "scale",
         "2.0",
         {{"type", "Tree"}, {"Name", "pine"}, {"scale", "2.0"}}},
        {"other case keeps the first spelling",
         "NAME",
         "fir",
         {{"type", "Tree"}, {"Name", "fir"}, {"scale", "1.0"}}},
        {"empty value removes and closes the gap",
         "name",
         "",
         {{"type", "Tree"}, {"scale", "1.0"}}},
        {"empty value on an absent name adds it",
         "fuzz",
         "",
         {{"type", "Tree"}, {"Name", "pine"}, {"scale", "1.0"}, {"fuzz", ""}}},
    };
    for (const AttributeCase& c : cases) {
        XmlNode node;
        xml_set_attr(&node, "type", "Tree");
        xml_set_attr(&node, "Name", "pine");
        xml_set_attr(&node, "scale", "1.0");
        xml_set_attr(&node, c.name, c.value);
        // attributes is compared as an ordered list, so these checks also pin the insertion order
        // and show that removal closes the gap.
        EXPECT_EQ(node.attributes, c.expected) << c.what;
    }
}

TEST(XmlAttributes, getMatchesWithoutRegardToCase) {
    XmlNode node;
    xml_set_attr(&node, "rotationX", "slope");
    EXPECT_STREQ(xml_get_attr(&node, "ROTATIONX"), "slope");
    EXPECT_STREQ(xml_get_attr(&node, "rotationx"), "slope");
    // A different name returns null rather than an empty string; so do a null name and a null
    // node.
    EXPECT_EQ(xml_get_attr(&node, "rotationY"), nullptr);
    EXPECT_EQ(xml_get_attr(&node, nullptr), nullptr);
    EXPECT_EQ(xml_get_attr(nullptr, "x"), nullptr);
}

TEST(XmlIndex, attributeSetAfterCreationIsFoundOnlyAfterReindex) {
    XmlDocument* d = xml_new();
    XmlNode* data = xml_new_node(d, d->nodes[0].get(), "ruledata");
    XmlNode* rule = xml_new_node(d, data, "rule");
    xml_set_attr(rule, "name", "X");
    // xml_new_node indexes the bare name when the node is created. Attributes set later are not
    // indexed until xml_reindex runs.
    EXPECT_EQ(xml_find(d, {"rule"}), rule);
    EXPECT_EQ(xml_find(d, {"rule", "name", "X"}), nullptr);
    xml_reindex(d);
    EXPECT_EQ(xml_find(d, {"rule", "name", "X"}), rule);
    xml_free(d);
}

TEST(XmlIndex, firstNodeEnteredKeepsTheKey) {
    XmlDocument* d = xml_new();
    XmlNode* root = d->nodes[0].get();
    XmlNode* a = xml_new_node(d, root, "rule");
    XmlNode* b = xml_new_node(d, root, "rule");
    xml_set_attr(a, "name", "same");
    xml_set_attr(b, "name", "same");
    xml_reindex(d);
    // When two nodes share a key, the one entered first keeps it.
    EXPECT_EQ(xml_find(d, {"rule", "name", "same"}), a);
    xml_delete_subtree(d, a);
    // Deleting a hands the key to b, so a deletion does not leave a dangling entry in the index.
    EXPECT_EQ(xml_find(d, {"rule", "name", "same"}), b);
    xml_free(d);
}

TEST(XmlIndex, findUsesAtMostTenParts) {
    XmlDocument* d = xml_new();
    XmlNode* n = xml_new_node(d, d->nodes[0].get(), "abcdefghij");
    const char* parts[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"};
    // Only the first ten parts are joined, so with twelve parts "a" to "j" still form the node
    // name "abcdefghij", while nine parts form "abcdefghi" and miss.
    EXPECT_EQ(xml_find(d, 12, parts), n);
    EXPECT_EQ(xml_find(d, 10, parts), n);
    EXPECT_EQ(xml_find(d, 9, parts), nullptr);
    // Zero parts never match, not even ROOT.
    EXPECT_EQ(xml_find(d, 0, parts), nullptr);
    xml_free(d);
}

TEST(XmlIndex, overlongKeysAreRefusedNotTruncated) {
    XmlDocument* d = xml_new();
    XmlNode* root = d->nodes[0].get();
    // name + attribute + value of exactly the limit is stored, one byte more is not.
    const std::string atLimit(kXmlMaxKeyLength - 2, 'v');
    const std::string overLimit(kXmlMaxKeyLength - 1, 'w');
    XmlNode* a = xml_new_node(d, root, "n");
    xml_set_attr(a, "a", atLimit.c_str());
    XmlNode* b = xml_new_node(d, root, "n");
    xml_set_attr(b, "a", overLimit.c_str());
    xml_reindex(d);
    EXPECT_EQ(xml_find(d, {"n", "a", atLimit.c_str()}), a);
    EXPECT_EQ(xml_find(d, {"n", "a", overLimit.c_str()}), nullptr);
    // A truncated key would have been found under the limit's first bytes.
    const std::string truncated = overLimit.substr(0, kXmlMaxKeyLength - 2);
    // A key that was cut short would have matched this lookup. It returns null, so the overlong
    // key was dropped rather than truncated.
    EXPECT_EQ(xml_find(d, {"n", "a", truncated.c_str()}), nullptr);

    const std::string huge(3 * kXmlMaxKeyLength, 'x');
    // A name three times the limit still creates a node with the next id, 3; it is only left out
    // of the index.
    EXPECT_EQ(xml_new_node(d, root, huge.c_str())->id, 3);
    EXPECT_EQ(xml_find(d, {huge.c_str()}), nullptr);
    xml_free(d);
}

TEST(XmlTree, deletingASubtreeRenumbersLaterNodes) {
    // ROOT + 9 nodes; deleting b (with two children) leaves 7 nodes.
    XmlDocument* d = xml_new();
    XmlNode* root = d->nodes[0].get();
    XmlNode* a = xml_new_node(d, root, "a");
    XmlNode* b = xml_new_node(d, a, "b");
    xml_new_node(d, b, "b1");
    xml_new_node(d, b, "b2");
    XmlNode* c = xml_new_node(d, a, "c");
    xml_new_node(d, c, "c1");
    xml_new_node(d, a, "e");
    xml_new_node(d, root, "f");
    xml_new_node(d, root, "g");
    ASSERT_EQ(d->nodes.size(), 10u);
    // Before the delete, b, b1 and b2 have ids 2 to 4. Removing them moves c, c1, e, f and g down
    // by three, to ids 2 to 6.
    xml_delete_subtree(d, b);
    EXPECT_EQ(names(d),
              (std::vector<std::string>{"ROOT#0", "a#1", "c#2", "c1#3", "e#4", "f#5", "g#6"}));
    // b is also taken out of a's child list, leaving c and e in their first order.
    EXPECT_EQ(a->children, (std::vector<XmlNode*>{c, d->nodes[4].get()}));
    EXPECT_EQ(xml_find(d, {"b1"}), nullptr);
    EXPECT_EQ(xml_find(d, {"g"}), d->nodes[6].get());

    // ROOT stays.
    xml_delete_subtree(d, root);
    EXPECT_EQ(d->nodes.size(), 7u);
    xml_free(d);
}

TEST(XmlTree, newNodeWithoutParentHasDepthZero) {
    XmlDocument* d = xml_new();
    XmlNode* loose = xml_new_node(d, nullptr, "loose");
    ASSERT_NE(loose, nullptr);
    EXPECT_EQ(loose->depth, 0);
    // A node with no parent is still added to nodes with the next id, but it is not a child of
    // ROOT.
    EXPECT_EQ(loose->id, 1);
    EXPECT_EQ(loose->parent, nullptr);
    EXPECT_TRUE(d->nodes[0]->children.empty());
    // A null name creates nothing and returns null.
    EXPECT_EQ(xml_new_node(d, nullptr, nullptr), nullptr);
    EXPECT_EQ(d->nodes.size(), 2u);
    xml_free(d);
}

TEST_F(XmlFiles, copyFromAnotherDocumentIndexesDescendantsOnly) {
    XmlDocument* source = xml_load(write("rules.xml", kSampleRules).c_str());
    XmlDocument* target = xml_new();
    XmlNode* copy = xml_copy_subtree(target, source->nodes[2].get(), target->nodes[0].get());
    ASSERT_NE(copy, nullptr);
    // The copied rule and its two items become nodes 1 to 3 of the target, numbered by their new
    // place.
    EXPECT_EQ(names(target), (std::vector<std::string>{"ROOT#0", "rule#1", "item#2", "item#3"}));
    EXPECT_EQ(copy->attributes, source->nodes[2]->attributes);
    EXPECT_EQ(target->nodes[3]->attributes, source->nodes[4]->attributes);
    EXPECT_EQ(target->nodes[3]->depth, 2);
    EXPECT_EQ(xml_find(target, {"rule"}), copy);
    // The copied root is indexed only under its bare name; its attributes are not.
    EXPECT_EQ(xml_find(target, {"rule", "name", "New Rule"}), nullptr);
    // The descendants are indexed with their attributes. The second item, target node 3, takes
    // item+type+Tree, just as node 4 did in the source.
    EXPECT_EQ(xml_find(target, {"item", "type", "Tree"}), target->nodes[3].get());
    xml_free(target);
    xml_free(source);
}

TEST(XmlTree, copyDoesNotCarryTextOrUserData) {
    XmlDocument* d = xml_new();
    XmlNode* a = xml_new_node(d, d->nodes[0].get(), "a");
    XmlNode* b = xml_new_node(d, a, "b");
    b->text = "words";
    int mark = 0;
    b->userData = &mark;
    XmlNode* copy = xml_copy_subtree(d, a, d->nodes[0].get());
    ASSERT_EQ(copy->children.size(), 1u);
    // A copy holds names and attributes only; text and userData start empty in the new nodes.
    EXPECT_EQ(copy->children[0]->text, "");
    EXPECT_EQ(copy->children[0]->userData, nullptr);
    xml_free(d);
}

TEST(XmlTree, copyUnderItsOwnDescendantCopiesTheOriginalOnce) {
    XmlDocument* d = xml_new();
    XmlNode* rule = xml_new_node(d, d->nodes[0].get(), "rule");
    XmlNode* item = xml_new_node(d, rule, "item");
    xml_new_node(d, rule, "item2");
    // The subtree is copied under item, one of its own nodes. The copy appears once, as nodes 4 to
    // 6, and is not copied again into itself.
    XmlNode* copy = xml_copy_subtree(d, rule, item);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(names(d), (std::vector<std::string>{"ROOT#0", "rule#1", "item#2", "item2#3", "rule#4",
                                                  "item#5", "item2#6"}));
    EXPECT_EQ(copy->parent, item);
    // Depth 3: ROOT is 0, rule 1, item 2, and the copy sits under item.
    EXPECT_EQ(copy->depth, 3);
    // The copied item (node 5) has no children, so the new copy was not picked up while copying.
    EXPECT_TRUE(d->nodes[5]->children.empty());
    xml_free(d);
}

// Context for the walk callbacks: each callback appends its marks to text.
struct WalkLog {
    std::string text;
};

TEST_F(XmlFiles, walkVisitsDescendantsInDocumentOrder) {
    XmlDocument* d = xml_load(write("rules.xml", kSampleRules).c_str());
    WalkLog log;
    xml_walk(
        d->nodes[1].get(), &log,
        [](void* c, XmlNode* n) { static_cast<WalkLog*>(c)->text += "<" + std::to_string(n->id); },
        [](void* c, XmlNode* n) { static_cast<WalkLog*>(c)->text += ">" + std::to_string(n->id); });
    // Starting at ruledata (node 1), the walk calls the first callback on entering and the second
    // on leaving each descendant, and never on ruledata itself. Rule 2 is entered, then items 3
    // and 4 are entered and left, then rule 2 is left.
    EXPECT_EQ(log.text, "<2<3>3<4>4>2");
    xml_free(d);
}

TEST_F(XmlFiles, deepNestingLoadsWalksAndCopies) {
    std::string in;
    // Builds 20000 elements, each nested inside the one before.
    const int depth = 20000;
    for (int i = 0; i < depth; ++i)
        in += "<e>";
    for (int i = 0; i < depth; ++i)
        in += "</e>";
    XmlDocument* d = xml_load(write("deep.xml", in).c_str());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->nodes.size(), static_cast<std::size_t>(depth + 1));
    int visited = 0;
    xml_walk(
        d->nodes[0].get(), &visited, [](void* c, XmlNode*) { ++*static_cast<int*>(c); }, nullptr);
    // A walk from ROOT visits every descendant but not ROOT, so visited equals depth, not depth +
    // 1.
    EXPECT_EQ(visited, depth);
    XmlNode* copy = xml_copy_subtree(d, d->nodes[1].get(), d->nodes[0].get());
    ASSERT_NE(copy, nullptr);
    // Copying the 20000-node chain under ROOT doubles the element count to 40001 nodes.
    EXPECT_EQ(d->nodes.size(), static_cast<std::size_t>(2 * depth + 1));
    // The deepest copy lies depth levels below ROOT: the copied top is at depth 1 and the chain
    // adds 19999 more levels.
    EXPECT_EQ(d->nodes.back()->depth, depth);
    xml_delete_subtree(d, d->nodes[1].get());
    EXPECT_EQ(d->nodes.size(), static_cast<std::size_t>(depth + 1));
    // Removing the original chain moves the copy's top down to id 1.
    EXPECT_EQ(d->nodes[1].get(), copy);
    xml_free(d);
}

TEST_F(XmlFiles, fileLargerThanOneChunkLoadsWhole) {
    std::string in = "<?xml version=\"1.0\"?>\n<objectdata>\n";
    int count = 0;
    // Grows the input past 3 * 65535 bytes, so it cannot be read in one block of that size.
    while (in.size() < 3 * 65535) {
        in += "   <object type=\"Flora\" name=\"n" + std::to_string(count++) +
              "\" value=\"v\">\n   </object>\n";
    }
    in += "</objectdata>\n";
    XmlDocument* d = xml_load(write("big.xml", in).c_str());
    ASSERT_NE(d, nullptr);
    // count objects plus ROOT and objectdata.
    EXPECT_EQ(d->nodes.size(), static_cast<std::size_t>(count + 2));
    ASSERT_EQ(xml_dump(path("out.xml").c_str(), d), 0);
    EXPECT_EQ(read(path("out.xml")), in);
    xml_free(d);
}

// Names, attributes and texts as a save and a reload must keep them.
std::vector<std::string> contents(const XmlDocument* d) {
    std::vector<std::string> out;
    for (const auto& n : d->nodes) {
        std::string line = std::to_string(n->depth) + "<" + n->name;
        for (const auto& [name, value] : n->attributes)
            line += " " + name + "=" + value;
        out.push_back(line + ">" + n->text);
    }
    return out;
}

// One row of the save table: an element's name, attributes and text, and either a piece of the
// expected refusal message or null when the element must load back unchanged.
struct WriteCase {
    const char* what;
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::string text;
    const char* refusal; // part of the error; null when the element reads back
};

TEST_F(XmlFiles, whatIsSavedReadsBackOrIsRefused) {
    using namespace std::string_literals;
    // Bytes above 0x7F, including ones that are not valid UTF-8, are written as ISO-8859-1 and
    // must load back. Bad names, repeated attributes, control bytes and white-space-only texts
    // must make the save refuse.
    const WriteCase cases[] = {
        {"Latin-1 letters", "\xE9t\xE9", {{"\xB5x", "caf\xE9"}}, "\xDF", nullptr},
        {"bytes that are not UTF-8",
         "\xFF\xFE",
         {{"v", "\xC3\x28\x80\x9F\xFF"}},
         "\xC3\x28",
         nullptr},
        {"white space in a value", "a", {{"v", " tab\t lf\n cr\r "}}, "", nullptr},
        {"line breaks in a text", "a", {}, "\n one\r\n two\r", nullptr},
        {"empty name", "", {}, "", "not an element name"},
        {"name with a control byte", "a\x01", {}, "", "`a\\x01': not an element name"},
        {"name with NUL", "a\0b"s, {}, "", "not an element name"},
        {"name read from characters beyond Latin-1", "??", {}, "", "not an element name"},
        {"name starting with a digit", "1a", {}, "", "not an element name"},
        {"name with a space", "a b", {}, "", "not an element name"},
        {"name with a multiplication sign", "a\xD7", {}, "", "not an element name"},
        {"attribute name with DEL", "a", {{"b\x7F", "1"}}, "", "not an attribute name"},
        {"attribute twice", "a", {{"b", "1"}, {"b", "2"}}, "", "attribute `b' appears twice"},
        {"value with a control byte", "a", {{"v", "x\x1Fy"}}, "", "holds the byte 0x1F"},
        {"value with NUL", "a", {{"v", "x\0y"s}}, "", "holds the byte 0x00"},
        {"text with NUL", "a", {}, "\0"s, "the text holds the byte 0x00"},
        {"text with a vertical tab", "a", {}, "x\vy", "the text holds the byte 0x0B"},
        {"text only white space", "a", {}, " \n", "only white space"},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.what);
        XmlDocument* d = xml_new();
        XmlNode* top = xml_new_node(d, d->nodes[0].get(), "ruledata");
        XmlNode* node = xml_new_node(d, top, c.name.c_str());
        // xml_new_node took the name through c_str(), which stops at an embedded NUL, so the full
        // name is put back directly.
        node->name = c.name; // keeps a NUL
        node->attributes = c.attributes;
        node->text = c.text;
        const std::string file = write("rules.xml", "old");
        testing::internal::CaptureStderr();
        const int result = xml_dump(file.c_str(), d);
        const std::string err = testing::internal::GetCapturedStderr();
        if (c.refusal) {
            EXPECT_EQ(result, -1);
            // "element 2" is the test element's id, after ROOT (0) and ruledata (1).
            EXPECT_EQ(err.rfind("xml_dump: `" + file + "' not written: element 2 ", 0), 0u) << err;
            EXPECT_NE(err.find(c.refusal), std::string::npos) << err;
            EXPECT_EQ(read(file), "old");
            // A refused save leaves the old file untouched and no temporary file in the folder.
            EXPECT_EQ(std::distance(fs::directory_iterator(mDir), fs::directory_iterator()), 1);
        } else {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(err, "");
            // xml_write_problem gives the reason a save would be refused, and it is empty for a
            // document that saves.
            EXPECT_EQ(xml_write_problem(d), "");
            XmlDocument* again = xml_load(file.c_str());
            ASSERT_NE(again, nullptr);
            EXPECT_EQ(contents(again), contents(d));
            xml_free(again);
        }
        xml_free(d);
    }
}

TEST(XmlDocument, dumpKeepsWhiteSpaceAndTextAfterChildrenByReference) {
    XmlDocument* d = xml_new();
    XmlNode* top = xml_new_node(d, d->nodes[0].get(), "a");
    xml_set_attr(top, "v", "1\t2\n3\r");
    top->text = "x\r\ny";
    xml_new_node(d, top, "b");
    const fs::path file = fs::path(scratchPath("vekr_xml_mixed-").string() + ".xml");
    ASSERT_EQ(xml_dump(file.string().c_str(), d), 0);
    std::ifstream f(file, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    // Attribute values write tab, LF and CR as references. When an element has both text and
    // children, no line break follows its open tag; its text comes after the children, with CR as
    // &#13;, so the layout adds nothing to the text.
    EXPECT_EQ(s.str(), "<?xml version=\"1.0\"?>\n"
                       "<a v=\"1&#9;2&#10;3&#13;\">"
                       "   <b>\n"
                       "   </b>x&#13;\ny</a>\n");
    XmlDocument* again = xml_load(file.string().c_str());
    ASSERT_NE(again, nullptr);
    // The reload must give back the same attributes and text, references included.
    EXPECT_EQ(contents(again), contents(d));
    xml_free(again);
    fs::remove(file);
    xml_free(d);
}

TEST_F(XmlFiles, moreThanOneTopLevelElementIsRefused) {
    XmlDocument* d = xml_new();
    xml_new_node(d, d->nodes[0].get(), "a");
    xml_new_node(d, d->nodes[0].get(), "b");
    testing::internal::CaptureStderr();
    EXPECT_EQ(xml_dump(path("two.xml").c_str(), d), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "xml_dump: `" + path("two.xml") +
                  "' not written: more than one top-level element (`a', `b'); a file holds only "
                  "one\n");
    EXPECT_FALSE(fs::exists(path("two.xml")));
    xml_free(d);
}

TEST_F(XmlFiles, namesBeyondLatin1AreDroppedWithTheLine) {
    // A UTF-8 byte order mark makes the parser read UTF-8; U+4E00 has no
    // ISO-8859-1 byte.
    const std::string in = "\xEF\xBB\xBF<a>\n"
                           "<\xE4\xB8\x80>x<c/></\xE4\xB8\x80>\n"
                           "<b z\xE4\xB8\x80=\"1\" d=\"2\">kept</b>\n"
                           "</a>\n";
    const std::string file = write("beyond.xml", in);
    testing::internal::CaptureStderr();
    XmlDocument* d = xml_load(file.c_str());
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_NE(d, nullptr);
    // The element named with U+4E00 is dropped with its text and its child c; b keeps its other
    // attribute d and its text.
    EXPECT_EQ(contents(d), (std::vector<std::string>{"0<ROOT>", "1<a>", "2<b d=2>kept"}));
    EXPECT_EQ(err, "xml_load: `" + file +
                       "' line 2: the element name `\xE4\xB8\x80' cannot be written in "
                       "ISO-8859-1; dropping the element and what it holds\n"
                       "xml_load: `" +
                       file +
                       "' line 3: the attribute name `z\xE4\xB8\x80' cannot be written in "
                       "ISO-8859-1; dropping the attribute\n");
    // After the drops, what remains can be written, so the loaded document saves without a
    // problem.
    EXPECT_EQ(xml_write_problem(d), "");
    xml_free(d);
}

TEST_F(XmlFiles, damagedFileSavesWhatReadsBack) {
    // '<', NUL NUL reads as UTF-16: an element named by two characters beyond
    // ISO-8859-1, then bytes that are no XML at all.
    const std::string in("<\0\0dtl>\0\0\0\0\0\x10l><dtl>", 17);
    const std::string file = write("damaged.xml", in);
    testing::internal::CaptureStderr();
    XmlDocument* d = xml_load(file.c_str());
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_NE(d, nullptr);
    // Nothing readable survives: the element with an unwritable name is dropped and the rest fails
    // to parse, leaving only ROOT.
    EXPECT_EQ(d->nodes.size(), 1u);
    EXPECT_NE(err.find("line 1: the element name"), std::string::npos) << err;
    EXPECT_NE(err.find("line 1: not well-formed (invalid token); keeping what was read before it"),
              std::string::npos)
        << err;
    ASSERT_EQ(xml_dump(path("saved.xml").c_str(), d), 0);
    // A document holding only ROOT saves as the declaration alone.
    EXPECT_EQ(read(path("saved.xml")), "<?xml version=\"1.0\"?>\n");
    xml_free(d);
}

} // namespace
