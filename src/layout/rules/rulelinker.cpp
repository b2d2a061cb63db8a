#include "layout/rules/rulelinker.h"

#include "rules/rulelookup.h"

#include "base/logsink.h"
#include "layout/model/layoutdocument.h"
#include "layout/model/layoutshape.h"
#include "rules/ruleset.h"

#include <set>

namespace {

std::string nameOf(const RuleSet& rules, int id) {
    const char* name = rules.ruleName(id);
    return name ? name : std::string();
}

bool subtreeHolds(const RuleSet& rules, int node, int id) {
    if (node == id)
        return true;
    const int count = rules.childCount(node);
    for (int k = 0; k < count; ++k)
        if (subtreeHolds(rules, rules.childAt(node, k), id))
            return true;
    return false;
}

} // namespace

RuleLinker::~RuleLinker() {
    clearParked();
}

void RuleLinker::setRules(RuleSet* rules) {
    clearParked();
    mRules = rules;
}

void RuleLinker::log(const std::string& line) const {
    if (mLog)
        mLog->detail(line);
}

int RuleLinker::ruleDataId() const {
    return mRules ? ::ruleDataId(*mRules) : 0;
}

int RuleLinker::topRuleOf(int id) const {
    const int root = ruleDataId();
    if (!root || id <= 0 || id >= mRules->nodeCount())
        return 0;
    const int count = mRules->childCount(root);
    for (int k = 0; k < count; ++k) {
        const int rule = mRules->childAt(root, k);
        if (subtreeHolds(*mRules, rule, id))
            return rule;
    }
    return 0;
}

int RuleLinker::ruleByName(const std::string& name) const {
    return mRules ? ::ruleByName(*mRules, name) : 0;
}

int RuleLinker::attach(int id, const std::vector<LayoutShape*>& shapes) {
    const int rule = topRuleOf(id);
    if (!rule)
        return 0;
    setRuleHidden(rule, false);
    const std::string name = nameOf(*mRules, rule);
    for (LayoutShape* shape : shapes)
        shape->attachRule(rule, name);
    return rule;
}

int RuleLinker::setRuleHidden(int id, bool hidden) {
    const int rule = topRuleOf(id);
    if (!rule || !mLayout)
        return rule;
    for (const auto& shape : mLayout->objects())
        if (shape->ruleIndex() == rule)
            shape->setHidden(hidden);
    return rule;
}

void RuleLinker::setAllHidden(bool hidden) {
    if (!mLayout)
        return;
    for (const auto& shape : mLayout->objects())
        shape->setHidden(hidden);
}

void RuleLinker::renameShapes(int id, const std::string& name) {
    if (!mLayout)
        return;
    for (const auto& shape : mLayout->objects())
        if (shape->ruleIndex() == id)
            shape->setRuleName(name);
}

void RuleLinker::park(LayoutShape* shape, int id) {
    auto* list = static_cast<std::vector<LayoutShape*>*>(mRules->userData(id));
    if (!list) {
        if (id <= 0 || id >= mRules->nodeCount())
            return;
        mParked.push_back(std::make_unique<std::vector<LayoutShape*>>());
        list = mParked.back().get();
        mRules->setUserData(id, list);
    }
    list->push_back(shape);
    log(formatText("SET USER DATA %s %d", nameOf(*mRules, id).c_str(), id));
}

void RuleLinker::unparkBelow(int parent) {
    const int count = mRules->childCount(parent);
    for (int k = 0; k < count; ++k) {
        const int child = mRules->childAt(parent, k);
        if (auto* list = static_cast<std::vector<LayoutShape*>*>(mRules->userData(child))) {
            const std::string name = nameOf(*mRules, child);
            for (LayoutShape* shape : *list) {
                shape->setRuleIndex(child);
                shape->setRuleName(name);
            }
        }
        unparkBelow(child);
    }
}

