#include "sources/random_source.hpp"

#include <cmath>

double RandomSource::unit() {
  return double(engine_() >> 11) * 0x1.0p-53;
}

uint64_t RandomSource::hash_text(std::string_view text) {
  uint64_t hash = 14695981039346656037ull;
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

// Kinderman and Monahan's ratio of uniforms with Leva's quadratic bounds. The result is a plain
// quotient; the logarithm only decides the rare cases between the bounds, so the deviates do not
// depend on how a platform's libm rounds.
double RandomSource::standard_normal() {
  constexpr double s = 0.449871, t = -0.386595, a = 0.19600, b = 0.25472;
  constexpr double inner = 0.27597, outer = 0.27846;
  for (;;) {
    const double u = 1.0 - unit();  // (0, 1]
    const double v = 1.7156 * (unit() - 0.5);
    const double x = u - s;
    const double y = std::fabs(v) - t;
    const double q = x * x + y * (a * y - b * x);
    if (q < inner) return v / u;
    if (q > outer) continue;
    if (v * v <= -4.0 * std::log(u) * u * u) return v / u;
  }
}
