#pragma once

// A random user for the editor window: the real MainWindow on the offscreen
// platform, driven by synthesized mouse and key events drawn from a seeded
// generator, with the checks that every burst of events must leave true.

#include "ui/userprompts.h"

#include <QPoint>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

class LayoutDocument;
class LayoutView;
class MainWindow;
class QTimer;

/// A small generator whose draws are the same on every platform (the
/// standard distributions are not): a Mersenne twister and plain modulo.
class Dice {
public:
    explicit Dice(uint32_t seed) : mEngine(seed) {}
    /// 0 <= result < n.
    int below(int n) { return n <= 1 ? 0 : int(mEngine() % uint32_t(n)); }
    /// lo <= result <= hi.
    int between(int lo, int hi) { return lo + below(hi - lo + 1); }
    /// True with the chance percent / 100.
    bool chance(int percent) { return below(100) < percent; }
    /// An index into weights, drawn by weight.
    int weighted(const std::vector<int>& weights);

private:
    std::mt19937 mEngine;
};

/// What the window asks, answered without a dialog: file dialogs are
/// cancelled unless a layout to open is offered, the settings dialogs are
/// cancelled, the save prompt gets the answer set, messages are kept.
class AnsweringPrompts : public UserPrompts {
public:
    /// Offered once to the next Open Layout file dialog (then cleared).
    QString nextOpen;
    /// Offered once to the next Import Map file dialog (then cleared); the
    /// Import Settings dialog that follows is cancelled.
    QString nextImport;
    Answer saveAnswer = Answer::Cancel;
    int saveQuestions = 0;
    QStringList messages;

    QString openFileName(QWidget*, const QString& caption, const QString&) override;
    QString saveFileName(QWidget*, const QString&, const QString&, const QString&,
                         const QString&) override {
        return QString();
    }
    bool importSettings(QWidget*, const QString&, ImportSettings&) override { return false; }
    bool exportSettings(QWidget*, ExportSettings&) override { return false; }
    Answer askSave(QWidget*, const QString&) override {
        ++saveQuestions;
        return saveAnswer;
    }
    void message(QWidget*, QMessageBox::Icon, const QString& text) override { messages << text; }
    bool exportDone(QWidget*, const QString& text) override {
        messages << text;
        return false;
    }
};

/// The editor as the random user meets it: a data folder of its own (so that
/// saving rules never touches the build's), the demo layout made into three
/// pages (shapes on pages 1 and 2, page 3 empty) beside the sample map, and
/// the window showing it. Every question the window asks is answered without
/// blocking: the prompts above, the hooks of the text tool, the page
/// commands and the rule pane, and for the dialogs that have no hook (the
/// "Properties" sheet) a watcher that answers each modal dialog as it opens.
class EditorUnderTest {
public:
    /// folder must not exist yet or be empty; it is removed at the end.
    explicit EditorUnderTest(const std::filesystem::path& folder);
    ~EditorUnderTest();
    EditorUnderTest(const EditorUnderTest&) = delete;
    EditorUnderTest& operator=(const EditorUnderTest&) = delete;

    /// Shows the window and opens the layout; false (with why) when that
    /// fails.
    bool start(std::string* why);
    /// Opens the layout file again through the window (answering No to the
    /// save prompt); false when it fails.
    bool reopen();

    MainWindow& window() { return *mWindow; }
    LayoutView& view();
    /// The open layout (null when none).
    LayoutDocument* layout();
    AnsweringPrompts& prompts() { return *mPrompts; }
    const std::string& layoutPath() const { return mLayoutPath; }
    const std::string& demPath() const { return mDemPath; }

    /// How the modal dialogs without a hook are answered: accepted with this
    /// chance (in percent), rejected otherwise; drawn from dice.
    void setDialogAnswers(Dice* dice, int acceptPercent);
    /// How the text tool's dialog is answered (a text, or cancelled).
    void setTextAnswers(Dice* dice, int acceptPercent);
    /// The dialogs answered so far, one line each.
    const QStringList& dialogLog() const { return mDialogLog; }

    /// Makes the window active again (a closed dialog may leave it not).
    void activate();
    /// Processes events and waits for a background job to end.
    void settle();

