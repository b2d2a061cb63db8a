/*
 * Holds an XML file as a tree of XmlNode objects owned by the document's nodes vector. Each node's
 * id is its position, and node 0 is a made-up ROOT that parents the top-level element. xml_load
 * feeds the file through expat as ISO-8859-1; its callbacks keep a stack of open elements, gather
 * character data into runs and drop elements whose names cannot be written back. An AssocArray
 * index maps each node's name, name plus attribute name, and name plus attribute name plus value
 * to the first node entered under that key, and xml_find joins its parts the same way. xml_dump
 * writes a document only if xml_write_problem finds nothing, then writes it with indentation to a
 * temporary file renamed over the target.
 */
#include "xml/xmldocument.h"

#include "base/logsink.h"

#include "xml/assocarray.h"

#include <expat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// xml_load treats a read shorter than this as the end of the file.
constexpr std::size_t kReadChunk = 65535;
// Nodes are stored by pointer and keys are copied. The first node entered under a key keeps it.
constexpr int kIndexFlags = AA_KEY_COPY | AA_VAL_STATIC | AA_NO_REPLACE; // 25

// Folds ASCII case only, and compares lengths first.
bool equalsIgnoreCase(const std::string& a, const char* b) {
    const std::size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'a' && x <= 'z')
            x = static_cast<unsigned char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z')
            y = static_cast<unsigned char>(y - 'a' + 'A');
        if (x != y)
            return false;
    }
    return true;
}

// Enters one key; a key longer than the limit is not stored.
void indexKey(XmlDocument* document, const std::string& key, XmlNode* node) {
    if (key.size() > kXmlMaxKeyLength || !document->index)
        return;
    aaPut(document->index, key.c_str(), node, kIndexFlags);
}

void indexName(XmlDocument* document, XmlNode* node) {
    indexKey(document, node->name, node);
}

// Keys are joined with no separator: ITEM with id="7" enters ITEM, ITEMid and ITEMid7. One key
// buffer is reused across attributes.
void indexAllKeys(XmlDocument* document, XmlNode* node) {
    indexName(document, node);
    std::string key;
    for (const auto& [name, value] : node->attributes) {
        key.assign(node->name).append(name);
        indexKey(document, key, node);
        key.append(value);
        indexKey(document, key, node);
    }
}

// The parser hands out UTF-8; the document keeps the file's ISO-8859-1 bytes.
// Character references beyond U+00FF have no byte of their own and read as '?'.
void appendLatin1(std::string& out, const char* utf8, std::size_t length) {
    const auto* p = reinterpret_cast<const unsigned char*>(utf8);
    const unsigned char* end = p + length;
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++p;
            continue;
        }
        std::size_t extra = (c >= 0xF0) ? 3 : (c >= 0xE0) ? 2 : 1;
        if (extra > static_cast<std::size_t>(end - p - 1))
            extra = static_cast<std::size_t>(end - p - 1);
        if (c >= 0xC0 && c < 0xC4 && extra == 1)
            out.push_back(static_cast<char>(((c & 0x03) << 6) | (p[1] & 0x3F)));
        else
            out.push_back('?');
        p += 1 + extra;
    }
}

std::string latin1(const char* utf8) {
    std::string out;
    appendLatin1(out, utf8, std::strlen(utf8));
    return out;
}

// Expat's reading of ISO-8859-1: the bytes that may start a name and those
// that may follow. Bytes above 0x7F are the Latin-1 letters (and the
// ordinal indicators, micro sign and middle dot) that XML counts as such.
bool isNameStart(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c == 0xAA ||
           c == 0xB5 || c == 0xBA || (c >= 0xC0 && c != 0xD7 && c != 0xF7);
}

bool isNameChar(unsigned char c) {
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == 0xB7;
}

