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

}  // namespace

char* write_double(char* out, double value) {
  if (std::signbit(value)) *out++ = '-';
  const double magnitude = std::fabs(value);
  if (magnitude == 0.0) {
    std::memcpy(out, "0.0", 3);
    return out + 3;
  }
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
