#pragma once

#include <cstddef>
#include <cstdint>

// A fast arc tangent for node slopes, and the node slope it decides exactly.
//
// A node's slope is float((double(float(atan(dX))) + atan(dY)) * 0.5) with
// std::atan. Every rounding in that expression is monotone, so an
// approximation a of atan within a known bound decides the float: where the
// expression gives the same float with both arc tangents at a - bound and at
// a + bound, std::atan's values (which lie in between) give that float too.
// Where the two ends differ (rarely), the caller works the slope out with
// std::atan itself.

namespace arctangent {

/// The guard's bound: |approximate(x) - std::atan(x)| stays below
/// kGuard * |approximate(x)| for every x but NaN. The polynomial is good to
/// 2^-52.7 relative, its roundings add a few units in the last place, and
/// std::atan is within about one: over tens of millions of arguments of every
/// magnitude the two never lie more than 2^-51 apart (relative). The tests
/// hold them to 2^-46; the guard leaves 2^6 more room.
inline constexpr double kGuard = 0x1p-40;

/// atan(x) within about 2^-50 relative for every double x, keeping the sign
/// of a zero; NaN for NaN.
double approximate(double x);

/// out[i] = approximate(x[i]) for i < count, two at a time.
void approximate(const double* x, double* out, size_t count);

/// For i < count <= 64: out[i * stride] = float((double(float(std::atan(dx[i]))) +
/// std::atan(dy[i])) * 0.5), bit for bit, where the approximation decides it.
/// Returns the nodes it leaves undecided (bit i for node i; every NaN among
/// them), whose out[i * stride] the caller works out.
uint64_t nodeSlopes(const double* dx, const double* dy, int count, float* out, size_t stride);

} // namespace arctangent
