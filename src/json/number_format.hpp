#pragma once

#include <cstdint>
#include <string>

namespace json {

// Longest text append_double can produce ("-2.2250738585072014e-308" is 24 characters).
inline constexpr int MAX_DOUBLE_CHARS = 32;

// Writes a finite double in its shortest round-trip form: fixed notation with at least one
// decimal ("2365.0", "0.0001") when 1e-4 <= |x| < 1e16, otherwise exponent form with a sign and
// at least two exponent digits ("1e-05", "1e+16"). Returns the end of the written text.
// The caller guarantees the value is finite and that `out` has MAX_DOUBLE_CHARS of room.
char* write_double(char* out, double value);
char* write_int(char* out, int64_t value);

void append_double(std::string& out, double value);
void append_int(std::string& out, int64_t value);

// The same forms as standalone text, for numbers placed into messages. Non-finite values are
// written as "nan", "inf" or "-inf" there (messages are never parsed back).
std::string format_number(double value);
std::string format_int(int64_t value);

}  // namespace json
