#include "indicators/series_functions.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "candles/numbers.hpp"
#include "host/user_error.hpp"
#include "json/fields.hpp"
#include "json/number_format.hpp"
#include "transforms/box_size.hpp"

namespace indicators {

namespace {

size_t window_of(int64_t length) {
  return size_t(std::max<int64_t>(1, length));
}

void refuse_nulls(const Series& values, const char* function) {
  if (values.has_null()) {
    throw UserError(std::string(function) + " needs numbers, but its series holds a null.");
  }
}

Series from_averages(const std::vector<double>& averages) {
  Series out(averages.size());
  for (size_t i = 0; i < averages.size(); ++i) {
    if (!std::isnan(averages[i])) out.set_number(i, averages[i]);
  }
  return out;
}

void copy_entry(Series& out, size_t i, const Series& from, size_t j) {
  out.number[i] = from.number[j];
  out.kind[i] = from.kind[j];
}

// Indices of a window's candidates for its extreme, oldest first, in a ring of fixed capacity.
class MonotonicWindow {
 public:
  explicit MonotonicWindow(size_t capacity) : ring_(capacity) {}
  bool empty() const { return count_ == 0; }
  size_t front() const { return ring_[head_]; }
  size_t back() const { return ring_[(head_ + count_ - 1) % ring_.size()]; }
  void pop_front() {
    head_ = (head_ + 1) % ring_.size();
    --count_;
  }
  void pop_back() { --count_; }
  void push_back(size_t index) {
    ring_[(head_ + count_) % ring_.size()] = index;
    ++count_;
  }

 private:
  std::vector<size_t> ring_;
  size_t head_ = 0;
  size_t count_ = 0;
};

template <class Beats>
Series rolling_extreme(const Series& values, int64_t length, const char* function, Beats beats) {
  const size_t window = window_of(length);
  const size_t n = values.size();
  if (window == 1) return values;
  Series out(n);
  if (n < window) return out;
  refuse_nulls(values, function);
  const double* x = values.number.data();
  MonotonicWindow candidates(window);
  for (size_t i = 0; i < n; ++i) {
    if (!candidates.empty() && candidates.front() + window <= i) candidates.pop_front();
    // Equal entries stay: the earliest of equal extremes is the window's answer.
    while (!candidates.empty() && beats(x[i], x[candidates.back()])) candidates.pop_back();
    candidates.push_back(i);
    if (i + 1 >= window) copy_entry(out, i, values, candidates.front());
  }
  return out;
}

// Adds v to a sum kept with its compensation (the rounding errors so far), Neumaier's way.
void add_compensated(double& sum, double& compensation, double v) {
  const double t = sum + v;
  compensation += std::fabs(sum) >= std::fabs(v) ? (sum - t) + v : (v - t) + sum;
  sum = t;
}

// The deviations of x[0 .. count) from its mean: their sum (zero but for rounding), the sum of
// their squares and of their magnitudes, with the mean as the centre. The sums are compensated,
// so their error stays within a few units of rounding whatever the count.
struct CentredSums {
  double centre = 0.0, s1 = 0.0, s2 = 0.0, magnitudes = 0.0;
};

CentredSums centred_sums(const double* x, size_t count) {
  CentredSums sums;
  double total = 0.0;
  for (size_t k = 0; k < count; ++k) total += x[k];
  sums.centre = total / double(count);
  double c1 = 0.0, c2 = 0.0;
  for (size_t k = 0; k < count; ++k) {
    const double d = x[k] - sums.centre;
    add_compensated(sums.s1, c1, d);
    add_compensated(sums.s2, c2, d * d);
    sums.magnitudes += std::fabs(d);
  }
  sums.s1 += c1;
  sums.s2 += c2;
  return sums;
}

// The two-pass variance, corrected by the mean of the residual deviations.
double variance_of(const CentredSums& sums, size_t count) {
  const double mean = sums.s1 / double(count);
  return sums.s2 / double(count) - mean * mean;
}

// Sums of the deviations from a centre and of their squares over a sliding window, with a running
// bound (in units of the rounding error) of the error they have gathered since they were last
// computed afresh around the window's own mean. Re-centring keeps the deviations small, so the
// variance never comes from the difference of two large sums.
class SlidingMoments {
 public:
  // Scaling by the reciprocal instead of dividing keeps the loop free of divisions; the
  // reciprocal's own rounding is counted in the error bound.
  explicit SlidingMoments(size_t window) : inverse_window_(1.0 / double(window)) {}

