/*
 * Answers a footprint request by one of two paths. With provider "mt5" it reads trade or quote
 * ticks from the terminal under MT5_LOCK, works out each tick's side and passes the columns to
 * footprint_from_ticks. With any other provider it requires an interval of at least three minutes
 * and estimates bars from the posted candles with footprint_from_bars. Both paths then add mode
 * and label fields to the result's meta object. The interval is checked first, so an unknown
 * interval is refused before the terminal is touched.
 */
#include "footprint/footprint_request.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "candles/numbers.hpp"
#include "footprint/footprint_engine.hpp"
#include "host/user_error.hpp"
#include "json/fields.hpp"
#include "mt5/mt5_module.hpp"
#include "sources/mt5_market_data.hpp"

const std::vector<std::pair<std::string_view, int64_t>> FOOTPRINT_SECONDS = {
    {"1m", 60}, {"3m", 180}, {"5m", 300}, {"15m", 900}, {"30m", 1800}, {"1h", 3600}};

namespace {

// Only the newest 50 candles are checked for a taker "buy" field, so older candles that carry it
// do not change the label.
constexpr size_t TAKER_LOOKBACK = 50;
// Of the accepted intervals only "1m" is below this, so 1m footprints are available only on the
// MT5 tick path.
constexpr int64_t MIN_CANDLE_SECONDS = 180;

// Absent, null, false, 0 and "" all mean "not given".
bool is_empty_value(const json::Value* v) {
  if (!v || v->is_null()) return true;
  if (v->is_bool()) return !v->as_bool();
  if (v->is_number()) return v->as_double() == 0.0;
  if (v->is_string()) return v->as_string().empty();
  // Arrays and objects count as given even when empty, and so does a NaN number, because it never
  // compares equal to 0.
  return false;
}

int64_t footprint_seconds(const json::Value& body) {
  const json::Value* field = body.find("interval");
  // A missing, null, false, 0 or "" interval becomes "5m" (300 seconds); any other value is turned
  // to text and must match a table name exactly.
  const std::string interval = is_empty_value(field) ? "5m" : json::text_of(*field);
  for (const auto& [name, seconds] : FOOTPRINT_SECONDS)
    if (name == interval) return seconds;
  throw UserError("Footprint 1m se 1H tak ke timeframe par banta hai. Chhota interval chuno.");
}

bool has_taker_volume(const json::Value& candles) {
  const json::Array& items = candles.as_array();
  // With 120 candles, first is 70 and items 70 to 119 are checked; with 30 candles every item is
  // checked. The caller always passes an array.
  const size_t first = items.size() > TAKER_LOOKBACK ? items.size() - TAKER_LOOKBACK : 0;
  return std::any_of(items.begin() + first, items.end(), [](const json::Value& item) {
    return item.is_object() && item["buy"].is_number();
  });
}

// Taker volume wins over the provider, so a "demo" provider whose recent candles carry "buy" still
// gets the taker label.
const char* estimate_label(const json::Value& candles, const std::string& provider) {
  if (has_taker_volume(candles)) return "Binance taker volume \xC2\xB7 1m estimate";
  if (provider.empty() || provider == "demo") return "Demo \xC2\xB7 1m volume estimate";
  return "1m volume estimate";
}

void append_meta(json::Value& result, json::Object fields) {
  // The result is dereferenced without a check, so the engine's answer must already hold a "meta"
  // member.
  json::Value& meta = *result.find("meta");
  for (json::Member& m : fields) meta.set(m.key, std::move(m.value));
}

// What the terminal gave for one footprint, read under MT5_LOCK.
struct TerminalTicks {
  std::string symbol;
  double tick_size = 0.0;
  // True only when the trade ticks have some positive volume_real; it decides which columns, sides
  // and labels mt5_footprint uses.
  bool real = false;
  Mt5Columns ticks;
  // Bit masks read from the terminal's constants and tested against each tick's flags column.
  int64_t buy_flag = 0, sell_flag = 0;
};

double tick_size_of(const json::Value& info) {
  if (!info.is_object()) return 0.0;
  const double size = finite(info["trade_tick_size"]);
  // Falls back to the symbol's point when trade_tick_size reads as 0; a non-object info gives 0,
  // so no tick grid is used.
  return size != 0.0 ? size : finite(info["point"]);
}

bool has_real_volume(const Mt5Columns& trades) {
  if (!trades.present || trades.rows == 0 || !trades.has("volume_real")) return false;
  const auto volumes = trades.column("volume_real");
  return std::any_of(volumes.begin(), volumes.end(), [](double v) { return v > 0.0; });
}

TerminalTicks read_terminal_ticks(const json::Value& body, int64_t seconds, size_t bars) {
  TerminalTicks out;
  // The lock is held until return, covering initialisation, symbol lookup and both tick copies, so
  // requests do not interleave on the terminal.
  std::lock_guard lock(MT5_LOCK);
  Mt5Terminal& mt5 = initialise_mt5(body);
  out.symbol = mt5_resolve_symbol(mt5, mt5_requested_symbol(body));
  out.tick_size = tick_size_of(mt5.symbol_info(out.symbol));
  const json::Value last = mt5.symbol_info_tick(out.symbol);
  if (!last.is_object()) throw UserError("MT5 has no current tick for " + out.symbol + ".");
  const int64_t now = truncate(finite(last["time"]));
  // Floor division, correct for negative times too: now=1000, seconds=300 gives bar 3; now=-1
  // gives bar -1.
  const int64_t bar = now / seconds - (now % seconds < 0 ? 1 : 0);
  // With now=1000, seconds=300 and bars=2, start is (3-2+1)*300 = 600, covering the bars that open
  // at 600 and 900.
  const int64_t start = (bar - int64_t(bars) + 1) * seconds;
  const int64_t end = now + 60;
  Mt5Columns trades =
      mt5.copy_ticks_range(out.symbol, start, end, mt5.constant("COPY_TICKS_TRADE"));
  out.real = has_real_volume(trades);
  // Trade ticks are kept only when they carry real volume; otherwise quote ticks are fetched a
  // second time over the same range.
  out.ticks = out.real
                  ? std::move(trades)
                  : mt5.copy_ticks_range(out.symbol, start, end, mt5.constant("COPY_TICKS_INFO"));
  out.buy_flag = mt5.constant("TICK_FLAG_BUY");
  out.sell_flag = mt5.constant("TICK_FLAG_SELL");
  return out;
}

std::vector<int64_t> whole_seconds(std::span<const double> times) {
  std::vector<int64_t> out(times.size());
  for (size_t i = 0; i < times.size(); ++i) out[i] = truncate(times[i]);
  return out;
}

// Sides from the trade flags (a tick with both counts as a buy); unflagged ticks take the tick
// rule over the prices as delivered.
std::vector<int8_t> flagged_sides(const TerminalTicks& t, std::span<const double> prices) {
  const auto flags = t.ticks.column("flags");
  // The tick rule is computed over every price, even when each tick is flagged, so unflagged ticks
  // can use rule[i]; flags and prices share the row count.
  const std::vector<int8_t> rule = footprint::tick_rule_sides(prices);
  std::vector<int8_t> sides(flags.size());
  for (size_t i = 0; i < flags.size(); ++i) {
    // A non-finite flag value counts as no flags, so that tick takes the tick-rule side.
    const int64_t bits = std::isfinite(flags[i]) ? int64_t(flags[i]) : 0;
    sides[i] = (bits & t.buy_flag) ? 1 : (bits & t.sell_flag) ? -1 : rule[i];
  }
  return sides;
}

}  // namespace

