#pragma once

#include <cstdint>
#include <limits>

#include "json/value.hpp"

// The number readers of every request parser: read with `finite` and a default, bound with
// `clamp`, and where an integer is wanted, `truncate` toward zero.

// A JSON number unchanged, true/false as 1/0, or text in decimal or exponent notation (blanks
// around it allowed). Anything unreadable, infinite or not-a-number gives `fallback` unchanged.
double finite(const json::Value& value, double fallback = 0.0);

inline double clamp(double value, double low, double high) {
  return value < low ? low : (high < value ? high : value);
}

// Toward zero, saturating at the ends of int64 (NaN gives 0).
int64_t truncate(double value);

inline constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();

// The exact value of the double rounded to the nearest multiple of 10^-decimals, ties to even
// (0.125 -> 0.12, 2.675 -> 2.67 since that double lies below 2.675). Non-finite values pass.
double round_decimals(double value, int decimals);

// The double written with `digits` significant digits, correctly rounded, and read back.
double round_significant(double value, int digits);
