/*
 * Tests the resampling path. aggregate_candles groups bars into buckets of a length in seconds, on
 * a grid that can be offset. resampled picks a native timeframe, fetches it through a fetch
 * callable it is given, scales the requested count and aggregates the answer. RecordingFetch keeps
 * the last request it receives, so tests can check what was asked of the data source.
 */
#include <gtest/gtest.h>

#include "candles/resample.hpp"
#include "host/user_error.hpp"
#include "json/parser.hpp"
#include "json/writer.hpp"

namespace {

using json::Value;

Value bar(Value time, double o, double h, double l, double c, double v) {
  return Value{{"time", time}, {"open", o}, {"high", h}, {"low", l}, {"close", c}, {"volume", v}};
}

// Builds `count` bars one minute apart from `start`. Bar i has open i, high i + 1, low i - 1,
// close i + 0.5 and volume 1, so each bucket's contents can be read off its prices.
json::Array minutes(int64_t start, int count) {
  json::Array bars;
  for (int i = 0; i < count; ++i)
    bars.push_back(bar(Value(start + 60 * i), i, i + 1, i - 1, i + 0.5, 1));
  return bars;
}

// The series starts at 09:17 on a UTC day boundary, so the 5-minute grid cuts at 09:20. The bars
// at 09:17, 09:18 and 09:19 form the first bucket, stamped 09:17 rather than 09:15, with open 0,
// high 3, low -1, close 2.5 and volume 3. The remaining five bars form the second bucket, at
// at_0917 + 180.
TEST(AggregateCandles, BucketsTakeTheirFirstBarsTime) {
  const int64_t at_0917 = 1700000000 / 86400 * 86400 + 9 * 3600 + 17 * 60;
  const json::Array out = aggregate_candles(minutes(at_0917, 8), 300);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(json::to_json(out[0]), json::to_json(Value{{"time", at_0917},
                                                       {"open", 0.0},
                                                       {"high", 3.0},
                                                       {"low", -1.0},
                                                       {"close", 2.5},
                                                       {"volume", 3.0}}));
  EXPECT_EQ(out[1]["time"].as_int(), at_0917 + 180);
  EXPECT_EQ(out[1]["volume"].as_double(), 5.0);
}

// The bars at 0, 60 and 120 share the 15-minute bucket at 0. The bar at 4020 opens a new bucket
// stamped 4020, not its grid start 3600.
TEST(AggregateCandles, GapsStartNewBucketsAtTheirFirstBar) {
  json::Array bars = minutes(0, 3);
  bars.push_back(bar(Value(3600 + 420), 1, 1, 1, 1, 1));
  const json::Array out = aggregate_candles(bars, 900);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1]["time"].as_int(), 4020);
}

// The bars at Monday - 60 and Monday land in different weekly buckets, so weeks cut at Monday
// 00:00. With flooring, -120 and -60 share the bucket at -120 and 0 starts the next one, giving
// two buckets.
TEST(AggregateCandles, WeeksBeginOnMondayAndNegativeTimesFloor) {
  const int64_t monday = 4 * 86400;  // 5 January 1970
  json::Array bars{bar(Value(monday - 60), 1, 1, 1, 1, 1), bar(Value(monday), 2, 2, 2, 2, 1)};
  EXPECT_EQ(aggregate_candles(bars, 604800).size(), 2u);
  json::Array before_epoch{bar(Value(-120), 1, 1, 1, 1, 1), bar(Value(-60), 1, 1, 1, 1, 1),
                           bar(Value(0), 1, 1, 1, 1, 1)};
  EXPECT_EQ(aggregate_candles(before_epoch, 120).size(), 2u);
  // A negative offset moves the grid: 03:45 UTC boundaries for the Indian market.
  json::Array india{bar(Value(3 * 3600 + 44 * 60), 1, 1, 1, 1, 1),
                    bar(Value(3 * 3600 + 45 * 60), 1, 1, 1, 1, 1)};
  EXPECT_EQ(aggregate_candles(india, 3600, -13500).size(), 2u);
}

// A bucket keeps 'buy' only when its first bar has one, and later bars' values are then added to
// it (3 + 3 = 6). A buy on a later bar alone is dropped.
TEST(AggregateCandles, BuyIsCarriedOnlyFromTheFirstBar) {
  Value with_buy = bar(Value(0), 1, 1, 1, 1, 1);
  with_buy.set("buy", 3.0);
  Value plain = bar(Value(60), 1, 1, 1, 1, 1);
  EXPECT_EQ(aggregate_candles({with_buy, plain}, 300)[0]["buy"].as_double(), 3.0);
  EXPECT_FALSE(aggregate_candles({plain, with_buy}, 300)[0].contains("buy"));
  Value with_buy2 = with_buy;
  with_buy2.set("time", 60);
  EXPECT_EQ(aggregate_candles({with_buy, with_buy2}, 300)[0]["buy"].as_double(), 6.0);
}

