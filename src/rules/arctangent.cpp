#include "rules/arctangent.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include <emmintrin.h>

namespace arctangent {

namespace {

// Two lanes of doubles: one SSE2 register.
using Doubles = __m128d;

// atan t = atan k + atan((t - k) / (1 + k t)) for t >= 0, with k = 0 up to
// tan(pi / 8), 1 up to tan(3 pi / 8) and tan(7 pi / 16) (as a double) above:
// the second arc tangent's argument w lies within +-tan(pi / 8).
constexpr double kTanEighthPi = 0x1.a827999fcef32p-2;       // tan(pi / 8)
constexpr double kTanThreeEighthsPi = 0x1.3504f333f9de6p+1; // tan(3 pi / 8)
constexpr double kSteep = 0x1.41bfee2424771p+2;             // tan(7 pi / 16)
constexpr double kQuarterPi = 0x1.921fb54442d18p-1;         // atan 1
constexpr double kSteepAngle = 0x1.5fdbbe9bba775p+0;        // atan kSteep
// Larger arguments (and infinity) are taken as this one: their arc tangents
// round to the same double, pi / 2.
constexpr double kLargest = 0x1p500;

// (atan(w) / w - 1) / z with z = w^2, for |w| <= tan(pi / 8): a Chebyshev fit
// of degree 9 in z, which keeps w + w z q(z) within 1.4e-16 (2^-52.7) of
// atan(w) relative.
constexpr double kTerms[] = {
    -0x1.5555555555546p-2, 0x1.9999999990a81p-3, -0x1.2492491dd36fep-3, 0x1.c71c6dd12673dp-4,
    -0x1.745c7f6f74ddep-4, 0x1.3b068d86c9c53p-4, -0x1.105e316e925c8p-4, 0x1.d5eaddccfafaep-5,
    -0x1.6f43e8bd8d90ap-5, 0x1.74b7f80f108e5p-6,
};

inline Doubles splat(double v) {
    return _mm_set1_pd(v);
}

// atan of both lanes; the sign is put back at the end, so atan(-0) = -0.
// NaN stays NaN (it takes k = 0, and the division keeps it). The polynomial
// goes by powers of z, z^2, z^4 and z^8 side by side (Estrin's scheme): the
// chain of dependent steps, not the number of operations, sets the pace.
inline Doubles arcTangents(Doubles x) {
    const Doubles signBit = splat(-0.0);
    // min(kLargest, NaN) is NaN.
    const Doubles t = _mm_min_pd(splat(kLargest), _mm_andnot_pd(signBit, x));
    const Doubles gentle = _mm_cmpgt_pd(t, splat(kTanEighthPi));
    const Doubles steep = _mm_cmpgt_pd(t, splat(kTanThreeEighthsPi)); // steep lanes are gentle
    // k = 1 + (kSteep - 1) is kSteep exactly; the angle may be an ulp off.
    const Doubles k =
        _mm_add_pd(_mm_and_pd(gentle, splat(1.0)), _mm_and_pd(steep, splat(kSteep - 1.0)));
    const Doubles base = _mm_add_pd(_mm_and_pd(gentle, splat(kQuarterPi)),
                                    _mm_and_pd(steep, splat(kSteepAngle - kQuarterPi)));
    const Doubles w = _mm_div_pd(_mm_sub_pd(t, k), _mm_add_pd(splat(1.0), _mm_mul_pd(k, t)));
    const Doubles z = _mm_mul_pd(w, w);
    const Doubles z2 = _mm_mul_pd(z, z);
    const Doubles z4 = _mm_mul_pd(z2, z2);
    const Doubles z8 = _mm_mul_pd(z4, z4);
    auto pair = [z](int n) {
        return _mm_add_pd(splat(kTerms[n]), _mm_mul_pd(splat(kTerms[n + 1]), z));
    };
    const Doubles low = _mm_add_pd(pair(0), _mm_mul_pd(z2, pair(2)));
    const Doubles high = _mm_add_pd(pair(4), _mm_mul_pd(z2, pair(6)));
    const Doubles q = _mm_add_pd(_mm_add_pd(low, _mm_mul_pd(z4, high)), _mm_mul_pd(z8, pair(8)));
    // r >= 0 (or NaN): x's sign goes in by one exclusive or.
    const Doubles r = _mm_add_pd(_mm_add_pd(base, w), _mm_mul_pd(_mm_mul_pd(w, z), q));
    return _mm_xor_pd(r, _mm_and_pd(signBit, x));
}

// The node slopes of both lanes at the given arc tangents, in the low two
// lanes.
inline __m128 slopes(Doubles slopeX, Doubles slopeY) {
    const Doubles x = _mm_cvtps_pd(_mm_cvtpd_ps(slopeX));
    return _mm_cvtpd_ps(_mm_mul_pd(_mm_add_pd(x, slopeY), splat(0.5)));
}

} // namespace

double approximate(double x) {
    return _mm_cvtsd_f64(arcTangents(_mm_set_sd(x)));
}

void approximate(const double* x, double* out, size_t count) {
    size_t i = 0;
    for (; i + 2 <= count; i += 2)
        _mm_storeu_pd(out + i, arcTangents(_mm_loadu_pd(x + i)));
    if (i < count)
        out[i] = approximate(x[i]);
}

uint64_t nodeSlopes(const double* dx, const double* dy, int count, float* out, size_t stride) {
    const Doubles guard = splat(kGuard);
    const Doubles signBit = splat(-0.0);
    uint64_t undecided = 0;
    for (int i = 0; i < count; i += 2) {
        // The last node alone goes as a pair with itself.
        const Doubles x = i + 1 < count ? _mm_loadu_pd(dx + i) : _mm_set1_pd(dx[i]);
        const Doubles y = i + 1 < count ? _mm_loadu_pd(dy + i) : _mm_set1_pd(dy[i]);
        const Doubles slopeX = arcTangents(x);
        const Doubles slopeY = arcTangents(y);
        const Doubles marginX = _mm_mul_pd(_mm_andnot_pd(signBit, slopeX), guard);
        const Doubles marginY = _mm_mul_pd(_mm_andnot_pd(signBit, slopeY), guard);
        const __m128 low = slopes(_mm_sub_pd(slopeX, marginX), _mm_sub_pd(slopeY, marginY));
        const __m128 high = slopes(_mm_add_pd(slopeX, marginX), _mm_add_pd(slopeY, marginY));
        // Equal as numbers (never for NaN) and as bits (not -0 against +0).
        const __m128 same = _mm_and_ps(
            _mm_cmpeq_ps(low, high),
            _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_castps_si128(low), _mm_castps_si128(high))));
        undecided |= uint64_t(~_mm_movemask_ps(same) & 3) << i;
        _mm_store_ss(out + size_t(i) * stride, low);
        if (i + 1 < count)
            _mm_store_ss(out + size_t(i + 1) * stride,
                         _mm_shuffle_ps(low, low, _MM_SHUFFLE(1, 1, 1, 1)));
    }
    // A lone last node's twin is no node.
    return count < 64 ? undecided & ((uint64_t(1) << count) - 1) : undecided;
}

} // namespace arctangent