    // Events, in the view's viewport coordinates.
    void press(QPoint p, Qt::KeyboardModifiers mods = Qt::NoModifier);
    void moveHeld(QPoint p, Qt::KeyboardModifiers mods = Qt::NoModifier);
    void release(QPoint p, Qt::KeyboardModifiers mods = Qt::NoModifier);
    void click(QPoint p, Qt::KeyboardModifiers mods = Qt::NoModifier);
    void doubleClick(QPoint p, Qt::KeyboardModifiers mods = Qt::NoModifier);
    /// A wheel turn of delta eighths of a degree at p (Ctrl zooms).
    void wheel(QPoint p, int delta, Qt::KeyboardModifiers mods = Qt::NoModifier);
    /// A pan from one point to another: with the middle button, or with the
    /// left one while Space is held. held is what stays pressed besides (the
    /// left button of a drag under way).
    void pan(QPoint from, QPoint to, bool withSpace, Qt::MouseButtons held = Qt::NoButton);
    /// A key as the user types it: to the widget that has the focus (the
    /// view unless another widget of the window holds it), through the
    /// window's shortcuts.
    void key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier);
    /// A toolbar or menu click on a command.
    void command(int id);
    /// A double click on the rule tree's row (counted over the expanded
    /// tree); false when the tree has no such row.
    bool doubleClickRule(int row);
    int ruleRows() const;

    /// The layout's archive bytes (what Save writes into the .lay file), with
    /// the current page number blanked: the page shown is a view setting that
    /// neither marks the layout modified nor belongs to the undo history.
    std::vector<uint8_t> layoutBytes();
    /// The same for the layout file on disk; empty with why when it cannot be
    /// read.
    std::vector<uint8_t> savedBytes(std::string* why);
    /// The bytes of rules.xml as Save would write the rules now.
    std::string rulesBytes();
    /// Everything an undo step may change: the layout's bytes, the rules'
    /// and which shapes their rules hide.
    std::string editedState();

    /// The checks that must hold between bursts: (a) every shape on a page
    /// of the layout; (b) the selection only shapes of the layout on the
    /// current page; (d) not modified means the bytes equal the saved file's,
    /// and the title's mark follows the layout. Empty when all hold,
    /// otherwise what broke.
    std::string checkState();
    /// (c) When something can be undone: Undo (Ctrl+Z) then Redo gives the
    /// same bytes and the same modified mark. Empty when it holds or
    /// nothing can be undone; sets undone when it tried.
    std::string checkUndoRedo(bool* undone = nullptr);

private:
    void answerDialogs();

    std::filesystem::path mFolder;
    std::string mLayoutPath;
    std::string mDemPath;
    std::unique_ptr<MainWindow> mWindow;
    AnsweringPrompts* mPrompts = nullptr;
    QTimer* mWatcher = nullptr;
    Dice* mDialogDice = nullptr;
    int mDialogAccept = 0;
    Dice* mTextDice = nullptr;
    int mTextAccept = 100;
    int mTexts = 0;
    QStringList mDialogLog;
};

/// The key names used in reports ("Ctrl+Z", "Left", ...).
QString keyName(int key, Qt::KeyboardModifiers mods);

/// One seed's run: bursts of random actions with the checks after each.
class RandomUser {
public:
    RandomUser(EditorUnderTest& editor, uint32_t seed);

    /// Runs bursts until maxBursts have run (0: no limit) or, when minutes
    /// is above 0, that time has passed. Returns the first broken check as a
    /// report naming the seed, the burst and its actions; empty when none
    /// broke.
    std::string run(int maxBursts, double minutes);

    long actionsSent() const { return mActions; }
    int burstsRun() const { return mBursts; }
    /// How often each kind of action was sent, for the summary.
    QString mixSummary() const;

private:
    void runBurst();
    void runAction();
    void chooseTool();
    void sendKey(bool midDrag);
    /// A Ctrl+wheel zoom or a plain wheel scroll at a point.
    void turnWheel(bool midDrag);
    /// A middle-button or Space+drag pan.
    void panView(bool midDrag);
    void drag();
    /// A point in the viewport: anywhere, on a shape of the page, or on a
    /// handle of a selected shape.
    QPoint pickPoint();
    QPoint randomPoint();
    void note(const QString& line);
    QString stateLine();

    EditorUnderTest& mEditor;
    uint32_t mSeed;
    Dice mDice;
    Dice mDialogDice;
    Dice mTextDice;
    QStringList mBurst;
    int mBursts = 0;
    long mActions = 0;
    std::vector<long> mKindCounts;
};

/// Where a crash report comes from: the seed, the burst and its actions so
/// far are printed on a fatal signal (or a sanitizer's report).
void installCrashReport();
void setCrashContext(const QString& text);
