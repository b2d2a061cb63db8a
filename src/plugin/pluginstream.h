#pragma once

#include "base/logsink.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

/// The binary file a plug-in is written to or read from. Files are always
/// opened in binary mode; no byte is translated.
///
/// Besides files the stream can write into memory (openMemory) or read from a
/// copy of a byte block (openReadMemory); tests, benchmarks and the fuzz
/// target use these, everything else uses files.
class PluginStream {
public:
    static constexpr size_t kAppendBufferSize = 1 << 20;
    static constexpr size_t kReadBufferSize = 8192;
    static constexpr size_t kDirectWriteSize = 64 * 1024;

    PluginStream() = default;
    ~PluginStream();
    PluginStream(const PluginStream&) = delete;
    PluginStream& operator=(const PluginStream&) = delete;

    /// Opens the file for appending, creating it when missing; every write
    /// goes to the end of the file. 0, or 2 when it cannot be opened.
    int openAppend(const std::string& path);
    /// Opens the file for reading with an 8192-byte stream buffer. 0, or 2
    /// when it cannot be opened.
    int openRead(const std::string& path);
    /// Starts collecting every write in memory (see memory()).
    void openMemory();
    /// Reads from a copy of the given bytes.
    void openReadMemory(const uint8_t* data, size_t size);

    /// Writes n bytes; returns the count written (less than n on failure).
    /// Writes to a file are gathered in a 1 MiB buffer (see close()), but
    /// for blocks of kDirectWriteSize bytes or more, which go to the file as
    /// they are, after what the buffer holds.
    int64_t writeBytes(const void* data, size_t n);
    /// Reads up to n bytes; returns the count read. When nothing could be
    /// read it logs "end" and returns 0.
    int64_t readBytes(void* buffer, size_t n);
    /// Skips up to n bytes of a stream being read; returns the count skipped.
    int64_t skip(uint64_t n);
    /// Closes the file if one is open; closing a closed stream does nothing.
    /// Writes are buffered, so the last of them reach the file here: returns
    /// 0, or -1 when the file could not take them (a truncated file).
    int close();

    bool isOpen() const { return mMode != Mode::Closed; }

    /// Where the stream and the readers and writers on it log; the console
    /// unless set. The sink must outlive the stream.
    void setLogSink(LogSink& log) { mLog = &log; }
    LogSink& log() const { return *mLog; }
    /// Bytes read, skipped or written since the stream was opened: the
    /// file offset while reading from the start of a file.
    uint64_t offset() const { return mOffset; }
    /// Bytes left to read (0 unless reading).
    uint64_t remaining() const;
    /// Calls of writeBytes since the stream was opened.
    uint64_t writeCalls() const { return mWriteCalls; }
    /// Everything written since openMemory().
    const std::vector<uint8_t>& memory() const { return mMemory; }

private:
    enum class Mode { Closed, AppendFile, ReadFile, WriteMemory, ReadMemory };

    Mode mMode = Mode::Closed;
    LogSink* mLog = &consoleLogSink();
    std::FILE* mFile = nullptr;
    uint64_t mOffset = 0;
    uint64_t mSize = 0; // total bytes of a stream being read
    uint64_t mWriteCalls = 0;
    std::vector<uint8_t> mMemory;
    std::vector<char> mFileBuffer;
};
