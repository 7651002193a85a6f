/*
 * Builds footprint bars, the buy and sell volume at each price level inside each time bar, from
 * trade ticks or from 1-minute candles. Both paths filter and time-sort their input, keep the
 * newest `limit` bars through bar_slices, take bar prices and choose a row size. Every (bar,
 * level) contribution then goes through group_cells, which sums equal keys and returns them by bar
 * and ascending level. assemble writes the bars straight to JSON text. Limits on level span and
 * cell count turn a row size that is too small into the row-size UserError before large
 * allocations happen.
 */
#include "footprint/footprint_engine.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <utility>

#include "candles/numbers.hpp"
#include "host/user_error.hpp"
#include "json/writer.hpp"

namespace footprint {

namespace {

constexpr const char* NO_TICKS = "Footprint ke liye ticks nahi mile.";
constexpr const char* NO_MINUTES = "Footprint ke liye 1 minute ka data nahi mila.";
constexpr const char* NO_VOLUME =
    "Is market ke data me volume nahi hai (NIFTY / SENSEX index me volume nahi hota). Footprint "
    "ke liye futures, crypto ya MT5 market chuno.";
constexpr const char* ROW_TOO_SMALL =
    "Footprint row size bahut chhota hai. Settings me row size badhao ya 0 (auto) rakho.";

// Times further out than this (about 146 billion years) are dropped: flooring them to a bar
// boundary could leave the 64-bit range.
constexpr int64_t TIME_LIMIT = int64_t{1} << 62;
// Levels of one request must span fewer than 2^32 values so that a CellGrid key fits in 64 bits.
constexpr uint64_t LEVEL_SPAN_LIMIT = uint64_t{1} << 32;
// Added before flooring so that a price meant to be an exact multiple of the row still gets that
// level: 0.3 / 0.1 is 2.9999999999999996 and still gives level 3.
constexpr double LEVEL_EPSILON = 1e-09;
// Key tables up to this size (a few megabytes) group cells without sorting them.
constexpr uint64_t DENSE_KEYS = uint64_t{1} << 18;

bool time_in_range(int64_t t) {
  return t > -TIME_LIMIT && t < TIME_LIMIT;
}

// Floor division, so bar_time_of(-1, 60) is -60 rather than 0.
int64_t floor_div(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

int64_t bar_time_of(int64_t t, int64_t interval) {
  return floor_div(t, interval) * interval;
}

int64_t level_of(double price, double row) {
  const double q = std::floor(price / row + LEVEL_EPSILON);
  // The negated range check also catches NaN and infinite quotients that a tiny row produces.
  if (!(q >= -9223372036854775808.0 && q < 9223372036854775808.0)) throw UserError(ROW_TOO_SMALL);
  return static_cast<int64_t>(q);
}

// Positions of the items in time order, equal times keeping their input order; empty when the
// input is already in order (the usual case for terminal ticks).
std::vector<size_t> time_order(std::span<const int64_t> times) {
  // Sorted input returns an empty order, which callers read as the identity.
  if (std::is_sorted(times.begin(), times.end())) return {};
  std::vector<size_t> order(times.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return times[a] < times[b]; });
  return order;
}

// A stable LSD radix sort of cell keys with 16-bit digits, only as many passes as the largest
// key needs (one for the usual request: 300 bars of a few hundred levels). Answers the cell
// positions in key order.
std::vector<uint32_t> stable_key_order(const std::vector<uint64_t>& keys) {
  constexpr int DIGIT_BITS = 16;
  constexpr size_t BUCKETS = size_t{1} << DIGIT_BITS;
  const size_t n = keys.size();
  // The largest key bounds the number of passes: keys below 2^16 need one, keys below 2^32 two.
  const uint64_t largest = n ? *std::max_element(keys.begin(), keys.end()) : 0;
  std::vector<uint32_t> order, sorted(n);
  std::vector<uint32_t> counts(BUCKETS);
  int shift = 0;
  do {
    std::fill(counts.begin(), counts.end(), 0);
    for (uint64_t key : keys) ++counts[(key >> shift) & (BUCKETS - 1)];
    uint32_t total = 0;
    // Turns the counts into starting offsets (exclusive prefix sums): counts 3, 0, 2 become 0, 3,
    // 3.
    for (uint32_t& c : counts) total += std::exchange(c, total);
    // The first pass reads the cells in their own order, so it needs no starting permutation.
    if (order.empty()) {
      for (size_t i = 0; i < n; ++i) sorted[counts[(keys[i] >> shift) & (BUCKETS - 1)]++] = i;
    } else {
      for (uint32_t i : order) sorted[counts[(keys[i] >> shift) & (BUCKETS - 1)]++] = i;
    }
    // On the first pass sorted receives the empty vector, so it is resized back to n for the next
    // pass.
    order.swap(sorted);
    sorted.resize(n);
    shift += DIGIT_BITS;
  } while (shift < 64 && (largest >> shift) != 0);
  return order;
}

// The per-bar prices of one request.
struct BarPrices {
  std::vector<int64_t> times;
  std::vector<double> opens, highs, lows, closes;
};

// Merged cells as parallel columns in key order: bar index, absolute level, summed buy and sell.
struct MergedCells {
  std::vector<uint32_t> bar;
  std::vector<int64_t> level;
  std::vector<double> buy, sell;
};

// Cells are grouped by the 64-bit key bar index x width + (level - base), so that levels of one
// request must span fewer than 2^32 values.
struct CellGrid {
  int64_t base;
  uint64_t width;
  // Example: base 100, width 5, bar 2 and level 103 give key 13, and push_cell recovers bar 13 / 5
  // = 2 and level 100 + 13 % 5 = 103. Unsigned arithmetic keeps negative levels and bases well
  // defined.
  uint64_t key(size_t bar, int64_t level) const {
    return uint64_t(bar) * width + (uint64_t(level) - uint64_t(base));
  }
};

CellGrid cell_grid(int64_t lowest, int64_t highest) {
  // Computed unsigned so that the difference of two extreme int64 levels cannot overflow.
  const uint64_t span = uint64_t(highest) - uint64_t(lowest);
  if (span >= LEVEL_SPAN_LIMIT) throw UserError(ROW_TOO_SMALL);
  // width is span + 1 so that both end levels have a slot.
  return CellGrid{lowest, span + 1};
}

void push_cell(MergedCells& merged, const CellGrid& grid, uint64_t key, double buy, double sell) {
  merged.bar.push_back(uint32_t(key / grid.width));
  merged.level.push_back(int64_t(uint64_t(grid.base) + key % grid.width));
  merged.buy.push_back(buy);
  merged.sell.push_back(sell);
}

// Cells of a request are grouped by their key, summing in cell order (time order), and come out
// in key order: by bar, then by ascending level. `for_each_cell(emit)` calls emit(key, buy,
// sell) once per unmerged cell, in cell order.
//
// When the keys are few (the usual request: 300 bars of a few hundred levels) the grouping is a
// table indexed by key, walked in key order: a counting sort that needs no memory per cell.
// Otherwise the keys are materialised and sorted once.
template <class ForEachCell>
MergedCells group_cells(const CellGrid& grid, size_t bars, size_t cells,
                        ForEachCell for_each_cell) {
  MergedCells merged;
  const uint64_t key_space = uint64_t(bars) * grid.width;
  // The dense table is used when it has at most 2^18 slots, or no more slots than half the cell
  // count. It costs three arrays of key_space entries.
  if (key_space <= std::max<uint64_t>(DENSE_KEYS, cells / 2)) {
    std::vector<double> buy(key_space), sell(key_space);
    std::vector<uint8_t> present(key_space);
    for_each_cell([&](uint64_t key, double b, double s) {
      buy[key] += b;
      sell[key] += s;
      present[key] = 1;
    });
    // Walking the table by index yields keys in ascending order, so this path needs no sort.
    for (uint64_t key = 0; key < key_space; ++key)
      if (present[key]) push_cell(merged, grid, key, buy[key], sell[key]);
    return merged;
  }
  std::vector<uint64_t> keys;
  std::vector<double> buys, sells;
  keys.reserve(cells);
  buys.reserve(cells);
  sells.reserve(cells);
  for_each_cell([&](uint64_t key, double b, double s) {
    keys.push_back(key);
    buys.push_back(b);
    sells.push_back(s);
  });
  // A stable order keeps cells of equal key in emit order, so the sums add in the same order as on
  // the dense path.
  const std::vector<uint32_t> order = stable_key_order(keys);
  for (size_t k = 0; k < keys.size();) {
    const uint64_t key = keys[order[k]];
    double buy = 0.0, sell = 0.0;
    // Each run of equal keys in sorted order becomes one merged cell.
    for (; k < keys.size() && keys[order[k]] == key; ++k) {
      buy += buys[order[k]];
      sell += sells[order[k]];
    }
    push_cell(merged, grid, key, buy, sell);
  }
  return merged;
}

int level_decimals(double row) {
  // Level prices get three decimals more than the row's magnitude needs, never fewer than zero.
  // Row 0.05 gives log10 -1.3, floor -2, so 5 decimals; row 250 gives 1; rows of 1000 or more give
  // 0.
  return std::max(0, 3 - static_cast<int>(std::floor(std::log10(row))));
}

void write_bar(json::Writer& w, const BarPrices& bars, size_t i, const MergedCells& cells,
               size_t first, size_t last, double row, int decimals) {
  // best starts below any traded volume so that the first cell becomes the point of control. A bar
  // with no cells keeps its close as poc.
  double total_buy = 0.0, total_sell = 0.0, best = -1.0;
  double poc = bars.closes[i];
  w.begin_object();
  w.key("time");
  w.integer(bars.times[i]);
  w.key("open");
  w.number(bars.opens[i]);
  w.key("high");
  w.number(bars.highs[i]);
  w.key("low");
  w.number(bars.lows[i]);
  w.key("close");
  w.number(bars.closes[i]);
  for (size_t c = first; c < last; ++c) {
    total_buy += cells.buy[c];
    total_sell += cells.sell[c];
    const double traded = cells.buy[c] + cells.sell[c];
    // Strictly greater, so when traded volumes are equal the lowest level wins, because cells come
    // in ascending level.
    if (traded > best) {
      best = traded;
      poc = round_decimals(double(cells.level[c]) * row, decimals);
    }
  }
  w.key("volume");
  w.number(round_volume(total_buy + total_sell));
  w.key("buy");
  w.number(round_volume(total_buy));
  w.key("sell");
  w.number(round_volume(total_sell));
  w.key("delta");
  w.number(round_volume(total_buy - total_sell));
  w.key("poc");
  w.number(poc);
  w.key("levels");
  w.begin_array();
  for (size_t c = first; c < last; ++c) {
    w.begin_array();
    w.number(round_decimals(double(cells.level[c]) * row, decimals));
    // Each level is written as [price, sell, buy], with sell before buy.
    w.number(round_volume(cells.sell[c]));
    w.number(round_volume(cells.buy[c]));
    w.end_array();
  }
  w.end_array();
  w.end_object();
}

// meta.bars is the number of bars written.
json::Value result_value(json::Value bars, double row, size_t count) {
  return json::Value{{"bars", std::move(bars)},
                     {"meta", json::Value{{"rowSize", row}, {"bars", json::Value(count)}}}};
}

void take_bar_prices(BarPrices& out, const BarSlices& slices, std::span<const double> opens,
                     std::span<const double> highs, std::span<const double> lows,
                     std::span<const double> closes) {
  const size_t bars = slices.bar_times.size();
  out.times = slices.bar_times;
  out.opens.resize(bars);
  out.highs.resize(bars);
  out.lows.resize(bars);
  out.closes.resize(bars);
  for (size_t b = 0; b < bars; ++b) {
    // starts and ends are relative to first_kept, so they are shifted back to input positions;
    // ends are exclusive.
    const size_t first = slices.first_kept + slices.starts[b];
    const size_t last = slices.first_kept + slices.ends[b];
    out.opens[b] = opens[first];
    // Open comes from the first item and close from the last; high and low are the extremes over
    // the slice.
    out.closes[b] = closes[last - 1];
    out.highs[b] = *std::max_element(highs.begin() + first, highs.begin() + last);
    out.lows[b] = *std::min_element(lows.begin() + first, lows.begin() + last);
  }
}

bool usable_tick(int64_t time, double price) {
  // A tick needs a finite positive price and a time inside TIME_LIMIT; other ticks are dropped.
  return std::isfinite(price) && price > 0.0 && time_in_range(time);
}

// The ticks that survive sorting and the price filter. The usual input (in time order, every
// price valid) is used in place; otherwise a filtered copy is made.
struct TickView {
  std::span<const int64_t> times;
  std::span<const double> prices, volumes;
  std::span<const int8_t> sides;
  std::vector<int64_t> own_times;
  std::vector<double> own_prices, own_volumes;
  std::vector<int8_t> own_sides;
};

void usable_ticks(TickView& view, std::span<const int64_t> times, std::span<const double> prices,
                  std::span<const double> volumes, std::span<const int8_t> sides) {
  const std::vector<size_t> order = time_order(times);
  const size_t n = times.size();
  // The input is used in place only when it is already in time order and every tick is usable. The
  // check stops at the first unusable tick.
  bool all_usable = order.empty();
  for (size_t i = 0; all_usable && i < n; ++i) all_usable = usable_tick(times[i], prices[i]);
  if (all_usable) {
    view.times = times;
    view.prices = prices;
    view.volumes = volumes;
    view.sides = sides;
    return;
  }
  // Otherwise ticks are copied in time order, skipping unusable ones, and the spans point into the
  // view's own vectors. A copy of the view would keep pointing at the original's vectors.
  for (size_t k = 0; k < n; ++k) {
    const size_t i = order.empty() ? k : order[k];
    if (!usable_tick(times[i], prices[i])) continue;
    view.own_times.push_back(times[i]);
    view.own_prices.push_back(prices[i]);
    view.own_volumes.push_back(volumes[i]);
    view.own_sides.push_back(sides[i]);
  }
  view.times = view.own_times;
  view.prices = view.own_prices;
  view.volumes = view.own_volumes;
  view.sides = view.own_sides;
}

// The 1-minute candles that read cleanly; `taker` is NaN where the minute has no taker buy.
struct MinuteColumns {
  std::vector<int64_t> times;
  std::vector<double> opens, highs, lows, closes, volumes, taker;
};

// Returns the value only when the key is present and reads as a finite number, with out set to
// that number. NaN as the fallback makes unreadable values fail the check.
const json::Value* number_field(const json::Value& item, std::string_view key, double& out) {
  const json::Value* v = item.find(key);
  if (!v) return nullptr;
  out = finite(*v, NOT_A_NUMBER);
  return std::isfinite(out) ? v : nullptr;
}

MinuteColumns usable_minutes(const json::Value& candles) {
  MinuteColumns m;
  if (!candles.is_array()) return m;
  for (const json::Value& item : candles.as_array()) {
    if (!item.is_object()) continue;
    // A minute is skipped when any of its six fields is missing or unreadable, or when high is
    // below low.
    double open, high, low, close, volume, time;
    if (!number_field(item, "open", open) || !number_field(item, "high", high) ||
        !number_field(item, "low", low) || !number_field(item, "close", close) ||
        !number_field(item, "volume", volume) || !number_field(item, "time", time) || high < low)
      continue;
    const int64_t t = truncate(time);
    if (!time_in_range(t)) continue;
    const json::Value* buy = item.find("buy");
    // Taker buy counts only when it is a JSON number between 0 and the volume; text or a value
    // outside that range leaves NaN.
    const bool taker = buy && buy->is_number() && std::isfinite(buy->as_double()) &&
                       buy->as_double() >= 0.0 && buy->as_double() <= volume;
    m.times.push_back(t);
    m.opens.push_back(open);
    m.highs.push_back(high);
    m.lows.push_back(low);
    m.closes.push_back(close);
    // A negative volume is stored as 0.
    m.volumes.push_back(std::max(volume, 0.0));
    m.taker.push_back(taker ? buy->as_double() : NOT_A_NUMBER);
  }
  return m;
}

template <class T>
void reorder(std::vector<T>& column, const std::vector<size_t>& order) {
  // An empty order means the column is already sorted and leaves it as it is.
  if (order.empty()) return;
  std::vector<T> sorted(column.size());
  for (size_t k = 0; k < order.size(); ++k) sorted[k] = column[order[k]];
  column.swap(sorted);
}

// All seven columns take the same permutation, so each row stays one minute.
void sort_minutes(MinuteColumns& m) {
  const std::vector<size_t> order = time_order(m.times);
  reorder(m.times, order);
  reorder(m.opens, order);
  reorder(m.highs, order);
  reorder(m.lows, order);
  reorder(m.closes, order);
  reorder(m.volumes, order);
  reorder(m.taker, order);
}

// The lowest level and the level count of each kept minute, counted before anything is
// expanded, so that MAX_CELLS bounds the memory of the expansion.
struct MinuteLevels {
  std::vector<int64_t> lows;
  std::vector<uint64_t> counts;
  uint64_t total = 0;
};

// Only minutes from `first` on are counted. k is relative to first, which matches the slice starts
// and ends.
MinuteLevels minute_levels(const MinuteColumns& m, size_t first, double row) {
  const size_t n = m.times.size() - first;
  MinuteLevels out;
  out.lows.resize(n);
  out.counts.resize(n);
  for (size_t k = 0; k < n; ++k) {
    out.lows[k] = level_of(m.lows[first + k], row);
    // A span over MAX_CELLS, or a running total over it, throws before any cell is expanded.
    const uint64_t span = uint64_t(level_of(m.highs[first + k], row)) - uint64_t(out.lows[k]);
    if (span >= MAX_CELLS) throw UserError(ROW_TOO_SMALL);
    out.counts[k] = span + 1;
    out.total += out.counts[k];
    if (out.total > MAX_CELLS) throw UserError(ROW_TOO_SMALL);
  }
  return out;
}

// A positive row is used as given; zero or a negative row is chosen from the bar ranges.
double chosen_row(double row, const BarPrices& bars, double tick) {
  return row > 0.0 ? row : auto_row(bars.highs, bars.lows, tick);
}

json::Value assemble(const BarPrices& bars, const MergedCells& merged, double row) {
  const int decimals = level_decimals(row);
  std::string text;
  // Reserves an estimate of about 256 bytes per bar and 32 per cell.
  text.reserve(bars.times.size() * 256 + merged.level.size() * 32);
  json::Writer w(text);
  w.begin_array();
  size_t c = 0;
  for (size_t i = 0; i < bars.times.size(); ++i) {
    const size_t first = c;
    while (c < merged.bar.size() && merged.bar[c] == i) ++c;
    write_bar(w, bars, i, merged, first, c, row, decimals);
  }
  w.end_array();
  // RawJson carries the text as already serialised JSON.
  return json::Value(json::RawJson{std::move(text)});
}

}  // namespace

double round_volume(double value) {
  // Volumes are written with six significant digits.
  return round_significant(value, 6);
}

double nice_row(double raw, double tick) {
  // The raw step is raised to at least the tick and 1e-9 so that the logarithm is defined.
  const double r = std::max({raw, tick, 1e-09});
  const double e = std::floor(std::log10(r));
  const double scale = std::pow(10.0, e);
  const double mantissa = r / scale;
  double step = 10.0;
  // Picks the first of 1, 2, 2.5, 5 and 10 at or above the mantissa. Example: raw 0.37 has scale
  // 0.1 and mantissa 3.7, so the step is 5 and the row 0.5.
  for (double s : {1.0, 2.0, 2.5, 5.0, 10.0}) {
    if (mantissa <= s + 1e-09) {
      step = s;
      break;
    }
  }
  double row = step * scale;
  // With a tick, the row is snapped to a whole number of ticks, at least one: row 0.5 with tick
  // 0.3 gives 2 ticks, so 0.6.
  if (tick > 0.0) row = std::max(tick, std::nearbyint(row / tick) * tick);
  // Ten significant digits remove the error left by products such as 3 x 0.1.
  return round_significant(row, 10);
}

double auto_row(std::span<const double> highs, std::span<const double> lows, double tick,
                int target_rows) {
  // Only bars with a positive range count toward the median.
  std::vector<double> ranges;
  ranges.reserve(highs.size());
  for (size_t i = 0; i < highs.size(); ++i)
    if (highs[i] - lows[i] > 0.0) ranges.push_back(highs[i] - lows[i]);
  double median = 0.0;
  if (!ranges.empty()) {
    const size_t mid = ranges.size() / 2;
    // nth_element puts the middle value at mid with smaller ones before it. For an even count, the
    // largest of those is the lower middle and the two are averaged. Example: ranges 4, 1, 3, 2
    // give mid 2, values 3 and 2, median 2.5.
    std::nth_element(ranges.begin(), ranges.begin() + mid, ranges.end());
    median = ranges[mid];
    if (ranges.size() % 2 == 0)
      median = (median + *std::max_element(ranges.begin(), ranges.begin() + mid)) / 2.0;
  }
  // The median range is split into target_rows rows. When no bar moved, one tick, or else 1, is
  // the raw step.
  if (median != 0.0) return nice_row(median / target_rows, tick);
  return tick != 0.0 ? nice_row(tick, tick) : nice_row(1.0, tick);
}

std::vector<int8_t> tick_rule_sides(std::span<const double> prices) {
  std::vector<int8_t> sides(prices.size());
  int8_t side = 1;
  for (size_t i = 0; i < prices.size(); ++i) {
    // An uptick marks a buy and a downtick a sell, while an unchanged price keeps the previous
    // side. The first ticks count as buys until the price first moves.
    if (i > 0 && prices[i] != prices[i - 1]) side = prices[i] > prices[i - 1] ? 1 : -1;
    sides[i] = side;
  }
  return sides;
}

BarSlices bar_slices(std::span<const int64_t> times, int64_t interval, size_t limit) {
  BarSlices s;
  limit = std::max<size_t>(limit, 1);
  const size_t n = times.size();
  size_t first = n, bars = 0;
  int64_t newer = 0;
  // With times in ascending order, walks from the newest item back, counting distinct bar times.
  // It stops at the first item of bar limit + 1, so first ends on the oldest item kept. Example:
  // limit 2 and bar times 0, 0, 60, 120, 120 keep items from index 2.
  for (size_t i = n; i-- > 0;) {
    const int64_t bt = bar_time_of(times[i], interval);
    if (bars == 0 || bt != newer) {
      if (bars == limit) break;
      ++bars;
      newer = bt;
    }
    first = i;
  }
  s.first_kept = first;
  // The second pass splits the kept items into bars, opening a bar at each change of bar time.
  for (size_t i = first; i < n; ++i) {
    const int64_t bt = bar_time_of(times[i], interval);
    if (s.bar_times.empty() || bt != s.bar_times.back()) {
      if (!s.bar_times.empty()) s.ends.push_back(i - first);
      s.bar_times.push_back(bt);
      s.starts.push_back(i - first);
    }
  }
  // Closes the last bar at the end of the input.
  if (!s.bar_times.empty()) s.ends.push_back(n - first);
  return s;
}

json::Value footprint_from_ticks(std::span<const int64_t> times, std::span<const double> prices,
                                 std::span<const double> volumes, std::span<const int8_t> sides,
                                 int64_t interval, double row, double tick, size_t limit) {
  TickView ticks;
  usable_ticks(ticks, times, prices, volumes, sides);
  if (ticks.times.empty()) throw UserError(NO_TICKS);
  const BarSlices slices = bar_slices(ticks.times, interval, limit);
  BarPrices bars;
  // A tick has one price, so the same column serves as open, high, low and close.
  take_bar_prices(bars, slices, ticks.prices, ticks.prices, ticks.prices, ticks.prices);
  row = chosen_row(row, bars, tick);

  // Levels grow with the price, so the extreme levels are those of the extreme prices.
  const CellGrid grid =
      cell_grid(level_of(*std::min_element(bars.lows.begin(), bars.lows.end()), row),
                level_of(*std::max_element(bars.highs.begin(), bars.highs.end()), row));
  const size_t first = slices.first_kept;
  // One cell per kept tick, before merging.
  const size_t cells = ticks.times.size() - first;
  const MergedCells merged = group_cells(grid, bars.times.size(), cells, [&](auto emit) {
    for (size_t b = 0; b < slices.bar_times.size(); ++b) {
      for (size_t i = first + slices.starts[b]; i < first + slices.ends[b]; ++i) {
        const double volume = ticks.volumes[i];
        // A tick's whole volume goes to buy for a positive side and to sell for a negative one.
        // Side 0 adds to neither but still creates the cell.
        emit(grid.key(b, level_of(ticks.prices[i], row)), ticks.sides[i] > 0 ? volume : 0.0,
             ticks.sides[i] < 0 ? volume : 0.0);
      }
    }
  });
  return result_value(assemble(bars, merged, row), row, bars.times.size());
}

json::Value footprint_from_bars(const json::Value& candles, int64_t interval, double row,
                                double tick, size_t limit) {
  MinuteColumns m = usable_minutes(candles);
  if (m.times.empty()) throw UserError(NO_MINUTES);
  sort_minutes(m);
  const BarSlices slices = bar_slices(m.times, interval, limit);
  const size_t first = slices.first_kept;
  // Volume is checked only over the kept minutes.
  if (std::none_of(m.volumes.begin() + first, m.volumes.end(), [](double v) { return v > 0.0; }))
    throw UserError(NO_VOLUME);
  BarPrices bars;
  take_bar_prices(bars, slices, m.opens, m.highs, m.lows, m.closes);
  row = chosen_row(row, bars, tick);

  const size_t n = m.times.size() - first;
  const MinuteLevels levels = minute_levels(m, first, row);
  const std::vector<int64_t>& lows = levels.lows;
  const std::vector<uint64_t>& counts = levels.counts;
  const uint64_t total = levels.total;

  // Every level a minute spans gets an even share of its buy and sell.
  std::vector<double> buy_share(n), sell_share(n);
  int64_t lowest = lows[0], highest = lows[0];
  for (size_t k = 0; k < n; ++k) {
    const size_t i = first + k;
    const double range = m.highs[i] - m.lows[i];
    // When no taker buy is given, the close's place in the range estimates the buy fraction. Low
    // 100, high 110 and close 107 give 0.7, so 70% of the volume is buy; a flat candle splits
    // evenly.
    const double location = range > 0.0 ? (m.closes[i] - m.lows[i]) / range : 0.5;
    const double buy = std::isnan(m.taker[i]) ? m.volumes[i] * location : m.taker[i];
    // Dividing by the minute's level count spreads its volume evenly over the levels it covers.
    buy_share[k] = buy / double(counts[k]);
    sell_share[k] = (m.volumes[i] - buy) / double(counts[k]);
    lowest = std::min(lowest, lows[k]);
    // A minute's top level is its low level plus its count minus one.
    highest = std::max(highest, int64_t(uint64_t(lows[k]) + counts[k] - 1));
  }
  const CellGrid grid = cell_grid(lowest, highest);
  // total, the expanded cell count, chooses between the dense and sorted grouping.
  const MergedCells merged = group_cells(grid, bars.times.size(), total, [&](auto emit) {
    for (size_t b = 0; b < slices.bar_times.size(); ++b) {
      // k indexes the level columns, which already start at first, so the slice offsets are used
      // directly.
      for (size_t k = slices.starts[b]; k < slices.ends[b]; ++k) {
        const uint64_t low_key = grid.key(b, lows[k]);
        for (uint64_t j = 0; j < counts[k]; ++j) emit(low_key + j, buy_share[k], sell_share[k]);
      }
    }
  });
  return result_value(assemble(bars, merged, row), row, bars.times.size());
}

}  // namespace footprint
