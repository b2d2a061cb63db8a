#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

/// Progress of long work (import, rule application, export) and the way to
/// stop it. The work calls it with the name of its current stage ("load",
/// "fill", "smooth", "resample", "rules", "export"), the steps done and the
/// steps in all; the callback returns false to ask the work to stop. Work that
/// stops leaves everything as it was before it started (see each operation).
/// An empty callback means: no report, never stop.
using ProgressCallback = std::function<bool(std::string_view stage, int64_t done, int64_t total)>;

/// Calls progress when it is set; true (go on) when it is not.
inline bool reportProgress(const ProgressCallback& progress, std::string_view stage, int64_t done,
                           int64_t total) {
    return !progress || progress(stage, done, total);
}