// Empty strings fail. So does any string holding '?', which neither test accepts, so a name with a
// replaced character is never a name.
bool isName(const std::string& s) {
    if (s.empty() || !isNameStart(static_cast<unsigned char>(s[0])))
        return false;
    return std::all_of(s.begin() + 1, s.end(),
                       [](char c) { return isNameChar(static_cast<unsigned char>(c)); });
}

// XML 1.0 holds no control character but tab, line feed and carriage return,
// not even as a character reference. Every byte from 0x7F up is a character.
bool isXmlChar(unsigned char c) {
    return c >= 0x20 || c == '\t' || c == '\n' || c == '\r';
}

bool isBlank(char c) {
    return c == ' ' || c == '\n' || c == '\t' || c == '\r';
}

// One LoadState exists per load. It is passed to expat as user data and reached from every
// callback.
struct LoadState {
    XmlDocument* document;
    XML_Parser parser;
    LogSink& log;
    const char* path;
    bool outOfMemory = false;
    // Character data since the last tag: kept as the open element's text
    // when it holds more than white space, dropped as layout otherwise.
    std::string run;
    // Above 0 inside an element that is being dropped: its depth below it.
    int skipping = 0;
};

unsigned long lineOf(const LoadState* state) {
    return static_cast<unsigned long>(XML_GetCurrentLineNumber(state->parser));
}

// Stopping from a callback makes XML_Parse return an error. outOfMemory lets xml_load tell this
// apart from a syntax error in the file.
void stopForMemory(LoadState* state) {
    state->outOfMemory = true;
    XML_StopParser(state->parser, XML_FALSE);
}

// The run goes to the innermost open element, which is ROOT outside any element. A run of blanks
// such as "\n   " is dropped, while " a " is kept whole, spaces included. The run is cleared even
// when the append failed.
void flushRun(LoadState* state) {
    std::string& run = state->run;
    if (!std::all_of(run.begin(), run.end(), isBlank)) {
        try {
            appendLatin1(state->document->openElements.back()->text, run.data(), run.size());
        } catch (const std::bad_alloc&) {
            stopForMemory(state);
        }
    }
    run.clear();
}

void XMLCALL onStart(void* userData, const XML_Char* name, const XML_Char** attributes) {
    auto* state = static_cast<LoadState*>(userData);
    XmlDocument* document = state->document;
    // Inside a dropped element, each start only deepens the count.
    if (state->skipping > 0) {
        ++state->skipping;
        return;
    }
    // Text before a child belongs to the parent, so it is flushed before the child opens. Runs
    // before and after a child join in the parent's text.
    flushRun(state);
    try {
        auto node = std::make_unique<XmlNode>();
        node->id = static_cast<int>(document->nodes.size());
        // The key is taken before the name check, so a dropped element still uses one up.
        node->key = document->nextKey++;
        // ROOT is always on the stack, so a top-level element gets depth 1.
        node->depth = static_cast<int>(document->openElements.size());
        node->name = latin1(name);
        // Characters beyond ISO-8859-1 read as '?', which no name holds: such
        // an element could not be saved, so it is not kept.
        if (!isName(node->name)) {
            state->log.warningf("xml_load: `%s' line %lu: the element name `%s' cannot be written "
                                "in ISO-8859-1; dropping the element and what it holds",
                                state->path, lineOf(state), name);
            state->skipping = 1;
            return;
        }
        // Expat ends the list with a null name; entries come in name, value pairs.
        for (const XML_Char** a = attributes; a[0] && a[1]; a += 2) {
            std::string attribute = latin1(a[0]);
            if (isName(attribute))
                node->attributes.emplace_back(std::move(attribute), latin1(a[1]));
            else
                state->log.warningf("xml_load: `%s' line %lu: the attribute name `%s' cannot be "
                                    "written in ISO-8859-1; dropping the attribute",
                                    state->path, lineOf(state), a[0]);
        }
        XmlNode* parent = document->openElements.back();
        node->parent = parent;
        // Make room everywhere first, so that running out of memory leaves
        // the tree as it was.
        document->openElements.push_back(nullptr);
        parent->children.push_back(nullptr);
        try {
            document->nodes.push_back(std::move(node));
        } catch (const std::bad_alloc&) {
            parent->children.pop_back();
            document->openElements.pop_back();
            throw;
        }
        // The placeholders are replaced only after every allocation succeeded, and these
        // assignments cannot throw.
        XmlNode* added = document->nodes.back().get();
        parent->children.back() = added;
        document->openElements.back() = added;
        // Index entries hold the node's address, which the unique_ptr keeps stable as nodes grows.
        indexAllKeys(document, added);
    } catch (const std::bad_alloc&) {
        stopForMemory(state);
    }
}

