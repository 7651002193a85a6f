/*
 * Unit tests for the footprint engine, from its row-size helpers up to the two full builders. The
 * helpers below build candle JSON or tick vectors and pass them to footprint_from_bars or
 * footprint_from_ticks. Each result is written to JSON and parsed back, so every assertion
 * compares values exactly as a client would read them. failure_of captures the UserError message,
 * which lets the refusal cases compare whole messages.
 */
#include "footprint/footprint_engine.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "host/user_error.hpp"
#include "json/parser.hpp"
#include "json/writer.hpp"

using namespace footprint;

namespace {

// The message expected each time the engine refuses because a request would give too many price
// levels or cells.
const std::string ROW_TOO_SMALL =
    "Footprint row size bahut chhota hai. Settings me row size badhao ya 0 (auto) rakho.";

// Writing the result with the JSON writer and parsing it again makes numbers compare in the
// writer's form, such as 10.0 or rounded volumes.
json::Value plain(const json::Value& result) {
  return json::parse(json::to_json(result));
}

json::Value minute(int64_t time, double open, double high, double low, double close,
                   double volume) {
  return json::Value{{"time", time}, {"open", open},   {"high", high},
                     {"low", low},   {"close", close}, {"volume", volume}};
}

// The row defaults to 0, the tick argument is always 0.0, and the interval defaults to five-minute
// bars.
json::Value from_bars(json::Array candles, double row = 0.0, int64_t interval = 300,
                      size_t limit = 300) {
  return plain(footprint_from_bars(json::Value(std::move(candles)), interval, row, 0.0, limit));
}

// Parallel vectors: index i of all four vectors describes one tick.
struct Ticks {
  std::vector<int64_t> times;
  std::vector<double> prices, volumes;
  std::vector<int8_t> sides;
};

json::Value from_ticks(const Ticks& t, double row = 0.0, int64_t interval = 60, size_t limit = 300,
                       double tick = 0.0) {
  return plain(
      footprint_from_ticks(t.times, t.prices, t.volumes, t.sides, interval, row, tick, limit));
}

// Returns the UserError message, or an empty string when run finishes normally; any other
// exception is not caught.
std::string failure_of(const std::function<void()>& run) {
  try {
    run();
  } catch (const UserError& e) {
    return e.what();
  }
  return "";
}

}  // namespace

TEST(NiceRow, PicksReadableSteps) {
  struct Case {
    double raw, tick, row;
  };
  // Traced cases: raw 0.37 becomes 0.5, 2.6 becomes 5 and 123 becomes 200, while 2.5000000001
  // stays 2.5. With a tick, 1.7 at tick 0.25 becomes 2, 0.5 at tick 0.3 becomes 0.6, 0.5 at tick
  // 0.2 becomes 0.4, and 2 at tick 5 becomes 5. A raw 0 gives 1e-09 without a tick and the tick
  // itself with one.
  const Case cases[] = {{0.37, 0, 0.5}, {2.6, 0, 5},    {2.5000000001, 0, 2.5}, {7, 0, 10},
                        {123, 0, 200},  {1.7, 0.25, 2}, {0.5, 0.3, 0.6},        {0.5, 0.2, 0.4},
                        {2, 5, 5},      {0, 0, 1e-09},  {0, 0.01, 0.01}};
  // EXPECT_EQ compares doubles exactly, so nice_row must return these exact values.
  for (const Case& c : cases) EXPECT_EQ(nice_row(c.raw, c.tick), c.row) << c.raw << " " << c.tick;
}

TEST(AutoRow, AimsAtFourteenLevelsOfTheMedianBar) {
  const std::vector<double> highs = {10, 12, 14, 18}, lows = {10, 10, 10, 10};
  EXPECT_EQ(auto_row(highs, lows), 0.5);  // ranges 2, 4, 8: median 4, 4 / 14 -> 0.5
  const std::vector<double> even_highs = {11, 13}, even_lows = {10, 10};
  EXPECT_EQ(auto_row(even_highs, even_lows), 0.2);  // median (1 + 3) / 2 = 2 -> 0.142... -> 0.2
  // A zero median range gives the tick when one is passed, and 1.0 otherwise.
  const std::vector<double> flat = {5, 5};
  EXPECT_EQ(auto_row(flat, flat, 0.25), 0.25);
  EXPECT_EQ(auto_row(flat, flat), 1.0);
}

