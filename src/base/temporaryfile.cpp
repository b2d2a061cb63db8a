#include "base/temporaryfile.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>
#include <random>

namespace {

// The registered names live in fixed slots, so that a signal handler can
// read them without locks or allocation. A slot is free (0), being filled
// (1) or holds a file to remove on interrupt (2).
constexpr int kSlotCount = 16;
constexpr size_t kPathCapacity = 4096;

struct Slot {
    std::atomic<int> state{0};
    char path[kPathCapacity];
};

Slot gSlots[kSlotCount];
static_assert(std::atomic<int>::is_always_lock_free);

int registerPath(const std::string& path) {
    if (path.size() >= kPathCapacity)
        return -1;
    for (int k = 0; k < kSlotCount; ++k) {
        int expected = 0;
        if (!gSlots[k].state.compare_exchange_strong(expected, 1))
            continue;
        std::memcpy(gSlots[k].path, path.c_str(), path.size() + 1);
        gSlots[k].state.store(2);
        return k;
    }
    return -1;
}

void unregisterSlot(int slot) {
    if (slot >= 0)
        gSlots[slot].state.store(0);
}

// Letters and digits for the random part of a name, from a generator seeded
// once per process.
std::string randomPart() {
    static std::mutex mutex;
    static std::mt19937_64 generator{std::random_device{}() ^
                                     (uint64_t(::getpid()) << 32 | uint64_t(::time(nullptr)))};
    static const char kCharacters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::lock_guard<std::mutex> lock(mutex);
    std::string part(8, ' ');
    for (char& c : part)
        c = kCharacters[generator() % (sizeof kCharacters - 1)];
    return part;
}

extern "C" void onInterrupt(int signalNumber) {
    const int savedErrno = errno;
    removeTemporaryFiles();
    // The handler was reset on entry (SA_RESETHAND): the signal raised again
    // is delivered once this returns and ends the process as it would have.
    ::raise(signalNumber);
    errno = savedErrno;
}

} // namespace

TemporaryFile::TemporaryFile(const std::string& target) {
    // No interrupt may fall between creating the file and registering it.
    sigset_t interrupts, before;
    sigemptyset(&interrupts);
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&interrupts, s);
    pthread_sigmask(SIG_BLOCK, &interrupts, &before);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = target + "." + randomPart() + ".vekr-tmp";
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            mError = errno;
            if (mError == EEXIST)
                continue;
            break;
        }
        mError = 0;
        ::close(fd);
        mPath = candidate;
        mSlot = registerPath(mPath);
        break;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

TemporaryFile::~TemporaryFile() {
    remove();
}

void TemporaryFile::remove() {
    if (mPath.empty())
        return;
    ::unlink(mPath.c_str());
    unregisterSlot(mSlot);
    mSlot = -1;
    mPath.clear();
}

void TemporaryFile::keep() {
    unregisterSlot(mSlot);
    mSlot = -1;
    mPath.clear();
}

void removeTemporaryFiles() noexcept {
    for (Slot& slot : gSlots)
        if (slot.state.load() == 2)
            ::unlink(slot.path);
}

void removeTemporaryFilesOnSignals() {
    for (int s : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction before {};
        if (sigaction(s, nullptr, &before) == 0 && before.sa_handler == SIG_IGN)
            continue;
        struct sigaction action {};
        action.sa_handler = onInterrupt;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND;
        sigaction(s, &action, nullptr);
    }
}