json::Value mt5_footprint(const json::Value& body, int64_t seconds, size_t bars, double row) {
  TerminalTicks t = read_terminal_ticks(body, seconds, bars);
  if (!t.ticks.present || t.ticks.rows == 0)
    throw UserError("MT5 ne " + t.symbol +
                    " ke ticks nahi diye. Market band ho sakta hai ya MT5 me tick history load "
                    "nahi hui.");
  const std::vector<int64_t> times = whole_seconds(t.ticks.column("time"));
  std::span<const double> prices, volumes;
  std::vector<double> unit_volumes;
  std::vector<int8_t> sides;
  // Real mode uses last prices and volume_real with flag sides; tick mode uses bid prices, one
  // unit per tick and tick-rule sides.
  if (t.real) {
    prices = t.ticks.column("last");
    volumes = t.ticks.column("volume_real");
    sides = flagged_sides(t, prices);
  } else {
    prices = t.ticks.column("bid");
    // unit_volumes lives in this scope so the volumes span stays valid until footprint_from_ticks
    // returns.
    unit_volumes.assign(t.ticks.rows, 1.0);
    volumes = unit_volumes;
    sides = footprint::tick_rule_sides(prices);
  }
  json::Value result = footprint::footprint_from_ticks(times, prices, volumes, sides, seconds, row,
                                                       t.tick_size, bars);
  append_meta(result, {{"mode", t.real ? "real" : "tick"},
                       {"label", t.real ? "MT5 real volume \xC2\xB7 buy / sell"
                                        : "MT5 tick volume \xC2\xB7 up/down-tick estimate"},
                       {"symbol", t.symbol},
                       {"ticks", json::Value(t.ticks.rows)}});
  return result;
}

json::Value footprint_request(const json::Value& body) {
  const int64_t seconds = footprint_seconds(body);
  // Defaults to 120 and is clamped to 1..MAX_BARS before truncating, e.g. 1000 becomes 300, 0
  // becomes 1 and 2.7 becomes 2.
  const size_t bars = size_t(truncate(clamp(finite(body["bars"], 120), 1, footprint::MAX_BARS)));
  // A missing row size reads as 0, which asks the engine to pick it automatically.
  const double row = finite(body["rowSize"], 0);
  // The provider is lower-cased, so "MT5" also takes the terminal path.
  const std::string provider = json::to_lower_ascii(json::field_text(body, "provider"));
  if (provider == "mt5") return mt5_footprint(body, seconds, bars, row);
  if (seconds < MIN_CANDLE_SECONDS)
    throw UserError(
        "Is data source me tick data nahi hai, isliye footprint 3m ya usse bade timeframe par "
        "banega.");
  // A static empty array keeps the reference valid when "candles" is missing or not an array; the
  // engine then gets no candles, and with tick 0.0 no tick grid is applied.
  static const json::Value no_candles = json::Value::array();
  const json::Value& candles = body["candles"].is_array() ? body["candles"] : no_candles;
  json::Value result = footprint::footprint_from_bars(candles, seconds, row, 0.0, bars);
  append_meta(result, {{"mode", "estimate"}, {"label", estimate_label(candles, provider)}});
  return result;
}
