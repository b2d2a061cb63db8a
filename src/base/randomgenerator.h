#pragma once

#include <cstdint>

/// The pseudo-random generator of rule execution: a linear congruential
/// generator (multiplier 214013, increment 2531011, modulo 2^32) yielding the
/// 15 bits 16..30 of its state, 0 to kMax. A run that starts from the same
/// seed makes the same random choices for the same sequence of draws. The
/// default seed is the start state that every export uses unless told
/// otherwise.
class RandomGenerator {
public:
    static constexpr uint32_t kStartState = 1;
    static constexpr int kMax = 32767;

    explicit RandomGenerator(uint32_t seed = kStartState) : mState(seed) {}

    /// The next value, 0 to kMax.
    int next() {
        mState = mState * 214013u + 2531011u;
        return static_cast<int>((mState >> 16) & 0x7fffu);
    }
    /// next() mod 100 + 1: 1 to 100.
    int percent() { return next() % 100 + 1; }

    /// Starts again from seed.
    void reset(uint32_t seed = kStartState) { mState = seed; }
    uint32_t state() const { return mState; }

private:
    uint32_t mState;
};
