#pragma once

#include <string>
#include <vector>

#include "candles/candle_series.hpp"
#include "indicators/values.hpp"
#include "json/number_format.hpp"

namespace indicators::testing {

// A value as short text: numbers in the answer's number form, series as [a,b,...].
inline std::string render(const Value& v) {
  struct Renderer {
    std::string operator()(Null) const { return "null"; }
    std::string operator()(double d) const { return json::format_number(d); }
    std::string operator()(bool b) const { return b ? "true" : "false"; }
    std::string operator()(const std::string& s) const { return "'" + s + "'"; }
    std::string operator()(const SeriesPtr& s) const {
      std::string out = "[";
      for (size_t i = 0; i < s->size(); ++i) {
        if (i) out += ",";
        if (s->kind[i] == EntryKind::Null) {
          out += "null";
        } else if (s->kind[i] == EntryKind::Boolean) {
          out += s->number[i] != 0.0 ? "true" : "false";
        } else {
          out += json::format_number(s->number[i]);
        }
      }
      return out + "]";
    }
    std::string operator()(const TriplePtr&) const { return "triple"; }
    std::string operator()(const FunctionPtr& f) const { return "function " + f->name; }
  };
  return std::visit(Renderer{}, v);
}

// A series from numbers, with NaN standing for null entries.
inline Series series_of(const std::vector<double>& values) {
  Series s(values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    if (values[i] == values[i]) s.set_number(i, values[i]);
  }
  return s;
}

// Candles with the given opens and closes; highs and lows one away from the body.
inline CandleSeries candles_of(const std::vector<double>& opens,
                               const std::vector<double>& closes) {
  CandleSeries c;
  for (size_t i = 0; i < opens.size(); ++i) {
    const double o = opens[i], cl = closes[i];
    c.push(json::Value(int64_t(i)), o, std::max(o, cl) + 1, std::min(o, cl) - 1, cl,
           10.0 * (i + 1));
  }
  return c;
}

}  // namespace indicators::testing
