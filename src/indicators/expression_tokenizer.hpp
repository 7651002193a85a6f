#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace indicators {

enum class TokenKind { Number, Text, Name, Operator, End };

struct Token {
  TokenKind kind;
  std::string text;     // the name, the operator, or the decoded text literal
  double number = 0.0;  // the value of a number literal
  size_t begin = 0;     // where the token starts and ends in the expression text
  size_t end = 0;
};

// Splits an expression into tokens: numbers (14, 1.5, .5, 5., 1e-3), texts in single or double
// quotes with backslash escapes, names, and operators (the longest match among ** // << >> <= >=
// == != := and the single characters). Blanks between tokens are skipped. The last token is End.
// Characters outside the language, unterminated texts and malformed numbers are a UserError.
std::vector<Token> tokenize(std::string_view text);

// "Syntax error in expression: {detail}" as a UserError.
[[noreturn]] void syntax_error(const std::string& detail);

}  // namespace indicators