TEST(TickRuleSides, RepeatsTheLastChange) {
  // Trace: the first tick buys. Repeated prices copy the last side: 10 and 10 give 1, 11 up gives
  // 1, 11 gives 1, 10 down gives -1, 10 gives -1, and 12 up gives 1.
  const std::vector<double> prices = {10, 10, 11, 11, 10, 10, 12};
  EXPECT_EQ(tick_rule_sides(prices), (std::vector<int8_t>{1, 1, 1, 1, -1, -1, 1}));
  EXPECT_TRUE(tick_rule_sides({}).empty());
  const std::vector<double> falling = {5, 4};
  // The first tick counts as a buy even when the price then falls.
  EXPECT_EQ(tick_rule_sides(falling), (std::vector<int8_t>{1, -1}));
}

TEST(RoundVolume, SixSignificantDigits) {
  // Six significant digits: 9.87654321 rounds to 9.87654, and 0.000123456789 rounds to
  // 0.000123457.
  EXPECT_EQ(round_volume(9.87654321), 9.87654);
  EXPECT_EQ(round_volume(0.000123456789), 0.000123457);
  EXPECT_EQ(round_volume(0.0), 0.0);
}

TEST(BarSlices, KeepsTheNewestBars) {
  const std::vector<int64_t> times = {100, 130, 170, 190, 250};
  // Times floor to multiples of 60: 100 gives 60, 130 and 170 give 120, 190 gives 180 and 250
  // gives 240. Keeping the newest 2 bars leaves 180 and 240. first_kept is 3, the index of the
  // tick at 190, and starts and ends are half-open ranges relative to it.
  const BarSlices s = bar_slices(times, 60, 2);
  EXPECT_EQ(s.first_kept, 3u);
  EXPECT_EQ(s.bar_times, (std::vector<int64_t>{180, 240}));
  EXPECT_EQ(s.starts, (std::vector<size_t>{0, 1}));
  EXPECT_EQ(s.ends, (std::vector<size_t>{1, 2}));

  // With every bar kept, the ranges index the original vector: bar 120 covers ticks 1 and 2.
  const BarSlices all = bar_slices(times, 60, 10);
  EXPECT_EQ(all.first_kept, 0u);
  EXPECT_EQ(all.bar_times, (std::vector<int64_t>{60, 120, 180, 240}));
  EXPECT_EQ(all.starts, (std::vector<size_t>{0, 1, 3, 4}));
  EXPECT_EQ(all.ends, (std::vector<size_t>{1, 3, 4, 5}));

  // A limit of 0 still keeps the newest bar.
  EXPECT_EQ(bar_slices(times, 60, 0).bar_times, (std::vector<int64_t>{240}));

  const std::vector<int64_t> before_epoch = {-61, -60, -1};
  // Flooring goes toward negative infinity: -61 gives -120, while -60 and -1 both give -60.
  EXPECT_EQ(bar_slices(before_epoch, 60, 5).bar_times, (std::vector<int64_t>{-120, -60}));
}

TEST(FootprintFromBars, WorkedExample) {
  // One minute from 100 to 101 closing at 100.75, at row 0.5, spans the levels 100, 100.5 and 101.
  const json::Value r = from_bars({minute(600, 100.2, 101, 100, 100.75, 40)}, 0.5);
  const json::Value& bar = r["bars"].as_array().at(0);
  // Levels read [price, sell, buy]. Closing at 3/4 of the range gives buy 30 and sell 10, and each
  // is spread evenly over the 3 levels: 10 / 3 is rounded to 3.33333.
  EXPECT_EQ(json::to_json(bar["levels"]),
            "[[100.0,3.33333,10.0],[100.5,3.33333,10.0],[101.0,3.33333,10.0]]");
  // All levels hold equal volume, so the lowest one becomes the point of control.
  EXPECT_EQ(bar["poc"].as_double(), 100.0);
  EXPECT_EQ(bar["volume"].as_double(), 40);
  EXPECT_EQ(bar["buy"].as_double(), 30);
  EXPECT_EQ(bar["sell"].as_double(), 10);
  EXPECT_EQ(bar["delta"].as_double(), 20);
  // The open stays 100.2 even though it is not on a row boundary.
  EXPECT_EQ(bar["open"].as_double(), 100.2);
  EXPECT_EQ(json::to_json(r["meta"]), R"({"rowSize":0.5,"bars":1})");
}

