#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "json/value.hpp"

// Volume-at-price bars: for every bar of a fixed interval, the buy and sell volume at each price
// level. Pure computation over plain arrays; no state between calls, so requests may run it at
// the same time.
namespace footprint {

// Most footprint bars one request may ask for (not the candle limit of normalise_candles).
inline constexpr size_t MAX_BARS = 300;
// Most (minute, level) cells the candle path may create before merging them.
inline constexpr uint64_t MAX_CELLS = 3000000;

// A readable row height near `raw`: 1, 2, 2.5 or 5 times a power of ten, then put on the tick
// grid when a tick size is known. Ten significant digits.
double nice_row(double raw, double tick = 0.0);

// The row height that gives about `target_rows` levels in the median bar.
double auto_row(std::span<const double> highs, std::span<const double> lows, double tick = 0.0,
                int target_rows = 14);

// Tick rule: an up-tick buys, a down-tick sells, an unchanged price repeats the last change, and
// everything before the first change counts as a buy.
std::vector<int8_t> tick_rule_sides(std::span<const double> prices);

// Totals are shown to six significant digits.
double round_volume(double value);

// Time-sorted items cut into bars of `interval` seconds, the newest `limit` bars kept. Since the
// input is sorted, the kept items are always a suffix: they start at `first_kept`. Runs are given
// as indexes among the kept items. A limit of 0 counts as 1.
struct BarSlices {
  size_t first_kept = 0;
  std::vector<int64_t> bar_times;
  std::vector<size_t> starts, ends;
};
BarSlices bar_slices(std::span<const int64_t> times, int64_t interval, size_t limit);

// Ticks (any order; equal times keep their order) into footprint bars. `row` <= 0 picks the row
// size automatically. Answers {"bars": [...], "meta": {"rowSize", "bars"}}. Both entry points
// refuse, with the row-size message, levels beyond the 64-bit range or spanning 2^32 levels.
json::Value footprint_from_ticks(std::span<const int64_t> times, std::span<const double> prices,
                                 std::span<const double> volumes, std::span<const int8_t> sides,
                                 int64_t interval, double row, double tick, size_t limit);

// 1-minute candles as posted (objects with time, open, high, low, close, volume and maybe a
// taker `buy`) into estimated footprint bars, each minute's volume spread evenly over its levels.
json::Value footprint_from_bars(const json::Value& candles, int64_t interval, double row,
                                double tick, size_t limit);

}  // namespace footprint
