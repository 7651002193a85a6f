#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string_view>
#include <vector>

#include "candles/candle_series.hpp"
#include "json/value.hpp"

// Every box size is at least this, whatever the mode or input.
inline constexpr double MIN_BOX_SIZE = 1e-09;
inline constexpr int64_t DEFAULT_ATR_LENGTH = 14;
inline constexpr size_t ALL_BARS = std::numeric_limits<size_t>::max();

// One entry per candle: high - low for the first; for later ones the largest of high - low,
// |high - previous close| and |low - previous close|.
std::vector<double> true_range(const CandleSeries& candles);

// Wilder's smoothing with length max(1, length). An entry without a value (warm-up, a series'
// null) is NaN in these arrays: NaN for the first length - 1 entries, then the plain mean of the
// first `length` values, then (avg * (length - 1) + v) / length. The values must all be numbers:
// a NaN among them is refused with UserError.
std::vector<double> rma(std::span<const double> values, int64_t length);

// The last ATR (rma of the true ranges) of the first `bars` candles; 0.4 % of the last of those
// closes when there are fewer of them than `length`, and 1.0 when there are none.
double atr_value(const CandleSeries& candles, int64_t length = DEFAULT_ATR_LENGTH,
                 size_t bars = ALL_BARS);

// The box size the transform settings ask for ("fixed", "percent" or ATR mode), measured over the
// first `bars` candles; 1.0 when there are none. Settings that are not an object are refused
// (TypeMismatch).
double resolve_box(const CandleSeries& candles, const json::Value& settings,
                   size_t bars = ALL_BARS);

// The field of the transform settings, or null when absent; TypeMismatch unless `settings` is an
// object.
const json::Value& setting(const json::Value& settings, std::string_view key);
