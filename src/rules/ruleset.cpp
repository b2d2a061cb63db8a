// The rule tree and the object catalogue.
#include "rules/ruleset.h"

#include "rules/rulecheck.h"

#include "xml/xmldocument.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// The number at the start of text; anything after it is ignored and text
// that does not begin with a number reads as 0. Independent of the locale.
float leadingFloat(const char* text) {
    if (!text)
        return 0.0f;
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r')
        ++text;
    if (*text == '+')
        ++text;
    float value = 0.0f;
    const auto result = std::from_chars(text, text + std::strlen(text), value);
    return result.ec == std::errc() ? value : 0.0f;
}

const char* attributeOf(const XmlNode* node, const char* name) {
    return node ? xml_get_attr(node, name) : nullptr;
}

std::string label(const XmlNode* node) {
    if (!node)
        return {};
    const char* name = xml_get_attr(node, "name");
    const char* type = xml_get_attr(node, "type");
    return std::string(name ? name : "") + " (" + (type ? type : "") + ")";
}

std::vector<std::string> attributeNamesOf(const XmlNode* node) {
    std::vector<std::string> out;
    if (node) {
        for (const auto& attribute : node->attributes)
            out.push_back(attribute.first);
    }
    return out;
}

std::vector<std::string> attributeValuesOf(const XmlNode* node) {
    std::vector<std::string> out;
    if (node) {
        for (const auto& attribute : node->attributes)
            out.push_back(attribute.second);
    }
    return out;
}

