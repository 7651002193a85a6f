#pragma once

#include <cstddef>
#include <cstdint>

#include "candles/candle_series.hpp"
#include "indicators/values.hpp"

namespace indicators {

// The technical-analysis functions of the script language. Each is one pass over contiguous
// columns; a length below 1 counts as 1. The first length - 1 entries are null (warm-up).
// Nulls where a function needs numbers are refused with UserError.

// Running total, updated by the entering and leaving values.
Series sma(const Series& values, int64_t length);
// Seeded with the first number (leading nulls are passed over); a later null is refused.
Series ema(const Series& values, int64_t length);
// Wilder's RSI over gains and losses, 100 where the average loss is 0.
Series rsi(const Series& values, int64_t length);
// Window extremes with a monotonic deque; ties keep the earliest entry, booleans stay booleans.
Series highest(const Series& values, int64_t length);
Series lowest(const Series& values, int64_t length);
// Population standard deviation of each window, from sliding sums that are re-centred whenever
// their error bound would no longer hold to about 1e-13 of the variance.
Series stdev(const Series& values, int64_t length);
// values[i] - values[i - length] over `size` entries, null for i < length. A negative length
// reads past the end of the series and fails as a fault of the evaluator (std::runtime_error).
Series change(const Series& values, int64_t length, size_t size);
// MACD line, signal line (an ema of the line with its warm-up taken as 0) and histogram.
Triple macd(const Series& values, int64_t fast, int64_t slow, int64_t signal);

// A length argument as a whole number: numbers truncated toward zero, booleans 1 or 0, text
// that spells a whole decimal number. Infinite lengths are a fault of the evaluator
// (std::runtime_error); anything else unusable is a UserError.
int64_t length_argument(const Value& value, const char* function);

// Binds ta_sma, ta_ema, ta_rma, ta_rsi, ta_atr, ta_highest, ta_lowest, ta_stdev, ta_change,
// ta_macd and math_abs. ta_atr and ta_change hold on to `candles`, which must outlive `env`.
void bind_series_functions(Environment& env, const CandleSeries& candles);

}  // namespace indicators
