#include "rules/arctangent.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

// The bound the tests hold the approximation to: the guard's, with a factor
// of 64 to spare.
constexpr double kTested = arctangent::kGuard / 64.0;

uint64_t bitsOf(double v) {
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

uint32_t bitsOf(float v) {
    uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// A small xorshift generator: the same numbers on every run.
struct Numbers {
    uint64_t state = 0x9e3779b97f4a7c15ull;
    uint64_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
    // Uniform in [lo, hi).
    double uniform(double lo, double hi) { return lo + (hi - lo) * double(next() >> 11) * 0x1p-53; }
    // Any double but NaN: random bits.
    double anyNumber() {
        for (;;) {
            const uint64_t b = next();
            double v;
            std::memcpy(&v, &b, sizeof v);
            if (!std::isnan(v))
                return v;
        }
    }
};

const double kInfinity = std::numeric_limits<double>::infinity();

// Arguments that ask the most of the reduction and of the ends of the range.
std::vector<double> edgeArguments() {
    std::vector<double> v = {0.0,
                             -0.0,
                             std::numeric_limits<double>::denorm_min(),
                             0x1p-1022 - std::numeric_limits<double>::denorm_min(),
                             std::numeric_limits<double>::min(),
                             0x1p-27,
                             0x1p-26,
                             0.5,
                             1.0,
                             2.0,
                             0x1p26,
                             0x1p53,
                             0x1p200,
                             0x1p500,
                             0x1p501,
                             1e300,
                             std::numeric_limits<double>::max(),
                             kInfinity};
    // Around the places where the reduction changes its way, and around
    // tangents of whole degrees, a few thousand steps of one unit.
    std::vector<double> centres = {std::tan(M_PI / 8), std::tan(3 * M_PI / 8),
                                   std::tan(7 * M_PI / 16), 1.0};
    for (int degree = 1; degree < 90; ++degree)
        centres.push_back(std::tan(degree * M_PI / 180.0));
    for (double c : centres) {
        double below = c, above = c;
        for (int k = 0; k < 2000; ++k) {
            below = std::nextafter(below, 0.0);
            above = std::nextafter(above, kInfinity);
            v.push_back(below);
            v.push_back(above);
        }
    }
    const size_t n = v.size();
    for (size_t k = 0; k < n; ++k)
        v.push_back(-v[k]);
    return v;
}

struct ArgumentSet {
    const char* label;
    std::vector<double> (*make)();
};

const ArgumentSet kArgumentSets[] = {
    {"edgesOfTheReductionAndRange", edgeArguments},
    // Every magnitude from the subnormals to the largest double, evenly by
    // exponent.
    {"everyMagnitude",
     [] {
         Numbers numbers;
         std::vector<double> v(1500000);
         for (double& x : v)
             x = numbers.anyNumber();
         return v;
     }},
    // The tangents node slopes take: (e - w) / 32 of float heights, on land
    // and across cliffs.
    {"slopeTangents",
     [] {
         Numbers numbers;
         std::vector<double> v(1500000);
         for (size_t k = 0; k < v.size(); ++k) {
             const double range = k % 7 == 0 ? 40000.0 : k % 3 == 0 ? 300.0 : 20.0;
             const float e = float(numbers.uniform(-range, range));
             const float w = float(e + numbers.uniform(-range, range) * 0.05);
             v[k] = (double(e) - double(w)) / 32.0;
         }
         return v;
     }},
    {"uniformWithinTheReduction",
     [] {
         Numbers numbers;
         std::vector<double> v(1000000);
         for (double& x : v)
             x = numbers.uniform(-8.0, 8.0);
         return v;
     }},
};

class ArcTangentBound : public testing::TestWithParam<ArgumentSet> {};

// The approximation stays within the guard's bound of std::atan (with room
// to spare) everywhere, keeps the sign of a zero and gives NaN for NaN.
TEST_P(ArcTangentBound, approximationStaysWithinItsBound) {
    const std::vector<double> x = GetParam().make();
    std::vector<double> approximations(x.size());
    arctangent::approximate(x.data(), approximations.data(), x.size());
    int failures = 0;
    for (size_t k = 0; k < x.size() && failures < 10; ++k) {
        const double exact = std::atan(x[k]);
        const double a = approximations[k];
        const bool ok = x[k] == 0.0 ? bitsOf(a) == bitsOf(exact)
                                    : std::fabs(a - exact) <= kTested * std::fabs(exact);
        if (!ok) {
            ++failures;
            ADD_FAILURE() << "atan(" << x[k] << "): " << a << " against " << exact;
        }
        // The one-value form agrees with the batch.
        if (k % 97 == 0 && bitsOf(arctangent::approximate(x[k])) != bitsOf(a)) {
            ++failures;
            ADD_FAILURE() << "atan(" << x[k] << ") alone differs";
        }
    }
    EXPECT_TRUE(std::isnan(arctangent::approximate(std::numeric_limits<double>::quiet_NaN())));
    EXPECT_TRUE(std::isnan(arctangent::approximate(-std::numeric_limits<double>::quiet_NaN())));
}

INSTANTIATE_TEST_SUITE_P(Arguments, ArcTangentBound, testing::ValuesIn(kArgumentSets),
                         [](const testing::TestParamInfo<ArgumentSet>& info) {
                             return std::string(info.param.label);
                         });

float exactSlope(double dx, double dy) {
    return float((double(float(std::atan(dx))) + std::atan(dy)) * 0.5);
}

// Where nodeSlopes decides a slope it is the one std::atan gives, bit for
// bit; NaN is never decided; the slots between the outputs stay untouched;
// and few slopes are left undecided.
TEST(ArcTangent, nodeSlopesAreExactWhereDecided) {
    Numbers numbers;
    const double specials[] = {0.0,
                               -0.0,
                               kInfinity,
                               -kInfinity,
                               std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::denorm_min(),
                               -0x1p-1000,
                               1e300,
                               -0x1p600,
                               std::tan(M_PI / 8),
                               -std::tan(3 * M_PI / 8)};
    auto argument = [&](uint64_t kind) {
        switch (kind % 8) {
        case 0:
            return specials[numbers.next() % (sizeof specials / sizeof specials[0])];
        case 1:
            return numbers.anyNumber();
        case 2:
            return numbers.uniform(-40.0, 40.0);
        default:
            return numbers.uniform(-1.5, 1.5);
        }
    };
    constexpr size_t kStride = 3;
    constexpr float kUntouched = 12345.0f;
    long long land = 0, undecidedLand = 0;
    for (int run = 0; run < 20000; ++run) {
        const int count = 1 + int(numbers.next() % 64);
        std::vector<double> dx(static_cast<size_t>(count)), dy(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            dx[size_t(i)] = argument(numbers.next());
            dy[size_t(i)] = argument(numbers.next());
        }
        std::vector<float> out(size_t(count) * kStride, kUntouched);
        const uint64_t undecided =
            arctangent::nodeSlopes(dx.data(), dy.data(), count, out.data(), kStride);
        if (count < 64) {
            EXPECT_EQ(undecided >> count, 0u);
        }
        for (int i = 0; i < count; ++i) {
            const double x = dx[size_t(i)], y = dy[size_t(i)];
            const bool open = (undecided >> i) & 1;
            if (std::isnan(x) || std::isnan(y)) {
                EXPECT_TRUE(open) << x << " " << y;
                continue;
            }
            if (!open) {
                EXPECT_EQ(bitsOf(out[size_t(i) * kStride]), bitsOf(exactSlope(x, y)))
                    << "slope of " << x << ", " << y;
            }
            EXPECT_EQ(out[size_t(i) * kStride + 1], kUntouched);
            EXPECT_EQ(out[size_t(i) * kStride + 2], kUntouched);
            // Slopes of land (away from cancelling arc tangents of huge
            // arguments) are nearly all decided.
            if (std::fabs(x) <= 50.0 && std::fabs(y) <= 50.0) {
                ++land;
                undecidedLand += open;
            }
        }
    }
    EXPECT_LT(double(undecidedLand), 0.001 * double(land));
}

// Arc tangents that fall on the middle between two floats, in X (before the
// sum) and in the slope (after it), are left to the exact way.
TEST(ArcTangent, slopesBetweenTwoFloatsAreLeftUndecided) {
    Numbers numbers;
    std::vector<double> dx, dy;
    for (int k = 0; k < 64; ++k) {
        const float f = float(numbers.uniform(0.001, 0.75));
        const double middle = (double(f) + double(std::nextafter(f, 2.0f))) / 2;
        if (k % 2 == 0) {
            dx.push_back(std::tan(middle)); // float(atan(dx)) is a tie
            dy.push_back(0.0);
        } else {
            dx.push_back(0.0); // (0 + atan(dy)) / 2 is a tie
            dy.push_back(std::tan(2 * middle));
        }
    }
    std::vector<float> out(dx.size());
    const uint64_t undecided =
        arctangent::nodeSlopes(dx.data(), dy.data(), int(dx.size()), out.data(), 1);
    EXPECT_EQ(undecided, ~uint64_t(0));
}

} // namespace