  // Starts afresh from the window's own two-pass sums; returns its variance.
  double recentre(const double* first, size_t count) {
    const CentredSums sums = centred_sums(first, count);
    centre_ = sums.centre;
    s1_ = sums.s1;
    s2_ = sums.s2;
    // The compensated sums' own error, and that of the rounded deviations and squares in them.
    error1_ = 4.0 * sums.magnitudes;
    error2_ = 5.0 * sums.s2;
    return variance_of(sums, count);
  }

  void slide(double entering, double leaving) {
    const double d_in = entering - centre_;
    const double d_out = leaving - centre_;
    s1_ += d_in - d_out;
    s2_ += d_in * d_in - d_out * d_out;
    error1_ += std::fabs(d_in) + std::fabs(d_out) + std::fabs(s1_);
    error2_ += 4.0 * (d_in * d_in + d_out * d_out) + std::fabs(s2_);
  }

  double mean() const { return s1_ * inverse_window_; }
  double variance() const { return s2_ * inverse_window_ - mean() * mean(); }

  // Whether the variance still agrees with the two-pass one to 1e-12 of itself (so the deviation
  // to half that), by a first-order bound of the rounding errors in the sums.
  bool trustworthy(double variance) const {
    constexpr double UNIT_ROUNDOFF = std::numeric_limits<double>::epsilon() / 2;
    constexpr double RELATIVE_TOLERANCE = 1e-12;
    const double m = std::fabs(mean());
    // The last terms are the final step's own rounding: the reciprocal and the products carry
    // two units on s2 / window and five on the squared mean.
    const double bound =
        (error2_ + 2.0 * m * error1_ + 2.0 * std::fabs(s2_)) * inverse_window_ + 5.0 * m * m;
    return UNIT_ROUNDOFF * bound <= RELATIVE_TOLERANCE * variance;
  }

 private:
  double inverse_window_;
  double centre_ = 0.0;
  double s1_ = 0.0, s2_ = 0.0;
  double error1_ = 0.0, error2_ = 0.0;
};

// Rounding can leave a tiny negative variance; NaN (a window holding an infinity) stays NaN.
double deviation_of(double variance) {
  return variance < 0.0 ? 0.0 : std::sqrt(variance);
}

// Windows holding an infinity or NaN are computed one by one, so that they do not spoil the sums
// of the windows after them.
Series stdev_per_window(const double* x, size_t n, size_t window) {
  Series out(n);
  for (size_t i = window - 1; i < n; ++i) {
    out.set_number(i, deviation_of(variance_of(centred_sums(x + i + 1 - window, window), window)));
  }
  return out;
}

[[noreturn]] void refuse_arguments(const char* function, size_t given, size_t low, size_t high) {
  auto count = [](size_t n) { return json::format_int(int64_t(n)); };
  const std::string expected = low == high ? count(low) : count(low) + " to " + count(high);
  throw UserError(std::string(function) + " takes " + expected + " arguments (" + count(given) +
                  " given).");
}

void check_arity(std::span<const Value> args, const char* function, size_t low, size_t high) {
  if (args.size() < low || args.size() > high) refuse_arguments(function, args.size(), low, high);
}

const Series& series_argument(const Value& v, const char* function) {
  if (const auto* s = std::get_if<SeriesPtr>(&v)) return **s;
  throw UserError(std::string(function) + " needs a series, not a " + kind_name(v) + ".");
}

// A whole decimal number as text: blanks around it and a sign allowed.
bool parse_whole_number(std::string_view text, int64_t& out) {
  text = json::trim(text);
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return false;
  double magnitude = 0.0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    magnitude = magnitude * 10.0 + (c - '0');
  }
  out = truncate(negative ? -magnitude : magnitude);
  return true;
}

Value series_function(const char* name, size_t low, size_t high,
                      std::function<Value(std::span<const Value>)> body) {
  auto call = [name, low, high, body = std::move(body)](std::span<const Value> args) {
    check_arity(args, name, low, high);
    return body(args);
  };
  return std::make_shared<const Function>(Function{name, std::move(call)});
}

template <Series (*Compute)(const Series&, int64_t)>
Value values_and_length(const char* name) {
  return series_function(name, 2, 2, [name](std::span<const Value> args) -> Value {
    const Series& values = series_argument(args[0], name);
    return series_value(Compute(values, length_argument(args[1], name)));
  });
}

Series rma_series(const Series& values, int64_t length) {
  refuse_nulls(values, "ta.rma");
  return from_averages(rma(values.number, length));
}

Value absolute(const Value& x) {
  if (const auto* s = std::get_if<SeriesPtr>(&x)) {
    const Series& in = **s;
    Series out(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
      if (!in.is_null(i)) out.set_number(i, std::fabs(in.number[i]));
    }
    return series_value(std::move(out));
  }
  if (const double* d = std::get_if<double>(&x)) return std::fabs(*d);
  if (const bool* b = std::get_if<bool>(&x)) return *b ? 1.0 : 0.0;
  if (std::holds_alternative<Null>(x)) return Null{};
  throw UserError(std::string("math.abs needs a number or a series, not a ") + kind_name(x) + ".");
}

}  // namespace

