// The background job: how work ends (returned, failed, threw, cancelled),
// what reaches the holder's thread, and waiting for it.

#include "app/editor/backgroundjob.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

// Tests BackgroundJob by running work functions on it and watching its finished and progress
// signals with QSignalSpy, which needs a QCoreApplication; this function makes one the first time
// it is called, only if none exists yet, and every test's SetUp calls it. The tests check that a
// work's return value, message or exception becomes the finished signal's flag and text, that
// progress reaches the holder's thread only when the reported thousandths change, that cancel ends
// the work through its progress callback returning false, that wait and the destructor end a
// running job, and that a progress hook that throws ends the work as out of memory.
QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "backgroundjob_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app =
        QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    return app ? *app : *QCoreApplication::instance();
}

class BackgroundJobTest : public testing::Test {
protected:
    void SetUp() override { application(); }
};

TEST_F(BackgroundJobTest, eachEndOfTheWorkIsReportedAsSuccessOrFailureWithItsMessage) {
    struct Case {
        const char* name;
        BackgroundJob::Work work;
        bool ok;
        bool threw;
        QString message;
    };
    // The exception cases expect messages built from the job's label: "Importing demo.tif" starts
    // the failure text and, lowercased, follows "Out of memory while".
    const std::vector<Case> cases = {
        {"success", [](const ProgressCallback&, std::string&) { return true; }, true, false, ""},
        {"failure with a message",
         [](const ProgressCallback&, std::string& message) {
             message = "The plug-in was not written.";
             return false;
         },
         false, false, "The plug-in was not written."},
        {"out of memory",
         [](const ProgressCallback&, std::string&) -> bool { throw std::bad_alloc(); }, false, true,
         "Out of memory while importing demo.tif; the layout is unchanged."},
        {"another exception",
         [](const ProgressCallback&, std::string&) -> bool {
             throw std::runtime_error("the grid has no rows");
         },
         false, true, "Importing demo.tif failed: the grid has no rows; the layout is unchanged."},
        {"something not an exception",
         [](const ProgressCallback&, std::string&) -> bool { throw 7; }, false, true,
         "Importing demo.tif failed: an unknown error; the layout is unchanged."},
    };
    // One job serves every case, so each case also shows that a finished job can be started again.
    BackgroundJob job;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh spy per case keeps index 0 pointing at this case's finished signal.
        QSignalSpy finished(&job, &BackgroundJob::finished);
        ASSERT_TRUE(job.start(QStringLiteral("Importing demo.tif"), c.work));
        EXPECT_TRUE(job.isRunning());
        // The wait runs the event loop for up to ten seconds, which is what delivers the finished
        // signal the job's thread posts.
        ASSERT_TRUE(finished.wait(10000));
        ASSERT_EQ(finished.size(), 1);
        EXPECT_EQ(finished[0][0].toBool(), c.ok);
        EXPECT_EQ(finished[0][1].toString(), c.message);
        // threw tells a thrown exception apart from work that returned false, though both report
        // failure.
        EXPECT_EQ(job.threw(), c.threw);
        EXPECT_FALSE(job.isRunning());
        EXPECT_FALSE(job.isCancelled());
    }
}

TEST_F(BackgroundJobTest, progressArrivesOnTheHoldersThreadAsChangesOnly) {
    BackgroundJob job;
    QSignalSpy progress(&job, &BackgroundJob::progress);
    QSignalSpy finished(&job, &BackgroundJob::finished);
    std::vector<QThread*> threads;
    // With the job as the connection's context the lambda runs on the job's thread, so it records
    // where each progress signal was delivered.
    QObject::connect(&job, &BackgroundJob::progress, &job,
                     [&threads] { threads.push_back(QThread::currentThread()); });
    ASSERT_TRUE(job.start(QStringLiteral("Exporting map.esp"),
                          [](const ProgressCallback& report, std::string&) {
                              // 0, 0, 500, 500, 1000 thousandths of "rules",
                              // then one report without a total.
                              for (int64_t done : {0, 0, 1, 1, 2})
                                  report("rules", done, 2);
                              report("export", 5, 0);
                              return true;
                          }));
    ASSERT_TRUE(finished.wait(10000));
    // The five "rules" reports map to 0, 0, 500, 500 and 1000 thousandths; repeats are dropped,
    // leaving three, and the "export" report with a total of 0 gives -1, so four signals in all.
    ASSERT_EQ(progress.size(), 4);
    const std::vector<std::pair<int, QString>> expected = {
        {0, "rules"}, {500, "rules"}, {1000, "rules"}, {-1, "export"}};
    for (size_t k = 0; k < expected.size(); ++k) {
        EXPECT_EQ(progress[qsizetype(k)][0].toInt(), expected[k].first);
        EXPECT_EQ(progress[qsizetype(k)][1].toString(), expected[k].second);
    }
    for (QThread* thread : threads)
        EXPECT_EQ(thread, QCoreApplication::instance()->thread());
}

