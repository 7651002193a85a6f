/*
 * Turns an expression's text into a flat list of tokens for the parser. A Scanner holds the text
 * and one cursor, at_, which each reader method moves past what it consumes. run skips blanks,
 * picks number, quoted, name or operator_token from the first character of each token, and closes
 * the list with an End token. Text literals are decoded as they are read, and their escapes become
 * UTF-8 bytes. Any malformed input stops the scan through syntax_error, which throws a UserError
 * that names a 1-based character position.
 */
#include "indicators/expression_tokenizer.hpp"

#include <cstdint>
#include <cstdlib>

#include "host/user_error.hpp"
#include "json/number_format.hpp"

namespace indicators {

namespace {

// These are tried before the single characters, so "**" is read as one operator and not as two
// "*". All have two characters and none is a prefix of another, so their order here makes no
// difference.
constexpr std::string_view TWO_CHARACTER_OPERATORS[] = {
    "**", "//", "<<", ">>", "<=", ">=", "==", "!=", ":="};
// A character that starts no number, text or name must be one of these, or operator_token throws.
constexpr std::string_view ONE_CHARACTER_OPERATORS = "+-*/%@&|^~<>()[]{},.:=;";

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
// Only ASCII letters and underscore start a name, so a non-ASCII byte outside quotes is an
// unexpected character.
bool is_name_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool is_name_char(char c) {
  return is_name_start(c) || is_digit(c);
}
// Newline is not a blank here, so a '\n' inside an expression fails as an unexpected character.
bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\f' || c == '\v' || c == '\r';
}

// Gives -1 for a non-hex character, and hex_escape turns that into a syntax error.
int hex_digit(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Offsets are 0-based inside the scanner and 1-based in messages: offset 4 prints "at character
// 5".
std::string position_of(size_t at) {
  return "at character " + json::format_int(int64_t(at) + 1);
}

// Encodes one code point as 1 to 4 UTF-8 bytes. hex_escape keeps codes at or below 0x10FFFF, and
// octal escapes reach at most 0777. Example: 0xE9 is below 0x800, so it becomes 0xC0|3 = 0xC3 and
// 0x80|0x29 = 0xA9.
void append_utf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out.push_back(char(code));
  } else if (code < 0x800) {
    out.push_back(char(0xC0 | (code >> 6)));
    out.push_back(char(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(char(0xE0 | (code >> 12)));
    out.push_back(char(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(char(0x80 | (code & 0x3F)));
  } else {
    out.push_back(char(0xF0 | (code >> 18)));
    out.push_back(char(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(char(0x80 | (code & 0x3F)));
  }
}

class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  std::vector<Token> run() {
    std::vector<Token> tokens;
    while (true) {
      while (at_ < text_.size() && is_blank(text_[at_])) ++at_;
      if (at_ == text_.size()) break;
      tokens.push_back(next());
    }
    // The End token has an empty span at the text's length. The token list is therefore never
    // empty, and it always ends with an End.
    tokens.push_back({TokenKind::End, "", 0.0, text_.size(), text_.size()});
    return tokens;
  }

 private:
  Token next() {
    const char c = text_[at_];
    // A leading '.' starts a number only when a digit follows, so ".5" is a number, while the dot
    // in "a.b" is an operator.
    if (is_digit(c) || (c == '.' && at_ + 1 < text_.size() && is_digit(text_[at_ + 1]))) {
      return number();
    }
    if (c == '\'' || c == '"') return quoted();
    if (is_name_start(c)) return name();
    return operator_token();
  }

  void skip_digits() {
    while (at_ < text_.size() && is_digit(text_[at_])) ++at_;
  }

  Token number() {
    const size_t begin = at_;
    skip_digits();
    if (at_ < text_.size() && text_[at_] == '.') {
      ++at_;
      skip_digits();
    }
    // The exponent is taken only when a digit follows the optional sign. In "1e" or "1e+" at_
    // stays on the 'e', and the check below refuses the number.
    if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
      size_t after = at_ + 1;
      if (after < text_.size() && (text_[after] == '+' || text_[after] == '-')) ++after;
      if (after < text_.size() && is_digit(text_[after])) {
        at_ = after;
        skip_digits();
      }
    }
    // A number that runs straight into a word character or a second dot, as in "12abc" or "1.2.3",
    // is refused and not split. "5." is accepted because nothing follows the dot.
    if (at_ < text_.size() && (is_name_char(text_[at_]) || text_[at_] == '.')) {
      syntax_error("malformed number " + position_of(begin));
    }
    const std::string lexeme(text_.substr(begin, at_ - begin));
    // strtod saturates to infinity for literals beyond the double range, as scripts expect.
    return {TokenKind::Number, lexeme, std::strtod(lexeme.c_str(), nullptr), begin, at_};
  }

  Token name() {
    const size_t begin = at_;
    while (at_ < text_.size() && is_name_char(text_[at_])) ++at_;
    return {TokenKind::Name, std::string(text_.substr(begin, at_ - begin)), 0.0, begin, at_};
  }

  Token operator_token() {
    const size_t begin = at_;
    for (std::string_view op : TWO_CHARACTER_OPERATORS) {
      // At the last character substr gives only one character, so no two-character operator can
      // match there.
      if (text_.substr(at_, 2) == op) {
        at_ += 2;
        return {TokenKind::Operator, std::string(op), 0.0, begin, at_};
      }
    }
    if (ONE_CHARACTER_OPERATORS.find(text_[at_]) == std::string_view::npos) {
      // Printable ASCII is quoted in the message. Control and non-ASCII bytes are only described.
      const unsigned char c = static_cast<unsigned char>(text_[at_]);
      syntax_error((c >= 0x20 && c < 0x7F ? "unexpected character '" + std::string(1, char(c)) + "'"
                                          : std::string("unexpected character")) +
                   " " + position_of(begin));
    }
    ++at_;
    return {TokenKind::Operator, std::string(1, text_[begin]), 0.0, begin, at_};
  }

  Token quoted() {
    const size_t begin = at_;
    // Only the opening quote character closes the text, so the other kind may appear inside it, as
    // in 'say "hi"'. The token's span includes both quotes.
    const char quote = text_[at_++];
    std::string value;
    while (true) {
      // The position reported is the opening quote's. A text that ends in a lone backslash also
      // ends up here, because escape returns without reading.
      if (at_ >= text_.size()) syntax_error("unterminated text " + position_of(begin));
      const char c = text_[at_++];
      if (c == quote) break;
      if (c == '\\') {
        escape(value);
      } else {
        value.push_back(c);
      }
    }
    return {TokenKind::Text, std::move(value), 0.0, begin, at_};
  }

  // Reads the escape after a backslash; unknown escapes keep their backslash.
  void escape(std::string& out) {
    if (at_ >= text_.size()) return;  // the closing quote is missing; reported by the caller
    const char c = text_[at_++];
    switch (c) {
      case '\\':
        out.push_back('\\');
        return;
      case '\'':
        out.push_back('\'');
        return;
      case '"':
        out.push_back('"');
        return;
      case 'n':
        out.push_back('\n');
        return;
      case 't':
        out.push_back('\t');
        return;
      case 'r':
        out.push_back('\r');
        return;
      case 'a':
        out.push_back('\a');
        return;
      case 'b':
        out.push_back('\b');
        return;
      case 'f':
        out.push_back('\f');
        return;
      case 'v':
        out.push_back('\v');
        return;
      case 'x':
        append_utf8(out, hex_escape(2));
        return;
      case 'u':
        append_utf8(out, hex_escape(4));
        return;
      case 'U':
        append_utf8(out, hex_escape(8));
        return;
      default:
        break;
    }
    // Takes up to three octal digits in all: "\101" is 1*64+0*8+1 = 65, 'A', and "\0" gives a zero
    // byte.
    if (c >= '0' && c <= '7') {
      uint32_t code = uint32_t(c - '0');
      for (int k = 0; k < 2 && at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '7'; ++k) {
        code = code * 8 + uint32_t(text_[at_++] - '0');
      }
      append_utf8(out, code);
      return;
    }
    out.push_back('\\');
    out.push_back(c);
  }

  // Takes exactly `digits` hex digits, so "\x4" followed by a non-hex character is an error at
  // that character.
  uint32_t hex_escape(int digits) {
    uint32_t code = 0;
    for (int k = 0; k < digits; ++k) {
      const int d = at_ < text_.size() ? hex_digit(text_[at_]) : -1;
      if (d < 0) syntax_error("malformed escape in text " + position_of(at_));
      code = code * 16 + uint32_t(d);
      ++at_;
    }
    // Only \U with eight digits can go past this limit. For example, \U00110000 is refused.
    if (code > 0x10FFFF) syntax_error("escape beyond the Unicode range " + position_of(at_));
    return code;
  }

  std::string_view text_;
  size_t at_ = 0;
};

}  // namespace

// Every error in the tokenizer goes through this throw.
void syntax_error(const std::string& detail) {
  throw UserError("Syntax error in expression: " + detail);
}

std::vector<Token> tokenize(std::string_view text) {
  return Scanner(text).run();
}

}  // namespace indicators
