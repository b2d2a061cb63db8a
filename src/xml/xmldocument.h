#pragma once

#include "base/logsink.h"

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct AssocArray;

/// One element of an XML document. Strings hold ISO-8859-1 bytes, one byte
/// per character, exactly as they stand in the file.
struct XmlNode {
    int depth = 0; // 0 for ROOT, 1 for a top-level element, parent depth + 1 below
    int id = 0;    // position in the document's node list, kept equal to it
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes; // in the order first set
    std::string text;                                            // any bytes; empty for most nodes
    XmlNode* parent = nullptr;
    std::vector<XmlNode*> children;
    // Unique in its document and kept for the node's whole life, while the
    // id moves with deletions; never saved (a loaded file numbers afresh).
    uint64_t key = 0;
    void* userData = nullptr; // the owner's; never saved, never freed here
};

/// An XML document: every node in creation order (index = node id; node 0 is
/// ROOT, never written) and an index from key strings to nodes. A node with
/// name N and attributes (A, V) has the keys N, N+A and N+A+V; the first node
/// entered under a key keeps it.
struct XmlDocument {
    std::vector<std::unique_ptr<XmlNode>> nodes;
    std::vector<XmlNode*> openElements; // used while loading; starts with ROOT
    AssocArray* index = nullptr;
    uint64_t nextKey = 1; // the key of the next node created

    XmlDocument() = default;
    ~XmlDocument();
    XmlDocument(const XmlDocument&) = delete;
    XmlDocument& operator=(const XmlDocument&) = delete;
};

/// Keys (an element name with an attribute name and value) and joined
/// xml_find parts longer than this are refused: not stored, never found.
constexpr std::size_t kXmlMaxKeyLength = 65536;
/// xml_find uses at most this many parts.
constexpr int kXmlMaxFindParts = 10;

using XmlWalkCallback = void (*)(void* context, XmlNode* node);

/// A document holding only ROOT (id 0, depth 0), or null without memory.
XmlDocument* xml_new();

/// Reads an XML file as ISO-8859-1 whatever its declaration says. Returns null
/// (with an error line on log) when no path is given or the file cannot be
/// opened. A file that is not well-formed gives the document read up to the
/// error, and the parser's message with the line as a warning on log.
/// An element's text is its character data; a stretch between two tags that
/// is only white space is layout and is not kept. Only what xml_dump can
/// write back is kept: an element whose name has characters beyond
/// ISO-8859-1 is dropped with what it holds, an attribute with such a name
/// alone; each with a warning naming the line.
XmlDocument* xml_load(const char* path, LogSink& log = consoleLogSink());

/// Writes the document in its fixed text form: an XML declaration, then every
/// element below ROOT with three spaces per level, an open and a close tag
/// line each, LF line ends; a text stands just before its element's close
/// tag, after the children if there are any. The text goes to a temporary
/// file in the same folder that replaces path only once it is complete.
/// Returns 0 on success (also for a null document, which writes nothing), -1
/// on failure. A document that xml_write_problem finds fault with is not
/// written: the error names the first problem and path is left as it was.
int xml_dump(const char* path, const XmlDocument* document, LogSink& log = consoleLogSink());

/// What keeps xml_dump from writing the document so that xml_load reads the
/// same tree back, described for a message; empty when nothing does. Names
/// must be XML names in ISO-8859-1, attributes of an element distinct, values
/// and texts free of the control bytes XML 1.0 cannot hold (all but tab, LF
/// and CR), a text more than white space, and ROOT must have at most one child.
std::string xml_write_problem(const XmlDocument* document);

void xml_free(XmlDocument* document);

/// A copy of the whole document: every node with the same id, depth, key,
/// name, attributes and text under the same parent, in the same child order,
/// and an index rebuilt from the node list. User data is not copied. Null
/// for a null document or without memory.
XmlDocument* xml_clone(const XmlDocument* document);

/// A new node appended to the node list (next id) and to parent's children,
/// entered in the index under its name only. Null when name is null.
XmlNode* xml_new_node(XmlDocument* document, XmlNode* parent, const char* name);

/// Sets an attribute, matching names without regard to case. A new name is
/// appended; an existing one keeps its spelling and takes the value, or is
/// removed when the value is empty. The index is not updated.
void xml_set_attr(XmlNode* node, const char* name, const char* value);

/// The value of the first attribute whose name matches without regard to
/// case, or null.
const char* xml_get_attr(const XmlNode* node, const char* name);

/// The node stored in the index under the concatenation of the first
/// min(count, 10) parts, or null.
XmlNode* xml_find(const XmlDocument* document, int count, const char* const* parts);
XmlNode* xml_find(const XmlDocument* document, std::initializer_list<const char*> parts);

/// Visits every descendant of node in document order: open before its
/// children, close after them. node itself is not visited.
void xml_walk(XmlNode* node, void* context, XmlWalkCallback open, XmlWalkCallback close);

/// Copies source (which may belong to another document) and its descendants
/// under parent, appending the copies in pre-order. Names and attributes are
/// copied, texts and user data are not. Copied descendants are indexed under
/// all their keys, the copied top node under its name only. Returns the copy.
XmlNode* xml_copy_subtree(XmlDocument* document, const XmlNode* source, XmlNode* parent);

/// Removes node and its descendants; later nodes move down and take their new
/// positions as ids; then the index is rebuilt. ROOT is never removed.
void xml_delete_subtree(XmlDocument* document, XmlNode* node);

/// Rebuilds the index from the node list, in id order, under all keys.
void xml_reindex(XmlDocument* document);
