/*
 * Drives the map-layout editor's main window as a seeded random user, then checks after each burst
 * of actions that the editor's state still holds together. EditorUnderTest copies the sample data
 * into a scratch folder and opens a three-page demo layout. It answers dialogs through hooks and a
 * polling timer, and sends mouse, wheel and key events straight to the view, settling pending
 * events and jobs after each one. RandomUser draws weighted actions from its dice and records each
 * in the current burst. After every burst it asks checkState and checkUndoRedo for broken
 * invariants and returns a report that names the seed and burst to replay. A fixed crash buffer,
 * rewritten on every recorded action, is printed to stderr if the process dies from a fatal
 * signal.
 */
#include "randomuser.h"

#include "app/editor/editordocument.h"
#include "generator/mapgenerator.h"
#include "layout/file/layoutfile.h"
#include "layout/model/layoutdocument.h"
#include "layout/model/textshape.h"
#include "rules/ruleset.h"
#include "ui/commandids.h"
#include "ui/layoutview.h"
#include "ui/layoutviewcontroller.h"
#include "ui/mainwindow.h"
#include "ui/pagecommands.h"
#include "ui/rulepane.h"

#include "waitforjob.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QProgressDialog>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QWheelEvent>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

// Maps a draw to an index with chance proportional to its weight by subtracting each weight from
// the draw until the rest falls below one. For weights {2, 3}, total 5 and draw 3: 3 is not below
// 2, so 1 remains, which is below 3, giving index 1.
int Dice::weighted(const std::vector<int>& weights) {
    int total = 0;
    for (int w : weights)
        total += w;
    int pick = below(total);
    for (size_t i = 0; i < weights.size(); ++i) {
        if (pick < weights[i])
            return int(i);
        pick -= weights[i];
    }
    // Reached only if the draw is not below the total; the last index is returned then.
    return int(weights.size()) - 1;
}

// The caption decides which queued answer is used: captions containing "Import" take nextImport,
// all others nextOpen. The answer is consumed, so a second dialog gets an empty name unless a new
// one is queued.
QString AnsweringPrompts::openFileName(QWidget*, const QString& caption, const QString&) {
    QString& offered = caption.contains(QLatin1String("Import")) ? nextImport : nextOpen;
    QString answer = offered;
    offered.clear();
    return answer;
}

// ---------------------------------------------------------------------------
// The crash report

namespace {

// Fixed-size storage so the signal handler can print it without allocating; setCrashContext keeps
// it NUL-terminated.
char gCrashText[32768];

// Uses only write on descriptor 2, so it can run inside a signal handler or a sanitizer's death
// callback.
void writeCrashText() {
    const char head[] = "\n*** The random user's window died. Its last actions:\n";
    [[maybe_unused]] ssize_t n = ::write(2, head, sizeof head - 1);
    n = ::write(2, gCrashText, std::strlen(gCrashText));
    n = ::write(2, "\n", 1);
}

// Prints the recorded actions, then restores the default action and raises the signal again, so
// the process still ends with the original signal and its usual exit status.
void onFatalSignal(int sig) {
    writeCrashText();
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

} // namespace

// Weak, so the program links without the sanitizer runtime; the pointer is then null and the test
// at the call site skips it.
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

// Hooks the fatal signals, plus the sanitizer's death callback when that runtime is linked, so
// either way of dying prints the last burst.
void installCrashReport() {
    for (int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL})
        ::signal(sig, onFatalSignal);
    if (__sanitizer_set_death_callback)
        __sanitizer_set_death_callback(writeCrashText);
}

// Text longer than the buffer is cut at 32767 bytes, and the terminator always follows the last
// copied byte.
void setCrashContext(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    const size_t n = std::min(sizeof gCrashText - 1, size_t(bytes.size()));
    std::memcpy(gCrashText, bytes.constData(), n);
    gCrashText[n] = '\0';
}

// ---------------------------------------------------------------------------
// EditorUnderTest

namespace {

// Creates any missing parent folders first and replaces an existing target, so start can be run
// again on the same folder.
void copyInto(const fs::path& from, const fs::path& to) {
    fs::create_directories(to.parent_path());
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

/// First index at which two byte strings differ.
size_t firstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    // When one string is a prefix of the other, or both are equal, the result is the shorter
    // length.
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i])
            return i;
    return n;
}

// Produces a one-line summary for failure messages, such as "120 bytes against 124, first
// difference at byte 96".
QString differenceText(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    return QStringLiteral("%1 bytes against %2, first difference at byte %3")
        .arg(a.size())
        .arg(b.size())
        .arg(firstDifference(a, b));
}

} // namespace

EditorUnderTest::EditorUnderTest(const fs::path& folder) : mFolder(folder) {}

// Cancels any tool mid-shape and switches to Select before the window goes. The folder is removed
// through an error_code, so a failed removal does not throw from the destructor.
EditorUnderTest::~EditorUnderTest() {
    // The tools outlive the window: leave none of them halfway through a
    // shape of this window's layout.
    if (mWindow && mWindow->action(cmd::CancelTool)) {
        mWindow->action(cmd::CancelTool)->trigger();
        command(cmd::EditSelect);
    }
    mWindow.reset();
    std::error_code ec;
    fs::remove_all(mFolder, ec);
}

