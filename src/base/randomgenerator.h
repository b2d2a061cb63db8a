#pragma once

#include <cstdint>

/// The pseudo-random generator of rule execution: a linear congruential
/// generator (multiplier 214013, increment 2531011, modulo 2^32) yielding the
/// 15 bits 16..30 of its state, 0 to kMax. A run that starts from the same
/// seed makes the same random choices for the same sequence of draws. The
/// default seed is the start state that every export uses unless told
/// otherwise.
///
/// Rule application draws from one stream per ruled shape and land cell
/// (cellStreamState): what a shape places in a cell depends on the seed, the
/// shape's place among the ruled shapes and the cell alone, so a cell can be
/// worked out on its own, in any order.
class RandomGenerator {
public:
    static constexpr uint32_t kStartState = 1;
    static constexpr int kMax = 32767;

    /// One step of SplitMix64: adds the golden-ratio increment to z and
    /// scrambles the sum into 64 well-mixed bits.
    static constexpr uint64_t splitMix64(uint64_t z) {
        z += 0x9e3779b97f4a7c15u;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
        return z ^ (z >> 31);
    }
    /// The start state of the stream that the rule of the ruled shape number
    /// `shape` (0 for the first shape applied after an import or export)
    /// draws from over land cell (cellX, cellY) of the map (cell (0, 0)
    /// holding nodes 0 to 63 along both axes): seed, shape, cellX and cellY
    /// each folded into a SplitMix64 chain, the 64 bits then folded to the
    /// generator's 32.
    static constexpr uint32_t cellStreamState(uint32_t seed, uint32_t shape, int32_t cellX,
                                              int32_t cellY) {
        uint64_t h = splitMix64(seed);
        h = splitMix64(h ^ shape);
        h = splitMix64(h ^ static_cast<uint32_t>(cellX));
        h = splitMix64(h ^ static_cast<uint32_t>(cellY));
        return static_cast<uint32_t>(h ^ (h >> 32));
    }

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
