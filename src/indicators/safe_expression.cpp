/*
 * Evaluates one script expression over whole series. eval applies rewrite_expression and keeps the
 * result in text_, so that refusals can quote spans of it, then parses it and walks the tree with
 * visit. Literals, bound names, signs, the five arithmetic operators, power, single comparisons
 * and calls of bound functions are evaluated. Any other node, and any name missing from the
 * environment, ends in refuse, which throws a UserError that quotes that node's text. Each
 * operator goes through vector_binary with the candle count, so single values and series combine
 * by one rule.
 */
#include "indicators/safe_expression.hpp"

#include <vector>

#include "host/user_error.hpp"
#include "indicators/vector_ops.hpp"

namespace indicators {

namespace {

// Non-ASCII bytes count as word characters: they belong to letters far more often than not.
bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// Scanning resumes after each replacement, so replaced text is never searched again, and
// occurrences cannot overlap.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  size_t at = 0;
  while (true) {
    const size_t found = text.find(from, at);
    if (found == std::string_view::npos) break;
    out.append(text.substr(at, found - at));
    out.append(to);
    at = found + from.size();
  }
  out.append(text.substr(at));
  return out;
}

// `lower` must already be lowercase. Only ASCII capitals in `word` are folded.
bool equals_ignoring_case(std::string_view word, std::string_view lower) {
  if (word.size() != lower.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    const char c = word[i] >= 'A' && word[i] <= 'Z' ? char(word[i] - 'A' + 'a') : word[i];
    if (c != lower[i]) return false;
  }
  return true;
}

// Returns false for the other binary operators, such as FloorDivide or the bit operators, and
// binary_run refuses those.
bool arithmetic_operator(Operator op, BinaryOp& out) {
  switch (op) {
    case Operator::Add:
      out = BinaryOp::Add;
      return true;
    case Operator::Subtract:
      out = BinaryOp::Subtract;
      return true;
    case Operator::Multiply:
      out = BinaryOp::Multiply;
      return true;
    case Operator::Divide:
      out = BinaryOp::Divide;
      return true;
    case Operator::Remainder:
      out = BinaryOp::Remainder;
      return true;
    default:
      return false;
  }
}

// In, NotIn, Is and IsNot give false, so comparison throws for them.
bool comparison_operator(Operator op, BinaryOp& out) {
  switch (op) {
    case Operator::Less:
      out = BinaryOp::Less;
      return true;
    case Operator::LessEqual:
      out = BinaryOp::LessEqual;
      return true;
    case Operator::Greater:
      out = BinaryOp::Greater;
      return true;
    case Operator::GreaterEqual:
      out = BinaryOp::GreaterEqual;
      return true;
    case Operator::Equal:
      out = BinaryOp::Equal;
      return true;
    case Operator::NotEqual:
      out = BinaryOp::NotEqual;
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string rewrite_expression(std::string_view text) {
  // The prefixes are matched as substrings and not as words, so "beta.x" also becomes "beta_x".
  const std::string dotted = replace_all(replace_all(text, "ta.", "ta_"), "math.", "math_");
  std::string out;
  out.reserve(dotted.size());
  size_t at = 0;
  // A word is a maximal run of word characters, so "TRUE" becomes True, while "trueish" and
  // "x_true" stay as they are.
  while (at < dotted.size()) {
    if (!is_word_char(dotted[at])) {
      out.push_back(dotted[at++]);
      continue;
    }
    const size_t begin = at;
    while (at < dotted.size() && is_word_char(dotted[at])) ++at;
    const std::string_view word(dotted.data() + begin, at - begin);
    if (equals_ignoring_case(word, "true")) {
      out += "True";
    } else if (equals_ignoring_case(word, "false")) {
      out += "False";
    } else {
      out += word;
    }
  }
  return out;
}

Value SafeExpression::eval(std::string_view text) {
  // text_ is overwritten on every call, so refusal messages always quote the latest expression.
  text_ = rewrite_expression(text);
  const NodePtr tree = parse_expression(text_);
  return visit(*tree);
}

Value SafeExpression::visit(const Node& node) {
  switch (node.kind) {
    case NodeKind::Literal:
      return node.literal;
    case NodeKind::Name:
      // An unbound name falls through to refuse and reports "Unsupported expression: Name(...)".
      if (const auto found = env_.find(node.name); found != env_.end()) return found->second;
      break;
    case NodeKind::UnaryOp:
      return unary(node);
    case NodeKind::BinOp:
      return binary_run(node);
    case NodeKind::Power: {
      const Value base = visit(*node.children[0]);
      const Value exponent = visit(*node.children[1]);
      return vector_binary(base, exponent, BinaryOp::Power, size_);
    }
    case NodeKind::Compare:
      // A chain such as 1 < x < 2 has two ops and is refused.
      if (node.ops.size() == 1) return comparison(node);
      break;
    case NodeKind::Call:
      return call(node);
    default:
      break;
  }
  refuse(node);
}

// A sign is 0 - a or 0 + a, so that it runs through the broadcasting like any operator.
Value SafeExpression::unary(const Node& node) {
  // The check runs before the operand is evaluated. The refused span starts at the offending ~,
  // not at the outer sign.
  for (size_t k = 0; k < node.ops.size(); ++k) {
    if (node.ops[k] == Operator::Invert) refuse(NodeKind::UnaryOp, node.op_begin[k], node.end);
  }
  Value v = visit(*node.children[0]);
  // ops are stored outermost first, so walking from the back applies the innermost sign first:
  // "-+x" becomes 0 - (0 + x).
  for (size_t k = node.ops.size(); k-- > 0;) {
    const BinaryOp op = node.ops[k] == Operator::Minus ? BinaryOp::Subtract : BinaryOp::Add;
    v = vector_binary(0.0, v, op, size_);
  }
  return v;
}

// A run a op b op c is ((a op b) op c): the outermost operator outside the language is refused
// before anything is evaluated, then the operands are combined from left to right.
Value SafeExpression::binary_run(const Node& node) {
  std::vector<BinaryOp> ops(node.ops.size());
  // The walk goes from the last operator back, so the refusal names the outermost one. In "a // b
  // + c // d" the span runs from a to d.
  for (size_t k = node.ops.size(); k-- > 0;) {
    if (!arithmetic_operator(node.ops[k], ops[k])) {
      refuse(NodeKind::BinOp, node.begin, node.children[k + 1]->end);
    }
  }
  Value result = visit(*node.children[0]);
  for (size_t k = 0; k < ops.size(); ++k) {
    const Value right = visit(*node.children[k + 1]);
    result = vector_binary(result, right, ops[k], size_);
  }
  return result;
}

Value SafeExpression::comparison(const Node& node) {
  const Value left = visit(*node.children[0]);
  const Value right = visit(*node.children[1]);
  BinaryOp op;
  // Only In, NotIn, Is and IsNot reach this throw, and its message carries no position.
  if (!comparison_operator(node.ops[0], op)) throw UserError("Comparison not supported");
  return vector_binary(left, right, op, size_);
}

Value SafeExpression::call(const Node& node) {
  const Node& callee = *node.children[0];
  // Only plain names can be called, so "ta.sma(...)" works only through the rewrite to ta_sma.
  if (callee.kind != NodeKind::Name) refuse(node);
  const auto found = env_.find(callee.name);
  // A bound name that holds data and not a function, such as close(), is refused as well.
  if (found == env_.end() || !std::holds_alternative<FunctionPtr>(found->second)) refuse(node);
  const FunctionPtr function = std::get<FunctionPtr>(found->second);
  std::vector<Value> args;
  args.reserve(node.children.size() - 1);
  // Arguments are evaluated left to right, and all of them are evaluated before the function runs.
  for (size_t k = 1; k < node.children.size(); ++k) args.push_back(visit(*node.children[k]));
  return function->call(args);
}

void SafeExpression::refuse(NodeKind kind, size_t begin, size_t end) const {
  // A throwaway node carries just a kind and a span, so describe can quote part of a node, such as
  // one operator of a run.
  Node shown;
  shown.kind = kind;
  shown.begin = begin;
  shown.end = end;
  throw UserError("Unsupported expression: " + describe(shown, text_));
}

}  // namespace indicators
