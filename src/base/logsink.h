#pragma once

#include <string>
#include <string_view>
#include <vector>

/// How much a log line matters, from least to most. Detail lines trace the
/// work step by step in fixed wordings for whoever follows the code ("DIM
/// 403 x 344", "LTEXLIST SIZE 2"); they are shown only when asked for.
/// Info lines tell the user what a command did, in a sentence with its
/// figures; notes are remarks beside it (something noticed about the
/// input); warnings and errors say that something went wrong. The console
/// shows detail and info lines on standard output and the rest on standard
/// error; a window may colour them.
enum class LogLevel { Detail, Info, Note, Warning, Error };

/// Where the core's log lines go. Every library below the application writes
/// its lines (progress, settings, messages about bad input) through a sink it
/// is handed and never to the console itself; the command-line tool hands in a
/// ConsoleLogSink, the window a sink that feeds its log panel. A line is given
/// without its line end.
class LogSink {
public:
    virtual ~LogSink() = default;

    /// Receives one line.
    virtual void write(LogLevel level, std::string_view line) = 0;

    void detail(std::string_view line) { write(LogLevel::Detail, line); }
    void info(std::string_view line) { write(LogLevel::Info, line); }
    void note(std::string_view line) { write(LogLevel::Note, line); }
    void warning(std::string_view line) { write(LogLevel::Warning, line); }
    void error(std::string_view line) { write(LogLevel::Error, line); }

    /// printf-style forms of the three, for the fixed wordings that carry
    /// numbers ("LTEXLIST SIZE %d"). The text must not end in a line end.
    void detailf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void infof(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void notef(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void warningf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void errorf(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

/// Formats like printf into a string.
std::string formatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

/// A whole number as the log's sentences write it: thousands grouped with
/// commas and a true minus sign ("−11,496").
std::string groupedNumber(long long value);

/// The command-line sink: info lines to standard output, notes, warnings and
/// errors to standard error, each followed by a line end. Detail lines are
/// dropped unless the sink shows detail, and then go to standard output.
/// Standard output is flushed before anything goes to standard error, so the
/// two streams interleave in the order of the calls when they share a
/// terminal or a file.
class ConsoleLogSink : public LogSink {
public:
    void write(LogLevel level, std::string_view line) override;
    bool showsDetail() const { return mShowDetail; }
    void setShowDetail(bool show) { mShowDetail = show; }

private:
    bool mShowDetail = false;
};

/// Drops every line.
class NullLogSink : public LogSink {
public:
    void write(LogLevel, std::string_view) override {}
};

/// Keeps every line with its level, in order (tests, and a window that shows
/// the log of one command after it has run).
class RecordingLogSink : public LogSink {
public:
    struct Entry {
        LogLevel level;
        std::string line;
        bool operator==(const Entry&) const = default;
    };

    void write(LogLevel level, std::string_view line) override;

    const std::vector<Entry>& entries() const { return mEntries; }
    /// The lines alone, in order.
    std::vector<std::string> lines() const;
    /// The lines of one level, in order.
    std::vector<std::string> lines(LogLevel level) const;
    /// Every line followed by a line end, as one text.
    std::string text() const;
    void clear() { mEntries.clear(); }

private:
    std::vector<Entry> mEntries;
};

/// Passes every line on to another sink and keeps the last error line, so
/// that an operation can hand the reason of its failure to its caller as text
/// as well as logging it.
class ErrorKeepingLogSink : public LogSink {
public:
    explicit ErrorKeepingLogSink(LogSink& next) : mNext(next) {}
    void write(LogLevel level, std::string_view line) override;
    /// The last error line; empty when there was none.
    const std::string& lastError() const { return mLastError; }

private:
    LogSink& mNext;
    std::string mLastError;
};

/// A sink that drops everything; for callers that have no log.
LogSink& nullLogSink();
/// The process's console sink: the default of every core object and function
/// that is not handed a sink of its own.
ConsoleLogSink& consoleLogSink();
