/*
 * Checks that splitWork cuts a count of items into consecutive pieces, calling back once for each
 * part, and that splitWorkParts gives the number of parts it will use.
 */
#include "base/splitwork.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <vector>

namespace {

// expectParts is what splitWorkParts must return; {0, 2, 1} and {5, 0, 1} show that an empty count
// or zero parts still yields one part.
struct SplitCase {
    int64_t count;
    int parts;
    int expectParts;
};

TEST(SplitWork, piecesCoverTheRangeInOrderOncePerPart) {
    const SplitCase cases[] = {
        {0, 2, 1}, {1, 4, 1}, {3, 2, 2}, {10, 3, 3}, {1000, 1, 1}, {7, 7, 7}, {5, 0, 1},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " in " << c.parts);
        EXPECT_EQ(splitWorkParts(c.count, c.parts), c.expectParts);
        std::mutex lock;
        std::vector<std::pair<int64_t, int64_t>> pieces(size_t(c.expectParts), {-1, -1});
        std::vector<int> seen(size_t(c.expectParts), 0);
        // The callback may run on several threads, so the lock guards both vectors, and the part
        // index is checked against their size before it is used.
        splitWork(c.count, c.parts, [&](int part, int64_t first, int64_t last) {
            std::lock_guard<std::mutex> hold(lock);
            ASSERT_GE(part, 0);
            ASSERT_LT(part, c.expectParts);
            ++seen[size_t(part)];
            pieces[size_t(part)] = {first, last};
        });
        // Each piece must start where the previous one ended and be at most count/parts + 1 long,
        // and the last must end at count; for 10 in 3 that allows pieces of up to 4.
        int64_t next = 0;
        for (int part = 0; part < c.expectParts; ++part) {
            EXPECT_EQ(seen[size_t(part)], 1);
            EXPECT_EQ(pieces[size_t(part)].first, next);
            EXPECT_LE(pieces[size_t(part)].second - next, c.count / c.expectParts + 1);
            next = pieces[size_t(part)].second;
        }
        EXPECT_EQ(next, c.count);
    }
}

} // namespace
