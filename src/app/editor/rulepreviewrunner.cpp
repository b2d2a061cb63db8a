#include "app/editor/rulepreviewrunner.h"

#include "app/editor/editordocument.h"
#include "generator/mapgenerator.h"
#include "heightgrid/heightgrid.h"
#include "layout/model/layoutdocument.h"
#include "layout/model/layoutshape.h"
#include "layout/rules/rulelinker.h"
#include "rules/ruleset.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <algorithm>

RulePreviewRunner::RulePreviewRunner(EditorDocument* editor, QObject* parent)
    : QObject(parent), mEditor(editor) {
    mDelay.setSingleShot(true);
    mDelay.setInterval(kDelayMs);
    connect(&mDelay, &QTimer::timeout, this, [this] { start(false); });
}

RulePreviewRunner::~RulePreviewRunner() {
    stopAll();
    mEnded.clear();
}

void RulePreviewRunner::stopRuns() {
    mRunningKey.reset();
    for (const auto& job : mJobs)
        job->cancel();
}

void RulePreviewRunner::stopAll() {
    mDelay.stop();
    mRunningKey.reset();
    // Each run is cancelled and waited for as it goes.
    mJobs.clear();
}

void RulePreviewRunner::setEnabled(bool on) {
    if (on == mEnabled)
        return;
    mEnabled = on;
    if (on) {
        mapChanged();
        return;
    }
    ++mGeneration; // whatever still arrives is stale
    stopAll();
    mGrid.reset();
    mPreviewKey.reset();
    mWhole.reset();
    mWholeKey.reset();
    if (mPreview) {
        mPreview.reset();
        emit previewChanged();
    }
}

void RulePreviewRunner::setPaused(bool paused) {
    if (paused == mPaused)
        return;
    mPaused = paused;
    if (paused) {
        // What the runs under way work out is dropped; the preview shown
        // stays until a run after the pause replaces it.
        mDelay.stop();
        ++mGeneration;
        stopRuns();
        return;
    }
    schedule();
}

void RulePreviewRunner::schedule() {
    if (mEnabled && !mPaused)
        mDelay.start();
}

void RulePreviewRunner::runNow() {
    if (mEnabled && !mPaused)
        start(true);
}

void RulePreviewRunner::mapChanged() {
    if (!mEnabled)
        return;
    // Runs read the document's own grid, shared rather than copied: the
    // document hands out a pointer that keeps the grid, and the map generator
    // it belongs to, alive after an import or open has replaced them. Taken
    // here, on the editor's thread, once the new map is announced; while an
    // import is still filling a fresh map generator there is no grid yet.
    mGrid = mEditor ? mEditor->sharedHeightGrid() : nullptr;
    // What was shown, and what the runs under way work out, belongs to the
    // layout or map before; stopping them gives their grid back early.
    ++mGeneration;
    stopRuns();
    mPreviewKey.reset();
    mWhole.reset();
    mWholeKey.reset();
    if (mPreview) {
        mPreview.reset();
        emit previewChanged();
    }
    schedule();
}

bool RulePreviewRunner::isBusy() const {
    return mDelay.isActive() || !mJobs.empty();
}

