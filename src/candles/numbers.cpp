/*
 * Number readers and rounders shared by the request parsers. finite turns JSON numbers, booleans
 * and decimal text into a finite double, and truncate turns doubles into saturating int64. Both
 * rounding functions go through std::to_chars and std::from_chars, so their results equal
 * correctly rounded decimal text read back.
 */
#include "candles/numbers.hpp"

#include <charconv>
#include <cmath>
#include <string_view>

#include <cstdlib>

#include "json/fields.hpp"

namespace {

bool read_decimal_text(std::string_view text, double& out) {
  text = json::trim(text);
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    // from_chars accepts a leading minus but not a plus, so the plus is removed by hand, and a
    // sign straight after it ("+-5") is refused.
    if (!text.empty() && text.front() == '-') return false;
  }
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  // Trailing characters or an out-of-range value make the whole text unreadable. Text such as
  // "inf" or "nan" parses here and is then refused by the isfinite check in finite.
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

double finite(const json::Value& value, double fallback) {
  double result;
  switch (value.kind()) {
    case json::Kind::Int:
    case json::Kind::UInt:
    case json::Kind::Double:
      result = value.as_double();
      break;
    case json::Kind::Bool:
      result = value.as_bool() ? 1.0 : 0.0;
      break;
    case json::Kind::String:
      if (!read_decimal_text(value.as_string(), result)) return fallback;
      break;
    default:
      return fallback;
  }
  return std::isfinite(result) ? result : fallback;
}

int64_t truncate(double value) {
  if (std::isnan(value)) return 0;
  // 2^63 is the smallest double not below INT64_MAX, so values at or past either end saturate
  // rather than reach the cast.
  if (value >= 9223372036854775807.0) return INT64_MAX;
  if (value <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(value);
}

namespace {

constexpr double POWERS_OF_TEN[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                    1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                    1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Correct rounding through the exact decimal expansion: printf-style fixed output rounds the
// exact binary value, ties to even.
double round_decimals_exactly(double value, int decimals) {
  // Fixed output of any finite double with at most 22 decimals fits: the integer part has at most
  // 309 digits.
  char buf[400];
  const auto [end, ec] =
      std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  if (ec != std::errc()) return value;
  double back = value;
  // from_chars leaves back untouched when it fails, so the unrounded value is the fallback.
  std::from_chars(buf, end, back);
  return back;
}

}  // namespace

double round_decimals(double value, int decimals) {
  if (!std::isfinite(value) || decimals < 0 || decimals > 22) return value;
  // The index is valid because decimals was checked to lie in 0..22.
  const double scale = POWERS_OF_TEN[decimals];
  const double scaled = value * scale;
  // Below 2^30 the product is within 2^-23 of the exact one, so unless it lies near a half-way
  // point it rounds to the same integer as the exact value would; the rest take the slow path.
  if (std::fabs(scaled) >= 1073741824.0) return round_decimals_exactly(value, decimals);
  // fraction is the distance of scaled from the integer toward zero. Values within 1e-6 of a half
  // take the exact path so the true binary value decides; for example 2.675 x 100 is 267.49999...
  const double fraction = std::fabs(scaled - std::trunc(scaled));
  if (std::fabs(fraction - 0.5) < 1e-6) return round_decimals_exactly(value, decimals);
  const double rounded = std::nearbyint(scaled) / scale;
  // A zero result keeps the sign of the input, so -0.004 rounded to 2 decimals gives -0.0.
  return rounded == 0.0 ? std::copysign(0.0, value) : rounded;
}

double round_significant(double value, int digits) {
  if (!std::isfinite(value) || value == 0.0 || digits < 1) return value;
  char buf[64];
  // Scientific form with digits - 1 places after the point has `digits` significant digits.
  // Example: 123456.7 with 6 becomes "1.23457e+05" and reads back as 123457.
  const auto [end, ec] =
      std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, digits - 1);
  if (ec != std::errc()) return value;
  double back = value;
  std::from_chars(buf, end, back);
  return back;
}
