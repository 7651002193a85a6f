/*
 * Tests how the brick size for built charts is found. true_range gives each bar's range, and rma
 * applies Wilder smoothing seeded with a plain mean. atr_value takes the last smoothed range, or a
 * share of the last close when there are too few bars. resolve_box reads a settings object for
 * fixed, percent or ATR mode, with defaults and clamps on each value. Bad numbers fall back to
 * defaults, while settings that are not an object are refused.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

#include "candles/numbers.hpp"
#include "fixtures.hpp"
#include "host/user_error.hpp"
#include "json/parser.hpp"
#include "transforms/box_size.hpp"

namespace {

// Bars with explicit high and low; open equals close.
CandleSeries ranged(std::initializer_list<std::array<double, 3>> high_low_close) {
  CandleSeries s;
  int64_t i = 0;
  // The time is the bar index, the open is the close, and the volume is 1.
  for (const auto& [h, l, c] : high_low_close) s.push(json::Value(i++), c, h, l, c, 1);
  return s;
}

TEST(TrueRange, SpanOrGapToThePreviousClose) {
  // The first bar's range is high minus low; later bars take the largest of that span and the
  // distances from high and from low to the previous close.
  const CandleSeries c = ranged({{12, 9, 10}, {11, 10.5, 11}, {20, 18, 19}, {14, 13, 13}});
  // 3; max(0.5, 1, 0.5) = 1; max(2, 9, 7) = 9; max(1, 5, 6) = 6.
  EXPECT_EQ(true_range(c), (std::vector<double>{3, 1, 9, 6}));
  EXPECT_EQ(true_range(ranged({{5, 2, 3}})), (std::vector<double>{3}));
  EXPECT_TRUE(true_range(CandleSeries{}).empty());
}

void expect_series(const std::vector<double>& got, const std::vector<double>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    if (std::isnan(want[i]))
      EXPECT_TRUE(std::isnan(got[i])) << i;
    else
      EXPECT_DOUBLE_EQ(got[i], want[i]) << i;
  }
}

TEST(Rma, WildersSmoothingSeededWithThePlainMean) {
  const std::vector<double> v = {1, 2, 3, 4};
  const double none = NOT_A_NUMBER;
  // Length 2: the seed is mean(1, 2) = 1.5, then (1.5 + 3) / 2 = 2.25 and (2.25 + 4) / 2 = 3.125.
  expect_series(rma(v, 2), {none, 1.5, 2.25, 3.125});
  expect_series(rma(v, 4), {none, none, none, 2.5});
  expect_series(rma(v, 5), {none, none, none, none});
  // A length of zero or less returns the input unchanged.
  expect_series(rma(v, 0), {1, 2, 3, 4});
  expect_series(rma(v, -3), {1, 2, 3, 4});
  EXPECT_TRUE(rma(std::vector<double>{}, 3).empty());
}

TEST(Rma, RefusesASeriesWithoutAValue) {
  const std::vector<double> v = {1, NOT_A_NUMBER, 3};
  EXPECT_THROW(rma(v, 2), UserError);
}

TEST(AtrValue, LastAverageTrueRangeOrAShareOfPrice) {
  const CandleSeries c = ranged({{12, 9, 10}, {11, 10.5, 11}, {20, 18, 19}, {14, 13, 13}});
  // Ranges 3, 1, 9, 6 with length 2: 2, 5.5, 5.75.
  EXPECT_DOUBLE_EQ(atr_value(c, 2), 5.75);
  EXPECT_DOUBLE_EQ(atr_value(c, 2, 3), 5.5);  // the first three bars only
  EXPECT_DOUBLE_EQ(atr_value(c, 4), 4.75);
  // A length longer than the series falls back to 0.4 % of the last close, 13 * 0.004.
  EXPECT_DOUBLE_EQ(atr_value(c, 5), 13 * 0.004);
  EXPECT_DOUBLE_EQ(atr_value(c, 5, 3), 19 * 0.004);
  // An empty series gives 1.0.
  EXPECT_EQ(atr_value(CandleSeries{}, 14), 1.0);
}

struct BoxCase {
  const char* settings;
  double box;
};

TEST(ResolveBox, SettingsDefaultsAndClamps) {
  CandleSeries c;
  for (int i = 0; i < 20; ++i) c.push(json::Value(i), 100, 101, 99, 100, 1);
  // Last close 100 and ATR 2 for every length up to 20; 0.4 % of 100 = 0.4 beyond that.
  const BoxCase cases[] = {
      {R"({"boxMode":"fixed","boxSize":2.5})", 2.5},
      {R"({"boxMode":"fixed","boxSize":0})", 1e-09},
      {R"({"boxMode":"fixed","boxSize":-4})", 1e-09},
      {R"({"boxMode":"fixed","boxSize":"abc"})", 10.0},
      {R"({"boxMode":"fixed","boxSize":" 7 "})", 7.0},
      {R"({"boxMode":"fixed","boxSize":1e300})", 1e300},
      {R"({"boxMode":"fixed"})", 10.0},
      {R"({"boxMode":"percent","boxPercent":2})", 2.0},
      {R"({"boxMode":"percent","boxPercent":100})", 50.0},
      {R"({"boxMode":"percent","boxPercent":0})", 0.01},
      {R"({"boxMode":"percent"})", 0.4},
      {R"({"boxMode":"Fixed","boxSize":3})", 2.0},  // names compare case-sensitively
      {R"({"boxMode":null,"boxSize":3})", 2.0},
      {R"({})", 2.0},
      {R"({"atrMultiplier":1.5})", 3.0},
      {R"({"atrMultiplier":0})", 0.1},
      {R"({"atrMultiplier":100})", 40.0},
      {R"({"atrMultiplier":"x"})", 2.0},
      {R"({"atrLength":500})", 0.4},  // 200 bars needed, 20 given
      {R"({"atrLength":20.9})", 2.0},
      {R"({"atrLength":21})", 0.4},
  };
  // A fixed size is floored at 1e-09, and "abc" falls back to 10. The percent is clamped to
  // 0.01..50, and the ATR multiplier to 0.05..20, so 0.1 to 40 here. A fractional ATR length is
  // truncated.
  for (const BoxCase& k : cases)
    EXPECT_DOUBLE_EQ(resolve_box(c, json::parse(k.settings)), k.box) << k.settings;
}

TEST(ResolveBox, AtrLengthBelowTwoUsesTwo) {
  const CandleSeries c = ranged({{12, 9, 10}, {11, 10.5, 11}, {20, 18, 19}, {14, 13, 13}});
  // A length below 2 is raised to 2: over ranges 3, 1, 9 and 6 that gives 5.75.
  EXPECT_DOUBLE_EQ(resolve_box(c, json::parse(R"({"atrLength":1})")), 5.75);
  EXPECT_DOUBLE_EQ(resolve_box(c, json::parse(R"({"atrLength":-9})")), 5.75);
}

TEST(ResolveBox, PercentOfAZeroCloseIsTheFloor) {
  EXPECT_EQ(resolve_box(closes({5, 0}), json::parse(R"({"boxMode":"percent"})")), 1e-09);
  // The third argument limits the bars to the first one, with close 5, and 0.4 % of 5 is 0.02.
  EXPECT_EQ(resolve_box(closes({5, 0}), json::parse(R"({"boxMode":"percent"})"), 1), 0.02);
}

TEST(ResolveBox, SettingsMustBeAnObject) {
  for (const char* settings : {"[]", "null", "3", "\"atr\""})
    EXPECT_THROW(resolve_box(closes({1, 2}), json::parse(settings)), TypeMismatch) << settings;
  // An empty series returns 1.0 before the settings are checked, so even "[]" is accepted.
  EXPECT_EQ(resolve_box(CandleSeries{}, json::parse("[]")), 1.0);  // nothing to measure
}

}  // namespace
