#pragma once

#include <cstdint>
#include <random>
#include <string_view>

// A seedable generator whose deviates are the same on every compiler and platform: the 64-bit
// Mersenne Twister's sequence is fixed by its definition, and the uniform and normal transforms
// here are our own (the standard library's distributions differ between implementations).
class RandomSource {
 public:
  explicit RandomSource(uint64_t seed) : engine_(seed) {}
  // A text seed goes through 64-bit FNV-1a of its bytes.
  explicit RandomSource(std::string_view seed) : engine_(hash_text(seed)) {}

  // Uniform on [0, 1).
  double unit();
  double uniform(double low, double high) { return low + (high - low) * unit(); }
  double normal(double mean, double deviation) { return mean + deviation * standard_normal(); }

  static uint64_t hash_text(std::string_view text);

 private:
  double standard_normal();
  std::mt19937_64 engine_;
};
