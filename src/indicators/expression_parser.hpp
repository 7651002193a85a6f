#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "indicators/values.hpp"

namespace indicators {

// Expressions nested deeper than this (parentheses, calls, exponents, ...) are refused before
// they can exhaust the stack of the parser or the evaluator.
inline constexpr size_t MAX_NESTING = 200;

enum class NodeKind {
  Literal,  // number, text or boolean
  Name,
  UnaryOp,  // prefix signs and ~, innermost last
  BinOp,    // a left-associative run of one precedence level: a + b - c
  Power,    // a ** b
  Compare,  // a < b, and the chains and membership tests that the evaluator refuses
  Call,     // callee, then the positional arguments; keyword arguments are dropped
  BoolOp,   // and / or
  Not,
  IfExp,
  Attribute,
  Subscript,
  List,
  Tuple,
  Set,
  Dict,
  Lambda,
  Starred,
};

enum class Operator {
  Add,
  Subtract,
  Multiply,
  Divide,
  Remainder,
  Power,
  FloorDivide,
  MatrixMultiply,
  BitAnd,
  BitOr,
  BitXor,
  ShiftLeft,
  ShiftRight,
  Plus,
  Minus,
  Invert,
  Less,
  LessEqual,
  Greater,
  GreaterEqual,
  Equal,
  NotEqual,
  In,
  NotIn,
  Is,
  IsNot,
  And,
  Or,
};

struct Node;
using NodePtr = std::unique_ptr<Node>;

struct Node {
  NodeKind kind;
  size_t begin = 0, end = 0;  // the node's text in the expression, for messages
  Value literal;              // Literal
  std::string name;           // Name
  std::vector<NodePtr> children;
  // BinOp, Compare: one per child after the first. UnaryOp: outermost first, each with the
  // position where it stands in `op_begin`.
  std::vector<Operator> ops;
  std::vector<size_t> op_begin;
};

// Parses one whole expression (the text after the evaluator's rewrites). Malformed text and
// nesting beyond MAX_NESTING are a UserError.
NodePtr parse_expression(std::string_view text);

// The node's kind and its text, e.g. "Name(foo)" or "Compare(1 < close < 2)", cut to a
// readable length.
std::string describe(const Node& node, std::string_view text);

}  // namespace indicators