// The attribute of every child of container, sorted by bytes, each once; an
// absent attribute counts as the empty string.
std::vector<std::string> sortedDistinct(const XmlNode* container, const char* attribute) {
    std::vector<std::string> out;
    if (!container)
        return out;
    for (const XmlNode* child : container->children) {
        const char* value = xml_get_attr(child, attribute);
        out.emplace_back(value ? value : "");
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

XmlNode* validNode(const XmlDocument* document, int id) {
    if (!document || id <= 0 || static_cast<std::size_t>(id) >= document->nodes.size())
        return nullptr;
    return document->nodes[static_cast<std::size_t>(id)].get();
}

int idOf(const XmlNode* node) {
    return node ? node->id : 0;
}

} // namespace

RuleSet::RuleSet() = default;

RuleSet::~RuleSet() {
    mLog->detail("tesMapRules: Destructor Called");
    releaseCondition();
    xml_free(mRules);
    xml_free(mObjects);
    xml_free(mClipboard);
}

void RuleSet::setReserved0(int value) {
    mReserved0 = value;
}

void RuleSet::setReserved1(int value) {
    mReserved1 = value;
}

XmlNode* RuleSet::ruleNode(int id) const {
    return validNode(mRules, id);
}

XmlNode* RuleSet::objectNode(int id) const {
    return validNode(mObjects, id);
}

// Dropping the rule document also drops what refers to its ids: the
// clipboard copy, the rule mask and the current rule.
void RuleSet::freeRules() {
    xml_free(mRules);
    mRules = nullptr;
    mRuleData = nullptr;
    xml_free(mClipboard);
    mClipboard = nullptr;
    mClipboardRoot = nullptr;
    mMask = RuleMask{};
    mCurrentRule = 0;
}

XmlDocument* RuleSet::loadDocument(const char* path) {
    ErrorKeepingLogSink log(*mLog);
    XmlDocument* document = xml_load(path, log);
    mLastError = document ? std::string() : log.lastError();
    return document;
}

bool RuleSet::saveDocument(const char* path, const XmlDocument* document) {
    ErrorKeepingLogSink log(*mLog);
    const bool saved = xml_dump(path, document, log) == 0;
    mLastError = saved ? std::string() : log.lastError();
    return saved;
}

bool RuleSet::loadRules(const char* path) {
    mLoadError.clear();
    if (mRules)
        freeRules();
    mRules = loadDocument(path);
    if (!mRules)
        return false;
    mRuleData = xml_find(mRules, {"ruledata"});

    // A sub-rule the export could not write (an ID or path longer than a
    // plug-in holds, a number beyond any use) refuses the whole file, before
    // anything is placed.
    const int ruleData = idOf(mRuleData);
    const int rules = childCount(ruleData);
    for (int r = 0; r < rules && mLoadError.empty(); ++r) {
        const int rule = childAt(ruleData, r);
        const int items = childCount(rule);
        for (int k = 0; k < items; ++k) {
            const int item = childAt(rule, k);
            const std::string problem =
                rulelimits::checkSubRule(attributeNames(item), attributeValues(item));
            if (problem.empty())
                continue;
            mLoadError = std::string(path) + ": " +
                         rulelimits::subRuleLabel(ruleName(rule), r + 1, ruleName(item), k + 1) +
                         ": " + problem;
            break;
        }
    }
    if (!mLoadError.empty()) {
        freeRules();
        return false;
    }
    return true;
}

bool RuleSet::loadObjects(const char* path) {
    if (mObjects) {
        xml_free(mObjects);
        mObjects = nullptr;
        mObjectData = nullptr;
        mCurrentObject = 0;
    }
    mObjects = loadDocument(path);
    if (!mObjects)
        return false;
    mObjectData = xml_find(mObjects, {"objectdata"});
    // An object without a file would reach the plug-in as an empty texture
    // or model path.
    for (const auto& node : mObjects->nodes) {
        if (node->name != "object")
            continue;
        const char* value = attributeOf(node.get(), "value");
        if (value && *value)
            continue;
        const char* name = attributeOf(node.get(), "name");
        mLog->warningf("Warning: %s: object \"%s\" has an empty value: it names no texture or "
                       "model file",
                       path, name ? name : "");
    }
    return true;
}

bool RuleSet::saveRules(const char* path) {
    return saveDocument(path, mRules);
}

bool RuleSet::saveObjects(const char* path) {
    return saveDocument(path, mObjects);
}

void RuleSet::resetCurrentRule() {
    mCurrentRule = idOf(mRuleData);
}

void RuleSet::setCurrentRule(int id) {
    mCurrentRule = ruleNode(id) ? id : idOf(mRuleData);
}

int RuleSet::addItem(int parent, const std::vector<std::string>& names,
                     const std::vector<std::string>& values) {
    XmlNode* parentNode = ruleNode(parent);
    if (!parentNode)
        return 0;
    XmlNode* node = xml_new_node(mRules, parentNode, "item");
    if (!node)
        return 0;
    const std::size_t count = std::min(names.size(), values.size());
    for (std::size_t i = 0; i < count; ++i)
        xml_set_attr(node, names[i].c_str(), values[i].c_str());
    reindexRules();
    return node->id;
}

int RuleSet::newRule(const char* name) {
    if (!mRuleData)
        return 0;
    XmlNode* rule = xml_new_node(mRules, mRuleData, "rule");
    if (!rule)
        return 0;
    xml_set_attr(rule, "type", "Rule");
    xml_set_attr(rule, "name", name ? name : "");
    xml_set_attr(rule, "value", "Standard Rule");
    reindexRules();
    return rule->id;
}

int RuleSet::copyNode(int id, int parent) {
    XmlNode* source = ruleNode(id);
    XmlNode* target = ruleNode(parent);
    if (!source || !target)
        return 0;
    const int copy = idOf(xml_copy_subtree(mRules, source, target));
    reindexRules();
    return copy;
}

int RuleSet::copyRule(int id) {
    XmlNode* source = ruleNode(id);
    if (!source || !mRuleData)
        return 0;
    const int copy = idOf(xml_copy_subtree(mRules, source, mRuleData));
    reindexRules();
    return copy;
}

void RuleSet::copyToClipboard(int id) {
    XmlNode* source = ruleNode(id);
    if (!source)
        return;
    if (mClipboard) {
        while (!mClipboardRoot->children.empty())
            xml_delete_subtree(mClipboard, mClipboardRoot->children.back());
    } else {
        mClipboard = xml_new();
        if (!mClipboard)
            return;
        mClipboardRoot = mClipboard->nodes.front().get();
    }
    xml_copy_subtree(mClipboard, source, mClipboardRoot);
}

int RuleSet::pasteRule() {
    if (!mClipboardRoot || mClipboardRoot->children.empty() || !mRuleData)
        return 0;
    const int copy = idOf(xml_copy_subtree(mRules, mClipboardRoot->children.front(), mRuleData));
    reindexRules();
    return copy;
}

int RuleSet::pasteInto(int parent) {
    XmlNode* target = ruleNode(parent);
    if (!mClipboardRoot || mClipboardRoot->children.empty() || !target)
        return 0;
    const int copy = idOf(xml_copy_subtree(mRules, mClipboardRoot->children.front(), target));
    reindexRules();
    return copy;
}

void RuleSet::deleteNode(int id) {
    XmlNode* node = ruleNode(id);
    if (!node)
        return;
    xml_delete_subtree(mRules, node);
    // The container itself may have gone with the subtree.
    mRuleData = xml_find(mRules, {"ruledata"});
}

int RuleSet::currentRule() const {
    return mCurrentRule;
}

int RuleSet::ruleCount() const {
    return mRuleData ? static_cast<int>(mRuleData->children.size()) : 0;
}

int RuleSet::nodeCount() const {
    return mRules ? static_cast<int>(mRules->nodes.size()) : 0;
}

int RuleSet::findRule(const char* name) const {
    if (!name)
        return 0;
    return idOf(xml_find(mRules, {"rule", "name", name}));
}

const char* RuleSet::ruleName() const {
    return ruleName(mCurrentRule);
}

const char* RuleSet::ruleName(int id) const {
    return attributeOf(ruleNode(id), "name");
}

const char* RuleSet::ruleType() const {
    return ruleType(mCurrentRule);
}

const char* RuleSet::ruleType(int id) const {
    return attributeOf(ruleNode(id), "type");
}

const char* RuleSet::ruleValue() const {
    return ruleValue(mCurrentRule);
}

const char* RuleSet::ruleValue(int id) const {
    return attributeOf(ruleNode(id), "value");
}

void RuleSet::setAttribute(int id, const char* attribute, const char* value) {
    XmlNode* node = ruleNode(id);
    if (!node)
        return;
    xml_set_attr(node, attribute, value);
    reindexRules();
}

std::unique_ptr<RuleSet> RuleSet::snapshot() const {
    auto copy = std::make_unique<RuleSet>();
    copy->setLogSink(nullLogSink());
    auto twin = [](const XmlDocument* document, const XmlNode* node) -> XmlNode* {
        return document && node ? document->nodes[static_cast<std::size_t>(node->id)].get()
                                : nullptr;
    };
    copy->mRules = xml_clone(mRules);
    copy->mRuleData = twin(copy->mRules, mRuleData);
    copy->mObjects = xml_clone(mObjects);
    copy->mObjectData = twin(copy->mObjects, mObjectData);
    copy->mCurrentRule = copy->ruleNode(mCurrentRule) ? mCurrentRule : idOf(copy->mRuleData);
    copy->mCurrentObject = copy->objectNode(mCurrentObject) ? mCurrentObject : 0;
    copy->mReserved0 = mReserved0;
    copy->mReserved1 = mReserved1;
    return copy;
}

std::shared_ptr<const XmlDocument> RuleSet::copyRuleTree() const {
    if (!mRules)
        return nullptr;
    XmlDocument* copy = xml_clone(mRules);
    if (!copy)
        throw std::bad_alloc();
    return std::shared_ptr<const XmlDocument>(
        copy, [](const XmlDocument* d) { xml_free(const_cast<XmlDocument*>(d)); });
}

void RuleSet::restoreRuleTree(const std::shared_ptr<const XmlDocument>& tree) {
    XmlDocument* copy = tree ? xml_clone(tree.get()) : nullptr;
    if (tree && !copy)
        throw std::bad_alloc();
    const uint64_t nextKey = mRules ? mRules->nextKey : 1;
    const int current = mCurrentRule;
    xml_free(mRules);
    mRules = copy;
    mRuleData = mRules ? xml_find(mRules, {"ruledata"}) : nullptr;
    if (mRules)
        mRules->nextKey = std::max(mRules->nextKey, nextKey);
    mMask = RuleMask{};
    mCurrentRule = ruleNode(current) ? current : idOf(mRuleData);
}

bool RuleSet::sameRuleTree(const XmlDocument* a, const XmlDocument* b) {
    if (!a || !b)
        return a == b;
    if (a->nodes.size() != b->nodes.size())
        return false;
    for (std::size_t i = 0; i < a->nodes.size(); ++i) {
        const XmlNode& x = *a->nodes[i];
        const XmlNode& y = *b->nodes[i];
        if (x.key != y.key || x.depth != y.depth || x.name != y.name ||
            x.attributes != y.attributes || x.text != y.text ||
            (x.parent ? x.parent->id : -1) != (y.parent ? y.parent->id : -1) ||
            x.children.size() != y.children.size())
            return false;
        for (std::size_t k = 0; k < x.children.size(); ++k)
            if (x.children[k]->id != y.children[k]->id)
                return false;
    }
    return true;
}

void RuleSet::reindexRules() {
    // The index answers findRule; rebuilt from the node list, the node of the
    // lowest id wins each key, as after loading the file.
    xml_reindex(mRules);
}

uint64_t RuleSet::ruleKey(int id) const {
    const XmlNode* node = ruleNode(id);
    return node ? node->key : 0;
}

int RuleSet::ruleIdOfKey(uint64_t key) const {
    if (!mRules || key == 0)
        return 0;
    for (const auto& node : mRules->nodes)
        if (node->key == key)
            return node->id;
    return 0;
}

std::string RuleSet::ruleLabel() const {
    return ruleLabel(mCurrentRule);
}

std::string RuleSet::ruleLabel(int id) const {
    return label(ruleNode(id));
}

int RuleSet::childCount(int id) const {
    const XmlNode* node = ruleNode(id);
    return node ? static_cast<int>(node->children.size()) : 0;
}

int RuleSet::childAt(int id, int k) const {
    const XmlNode* node = ruleNode(id);
    if (!node || k < 0 || static_cast<std::size_t>(k) >= node->children.size())
        return 0;
    return node->children[static_cast<std::size_t>(k)]->id;
}

int RuleSet::levelOf(int id) const {
    const XmlNode* node = ruleNode(id);
    if (!node)
        return 0;
    const int containerDepth = mRuleData ? mRuleData->depth : 1;
    return node->depth - containerDepth - 1;
}

std::vector<std::string> RuleSet::attributeNames(int id) const {
    return attributeNamesOf(ruleNode(id));
}

std::vector<std::string> RuleSet::attributeValues(int id) const {
    return attributeValuesOf(ruleNode(id));
}

std::vector<std::string> RuleSet::ruleTypes() const {
    return sortedDistinct(mRuleData, "type");
}

std::vector<std::string> RuleSet::ruleNames() const {
    return sortedDistinct(mRuleData, "name");
}

void RuleSet::resetCurrentObject() {
    mCurrentObject = idOf(mObjectData);
}

void RuleSet::setCurrentObject(int id) {
    mCurrentObject = objectNode(id) ? id : idOf(mObjectData);
}

int RuleSet::currentObject() const {
    return mCurrentObject;
}

int RuleSet::objectCount() const {
    return mObjectData ? static_cast<int>(mObjectData->children.size()) : 0;
}

const char* RuleSet::objectValue() const {
    return objectValue(mCurrentObject);
}

const char* RuleSet::objectValue(int id) const {
    return attributeOf(objectNode(id), "value");
}

const char* RuleSet::objectValueByName(const char* name) const {
    return objectValue(objectIdByName(name));
}

const char* RuleSet::objectName() const {
    return objectName(mCurrentObject);
}

const char* RuleSet::objectName(int id) const {
    return attributeOf(objectNode(id), "name");
}

const char* RuleSet::objectType() const {
    return objectType(mCurrentObject);
}

const char* RuleSet::objectType(int id) const {
    return attributeOf(objectNode(id), "type");
}

std::string RuleSet::objectLabel() const {
    return objectLabel(mCurrentObject);
}

std::string RuleSet::objectLabel(int id) const {
    return label(objectNode(id));
}

std::array<float, 6> RuleSet::objectBounds(int id) const {
    std::array<float, 6> bounds{};
    const XmlNode* node = objectNode(id);
    // An entry without minx has no box at all, whatever else it carries.
    if (!node || !xml_get_attr(node, "minx"))
        return bounds;
    static const char* const kNames[6] = {"minx", "miny", "minz", "maxx", "maxy", "maxz"};
    for (std::size_t i = 0; i < bounds.size(); ++i)
        bounds[i] = leadingFloat(xml_get_attr(node, kNames[i]));
    return bounds;
}

std::vector<std::string> RuleSet::objectAttributeNames(int id) const {
    return attributeNamesOf(objectNode(id));
}

std::vector<std::string> RuleSet::objectAttributeValues(int id) const {
    return attributeValuesOf(objectNode(id));
}

std::vector<std::string> RuleSet::objectTypes() const {
    return sortedDistinct(mObjectData, "type");
}

std::vector<std::string> RuleSet::objectNames() const {
    return sortedDistinct(mObjectData, "name");
}

std::vector<std::string> RuleSet::objectAttributeByType(const char* attribute,
                                                        const char* type) const {
    std::vector<std::string> out;
    if (!mObjectData || !attribute || !type)
        return out;
    // An entry without the attribute gives an empty string, so that lists of
    // names and of values for the same type stay pairwise aligned.
    for (const XmlNode* entry : mObjectData->children) {
        const char* entryType = xml_get_attr(entry, "type");
        if (!entryType || std::strcmp(entryType, type) != 0)
            continue;
        const char* value = xml_get_attr(entry, attribute);
        out.emplace_back(value ? value : "");
    }
    return out;
}

int RuleSet::objectIdByName(const char* name) const {
    if (!name)
        return 0;
    return idOf(xml_find(mObjects, {"object", "name", name}));
}

void RuleSet::setUserData(int id, void* data) {
    if (XmlNode* node = ruleNode(id))
        node->userData = data;
}

void* RuleSet::userData(int id) const {
    const XmlNode* node = ruleNode(id);
    return node ? node->userData : nullptr;
}

void RuleSet::clearUserData() {
    if (!mRules)
        return;
    for (const auto& node : mRules->nodes)
        node->userData = nullptr;
}
