#include "app/editor/backgroundjob.h"

#include <QMetaObject>

#include <algorithm>
#include <iterator>
#include <new>
#include <stdexcept>
#include <system_error>

/// What the job's thread and the holder share of one job. The thread writes
/// the outcome before it posts the end; the holder reads it after joining.
struct BackgroundJob::Run {
    Work work;
    ProgressHook hook;
    std::atomic<bool> stop{false};
    bool ok = false;
    bool threw = false;
    bool outOfMemory = false;
    std::string message;
    // The last report passed on; the job's thread only.
    int lastPermille = -2;
    std::string lastStage;
};

BackgroundJob::BackgroundJob(QObject* parent) : QObject(parent) {}

BackgroundJob::~BackgroundJob() {
    cancel();
    // What the thread still posts is dropped with this object.
    if (mThread.joinable())
        mThread.join();
}

QString BackgroundJob::outOfMemoryText(const QString& label) {
    const QString phrase = label.left(1).toLower() + label.mid(1);
    return QStringLiteral("Out of memory while %1; the layout is unchanged.").arg(phrase);
}

QString BackgroundJob::stageText(const QString& stage) {
    // The import's stages in the order they run, then the export's.
    static const char* const importStages[][2] = {{"load", "reading the file"},
                                                  {"fill", "filling voids"},
                                                  {"smooth", "smoothing"},
                                                  {"scale", "scaling the heights"},
                                                  {"resample", "resampling onto land nodes"},
                                                  {"slope limit", "easing steep slopes"},
                                                  {"preview", "drawing the map picture"}};
    const int count = int(std::size(importStages));
    for (int k = 0; k < count; ++k)
        if (stage == QLatin1String(importStages[k][0]))
            return QStringLiteral("%1 (step %2 of %3)")
                .arg(QLatin1String(importStages[k][1]))
                .arg(k + 1)
                .arg(count);
    if (stage == QLatin1String("masters"))
        return QStringLiteral("reading the masters' land");
    if (stage == QLatin1String("rules"))
        return QStringLiteral("applying the rules");
    if (stage == QLatin1String("export"))
        return QStringLiteral("writing the plug-in");
    return stage;
}

bool BackgroundJob::start(const QString& label, Work work) {
    if (mRun)
        return false;
    if (mThread.joinable())
        mThread.join();
    auto run = std::make_shared<Run>();
    run->work = std::move(work);
    run->hook = mHook;
    mRun = run;
    mLabel = label;
    mCancelled.store(false);
    mThrew = false;
    auto body = [this, run] {
        const ProgressCallback report = [this, run](std::string_view stage, int64_t done,
                                                    int64_t total) {
            if (run->hook)
                run->hook(stage);
            const int permille =
                total > 0 ? int(std::clamp<int64_t>(done * 1000 / total, 0, 1000)) : -1;
            // Work reports far more often than a dialog can show; only
            // changes travel to the holder's thread.
            if (permille != run->lastPermille || stage != run->lastStage) {
                run->lastPermille = permille;
                run->lastStage.assign(stage);
                const QString name = QString::fromUtf8(stage.data(), qsizetype(stage.size()));
                QMetaObject::invokeMethod(
                    this,
                    [this, run, permille, name] {
                        if (run == mRun)
                            emit progress(permille, name);
                    },
                    Qt::QueuedConnection);
            }
            return !run->stop.load(std::memory_order_relaxed);
        };
        try {
            run->ok = run->work(report, run->message);
        } catch (const std::bad_alloc&) {
            run->threw = true;
            run->outOfMemory = true;
        } catch (const std::exception& error) {
            run->threw = true;
            try {
                run->message = error.what();
            } catch (const std::bad_alloc&) {
                run->outOfMemory = true;
            }
        } catch (...) {
            run->threw = true;
        }
        // What the work holds (copies, shared grids) goes here, not with
        // the holder's next job.
        run->work = nullptr;
        QMetaObject::invokeMethod(
            this, [this, run] { deliver(run); }, Qt::QueuedConnection);
    };
    try {
        mThread = std::thread(std::move(body));
    } catch (const std::system_error& error) {
        run->message = std::string("no thread could be started: ") + error.what();
        QMetaObject::invokeMethod(
            this, [this, run] { deliver(run); }, Qt::QueuedConnection);
    }
    return true;
}

void BackgroundJob::cancel() {
    if (!mRun)
        return;
    mRun->stop.store(true);
    mCancelled.store(true);
}

void BackgroundJob::wait() {
    if (!mRun)
        return;
    if (mThread.joinable())
        mThread.join();
    deliver(mRun);
}

void BackgroundJob::deliver(std::shared_ptr<Run> run) {
    // Delivered already (by wait), or the end of a job before this one.
    if (run != mRun)
        return;
    if (mThread.joinable())
        mThread.join();
    mRun.reset();
    mThrew = run->threw;
    QString message;
    if (run->outOfMemory)
        message = outOfMemoryText(mLabel);
    else if (run->threw)
        message = QStringLiteral("%1 failed: %2; the layout is unchanged.")
                      .arg(mLabel, run->message.empty() ? QStringLiteral("an unknown error")
                                                        : QString::fromStdString(run->message));
    else
        message = QString::fromStdString(run->message);
    // The last thing done here: a handler may start the next job.
    emit finished(run->ok && !run->threw, message);
}