void XMLCALL onEnd(void* userData, const XML_Char*) {
    auto* state = static_cast<LoadState*>(userData);
    // A dropped element's own end brings the count back to 0: for a dropped <a><b/></a> the count
    // runs 1, 2, 1, 0.
    if (state->skipping > 0) {
        --state->skipping;
        return;
    }
    // The run is flushed before the pop, so the text goes to the element being closed.
    flushRun(state);
    // ROOT is never popped, even by an unmatched end.
    if (state->document->openElements.size() > 1)
        state->document->openElements.pop_back();
}

// Expat hands out character data in pieces (a line, a reference); they are
// gathered up to the next tag.
void XMLCALL onCharacters(void* userData, const XML_Char* s, int length) {
    auto* state = static_cast<LoadState*>(userData);
    // Text inside dropped elements is discarded.
    if (state->skipping > 0)
        return;
    try {
        state->run.append(s, static_cast<std::size_t>(length));
    } catch (const std::bad_alloc&) {
        stopForMemory(state);
    }
}

// Attribute values are written in double quotes, so '"' needs a reference only there.
void writeEscaped(std::string& out, const std::string& s, bool attribute) {
    for (char c : s) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            if (attribute) {
                out += "&quot;";
                break;
            }
            out.push_back(c);
            break;
        // A reader turns a carriage return into a line feed, and white space
        // in an attribute into a space; references keep them as they are.
        case '\r':
            out += "&#13;";
            break;
        case '\t':
        case '\n':
            if (attribute) {
                out += c == '\t' ? "&#9;" : "&#10;";
                break;
            }
            out.push_back(c);
            break;
        default:
            out.push_back(c);
            break;
        }
    }
}

// Depth 1, the top level, gets no indent, and each deeper level adds three spaces, so depth 3 gets
// six.
void writeIndent(std::string& out, const XmlNode* node) {
    if (node->depth > 1)
        out.append(static_cast<std::size_t>(node->depth - 1) * 3, ' ');
}

void writeOpenTag(std::string& out, const XmlNode* node) {
    writeIndent(out, node);
    out.push_back('<');
    out += node->name;
    for (const auto& [name, value] : node->attributes) {
        out.push_back(' ');
        out += name;
        out += "=\"";
        writeEscaped(out, value, true);
        out.push_back('"');
    }
    out.push_back('>');
    // An element with text keeps it straight after '>' so no layout white space enters it. Its
    // children then start on the same line.
    if (node->text.empty())
        out.push_back('\n');
}

// Without text, the close tag is indented on its own line. With text, it follows the text
// directly.
void writeCloseTag(std::string& out, const XmlNode* node) {
    if (node->text.empty())
        writeIndent(out, node);
    else
        writeEscaped(out, node->text, false);
    out += "</";
    out += node->name;
    out.push_back('>');
    // The text of an element with children follows the last of them at
    // once, so that no line break of the layout joins it.
    const XmlNode* parent = node->parent;
    if (!parent || parent->text.empty() || parent->children.empty() ||
        parent->children.back() != node)
        out.push_back('\n');
}

