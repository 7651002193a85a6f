/*
 * Builds candle series column by column and turns them into JSON in three ways. append_candles
 * writes the array text directly, then write_candles hands it to a Writer raw and candles_value
 * wraps it as a ready-made value. candle_objects instead builds real six-key objects that later
 * code can still edit. push and reserve keep the six core columns the same length, and size()
 * counts the close column.
 */
#include "candles/candle_series.hpp"

#include <cmath>

#include "json/number_format.hpp"

void CandleSeries::reserve(size_t n) {
  time.reserve(n);
  open.reserve(n);
  high.reserve(n);
  low.reserve(n);
  close.reserve(n);
  volume.reserve(n);
}

// Appends to all six core columns together so they stay aligned; buy and direction are untouched,
// so a caller filling them must keep them in step.
void CandleSeries::push(json::Value t, double o, double h, double l, double c, double v) {
  time.push_back(std::move(t));
  open.push_back(o);
  high.push_back(h);
  low.push_back(l);
  close.push_back(c);
  volume.push_back(v);
}

namespace {

// Every price and volume passes json::check_finite before json::append_double writes it.
void append_number(std::string& out, double value) {
  json::check_finite(value);
  json::append_double(out, value);
}

// The keys are fixed ASCII, so they go out as literals rather than through the string escaper.
void append_candles(std::string& out, const CandleSeries& series) {
  // Decided once per series: an empty optional column leaves its key out of every bar, while a NaN
  // in buy leaves it out of that bar only.
  const bool has_buy = !series.buy.empty();
  const bool has_direction = !series.direction.empty();
  out.push_back('[');
  for (size_t i = 0; i < series.size(); ++i) {
    if (i) out.push_back(',');
    out.append("{\"time\":");
    const json::Value& time = series.time[i];
    // Integer times take the direct integer path; any other JSON value is written in full through
    // to_json.
    if (time.kind() == json::Kind::Int)
      json::append_int(out, time.as_int());
    else
      out.append(json::to_json(time));
    out.append(",\"open\":");
    append_number(out, series.open[i]);
    out.append(",\"high\":");
    append_number(out, series.high[i]);
    out.append(",\"low\":");
    append_number(out, series.low[i]);
    out.append(",\"close\":");
    append_number(out, series.close[i]);
    out.append(",\"volume\":");
    append_number(out, series.volume[i]);
    if (has_buy && !std::isnan(series.buy[i])) {
      out.append(",\"buy\":");
      append_number(out, series.buy[i]);
    }
    if (has_direction) {
      out.append(",\"direction\":");
      json::append_int(out, series.direction[i]);
    }
    out.push_back('}');
  }
  out.push_back(']');
}

}  // namespace

void write_candles(json::Writer& writer, const CandleSeries& series) {
  std::string text;
  // About 96 bytes per candle plus 2 for the brackets; for 40,000 candles that reserves 3,840,002
  // bytes up front.
  text.reserve(series.size() * 96 + 2);
  append_candles(text, series);
  writer.raw(text);
}

json::Value candles_value(const CandleSeries& series) {
  std::string text;
  text.reserve(series.size() * 96 + 2);
  append_candles(text, series);
  return json::Value(json::RawJson{std::move(text)});
}

json::Array candle_objects(const CandleSeries& series) {
  json::Array out;
  out.reserve(series.size());
  for (size_t i = 0; i < series.size(); ++i)
    out.push_back(json::Value{{"time", series.time[i]},
                              {"open", series.open[i]},
                              {"high", series.high[i]},
                              {"low", series.low[i]},
                              {"close", series.close[i]},
                              {"volume", series.volume[i]}});
  return out;
}
