/*
 * Turns printf-style formats into strings and routes log lines to sinks. Each formatted helper
 * formats its arguments and hands the text to the virtual write of the sink. The console sink
 * splits levels between standard output and standard error. The recording sink keeps every entry,
 * and the error-keeping sink remembers the last error before forwarding. The process-wide sinks
 * are function-local statics built on first use.
 */
#include "base/logsink.h"

#include <cstdarg>
#include <cstdio>

namespace {

std::string vformat(const char* format, va_list args) {
    // A va_list can be walked only once, so the first attempt uses a copy and leaves args for a
    // second pass.
    va_list copy;
    va_copy(copy, args);
    char small[256];
    const int length = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    // A negative length means the format failed; the result is then empty.
    if (length < 0)
        return {};
    if (static_cast<size_t>(length) < sizeof small)
        return std::string(small, static_cast<size_t>(length));
    // A 300-character result does not fit the 256-byte buffer, so a 300-character string is
    // allocated and formatted again. The size passed is one more because vsnprintf also writes the
    // terminating null.
    std::string text(static_cast<size_t>(length), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    return text;
}

} // namespace

std::string formatText(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = vformat(format, args);
    va_end(args);
    return text;
}

std::string groupedNumber(long long value) {
    const bool negative = value < 0;
    // Negating in unsigned arithmetic keeps the most negative long long from overflowing.
    unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(value)
                                            : static_cast<unsigned long long>(value);
    std::string digits = std::to_string(magnitude);
    // Commas are inserted from the right so positions still to visit stay valid. For 1234567, a
    // comma at 4 gives "1234,567", then a comma at 1 gives "1,234,567".
    for (size_t k = digits.size(); k > 3; k -= 3)
        digits.insert(k - 3, 1, ',');
    // Negative numbers take the Unicode minus sign rather than a hyphen.
    return negative ? "\u2212" + digits : digits;
}

// Each of the five level helpers formats first and ends the va_list before calling write.
void LogSink::detailf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = vformat(format, args);
    va_end(args);
    write(LogLevel::Detail, text);
}

void LogSink::infof(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = vformat(format, args);
    va_end(args);
    write(LogLevel::Info, text);
}

void LogSink::notef(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = vformat(format, args);
    va_end(args);
    write(LogLevel::Note, text);
}

void LogSink::warningf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = vformat(format, args);
    va_end(args);
    write(LogLevel::Warning, text);
}

void LogSink::errorf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = vformat(format, args);
    va_end(args);
    write(LogLevel::Error, text);
}

void ConsoleLogSink::write(LogLevel level, std::string_view line) {
    if (level == LogLevel::Detail && !mShowDetail)
        return;
    // Detail lines reach this point only when detail is shown.
    if (level == LogLevel::Info || level == LogLevel::Detail) {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
        return;
    }
    // Standard output is flushed first so earlier info lines appear before this one.
    std::fflush(stdout);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

void RecordingLogSink::write(LogLevel level, std::string_view line) {
    mEntries.push_back({level, std::string(line)});
}

std::vector<std::string> RecordingLogSink::lines() const {
    std::vector<std::string> result;
    result.reserve(mEntries.size());
    for (const Entry& entry : mEntries)
        result.push_back(entry.line);
    return result;
}

std::vector<std::string> RecordingLogSink::lines(LogLevel level) const {
    // Nothing is reserved because the number of matching lines is not known ahead.
    std::vector<std::string> result;
    for (const Entry& entry : mEntries)
        if (entry.level == level)
            result.push_back(entry.line);
    return result;
}

std::string RecordingLogSink::text() const {
    std::string result;
    for (const Entry& entry : mEntries) {
        result += entry.line;
        result += '\n';
    }
    return result;
}

void ErrorKeepingLogSink::write(LogLevel level, std::string_view line) {
    // Only the latest error is kept, but every line, errors included, is still forwarded.
    if (level == LogLevel::Error)
        mLastError = line;
    mNext.write(level, line);
}

ConsoleLogSink& consoleLogSink() {
    static ConsoleLogSink sink;
    return sink;
}

LogSink& nullLogSink() {
    static NullLogSink sink;
    return sink;
}
