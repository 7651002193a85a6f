/*
 * Generates synthetic candles for five fixed demo markets and serves them on the demo route. Each
 * MarketProfile gives per-hour sizes, which scaled() converts to the chosen bar step. demo_data
 * walks forward from the base price with a seed fixed per market. demo_history_before walks
 * backwards from an anchor close with a seed built from the market, step and before. demo_route
 * bounds the query, picks a generator by whether before is positive, and wraps the candles with
 * the market's display fields.
 */
#include "sources/demo_market.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "candles/interval.hpp"
#include "candles/numbers.hpp"
#include "host/json_response.hpp"
#include "host/user_error.hpp"
#include "json/fields.hpp"
#include "sources/random_source.hpp"

// The fields follow MarketProfile in order, ending with the seed. The first entry is the fallback
// that profile_or_default uses for unknown markets.
const MarketProfile MARKET_PROFILES[5] = {
    {"BTCUSDT", "Bitcoin / US Dollar", "BTCUSD", "\u20bf", 108200.0, 210.0, 180.0, 100.0, 25.0,
     48.0, 20260907},
    {"XAUUSD", "Gold / US Dollar", nullptr, "Au", 2365.0, 7.5, 6.5, 100.0, 1.0, 2.2, 20260917},
    {"NIFTY", "NIFTY 50", nullptr, "N", 24850.0, 72.0, 55.0, 1000.0, 8.0, 24.0, 20260927},
    {"SENSEX", "BSE SENSEX", nullptr, "S", 81900.0, 240.0, 185.0, 1000.0, 24.0, 72.0, 20260937},
    {"BANKNIFTY", "NIFTY Bank", nullptr, "B", 52100.0, 185.0, 145.0, 1000.0, 18.0, 58.0, 20260947},
};

namespace {

// The number of bars served when the query has no usable count.
constexpr int64_t DEFAULT_COUNT = 700;

const MarketProfile& profile_or_default(std::string_view market) {
  const MarketProfile* found = find_market(market);
  return found ? *found : MARKET_PROFILES[0];
}

// Per-bar sizes scaled from one-hour bars by the square root of time.
struct Scaled {
  double volatility, spread, min_spread, wave;
};

// A 900-second step gives scale sqrt(0.25) = 0.5, so BTCUSDT volatility 210 becomes 105 per bar.
// Callers keep the step at 60 or more.
Scaled scaled(const MarketProfile& p, int64_t step) {
  const double scale = std::sqrt(double(step) / 3600.0);
  return {p.volatility * scale, p.spread * scale, p.min_spread * scale, p.wave * scale};
}

double wick_size(RandomSource& rng, const Scaled& s) {
  // This is the absolute value of a normal draw plus min_spread, so a wick is never smaller than
  // min_spread.
  return std::fabs(rng.normal(s.spread, s.spread * 0.44)) + s.min_spread;
}

void emit(CandleSeries& out, int64_t time, double open, double high, double low, double close,
          double volume) {
  // Prices and volume are rounded to two decimals before they enter the series.
  out.push(json::Value(time), round_decimals(open, 2), round_decimals(high, 2),
           round_decimals(low, 2), round_decimals(close, 2), round_decimals(volume, 2));
}

int64_t current_time() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// Floors toward negative infinity, unlike integer division: floor_to(-5, 60) is -60 and
// floor_to(125, 60) is 120.
int64_t floor_to(int64_t value, int64_t step) {
  const int64_t q = value / step;
  return (value % step != 0 && value < 0 ? q - 1 : q) * step;
}

}  // namespace

const MarketProfile* find_market(std::string_view code) {
  const std::string upper = json::to_upper_ascii(code);
  for (const MarketProfile& p : MARKET_PROFILES)
    if (upper == p.code) return &p;
  return nullptr;
}