Series sma(const Series& values, int64_t length) {
  refuse_nulls(values, "ta.sma");
  const size_t window = window_of(length);
  const double divisor = double(window);
  const double* x = values.number.data();
  Series out(values.size());
  double total = 0.0;
  for (size_t i = 0; i < values.size(); ++i) {
    total += x[i];
    if (i >= window) total -= x[i - window];
    if (i + 1 >= window) out.set_number(i, total / divisor);
  }
  return out;
}

Series ema(const Series& values, int64_t length) {
  const size_t window = window_of(length);
  const double alpha = 2.0 / (double(window) + 1.0);
  Series out(values.size());
  bool seeded = false;
  double running = 0.0;
  EntryKind running_kind = EntryKind::Null;
  for (size_t i = 0; i < values.size(); ++i) {
    if (!seeded) {
      if (!values.is_null(i)) {
        seeded = true;
        running = values.number[i];
        running_kind = values.kind[i];  // a boolean seed is answered as that boolean
      }
    } else {
      if (values.is_null(i)) throw UserError("ta.ema cannot continue past a null in its series.");
      running = values.number[i] * alpha + running * (1.0 - alpha);
      running_kind = EntryKind::Number;
    }
    if (seeded && i + 1 >= window) {
      out.number[i] = running;
      out.kind[i] = running_kind;
    }
  }
  return out;
}

Series rsi(const Series& values, int64_t length) {
  const size_t n = values.size();
  std::vector<double> gains(n, 0.0), losses(n, 0.0);
  for (size_t i = 1; i < n; ++i) {
    if (values.is_null(i) || values.is_null(i - 1)) {
      throw UserError("ta.rsi needs numbers, but its series holds a null.");
    }
    const double d = values.number[i] - values.number[i - 1];
    gains[i] = std::max(d, 0.0);
    losses[i] = std::max(-d, 0.0);
  }
  const std::vector<double> average_gain = rma(gains, length);
  const std::vector<double> average_loss = rma(losses, length);
  Series out(n);
  for (size_t i = 0; i < n; ++i) {
    const double g = average_gain[i], l = average_loss[i];
    if (std::isnan(g) || std::isnan(l)) continue;
    out.set_number(i, l == 0.0 ? 100.0 : 100.0 - 100.0 / (1.0 + g / l));
  }
  return out;
}

Series highest(const Series& values, int64_t length) {
  return rolling_extreme(values, length, "ta.highest", [](double a, double b) { return a > b; });
}

Series lowest(const Series& values, int64_t length) {
  return rolling_extreme(values, length, "ta.lowest", [](double a, double b) { return a < b; });
}

Series stdev(const Series& values, int64_t length) {
  const size_t window = window_of(length);
  const size_t n = values.size();
  Series out(n);
  if (n < window) return out;
  refuse_nulls(values, "ta.stdev");
  const double* x = values.number.data();
  if (!std::all_of(x, x + n, [](double v) { return std::isfinite(v); })) {
    return stdev_per_window(x, n, window);
  }
  // equal_run counts the entries ending at i that equal x[i]: a window of equal values gives 0.
  size_t equal_run = 1;
  for (size_t i = 1; i < window; ++i) equal_run = x[i] == x[i - 1] ? equal_run + 1 : 1;
  SlidingMoments moments(window);
  const double first = moments.recentre(x, window);
  out.set_number(window - 1, equal_run >= window ? 0.0 : deviation_of(first));
  for (size_t i = window; i < n; ++i) {
    equal_run = x[i] == x[i - 1] ? equal_run + 1 : 1;
    moments.slide(x[i], x[i - window]);
    if (equal_run >= window) {
      out.set_number(i, 0.0);
      continue;
    }
    double variance = moments.variance();
    if (!moments.trustworthy(variance)) variance = moments.recentre(x + i + 1 - window, window);
    out.set_number(i, deviation_of(variance));
  }
  return out;
}