bool RulePreviewRunner::waitUntilIdle(int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (isBusy() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return !isBusy();
}

RulePreviewInput RulePreviewRunner::snapshot(const EditorDocument& editor,
                                             std::shared_ptr<const HeightGrid> grid) {
    RulePreviewInput input;
    MapGenerator* map = editor.map();
    const LayoutDocument* layout = editor.layout();
    if (!map || !layout || !map->rules())
        return input;
    if (!grid)
        grid = editor.sharedHeightGrid();
    if (!grid)
        return input;
    input.grid = std::move(grid);
    input.nodeCountX = input.grid->columns();
    input.nodeCountY = input.grid->rows();
    input.rules = map->rules()->snapshot();
    input.pageWidth = layout->pageWidth();
    input.pageHeight = layout->pageHeight();
    input.seed = map->seed();
    input.limitSlopes = map->limitsSlopes();
    std::vector<LayoutShape*> linked;
    for (const auto& shape : layout->objects()) {
        if (shape->ruleIndex() <= 0)
            continue;
        input.shapes.push_back(shape->clone());
        linked.push_back(input.shapes.back().get());
    }
    // The export re-links every shape by its rule's name before it applies
    // the rules; so do the copies.
    RuleLinker::relinkByName(linked, *input.rules);
    return input;
}

void RulePreviewRunner::start(bool always) {
    mDelay.stop();
    if (!mEnabled || !mEditor || mPaused)
        return;
    mEnded.clear();
    // Without a grid there is no map yet (or an import is still
    // filling the map generator on its own thread): nothing to run on.
    auto input =
        std::make_shared<RulePreviewInput>(mGrid ? snapshot(*mEditor, mGrid) : RulePreviewInput());
    if (!input->grid || !input->rules) {
        ++mGeneration;
        stopRuns();
        mPreviewKey.reset();
        mWhole.reset();
        mWholeKey.reset();
        if (mPreview) {
            mPreview.reset();
            emit previewChanged();
        }
        return;
    }
    auto key = std::make_shared<const RulePreviewKey>(rulePreviewKey(*input));
    // The land shaped for the preview shown (whole or a part: the land comes
    // first) serves again when the terrain has not changed.
    if (mPreview) {
        input->reuseLand = mPreview->land;
        input->reuseLandKey = mPreview->landKey;
    }
    // The shapes before the first one changed are taken over from the last
    // whole preview (parts of a later run may be shown over it).
    if (mWhole) {
        input->earlier = mWhole;
        input->earlierKey = mWholeKey;
    }
    input->visibleCellX0 = mVisibleCells[0];
    input->visibleCellY0 = mVisibleCells[1];
    input->visibleCellX1 = mVisibleCells[2];
    input->visibleCellY1 = mVisibleCells[3];
    // The run under way works this out already: it goes on.
    if (!always && mRunningKey && *mRunningKey == *key)
        return;
    // A newer run makes every older one pointless.
    stopRuns();
    const uint64_t generation = ++mGeneration;
    // The last whole preview answers it already (a selection, a colour, an
    // undo back to it): nothing to run; it is shown again if parts of a
    // later run were shown over it.
    if (!always && mWhole && mWholeKey && *mWholeKey == *key) {
        if (mPreview != mWhole) {
            mPreview = mWhole;
            mPreviewKey = mWholeKey;
            mPreviewComplete = true;
            emit previewChanged();
        }
        return;
    }
    mRunningKey = key;
    // Written by the run's thread, read here once the run has finished.
    auto result = std::make_shared<std::shared_ptr<const RulePreview>>();
    auto job = std::make_unique<BackgroundJob>();
    job->setProgressHook(mHook);
    BackgroundJob* run = job.get();
    connect(run, &BackgroundJob::finished, this,
            [this, run, generation, result, key](bool ok, const QString& message) {
                finished(run, generation, ok, message, *result, key);
            });
    // What the run has so far comes over to the editor's thread; it is
    // dropped there when a newer run has started meanwhile.
    auto partial = [this, generation, key](std::shared_ptr<const RulePreview> soFar) {
        QMetaObject::invokeMethod(
            this, [this, generation, key, soFar] { partialArrived(generation, soFar, key); },
            Qt::QueuedConnection);
    };
    const int interval = mPartialIntervalMs;
    run->start(QStringLiteral("Working out the rule preview"),
               [input, result, partial, interval](const ProgressCallback& progress, std::string&) {
                   auto preview = std::make_shared<const RulePreview>(
                       computeRulePreview(*input, progress, partial, interval));
                   const bool complete = !preview->cancelled;
                   *result = std::move(preview);
                   return complete;
               });
    ++mRuns;
    mJobs.push_back(std::move(job));
}

void RulePreviewRunner::setVisibleNodes(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    // Every cell that holds a node on screen, whole.
    auto down = [](int32_t v) { return v >= 0 ? v / 64 : -((63 - v) / 64); };
    mVisibleCells = {down(x0), down(y0), down(x1 + 63), down(y1 + 63)};
}

void RulePreviewRunner::partialArrived(uint64_t generation,
                                       std::shared_ptr<const RulePreview> preview,
                                       std::shared_ptr<const RulePreviewKey> key) {
    if (generation != mGeneration || !mEnabled || !preview)
        return;
    // The run's whole result is shown already.
    if (mPreviewComplete && mPreviewKey == key)
        return;
    mPreview = std::move(preview);
    mPreviewKey = std::move(key);
    mPreviewComplete = false;
    emit previewChanged();
}

void RulePreviewRunner::finished(BackgroundJob* job, uint64_t generation, bool ok,
                                 const QString& message, std::shared_ptr<const RulePreview> preview,
                                 std::shared_ptr<const RulePreviewKey> key) {
    // The run is let go later: this is its own signal.
    const auto it = std::find_if(mJobs.begin(), mJobs.end(),
                                 [job](const auto& held) { return held.get() == job; });
    if (it != mJobs.end()) {
        mEnded.push_back(std::move(*it));
        mJobs.erase(it);
    }
    if (generation != mGeneration || !mEnabled)
        return;
    mRunningKey.reset();
    if (job->threw()) {
        // Another run would fail the same way: the preview goes off.
        setEnabled(false);
        emit failed(message);
        return;
    }
    if (!ok || !preview || preview->cancelled)
        return;
    mPreview = std::move(preview);
    mPreviewKey = std::move(key);
    mPreviewComplete = true;
    mWhole = mPreview;
    mWholeKey = mPreviewKey;
    emit previewChanged();
}