// Work that goes on until its progress callback says stop.
bool untilStopped(const ProgressCallback& report, std::string& message) {
    // The loop only ends when report returns false; step % 100 keeps the done count below the
    // total of 100.
    for (int64_t step = 0;; ++step) {
        if (!report("load", step % 100, 100)) {
            message = "stopped";
            return false;
        }
        // Sleeping keeps the work running long enough for a cancel to arrive while it is under
        // way.
        QThread::usleep(200);
    }
}

TEST_F(BackgroundJobTest, cancelStopsTheWorkAndTheNextJobRunsAfterIt) {
    BackgroundJob job;
    QSignalSpy finished(&job, &BackgroundJob::finished);
    ASSERT_TRUE(job.start(QStringLiteral("Importing demo.tif"), untilStopped));
    // One job at a time.
    EXPECT_FALSE(job.start(QStringLiteral("Exporting map.esp"),
                           [](const ProgressCallback&, std::string&) { return true; }));
    // After cancel the progress callback returns false, so untilStopped sets "stopped" and returns
    // false.
    job.cancel();
    EXPECT_TRUE(job.isCancelled());
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_FALSE(finished[0][0].toBool());
    EXPECT_EQ(finished[0][1].toString(), "stopped");
    // The work returned rather than threw, so a cancelled job is not counted as an exception.
    EXPECT_FALSE(job.threw());

    ASSERT_TRUE(job.start(QStringLiteral("Exporting map.esp"),
                          [](const ProgressCallback&, std::string&) { return true; }));
    // Starting a new job clears the cancelled flag the previous job left set.
    EXPECT_FALSE(job.isCancelled());
    ASSERT_TRUE(finished.wait(10000));
    // The spy still holds the first job's signal, so this job's end is at index 1.
    EXPECT_TRUE(finished[1][0].toBool());
    EXPECT_EQ(job.label(), "Exporting map.esp");
}

TEST_F(BackgroundJobTest, waitFinishesTheJobAtOnceAndTheHolderGoesWhileWorkRuns) {
    BackgroundJob job;
    QSignalSpy finished(&job, &BackgroundJob::finished);
    ASSERT_TRUE(job.start(QStringLiteral("Importing demo.tif"), untilStopped));
    job.cancel();
    // wait returns with finished already emitted, so the spy has it without running the event
    // loop.
    job.wait();
    ASSERT_EQ(finished.size(), 1);
    EXPECT_FALSE(job.isRunning());
    // The end the job's thread posted is not delivered a second time.
    QCoreApplication::processEvents();
    EXPECT_EQ(finished.size(), 1);

    // A holder let go with its work under way stops it and waits for it.
    bool stopped = false;
    {
        BackgroundJob running;
        ASSERT_TRUE(running.start(QStringLiteral("Importing demo.tif"),
                                  [&stopped](const ProgressCallback& report, std::string& m) {
                                      const bool ok = untilStopped(report, m);
                                      stopped = true;
                                      return ok;
                                  }));
    }
    // stopped is set only after untilStopped returns, so it being true shows the destructor waited
    // for the work.
    EXPECT_TRUE(stopped);
    QCoreApplication::processEvents();
}

TEST_F(BackgroundJobTest, aProgressHookThatThrowsEndsTheWorkAsOutOfMemory) {
    BackgroundJob job;
    std::vector<std::string> stages;
    // The hook is called with the stage name of each progress report; on the third call it throws
    // bad_alloc.
    job.setProgressHook([&stages](std::string_view stage) {
        stages.emplace_back(stage);
        // The third report, k = 2, throws from inside the work's report call, so the loop never
        // reaches reachedTheEnd.
        if (stages.size() == 3)
            throw std::bad_alloc();
    });
    QSignalSpy finished(&job, &BackgroundJob::finished);
    bool reachedTheEnd = false;
    ASSERT_TRUE(job.start(QStringLiteral("Working out the rule preview"),
                          [&reachedTheEnd](const ProgressCallback& report, std::string&) {
                              for (int k = 0; k < 5; ++k)
                                  report("rules", k, 5);
                              reachedTheEnd = true;
                              return true;
                          }));
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_FALSE(finished[0][0].toBool());
    // As with a thrown bad_alloc in the work itself, the label "Working out the rule preview" is
    // lowercased after "Out of memory while".
    EXPECT_EQ(finished[0][1].toString(),
              "Out of memory while working out the rule preview; the layout is unchanged.");
    EXPECT_EQ(stages.size(), 3u);
    EXPECT_FALSE(reachedTheEnd);
}

} // namespace
