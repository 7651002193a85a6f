/*
 * Checks the candle-input helpers: how loose JSON values become numbers, how rounding to decimals
 * or significant digits behaves near ties, how normalise_candles fills, caps and refuses raw
 * candles, how timestamps become seconds or text, and which timeframe spellings are accepted. Each
 * test builds json::Value inputs directly or parses JSON text, then compares against fixed
 * results.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "candles/interval.hpp"
#include "candles/normalise.hpp"
#include "candles/numbers.hpp"
#include "candles/timestamp.hpp"
#include "host/user_error.hpp"
#include "json/parser.hpp"
#include "json/writer.hpp"

namespace {

using json::Value;

// Text is trimmed and parsed as a number, and unreadable text gives the default 0. Infinities,
// NaN, null and arrays take the second argument instead. Passing NOT_A_NUMBER as that argument
// lets a caller tell unreadable input apart from a real 0.
TEST(Finite, ReadsNumbersBooleansAndNumericText) {
  EXPECT_EQ(finite(Value("12.5")), 12.5);
  EXPECT_EQ(finite(Value(" 7 ")), 7.0);
  EXPECT_EQ(finite(Value("1e3")), 1000.0);
  EXPECT_EQ(finite(Value("-0.5")), -0.5);
  EXPECT_EQ(finite(Value("abc")), 0.0);
  EXPECT_EQ(finite(Value(), 3), 3.0);
  EXPECT_EQ(finite(Value("inf"), 5), 5.0);
  EXPECT_EQ(finite(Value("nan"), 5), 5.0);
  EXPECT_EQ(finite(Value(true)), 1.0);
  EXPECT_EQ(finite(Value(json::Array{}), 2), 2.0);
  EXPECT_TRUE(std::isnan(finite(Value("x"), NOT_A_NUMBER)));
}

// Clamping comes before truncation: 150.9 is in range and truncates to 150, 'abc' reads as the
// fallback 700, and -1e300 is clamped to 100 before it reaches truncate.
TEST(ReadingRule, CountParameterTruncatesAfterClamping) {
  const auto count = [](Value v) { return truncate(clamp(finite(v, 700), 100, 5000)); };
  EXPECT_EQ(count(Value(150.9)), 150);
  EXPECT_EQ(count(Value("abc")), 700);
  EXPECT_EQ(count(Value(99999)), 5000);
  EXPECT_EQ(count(Value(-1e300)), 100);
}

// Rounding works on the exact binary value. 2.675 and 1.005 are stored slightly below their text,
// so they give 2.67 and 1.0, while an exact tie like 0.125 goes to even, 0.12. A negative value
// that rounds to zero keeps its sign bit.
TEST(RoundDecimals, RoundsTheExactBinaryValueTiesToEven) {
  const std::pair<double, double> cases[] = {
      {0.125, 0.12},   {0.375, 0.38},    {2.675, 2.67}, {1.005, 1.0},   {108200.555, 108200.55},
      {-0.125, -0.12}, {2365.0, 2365.0}, {0.004, 0.0},  {1e300, 1e300}, {12.345, 12.35}};
  for (const auto& [input, expected] : cases)
    EXPECT_EQ(round_decimals(input, 2), expected) << input;
  EXPECT_TRUE(std::signbit(round_decimals(-0.001, 2)));
  EXPECT_EQ(round_significant(123456.789, 6), 123457.0);
  EXPECT_EQ(round_significant(0.000123456789, 3), 0.000123);
}

// Cross-checks round_decimals against printf's correctly rounded %.*f output, read back with
// strtod, over 200000 seeded random values. Every third value is shifted by half a unit of the
// last kept decimal so that it lands on or near a tie.
TEST(RoundDecimals, AgreesWithCorrectlyRoundedDecimalText) {
  std::mt19937_64 rng(3);
  for (int i = 0; i < 200000; ++i) {
    const int decimals = int(rng() % 7);
    // The exponent is rng() % 12 minus 2, so magnitudes run from 1e-2 to 1e9.
    const double magnitude = std::pow(10.0, double(rng() % 12) - 2.0);
    const double value = (double(rng() % 2000001) / 1000000.0 - 1.0) * magnitude +
                         (i % 3 == 0 ? 0.5 / std::pow(10.0, decimals) : 0.0);
    char text[400];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    ASSERT_EQ(round_decimals(value, decimals), std::strtod(text, nullptr))
        << value << " " << decimals;
  }
}

// Parses JSON text and normalises it, so tests can write raw candle arrays inline.
CandleSeries normalise(const std::string& text) {
  return normalise_candles(json::parse(text));
}

// Item 2 has its high raised from 11 to 12 to cover the close, and its negative volume becomes 0.
// In item 3, the unreadable close and high text fall back to the open, 1.5. Its explicit null time
// stays null, while the absent time of item 0 becomes 0. The unknown "buy" key does not reach the
// written output.
TEST(NormaliseCandles, FillsAndOrdersPricesAndDropsOtherKeys) {
  const CandleSeries s = normalise(
      R"([{"close":10},{"open":5},{"time":7,"open":10,"close":12,"high":11,"low":9,"volume":-3,"buy":2},)"
      R"({"time":null,"open":"1.5","close":"x","high":"bad","volume":"4"}])");
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(s.time[0], Value(0));
  EXPECT_EQ((std::vector<double>{s.open[0], s.high[0], s.low[0], s.close[0]}),
            (std::vector<double>{0, 10, 0, 10}));
  EXPECT_EQ((std::vector<double>{s.open[1], s.high[1], s.low[1], s.close[1]}),
            (std::vector<double>{5, 5, 5, 5}));
  EXPECT_EQ((std::vector<double>{s.high[2], s.low[2], s.volume[2]}),
            (std::vector<double>{12, 9, 0}));
  EXPECT_EQ(s.time[2], Value(7));
  EXPECT_TRUE(s.time[3].is_null());
  EXPECT_EQ((std::vector<double>{s.open[3], s.high[3], s.low[3], s.close[3], s.volume[3]}),
            (std::vector<double>{1.5, 1.5, 1.5, 1.5, 4}));
  json::Value written = candles_value(s);
  EXPECT_EQ(written.as_raw().text.find("buy"), std::string::npos);
}

// MAX_BARS + 1 items with times from 0 are given. Only the last MAX_BARS are kept, so the first
// kept time is 1 and the last is MAX_BARS.
TEST(NormaliseCandles, KeepsTheLastMaxBarsAndNumbersMissingTimesAmongThem) {
  std::string text = "[";
  for (size_t i = 0; i < MAX_BARS + 1; ++i)
    text += i == 5 ? R"({"close":1},)" : R"({"time":)" + std::to_string(i) + R"(,"close":1},)";
  text.back() = ']';
  const CandleSeries s = normalise(text);
  ASSERT_EQ(s.size(), MAX_BARS);
  EXPECT_EQ(s.time[0], Value(1));
  EXPECT_EQ(s.time[4], Value(4));  // item 5 of the input is the 5th kept item, position 4
  EXPECT_EQ(s.time.back(), Value(int64_t(MAX_BARS)));
}

// A top-level object, or an array holding numbers instead of objects, is refused with UserError.
TEST(NormaliseCandles, RefusesAnythingButAnArrayOfObjects) {
  EXPECT_THROW(normalise(R"({"a":1})"), UserError);
  EXPECT_THROW(normalise(R"([1,2])"), UserError);
}

// Numbers above 10000000000 are read as milliseconds and divided by 1000, so 10000000001 gives
// 10000000, while that bound itself stays seconds. Fractional seconds are dropped. Text such as a
// date, '-5' or '1700000000.5' comes back trimmed as text. Null gives empty text and true gives 1.
TEST(TimestampValue, SecondsMillisecondsAndText) {
  EXPECT_EQ(timestamp_value(Value(int64_t(1700000000000))), Value(1700000000));
  EXPECT_EQ(timestamp_value(Value("1700000000000")), Value(1700000000));
  EXPECT_EQ(timestamp_value(Value(1700000000.9)), Value(1700000000));
  EXPECT_EQ(timestamp_value(Value(int64_t(10000000000))), Value(int64_t(10000000000)));
  EXPECT_EQ(timestamp_value(Value(int64_t(10000000001))), Value(10000000));
  EXPECT_EQ(timestamp_value(Value()), Value(""));
  EXPECT_EQ(timestamp_value(Value(" 2024-01-05 09:15:00 ")), Value("2024-01-05 09:15:00"));
  EXPECT_EQ(timestamp_value(Value("-5")), Value("-5"));
  EXPECT_EQ(timestamp_value(Value("1700000000.5")), Value("1700000000.5"));
  EXPECT_EQ(timestamp_value(Value(true)), Value(1));
}

// Spellings are trimmed and lower-cased, leading zeros and inner spaces drop out, and a bare unit
// means one of it, so '1M' reads as minutes. Empty text, null, 0 and false all give the 1h
// default.
TEST(CanonicalInterval, AcceptsTheTimeframeForms) {
  const std::pair<Value, const char*> cases[] = {
      {Value("d"), "1d"},   {Value("W"), "1w"},        {Value("1M"), "1m"},
      {Value(""), "1h"},    {Value(), "1h"},           {Value(0), "1h"},
      {Value(false), "1h"}, {Value("0015 M"), "15m"},  {Value(" 2H "), "2h"},
      {Value("1D"), "1d"},  {Value("9999w"), "9999w"}, {Value("90m"), "90m"}};
  for (const auto& [input, expected] : cases) EXPECT_EQ(canonical_interval(input), expected);
  EXPECT_EQ(interval_seconds(Value("90m")), 5400);
  EXPECT_EQ(interval_seconds(Value("1w")), 604800);
  EXPECT_EQ(interval_seconds(Value("9999w")), 9999LL * 604800);
}

// A zero count, a five-digit count, unknown units, fractions, seconds, a sign or trailing words
// are each refused with the same message, which echoes the input.
TEST(CanonicalInterval, RefusesOtherTextWithTheTimeframeMessage) {
  for (const char* bad : {"0m", "12345m", "1mo", "1.5h", "m", "30s", "-1m", "1 h x"}) {
    try {
      canonical_interval(Value(bad));
      ADD_FAILURE() << bad;
    } catch (const UserError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Timeframe '") + bad +
                                           "' samajh nahi aaya. Aise likho: 7m, 90m, 2h, 3d, 1w.");
    }
  }
}

}  // namespace
