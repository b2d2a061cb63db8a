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
