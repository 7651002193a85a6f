/*
 * Parses a timeframe value into canonical text of a number and one lowercase unit letter, and into
 * its length in seconds. canonical_interval turns an unset value into 1h and trims the text. It
 * reads a bare d or w as 1d or 1w, then takes one to four digits, optional blanks and a single
 * unit letter in either case. Any other input goes to refuse, which throws a UserError.
 * interval_seconds multiplies the canonical number by the unit's seconds.
 */
#include "candles/interval.hpp"

#include "host/user_error.hpp"
#include "json/fields.hpp"

namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

char unit_letter(char c) {
  switch (c) {
    case 'm':
    case 'M':
      return 'm';
    case 'h':
    case 'H':
      return 'h';
    case 'd':
    case 'D':
      return 'd';
    case 'w':
    case 'W':
      return 'w';
    default:
      return 0;
  }
}

[[noreturn]] void refuse(const json::Value& value) {
  throw UserError("Timeframe '" + json::text_of(value) +
                  "' samajh nahi aaya. Aise likho: 7m, 90m, 2h, 3d, 1w.");
}

// Null, false, zero and the empty string all count as unset, so each of them yields 1h.
bool is_unset(const json::Value& value) {
  if (value.is_null()) return true;
  if (value.is_bool()) return !value.as_bool();
  if (value.is_number()) return value.as_double() == 0.0;
  return value.is_string() && value.as_string().empty();
}

}  // namespace

int64_t unit_seconds(char unit) {
  switch (unit) {
    case 'm':
      return 60;
    case 'h':
      return 3600;
    case 'd':
      return 86400;
    case 'w':
      return 604800;
    default:
      return 0;
  }
}

std::string canonical_interval(const json::Value& value) {
  if (is_unset(value)) return "1h";
  const std::string text = json::text_of(value);
  std::string trimmed(json::trim(text));
  if (trimmed == "d" || trimmed == "D" || trimmed == "w" || trimmed == "W") trimmed = "1" + trimmed;
  size_t i = 0;
  while (i < trimmed.size() && is_digit(trimmed[i])) ++i;
  const size_t digits = i;
  while (i < trimmed.size() && is_blank(trimmed[i])) ++i;
  // Exactly one character may follow the digits and blanks. For example, "90 M" gives digits=2 and
  // i=3 at size 4, so the result is "90m", while "15mm" is refused. With at most four digits, stoi
  // stays within 9999.
  if (digits == 0 || digits > 4 || i + 1 != trimmed.size()) refuse(value);
  const char unit = unit_letter(trimmed[i]);
  if (!unit) refuse(value);
  const int number = std::stoi(trimmed.substr(0, digits));
  // Catches all-zero inputs such as "0m" or "0000h".
  if (number <= 0) refuse(value);
  return std::to_string(number) + unit;
}

int64_t interval_seconds(const json::Value& value) {
  const std::string canonical = canonical_interval(value);
  // The unit is always m, h, d or w here, so for example "2h" gives 2 * 3600 = 7200.
  return std::stoll(canonical.substr(0, canonical.size() - 1)) * unit_seconds(canonical.back());
}