TEST(FootprintFromBars, TakerBuyRules) {
  struct Case {
    json::Value buy;
    double volume, expected_buy;
  };
  // A minute closing at 3/4 of its range: the estimate buys 75 %.
  const Case cases[] = {{json::Value("10"), 40, 30},   // text does not count
                        {json::Value(50.0), 40, 30},   // above the volume
                        {json::Value(40.0), 40, 40},   // all of it
                        {json::Value(-1.0), 40, 30}};  // negative
  // Only a numeric buy between 0 and the volume replaces the 75 % estimate.
  for (const Case& c : cases) {
    json::Value m = minute(600, 100, 101, 100, 100.75, c.volume);
    m.set("buy", c.buy);
    const json::Value r = from_bars({m}, 1.0);
    EXPECT_EQ(r["bars"].as_array().at(0)["buy"].as_double(), c.expected_buy)
        << json::to_json(c.buy);
  }
  // A negative volume counts as 0 and its buy is ignored; the flat minute beside it buys 1 of 2.
  json::Value negative = minute(600, 100, 101, 100, 100.75, -8);
  negative.set("buy", json::Value(5.0));
  // Both minutes fall in bar 600. The negative minute adds nothing, and the flat one buys 1 of its
  // 2.
  const json::Value r = from_bars({negative, minute(660, 100, 100, 100, 100, 2)}, 1.0);
  EXPECT_EQ(r["bars"].as_array().at(0)["buy"].as_double(), 1);
}

TEST(FootprintFromBars, FlatMinuteSplitsHalfAndHalf) {
  // Open, high, low and close are equal, so the volume splits 5 buy and 5 sell on one level.
  const json::Value r = from_bars({minute(600, 100, 100, 100, 100, 10)}, 1.0);
  EXPECT_EQ(json::to_json(r["bars"].as_array().at(0)["levels"]), "[[100.0,5.0,5.0]]");
}

TEST(FootprintFromBars, CleaningAndFailures) {
  json::Value no_time = minute(600, 1, 2, 1, 2, 5);
  // Erases one member, so this minute is incomplete.
  no_time.as_object().erase(no_time.as_object().begin());
  // The rows are a non-object, a minute whose low lies above its high, the incomplete minute, and
  // a minute whose time is the text "inf". None is usable, so the no-data message follows.
  const json::Array unusable = {
      json::Value("x"), minute(600, 1, 1, 2, 1, 5), no_time,
      json::Value{
          {"time", "inf"}, {"open", 1}, {"high", 2}, {"low", 1}, {"close", 2}, {"volume", 5}}};
  EXPECT_EQ(failure_of([&] { from_bars(unusable); }),
            "Footprint ke liye 1 minute ka data nahi mila.");
  // Volume only in a minute outside the newest bar.
  EXPECT_EQ(failure_of([&] {
              // With 300-second bars and limit 1, only bar 600 is kept, and its volume is 0.
              from_bars({minute(0, 1, 2, 1, 2, 5), minute(600, 1, 2, 1, 2, 0)}, 0.0, 300, 1);
            }),
            "Is market ke data me volume nahi hai (NIFTY / SENSEX index me volume nahi hota). "
            "Footprint ke liye futures, crypto ya MT5 market chuno.");
  // Numeric text reads as its number.
  const json::Value r = from_bars({json::Value{{"time", "600"},
                                               {"open", "1"},
                                               {"high", "2"},
                                               {"low", "1"},
                                               {"close", "2"},
                                               {"volume", "4"}}},
                                  1.0);
  EXPECT_EQ(r["bars"].as_array().at(0)["volume"].as_double(), 4);
}

TEST(FootprintFromBars, CellLimitIsExact) {
  // 1000 minutes over the same 3000 levels make exactly MAX_CELLS cells; one level more is refused.
  auto minutes = [](double high) {
    json::Array out;
    for (int i = 0; i < 1000; ++i) out.push_back(minute(i, 0, high, 0, high, 1));
    return out;
  };
  // Levels 0 to 2999 at row 1 make 3000 levels. Across 1000 minutes in one hourly bar that gives
  // 3,000,000 cells; a high of 3000 adds a level and is refused.
  const json::Value r = from_bars(minutes(2999), 1.0, 3600);
  EXPECT_EQ(r["bars"].as_array().at(0)["levels"].size(), 3000u);
  EXPECT_EQ(failure_of([&] { from_bars(minutes(3000), 1.0, 3600); }), ROW_TOO_SMALL);
}

TEST(FootprintFromBars, LevelsOutsideTheRangeAreRefused) {
  // A price of 1e10 at row 1e-10 gives a level index near 1e20, which is refused.
  EXPECT_EQ(failure_of([&] { from_bars({minute(0, 1e10, 1e10, 1e10, 1e10, 1)}, 1e-10); }),
            ROW_TOO_SMALL);
}

