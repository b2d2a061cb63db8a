#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

class LayoutDocument;
class LayoutShape;
class LogSink;
class RuleSet;

/// Links the shapes of a layout to the rules of a rule engine, the way the
/// rule pane does it, without any widget: attaching a rule to shapes, showing
/// and hiding a rule's shapes, renaming, deleting a rule (which renumbers
/// every later node, so linked shapes are parked on their rule nodes while
/// the ids move) and re-linking shapes by name after anything that may have
/// moved ids or names (undo, redo, paste, before an export).
///
/// Shapes are always linked to top-level rules: an operation given the id of
/// a sub-rule, at any depth, acts on the rule above it. The linker records
/// no undo step: the editor runs each operation inside one.
///
/// The linker owns the shape lists it parks on rule nodes and takes them off
/// again before it returns; nothing stays parked between calls.
class RuleLinker {
public:
    RuleLinker() = default;
    ~RuleLinker();
    RuleLinker(const RuleLinker&) = delete;
    RuleLinker& operator=(const RuleLinker&) = delete;

    /// The layout and rule engine worked on (either may be null); the log
    /// lines go to log (dropped when null).
    void setLayout(LayoutDocument* layout) { mLayout = layout; }
    void setRules(RuleSet* rules);
    void setLogSink(LogSink* log) { mLog = log; }
    LayoutDocument* layout() const { return mLayout; }
    RuleSet* rules() const { return mRules; }

    /// The id of the ruledata node; 0 without a rule document.
    int ruleDataId() const;
    /// The top-level rule a node belongs to (itself for a rule); 0 for an
    /// invalid id or one outside the rules.
    int topRuleOf(int id) const;
    /// The first top-level rule named name, looked up in the tree as it is
    /// now (renamed and new rules included); 0 when none.
    int ruleByName(const std::string& name) const;

    /// Shows the rule (of a sub-rule, its rule) and gives every shape the
    /// rule's id and name with the look of a linked shape. Returns the rule's
    /// id, 0 when the id names no rule (nothing changes then).
    int attach(int id, const std::vector<LayoutShape*>& shapes);
    /// Sets or clears the hidden flag of every shape linked to the rule of
    /// id (its top-level rule). Returns that rule's id, 0 for none.
    int setRuleHidden(int id, bool hidden);
    /// Sets or clears the hidden flag of every shape of the layout.
    void setAllHidden(bool hidden);
    /// The rule's shapes take its new name (after the name was set in the
    /// rule document).
    void renameShapes(int id, const std::string& name);

    /// Deletes the node (rule or sub-rule) and keeps the links of every other
    /// rule's shapes: their ids follow the renumbering. Shapes of the deleted
    /// rule are detached; shapes that were never linked keep their style.
    /// Logs "SET USER DATA %s %d" per parked shape and "COUNT OLD %d NEW %d".
    void deleteNode(int id);

    /// For every shape whose rule id no longer carries the name the shape
    /// remembers: re-links it to the rule of that name, or detaches it when
    /// there is none. A shape whose id names no node at all is treated the
    /// same way, so an export never applies a rule the shape does not name.
    void relinkByName();
    /// relinkByName for a layout and rule engine; a layout whose links
    /// needed mending is marked modified.
    static void relinkByName(LayoutDocument& layout, const RuleSet& rules);
    /// relinkByName for shapes of no layout (copies of a layout's shapes);
    /// true when a link was mended.
    static bool relinkByName(const std::vector<LayoutShape*>& shapes, const RuleSet& rules);

    /// Takes the rule link and the linked look off a shape: bit 1 of
    /// styleFlags, transparency 0, a white outline, solid, ruleIndex -1 and
    /// no rule name.
    static void detach(LayoutShape& shape);

    /// The rules of the selected shapes to highlight in the tree: for every
    /// shape with a rule, its id (logging "OBJ rule: %s %d" and
    /// "OBJ rule2: %s %d"). Re-links by name first.
    std::vector<int> rulesOfSelection(const std::vector<LayoutShape*>& shapes);

    /// The shapes parked on a node right now (tests look while deleteNode is
    /// not running: always empty).
    int parkedCount() const { return static_cast<int>(mParked.size()); }

private:
    void log(const std::string& line) const;
    void park(LayoutShape* shape, int id);
    /// Gives every shape parked on a node below parent (recursively) the
    /// node's id and name.
    void unparkBelow(int parent);
    void clearParked();

    LayoutDocument* mLayout = nullptr;
    RuleSet* mRules = nullptr;
    LogSink* mLog = nullptr;
    // Lists of shapes parked on rule nodes during deleteNode, owned here; the
    // nodes hold plain pointers to them.
    std::vector<std::unique_ptr<std::vector<LayoutShape*>>> mParked;
};
