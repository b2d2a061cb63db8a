#pragma once

#include <algorithm>
#include <cstdint>
#include <system_error>
#include <thread>
#include <vector>

/// The number of parts splitWork makes of count items for parts asked.
inline int splitWorkParts(int64_t count, int parts) {
    return int(std::clamp<int64_t>(parts, 1, std::max<int64_t>(count, 1)));
}

/// Threads worth using for work split over the processors: one per
/// processor, at most 4.
inline int splitWorkThreads() {
    const unsigned n = std::thread::hardware_concurrency();
    return int(std::clamp(n, 1u, 4u));
}

/// Runs work(part, first, last) over the half-open ranges that split
/// 0..count into `parts` pieces of (nearly) equal size, part 0 first: part 0
/// on the calling thread, the others on threads of their own; returns when
/// every piece is done. A piece whose thread cannot be started runs on the
/// calling thread. Fewer parts than asked are made when count is smaller.
/// The pieces must not write to the same memory, and work must not throw.
template <typename Work> void splitWork(int64_t count, int parts, const Work& work) {
    parts = splitWorkParts(count, parts);
    auto bound = [&](int k) { return count * k / parts; };
    std::vector<std::thread> threads;
    std::vector<int> left; // pieces no thread could be started for
    for (int k = 1; k < parts; ++k) {
        try {
            threads.emplace_back(
                [&work, k, first = bound(k), last = bound(k + 1)] { work(k, first, last); });
        } catch (const std::system_error&) {
            left.push_back(k);
        }
    }
    work(0, bound(0), bound(1));
    for (int k : left)
        work(k, bound(k), bound(k + 1));
    for (std::thread& t : threads)
        t.join();
}
