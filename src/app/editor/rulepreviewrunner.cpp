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

#include <system_error>

RulePreviewRunner::RulePreviewRunner(EditorDocument* editor, QObject* parent)
    : QObject(parent), mEditor(editor) {
    mDelay.setSingleShot(true);
    mDelay.setInterval(kDelayMs);
    connect(&mDelay, &QTimer::timeout, this, &RulePreviewRunner::start);
}

RulePreviewRunner::~RulePreviewRunner() {
    stopAll();
}

void RulePreviewRunner::stopAll() {
    mDelay.stop();
    for (Job& job : mJobs)
        job.stop->store(true);
    for (Job& job : mJobs)
        if (job.thread.joinable())
            job.thread.join();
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
    if (mPreview) {
        mPreview.reset();
        emit previewChanged();
    }
}

void RulePreviewRunner::schedule() {
    if (mEnabled)
        mDelay.start();
}

void RulePreviewRunner::runNow() {
    if (mEnabled)
        start();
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
    for (Job& job : mJobs)
        job.stop->store(true);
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

void RulePreviewRunner::start() {
    mDelay.stop();
    if (!mEnabled || !mEditor)
        return;
    // A newer run makes every older one pointless.
    for (Job& job : mJobs)
        job.stop->store(true);
    const uint64_t generation = ++mGeneration;
    // Without a grid there is no map yet (or an import is still
    // filling the map generator on its own thread): nothing to run on.
    auto input =
        std::make_shared<RulePreviewInput>(mGrid ? snapshot(*mEditor, mGrid) : RulePreviewInput());
    if (!input->grid || !input->rules) {
        if (mPreview) {
            mPreview.reset();
            emit previewChanged();
        }
        return;
    }
    auto stop = std::make_shared<std::atomic<bool>>(false);
    Job job;
    job.stop = stop;
    job.generation = generation;
    try {
        job.thread = std::thread([this, input, stop, generation] {
            const ProgressCallback progress = [stop](std::string_view, int64_t, int64_t) {
                return !stop->load(std::memory_order_relaxed);
            };
            auto preview =
                std::make_shared<const RulePreview>(computeRulePreview(*input, progress));
            // Back on the editor's thread; dropped when the runner is gone
            // (it joins this thread first, so it cannot be gone yet).
            QMetaObject::invokeMethod(
                this, [this, generation, preview] { finished(generation, preview); },
                Qt::QueuedConnection);
        });
    } catch (const std::system_error&) {
        return; // no thread to be had: no preview this time
    }
    ++mRuns;
    mJobs.push_back(std::move(job));
}

void RulePreviewRunner::reap(uint64_t generation) {
    for (auto it = mJobs.begin(); it != mJobs.end(); ++it) {
        if (it->generation != generation)
            continue;
        if (it->thread.joinable())
            it->thread.join();
        mJobs.erase(it);
        return;
    }
}

void RulePreviewRunner::finished(uint64_t generation, std::shared_ptr<const RulePreview> preview) {
    reap(generation);
    if (generation != mGeneration || !mEnabled || !preview || preview->cancelled)
        return;
    mPreview = std::move(preview);
    emit previewChanged();
}
