#pragma once

#include "base/logsink.h"
#include "base/progress.h"
#include "base/randomgenerator.h"
#include "rules/rulemask.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

class HeightGrid;
class NodeSampler;
class PlacementStore;
struct Formula;
struct XmlDocument;
struct XmlNode;

/// The rule engine: holds the rule tree (rules.xml) and the object catalogue
/// (object.xml), compiles and evaluates conditions and runs rules over land
/// nodes. Rules and sub-rules are identified by their id, the position of
/// their node in the rule document (0 is ROOT); ids of later nodes move when a
/// node is deleted. Accessors given an invalid id return 0, none or an empty
/// list. Operations are virtual and declared in a fixed order.
class RuleSet {
public:
    RuleSet();
    virtual ~RuleSet();

    RuleSet(const RuleSet&) = delete;
    RuleSet& operator=(const RuleSet&) = delete;

    // An integer kept for callers that set it; nothing reads it.
    virtual void setReserved0(int value);
    virtual void setReserved1(int value);

    // Rule and catalogue files.
    virtual bool loadRules(const char* path);
    virtual bool loadObjects(const char* path);
    virtual bool saveRules(const char* path);
    virtual bool saveObjects(const char* path);

    // Current rule.
    virtual void resetCurrentRule();     // the ruledata node becomes current
    virtual void setCurrentRule(int id); // a valid id, else the ruledata node

    // Building and editing the rule tree.
    virtual int addItem(int parent, const std::vector<std::string>& names,
                        const std::vector<std::string>& values);
    virtual int newRule(const char* name);
    virtual int copyNode(int id, int parent);
    virtual int copyRule(int id);
    virtual void copyToClipboard(int id);
    virtual int pasteRule();
    virtual int pasteInto(int parent);
    virtual void deleteNode(int id);

    virtual int currentRule() const;
    virtual int ruleCount() const;
    virtual int nodeCount() const;
    virtual int findRule(const char* name) const;

    /// A rule's key: a number that names the node of id for as long as the
    /// node exists, whatever other nodes are added, renamed, deleted or
    /// pasted (ids move; keys do not). 0 for an invalid id. Keys are not
    /// saved: loading a file gives new ones. The editor keeps a shape's rule
    /// by its key and asks for the id when it needs one.
    uint64_t ruleKey(int id) const;
    /// The id of the node with the key, or 0 when it has been deleted (or the
    /// rules were loaded again).
    int ruleIdOfKey(uint64_t key) const;

    // Conditions.
    virtual int compileCondition(const char* text);
    virtual std::string convertOperators(const char* text);
    virtual bool evaluateCondition(const HeightGrid& grid, double x, double y);
    virtual int recompileCondition(const char* text); // calls compileCondition

    // Rule attributes (none when absent or invalid).
    virtual const char* ruleName() const;
    virtual const char* ruleName(int id) const;
    virtual const char* ruleType() const;
    virtual const char* ruleType(int id) const;
    virtual const char* ruleValue() const;
    virtual const char* ruleValue(int id) const;
    virtual void setAttribute(int id, const char* attribute, const char* value);
    virtual std::string ruleLabel() const; // "%s (%s)" of name and type
    virtual std::string ruleLabel(int id) const;

    // Tree structure.
    virtual int childCount(int id) const;
    virtual int childAt(int id, int k) const;
    virtual int levelOf(int id) const;

    // Node properties, in radians.
    virtual double nodeSlope(const HeightGrid& grid, double x, double y) const;
    virtual double nodeAbsSlope(const HeightGrid& grid, double x, double y) const;
    virtual double slopeX(const HeightGrid& grid, double x, double y) const;
    virtual double slopeY(const HeightGrid& grid, double x, double y) const;

    virtual std::vector<std::string> attributeNames(int id) const;
    virtual std::vector<std::string> attributeValues(int id) const;
    virtual std::vector<std::string> ruleTypes() const; // sorted, distinct
    virtual std::vector<std::string> ruleNames() const; // sorted, distinct

    // Object catalogue.
    virtual void resetCurrentObject();
    virtual void setCurrentObject(int id);
    virtual int currentObject() const;
    virtual int objectCount() const;
    virtual const char* objectValue() const;
    virtual const char* objectValue(int id) const;
    virtual const char* objectValueByName(const char* name) const;
    virtual const char* objectName() const;
    virtual const char* objectName(int id) const;
    virtual const char* objectType() const;
    virtual const char* objectType(int id) const;
    virtual std::string objectLabel() const;
    virtual std::string objectLabel(int id) const;
    virtual std::array<float, 6> objectBounds(int id) const; // minx miny minz maxx maxy maxz
    virtual std::vector<std::string> objectAttributeNames(int id) const;
    virtual std::vector<std::string> objectAttributeValues(int id) const;
    virtual std::vector<std::string> objectTypes() const; // sorted, distinct
    virtual std::vector<std::string> objectNames() const; // sorted, distinct
    virtual std::vector<std::string> objectAttributeByType(const char* attribute,
                                                           const char* type) const;
    // Id of the first catalogue entry named `object` with that name, or 0.
    int objectIdByName(const char* name) const;