// A name or value as a message shows it: control bytes as \xNN.
std::string shown(const std::string& s) {
    std::string out;
    for (char c : s) {
        const auto u = static_cast<unsigned char>(c);
        // Control bytes are shown in hex, so a line feed appears as \x0A.
        if (u < 0x20 || u == 0x7F) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", u);
            out += hex;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// The first byte that XML 1.0 cannot hold, or -1.
int badChar(const std::string& s) {
    // The byte is returned as 0–255, so it cannot clash with -1.
    for (char c : s) {
        if (!isXmlChar(static_cast<unsigned char>(c)))
            return static_cast<unsigned char>(c);
    }
    return -1;
}

std::string describeBadChar(const std::string& what, int c) {
    char hex[8];
    // Example: byte 1 gives "… holds the byte 0x01, which XML 1.0 cannot hold".
    std::snprintf(hex, sizeof hex, "0x%02X", c);
    return what + " holds the byte " + hex + ", which XML 1.0 cannot hold";
}

std::string nodeProblem(const XmlNode* node) {
    const std::string element =
        "element " + std::to_string(node->id) + " `" + shown(node->name) + "'";
    // Checks run in order and the first problem found is returned: the name, then for each
    // attribute its name, a repeat and its value, then the text.
    if (!isName(node->name))
        return element + ": not an element name";
    const auto& attributes = node->attributes;
    for (auto it = attributes.begin(); it != attributes.end(); ++it) {
        const std::string attribute = element + ": attribute `" + shown(it->first) + "'";
        if (!isName(it->first))
            return attribute + ": not an attribute name";
        // Repeats are found by exact comparison with the earlier names, case included.
        if (std::any_of(attributes.begin(), it,
                        [&](const auto& a) { return a.first == it->first; }))
            return attribute + " appears twice";
        if (const int c = badChar(it->second); c >= 0)
            return describeBadChar(attribute, c);
    }
    if (const int c = badChar(node->text); c >= 0)
        return describeBadChar(element + ": the text", c);
    // Loading drops runs that are only blanks, so such text would come back empty.
    if (!node->text.empty() && std::all_of(node->text.begin(), node->text.end(), isBlank))
        return element + ": the text is only white space, which reads back as no text";
    return {};
}

// The whole text of a document. Iterative, so deep nesting cannot exhaust
// the call stack.
std::string documentText(const XmlDocument* document) {
    std::string out = "<?xml version=\"1.0\"?>\n";
    // ROOT itself is not written. Each of its children starts its own stack walk.
    const XmlNode* root = document->nodes.front().get();
    std::vector<std::pair<const XmlNode*, std::size_t>> stack; // node, next child
    for (const XmlNode* top : root->children) {
        writeOpenTag(out, top);
        stack.emplace_back(top, 0);
        while (!stack.empty()) {
            // The reference is taken afresh each turn because emplace_back may move the stack. For
            // the same reason next is advanced before the push.
            auto& [node, next] = stack.back();
            if (next < node->children.size()) {
                const XmlNode* child = node->children[next++];
                writeOpenTag(out, child);
                stack.emplace_back(child, 0);
            } else {
                writeCloseTag(out, node);
                stack.pop_back();
            }
        }
    }
    return out;
}

// Mode for a new file: that of the file it replaces, else the usual
// 0666 less the umask.
mode_t fileMode(const char* path) {
    struct stat st {};
    // An existing file's permission bits are kept, set-id and sticky bits included.
    if (::stat(path, &st) == 0)
        return st.st_mode & 07777;
    // umask can only be read by setting it, so it is set and put back at once. With a mask of 022
    // the mode is 0644.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return 0666 & ~mask;
}

bool writeAll(int fd, const std::string& bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        // write may write less than asked. The loop continues from where it stopped and retries
        // when a signal interrupts it.
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

std::string xml_write_problem(const XmlDocument* document) {
    if (!document)
        return {};
    const auto& top = document->nodes.front()->children;
    // Only the first two top-level names are shown.
    if (top.size() > 1)
        return "more than one top-level element (`" + shown(top[0]->name) + "', `" +
               shown(top[1]->name) + "'); a file holds only one";
    // Node 0 is ROOT, which is never written, so the checks start at 1. An empty result means the
    // document can be written.
    for (std::size_t i = 1; i < document->nodes.size(); ++i) {
        std::string problem = nodeProblem(document->nodes[i].get());
        if (!problem.empty())
            return problem;
    }
    return {};
}

XmlDocument::~XmlDocument() {
    // The nodes vector frees the nodes itself; only the C index needs freeing here.
    aaFree(index);
}

XmlDocument* xml_new() {
    // nothrow new returns null instead of throwing. The index is case-sensitive.
    auto* document = new (std::nothrow) XmlDocument;
    if (!document)
        return nullptr;
    try {
        document->index = aaNew(false);
        if (!document->index) {
            delete document;
            return nullptr;
        }
        auto root = std::make_unique<XmlNode>();
        root->name = "ROOT";
        root->key = document->nextKey++;
        document->nodes.push_back(std::move(root));
        // ROOT stays at the bottom of the open-element stack for the whole load.
        document->openElements.push_back(document->nodes.front().get());
        // ROOT is the first node entered under the key ROOT, so no later element of that name
        // takes it.
        indexName(document, document->nodes.front().get());
    } catch (const std::bad_alloc&) {
        delete document;
        return nullptr;
    }
    return document;
}

// Returns null only for a missing path, an unopenable file or no memory at the start. Syntax
// errors, read errors and memory running out mid-parse still return what was built, with an error
// or warning logged.
XmlDocument* xml_load(const char* path, LogSink& log) {
    if (!path) {
        log.errorf("xml_load: File name not specified");
        return nullptr;
    }
    std::FILE* file = std::fopen(path, "rb");
    if (!file) {
        log.errorf("Can't open for reading: `%s': %s", path, std::strerror(errno));
        return nullptr;
    }
    XmlDocument* document = xml_new();
    // The parser is created only when the document was; otherwise xml_free gets a null document.
    XML_Parser parser = document ? XML_ParserCreate("ISO-8859-1") : nullptr;
    if (!parser) {
        log.errorf("xml_load: `%s': out of memory", path);
        xml_free(document);
        std::fclose(file);
        return nullptr;
    }
    LoadState state{document, parser, log, path, false, {}, 0};
    XML_SetUserData(parser, &state);
    XML_SetElementHandler(parser, onStart, onEnd);
    XML_SetCharacterDataHandler(parser, onCharacters);

    std::vector<char> buffer(kReadChunk);
    for (;;) {
        const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), file);
        if (std::ferror(file)) {
            log.errorf("xml_load: `%s': read error after line %lu: %s", path,
                       static_cast<unsigned long>(XML_GetCurrentLineNumber(parser)),
                       std::strerror(errno));
            break;
        }
        // A short read means end of file. A file whose size is an exact multiple of the chunk,
        // such as 131070 bytes, ends with one more read of 0 bytes passed with last set.
        const bool last = n < buffer.size();
        if (XML_Parse(parser, buffer.data(), static_cast<int>(n), last) != XML_STATUS_OK) {
            if (state.outOfMemory)
                log.errorf("xml_load: `%s' line %lu: out of memory", path,
                           static_cast<unsigned long>(XML_GetCurrentLineNumber(parser)));
            else
                log.warningf("xml_load: `%s' line %lu: %s; keeping what was read before it", path,
                             static_cast<unsigned long>(XML_GetCurrentLineNumber(parser)),
                             XML_ErrorString(XML_GetErrorCode(parser)));
            break;
        }
        if (last)
            break;
    }
    // Text of an element the error left open is kept like any other.
    if (state.skipping == 0 && !state.outOfMemory)
        flushRun(&state);
    // Drops the elements an error left open and keeps ROOT.
    document->openElements.resize(1);
    XML_ParserFree(parser);
    std::fclose(file);
    return document;
}

int xml_dump(const char* path, const XmlDocument* document, LogSink& log) {
    // A null document is not an error: nothing is written and 0 is returned.
    if (!document)
        return 0;
    if (!path) {
        log.errorf("xml_dump: File name not specified");
        return -1;
    }
    std::string text;
    try {
        // What would not read back as it stands is not written at all, and
        // the file keeps what it held.
        const std::string problem = xml_write_problem(document);
        if (!problem.empty()) {
            log.errorf("xml_dump: `%s' not written: %s", path, problem.c_str());
            return -1;
        }
        text = documentText(document);
    } catch (const std::bad_alloc&) {
        log.errorf("xml_dump: `%s': out of memory", path);
        return -1;
    }

    // Write beside the target and rename over it, so that a failed write
    // leaves the old file as it was.
    std::string temporary = std::string(path) + ".XXXXXX";
    // mkstemp replaces the trailing XXXXXX and creates the file beside the target, so the rename
    // stays within one directory. It creates the file with mode 0600, hence the fchmod.
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        log.errorf("xml_dump: Can't open for writing: `%s': %s", path, std::strerror(errno));
        return -1;
    }
    const bool written = ::fchmod(fd, fileMode(path)) == 0 && writeAll(fd, text);
    // errno is saved before close can change it. The message reports the write's error, or close's
    // error when the write succeeded.
    const int writeError = errno;
    if (::close(fd) != 0 || !written) {
        log.errorf("xml_dump: Can't write `%s': %s", path,
                   std::strerror(written ? errno : writeError));
        ::unlink(temporary.c_str());
        return -1;
    }
    // On failure the temporary file is removed and the target is left as it was.
    if (std::rename(temporary.c_str(), path) != 0) {
        log.errorf("xml_dump: Can't replace `%s': %s", path, std::strerror(errno));
        ::unlink(temporary.c_str());
        return -1;
    }
    return 0;
}

