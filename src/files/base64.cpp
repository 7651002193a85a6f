/*
 * Decodes standard base64 strictly. Text is refused when its length is not a multiple of four, or
 * when any character before the trailing padding is outside the alphabet.
 */
#include "files/base64.hpp"

namespace {
int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}
}  // namespace

std::optional<std::string> decode_base64_strict(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  size_t padding = 0;
  // Padding is read only from the last two characters. An '=' anywhere else reaches sextet, which
  // returns -1 and refuses the text.
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  const size_t data_length = text.size() - padding;
  uint32_t accumulator = 0;
  int bits = 0;
  for (size_t i = 0; i < data_length; ++i) {
    const int value = sextet(text[i]);
    if (value < 0) return std::nullopt;
    accumulator = (accumulator << 6) | uint32_t(value);
    bits += 6;
    // Each sextet adds six bits, and once eight are held the top eight of them form a byte. Four
    // sextets give three bytes, and bits left over before the padding are dropped.
    if (bits >= 8) {
      bits -= 8;
      out.push_back(char((accumulator >> bits) & 0xFF));
    }
  }
  return out;
}
