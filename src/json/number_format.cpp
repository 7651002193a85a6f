#include "json/number_format.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

namespace json {

namespace {

// The shortest round-trip digits of |value| and the decimal exponent of the first digit, taken
// from to_chars' scientific form ("1.2345e+02" -> digits "12345", exponent 2).
struct Digits {
  char text[24];
  int count;
  int exponent;
};

Digits shortest_digits(double magnitude) {
  char buf[40];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific);
  (void)ec;
  Digits d{};
  const char* p = buf;
  for (; p < end && *p != 'e'; ++p)
    if (*p != '.') d.text[d.count++] = *p;
  int exponent = 0;
  std::from_chars(p + 1 + (p[1] == '+'), end, exponent);
  d.exponent = exponent;
  return d;
}

char* write_fixed(char* out, const Digits& d) {
  if (d.exponent < 0) {
    *out++ = '0';
    *out++ = '.';
    for (int i = -1; i > d.exponent; --i) *out++ = '0';
    std::memcpy(out, d.text, d.count);
    return out + d.count;
  }
  const int integer_digits = d.exponent + 1;
  for (int i = 0; i < integer_digits; ++i) *out++ = i < d.count ? d.text[i] : '0';
  *out++ = '.';
  if (d.count <= integer_digits) {
    *out++ = '0';
    return out;
  }
  std::memcpy(out, d.text + integer_digits, d.count - integer_digits);
  return out + (d.count - integer_digits);
}

char* write_exponent(char* out, const Digits& d) {
  *out++ = d.text[0];
  if (d.count > 1) {
    *out++ = '.';
    std::memcpy(out, d.text + 1, d.count - 1);
    out += d.count - 1;
  }
  *out++ = 'e';
  int e = d.exponent;
  *out++ = e < 0 ? '-' : '+';
  if (e < 0) e = -e;
  if (e < 10) *out++ = '0';
  return std::to_chars(out, out + 4, e).ptr;
}

constexpr double SHORT_DECIMAL_SCALES[] = {1.0, 10.0, 100.0, 1000.0, 10000.0};

// Prices and volumes mostly have a few decimals. When magnitude * 10^k rounds to an integer n that
// divides back to exactly the same double, "n with k decimals" reads back to it; below 1e9 the
// steps of 10^-k are far wider than the double's spacing, so no other text of that length does,
// and the first such k gives the shortest text. Returns null when no k <= 4 fits.
char* write_short_decimal(char* out, double magnitude) {
  if (magnitude >= 1e9) return nullptr;
  for (int k = 0; k <= 4; ++k) {
    const double n = std::nearbyint(magnitude * SHORT_DECIMAL_SCALES[k]);
    if (n / SHORT_DECIMAL_SCALES[k] != magnitude) continue;
    char digits[24];
    char* end = std::to_chars(digits, digits + sizeof digits, uint64_t(n)).ptr;
    int count = int(end - digits);
    if (count <= k) {  // 0.05: pad the integer part with zeros
      std::memmove(digits + (k + 1 - count), digits, count);
      std::memset(digits, '0', k + 1 - count);
      count = k + 1;
    }
    const int integer_digits = count - k;
    std::memcpy(out, digits, integer_digits);
    out += integer_digits;
    *out++ = '.';
    if (k == 0) {
      *out++ = '0';
      return out;
    }
    std::memcpy(out, digits + integer_digits, k);
    return out + k;
  }
  return nullptr;
}

}  // namespace

char* write_double(char* out, double value) {
  if (std::signbit(value)) *out++ = '-';
  const double magnitude = std::fabs(value);
  if (magnitude == 0.0) {
    std::memcpy(out, "0.0", 3);
    return out + 3;
  }
  if (char* end = write_short_decimal(out, magnitude)) return end;
  const Digits d = shortest_digits(magnitude);
  if (d.exponent < -4 || d.exponent >= 16) return write_exponent(out, d);
  return write_fixed(out, d);
}

char* write_int(char* out, int64_t value) {
  return std::to_chars(out, out + 24, value).ptr;
}

void append_double(std::string& out, double value) {
  char buf[MAX_DOUBLE_CHARS];
  out.append(buf, write_double(buf, value));
}

void append_int(std::string& out, int64_t value) {
  char buf[24];
  out.append(buf, write_int(buf, value));
}

std::string format_number(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  std::string out;
  append_double(out, value);
  return out;
}

std::string format_int(int64_t value) {
  std::string out;
  append_int(out, value);
  return out;
}

}  // namespace json
