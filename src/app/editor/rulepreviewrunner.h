#pragma once

#include "app/editor/backgroundjob.h"
#include "layout/rules/rulepreview.h"

#include <QObject>
#include <QTimer>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class EditorDocument;
class HeightGrid;

/// Keeps a rule preview of the editor's open layout: while on, every change
/// reported through schedule() (a shape, a link, a rule) starts, after a
/// short quiet time, a new run of computeRulePreview as a background job of
/// its own over copies of the layout's linked shapes and the rule engine,
/// and over the document's height grid itself, shared read-only (never
/// copied: at the largest map it is gigabytes). A newer run stops an older
/// one (through its progress callback); only the newest run's result is kept
/// and announced; while it runs, what it has worked out so far is announced
/// now and then (marked incomplete). A change that leaves the input's key
/// alone (RulePreviewKey: a selection, a colour, a shape without a rule
/// moved) starts no run: the preview shown, or the run under way, already
/// answers it. The map generator and its rule engine are only read, on
/// the editor's thread, to make the copies: an export neither waits for a
/// preview nor sees anything of it. While an export runs the runner is
/// paused, so that no copy is made of what the export works on.
class RulePreviewRunner : public QObject {
    Q_OBJECT

public:
    /// The quiet time after the last change before a run starts.
    static constexpr int kDelayMs = 300;

    explicit RulePreviewRunner(EditorDocument* editor, QObject* parent = nullptr);
    /// Stops every run and waits for its thread.
    ~RulePreviewRunner() override;

    /// On: a run is scheduled. Off: running work is stopped and the preview
    /// dropped.
    void setEnabled(bool on);
    bool isEnabled() const { return mEnabled; }

    /// Something the preview shows changed: a run starts kDelayMs after the
    /// last such call (while on).
    void schedule();
    /// Starts a run at once (while on and not paused), stopping any older
    /// one, even when the preview shown answers the same input.
    void runNow();
    /// Paused: runs under way are stopped and none starts, the preview shown
    /// stays. Resumed: a run is scheduled (while on).
    void setPaused(bool paused);
    bool isPaused() const { return mPaused; }
    /// The layout or its map changed (import, open, close): the preview is
    /// dropped, runs under way are stopped, the document's grid is taken
    /// again and a run scheduled.
    void mapChanged();

    /// The newest finished preview; null while there is none.
    std::shared_ptr<const RulePreview> preview() const { return mPreview; }
    /// Whether a run is under way or waiting for its quiet time.
    bool isBusy() const;
    /// Processes events until no run is under way or waiting, at most
    /// timeoutMs; returns whether it got there.
    bool waitUntilIdle(int timeoutMs);
    /// The runs started so far.
    int runCount() const { return mRuns; }
    /// How long a run works before it shows what it has so far, and then
    /// between two such showings (kPartialIntervalMs unless set).
    void setPartialInterval(int ms) { mPartialIntervalMs = ms; }
    static constexpr int kPartialIntervalMs = 500;
    /// The land nodes on screen, x0 <= x < x1, y0 <= y < y1: the runs started
    /// from now on work out their cells first and show them before the rest.
    /// Starts no run.
    void setVisibleNodes(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
    /// The progress hook of the runs started from now on (see
    /// BackgroundJob::setProgressHook).
    void setProgressHook(BackgroundJob::ProgressHook hook) { mHook = std::move(hook); }

    /// Copies what a preview needs from the editor's open layout and map: the
    /// shapes that carry a rule (cloned in list order and re-linked by rule
    /// name, as an export re-links them), a snapshot of the rule engine, the
    /// height grid (grid when given, else the document's, shared) and the
    /// map's seed. Runs on the editor's thread.
    static RulePreviewInput snapshot(const EditorDocument& editor,
                                     std::shared_ptr<const HeightGrid> grid = nullptr);

signals:
    /// A new preview is available, or the preview was dropped.
    void previewChanged();
    /// The newest run failed (it ran out of memory, or threw): message says
    /// so. The runner has turned itself off.
    void failed(const QString& message);

private:
    /// Starts a run over a new snapshot; unless always, not when the run
    /// under way or the whole preview shown has the snapshot's key.
    void start(bool always);
    void finished(BackgroundJob* job, uint64_t generation, bool ok, const QString& message,
                  std::shared_ptr<const RulePreview> preview,
                  std::shared_ptr<const RulePreviewKey> key);
    void partialArrived(uint64_t generation, std::shared_ptr<const RulePreview> preview,
                        std::shared_ptr<const RulePreviewKey> key);
    void stopRuns();
    void stopAll();

    EditorDocument* mEditor;
    bool mEnabled = false;
    bool mPaused = false;
    QTimer mDelay;
    std::shared_ptr<const HeightGrid> mGrid;
    std::shared_ptr<const RulePreview> mPreview;
    /// The key of the input mPreview comes from, and whether mPreview is the
    /// whole of it (not a run's first part).
    std::shared_ptr<const RulePreviewKey> mPreviewKey;
    bool mPreviewComplete = false;
    /// The newest whole preview and its key, which a run takes its first
    /// shapes from.
    std::shared_ptr<const RulePreview> mWhole;
    std::shared_ptr<const RulePreviewKey> mWholeKey;
    /// The key of the newest run under way; null when none is (or it was
    /// stopped).
    std::shared_ptr<const RulePreviewKey> mRunningKey;
    int mPartialIntervalMs = kPartialIntervalMs;
    /// The cells on screen (RulePreviewInput::visibleCellX0 ...).
    std::array<int32_t, 4> mVisibleCells{0, 0, 0, 0};
    /// The runs under way, newest last; each stops when a newer one starts.
    std::vector<std::unique_ptr<BackgroundJob>> mJobs;
    /// Runs that ended, let go once their finished signal is done with.
    std::vector<std::unique_ptr<BackgroundJob>> mEnded;
    BackgroundJob::ProgressHook mHook;
    uint64_t mGeneration = 0;
    int mRuns = 0;
};