Series change(const Series& values, int64_t length, size_t size) {
  Series out(size);
  for (size_t i = 0; i < size; ++i) {
    if (length >= 0 && i < uint64_t(length)) continue;
    // A negative length reads ahead; it must run out before reading past the end.
    if (length < 0 && uint64_t(-(length + 1)) >= size - 1 - i) {
      throw std::runtime_error("ta.change with length " + json::format_int(length) +
                               " reads past the end of the series");
    }
    const size_t earlier = size_t(int64_t(i) - length);
    if (i >= values.size() || earlier >= values.size()) {
      throw std::runtime_error("ta.change reads past the end of the series");
    }
    if (values.is_null(i) || values.is_null(earlier)) {
      throw UserError("ta.change needs numbers, but its series holds a null.");
    }
    out.set_number(i, values.number[i] - values.number[earlier]);
  }
  return out;
}

Triple macd(const Series& values, int64_t fast, int64_t slow, int64_t signal) {
  const Series f = ema(values, fast);
  const Series s = ema(values, slow);
  const size_t n = values.size();
  Series line(n), filled = Series::of_numbers(std::vector<double>(n, 0.0));
  for (size_t i = 0; i < n; ++i) {
    if (f.is_null(i) || s.is_null(i)) continue;
    line.set_number(i, f.number[i] - s.number[i]);
    filled.number[i] = line.number[i];
  }
  Series signal_line = ema(filled, signal);
  Series histogram(n);
  for (size_t i = 0; i < n; ++i) {
    if (line.is_null(i) || signal_line.is_null(i)) continue;
    histogram.set_number(i, line.number[i] - signal_line.number[i]);
  }
  Triple out;
  out.members = {std::make_shared<const Series>(std::move(line)),
                 std::make_shared<const Series>(std::move(signal_line)),
                 std::make_shared<const Series>(std::move(histogram))};
  return out;
}

int64_t length_argument(const Value& value, const char* function) {
  if (const double* d = std::get_if<double>(&value)) {
    if (std::isinf(*d)) throw std::runtime_error(std::string(function) + ": infinite length");
    if (std::isnan(*d)) throw UserError(std::string(function) + ": the length is not a number.");
    return truncate(*d);
  }
  if (const bool* b = std::get_if<bool>(&value)) return *b ? 1 : 0;
  int64_t whole = 0;
  if (const auto* text = std::get_if<std::string>(&value);
      text && parse_whole_number(*text, whole)) {
    return whole;
  }
  throw UserError(std::string(function) + ": the length must be a whole number, not a " +
                  kind_name(value) + ".");
}

void bind_series_functions(Environment& env, const CandleSeries& candles) {
  env["ta_sma"] = values_and_length<sma>("ta.sma");
  env["ta_ema"] = values_and_length<ema>("ta.ema");
  env["ta_rma"] = values_and_length<rma_series>("ta.rma");
  env["ta_rsi"] = values_and_length<rsi>("ta.rsi");
  env["ta_atr"] = series_function("ta.atr", 0, 1, [&candles](std::span<const Value> args) {
    const int64_t length = args.empty() ? 14 : length_argument(args[0], "ta.atr");
    return series_value(from_averages(rma(true_range(candles), length)));
  });
  env["ta_highest"] = values_and_length<highest>("ta.highest");
  env["ta_lowest"] = values_and_length<lowest>("ta.lowest");
  env["ta_stdev"] = values_and_length<stdev>("ta.stdev");
  env["ta_change"] = series_function("ta.change", 1, 2, [&candles](std::span<const Value> args) {
    const int64_t length = args.size() < 2 ? 1 : length_argument(args[1], "ta.change");
    const size_t size = candles.size();
    if (const auto* s = std::get_if<SeriesPtr>(&args[0])) {
      return series_value(change(**s, length, size));
    }
    // A single value is accepted only as long as no entry has to read it.
    if (length >= 0 && uint64_t(length) >= size) return series_value(Series(size));
    return series_value(change(series_argument(args[0], "ta.change"), length, size));
  });
  env["ta_macd"] = series_function("ta.macd", 4, 4, [](std::span<const Value> args) -> Value {
    const Series& values = series_argument(args[0], "ta.macd");
    return std::make_shared<const Triple>(macd(values, length_argument(args[1], "ta.macd"),
                                               length_argument(args[2], "ta.macd"),
                                               length_argument(args[3], "ta.macd")));
  });
  env["math_abs"] = series_function("math.abs", 1, 1,
                                    [](std::span<const Value> args) { return absolute(args[0]); });
}

}  // namespace indicators
