/*
 * Cleans a request's candles, sends at most the newest KESTRION_BARS of them to the remote trend
 * endpoint, and maps the answer back onto the full series. kestrion_remote normalises the candles,
 * enforces a minimum of MIN_CANDLES, and takes as offset the number of oldest candles left out.
 * trend_payload, with bars_from writing the bar rows, builds the request body. server_post sends
 * it and parses the answer, and line_up_trend shifts that answer by the offset. After the shift,
 * plot entries and signal indices refer to positions in the full series: with 7000 candles the
 * offset is 2000, and a signal index of 0 becomes 2000.
 */
#include "remote/kestrion_remote.hpp"

#include <cstdint>

#include "candles/normalise.hpp"
#include "host/app_info.hpp"
#include "host/user_error.hpp"
#include "json/fields.hpp"
#include "json/writer.hpp"
#include "remote/server_client.hpp"

namespace {

// This minimum matches the count named in the error message in kestrion_remote.
constexpr size_t MIN_CANDLES = 20;
constexpr double KESTRION_TIMEOUT = 30;
constexpr const char* OFFLINE_MESSAGE =
    "Kestrion server se connect nahi ho paya. Internet check karo; Velmora thodi der me apne aap "
    "dobara try karega.";

// [time, open, high, low, close, volume] per candle from `first` on, written straight from the
// columns.
json::RawJson bars_from(const CandleSeries& candles, size_t first) {
  std::string text;
  // About 80 bytes per bar is reserved so most requests never regrow the text.
  text.reserve((candles.size() - first) * 80);
  json::Writer writer(text);
  writer.begin_array();
  for (size_t i = first; i < candles.size(); ++i) {
    writer.begin_array();
    writer.value(candles.time[i]);
    writer.number(candles.open[i]);
    writer.number(candles.high[i]);
    writer.number(candles.low[i]);
    writer.number(candles.close[i]);
    writer.number(candles.volume[i]);
    writer.end_array();
  }
  writer.end_array();
  // The written text is moved into the result rather than copied.
  return json::RawJson{std::move(text)};
}

json::Value trend_payload(const json::Value& body, const CandleSeries& candles, size_t first) {
  const json::Value& settings = body["settings"];
  // The symbol is cut to 60 characters and the interval to 10, with "1h" when none is given;
  // settings that are not an object are sent as an empty object.
  json::Value payload{{"v", 1},
                      {"app", APP_VERSION},
                      {"symbol", json::cut_text(json::field_text(body, "symbol"), 60)},
                      {"interval", json::cut_text(json::field_text(body, "interval", "1h"), 10)},
                      {"settings", settings.is_object() ? settings : json::Value::object()}};
  payload.set("bars", bars_from(candles, first));  // by move: an initialiser list would copy
  return payload;
}

void pad_front(json::Value& plot, std::string_view key, size_t offset) {
  json::Value* field = plot.find(key);
  if (!field || !field->is_array()) return;
  json::Array& entries = field->as_array();
  // offset nulls go in front, so the entry the service gave for its first bar lands at the
  // position of that candle in the full series.
  entries.insert(entries.begin(), offset, json::Value());
}

void shift_index(json::Value& signal, std::string_view key, size_t offset) {
  json::Value* field = signal.find(key);
  if (!field || !field->is_number()) return;
  // A floating-point index is shifted as a double.
  if (field->is_double()) {
    *field = field->as_double() + double(offset);
  } else if (field->kind() == json::Kind::UInt) {
    // When index + offset would pass UINT64_MAX, the shifted index is stored as a double instead
    // of wrapping.
    const uint64_t index = field->as_uint();
    *field = index > UINT64_MAX - offset ? json::Value(double(index) + double(offset))
                                         : json::Value(index + offset);
  } else {
    // Beyond int64 the index continues as an unsigned integer rather than wrapping.
    const int64_t index = field->as_int();
    *field = index > INT64_MAX - int64_t(offset) ? json::Value(uint64_t(index) + offset)
                                                 : json::Value(index + int64_t(offset));
  }
}

json::Value* array_field(json::Value& answer, std::string_view key) {
  json::Value* field = answer.find(key);
  // Null unless the key exists and holds an array, so callers skip answers of an unexpected shape.
  return field && field->is_array() ? field : nullptr;
}

}  // namespace

void line_up_trend(json::Value& answer, size_t offset) {
  // With offset 0 nothing was left out, so the answer already lines up; answers that are not
  // objects are left as they are.
  if (offset == 0 || !answer.is_object()) return;
  if (json::Value* plots = array_field(answer, "plots"))
    for (json::Value& plot : plots->as_array()) {
      if (!plot.is_object()) continue;
      // Only values and colors are padded; other plot fields are left untouched.
      pad_front(plot, "values", offset);
      pad_front(plot, "colors", offset);
    }
  if (json::Value* signals = array_field(answer, "signals"))
    for (json::Value& signal : signals->as_array()) {
      if (!signal.is_object()) continue;
      // Each of the three index fields is shifted when it is numeric; absent or non-numeric ones
      // stay as they are.
      for (const char* key : {"index", "confirmationIndex", "readyIndex"})
        shift_index(signal, key, offset);
    }
}

json::Value kestrion_remote(const json::Value& body) {
  const json::Value& raw = body["candles"];
  const CandleSeries candles = normalise_candles(
      raw.is_null() || (raw.is_string() && raw.as_string().empty()) ? json::Value::array() : raw);
  if (candles.size() < MIN_CANDLES)
    throw UserError("Kestrion ke liye kam se kam 20 candles chahiye.");
  // For example, 7000 candles give 7000 - 5000 = 2000, and 3000 candles give 0.
  const size_t offset = candles.size() > KESTRION_BARS ? candles.size() - KESTRION_BARS : 0;
  // Network and gzip failures surface as a ServerError carrying OFFLINE_MESSAGE after a wait of at
  // most KESTRION_TIMEOUT.
  json::Value answer = server_post("/v1/kestrion", trend_payload(body, candles, offset),
                                   KESTRION_TIMEOUT, OFFLINE_MESSAGE);
  line_up_trend(answer, offset);
  return answer;
}