    // Why the last loadRules failed ("rules.xml: rule 'Forest', sub-rule
    // 'tree': zadjust '1e39' is not a number from ..."); empty when it did
    // not fail or when the file could not be read as XML at all.
    const std::string& loadError() const { return mLoadError; }

    // A pointer the rule pane parks on a rule node.
    virtual void setUserData(int id, void* data);
    virtual void* userData(int id) const;
    virtual void clearUserData();

    // Running a rule over a rectangle of land nodes: xs <= x < xe, ys <= y < ye;
    // (ox, oy) is the node of the mask's row 0, column 0. Draws its random
    // values from the engine's own generator (random()).
    virtual bool executeRule(PlacementStore& store, const HeightGrid& grid, int rule, double xs,
                             double ye, double xe, double ys, int ox, int oy);
    /// executeRule drawing every random value (RandomPercent, fuzz offsets)
    /// from the generator of the run, and reporting progress as stage
    /// "rules". Returns false only when progress asked to stop (the
    /// placements made so far stay in the store).
    virtual bool executeRule(PlacementStore& store, const HeightGrid& grid, int rule, double xs,
                             double ye, double xe, double ys, int ox, int oy,
                             RandomGenerator& random, const ProgressCallback& progress = {});
    /// Land cells of a rule run by cells: which cells to visit and in what
    /// order, and where each cell's random values come from.
    struct CellRun {
        /// The seed of the run and the shape's place among the ruled shapes
        /// (RandomGenerator::cellStreamState).
        uint32_t seed = RandomGenerator::kStartState;
        uint32_t shape = 0;
        /// The cells to visit, in order; cells the rectangle does not touch
        /// are passed over. Empty: every cell the rectangle touches, cell
        /// columns west to east and, within one, cells south to north.
        std::vector<std::pair<int32_t, int32_t>> cells;
        /// Called after each cell visited with the cell.
        std::function<void(int32_t cellX, int32_t cellY)> cellDone;
    };
    /// executeRule over the same rectangle and mask cell by cell: for each
    /// land cell of 64 x 64 nodes the rectangle touches, the part of the
    /// rectangle inside the cell, each sub-rule in turn, nodes visited as
    /// executeRule visits them (the lattice of a spacing or of the texture
    /// squares is the whole rectangle's), drawing from the cell's own
    /// stream. A cell's placements so depend on the cell alone, whatever
    /// cells are visited before it. Progress (stage "rules") counts cells;
    /// returns false only when it asked to stop.
    virtual bool executeRuleByCells(PlacementStore& store, const HeightGrid& grid, int rule,
                                    double xs, double ye, double xe, double ys, int ox, int oy,
                                    const CellRun& run, const ProgressCallback& progress = {});
    virtual void allocMask(int rows, int rowLength);
    virtual void setMask(int row, int column, unsigned char value);
    /// Sets every node of the mask to value: a whole rectangle for the rule.
    virtual void fillMask(unsigned char value);
    virtual unsigned char getMask(int row, int column) const;
    /// The whole mask as the last allocMask and setMask calls left it.
    const RuleMask& mask() const { return mMask; }

    virtual double degToRad(float degrees) const;
    virtual double radToDeg(float radians) const;
    virtual bool replaceFirst(std::string& text, const char* pattern,
                              const char* replacement) const;

    /// A new engine with copies of the rule tree and the catalogue (same ids
    /// and keys), for work on another thread while this one goes on being
    /// edited: a rule preview runs its rules on the copy. It logs nowhere
    /// until told; the clipboard, user data and mask are not copied.
    std::unique_ptr<RuleSet> snapshot() const;

    /// A copy of the rule tree as it is now, ids and keys included (null
    /// without one), for an editor to put back with restoreRuleTree: the
    /// undo and redo of rule edits.
    std::shared_ptr<const XmlDocument> copyRuleTree() const;
    /// Puts a copy from copyRuleTree in place of the rule tree; keys made
    /// from then on stay unique. The clipboard and the catalogue stay.
    /// Throws std::bad_alloc when the copy cannot be made.
    void restoreRuleTree(const std::shared_ptr<const XmlDocument>& tree);
    /// Whether two copies hold the same tree: the same nodes in the same
    /// places with the same names, attributes, texts and keys.
    static bool sameRuleTree(const XmlDocument* a, const XmlDocument* b);

    /// Where the engine logs (conditions compiled, rules executed, file
    /// errors); the console unless set. The sink must outlive the engine.
    void setLogSink(LogSink& log) { mLog = &log; }
    LogSink& logSink() const { return *mLog; }
    /// The reason the last loadRules, loadObjects, saveRules or saveObjects
    /// failed, as text; empty after a success.
    const std::string& lastError() const { return mLastError; }
    /// The generator that evaluateCondition and the short executeRule draw
    /// from outside a run handed to executeRule; starts from the start state.
    RandomGenerator& random() { return mRandom; }

private:
    LogSink* mLog = &consoleLogSink();
    std::string mLastError;
    RandomGenerator mRandom;
    RandomGenerator* mRunRandom = &mRandom; // the generator conditions draw from
    // Loads a file through xml_load, keeping its error line for lastError().
    XmlDocument* loadDocument(const char* path);
    bool saveDocument(const char* path, const XmlDocument* document);

