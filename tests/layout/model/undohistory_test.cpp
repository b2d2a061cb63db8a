// The history of a layout: the saved point and what is modified, apart for
// the layout and the rules, through undo, redo, new steps, the limit and
// changes outside the history.

#include "layout/model/layoutdocument.h"
#include "layout/model/undohistory.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

/// A step that adds its amount to a counter and changes the parts given;
/// steps of a run (run != 0) with the same run number join.
class CountStep : public UndoStep {
public:
    CountStep(int& counter, int amount, unsigned parts, int run = 0)
        : UndoStep(nullptr, Kind::Settings), mCounter(counter), mAmount(amount), mParts(parts),
          mRun(run) {}
    QString name() const override { return QStringLiteral("Count"); }
    unsigned parts() const override { return mParts; }
    bool changesSomething() const override { return mAmount != 0; }
    bool absorb(UndoStep& newer) override {
        auto other = dynamic_cast<CountStep*>(&newer);
        if (!other || mRun == 0 || other->mRun != mRun)
            return false;
        mAmount += other->mAmount;
        return true;
    }

protected:
    void performChange() override { mCounter += mAmount; }
    void undoChange() override { mCounter -= mAmount; }
    void redoChange() override { mCounter += mAmount; }

private:
    int& mCounter;
    int mAmount;
    unsigned mParts;
    int mRun;
};

constexpr unsigned L = UndoStep::LayoutPart;
constexpr unsigned R = UndoStep::RulesPart;

} // namespace

TEST(UndoHistory, modifiedIsWhatLiesBetweenThePresentAndTheSavedPoint) {
    int counter = 0;
    UndoHistory history;
    history.perform(std::make_unique<CountStep>(counter, 1, L));
    history.perform(std::make_unique<CountStep>(counter, 2, R));
    EXPECT_EQ(history.modifiedParts(), L | R);
    history.markSaved();
    EXPECT_EQ(history.modifiedParts(), 0u);

    history.undo();
    EXPECT_EQ(history.modifiedParts(), R); // the rules step lies between
    history.undo();
    EXPECT_EQ(history.modifiedParts(), L | R);
    history.redo(2);
    EXPECT_EQ(history.modifiedParts(), 0u);
    EXPECT_EQ(counter, 3);

    history.perform(std::make_unique<CountStep>(counter, 4, L));
    EXPECT_EQ(history.modifiedParts(), L);
    history.undo();
    EXPECT_EQ(history.modifiedParts(), 0u);
}

TEST(UndoHistory, aSavedPointThatCannotBeReachedKeepsWhatWasLostModified) {
    struct Row {
        const char* name;
        void (*act)(UndoHistory&, int&);
        unsigned expected;
    };
    const Row rows[] = {
        {"a new step after undoing past the saved point",
         [](UndoHistory& h, int& c) {
             h.undo(); // the rules step leaves; the saved point lies ahead
             h.perform(std::make_unique<CountStep>(c, 8, L));
             h.undo(); // back where the rules step was undone: not saved
         },
         R},
        {"the oldest steps dropped by the limit",
         [](UndoHistory& h, int& c) {
             h.undo(2);
             h.markSaved(); // saved before both steps
             h.redo(2);
             for (int i = 0; i < 3; ++i)
                 h.perform(std::make_unique<CountStep>(c, 1, L));
             h.undo(4); // as far back as the limit of 4 allows
         },
         L},
        {"a change outside the history", [](UndoHistory& h, int&) { h.markChangedOutside(L); }, L},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        int counter = 0;
        UndoHistory history(4);
        history.perform(std::make_unique<CountStep>(counter, 1, L));
        history.perform(std::make_unique<CountStep>(counter, 2, R));
        history.markSaved();
        row.act(history, counter);
        EXPECT_EQ(history.modifiedParts(), row.expected);
        while (history.canUndo())
            history.undo();
        while (history.canRedo())
            history.redo();
        EXPECT_NE(history.modifiedParts() & row.expected, 0u);
        history.markSaved();
        EXPECT_EQ(history.modifiedParts(), 0u);
    }
}

TEST(UndoHistory, aRunJoinsIntoOneStepButNeverAcrossTheSavedPoint) {
    int counter = 0;
    UndoHistory history;
    history.perform(std::make_unique<CountStep>(counter, 1, L, 7));
    history.perform(std::make_unique<CountStep>(counter, 1, L, 7));
    EXPECT_EQ(history.undoCount(), 1);
    history.markSaved();
    history.perform(std::make_unique<CountStep>(counter, 1, L, 7));
    EXPECT_EQ(history.undoCount(), 2);
    history.undo();
    EXPECT_EQ(history.modifiedParts(), 0u);
    history.undo();
    EXPECT_EQ(counter, 0);
    // A step that changes nothing is dropped and keeps the redo steps.
    EXPECT_EQ(history.perform(std::make_unique<CountStep>(counter, 0, L)), nullptr);
    EXPECT_EQ(history.redoCount(), 2);
    // A run that comes back where it started leaves no step.
    history.perform(std::make_unique<CountStep>(counter, 1, L, 9));
    EXPECT_EQ(history.perform(std::make_unique<CountStep>(counter, -1, L, 9)), nullptr);
    EXPECT_FALSE(history.canUndo());
    EXPECT_EQ(history.modifiedParts(), L); // the saved state lay ahead
}

TEST(UndoHistory, eachDocumentOwnsItsHistoryAndAnnouncesModified) {
    LayoutDocument a;
    LayoutDocument b;
    std::vector<bool> announced;
    QObject::connect(&a, &LayoutDocument::modifiedChanged,
                     [&](bool modified) { announced.push_back(modified); });
    int counter = 0;
    a.history().perform(std::make_unique<CountStep>(counter, 1, L));
    EXPECT_TRUE(a.isModified());
    EXPECT_FALSE(b.isModified());
    EXPECT_FALSE(b.history().canUndo());
    a.history().undo();
    a.history().redo();
    a.markSaved();
    EXPECT_EQ(announced, (std::vector<bool>{true, false, true, false}));
    // Rules alone do not make the layout modified.
    a.history().perform(std::make_unique<CountStep>(counter, 1, R));
    EXPECT_FALSE(a.isModified());
    EXPECT_TRUE(a.history().isRulesModified());
}
