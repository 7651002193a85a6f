/*
 * Normalises a source's time stamp to integer seconds. Booleans become 0 or 1. Numbers and
 * digit-only text go through seconds_from, which divides by 1000 when the value exceeds
 * MILLISECONDS_ABOVE. Any other text is returned trimmed.
 */
#include "candles/timestamp.hpp"

#include <charconv>

#include "candles/numbers.hpp"
#include "json/fields.hpp"

namespace {

constexpr int64_t MILLISECONDS_ABOVE = 10000000000;

int64_t seconds_from(int64_t n) {
  // Example: 1700000000000 is above the bound and becomes 1700000000, while 1700000000 passes
  // unchanged. The division is truncated toward zero.
  if (n > MILLISECONDS_ABOVE) return truncate(double(n) / 1000.0);
  return n;
}

}  // namespace

json::Value timestamp_value(const json::Value& value) {
  if (value.is_bool()) return json::Value(int64_t(value.as_bool()));
  // Unsigned numbers are read as a double and truncated, which saturates at INT64_MAX.
  if (value.kind() == json::Kind::UInt)
    return json::Value(seconds_from(truncate(value.as_double())));
  if (value.is_number()) {
    if (value.kind() == json::Kind::Int) return json::Value(seconds_from(value.as_int()));
    return json::Value(seconds_from(truncate(value.as_double())));
  }
  const std::string text = json::text_of(value);
  const std::string_view trimmed = json::trim(text);
  // Only unsigned digits count, and empty trimmed text is not digit-only, so it comes back as
  // empty text.
  const bool digits_only =
      !trimmed.empty() && trimmed.find_first_not_of("0123456789") == std::string_view::npos;
  if (digits_only) {
    int64_t n = 0;
    const auto [end, ec] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), n);
    if (ec == std::errc() && end == trimmed.data() + trimmed.size())
      return json::Value(seconds_from(n));
    // More digits than 64 bits hold: read as a double, as an arbitrary-size integer would round.
    return json::Value(seconds_from(truncate(std::stod(std::string(trimmed)))));
  }
  return json::Value(std::string(trimmed));
}