// Works only on copies in mFolder, so saves and rule writes never touch the data directory.
// Returns false with *why filled when the sample layout cannot be loaded or saved, the window is
// not exposed, or the layout opens without its map.
bool EditorUnderTest::start(std::string* why) {
    const fs::path data = VEKR_DATA_DIR;
    fs::create_directories(mFolder);
    for (const char* name : {"rules.xml", "object.xml", "empty.esp"})
        copyInto(data / name, mFolder / name);
    copyInto(data / "sample" / "jacksboro_fault_dem.tif",
             mFolder / "sample" / "jacksboro_fault_dem.tif");
    mDemPath = (mFolder / "sample" / "jacksboro_fault_dem.tif").string();

    // The demo layout on three pages: its shapes on page 1, copies of the
    // first two a little aside on page 2, nothing on page 3.
    LayoutDocument demo;
    // Loads the source sample, edits it in memory and saves the result into the scratch folder,
    // which is the file the window then opens.
    if (!LayoutFile::load((data / "sample" / "demo.lay").string(), demo, why))
        return false;
    const int shapes = demo.objectCount();
    // At most the first two shapes are cloned, so a sample with fewer shapes still works. Each
    // clone is moved to page 2 and offset by (12, -8).
    for (int i = 0; i < std::min(2, shapes); ++i) {
        LayoutShape* copy = demo.objects()[size_t(i)]->cloneInto(demo);
        copy->setPage(2);
        copy->offset(12, -8);
    }
    demo.setPageCount(3);
    mLayoutPath = (mFolder / "sample" / "demo.lay").string();
    if (!LayoutFile::save(demo, mLayoutPath, why))
        return false;

    // The prompts object passes to the window, but mPrompts keeps a raw pointer so the test can
    // queue answers and read messages later.
    mWindow = std::make_unique<MainWindow>(mFolder.string());
    auto prompts = std::make_unique<AnsweringPrompts>();
    mPrompts = prompts.get();
    mWindow->setPrompts(std::move(prompts));
    // Every message the editor would show is collected in the prompts' message list; start reports
    // them when the layout fails to open.
    auto keep = [this](const QString& text) { mPrompts->messages << text; };
    mWindow->viewTools()->messageSink = keep;
    // With text dice set, the text dialog is cancelled on the missed share of draws. Otherwise the
    // shape gets a numbered note text, and mTexts counts only answered dialogs.
    mWindow->viewTools()->textPrompt = [this](TextShape& text) {
        if (mTextDice && !mTextDice->chance(mTextAccept)) {
            mDialogLog << QStringLiteral("text dialog cancelled");
            return false;
        }
        text.setText("Note " + std::to_string(++mTexts));
        mDialogLog << QStringLiteral("text dialog answered");
        return true;
    };
    mWindow->rulePane()->setMessageHandler(keep);
    PageCommands* pages = mWindow->pageCommands();
    pages->messageSink = keep;
    // Every print, color, page-setup and picture prompt is declined or made silent, so none of
    // these paths ever blocks on a real dialog.
    pages->beep = [] {};
    pages->askColor = [](const QColor&) { return std::optional<QColor>(); };
    pages->askPrinter = [](QPrinter&) { return false; };
    pages->showPreview = [](QPrinter&) {};
    pages->askPageSetup = [](QPrinter&) { return false; };
    pages->askPicture = [](QString&, double&) { return false; };

    // The dialogs that have no hook are answered as they open: a modal
    // dialog runs its own event loop, in which this timer goes on firing.
    mWatcher = new QTimer(mWindow.get());
    // Polls every 5 ms. Because the timer is a child of the window, it stops when the window is
    // destroyed.
    mWatcher->setInterval(5);
    QObject::connect(mWatcher, &QTimer::timeout, mWindow.get(), [this] { answerDialogs(); });
    mWatcher->start();

    mWindow->resize(1100, 800);
    mWindow->show();
    if (!QTest::qWaitForWindowExposed(mWindow.get())) {
        *why = "the window was not shown";
        return false;
    }
    // Activation comes before opening so the first keys reach the window rather than being lost.
    activate();
    if (!openLayoutAndWait(*mWindow, QString::fromStdString(mLayoutPath)) || !layout()) {
        *why = "the layout did not open: " + mPrompts->messages.join("; ").toStdString();
        return false;
    }
    if (!mWindow->editor().mapProblem().empty()) {
        *why = "the layout opened without its map: " + mWindow->editor().mapProblem();
        return false;
    }
    // Every run starts from the Select tool.
    command(cmd::EditSelect);
    return true;
}

// The save prompt, if one appears, is answered No, so unsaved edits are discarded and the file on
// disk is reloaded. True only if opening succeeded and a layout is present.
bool EditorUnderTest::reopen() {
    mPrompts->saveAnswer = UserPrompts::Answer::No;
    const bool ok = openLayoutAndWait(*mWindow, QString::fromStdString(mLayoutPath));
    activate();
    return ok && layout();
}

LayoutView& EditorUnderTest::view() {
    return *mWindow->view();
}

LayoutDocument* EditorUnderTest::layout() {
    return mWindow->editor().layout();
}

// A null dice, or one never set, makes every unhooked dialog be rejected.
void EditorUnderTest::setDialogAnswers(Dice* dice, int acceptPercent) {
    mDialogDice = dice;
    mDialogAccept = acceptPercent;
}

void EditorUnderTest::setTextAnswers(Dice* dice, int acceptPercent) {
    mTextDice = dice;
    mTextAccept = acceptPercent;
}

// Pop-ups are handled first and one thing is closed per tick. Progress dialogs are left alone, and
// each answer is logged so the burst record can show it.
void EditorUnderTest::answerDialogs() {
    if (QWidget* popup = QApplication::activePopupWidget()) {
        mDialogLog << QStringLiteral("closed pop-up %1").arg(popup->metaObject()->className());
        popup->close();
        return;
    }
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible() || qobject_cast<QProgressDialog*>(dialog))
        return;
    const bool accept = mDialogDice && mDialogDice->chance(mDialogAccept);
    mDialogLog << QStringLiteral("%1 dialog %2 \"%3\"")
                      .arg(QLatin1String(accept ? "accepted" : "rejected"),
                           QLatin1String(dialog->metaObject()->className()), dialog->windowTitle());
    if (accept)
        dialog->accept();
    else
        dialog->reject();
}