    // Conditions and rule execution (ruleexecution.cpp, condition.cpp).
    void releaseCondition(); // frees the current formula; called by the destructor
    // evaluateCondition at a whole node whose height (NodeSampler::sample)
    // and float32 node slope in radians (NodeSampler::nodeSlope) are known;
    // either is ignored when the condition does not read it.
    bool conditionHolds(float height, float slope);
    // The current formula as steps that compare a variable or number with
    // another in one go (built by compileCondition when the formula uses only
    // loads, comparisons, and, or and not; empty otherwise, and then the
    // formula itself is evaluated). Gives formula_eval's result.
    struct ConditionStep {
        int kind;   // one of the step kinds in condition.cpp
        int opcode; // the comparison's formula opcode
        int left;   // variable number of the left operand, or -1: leftValue
        int right;  // the same for the right operand
        double leftValue;
        double rightValue;
    };
    void buildConditionSteps();
    double evaluateConditionSteps(const double* variables) const;
    std::vector<ConditionStep> mConditionSteps;
    int mConditionDepth = 0; // the most values the steps hold at once
    // The steps run over count <= kConditionBatch nodes at once:
    // variables[v][m] is variable v at node m, a null row standing for the
    // variable's preset (99 for x0 ... x3, 0 for the others); rows reach
    // count rounded up to a multiple of 8, with zeros. holds[m] (as far as
    // that multiple) becomes whether the condition holds there, as
    // evaluateConditionSteps would answer. stack holds at least
    // mConditionDepth x 8 values.
    static constexpr int kConditionBatch = 256;
    void evaluateConditionBatch(const double* const* variables, int count, double* stack,
                                unsigned char* holds) const;
    // conditionHolds at count <= kConditionBatch nodes, node m's height and
    // slope being heights[at[m]] and slopes[at[m]], with the random
    // percentages drawn node after node; needs the steps.
    void conditionHoldsBatch(const float* heights, const float* slopes, const size_t* at, int count,
                             double* stack, unsigned char* holds);
    // Warns, once per sub-rule, when the condition does not compile or
    // reads differently from how it looks (see conditionlint.h).
    void warnAboutPrecedence(int rule, const char* subRuleName, const char* condition);
    std::vector<int> mVariableKinds; // 1 height, 2 slope, 3 absolute slope, 4 random percent
    Formula* mFormula = nullptr;     // the current compiled condition, owned
    // A sub-rule made ready to run (ruleexecution.cpp): its pattern in the
    // store, its lattice and its compiled condition, which is swapped in as
    // the current one while the sub-rule runs.
    struct PreparedSubRule;
    struct RunScratch;
    // Parses, compiles and logs the sub-rules of rule for a run over the
    // rectangle, once per run whatever the number of cells.
    std::vector<PreparedSubRule> prepareSubRules(PlacementStore& store, int rule, double xs,
                                                 double ye, double xe, double ys);
    // Runs one prepared sub-rule over the nodes of its lattice with
    // clipX0 <= x < clipX1, clipY0 <= y < clipY1; progress (when not null)
    // hears of every column as step `k` of totalSteps.
    bool runSubRule(PlacementStore& store, const NodeSampler& nodes, const PreparedSubRule& sub,
                    int ox, int oy, double clipX0, double clipX1, double clipY0, double clipY1,
                    RandomGenerator& random, RunScratch& scratch, const ProgressCallback* progress,
                    int k, int64_t totalSteps);
    RuleMask mMask;
    // Sub-rules whose condition's warning has been given (rule
    // name, sub-rule name and condition), so each is warned about once.
    std::set<std::string> mWarnedConditions;

    // Rule tree and catalogue (ruleset.cpp).
    XmlNode* ruleNode(int id) const;   // valid id of the rule document, else null
    XmlNode* objectNode(int id) const; // valid id of the catalogue, else null
    void freeRules();
    // Brings the look-up index up to date after an edit of the rule tree.
    void reindexRules();

    std::string mLoadError;
    int mReserved0 = 0;
    int mReserved1 = 0;
    XmlDocument* mRules = nullptr;     // rules.xml, owned
    XmlNode* mRuleData = nullptr;      // its first ruledata element
    XmlDocument* mObjects = nullptr;   // object.xml, owned
    XmlNode* mObjectData = nullptr;    // its first objectdata element
    XmlDocument* mClipboard = nullptr; // copy and paste, created on the first copy, owned
    XmlNode* mClipboardRoot = nullptr;
    int mCurrentRule = 0;
    int mCurrentObject = 0;
};
