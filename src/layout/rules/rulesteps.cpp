/*
 * Keeps the rule tree and every shape's look from before and after an edit, so that undo and redo
 * can put either state back whole.
 */
#include "layout/rules/rulesteps.h"

#include "layout/model/layoutdocument.h"
#include "rules/ruleset.h"

RuleEditStep::RuleEditStep(LayoutDocument* doc, RuleSet* rules, QString name)
    : UndoStep(doc, Kind::Rules), mRules(rules), mName(std::move(name)) {
    if (doc) {
        // The shape list is fixed here: shapes added to the document later are neither captured
        // nor restored.
        mShapes.reserve(static_cast<std::size_t>(doc->objectCount()));
        for (const auto& shape : doc->objects())
            mShapes.push_back(shape.get());
    }
    mBefore = capture();
}

RuleEditStep::~RuleEditStep() = default;

unsigned RuleEditStep::parts() const {
    return mParts;
}

void RuleEditStep::recordResult() {
    mAfter = capture();
    mParts = 0;
    mShown = false;
    if (!RuleSet::sameRuleTree(mBefore.tree.get(), mAfter.tree.get()))
        mParts |= RulesPart;
    // Both states were captured from the same shape list, so they hold one look per shape at the
    // same index.
    for (std::size_t i = 0; i < mBefore.looks.size(); ++i) {
        ShapeLook before = mBefore.looks[i];
        const ShapeLook& after = mAfter.looks[i];
        // Showing and hiding is the view's: a step, but no change to save.
        mShown = mShown || before.hidden != after.hidden;
        // hidden is copied across so that only the other fields decide whether the layout changed.
        before.hidden = after.hidden;
        if (before != after)
            mParts |= LayoutPart;
    }
}

RuleEditStep::State RuleEditStep::capture() const {
    State state;
    if (mRules)
        state.tree = mRules->copyRuleTree();
    state.looks.reserve(mShapes.size());
    for (const LayoutShape* shape : mShapes)
        state.looks.push_back(ShapeLook::of(*shape));
    return state;
}

bool RuleEditStep::changesSomething() const {
    return mParts != 0 || mShown;
}

void RuleEditStep::restore(const State& state) {
    // The tree is put back only when it differed; looks are applied to every shape, which also
    // restores shown and hidden.
    if (mRules && (mParts & RulesPart))
        mRules->restoreRuleTree(state.tree);
    for (std::size_t i = 0; i < mShapes.size() && i < state.looks.size(); ++i)
        state.looks[i].applyTo(*mShapes[i]);
}

void RuleEditStep::undoChange() {
    restore(mBefore);
}

void RuleEditStep::redoChange() {
    restore(mAfter);
}