TEST(FootprintFromTicks, BarsLevelsAndSides) {
  Ticks t;
  // The ticks sort by time, and the two at 70 keep their order.
  t.times = {130, 60, 70, 70};  // unsorted; equal times keep their order
  t.prices = {100.25, 100.0, 100.5, 100.75};
  t.volumes = {2, 1, 3, 4};
  // A side of 0 lists its level with zero buy and zero sell and leaves it out of the bar volume.
  t.sides = {1, -1, 0, 1};
  const json::Value r = from_ticks(t, 0.25);
  const json::Array& bars = r["bars"].as_array();
  ASSERT_EQ(bars.size(), 2u);
  // Bar 60 trace: the sell of 1 at 100.0, the unsided 3 at 100.5 and the buy of 4 at 100.75.
  // Volume is 1 + 4 = 5, delta is 4 - 1 = 3, and the point of control is 100.75.
  EXPECT_EQ(json::to_json(bars[0]),
            R"({"time":60,"open":100.0,"high":100.75,"low":100.0,"close":100.75,"volume":5.0,)"
            R"("buy":4.0,"sell":1.0,"delta":3.0,"poc":100.75,)"
            R"("levels":[[100.0,1.0,0.0],[100.5,0.0,0.0],[100.75,0.0,4.0]]})");
  // The tick at 130 falls in bar 120.
  EXPECT_EQ(json::to_json(bars[1]["levels"]), "[[100.25,0.0,2.0]]");
  EXPECT_EQ(r["meta"]["rowSize"].as_double(), 0.25);
}

TEST(FootprintFromTicks, RequestedRowIsKeptAndPocTiesTakeTheLowest) {
  Ticks t{{0, 1}, {1.0, 2.0}, {0, 0}, {1, 1}};
  // The requested row 0.3 is kept even though the tick is 0.25. Both ticks have zero volume, and
  // 1.0 floors to 0.9.
  const json::Value r = from_ticks(t, 0.3, 60, 300, 0.25);
  EXPECT_EQ(r["meta"]["rowSize"].as_double(), 0.3);
  EXPECT_EQ(r["bars"].as_array().at(0)["poc"].as_double(), 0.9);  // level 3 of 0.3
}

TEST(FootprintFromTicks, LimitKeepsTheNewestBars) {
  Ticks t{{0, 60, 120, 180}, {1, 2, 3, 4}, {1, 1, 1, 1}, {1, 1, 1, 1}};
  // Bars at 0, 60, 120 and 180 with limit 2 keep only 120 and 180.
  const json::Value r = from_ticks(t, 1.0, 60, 2);
  EXPECT_EQ(r["meta"]["bars"].as_int(), 2);
  EXPECT_EQ(r["bars"].as_array().at(0)["time"].as_int(), 120);
}

TEST(FootprintFromTicks, Failures) {
  // With prices 0 and NaN, no tick is usable, and the no-ticks message is expected.
  Ticks invalid{{0, 1}, {0.0, std::nan("")}, {1, 1}, {1, 1}};
  EXPECT_EQ(failure_of([&] { from_ticks(invalid); }), "Footprint ke liye ticks nahi mile.");
  // Levels 10,000 and 10,000,000,000 apart by more than 2^32.
  Ticks wide{{0, 1}, {1.0, 1e6}, {1, 1}, {1, 1}};
  EXPECT_EQ(failure_of([&] { from_ticks(wide, 1e-4); }), ROW_TOO_SMALL);
}

TEST(FootprintFromTicks, FewAndManyLevelsGroupAlike) {
  // Row 1 gives a small key table; row 0.001 spreads the levels a million apart, so the cells are
  // grouped by sorting their keys instead. Both must merge and order the cells the same way.
  Ticks t{{0, 10, 20, 70}, {1000.0, 1.0, 1000.0, 1.0}, {2, 1, 3, 4}, {1, -1, -1, 1}};
  for (double row : {1.0, 0.001}) {
    const json::Array bars = from_ticks(t, row)["bars"].as_array();
    ASSERT_EQ(bars.size(), 2u) << row;
    EXPECT_EQ(json::to_json(bars[0]["levels"]), "[[1.0,1.0,0.0],[1000.0,3.0,2.0]]") << row;
    EXPECT_EQ(json::to_json(bars[1]["levels"]), "[[1.0,0.0,4.0]]") << row;
    EXPECT_EQ(bars[0]["poc"].as_double(), 1000.0) << row;
  }
}

TEST(FootprintFromTicks, SingleTick) {
  // A single tick at 59 makes bar 0 with one level, and its sell side makes the delta -1.
  Ticks one{{59}, {2365.5}, {1}, {-1}};
  const json::Value bar = from_ticks(one)["bars"].as_array().at(0);
  EXPECT_EQ(bar["open"].as_double(), 2365.5);
  EXPECT_EQ(bar["low"].as_double(), 2365.5);
  EXPECT_EQ(bar["levels"].size(), 1u);
  EXPECT_EQ(bar["delta"].as_double(), -1);
}