// Numeric and numeric-text times are read, with fractional seconds dropped. Date text and a null
// time throw UserError.
TEST(AggregateCandles, ReadsTimesAndRefusesUnreadableOnes) {
  EXPECT_EQ(aggregate_candles({bar(Value(1700000000.7), 1, 1, 1, 1, 1)}, 60)[0]["time"].as_int(),
            1700000000);
  EXPECT_EQ(aggregate_candles({bar(Value("1700000000"), 1, 1, 1, 1, 1)}, 60)[0]["time"].as_int(),
            1700000000);
  EXPECT_THROW(aggregate_candles({bar(Value("2024-01-05 09:15"), 1, 1, 1, 1, 1)}, 60), UserError);
  EXPECT_THROW(aggregate_candles({bar(Value(), 1, 1, 1, 1, 1)}, 60), UserError);
}

// Answers every request with a provider, 14 one-minute candles and meta historyBars 14.
struct RecordingFetch {
  Value last_request;
  Value operator()(const Value& request) {
    last_request = request;
    return Value{{"provider", "x"},
                 {"candles", Value(minutes(0, 14))},
                 {"meta", Value{{"historyBars", 14}}}};
  }
};

// Native timeframe list. 5h and 7m are not in it, and only 1m divides 7m.
const std::vector<std::string> MT5_LIKE = {"1m", "5m", "15m", "30m", "1h", "4h", "1d", "1w"};

// A native interval is forwarded after 1H is canonicalised to 1h, with the rest of the body as
// given, and the answer gains no resampledFrom.
TEST(Resampled, NativeTimeframesPassStraightThrough) {
  RecordingFetch fetch;
  const Value out = resampled(Value{{"interval", "1H"}, {"count", 5}}, MT5_LIKE, std::ref(fetch));
  EXPECT_EQ(json::to_json(fetch.last_request), R"({"interval":"1h","count":5})");
  EXPECT_FALSE(out["meta"].contains("resampledFrom"));
  EXPECT_EQ(out["candles"].size(), 14u);
}

// 5h is built from 1h, its longest native divisor, and the count is scaled by 5: 5000 gives 25000,
// 10 gives 100, and an absent count gives 15000. Other body fields such as symbol pass through.
// The meta gains resampledFrom and keeps the source's historyBars. For 7m, 20000 × 7 would be
// 140000 but 50000 is sent. The 14 one-minute bars aggregate into 2 seven-minute bars.
TEST(Resampled, BuildsFromTheLongestDivisorAndScalesTheCount) {
  const std::tuple<Value, const char*, int64_t> cases[] = {
      {Value(5000), "1h", 25000}, {Value(), "1h", 15000}, {Value(10), "1h", 100}};
  for (const auto& [count, base, expected] : cases) {
    RecordingFetch fetch;
    Value body{{"interval", "5h"}, {"symbol", "X"}};
    if (!count.is_null()) body.set("count", count);
    const Value out = resampled(body, MT5_LIKE, std::ref(fetch));
    EXPECT_EQ(fetch.last_request["interval"].as_string(), base);
    EXPECT_EQ(fetch.last_request["count"].as_int(), expected);
    EXPECT_EQ(fetch.last_request["symbol"].as_string(), "X");
    EXPECT_EQ(out["meta"]["resampledFrom"].as_string(), base);
    EXPECT_EQ(out["meta"]["historyBars"].as_int(), 14);
  }
  RecordingFetch fetch;
  const Value out =
      resampled(Value{{"interval", "7m"}, {"count", 20000}}, MT5_LIKE, std::ref(fetch));
  EXPECT_EQ(fetch.last_request["interval"].as_string(), "1m");
  EXPECT_EQ(fetch.last_request["count"].as_int(), 50000);
  EXPECT_EQ(out["candles"].size(), 2u);
}

// The offset rule is called with the target length in seconds (2h gives 7200), and its answer
// shifts the grid. When no native timeframe divides the request (7m against 5m and 1h), the
// refusal names the timeframe. An unreadable interval such as 1x is refused too.
TEST(Resampled, OffsetRuleShiftsTheGridAndMissingDivisorIsRefused) {
  RecordingFetch fetch;
  int64_t asked = 0;
  resampled(Value{{"interval", "2h"}}, MT5_LIKE, std::ref(fetch), [&](int64_t s) {
    asked = s;
    return -13500;
  });
  EXPECT_EQ(asked, 7200);
  try {
    resampled(Value{{"interval", "7m"}}, {"5m", "1h"}, std::ref(fetch));
    ADD_FAILURE();
  } catch (const UserError& e) {
    EXPECT_STREQ(e.what(),
                 "7m timeframe is data source se nahi ban sakta. Koi aur timeframe chuno.");
  }
  EXPECT_THROW(resampled(Value{{"interval", "1x"}}, MT5_LIKE, std::ref(fetch)), UserError);
}

}  // namespace
