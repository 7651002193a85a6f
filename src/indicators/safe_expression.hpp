#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "indicators/expression_parser.hpp"
#include "indicators/values.hpp"

namespace indicators {

// The rewrites done before parsing, over the whole text: "ta." becomes "ta_", "math." becomes
// "math_", and the whole words true and false, in any case, become the literals True and False.
std::string rewrite_expression(std::string_view text);

// Evaluates expressions of the script language over whole series. It reads names from the
// environment it is given (by reference: bindings made after construction are seen) and never
// changes it. Anything outside the language is refused with "Unsupported expression: ".
class SafeExpression {
 public:
  SafeExpression(const Environment& env, size_t size) : env_(env), size_(size) {}

  Value eval(std::string_view text);
  // One node of the expression that eval is working on.
  Value visit(const Node& node);

 private:
  Value unary(const Node& node);
  Value binary_run(const Node& node);
  Value comparison(const Node& node);
  Value call(const Node& node);
  [[noreturn]] void refuse(NodeKind kind, size_t begin, size_t end) const;
  [[noreturn]] void refuse(const Node& node) const { refuse(node.kind, node.begin, node.end); }

  const Environment& env_;
  size_t size_;
  std::string text_;  // the rewritten text of the expression being evaluated
};

}  // namespace indicators