void RuleLinker::clearParked() {
    // Lists are parked only inside deleteNode; outside it the engine may
    // already be gone (a layout closed), so it is only touched when needed.
    if (mRules && !mParked.empty())
        mRules->clearUserData();
    mParked.clear();
}

void RuleLinker::deleteNode(int id) {
    if (!mRules || id <= 0 || id >= mRules->nodeCount())
        return;
    const int before = mRules->nodeCount();
    mRules->clearUserData();
    // Park every linked shape on its rule node, so that it follows the node
    // through the renumbering, and take the old ids off the shapes.
    std::set<LayoutShape*> linked;
    if (mLayout) {
        for (const auto& shape : mLayout->objects()) {
            if (shape->ruleIndex() > 0) {
                linked.insert(shape.get());
                park(shape.get(), shape->ruleIndex());
            }
        }
        for (const auto& shape : mLayout->objects()) {
            if (linked.count(shape.get())) {
                shape->setRuleIndex(-1);
                shape->setRuleName(std::string());
            }
        }
    }
    mRules->deleteNode(id);
    if (const int root = ruleDataId())
        unparkBelow(root);
    log(formatText("COUNT OLD %d NEW %d", before, mRules->nodeCount()));
    // Shapes whose node went with the deleted subtree lost their link. Shapes
    // that never had one keep whatever style the user gave them.
    for (LayoutShape* shape : linked)
        if (shape->ruleIndex() < 1)
            detach(*shape);
    clearParked();
}

void RuleLinker::relinkByName() {
    if (mLayout && mRules)
        relinkByName(*mLayout, *mRules);
}

void RuleLinker::relinkByName(LayoutDocument& layout, const RuleSet& rules) {
    std::vector<LayoutShape*> shapes;
    shapes.reserve(size_t(layout.objectCount()));
    for (const auto& shape : layout.objects())
        shapes.push_back(shape.get());
    // The edits of the editor keep links and names together; a link that
    // still needs mending came from outside (a layout read with other
    // rules), and the mended layout differs from its file.
    if (relinkByName(shapes, rules))
        layout.setModified(true);
}

bool RuleLinker::relinkByName(const std::vector<LayoutShape*>& shapes, const RuleSet& rules) {
    RuleLinker linker;
    linker.mRules = const_cast<RuleSet*>(&rules);
    // Without a rule document there is nothing to link to; the links stay
    // as the layout file has them.
    if (!linker.ruleDataId()) {
        linker.mRules = nullptr;
        return false;
    }
    bool changed = false;
    for (LayoutShape* shape : shapes) {
        if (shape->ruleIndex() <= 0)
            continue;
        const int current = shape->ruleIndex();
        // Only top-level rules carry shapes; an id that moved onto a
        // sub-rule or past the end names no rule any more.
        const bool isRule = linker.topRuleOf(current) == current;
        if (isRule && nameOf(rules, current) == shape->ruleName())
            continue;
        changed = true;
        if (const int found = linker.ruleByName(shape->ruleName())) {
            shape->setRuleIndex(found);
        } else {
            detach(*shape);
        }
    }
    linker.mRules = nullptr;
    return changed;
}

void RuleLinker::detach(LayoutShape& shape) {
    DrawStyle& style = shape.style();
    style.styleFlags &= ~uint8_t(2);
    style.transparency = 0;
    style.lineColor = 0xFFFFFFFF;
    style.dashStyle = 0;
    shape.setRuleIndex(-1);
    shape.setRuleName(std::string());
}

std::vector<int> RuleLinker::rulesOfSelection(const std::vector<LayoutShape*>& shapes) {
    relinkByName();
    std::vector<int> ids;
    if (!mRules)
        return ids;
    for (const LayoutShape* shape : shapes) {
        const int id = shape->ruleIndex();
        if (id < 1)
            continue;
        const std::string name = nameOf(*mRules, id);
        log(formatText("OBJ rule: %s %d", name.c_str(), id));
        log(formatText("OBJ rule2: %s %d", name.c_str(), id));
        ids.push_back(id);
    }
    return ids;
}
