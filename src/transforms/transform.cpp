#include "transforms/transform.hpp"

#include <string>

#include "candles/normalise.hpp"
#include "candles/numbers.hpp"
#include "host/user_error.hpp"
#include "json/fields.hpp"
#include "transforms/box_size.hpp"
#include "transforms/heikin_ashi.hpp"
#include "transforms/kagi.hpp"
#include "transforms/line_break.hpp"
#include "transforms/point_and_figure.hpp"
#include "transforms/range_bars.hpp"
#include "transforms/renko.hpp"

namespace {

// Up to this many bars the box is measured over all of them; above it the most recent bar,
// usually still forming, is left out so the box does not shift while it forms.
constexpr size_t ALL_BARS_IN_BOX_UP_TO = 30;

int64_t count_setting(const json::Value& settings, std::string_view key, int64_t fallback) {
  return truncate(finite(setting(settings, key), double(fallback)));
}

using Builder = CandleSeries (*)(const CandleSeries& candles, double box,
                                 const json::Value& settings);

struct ChartKind {
  std::string_view name;
  Builder build;
};

// The counts are read only by the kinds that use them, so other kinds never consult settings
// for them.
constexpr ChartKind CHART_KINDS[] = {
    {"heikin", [](const CandleSeries& c, double, const json::Value&) { return heikin_ashi(c); }},
    {"renko", [](const CandleSeries& c, double box, const json::Value&) { return renko(c, box); }},
    {"range",
     [](const CandleSeries& c, double box, const json::Value&) { return range_bars(c, box); }},
    {"linebreak",
     [](const CandleSeries& c, double, const json::Value& s) {
       return line_break(c, count_setting(s, "lineCount", DEFAULT_LINE_COUNT));
     }},
    {"kagi", [](const CandleSeries& c, double box, const json::Value&) { return kagi(c, box); }},
    {"pnf",
     [](const CandleSeries& c, double box, const json::Value& s) {
       return point_and_figure(c, box, count_setting(s, "reversalBoxes", DEFAULT_REVERSAL_BOXES));
     }},
};

double box_for(const CandleSeries& candles, const json::Value& settings) {
  const size_t bars = candles.size() > ALL_BARS_IN_BOX_UP_TO ? candles.size() - 1 : candles.size();
  return resolve_box(candles, settings, bars);
}

CandleSeries build(CandleSeries&& candles, std::string_view kind, double box,
                   const json::Value& settings) {
  for (const ChartKind& chart : CHART_KINDS)
    if (chart.name == kind) return chart.build(candles, box, settings);
  return std::move(candles);
}

// Absent fields take their defaults; a present null is passed on and judged where it is used.
const json::Value& field_or(const json::Value& body, std::string_view key,
                            const json::Value& fallback) {
  const json::Value* field = body.find(key);
  return field ? *field : fallback;
}

}  // namespace

Transformed transform(const json::Value& candles, std::string_view kind,
                      const json::Value& settings) {
  CandleSeries source = normalise_candles(candles);
  const size_t source_bars = source.size();
  const double box = box_for(source, settings);
  CandleSeries result = build(std::move(source), kind, box, settings);
  json::Value meta = json::Value::object();
  meta.set("boxSize", box);
  meta.set("sourceBars", int64_t(source_bars));
  meta.set("resultBars", int64_t(result.size()));
  return {std::move(result), std::move(meta)};
}

json::Value transform_request(const json::Value& body) {
  if (!body.is_object())
    throw TypeMismatch(std::string("The request must be a JSON object, not ") + body.kind_name() +
                       ".");
  const json::Value no_candles = json::Value::array();
  const json::Value no_settings = json::Value::object();
  Transformed t =
      transform(field_or(body, "candles", no_candles), json::field_text(body, "kind", "candles"),
                field_or(body, "settings", no_settings));
  json::Value answer = json::Value::object();
  answer.set("candles", candles_value(t.candles));
  answer.set("meta", std::move(t.meta));
  return answer;
}
