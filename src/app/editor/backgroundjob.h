#pragma once

#include "base/progress.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

/// Long work of the editor (an import, the re-import of an opened layout, an
/// export, a run of the rule preview) on a thread of its own. The work gets a
/// progress callback; its reports come back as the progress signal, and the
/// callback answers false once the job is cancelled. When the work returns,
/// or throws, finished tells on this object's thread whether it succeeded,
/// with a message on failure. An exception never leaves the job's thread:
/// running out of memory (std::bad_alloc) and any other exception end the
/// job as a failure whose message says so.
///
/// One job runs at a time; once finished is emitted the holder takes the
/// next. Every signal is emitted on the holder's own thread, from its event
/// loop (wait() aside), and none after the holder is gone.
class BackgroundJob : public QObject {
    Q_OBJECT

public:
    /// The work, run on the job's thread: reports through progress, stops
    /// when progress answers false, and returns whether it succeeded; on
    /// failure it may put why into message.
    using Work = std::function<bool(const ProgressCallback& progress, std::string& message)>;
    /// Called on the job's thread with the stage of every progress report
    /// before the report is taken. It may throw, as the work throws when an
    /// allocation fails: tests make the work fail through it.
    using ProgressHook = std::function<void(std::string_view stage)>;

    explicit BackgroundJob(QObject* parent = nullptr);
    /// Cancels a running job and waits for its thread; finished is not
    /// emitted then.
    ~BackgroundJob() override;

    /// Starts work on a thread of its own. label names the job in the
    /// messages, as a phrase that starts a sentence ("Importing demo.tif").
    /// Refused (false, nothing started) while a job is running. Should no
    /// thread be had, the job fails with a message all the same.
    bool start(const QString& label, Work work);
    /// Asks the work to stop: its progress callback answers false from now
    /// on. finished follows as for any other end.
    void cancel();
    /// Returns when the work has returned; finished is emitted before, here,
    /// unless it was already.
    void wait();

    /// From start until finished is emitted.
    bool isRunning() const { return mRun != nullptr; }
    /// Whether the running or the last job was asked to stop; may be asked
    /// from any thread.
    bool isCancelled() const { return mCancelled.load(); }
    /// Whether the last job ended by an exception rather than by returning.
    bool threw() const { return mThrew; }
    /// The label of the running or the last job.
    const QString& label() const { return mLabel; }

    /// The hook of the jobs started from now on; empty for none.
    void setProgressHook(ProgressHook hook) { mHook = std::move(hook); }

    /// The message of a job that ran out of memory.
    static QString outOfMemoryText(const QString& label);
    /// What a stage of the work is doing, for the progress dialog: "reading
    /// the file (step 1 of 7)" for an import's "load"; the stage's own name
    /// for a stage it does not know.
    static QString stageText(const QString& stage);

signals:
    /// A report of the work: how far it got in its current stage, in
    /// thousandths (-1 when the stage gives no total), and the stage's name.
    /// Only changes are reported.
    void progress(int permille, const QString& stage);
    /// The job ended: ok when the work returned true; otherwise message says
    /// why (the work's own words, or the exception's).
    void finished(bool ok, const QString& message);

private:
    struct Run;
    void deliver(std::shared_ptr<Run> run);

    std::shared_ptr<Run> mRun;
    std::thread mThread;
    QString mLabel;
    ProgressHook mHook;
    std::atomic<bool> mCancelled{false};
    bool mThrew = false;
};
