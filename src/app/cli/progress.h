#pragma once

#include <cstdint>
#include <string>

/// A one-line progress display on standard error for long work: a label and
/// a percentage, redrawn in place. It shows only when standard error is a
/// terminal; otherwise (a pipe, a file, a test) it prints nothing at all.
class Progress {
public:
    explicit Progress(std::string label);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    /// Shows done of total; redraws only when the percentage changes.
    void update(int64_t done, int64_t total);
    /// Ends the line (also done by the destructor).
    void finish();

    /// Whether progress is shown at all.
    static bool enabled();

private:
    std::string mLabel;
    int mShown = -1;
    bool mActive = false;
};
