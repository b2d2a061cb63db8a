#include "plugin/pluginstream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <unistd.h>

PluginStream::~PluginStream() {
    close();
}

int PluginStream::openAppend(const std::string& path) {
    close();
    mFile = std::fopen(path.c_str(), "ab");
    if (!mFile)
        return 2;
    // Records are a few kilobytes each; gathering them into large blocks
    // keeps an export of thousands of cells from costing a system call per
    // record.
    mFileBuffer.assign(kAppendBufferSize, 0);
    std::setvbuf(mFile, mFileBuffer.data(), _IOFBF, mFileBuffer.size());
    mMode = Mode::AppendFile;
    return 0;
}

int PluginStream::openRead(const std::string& path) {
    close();
    mFile = std::fopen(path.c_str(), "rb");
    if (!mFile)
        return 2;
    mFileBuffer.assign(kReadBufferSize, 0);
    std::setvbuf(mFile, mFileBuffer.data(), _IOFBF, mFileBuffer.size());
    // The size lets every reader check a size field against the bytes that
    // are really there before it believes it.
    long size = -1;
    if (std::fseek(mFile, 0, SEEK_END) == 0)
        size = std::ftell(mFile);
    if (size < 0 || std::fseek(mFile, 0, SEEK_SET) != 0) {
        close();
        return 2;
    }
    mSize = static_cast<uint64_t>(size);
    mMode = Mode::ReadFile;
    return 0;
}

void PluginStream::openMemory() {
    close();
    mMemory.clear();
    mMode = Mode::WriteMemory;
}

void PluginStream::openReadMemory(const uint8_t* data, size_t size) {
    close();
    mMemory.assign(data, data + size);
    mSize = size;
    mMode = Mode::ReadMemory;
}

int64_t PluginStream::writeBytes(const void* data, size_t n) {
    size_t written = 0;
    ++mWriteCalls;
    if (mMode == Mode::AppendFile && n >= kDirectWriteSize) {
        // A large block would only be copied into the buffer to be written
        // from there: it goes to the file itself, after the buffered bytes.
        // The file is open for appending, so each write lands at its end.
        if (std::fflush(mFile) == 0) {
            const int descriptor = fileno(mFile);
            const auto* bytes = static_cast<const char*>(data);
            while (written < n) {
                const ssize_t count = ::write(descriptor, bytes + written, n - written);
                if (count < 0 && errno == EINTR)
                    continue;
                if (count <= 0)
                    break;
                written += size_t(count);
            }
        }
    } else if (mMode == Mode::AppendFile) {
        written = std::fwrite(data, 1, n, mFile);
    } else if (mMode == Mode::WriteMemory) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        mMemory.insert(mMemory.end(), bytes, bytes + n);
        written = n;
    }
    mOffset += written;
    return static_cast<int64_t>(written);
}

int64_t PluginStream::readBytes(void* buffer, size_t n) {
    size_t count = 0;
    if (mMode == Mode::ReadFile) {
        count = std::fread(buffer, 1, n, mFile);
    } else if (mMode == Mode::ReadMemory) {
        count = static_cast<size_t>(std::min<uint64_t>(n, remaining()));
        if (count > 0)
            std::memcpy(buffer, mMemory.data() + mOffset, count);
    }
    mOffset += count;
    if (count == 0 && n > 0)
        mLog->info("end");
    return static_cast<int64_t>(count);
}

int64_t PluginStream::skip(uint64_t n) {
    if (mMode != Mode::ReadFile && mMode != Mode::ReadMemory)
        return 0;
    const uint64_t count = std::min(n, remaining());
    if (mMode == Mode::ReadFile &&
        std::fseek(mFile, static_cast<long>(mOffset + count), SEEK_SET) != 0)
        return 0;
    mOffset += count;
    return static_cast<int64_t>(count);
}

uint64_t PluginStream::remaining() const {
    if (mMode != Mode::ReadFile && mMode != Mode::ReadMemory)
        return 0;
    return mSize > mOffset ? mSize - mOffset : 0;
}

int PluginStream::close() {
    int result = 0;
    if (mFile) {
        // Buffered bytes reach the file only now; a failure here is a
        // failed write like any other.
        const bool flushed = mMode != Mode::AppendFile || std::fflush(mFile) == 0;
        if (std::fclose(mFile) != 0 || !flushed)
            result = -1;
    }
    mFile = nullptr;
    if (mMode == Mode::ReadMemory)
        mMemory.clear();
    mMode = Mode::Closed;
    mOffset = 0;
    mSize = 0;
    mWriteCalls = 0;
    return result;
}
