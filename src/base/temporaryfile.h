#pragma once

#include <string>

/// A file that is written beside its target and renamed into place once it
/// is whole. Its name, "TARGET.XXXXXXXX.vekr-tmp" with eight random letters
/// and digits, is created exclusively: a file that is already there (the
/// user's own, or another run's) is never opened, truncated or removed;
/// another name is drawn instead. While it exists the name is registered, so
/// that removeTemporaryFiles() can delete it when the process is interrupted.
class TemporaryFile {
public:
    /// Creates the empty file; created() says whether that worked.
    explicit TemporaryFile(const std::string& target);
    /// Removes the file unless keep() was called.
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    bool created() const { return !mPath.empty(); }
    /// The errno of the failed creation; 0 when the file was created.
    int error() const { return mError; }
    /// The file's path; empty when it could not be created.
    const std::string& path() const { return mPath; }
    /// Removes the file now (a failed write).
    void remove();
    /// The file has been renamed into place: nothing is removed any more.
    void keep();

private:
    std::string mPath;
    int mSlot = -1;
    int mError = 0;
};

/// Deletes every registered temporary file. Async-signal-safe (it only
/// reads lock-free atomics and calls unlink), for signal handlers.
void removeTemporaryFiles() noexcept;

/// Installs handlers for SIGINT, SIGTERM and SIGHUP (unless the signal is
/// ignored) that delete the registered temporary files and then end the
/// process by the same signal, as it would have ended without them.
void removeTemporaryFilesOnSignals();
