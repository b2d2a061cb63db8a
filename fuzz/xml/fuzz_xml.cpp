// Loads arbitrary bytes as a rule file and as a catalogue, runs the rule
// engine's tree and catalogue operations over every id, saves the rules and
// checks that the saved file reloads to the same tree.

#include "rules/ruleset.h"
#include "xml/xmldocument.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// Keeps the results of the read-only calls alive.
volatile size_t gSink = 0;

std::string scratch(const char* what) {
    static const std::string dir = [] {
        const char* tmp = std::getenv("TMPDIR");
        return std::string(tmp && *tmp ? tmp : "/tmp");
    }();
    return dir + "/vekr_fuzz_xml_" + std::to_string(::getpid()) + "_" + what;
}

bool writeFile(const std::string& path, const uint8_t* data, size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

// Every element in id order with its depth, children, attributes and text:
// what a save and reload must keep.
std::vector<std::string> shape(const XmlDocument* d) {
    std::vector<std::string> out;
    if (d) {
        for (const auto& n : d->nodes) {
            std::string line =
                n->name + "/" + std::to_string(n->depth) + "/" + std::to_string(n->children.size());
            for (const auto& [name, value] : n->attributes)
                line += "/" + name + "=" + value;
            out.push_back(line + "/" + n->text);
        }
    }
    return out;
}

void touchRules(RuleSet& rules) {
    size_t sink = 0;
    const int count = rules.nodeCount();
    for (int id = -1; id <= count; ++id) {
        const char* name = rules.ruleName(id);
        sink += name ? std::string(name).size() : 0;
        sink += rules.ruleType(id) ? 1 : 0;
        sink += rules.ruleValue(id) ? 1 : 0;
        sink += rules.ruleLabel(id).size();
        const int children = rules.childCount(id);
        for (int k = -1; k <= children; ++k)
            sink += static_cast<size_t>(rules.childAt(id, k));
        sink += static_cast<size_t>(rules.levelOf(id));
        sink += rules.attributeNames(id).size() + rules.attributeValues(id).size();
        if (name)
            sink += static_cast<size_t>(rules.findRule(name));
        rules.setUserData(id, &rules);
    }
    sink += rules.ruleTypes().size() + rules.ruleNames().size();
    sink += static_cast<size_t>(rules.ruleCount());
    rules.clearUserData();
    gSink = gSink + sink;
}

void touchCatalogue(RuleSet& rules) {
    size_t sink = 0;
    for (const std::string& type : rules.objectTypes()) {
        const std::vector<std::string> names = rules.objectAttributeByType("name", type.c_str());
        const std::vector<std::string> values = rules.objectAttributeByType("value", type.c_str());
        sink += names.size() + values.size();
        for (const std::string& name : names) {
            const int id = rules.objectIdByName(name.c_str());
            sink += static_cast<size_t>(rules.objectBounds(id)[0] != 0.0f);
            sink += rules.objectValueByName(name.c_str()) ? 1 : 0;
            sink += rules.objectLabel(id).size();
            sink += rules.objectAttributeNames(id).size() + rules.objectAttributeValues(id).size();
        }
    }
    sink += rules.objectNames().size();
    for (int id = -1; id <= rules.objectCount() + 2; ++id) {
        rules.setCurrentObject(id);
        sink += rules.objectName() ? 1 : 0;
        sink += rules.objectType() ? 1 : 0;
        sink += rules.objectValue() ? 1 : 0;
        sink += static_cast<size_t>(rules.objectBounds(id)[5] > 0.0f);
    }
    gSink = gSink + sink;
}

// Edits steered by the input's first bytes, so the fuzzer can reach them.
void edit(RuleSet& rules, const uint8_t* data, size_t size) {
    const int count = rules.nodeCount();
    if (count < 2 || size < 4)
        return;
    const int a = 1 + data[0] % (count - 1);
    const int b = 1 + data[1] % (count - 1);
    rules.copyToClipboard(a);
    rules.pasteRule();
    rules.pasteInto(b);
    rules.copyNode(a, b);
    rules.copyRule(b);
    rules.newRule(rules.ruleName(a));
    rules.addItem(b, {"type", "name", "TYPE"}, {"Texture", "Sand", ""});
    rules.setAttribute(a, "name", (data[2] & 1) ? "" : "renamed");
    rules.deleteNode(1 + data[3] % (rules.nodeCount() - 1));
    rules.pasteRule();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input = scratch("in.xml");
    const std::string saved = scratch("saved.xml");
    if (!writeFile(input, data, size))
        return 0;

    {
        RuleSet rules;
        rules.loadRules(input.c_str());
        rules.loadObjects(input.c_str());
        touchRules(rules);
        touchCatalogue(rules);
        edit(rules, data, size);
        touchRules(rules);
    }

    // Whatever was read can be written, in a form that reads back to the
    // same tree.
    XmlDocument* first = xml_load(input.c_str());
    if (first && !xml_write_problem(first).empty()) {
        std::fprintf(stderr, "loaded tree cannot be saved: %s\n", xml_write_problem(first).c_str());
        std::abort();
    }
    if (first && xml_dump(saved.c_str(), first) == 0) {
        XmlDocument* second = xml_load(saved.c_str());
        if (shape(first) != shape(second)) {
            std::fprintf(stderr, "saved tree differs from the loaded one\n");
            std::abort();
        }
        xml_free(second);
    }
    xml_free(first);
    return 0;
}
