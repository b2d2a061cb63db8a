#pragma once

#include "layout/editing/undosteps.h"

#include <QString>

#include <memory>
#include <utility>
#include <vector>

class RuleSet;
struct XmlDocument;

/// An edit of the rule tree or of the shapes' rule links, as one step: the
/// rule pane's Set, New Rule, New Sub-Rule, Delete, Paste, Show and Hide, and
/// attaching a rule to shapes. Made before the edit, it keeps the rule tree
/// and the rule link and look of every shape of the layout; pushed after the
/// edit, it takes them down again. Undo and redo put either back whole, so
/// ids, keys and links come back exactly as they were.
///
/// The rule engine must outlive the step: both belong to the same open
/// layout.
class RuleEditStep : public UndoStep {
public:
    RuleEditStep(LayoutDocument* doc, RuleSet* rules, QString name);
    ~RuleEditStep() override;

    QString name() const override { return mName; }
    unsigned parts() const override;
    void recordResult() override;
    bool changesSomething() const override;

protected:
    void undoChange() override;
    void redoChange() override;

private:
    struct State {
        std::shared_ptr<const XmlDocument> tree;
        std::vector<ShapeLook> looks;
    };
    State capture() const;
    void restore(const State& state);

    RuleSet* mRules;
    QString mName;
    std::vector<LayoutShape*> mShapes;
    State mBefore;
    State mAfter;
    unsigned mParts = 0;
    /// Some shape was shown or hidden.
    bool mShown = false;
};
