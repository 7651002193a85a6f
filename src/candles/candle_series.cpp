#include "candles/candle_series.hpp"

#include <cmath>

void CandleSeries::reserve(size_t n) {
  time.reserve(n);
  open.reserve(n);
  high.reserve(n);
  low.reserve(n);
  close.reserve(n);
  volume.reserve(n);
}

void CandleSeries::push(json::Value t, double o, double h, double l, double c, double v) {
  time.push_back(std::move(t));
  open.push_back(o);
  high.push_back(h);
  low.push_back(l);
  close.push_back(c);
  volume.push_back(v);
}

void write_candles(json::Writer& writer, const CandleSeries& series) {
  const bool has_buy = !series.buy.empty();
  const bool has_direction = !series.direction.empty();
  writer.begin_array();
  for (size_t i = 0; i < series.size(); ++i) {
    writer.begin_object();
    writer.key("time");
    writer.value(series.time[i]);
    writer.key("open");
    writer.number(series.open[i]);
    writer.key("high");
    writer.number(series.high[i]);
    writer.key("low");
    writer.number(series.low[i]);
    writer.key("close");
    writer.number(series.close[i]);
    writer.key("volume");
    writer.number(series.volume[i]);
    if (has_buy && !std::isnan(series.buy[i])) {
      writer.key("buy");
      writer.number(series.buy[i]);
    }
    if (has_direction) {
      writer.key("direction");
      writer.integer(series.direction[i]);
    }
    writer.end_object();
  }
  writer.end_array();
}

json::Value candles_value(const CandleSeries& series) {
  std::string text;
  text.reserve(series.size() * 96 + 2);
  json::Writer writer(text);
  write_candles(writer, series);
  return json::Value(json::RawJson{std::move(text)});
}
