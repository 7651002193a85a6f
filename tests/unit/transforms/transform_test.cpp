/*
 * Unit tests that send raw candle JSON and a settings object through transform and
 * transform_request, then compare the returned candles and the meta record of boxSize, sourceBars
 * and resultBars as JSON text. The dispatch test checks each kind against its builder called
 * directly on the output of normalise_candles. The remaining tests pin down how settings are read:
 * numeric counts are truncated and clamped, a percent box ignores the last bar, and non-object
 * settings throw only when a value is actually looked up.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "candles/normalise.hpp"
#include "fixtures.hpp"
#include "host/user_error.hpp"
#include "json/parser.hpp"
#include "json/writer.hpp"
#include "transforms/box_size.hpp"
#include "transforms/heikin_ashi.hpp"
#include "transforms/kagi.hpp"
#include "transforms/line_break.hpp"
#include "transforms/point_and_figure.hpp"
#include "transforms/range_bars.hpp"
#include "transforms/renko.hpp"
#include "transforms/transform.hpp"

namespace {

// Raw candles as a client posts them: time i, the given closes, a high and low one unit away.
json::Value raw_candles(const std::vector<double>& closes) {
  // Every bar's high and low sit one unit from its close, so each bar has a range of 2. The ATR
  // test below relies on this to expect a box of 2.0.
  json::Value out = json::Value::array();
  for (size_t i = 0; i < closes.size(); ++i)
    out.push_back(json::Value{{"time", int64_t(i)},
                              {"open", closes[i]},
                              {"high", closes[i] + 1},
                              {"low", closes[i] - 1},
                              {"close", closes[i]},
                              {"volume", 5.0}});
  return out;
}

json::Value settings(const char* text) {
  return json::parse(text);
}

// Both sides are serialised the same way through candles_value, so results can be compared as
// text, including time values kept in the form they were given.
std::string candles_json(const Transformed& t) {
  return json::to_json(candles_value(t.candles));
}

// With no candles, every kind, even the unknown "x", answers boxSize 1.0 and zero counts, whatever
// the settings.
TEST(Transform, NoCandlesGiveBoxOneForEveryKind) {
  for (const char* kind :
       {"heikin", "renko", "range", "linebreak", "kagi", "pnf", "candles", "x"}) {
    const Transformed t = transform(json::Value::array(), kind, settings("{}"));
    EXPECT_TRUE(t.candles.empty()) << kind;
    EXPECT_EQ(json::to_json(t.meta), R"({"boxSize":1.0,"sourceBars":0,"resultBars":0})") << kind;
  }
}

TEST(Transform, DispatchesEachKindToItsBuilder) {
  std::vector<double> closes;
  // A sine of amplitude 10 on a drift of 0.5 per bar gives both rises and pullbacks, so each
  // builder meets reversals.
  for (int i = 0; i < 60; ++i) closes.push_back(100 + 10 * std::sin(i / 3.0) + i * 0.5);
  const json::Value raw = raw_candles(closes);
  const CandleSeries clean = normalise_candles(raw);
  const json::Value s = settings(R"({"boxMode":"fixed","boxSize":2})");
  using Build = std::function<CandleSeries()>;
  // "Renko" and "" answer the cleaned candles, so kind matching is case-sensitive. Unknown kinds
  // pass the input through, and they still report the fixed box of 2.0.
  const std::pair<const char*, Build> kinds[] = {
      {"heikin", [&] { return heikin_ashi(clean); }},
      {"renko", [&] { return renko(clean, 2); }},
      {"range", [&] { return range_bars(clean, 2); }},
      {"linebreak", [&] { return line_break(clean, 3); }},
      {"kagi", [&] { return kagi(clean, 2); }},
      {"pnf", [&] { return point_and_figure(clean, 2, 3); }},
      {"candles", [&] { return clean; }},
      {"Renko", [&] { return clean; }},
      {"", [&] { return clean; }},
  };
  for (const auto& [kind, build] : kinds) {
    const Transformed t = transform(raw, kind, s);
    const CandleSeries expected = build();
    EXPECT_EQ(candles_json(t), json::to_json(candles_value(expected))) << kind;
    EXPECT_EQ(json::to_json(t.meta), R"({"boxSize":2.0,"sourceBars":60,"resultBars":)" +
                                         std::to_string(expected.size()) + "}")
        << kind;
  }
}

// Missing open, low and volume become 0 and high takes the close. Unknown fields are dropped. The
// second bar has no time and is given its index, 1.
TEST(Transform, OtherKindsAnswerTheCleanedCandles) {
  const json::Value raw = json::parse(
      R"([{"time":"2024-01-05","close":10,"buy":3,"direction":1,"extra":true},{"open":5}])");
  const Transformed t = transform(raw, "candles", settings(R"({"boxMode":"percent"})"));
  EXPECT_EQ(candles_json(t),
            R"([{"time":"2024-01-05","open":0.0,"high":10.0,"low":0.0,"close":10.0,"volume":0.0},)"
            R"({"time":1,"open":5.0,"high":5.0,"low":5.0,"close":5.0,"volume":0.0}])");
  EXPECT_EQ(json::to_json(t.meta), R"({"boxSize":0.02,"sourceBars":2,"resultBars":2})");
}

TEST(Transform, TheBoxLeavesOutTheLastBarFromThirtyOneBarsOn) {
  const json::Value percent = settings(R"({"boxMode":"percent","boxPercent":10})");
  std::vector<double> closes(29, 100.0);
  closes.push_back(200);
  // With 30 bars, the box is 10% of the last close, 200, which gives 20.
  EXPECT_EQ(transform(raw_candles(closes), "x", percent).meta["boxSize"].as_double(), 20.0);
  closes.back() = 100;
  closes.push_back(200);
  // With 31 bars, the last 200 is skipped and 10% of the second-to-last close, 100, gives 10.
  EXPECT_EQ(transform(raw_candles(closes), "x", percent).meta["boxSize"].as_double(), 10.0);
  // The ATR ends at the second-to-last bar too: a last bar's wide range changes nothing.
  json::Value raw = raw_candles(std::vector<double>(40, 100.0));
  // With default settings, 40 flat bars of range 2 give an ATR box of 2.0.
  const double calm = transform(raw, "x", settings("{}")).meta["boxSize"].as_double();
  raw.as_array().back().set("high", 500.0);
  EXPECT_EQ(transform(raw, "x", settings("{}")).meta["boxSize"].as_double(), calm);
  EXPECT_EQ(calm, 2.0);
}

TEST(Transform, LineCountIsTruncatedThenClamped) {
  std::vector<double> stairs;
  for (int i = 0; i <= 12; ++i) stairs.push_back(100 + i);  // seed at 100, then 12 up lines
  struct Case {
    const char* settings;
    double last_close;
    int64_t result_bars;
  };
  // Support under the last n lines is 112 - n: a close below it adds a down line.
  const Case cases[] = {
      {R"({"lineCount":2.9})", 109.5, 14},  // 2 lines, not 3
      {R"({})", 109.5, 13},                 // default 3
      {R"({"lineCount":"abc"})", 109.5, 13},
      {R"({"lineCount":0})", 110.5, 14},  // 1 line
      {R"({"lineCount":-4})", 110.5, 14},
      {R"({"lineCount":25})", 102.5, 13},  // 10 lines
      {R"({"lineCount":9})", 102.5, 14},
  };
  // Worked through: 2.9 truncates to 2, so support is 110 and 109.5 adds a line (14). "abc" falls
  // back to 3, so support is 109 and nothing is added (13). 0 and -4 clamp to 1, so support is 111
  // and 110.5 adds a line. 25 clamps to 10, so support is 102 and 102.5 stays above it.
  for (const Case& k : cases) {
    std::vector<double> closes = stairs;
    closes.push_back(k.last_close);
    const Transformed t = transform(raw_candles(closes), "linebreak", settings(k.settings));
    EXPECT_EQ(t.meta["resultBars"].as_int(), k.result_bars) << k.settings;
  }
}

TEST(Transform, ReversalBoxesAreTruncated) {
  const json::Value raw = raw_candles({100, 102});
  const auto columns = [&](const char* s) {
    return transform(raw, "pnf", settings(s)).meta["resultBars"].as_int();
  };
  // Going from 100 to 102 with box 1 rises two boxes. A reversal count of 2.9 truncates to 2,
  // which is enough for one column. Without the setting no column forms, and the text "2" counts
  // as 2.
  EXPECT_EQ(columns(R"({"boxMode":"fixed","boxSize":1,"reversalBoxes":2.9})"), 1);
  EXPECT_EQ(columns(R"({"boxMode":"fixed","boxSize":1})"), 0);
  EXPECT_EQ(columns(R"({"boxMode":"fixed","boxSize":1,"reversalBoxes":"2"})"), 1);
}

TEST(Transform, SettingsThatAreNoObjectFailWhenConsulted) {
  const json::Value list = json::parse("[1]");
  for (const char* kind : {"renko", "candles", "heikin"})
    EXPECT_THROW(transform(raw_candles({1, 2}), kind, list), TypeMismatch) << kind;
  for (const char* kind : {"linebreak", "pnf"})
    EXPECT_THROW(transform(json::Value::array(), kind, list), TypeMismatch) << kind;
  // Renko with no candles returns box 1 before reading any setting, so the list never causes a
  // throw. Line break and point and figure read their counts even when there are no candles.
  EXPECT_EQ(transform(json::Value::array(), "renko", list).meta["boxSize"].as_double(), 1.0);
}

// A box of 10 from 100 to 121 makes two up bricks. Both carry time 2 and volume 3 from the bar
// that made them, and the leftover 1 forms no brick.
TEST(TransformRequest, AnswersCandlesThenMeta) {
  const json::Value body = json::parse(
      R"({"kind":"renko","settings":{"boxMode":"fixed","boxSize":10},)"
      R"("candles":[{"time":1,"close":100,"volume":2},{"time":2,"close":121,"volume":3}]})");
  EXPECT_EQ(
      json::to_json(transform_request(body)),
      R"({"candles":[)"
      R"({"time":2,"open":100.0,"high":110.0,"low":100.0,"close":110.0,"volume":3.0,"direction":1},)"
      R"({"time":2,"open":110.0,"high":120.0,"low":110.0,"close":120.0,"volume":3.0,"direction":1}],)"
      R"("meta":{"boxSize":10.0,"sourceBars":2,"resultBars":2}})");
}

TEST(TransformRequest, DefaultsAndRefusals) {
  EXPECT_EQ(json::to_json(transform_request(json::Value::object())),
            R"({"candles":[],"meta":{"boxSize":1.0,"sourceBars":0,"resultBars":0}})");
  // A kind that is not text is compared in its text form.
  const json::Value numeric_kind = json::parse(R"({"kind":5,"candles":[{"close":1}]})");
  // The number 5 becomes the text "5", an unknown kind, so the single bar passes through.
  EXPECT_EQ(transform_request(numeric_kind)["meta"]["resultBars"].as_int(), 1);
  // A body that is not an object throws TypeMismatch. Candles that are not an array of objects
  // throw UserError.
  for (const char* body : {"[]", "3", "null"})
    EXPECT_THROW(transform_request(json::parse(body)), TypeMismatch) << body;
  for (const char* body : {R"({"candles":{}})", R"({"candles":null})", R"({"candles":[1]})"})
    EXPECT_THROW(transform_request(json::parse(body)), UserError) << body;
  EXPECT_THROW(transform_request(json::parse(R"({"candles":[{"close":1}],"settings":null})")),
               TypeMismatch);
}

}  // namespace
