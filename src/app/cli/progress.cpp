#include "app/cli/progress.h"

#include <cstdio>
#include <unistd.h>

Progress::Progress(std::string label) : mLabel(std::move(label)) {
    if (enabled()) {
        std::fprintf(stderr, "\r%s ...", mLabel.c_str());
        std::fflush(stderr);
        mActive = true;
    }
}

Progress::~Progress() {
    finish();
}

bool Progress::enabled() {
    static const bool terminal = isatty(STDERR_FILENO) == 1;
    return terminal;
}

void Progress::update(int64_t done, int64_t total) {
    if (!mActive || total <= 0)
        return;
    const int percent = int(done * 100 / total);
    if (percent == mShown)
        return;
    mShown = percent;
    std::fprintf(stderr, "\r%s %3d%%", mLabel.c_str(), percent);
    std::fflush(stderr);
}

void Progress::finish() {
    if (!mActive)
        return;
    std::fprintf(stderr, "\r%s done\n", mLabel.c_str());
    std::fflush(stderr);
    mActive = false;
}