void xml_free(XmlDocument* document) {
    delete document;
}

// The node is indexed by its name only. Attributes set later with xml_set_attr stay out of the
// index until xml_reindex. A null parent gives a node of depth 0 that no children list holds.
XmlNode* xml_new_node(XmlDocument* document, XmlNode* parent, const char* name) {
    if (!document || !name)
        return nullptr;
    try {
        auto node = std::make_unique<XmlNode>();
        node->id = static_cast<int>(document->nodes.size());
        node->key = document->nextKey++;
        node->depth = parent ? parent->depth + 1 : 0;
        node->name = name;
        node->parent = parent;
        if (parent)
            parent->children.push_back(nullptr);
        try {
            document->nodes.push_back(std::move(node));
        } catch (const std::bad_alloc&) {
            if (parent)
                parent->children.pop_back();
            throw;
        }
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    XmlNode* added = document->nodes.back().get();
    if (parent)
        parent->children.back() = added;
    indexName(document, added);
    return added;
}

// Names match ignoring ASCII case, and a match keeps its stored spelling. A null value counts as
// empty. An empty value removes an existing attribute, but a missing one is added with an empty
// value.
void xml_set_attr(XmlNode* node, const char* name, const char* value) {
    if (!node || !name)
        return;
    if (!value)
        value = "";
    auto& attributes = node->attributes;
    auto it = std::find_if(attributes.begin(), attributes.end(),
                           [name](const auto& a) { return equalsIgnoreCase(a.first, name); });
    if (it == attributes.end())
        attributes.emplace_back(name, value);
    else if (*value == '\0')
        attributes.erase(it);
    else
        it->second = value;
}

// The pointer points into the node's stored string and stays valid only while its attributes are
// unchanged.
const char* xml_get_attr(const XmlNode* node, const char* name) {
    if (!node || !name)
        return nullptr;
    for (const auto& [n, v] : node->attributes) {
        if (equalsIgnoreCase(n, name))
            return v.c_str();
    }
    return nullptr;
}

XmlNode* xml_find(const XmlDocument* document, int count, const char* const* parts) {
    if (!document || !parts || count <= 0)
        return nullptr;
    // Parts beyond kXmlMaxFindParts are ignored and null parts add nothing. Parts are joined as
    // indexAllKeys joins them: {"ITEM", "id", "7"} looks up ITEMid7.
    count = std::min(count, kXmlMaxFindParts);
    std::size_t length = 0;
    for (int i = 0; i < count; ++i)
        length += parts[i] ? std::strlen(parts[i]) : 0;
    // A key this long was never indexed.
    if (length > kXmlMaxKeyLength)
        return nullptr;
    // Short keys are joined on the stack; look-ups by name are frequent.
    char shortKey[256];
    std::string longKey;
    char* key = shortKey;
    // A key of 255 bytes still fits the stack buffer with its terminator; 256 bytes goes to the
    // string.
    if (length >= sizeof(shortKey)) {
        longKey.resize(length);
        key = longKey.data();
    }
    std::size_t at = 0;
    for (int i = 0; i < count; ++i) {
        if (parts[i]) {
            const std::size_t n = std::strlen(parts[i]);
            std::memcpy(key + at, parts[i], n);
            at += n;
        }
    }
    key[at] = '\0';
    return static_cast<XmlNode*>(aaGet(document->index, key));
}

XmlNode* xml_find(const XmlDocument* document, std::initializer_list<const char*> parts) {
    return xml_find(document, static_cast<int>(parts.size()), parts.begin());
}

// The start node is neither opened nor closed. Each descendant is opened in pre-order and closed
// after all its own children. Null callbacks are skipped.
void xml_walk(XmlNode* node, void* context, XmlWalkCallback open, XmlWalkCallback close) {
    if (!node)
        return;
    std::vector<std::pair<XmlNode*, std::size_t>> stack{{node, 0}};
    while (!stack.empty()) {
        auto& [current, next] = stack.back();
        if (next < current->children.size()) {
            XmlNode* child = current->children[next++];
            if (open)
                open(context, child);
            stack.emplace_back(child, 0);
        } else {
            XmlNode* done = current;
            stack.pop_back();
            // The stack is empty only after the start node is popped, which is how it escapes
            // close.
            if (!stack.empty() && close)
                close(context, done);
        }
    }
}

XmlNode* xml_copy_subtree(XmlDocument* document, const XmlNode* source, XmlNode* parent) {
    if (!document || !source)
        return nullptr;
    // Take the source subtree in pre-order before anything is added, so that
    // copying a node under one of its own descendants copies it exactly once.
    struct Item {
        const XmlNode* node;
        std::size_t parent; // position in the list of the copy's parent
    };
    std::vector<Item> order;
    std::vector<std::pair<const XmlNode*, std::size_t>> stack{{source, 0}};
    while (!stack.empty()) {
        auto [node, parentItem] = stack.back();
        stack.pop_back();
        order.push_back({node, parentItem});
        const std::size_t self = order.size() - 1;
        // Children are pushed in reverse so they pop in document order. This gives pre-order, with
        // every parent listed before its children.
        for (auto it = node->children.rbegin(); it != node->children.rend(); ++it)
            stack.emplace_back(*it, self);
    }

    std::vector<XmlNode*> copies(order.size(), nullptr);
    for (std::size_t i = 0; i < order.size(); ++i) {
        XmlNode* copyParent = i == 0 ? parent : copies[order[i].parent];
        // Names and attributes are copied, but text is not. If a node cannot be made, copying
        // stops there and returns the part already built, or null when nothing was.
        XmlNode* copy = xml_new_node(document, copyParent, order[i].node->name.c_str());
        if (!copy)
            return copies[0];
        copy->attributes = order[i].node->attributes;
        if (i > 0)
            indexAllKeys(document, copy);
        copies[i] = copy;
    }
    return copies[0];
}

void xml_delete_subtree(XmlDocument* document, XmlNode* node) {
    // ROOT (id 0) is refused, and so is a node not found at its own position in this document.
    if (!document || !node || node->id <= 0 ||
        static_cast<std::size_t>(node->id) >= document->nodes.size() ||
        document->nodes[static_cast<std::size_t>(node->id)].get() != node)
        return;

    // Mark the subtree through the ids, which are positions.
    std::vector<bool> removed(document->nodes.size(), false);
    std::vector<XmlNode*> stack{node};
    while (!stack.empty()) {
        XmlNode* n = stack.back();
        stack.pop_back();
        // Ids are positions, so each mark goes straight into removed.
        removed[static_cast<std::size_t>(n->id)] = true;
        stack.insert(stack.end(), n->children.begin(), n->children.end());
    }
    if (XmlNode* parent = node->parent) {
        auto& siblings = parent->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), node), siblings.end());
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < document->nodes.size(); ++i) {
        if (removed[i])
            continue;
        // Kept nodes move down in order and take their new position as id. Removed nodes are
        // destroyed when overwritten or cut off by the resize. Example: deleting node 2 with its
        // child 3 from nodes 0–4 makes node 4 the new 2.
        if (kept != i)
            document->nodes[kept] = std::move(document->nodes[i]);
        document->nodes[kept]->id = static_cast<int>(kept);
        ++kept;
    }
    document->nodes.resize(kept);
    // The index still points at freed nodes, so it is rebuilt.
    xml_reindex(document);
}

