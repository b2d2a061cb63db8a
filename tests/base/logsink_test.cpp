/*
 * Checks the logging helpers in the included headers. A recording sink keeps each line with its
 * level, in call order. A console sink sends lines to standard output or standard error by level,
 * and shows detail lines only when asked. reportProgress lets a callback stop work, and
 * groupedNumber splits digits into groups. Each test builds its own sink, so the tests share no
 * state.
 */
#include "base/logsink.h"
#include "base/progress.h"

#include <gtest/gtest.h>

#include <cstdio>

// Plain and formatted calls land as entries in call order. text() joins them with a newline after
// each line, and lines(level) keeps only the lines of one level.
TEST(LogSink, recordingSinkKeepsLevelsAndOrder) {
    RecordingLogSink sink;
    sink.info("LTEXLIST SIZE 2");
    sink.warningf("Warning: %s", "late");
    sink.errorf("Error: %d", 7);
    const std::vector<RecordingLogSink::Entry> expected{{LogLevel::Info, "LTEXLIST SIZE 2"},
                                                        {LogLevel::Warning, "Warning: late"},
                                                        {LogLevel::Error, "Error: 7"}};
    EXPECT_EQ(sink.entries(), expected);
    EXPECT_EQ(sink.text(), "LTEXLIST SIZE 2\nWarning: late\nError: 7\n");
    EXPECT_EQ(sink.lines(LogLevel::Error), std::vector<std::string>{"Error: 7"});
}

// The 1000-character argument makes a line of over a thousand characters, so formatting must grow
// past any fixed small buffer and still keep the whole line.
TEST(LogSink, formattedLinesLongerThanTheSmallBuffer) {
    RecordingLogSink sink;
    const std::string longName(1000, 'x');
    sink.infof("STAT %s : %s", longName.c_str(), "m.nif");
    EXPECT_EQ(sink.lines().at(0), "STAT " + longName + " : m.nif");
}

// The console sink writes info lines to standard output and the rest to
// standard error, each with its line end.
TEST(LogSink, consoleSinkSplitsStreamsByLevel) {
    // Both streams are captured before the sink exists, so nothing the sink writes escapes the
    // capture.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ConsoleLogSink sink;
    sink.info("DIM 3 x 4");
    sink.error("Error: bad");
    sink.warning("Warning: odd");
    // An empty info line still gets its line end, which is why the expected output ends with two
    // newlines.
    sink.info("");
    // Flushing makes sure buffered info lines reach the capture before it is read.
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "DIM 3 x 4\n\n");
    EXPECT_EQ(err, "Error: bad\nWarning: odd\n");
}

// With no callback reportProgress returns true; with one it returns the callback's answer. For 1
// of 4, 2 < 4 means carry on; for 2 of 4, 4 < 4 is false, so stop. The count of 2 shows the
// callback is asked once per report.
TEST(Progress, emptyCallbackNeverStops) {
    EXPECT_TRUE(reportProgress({}, "export", 1, 2));
    int calls = 0;
    ProgressCallback stopAtHalf = [&](std::string_view stage, int64_t done, int64_t total) {
        ++calls;
        EXPECT_EQ(stage, "export");
        return done * 2 < total;
    };
    EXPECT_TRUE(reportProgress(stopAtHalf, "export", 1, 4));
    EXPECT_FALSE(reportProgress(stopAtHalf, "export", 2, 4));
    EXPECT_EQ(calls, 2);
}

// The trace is detail: the console drops it unless asked to show it
// (vekr-cli --verbose), and then prints it on standard output.
TEST(LogSink, consoleSinkShowsDetailOnlyWhenAsked) {
    // Runs once with detail hidden and once with it shown: the info line prints either way, and
    // standard error stays empty in both runs.
    for (const bool show : {false, true}) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        ConsoleLogSink sink;
        sink.setShowDetail(show);
        sink.detailf("DIM %d x %d", 3, 4);
        sink.info("Imported a.tif.");
        sink.detail("SIZE 1 x 1");
        std::fflush(stdout);
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(out, show ? "DIM 3 x 4\nImported a.tif.\nSIZE 1 x 1\n" : "Imported a.tif.\n");
        EXPECT_EQ(err, "");
    }
}

// Digits are grouped in threes with commas, and a negative number starts with the Unicode minus
// sign rather than a hyphen: -11496 gives −11,496, and 999 stays ungrouped.
TEST(LogSink, groupedNumbersReadAsSentencesWriteThem) {
    const struct {
        long long value;
        const char* text;
    } cases[] = {
        {0, "0"},
        {999, "999"},
        {1000, "1,000"},
        {17640, "17,640"},
        {-11496, "\u221211,496"},
        {-5, "\u22125"},
        {1234567890, "1,234,567,890"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(groupedNumber(c.value), c.text) << c.value;
}