CandleSeries demo_data(int64_t count, std::string_view market, int64_t step_seconds) {
  const MarketProfile& p = profile_or_default(market);
  RandomSource rng(p.seed);
  // Steps below one minute are raised to 60 seconds.
  const int64_t step = std::max<int64_t>(60, step_seconds);
  const Scaled s = scaled(p, step);
  // now is the current step boundary, and bar i opens at now - (count - i) * step. With step 3600
  // and count 700, the first bar opens 700 hours before now and the last one hour before.
  const int64_t now = floor_to(current_time(), step);

  CandleSeries out;
  out.reserve(size_t(std::max<int64_t>(0, count)));
  double price = p.base;
  double vol = s.volatility;
  for (int64_t i = 0; i < count; ++i) {
    const double wave =
        std::sin(double(i) / 28.0) * s.wave + std::sin(double(i) / 83.0) * s.wave * 1.35;
    // The drift flips sign every 105 bars: up by 4.5% of volatility in even blocks, down by 3.2%
    // in odd ones.
    const double drift = (i / 105) % 2 == 0 ? s.volatility * 0.045 : -s.volatility * 0.032;
    const double change = drift + wave * 0.08 + rng.normal(0.0, vol);
    const double open = price;
    // The close is held at the profile floor or above.
    const double close = std::max(p.floor, open + change);
    const double wick = wick_size(rng, s);
    const double high = std::max(open, close) + wick * rng.uniform(0.35, 1.1);
    const double low = std::min(open, close) - wick * rng.uniform(0.35, 1.1);
    emit(out, now - (count - i) * step, open, high, low, close, rng.uniform(120.0, 940.0));
    price = close;
    // Volatility moves by a random walk but stays between 0.55 and 1.85 times the scaled base
    // value.
    vol =
        clamp(vol + rng.normal(0.0, s.volatility * 0.02), s.volatility * 0.55, s.volatility * 1.85);
  }
  return out;
}

CandleSeries demo_history_before(std::string_view market, int64_t step_seconds, int64_t before,
                                 int64_t count, double anchor) {
  const MarketProfile& p = profile_or_default(market);
  const int64_t step = std::max<int64_t>(60, step_seconds);
  // The seed comes from market, step and before, so repeating the same request gives the generator
  // the same seed.
  RandomSource rng(std::string(market) + ":" + std::to_string(step) + ":" + std::to_string(before));
  const Scaled s = scaled(p, step);

  CandleSeries newest_first;
  newest_first.reserve(size_t(std::max<int64_t>(0, count)));
  // Bars are built newest first, starting from the anchor. Each bar's close is the open of the
  // newer bar built just before it, so consecutive bars meet without a gap.
  double close = anchor > 0 ? anchor : p.base;
  for (int64_t k = 0; k < count; ++k) {
    const double open = std::max(p.floor, close - rng.normal(0.0, s.volatility));
    const double wick = wick_size(rng, s);
    const double high = std::max(open, close) + wick * rng.uniform(0.35, 1.1);
    const double low = std::min(open, close) - wick * rng.uniform(0.35, 1.1);
    // Bar k opens at before - (k + 1) * step: with before 7200 and step 3600, bar 0 opens at 3600.
    emit(newest_first, before - (k + 1) * step, open, high, low, close, rng.uniform(120.0, 940.0));
    close = open;
  }

  CandleSeries out;
  out.reserve(newest_first.size());
  // Reversed into oldest-first order, the same order demo_data produces.
  for (size_t i = newest_first.size(); i-- > 0;)
    out.push(std::move(newest_first.time[i]), newest_first.open[i], newest_first.high[i],
             newest_first.low[i], newest_first.close[i], newest_first.volume[i]);
  return out;
}

HttpResponse demo_route(const QueryString& query) {
  const auto param = [&](const char* name) {
    const std::string* v = query.get(name);
    return v ? json::Value(*v) : json::Value();
  };
  // count defaults to 700, is clamped to 100..5000, then truncated to an integer.
  const int64_t count = truncate(clamp(finite(param("count"), DEFAULT_COUNT), 100, 5000));
  // A missing market means BTCUSDT. The name is upper-cased and reduced to letters and digits,
  // with 20 passed to keep_chars.
  const std::string market = json::keep_chars(
      json::to_upper_ascii(json::text_of(param("market")).empty() ? "BTCUSDT"
                                                                  : json::text_of(param("market"))),
      [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }, 20);
  int64_t step;
  try {
    // An interval that interval_seconds rejects becomes a 400 carrying its message.
    step = interval_seconds(param("interval"));
  } catch (const UserError& e) {
    return json_error(400, e.what());
  }
  const MarketProfile* profile = find_market(market);
  // Unlike profile_or_default, the route refuses unknown markets instead of falling back.
  if (!profile)
    return json_error(400,
                      "Unknown market segment. Choose BTCUSD, XAUUSD, NIFTY, SENSEX or BANKNIFTY.");
  const int64_t before = truncate(finite(param("before"), 0));
  // A positive before selects the backward generator, anchored at the optional anchor parameter.
  // Otherwise the route serves the latest count bars.
  const CandleSeries candles =
      before > 0 ? demo_history_before(market, step, before, count, finite(param("anchor"), 0))
                 : demo_data(count, market, step);
  // The display symbol is the profile's symbol when set, else its code, followed by a DEMO tag.
  return json_response(json::Value{
      {"market", market},
      {"symbol", std::string(profile->symbol ? profile->symbol : profile->code) + " \u00b7 DEMO"},
      {"name", profile->name},
      {"icon", profile->icon},
      {"candles", candles_value(candles)}});
}
