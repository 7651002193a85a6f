/*
 * Works out a box size from transform settings and candles: fixed, a percent of the last close, or
 * by default an ATR multiple. true_range and rma compute the smoothed average true range over the
 * first `bars` candles, which atr_value reads at its last bar, falling back to a share of the
 * close when the bars are too few. Every mode passes through box_floor; only the case without
 * candles returns 1 directly.
 */
#include "transforms/box_size.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "candles/numbers.hpp"
#include "host/user_error.hpp"
#include "json/fields.hpp"

namespace {

constexpr double DEFAULT_BOX_SIZE = 10.0;
constexpr double DEFAULT_BOX_PERCENT = 0.4;
constexpr double MIN_BOX_PERCENT = 0.01;
constexpr double MAX_BOX_PERCENT = 50.0;
constexpr double MIN_ATR_LENGTH = 2;
constexpr double MAX_ATR_LENGTH = 200;
constexpr double DEFAULT_ATR_MULTIPLIER = 1.0;
constexpr double MIN_ATR_MULTIPLIER = 0.05;
constexpr double MAX_ATR_MULTIPLIER = 20.0;
// Without enough bars for one ATR the box falls back to this share of the last close.
constexpr double FALLBACK_PRICE_SHARE = 0.004;
constexpr double BOX_WITHOUT_CANDLES = 1.0;

double true_range_at(const CandleSeries& candles, size_t i) {
  const double span = candles.high[i] - candles.low[i];
  // The first bar has no previous close, so its range is high minus low.
  if (i == 0) return span;
  const double previous = candles.close[i - 1];
  // E.g. prior close 100, high 104, low 101: span 3, gaps 4 and 1, so 4.
  return std::max(
      {span, std::fabs(candles.high[i] - previous), std::fabs(candles.low[i] - previous)});
}

double box_floor(double box) {
  return std::max(MIN_BOX_SIZE, box);
}

double fixed_box(const json::Value& settings) {
  return box_floor(finite(setting(settings, "boxSize"), DEFAULT_BOX_SIZE));
}

double percent_box(const json::Value& settings, double reference_close) {
  const double percent = clamp(finite(setting(settings, "boxPercent"), DEFAULT_BOX_PERCENT),
                               MIN_BOX_PERCENT, MAX_BOX_PERCENT);
  // E.g. a close of 2000 at the default 0.4 percent gives 8.
  return box_floor(reference_close * percent / 100);
}

double atr_box(const CandleSeries& candles, const json::Value& settings, size_t bars) {
  // Length is clamped to 2..200 before truncation, so 2.9 gives 2.
  const int64_t length =
      truncate(clamp(finite(setting(settings, "atrLength"), double(DEFAULT_ATR_LENGTH)),
                     MIN_ATR_LENGTH, MAX_ATR_LENGTH));
  const double multiplier =
      clamp(finite(setting(settings, "atrMultiplier"), DEFAULT_ATR_MULTIPLIER), MIN_ATR_MULTIPLIER,
            MAX_ATR_MULTIPLIER);
  return box_floor(atr_value(candles, length, bars) * multiplier);
}

}  // namespace

std::vector<double> true_range(const CandleSeries& candles) {
  std::vector<double> out(candles.size());
  for (size_t i = 0; i < candles.size(); ++i) out[i] = true_range_at(candles, i);
  return out;
}

std::vector<double> rma(std::span<const double> values, int64_t length) {
  // A length below 1 acts as 1, and each output is then the value itself.
  const size_t n = size_t(std::max<int64_t>(1, length));
  std::vector<double> out(values.size(), NOT_A_NUMBER);
  double average = 0.0;
  for (size_t i = 0; i < values.size(); ++i) {
    const double v = values[i];
    // A NaN input stops with a UserError rather than spoiling every later average.
    if (std::isnan(v)) throw UserError("rma needs numbers only, but the series holds a null.");
    // The first n-1 outputs stay NaN, the nth is the plain mean and later ones are smoothed; e.g.
    // length 3 over 3, 6, 9, 12 gives NaN, NaN, 6, 8.
    if (i + 1 < n) {
      average += v;
    } else if (i + 1 == n) {
      average = (average + v) / double(n);
      out[i] = average;
    } else {
      average = (average * double(n - 1) + v) / double(n);
      out[i] = average;
    }
  }
  return out;
}

double atr_value(const CandleSeries& candles, int64_t length, size_t bars) {
  bars = std::min(bars, candles.size());
  // No bars gives a box of 1 without reading any candle.
  if (bars == 0) return BOX_WITHOUT_CANDLES;
  // A bar's true range reads only that bar and the one before, so the ranges of the whole series
  // cut to `bars` are those of the first `bars` candles.
  const std::vector<double> ranges = true_range(candles);
  const std::vector<double> averages = rma(std::span(ranges).first(bars), length);
  const double last = averages.back();
  // Fewer bars than the length leave the last average NaN; then the box is 0.4 percent of the last
  // used close, e.g. 2500 gives 10.
  return std::isnan(last) ? candles.close[bars - 1] * FALLBACK_PRICE_SHARE : last;
}

double resolve_box(const CandleSeries& candles, const json::Value& settings, size_t bars) {
  bars = std::min(bars, candles.size());
  // With no candles the answer is 1 before settings are read, so even non-object settings pass
  // here.
  if (bars == 0) return BOX_WITHOUT_CANDLES;
  const std::string mode = json::text_of(setting(settings, "boxMode"));
  if (mode == "fixed") return fixed_box(settings);
  if (mode == "percent") return percent_box(settings, candles.close[bars - 1]);
  // Any mode text other than fixed or percent, a missing one included, selects ATR.
  return atr_box(candles, settings, bars);
}

const json::Value& setting(const json::Value& settings, std::string_view key) {
  // Every settings read goes through here, so a non-object settings value fails as TypeMismatch
  // naming its kind.
  if (!settings.is_object())
    throw TypeMismatch(std::string("Transform settings must be an object, not ") +
                       settings.kind_name() + ".");
  return settings[key];
}