XmlDocument* xml_clone(const XmlDocument* document) {
    if (!document)
        return nullptr;
    XmlDocument* copy = xml_new();
    if (!copy)
        return nullptr;
    try {
        // The copy's own ROOT (which its index already holds) stands for the
        // source's node 0; every later node is made anew.
        copy->nodes.reserve(document->nodes.size());
        // The copy's ROOT is node 0 of the copy, so position i holds the same id in both
        // documents.
        for (const auto& node : document->nodes) {
            std::unique_ptr<XmlNode> made;
            if (node->id > 0)
                made = std::make_unique<XmlNode>();
            XmlNode* twin = node->id > 0 ? made.get() : copy->nodes.front().get();
            twin->depth = node->depth;
            twin->id = node->id;
            twin->name = node->name;
            twin->attributes = node->attributes;
            twin->text = node->text;
            // Keys are copied, so each node keeps its key in the clone, and nextKey below
            // continues the same sequence.
            twin->key = node->key;
            if (made)
                copy->nodes.push_back(std::move(made));
        }
        // Parents and children by position: ids equal positions in both.
        for (std::size_t i = 0; i < document->nodes.size(); ++i) {
            const XmlNode& node = *document->nodes[i];
            XmlNode& twin = *copy->nodes[i];
            // Parent and child pointers are looked up by id in the copy.
            if (node.parent)
                twin.parent = copy->nodes[static_cast<std::size_t>(node.parent->id)].get();
            twin.children.reserve(node.children.size());
            for (const XmlNode* child : node.children)
                twin.children.push_back(copy->nodes[static_cast<std::size_t>(child->id)].get());
        }
    } catch (const std::bad_alloc&) {
        xml_free(copy);
        return nullptr;
    }
    copy->nextKey = document->nextKey;
    // The copy's index held only ROOT, so it is rebuilt over all nodes.
    xml_reindex(copy);
    return copy;
}

void xml_reindex(XmlDocument* document) {
    if (!document)
        return;
    // The new table is made before the old one is freed; without memory the old index stays. Nodes
    // are entered in id order, so each key goes to the earliest node.
    AssocArray* fresh = aaNew(false);
    if (!fresh)
        return;
    aaFree(document->index);
    document->index = fresh;
    for (const auto& node : document->nodes)
        indexAllKeys(document, node.get());
}
