/*
 * Applies a binary operator of the script language to two values, each a single value or a series.
 * vector_binary chooses the path: two single values go to scalar_binary; two series, or a series
 * with a number or boolean, run one column loop per operator in numeric_series_binary; a series
 * with any other single value goes entry by entry through scalar_binary. A null entry on either
 * side leaves the answer's entry null, and so does a division by zero.
 */
#include "indicators/vector_ops.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "host/user_error.hpp"
#include "json/number_format.hpp"

namespace indicators {

namespace {

// Relies on every comparison following Power in BinaryOp, the same order the SYMBOLS table in
// op_symbol assumes.
bool is_comparison(BinaryOp op) {
  return op >= BinaryOp::Less;
}

bool is_numeric(const Value& v) {
  return std::holds_alternative<double>(v) || std::holds_alternative<bool>(v);
}

// Callers check is_numeric first; any other kind makes std::get throw std::bad_variant_access.
double numeric(const Value& v) {
  if (const bool* b = std::get_if<bool>(&v)) return *b ? 1.0 : 0.0;
  return std::get<double>(v);
}

// Floored remainder with the sign of the divisor, computed from fmod so that it stays exact.
double floored_remainder(double a, double b) {
  // Unlike division, which answers null, a zero divisor here throws std::runtime_error.
  if (b == 0.0) throw std::runtime_error("remainder by zero");
  double r = std::fmod(a, b);
  // Example: fmod(-7, 3) is -1, whose sign differs from 3, so r becomes 2; fmod(7, -3) is 1, which
  // becomes -2.
  if (r != 0.0) {
    if ((b < 0.0) != (r < 0.0)) r += b;
  } else {
    // A zero remainder takes the divisor's sign, so 6 % -3 gives -0.
    r = std::copysign(0.0, b);
  }
  return r;
}

double checked_power(double a, double b) {
  // Refused before calling pow, which would answer an infinity here.
  if (a == 0.0 && b < 0.0) {
    throw std::runtime_error("zero cannot be raised to a negative power");
  }
  const double r = std::pow(a, b);
  // Only an infinity from finite operands counts as overflow; an infinite operand may give an
  // infinity freely.
  if (std::isinf(r) && std::isfinite(a) && std::isfinite(b)) {
    throw std::runtime_error("the power " + json::format_number(a) + " ** " +
                             json::format_number(b) + " overflows");
  }
  return r;
}

bool compare(double a, double b, BinaryOp op) {
  switch (op) {
    case BinaryOp::Less:
      return a < b;
    case BinaryOp::LessEqual:
      return a <= b;
    case BinaryOp::Greater:
      return a > b;
    case BinaryOp::GreaterEqual:
      return a >= b;
    case BinaryOp::Equal:
      return a == b;
    // Reached for NotEqual; callers pass only comparison operators.
    default:
      return a != b;
  }
}

// Arithmetic on two numbers; a null result (division by zero) is reported through `is_null`.
double arithmetic(double a, double b, BinaryOp op, bool& is_null) {
  switch (op) {
    case BinaryOp::Add:
      return a + b;
    case BinaryOp::Subtract:
      return a - b;
    case BinaryOp::Multiply:
      return a * b;
    case BinaryOp::Divide:
      if (b == 0.0) {
        is_null = true;
        return 0.0;
      }
      return a / b;
    case BinaryOp::Remainder:
      return floored_remainder(a, b);
    // Power, the one operator left, since callers never pass a comparison here.
    default:
      return checked_power(a, b);
  }
}

[[noreturn]] void refuse_operands(const Value& a, const Value& b, BinaryOp op) {
  throw UserError(std::string("Unsupported operand types for ") + op_symbol(op) + ": " +
                  kind_name(a) + " and " + kind_name(b));
}

// Identity for the shared kinds (a function equals only itself), value equality otherwise.
bool same_value(const Value& a, const Value& b) {
  // Numbers and booleans compare by value across kinds, so true equals 1.
  if (is_numeric(a) && is_numeric(b)) return numeric(a) == numeric(b);
  if (a.index() != b.index()) return false;
  if (std::holds_alternative<Null>(a)) return true;
  if (const auto* t = std::get_if<std::string>(&a)) return *t == std::get<std::string>(b);
  // For series, triples and functions this compares the shared pointers, so two series with equal
  // entries are equal only if they are the same object.
  return a == b;
}

Value scalar_binary(const Value& a, const Value& b, BinaryOp op) {
  // Equality is decided before any kind check, so it never fails: text against a number is just
  // false.
  if (op == BinaryOp::Equal) return same_value(a, b);
  if (op == BinaryOp::NotEqual) return !same_value(a, b);
  if (is_numeric(a) && is_numeric(b)) {
    if (is_comparison(op)) return compare(numeric(a), numeric(b), op);
    bool is_null = false;
    const double r = arithmetic(numeric(a), numeric(b), op, is_null);
    if (is_null) return Null{};
    return r;
  }
  const auto* ta = std::get_if<std::string>(&a);
  const auto* tb = std::get_if<std::string>(&b);
  if (ta && tb) {
    if (op == BinaryOp::Add) return *ta + *tb;
    // The sign of the character-by-character comparison is tested against 0 with the same
    // operator, so "a" < "b" holds.
    if (is_comparison(op)) {
      const int c = ta->compare(*tb);
      return compare(double(c), 0.0, op);
    }
  }
  refuse_operands(a, b, op);
}

// One operand of a series operation: a series, or a single number repeated (stride 0).
struct Column {
  const double* number;
  const EntryKind* kind;
  // 0 for a repeated single value, so every index reads its one element.
  size_t stride;
  // SIZE_MAX for a single value, so it never limits the length chosen by std::min.
  size_t size;
  double constant = 0.0;
  EntryKind constant_kind = EntryKind::Number;
};

Column column_of(const Value& v) {
  if (const auto* s = std::get_if<SeriesPtr>(&v)) {
    return {(*s)->number.data(), (*s)->kind.data(), 1, (*s)->size()};
  }
  // A boolean single value becomes 1 or 0 with kind Number.
  return {nullptr, nullptr, 0, SIZE_MAX, numeric(v)};
}

template <class Combine>
Series combine_columns(const Column& l, const Column& r, size_t n, Combine combine) {
  Series out(n);
  for (size_t i = 0; i < n; ++i) {
    // A null on either side skips the pair, leaving the null that Series(n) started with.
    if (l.kind[i * l.stride] == EntryKind::Null || r.kind[i * r.stride] == EntryKind::Null) {
      continue;
    }
    combine(out, i, l.number[i * l.stride], r.number[i * r.stride]);
  }
  return out;
}

Series numeric_series_binary(Column l, Column r, BinaryOp op, size_t n) {
  // Repeated single values point at their own constant.
  if (l.stride == 0) {
    l.number = &l.constant;
    l.kind = &l.constant_kind;
  }
  if (r.stride == 0) {
    r.number = &r.constant;
    r.kind = &r.constant_kind;
  }
  switch (op) {
    case BinaryOp::Add:
      return combine_columns(
          l, r, n, [](Series& o, size_t i, double a, double b) { o.set_number(i, a + b); });
    case BinaryOp::Subtract:
      return combine_columns(
          l, r, n, [](Series& o, size_t i, double a, double b) { o.set_number(i, a - b); });
    case BinaryOp::Multiply:
      return combine_columns(
          l, r, n, [](Series& o, size_t i, double a, double b) { o.set_number(i, a * b); });
    case BinaryOp::Divide:
      return combine_columns(l, r, n, [](Series& o, size_t i, double a, double b) {
        // A zero divisor leaves the entry null, matching scalar division.
        if (b != 0.0) o.set_number(i, a / b);
      });
    case BinaryOp::Remainder:
      return combine_columns(l, r, n, [](Series& o, size_t i, double a, double b) {
        // A zero divisor throws and ends the whole operation, not just this entry.
        o.set_number(i, floored_remainder(a, b));
      });
    case BinaryOp::Power:
      return combine_columns(l, r, n, [](Series& o, size_t i, double a, double b) {
        o.set_number(i, checked_power(a, b));
      });
    default:
      return combine_columns(l, r, n, [op](Series& o, size_t i, double a, double b) {
        o.set_boolean(i, compare(a, b, op));
      });
  }
}

// Turns one entry back into a single value, so a boolean entry stays a boolean for scalar_binary.
Value entry_value(const Series& s, size_t i) {
  switch (s.kind[i]) {
    case EntryKind::Number:
      return s.number[i];
    case EntryKind::Boolean:
      return s.number[i] != 0.0;
    default:
      return Null{};
  }
}

// A series paired with a single value that is not a number (text, null, triple, function): each
// pair goes through the single-value rules, so `close == 'x'` gives false entries and
// `close + 'x'` fails on its first non-null pair.
Series mixed_series_binary(const Value& left, const Value& right, BinaryOp op, size_t n) {
  const auto* ls = std::get_if<SeriesPtr>(&left);
  const auto* rs = std::get_if<SeriesPtr>(&right);
  Series out(n);
  for (size_t i = 0; i < n; ++i) {
    const Value a = ls ? entry_value(**ls, i) : left;
    const Value b = rs ? entry_value(**rs, i) : right;
    // Null pairs are skipped before scalar_binary, so a null entry against 'x' stays null instead
    // of becoming false.
    if (std::holds_alternative<Null>(a) || std::holds_alternative<Null>(b)) continue;
    const Value r = scalar_binary(a, b, op);
    // One side here is text, a null, a triple or a function, so only equality and inequality
    // succeed and answer booleans; any other operator has already thrown.
    if (const bool* flag = std::get_if<bool>(&r)) {
      out.set_boolean(i, *flag);
    } else if (const double* number = std::get_if<double>(&r)) {
      out.set_number(i, *number);
    }
  }
  return out;
}

}  // namespace

const char* op_symbol(BinaryOp op) {
  static constexpr const char* SYMBOLS[] = {"+", "-",  "*", "/",  "%",  "**",
                                            "<", "<=", ">", ">=", "==", "!="};
  // Indexed by the operator's integer value, so SYMBOLS must follow BinaryOp's order.
  return SYMBOLS[static_cast<int>(op)];
}

Value vector_binary(const Value& left, const Value& right, BinaryOp op, size_t size) {
  const bool left_series = std::holds_alternative<SeriesPtr>(left);
  const bool right_series = std::holds_alternative<SeriesPtr>(right);
  if (!left_series && !right_series) return scalar_binary(left, right, op);
  if ((left_series || is_numeric(left)) && (right_series || is_numeric(right))) {
    const Column l = column_of(left);
    const Column r = column_of(right);
    // Two series run to the shorter one; a series with a single number runs to the shorter of the
    // series and size. Example: series of 5 and 3 entries give 3 entries.
    const size_t n = std::min({l.size, r.size, left_series && right_series ? SIZE_MAX : size});
    return series_value(numeric_series_binary(l, r, op, n));
  }
  // A single value spans size entries here, so the answer is the series' length capped at size.
  const size_t l_size = left_series ? std::get<SeriesPtr>(left)->size() : size;
  const size_t r_size = right_series ? std::get<SeriesPtr>(right)->size() : size;
  return series_value(mixed_series_binary(left, right, op, std::min(l_size, r_size)));
}

}  // namespace indicators
