#pragma once

#include <cstddef>

#include "indicators/values.hpp"

namespace indicators {

enum class BinaryOp {
  Add,
  Subtract,
  Multiply,
  Divide,
  Remainder,
  Power,
  Less,
  LessEqual,
  Greater,
  GreaterEqual,
  Equal,
  NotEqual,
};

// The operator as scripts write it ("+", "<=", "**"), for messages.
const char* op_symbol(BinaryOp op);

// Applies an operator with broadcasting: two single values are combined directly; otherwise a
// single value is repeated `size` times and the series are combined entry by entry up to the
// shorter one, a null on either side giving a null entry. Division by zero gives null; a
// remainder by zero, zero to a negative power and an overflowing power are faults of the
// evaluator (std::runtime_error); operands an operator does not accept are a UserError.
Value vector_binary(const Value& left, const Value& right, BinaryOp op, size_t size);

}  // namespace indicators
