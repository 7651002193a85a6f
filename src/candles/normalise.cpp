/*
 * Turns any JSON value into a CandleSeries. Only the last MAX_BARS items are processed, so earlier
 * items are neither checked nor kept. Each kept item is scanned once by fields_of. Its prices are
 * read through finite with a chain of fallbacks, and it is pushed in input order.
 */
#include "candles/normalise.hpp"

#include <algorithm>

#include "candles/numbers.hpp"
#include "host/user_error.hpp"

namespace {

// The six fields of one raw candle, found in a single scan of its members.
struct RawFields {
  const json::Value* time = nullptr;
  const json::Value* open = nullptr;
  const json::Value* high = nullptr;
  const json::Value* low = nullptr;
  const json::Value* close = nullptr;
  const json::Value* volume = nullptr;
};

// A non-object item throws the same message as a non-array input, so one bad item among the kept
// ones refuses the whole list.
RawFields fields_of(const json::Value& item) {
  if (!item.is_object()) throw UserError("Candles must be a list of objects.");
  RawFields f;
  for (const json::Member& m : item.as_object()) {
    const std::string& k = m.key;
    // Later members win, as a repeated key would in the parsed object.
    if (k == "time")
      f.time = &m.value;
    else if (k == "open")
      f.open = &m.value;
    else if (k == "high")
      f.high = &m.value;
    else if (k == "low")
      f.low = &m.value;
    else if (k == "close")
      f.close = &m.value;
    else if (k == "volume")
      f.volume = &m.value;
  }
  return f;
}

double read(const json::Value* v, double fallback) {
  return v ? finite(*v, fallback) : fallback;
}

}  // namespace

CandleSeries normalise_candles(const json::Value& raw) {
  if (!raw.is_array()) throw UserError("Candles must be a list of objects.");
  const json::Array& items = raw.as_array();
  // With 40005 items, first is 5 and items 5 to 40004 are kept; with MAX_BARS items or fewer, all
  // are kept.
  const size_t first = items.size() > MAX_BARS ? items.size() - MAX_BARS : 0;
  CandleSeries out;
  out.reserve(items.size() - first);
  for (size_t i = first; i < items.size(); ++i) {
    const RawFields f = fields_of(items[i]);
    const double open = read(f.open, 0.0);
    // A missing or unreadable open is 0, and close then defaults to open.
    const double close = read(f.close, open);
    // High and low default to the larger and smaller of open and close, and max/min force low <=
    // open, close <= high even when the given values disagree. Example: open 10, close 12, high 11
    // gives high 12.
    const double high = std::max({read(f.high, std::max(open, close)), open, close});
    const double low = std::min({read(f.low, std::min(open, close)), open, close});
    const double volume = std::max(0.0, read(f.volume, 0.0));
    // The fallback time counts from the first kept item, not from the first input item.
    json::Value time = f.time ? *f.time : json::Value(int64_t(i - first));
    out.push(std::move(time), open, high, low, close, volume);
  }
  return out;
}
