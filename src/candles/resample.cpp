/*
 * Builds candles of any timeframe from a source's native ones. resampled picks a base timeframe,
 * asks fetch for it with a scaled count, and hands the returned candles to aggregate_candles. That
 * function folds each run of bars sharing a bucket key into a Bucket in one pass. A bar is merged
 * only into the bucket opened just before it, so the input must already be in time order; a bar
 * with a different key always starts a new bucket.
 */
#include "candles/resample.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "candles/interval.hpp"
#include "candles/numbers.hpp"
#include "host/user_error.hpp"
#include "json/fields.hpp"

namespace {

constexpr int64_t WEEK = 604800;
// 1 January 1970 was a Thursday; four days back puts week boundaries on Mondays.
constexpr int64_t MONDAY_SHIFT = 345600;

// Rounds toward negative infinity, so times before the epoch land in the right bucket:
// floor_div(-1, 60) is -1 where plain division gives 0.
int64_t floor_div(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Integers pass unchanged and finite doubles are cut toward zero. Text must be an optional plus
// and an integer, with blanks allowed around it; anything else throws.
int64_t bar_time(const json::Value& time) {
  if (time.is_integer()) return time.as_int();
  if (time.is_double() && std::isfinite(time.as_double())) return truncate(time.as_double());
  if (time.is_string()) {
    const std::string_view text = json::trim(time.as_string());
    int64_t t = 0;
    const char* begin = text.data();
    if (!text.empty() && text.front() == '+') ++begin;
    const auto [end, ec] = std::from_chars(begin, text.data() + text.size(), t);
    if (ec == std::errc() && end == text.data() + text.size() && begin != end) return t;
  }
  throw UserError("Candle time '" + json::text_of(time) + "' ko number mein nahi padh sake.");
}

double price(const json::Value& bar, std::string_view key) {
  const json::Value* v = bar.find(key);
  return v ? v->as_double() : 0.0;
}

// Unlike a price, an explicit null volume also counts as 0.
double bar_volume(const json::Value& bar) {
  const json::Value* v = bar.find("volume");
  return (v && !v->is_null()) ? v->as_double() : 0.0;
}

// The running state of one output candle. key is the bucket number from floor_div and time is the
// first bar's own time. buy is summed only when has_buy was set by the first bar.
struct Bucket {
  int64_t key;
  int64_t time;
  double open, high, low, close, volume, buy;
  bool has_buy;

  json::Value to_value() const {
    json::Object o;
    o.reserve(7);
    o.push_back({"time", json::Value(time)});
    o.push_back({"open", json::Value(open)});
    o.push_back({"high", json::Value(high)});
    o.push_back({"low", json::Value(low)});
    o.push_back({"close", json::Value(close)});
    o.push_back({"volume", json::Value(volume)});
    if (has_buy) o.push_back({"buy", json::Value(buy)});
    return json::Value(std::move(o));
  }
};

Bucket start_bucket(const json::Value& bar, int64_t key, int64_t t) {
  const json::Value* buy = bar.find("buy");
  return Bucket{key,
                t,
                price(bar, "open"),
                price(bar, "high"),
                price(bar, "low"),
                price(bar, "close"),
                bar_volume(bar),
                buy ? buy->as_double() : 0.0,
                buy != nullptr};
}

// Open and time stay from the first bar, while close follows the latest bar. A later bar's buy is
// added only when the first bar had one; a later bar without buy adds nothing.
void merge_into(Bucket& bucket, const json::Value& bar) {
  bucket.high = std::max(bucket.high, price(bar, "high"));
  bucket.low = std::min(bucket.low, price(bar, "low"));
  bucket.close = price(bar, "close");
  bucket.volume += bar_volume(bar);
  const json::Value* buy = bar.find("buy");
  if (bucket.has_buy && buy) bucket.buy += buy->as_double();
}

// The requested count (3000 when absent or unreadable) times the factor, clamped to 100..50000.
// Example: count 500 for 15m built from 5m asks for 1500 bars.
int64_t base_count(const json::Value& body, int64_t factor) {
  return truncate(clamp(finite(body["count"], 3000) * double(factor), 100, 50000));
}

// A non-object body is replaced by an empty object before the field is set, so fetch always
// receives an object.
json::Value with_field(const json::Value& body, std::string_view key, json::Value value) {
  json::Value copy = body.is_object() ? body : json::Value::object();
  copy.set(key, std::move(value));
  return copy;
}

}  // namespace

json::Array aggregate_candles(const json::Array& candles, int64_t seconds, int64_t offset) {
  // Any whole number of weeks, such as 1209600 for two, uses the Monday shift; other lengths such
  // as 1d align to the epoch plus offset.
  const bool weekly = seconds % WEEK == 0;
  json::Array out;
  Bucket current{};
  bool open_bucket = false;
  for (const json::Value& bar : candles) {
    const int64_t t = bar_time(bar["time"]);
    // Example: seconds 3600 and offset 0 give t 7260 the key 2, while t 7199 gets key 1 and
    // belongs to the bucket before.
    const int64_t key = floor_div(t + offset - (weekly ? MONDAY_SHIFT : 0), seconds);
    if (open_bucket && key == current.key) {
      merge_into(current, bar);
      continue;
    }
    // The previous bucket is emitted before it is replaced.
    if (open_bucket) out.push_back(current.to_value());
    current = start_bucket(bar, key, t);
    open_bucket = true;
  }
  if (open_bucket) out.push_back(current.to_value());
  return out;
}

json::Value resampled(const json::Value& body, const std::vector<std::string>& natives,
                      const FetchOperation& fetch, const OffsetRule& offset) {
  const std::string interval = canonical_interval(body["interval"]);
  // A native timeframe is fetched directly, with the interval rewritten to its canonical text.
  if (std::find(natives.begin(), natives.end(), interval) != natives.end())
    return fetch(with_field(body, "interval", json::Value(interval)));

  const int64_t seconds = interval_seconds(json::Value(interval));
  const std::string* base = nullptr;
  int64_t base_seconds = 0;
  for (const std::string& native : natives) {
    const int64_t length = interval_seconds(json::Value(native));
    // The base is the longest native timeframe strictly shorter than the target that divides it
    // evenly. For 90m with natives 1m, 5m, 15m and 1h, 15m wins because 1h does not divide 90m;
    // the factor is then 6.
    if (length < seconds && seconds % length == 0 && length > base_seconds) {
      base = &native;
      base_seconds = length;
    }
  }
  if (!base)
    throw UserError(interval +
                    " timeframe is data source se nahi ban sakta. Koi aur timeframe chuno.");

  const int64_t factor = seconds / base_seconds;
  json::Value request = with_field(body, "interval", json::Value(*base));
  // The count is replaced so that enough base bars arrive for the wanted number of buckets.
  request.set("count", json::Value(base_count(body, factor)));
  json::Value data = fetch(request);
  // Without an offset rule, buckets align to multiples of seconds from the epoch, or from the
  // Monday shift for weeks.
  const int64_t shift = offset ? offset(seconds) : 0;
  // The candles of the fetch result are replaced by the aggregated buckets.
  data.set("candles", json::Value(aggregate_candles(data["candles"].as_array(), seconds, shift)));
  json::Value* meta = data.find("meta");
  // A missing or non-object meta is replaced by an empty object before resampledFrom is written.
  if (!meta || !meta->is_object()) meta = &data.set("meta", json::Value::object());
  meta->set("resampledFrom", json::Value(*base));
  return data;
}