// Does nothing when the window is already active. Otherwise it waits up to 2 s and ignores the
// result, since the later key checks show the effect anyway.
void EditorUnderTest::activate() {
    if (QApplication::activeWindow() == mWindow.get())
        return;
    mWindow->activateWindow();
    // A window that stays inactive shows up as keys that do nothing.
    (void)QTest::qWaitForWindowActive(mWindow.get(), 2000);
}

// Handles events already queued, then blocks while the window reports a background job, so the
// next action and every check see a finished state.
void EditorUnderTest::settle() {
    QCoreApplication::processEvents();
    if (mWindow->isBusy())
        waitForJob(*mWindow);
}

namespace {

// Builds the global position from the target's mapping and delivers the event synchronously,
// skipping the platform event queue.
void sendMouse(QWidget* target, QEvent::Type type, QPoint p, Qt::MouseButton button,
               Qt::MouseButtons buttons, Qt::KeyboardModifiers mods) {
    const QPointF local(p);
    QMouseEvent event(type, local, target->mapToGlobal(local), button, buttons, mods);
    QApplication::sendEvent(target, &event);
}

} // namespace

void EditorUnderTest::press(QPoint p, Qt::KeyboardModifiers mods) {
    // Each primitive settles afterwards, so a job started by the press has finished before the
    // next event.
    sendMouse(view().viewport(), QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton, mods);
    settle();
}

void EditorUnderTest::moveHeld(QPoint p, Qt::KeyboardModifiers mods) {
    // A move carries no button of its own but reports the left button as held, as during a real
    // drag.
    sendMouse(view().viewport(), QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton, mods);
    settle();
}

void EditorUnderTest::release(QPoint p, Qt::KeyboardModifiers mods) {
    // After the release no buttons are held.
    sendMouse(view().viewport(), QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton, mods);
    settle();
}

void EditorUnderTest::click(QPoint p, Qt::KeyboardModifiers mods) {
    press(p, mods);
    release(p, mods);
}

// Follows the event order Qt produces for a real double click: press, release, double-click event,
// release.
void EditorUnderTest::doubleClick(QPoint p, Qt::KeyboardModifiers mods) {
    press(p, mods);
    release(p, mods);
    sendMouse(view().viewport(), QEvent::MouseButtonDblClick, p, Qt::LeftButton, Qt::LeftButton,
              mods);
    settle();
    release(p, mods);
}

void EditorUnderTest::wheel(QPoint p, int delta, Qt::KeyboardModifiers mods) {
    const QPointF local(p);
    // A vertical angle delta with no pixel delta; a delta of 120 is one standard wheel notch.
    QWheelEvent event(local, view().viewport()->mapToGlobal(local), QPoint(), QPoint(0, delta),
                      Qt::NoButton, mods, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view().viewport(), &event);
    settle();
}

// Space with the left button, or otherwise the middle button. Buttons in held stay down
// throughout, so a pan inside a drag keeps its left button. The path goes from start, to the
// midpoint, to the end, and settles once at the end.
void EditorUnderTest::pan(QPoint from, QPoint to, bool withSpace, Qt::MouseButtons held) {
    const Qt::MouseButton button = withSpace ? Qt::LeftButton : Qt::MiddleButton;
    if (withSpace) {
        QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
        QApplication::sendEvent(&view(), &space);
    }
    sendMouse(view().viewport(), QEvent::MouseButtonPress, from, button, held | button,
              Qt::NoModifier);
    sendMouse(view().viewport(), QEvent::MouseMove, (from + to) / 2, Qt::NoButton, held | button,
              Qt::NoModifier);
    sendMouse(view().viewport(), QEvent::MouseMove, to, Qt::NoButton, held | button,
              Qt::NoModifier);
    sendMouse(view().viewport(), QEvent::MouseButtonRelease, to, button, held, Qt::NoModifier);
    if (withSpace) {
        QKeyEvent space(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier);
        QApplication::sendEvent(&view(), &space);
    }
    settle();
}

// Sends to the focused widget when it belongs to this window, so text editors or the tree get the
// key; otherwise the view receives it.
void EditorUnderTest::key(int key, Qt::KeyboardModifiers mods) {
    activate();
    QWidget* target = QApplication::focusWidget();
    if (!target || target->window() != mWindow.get())
        target = &view();
    QTest::keyClick(target, Qt::Key(key), mods);
    settle();
}

// A missing or disabled action is skipped quietly, but events are still settled, so the call
// always leaves the window idle.
void EditorUnderTest::command(int id) {
    if (QAction* a = mWindow->action(id); a && a->isEnabled())
        a->trigger();
    settle();
}

// The tree iterator visits every item, nested or not, so this counts all rows including collapsed
// children.
int EditorUnderTest::ruleRows() const {
    int n = 0;
    for (QTreeWidgetItemIterator it(mWindow->rulePane()->tree()); *it; ++it)
        ++n;
    return n;
}

// Counts rows in the same order as ruleRows. Ancestors are expanded and the item scrolled into
// view, because a hidden item has no rectangle to click. Returns false when row is past the last
// item.
bool EditorUnderTest::doubleClickRule(int row) {
    QTreeWidget* tree = mWindow->rulePane()->tree();
    QTreeWidgetItemIterator it(tree);
    for (int i = 0; *it && i < row; ++i)
        ++it;
    QTreeWidgetItem* item = *it;
    if (!item)
        return false;
    for (QTreeWidgetItem* up = item->parent(); up; up = up->parent())
        up->setExpanded(true);
    tree->scrollToItem(item);
    const QPoint at = tree->visualItemRect(item).center();
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    settle();
    return true;
}

