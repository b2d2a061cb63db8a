#include "base/randomgenerator.h"

#include <gtest/gtest.h>

TEST(RandomGenerator, startStateGivesTheClassicSequence) {
    RandomGenerator random;
    // The sequence of an unseeded C library rand().
    for (int value : {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464})
        EXPECT_EQ(random.next(), value);
}

TEST(RandomGenerator, percentIsNextModHundredPlusOne) {
    RandomGenerator random;
    EXPECT_EQ(random.percent(), 42);
    EXPECT_EQ(random.percent(), 68);
    EXPECT_EQ(random.percent(), 35);
    for (int k = 0; k < 10000; ++k) {
        const int p = random.percent();
        ASSERT_GE(p, 1);
        ASSERT_LE(p, 100);
    }
}

TEST(RandomGenerator, sameSeedRepeatsAndOtherSeedDiffers) {
    RandomGenerator a(2), b(2), c;
    bool differs = false;
    for (int k = 0; k < 16; ++k) {
        const int value = a.next();
        EXPECT_EQ(value, b.next());
        differs = differs || value != c.next();
        EXPECT_GE(value, 0);
        EXPECT_LE(value, RandomGenerator::kMax);
    }
    EXPECT_TRUE(differs);
    a.reset();
    EXPECT_EQ(a.next(), 41);
}

TEST(RandomGenerator, cellStreamsStartFromAFixedHashOfSeedShapeAndCell) {
    // SplitMix64's first output from state 0, the published value.
    EXPECT_EQ(RandomGenerator::splitMix64(0), 0xe220a8397b1dcdafu);
    // seed, shape, cell x and cell y chained through SplitMix64, the 64
    // bits folded to 32 (worked out apart from the code under test).
    const struct {
        uint32_t seed, shape;
        int32_t cellX, cellY;
        uint32_t state;
    } cases[] = {
        {1, 0, 0, 0, 0x3b6fdc8bu}, {1, 0, 1, 0, 0xc3df053bu},        {1, 0, 0, 1, 0x68427ad7u},
        {1, 1, 0, 0, 0x457d51b6u}, {12345, 7, -3, 499, 0xb25b13eeu},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        EXPECT_EQ(RandomGenerator::cellStreamState(c.seed, c.shape, c.cellX, c.cellY), c.state);
    }
    // The stream is the generator started there.
    RandomGenerator random(RandomGenerator::cellStreamState(1, 0, 0, 0));
    const uint32_t next = 0x3b6fdc8bu * 214013u + 2531011u;
    EXPECT_EQ(random.next(), int((next >> 16) & 0x7fff));
}