// An empty result means no layout or a failed encode. Zeroing the current-page field makes page
// switches alone leave the bytes unchanged.
std::vector<uint8_t> EditorUnderTest::layoutBytes() {
    std::vector<uint8_t> bytes;
    LayoutDocument* doc = layout();
    std::string error;
    if (!doc || !LayoutFile::encode(*doc, bytes, &error))
        return {};
    // The archive ends with the page count, the current page and the
    // embedded item count, four bytes each.
    if (bytes.size() >= 8)
        std::fill(bytes.end() - 8, bytes.end() - 4, uint8_t(0));
    return bytes;
}

// Reads the file the editor last used and re-encodes it with the same encoder, so its bytes
// compare directly with layoutBytes, current page masked in the same way.
std::vector<uint8_t> EditorUnderTest::savedBytes(std::string* why) {
    LayoutDocument saved;
    std::vector<uint8_t> bytes;
    const std::string& path = mWindow->editor().layoutPath();
    if (!LayoutFile::load(path, saved, why) || !LayoutFile::encode(saved, bytes, why))
        return {};
    if (bytes.size() >= 8)
        std::fill(bytes.end() - 8, bytes.end() - 4, uint8_t(0));
    return bytes;
}

namespace {

// The rules as rules.xml holds them once written by the rule engine.
std::string writtenRules(RuleSet& rules, const fs::path& file) {
    // A set with at most one node yields an empty string, the same as rulesBytes gives with no
    // rules at all.
    if (rules.nodeCount() <= 1)
        return {};
    if (!rules.saveRules(file.string().c_str()))
        return "(the rules cannot be written)";
    std::ifstream in(file, std::ios::binary);
    // Reads the file back whole, byte for byte.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

// Empty when there is no map or no rule set. Otherwise the current rules are written to a scratch
// file in the folder and read back.
std::string EditorUnderTest::rulesBytes() {
    MapGenerator* map = mWindow->editor().map();
    if (!map || !map->rules())
        return {};
    return writtenRules(*map->rules(), mFolder / "rules-now.xml");
}

// Concatenates the masked layout bytes, the written rules and one letter per shape for hidden or
// shown. Two states are equal only if all three parts match.
std::string EditorUnderTest::editedState() {
    const std::vector<uint8_t> bytes = layoutBytes();
    std::string state(bytes.begin(), bytes.end());
    state += rulesBytes();
    if (LayoutDocument* doc = layout())
        for (const auto& shape : doc->objects())
            state += shape->isHidden() ? 'h' : 's';
    return state;
}

// Returns an empty string when every rule holds, otherwise all broken rules joined by "; ". The
// rules are: the current page and every shape's page lie within 1..pageCount; each selected shape
// is in the layout, on the shown page, and selected once; the title's modified mark matches the
// editor; and unmodified rules or layout equal what is on disk.
std::string EditorUnderTest::checkState() {
    LayoutDocument* doc = layout();
    if (!doc)
        return "no layout is open";
    QStringList broken;
    const int pages = doc->pageCount();
    const int current = doc->currentPage();
    if (current < 1 || current > pages)
        broken << QStringLiteral("the current page %1 is not one of 1..%2").arg(current).arg(pages);
    const auto& objects = doc->objects();
    for (size_t i = 0; i < objects.size(); ++i) {
        const int page = objects[i]->page();
        if (page < 1 || page > pages)
            broken << QStringLiteral("shape #%1 lies on page %2, not one of 1..%3")
                          .arg(i)
                          .arg(page)
                          .arg(pages);
    }
    std::vector<const LayoutShape*> seen;
    for (const LayoutShape* shape : view().selection()) {
        const auto it = std::find_if(objects.begin(), objects.end(),
                                     [shape](const auto& s) { return s.get() == shape; });
        if (it == objects.end()) {
            broken << QStringLiteral("the selection holds a shape that is not in the layout");
            continue;
        }
        const auto index = it - objects.begin();
        if (shape->page() != current)
            broken << QStringLiteral("the selection holds shape #%1 of page %2 while page %3 "
                                     "is shown")
                          .arg(index)
                          .arg(shape->page())
                          .arg(current);
        if (std::find(seen.begin(), seen.end(), shape) != seen.end())
            broken << QStringLiteral("the selection holds shape #%1 twice").arg(index);
        seen.push_back(shape);
    }
    if (mWindow->isWindowModified() != mWindow->editor().isModified())
        broken << QStringLiteral("the title says %1 but the layout and rules say %2")
                      .arg(QLatin1String(mWindow->isWindowModified() ? "modified" : "not modified"),
                           QLatin1String(mWindow->editor().isModified() ? "modified"
                                                                        : "not modified"));
    // Both sides go through writtenRules, so the rules on disk and those in memory are compared in
    // the same written form rather than as raw files.
    if (!mWindow->editor().rulesModified()) {
        RuleSet onDisk;
        onDisk.setLogSink(nullLogSink());
        onDisk.loadRules((mFolder / "rules.xml").string().c_str());
        if (writtenRules(onDisk, mFolder / "rules-saved.xml") != rulesBytes())
            broken << QStringLiteral("the rules say not modified but differ from rules.xml");
    }
    // An unreadable saved file is reported as its own failure, before any byte comparison.
    if (!doc->isModified()) {
        std::string why;
        const std::vector<uint8_t> saved = savedBytes(&why);
        const std::vector<uint8_t> now = layoutBytes();
        if (saved.empty())
            broken << QStringLiteral("the saved layout cannot be read: %1")
                          .arg(QString::fromStdString(why));
        else if (saved != now)
            broken << QStringLiteral("the layout says not modified but differs from its saved "
                                     "file (%1)")
                          .arg(differenceText(now, saved));
    }
    return broken.join(QStringLiteral("; ")).toStdString();
}

// *undone is set true only when a layout is open and Undo is enabled; otherwise nothing is checked
// and an empty string is returned. Undo goes through the key and Redo through the action, so both
// paths are exercised.
std::string EditorUnderTest::checkUndoRedo(bool* undone) {
    if (undone)
        *undone = false;
    LayoutDocument* doc = layout();
    QAction* undo = mWindow->action(cmd::EditUndo);
    if (!doc || !undo->isEnabled())
        return {};
    if (undone)
        *undone = true;
    const std::string before = editedState();
    const bool modifiedBefore = mWindow->editor().isModified();
    key(Qt::Key_Z, Qt::ControlModifier);
    // Each step is checked against checkState before states are compared, so an inconsistent state
    // is reported first.
    if (std::string state = checkState(); !state.empty())
        return "after Ctrl+Z: " + state;
    const std::string between = editedState();
    if (between == before)
        return "Ctrl+Z changed nothing although Undo was enabled";
    if (!mWindow->action(cmd::EditRedo)->isEnabled())
        return "after Ctrl+Z, Redo is not enabled";
    command(cmd::EditRedo);
    if (std::string state = checkState(); !state.empty())
        return "after Ctrl+Z and Redo: " + state;
    const std::string after = editedState();
    if (after != before)
        return "Ctrl+Z then Redo gives another layout, other rules or other hidden shapes than "
               "before (" +
               differenceText(std::vector<uint8_t>(after.begin(), after.end()),
                              std::vector<uint8_t>(before.begin(), before.end()))
                   .toStdString() +
               ")";
    // Redo must also bring back the modified flag that held before the undo.
    if (mWindow->editor().isModified() != modifiedBefore)
        return std::string("Ctrl+Z then Redo leaves the layout ") +
               (modifiedBefore ? "not modified" : "modified") + " where it was " +
               (modifiedBefore ? "modified" : "not modified");
    return {};
}

// Gives the text QKeySequence builds for the key and modifiers, used in burst records.
QString keyName(int key, Qt::KeyboardModifiers mods) {
    return QKeySequence(QKeyCombination(mods, Qt::Key(key))).toString();
}

// ---------------------------------------------------------------------------
// RandomUser

namespace {

// The order must match kKindNames and the weights in runAction, which index by these values;
// KindCount sizes both tables and the counters.
enum Kind {
    KindClick,
    KindDrag,
    KindDragWithKey,
    KindDoubleClick,
    KindKey,
    KindTool,
    KindRule,
    KindRedoButton,
    KindZoomFit,
    KindWheel,
    KindPan,
    KindCount
};

const char* const kKindNames[KindCount] = {
    "click",
    "drag",
    "drag with a key",
    "double click",
    "key",
    "tool change",
    "rule double click",
    "Redo button",
    "zoom to fit",
    "wheel",
    "pan",
};

// One entry of the key menu; its weight is its share of the 52 total across all entries.
struct KeyChoice {
    int key;
    Qt::KeyboardModifiers mods;
    int weight;
};

const std::vector<KeyChoice>& keyChoices() {
    // Ctrl+Z has the largest weight, 7 of 52, so undo is the most common key.
    static const std::vector<KeyChoice> keys = {
        {Qt::Key_Z, Qt::ControlModifier, 7},
        {Qt::Key_Y, Qt::ControlModifier, 2},
        {Qt::Key_Escape, Qt::NoModifier, 4},
        {Qt::Key_Delete, Qt::NoModifier, 4},
        {Qt::Key_X, Qt::ControlModifier, 2},
        {Qt::Key_C, Qt::ControlModifier, 3},
        {Qt::Key_V, Qt::ControlModifier, 4},
        {Qt::Key_A, Qt::ControlModifier, 3},
        {Qt::Key_Left, Qt::NoModifier, 2},
        {Qt::Key_Right, Qt::NoModifier, 2},
        {Qt::Key_Up, Qt::NoModifier, 2},
        {Qt::Key_Down, Qt::NoModifier, 2},
        {Qt::Key_PageDown, Qt::ControlModifier, 2},
        {Qt::Key_PageUp, Qt::ControlModifier, 2},
        {Qt::Key_PageDown, Qt::NoModifier, 1},
        {Qt::Key_PageUp, Qt::NoModifier, 1},
        {Qt::Key_N, Qt::ControlModifier, 1},
        {Qt::Key_O, Qt::ControlModifier, 1},
        {Qt::Key_S, Qt::ControlModifier, 1},
        {Qt::Key_Return, Qt::AltModifier, 1},
        {Qt::Key_G, Qt::NoModifier, 1},
        {Qt::Key_Equal, Qt::ControlModifier, 1},
        {Qt::Key_Minus, Qt::ControlModifier, 1},
        {Qt::Key_0, Qt::ControlModifier, 1},
        {Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier, 1},
    };
    return keys;
}

// One entry of the tool menu, with the name stateLine shows; the weights add up to 30.
struct ToolChoice {
    int command;
    const char* name;
    int weight;
};

const std::vector<ToolChoice>& toolChoices() {
    static const std::vector<ToolChoice> tools = {
        {cmd::EditSelect, "Select", 8},
        {cmd::DrawLine, "Line", 2},
        {cmd::DrawRect, "Rectangle", 2},
        {cmd::DrawRoundRect, "Round Rectangle", 2},
        {cmd::DrawEllipse, "Ellipse", 2},
        {cmd::DrawPolygon, "Polygon", 2},
        {cmd::DrawArrow, "Arrow", 2},
        {cmd::DrawText, "Text", 2},
        {cmd::DrawScribble, "Scribble", 2},
        {cmd::DrawCurve, "Curve", 2},
        {cmd::DrawClosedCurve, "Closed curve", 2},
        {cmd::ViewZoomIn, "Zoom in", 1},
        {cmd::ViewZoomOut, "Zoom out", 1},
    };
    return tools;
}

QString pointText(QPoint p) {
    return QStringLiteral("(%1,%2)").arg(p.x()).arg(p.y());
}

} // namespace

// The dialog and text dice get their own seeds derived from the run seed, so answering a dialog
// draws from those and leaves the action dice's sequence alone. Unhooked dialogs are accepted on
// 30 percent of draws and text dialogs on 80 percent.
RandomUser::RandomUser(EditorUnderTest& editor, uint32_t seed)
    : mEditor(editor), mSeed(seed), mDice(seed), mDialogDice(seed ^ 0x5bd1e995u),
      mTextDice(seed ^ 0x9e3779b9u), mKindCounts(KindCount, 0) {
    mEditor.setDialogAnswers(&mDialogDice, 30);
    mEditor.setTextAnswers(&mTextDice, 80);
}

// Lists how often each kind ran, in enum order, for instance "12 click, 9 drag, ...".
QString RandomUser::mixSummary() const {
    QStringList parts;
    for (int k = 0; k < KindCount; ++k)
        parts << QStringLiteral("%1 %2").arg(mKindCounts[size_t(k)]).arg(kKindNames[k]);
    return parts.join(QStringLiteral(", "));
}

// When several tool actions are checked, the last one in toolChoices wins; "none" means no listed
// tool is checked.
QString RandomUser::stateLine() {
    LayoutDocument* doc = mEditor.layout();
    QString tool = QStringLiteral("none");
    for (const ToolChoice& t : toolChoices()) {
        if (QAction* a = mEditor.window().action(t.command); a && a->isChecked())
            tool = QString::fromLatin1(t.name);
    }
    if (!doc)
        return QStringLiteral("no layout");
    return QStringLiteral("tool %1, page %2/%3, %4 shapes, %5 selected, %6")
        .arg(tool)
        .arg(doc->currentPage())
        .arg(doc->pageCount())
        .arg(doc->objectCount())
        .arg(mEditor.view().selection().size())
        .arg(doc->isModified() ? "modified" : "not modified");
}

// Rewrites the crash buffer with the whole burst on each call, so a crash during an action still
// shows that action as the last line.
void RandomUser::note(const QString& line) {
    mBurst << line;
    setCrashContext(QStringLiteral("seed %1, burst %2\n  %3")
                        .arg(mSeed)
                        .arg(mBursts)
                        .arg(mBurst.join(QStringLiteral("\n  "))));
}

// Keeps a small margin from the viewport's edges.
QPoint RandomUser::randomPoint() {
    const QRect r = mEditor.view().viewport()->rect();
    return QPoint(mDice.between(2, r.width() - 3), mDice.between(2, r.height() - 3));
}

// A draw of 0 to 3 gives a random point, 4 to 6 a point inside a random shape's box on the current
// page, and 7 to 9 a point within 2 pixels of a handle of a selected shape. Each falls back to the
// random point when it has nothing to aim at, and the result is clamped into the inner area.
QPoint RandomUser::pickPoint() {
    LayoutView& view = mEditor.view();
    LayoutDocument* doc = mEditor.layout();
    const QRect area = view.viewport()->rect().adjusted(2, 2, -3, -3);
    const int how = mDice.below(10);
    QPoint p = randomPoint();
    if (doc && how >= 4 && how <= 6) {
        std::vector<const LayoutShape*> onPage;
        for (const auto& s : doc->objects())
            if (s->page() == doc->currentPage())
                onPage.push_back(s.get());
        if (!onPage.empty()) {
            const LayoutShape* s = onPage[size_t(mDice.below(int(onPage.size())))];
            const QRect box = view.mapping().toDevice(s->position()).normalized();
            p = QPoint(mDice.between(box.left(), box.right()),
                       mDice.between(box.top(), box.bottom()));
        }
    } else if (how >= 7) {
        const auto& selection = view.selection();
        if (!selection.empty()) {
            const LayoutShape* s = selection[size_t(mDice.below(int(selection.size())))];
            // The selection may hold a shape that has gone; only handles of
            // shapes still in the layout are aimed at.
            const bool alive = doc && std::any_of(doc->objects().begin(), doc->objects().end(),
                                                  [s](const auto& o) { return o.get() == s; });
            if (alive && s->handleCount() > 0) {
                // Handles are numbered from 1. The half-pixel offset aims at the middle of the
                // handle's cell before mapping to the device.
                const QPoint h = s->handle(mDice.between(1, s->handleCount()));
                p = view.mapping().toDevice(QPointF(h.x() + 0.5, h.y() + 0.5)).toPoint() +
                    QPoint(mDice.between(-2, 2), mDice.between(-2, 2));
            }
        }
    }
    return QPoint(std::clamp(p.x(), area.left(), area.right()),
                  std::clamp(p.y(), area.top(), area.bottom()));
}

// Select is chosen 8 times in 30, so drawing tools are often left again soon.
void RandomUser::chooseTool() {
    const auto& tools = toolChoices();
    std::vector<int> weights;
    for (const ToolChoice& t : tools)
        weights.push_back(t.weight);
    const ToolChoice& t = tools[size_t(mDice.weighted(weights))];
    note(QStringLiteral("tool %1").arg(t.name));
    mEditor.command(t.command);
}

// midDrag only indents the record. Ctrl+O and Ctrl+N queue a file name first or leave the dialog
// to be cancelled, and arrow keys may repeat up to four times.
void RandomUser::sendKey(bool midDrag) {
    const auto& keys = keyChoices();
    std::vector<int> weights;
    for (const KeyChoice& k : keys)
        weights.push_back(k.weight);
    const KeyChoice& k = keys[size_t(mDice.weighted(weights))];
    QString name = keyName(k.key, k.mods);
    AnsweringPrompts& prompts = mEditor.prompts();
    int repeat = 1;
    if (k.key == Qt::Key_O && k.mods == Qt::ControlModifier) {
        // Open Layout: the file dialog is mostly cancelled; otherwise the
        // saved layout is opened again and the save prompt, when it comes,
        // gets Yes, No or Cancel.
        if (mDice.chance(30)) {
            // Reopens whatever file the editor last used, which may be a newer save than the
            // sample.
            prompts.nextOpen = QString::fromStdString(mEditor.window().editor().layoutPath());
            const int answer = mDice.below(3);
            prompts.saveAnswer = answer == 0   ? UserPrompts::Answer::Yes
                                 : answer == 1 ? UserPrompts::Answer::No
                                               : UserPrompts::Answer::Cancel;
            name += QStringLiteral(" (open the saved layout, save prompt %1)")
                        .arg(answer == 0   ? "Yes"
                             : answer == 1 ? "No"
                                           : "Cancel");
        } else {
            name += QStringLiteral(" (file dialog cancelled)");
        }
    } else if (k.key == Qt::Key_N && k.mods == Qt::ControlModifier) {
        // Import Map: the file dialog or the Import Settings after it is
        // cancelled.
        if (mDice.chance(50)) {
            prompts.nextImport = QString::fromStdString(mEditor.demPath());
            name += QStringLiteral(" (map chosen, Import Settings cancelled)");
        } else {
            name += QStringLiteral(" (file dialog cancelled)");
        }
    } else if (k.key >= Qt::Key_Left && k.key <= Qt::Key_Down) {
        repeat = mDice.between(1, 4);
        if (repeat > 1)
            name += QStringLiteral(" x%1").arg(repeat);
    }
    const int dialogsBefore = int(mEditor.dialogLog().size());
    note((midDrag ? QStringLiteral("    key ") : QStringLiteral("key ")) + name);
    for (int i = 0; i < repeat; ++i)
        mEditor.key(k.key, k.mods);
    // Queued file names are cleared so a dialog opened by a later action is cancelled rather than
    // getting a stale answer.
    prompts.nextOpen.clear();
    prompts.nextImport.clear();
    // Copies the dialog answers logged since the key into the burst, indented beneath it.
    for (int i = dialogsBefore; i < mEditor.dialogLog().size(); ++i)
        note(QStringLiteral("      (%1)").arg(mEditor.dialogLog().at(i)));
}

// Picks a Ctrl zoom 70 percent of the time, a sign of either direction, and a full notch of 120 or
// a partial 40. Inside a drag it is not counted, since the drag is counted already.
void RandomUser::turnWheel(bool midDrag) {
    const QPoint p = pickPoint();
    const bool zoom = mDice.chance(70);
    const int delta = (mDice.chance(50) ? 1 : -1) * (mDice.chance(70) ? 120 : 40);
    if (!midDrag)
        ++mKindCounts[KindWheel];
    note(
        QStringLiteral("%1%2 %3 at %4")
            .arg(QLatin1String(midDrag ? "    " : ""), QLatin1String(zoom ? "Ctrl+wheel" : "wheel"))
            .arg(delta)
            .arg(pointText(p)));
    mEditor.wheel(p, delta, zoom ? Qt::ControlModifier : Qt::NoModifier);
}

// Moves by up to 120 pixels on each axis. Inside a drag only the middle button is used and the
// left button stays held.
void RandomUser::panView(bool midDrag) {
    const QPoint from = pickPoint();
    const QPoint to = from + QPoint(mDice.between(-120, 120), mDice.between(-120, 120));
    // Space+drag needs the left button, which a drag under way holds.
    const bool space = !midDrag && mDice.chance(40);
    if (!midDrag)
        ++mKindCounts[KindPan];
    note(QStringLiteral("%1%2 %3 to %4")
             .arg(QLatin1String(midDrag ? "    " : ""),
                  QLatin1String(space ? "Space+drag" : "middle drag"), pointText(from),
                  pointText(to)));
    mEditor.pan(from, to, space, midDrag ? Qt::LeftButton : Qt::NoButton);
}

// Ends either at another picked point or at a random offset of up to 150 pixels, clamped into the
// view.
void RandomUser::drag() {
    const QPoint from = pickPoint();
    QPoint to = mDice.chance(50)
                    ? pickPoint()
                    : from + QPoint(mDice.between(-150, 150), mDice.between(-150, 150));
    const QRect area = mEditor.view().viewport()->rect().adjusted(2, 2, -3, -3);
    to = QPoint(std::clamp(to.x(), area.left(), area.right()),
                std::clamp(to.y(), area.top(), area.bottom()));
    const int moves = mDice.between(2, 7);
    const bool withKey = mDice.chance(35);
    // The interruption falls after move 1 at the earliest and never after the last move, so the
    // key, wheel or pan always comes while the button is down and before the final position.
    const int keyAfter = withKey ? mDice.between(1, moves - 1) : -1;
    const Qt::KeyboardModifiers mods =
        mDice.chance(15) ? Qt::ShiftModifier : Qt::KeyboardModifiers(Qt::NoModifier);
    ++mKindCounts[withKey ? KindDragWithKey : KindDrag];
    note(QStringLiteral("drag%1: press %2")
             .arg(QLatin1String(mods != Qt::NoModifier ? " with Shift" : ""), pointText(from)));
    mEditor.press(from, mods);
    for (int i = 1; i <= moves; ++i) {
        // Moves along the straight line in equal steps, with up to 4 pixels of jitter except on
        // the last step, which lands exactly on the target. From (100,100) to (160,40) in 3 moves,
        // step 1 aims at (120,80).
        QPoint p = from + (to - from) * i / moves;
        if (i < moves)
            p += QPoint(mDice.between(-4, 4), mDice.between(-4, 4));
        note(QStringLiteral("    move %1").arg(pointText(p)));
        mEditor.moveHeld(p, mods);
        if (i == keyAfter) {
            // Mostly a key; sometimes the view zooms or pans instead.
            const int what = mDice.below(10);
            if (what < 7)
                sendKey(true);
            else if (what < 9)
                turnWheel(true);
            else
                panView(true);
        }
    }
    note(QStringLiteral("    release %1").arg(pointText(to)));
    mEditor.release(to, mods);
}

void RandomUser::runAction() {
    // These 11 weights add up to 99, one per kind in enum order. The 8 drawn for drag with a key
    // are folded into drag, which therefore gets 22.
    static const std::vector<int> weights = {18, 14, 8, 8, 25, 10, 4, 3, 1, 4, 4};
    int kind = mDice.weighted(weights);
    // The drag picks for itself whether a key comes in its middle.
    if (kind == KindDragWithKey)
        kind = KindDrag;
    // Marks where this action's dialog answers start in the log, so they can be appended to the
    // burst afterwards.
    const int dialogsBefore = int(mEditor.dialogLog().size());
    switch (kind) {
    case KindClick: {
        const QPoint p = pickPoint();
        const bool shift = mDice.chance(15);
        ++mKindCounts[KindClick];
        note(QStringLiteral("click%1 %2")
                 .arg(QLatin1String(shift ? " with Shift" : ""), pointText(p)));
        mEditor.click(p, shift ? Qt::ShiftModifier : Qt::NoModifier);
        break;
    }
    case KindDrag:
        drag();
        break;
    case KindDoubleClick: {
        const QPoint p = pickPoint();
        ++mKindCounts[KindDoubleClick];
        note(QStringLiteral("double click %1").arg(pointText(p)));
        mEditor.doubleClick(p);
        break;
    }
    // Returns early because sendKey already records the dialogs it caused.
    case KindKey:
        ++mKindCounts[KindKey];
        sendKey(false);
        return;
    case KindTool:
        ++mKindCounts[KindTool];
        chooseTool();
        break;
    case KindRule: {
        // With an empty rule tree the action is dropped entirely, neither counted nor recorded.
        const int rows = mEditor.ruleRows();
        if (rows == 0)
            return;
        const int row = mDice.below(rows);
        ++mKindCounts[KindRule];
        note(QStringLiteral("double click rule row %1").arg(row));
        mEditor.doubleClickRule(row);
        break;
    }
    case KindRedoButton:
        ++mKindCounts[KindRedoButton];
        note(QStringLiteral("Redo button"));
        mEditor.command(cmd::EditRedo);
        break;
    case KindZoomFit:
        ++mKindCounts[KindZoomFit];
        note(QStringLiteral("Zoom to fit button"));
        mEditor.command(cmd::ViewZoomFit);
        break;
    case KindWheel:
        turnWheel(false);
        break;
    case KindPan:
        panView(false);
        break;
    default:
        break;
    }
    for (int i = dialogsBefore; i < mEditor.dialogLog().size(); ++i)
        note(QStringLiteral("      (%1)").arg(mEditor.dialogLog().at(i)));
}

// A burst is 3 to 10 actions. The record restarts with a state line, so crash reports and failures
// show only the current burst.
void RandomUser::runBurst() {
    mBurst.clear();
    ++mBursts;
    note(QStringLiteral("[start: %1]").arg(stateLine()));
    const int count = mDice.between(3, 10);
    for (int i = 0; i < count; ++i) {
        runAction();
        ++mActions;
    }
}

// A maxBursts or minutes of zero or less lifts that limit; with both lifted, it runs until a check
// fails. Returns an empty string when all bursts pass, otherwise the report of the first failing
// burst.
std::string RandomUser::run(int maxBursts, double minutes) {
    QElapsedTimer clock;
    clock.start();
    while ((maxBursts <= 0 || mBursts < maxBursts) &&
           (minutes <= 0 || clock.elapsed() < qint64(minutes * 60000))) {
        runBurst();
        // A polygon or curve may be half drawn: its shape is in the layout
        // before it is a step of the history. Any command ends it, as it
        // ends a drag; Grid Lines on and off changes nothing else.
        note(QStringLiteral("[check: G, G to end a shape in progress]"));
        // Toggling twice leaves the grid as it was while ending any shape still being drawn.
        mEditor.command(cmd::ViewGrid);
        mEditor.command(cmd::ViewGrid);
        std::string broken = mEditor.checkState();
        if (broken.empty()) {
            note(QStringLiteral("[check: Ctrl+Z then Redo]"));
            // Undo and redo are only tested on a state that passed checkState, so a failure always
            // names its first cause.
            broken = mEditor.checkUndoRedo();
        }
        if (broken.empty())
            continue;
        // The report includes the burst's actions, the state now, and the environment settings
        // that replay this seed up to this burst.
        QString report = QStringLiteral("Random user, seed %1, burst %2: %3\nThe burst's actions "
                                        "(view coordinates):\n  %4\nState now: %5\nRun it again "
                                        "with VEKR_RANDOM_SEEDS=%1 VEKR_RANDOM_BURSTS=%2.")
                             .arg(mSeed)
                             .arg(mBursts)
                             .arg(QString::fromStdString(broken))
                             .arg(mBurst.join(QStringLiteral("\n  ")))
                             .arg(stateLine());
        return report.toStdString();
    }
    return {};
}
