/*
 * Checks the demo market generator for repeatability. A seeded random source must give the same
 * normal draws for the same seed and keep its uniform draws within bounds. demo_data must build
 * bars that depend only on the market code, the bar step and the bar index, with times on the step
 * grid. demo_history_before must build older bars that end one step before an anchor time and join
 * each other at the closes. Exact first prices are pinned, so a change to the generator's
 * algorithms shows up.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "sources/demo_market.hpp"
#include "sources/random_source.hpp"

namespace {

TEST(RandomSource, SameSeedSameDeviatesAndSaneMoments) {
  // a and b share a numeric seed and must agree draw for draw; c is seeded from text and only has
  // to keep its uniform draws inside [120, 940).
  RandomSource a(20260907), b(20260907), c("XAUUSD:3600:1700000000");
  double sum = 0, squares = 0;
  constexpr int n = 200000;
  for (int i = 0; i < n; ++i) {
    const double x = a.normal(0, 1);
    ASSERT_EQ(x, b.normal(0, 1));
    sum += x;
    squares += x * x;
    const double u = c.uniform(120, 940);
    ASSERT_GE(u, 120);
    ASSERT_LT(u, 940);
  }
  // Over 200000 standard normal draws the standard error of the mean is about 0.002, so a 0.01
  // tolerance fails only on a real bias.
  EXPECT_NEAR(sum / n, 0.0, 0.01);
  EXPECT_NEAR(squares / n, 1.0, 0.01);
  EXPECT_EQ(RandomSource::hash_text("a"), 0xaf63dc4c8601ec8cull);  // FNV-1a reference value
}

// The bars are part of what users see: pin the first bar of one market so any change to the
// generator's algorithms shows up.
TEST(DemoData, PricesDependOnlyOnMarketStepAndIndex) {
  const CandleSeries a = demo_data(100, "XAUUSD", 3600);
  // Asking for 300 bars in lower case must repeat the 100-bar series index for index, so a bar
  // depends neither on the count asked for nor on letter case.
  const CandleSeries b = demo_data(300, "xauusd", 3600);
  for (size_t i = 0; i < a.size(); ++i) {
    ASSERT_EQ(a.close[i], b.close[i]);
    ASSERT_EQ(a.high[i], b.high[i]);
  }
  EXPECT_EQ(a.open[0], 2365.0);
  EXPECT_NE(demo_data(100, "XAUUSD", 900).close[5], a.close[5]);
}

TEST(DemoData, TimesEndOneStepBeforeTheCurrentBoundary) {
  const int64_t step = 900;
  const CandleSeries s = demo_data(100, "NIFTY", step);
  // Wall clock rounded down to the step grid; with a step of 900, a clock at 1000 gives 900.
  const int64_t now = std::time(nullptr) / step * step;
  const int64_t newest = s.time.back().as_int();
  EXPECT_TRUE(newest == now - step || newest == now);  // the clock may pass a boundary meanwhile
  for (size_t i = 1; i < s.size(); ++i)
    ASSERT_EQ(s.time[i].as_int() - s.time[i - 1].as_int(), step);
}

TEST(DemoData, WicksAlwaysStickOutAndPricesStayAboveTheFloor) {
  // Each profile is checked at a minute, hour and week step over 5000 bars.
  for (const MarketProfile& p : MARKET_PROFILES) {
    for (int64_t step : {60, 3600, 604800}) {
      const CandleSeries s = demo_data(5000, p.code, step);
      for (size_t i = 0; i < s.size(); ++i) {
        ASSERT_LT(s.low[i], std::min(s.open[i], s.close[i])) << p.code << i;
        ASSERT_GT(s.high[i], std::max(s.open[i], s.close[i])) << p.code << i;
        ASSERT_GE(s.open[i], p.floor);
        ASSERT_GE(s.close[i], p.floor);
        // Closes must already sit on whole cents.
        ASSERT_EQ(s.close[i], std::round(s.close[i] * 100) / 100);
      }
    }
  }
}

TEST(DemoHistoryBefore, JoinsOlderBarsToTheAnchor) {
  // With anchor time 1700000000 and a one-hour step, the newest bar opens one step earlier and the
  // oldest 100 steps earlier; with an anchor price of 0 the newest close comes out as 108200.
  const CandleSeries s = demo_history_before("BTCUSDT", 3600, 1700000000, 100, 0);
  ASSERT_EQ(s.size(), 100u);
  EXPECT_EQ(s.time.back().as_int(), 1699996400);
  EXPECT_EQ(s.close.back(), 108200.0);
  EXPECT_EQ(s.time.front().as_int(), 1700000000 - 100 * 3600);
  // Each bar opens at the previous close, within one cent plus a little slack for rounding.
  for (size_t i = 1; i < s.size(); ++i) ASSERT_NEAR(s.close[i - 1], s.open[i], 0.0100001);
  const CandleSeries anchored = demo_history_before("BTCUSDT", 3600, 1700000000, 100, 98765.43);
  EXPECT_EQ(anchored.close.back(), 98765.43);
  const CandleSeries again = demo_history_before("BTCUSDT", 3600, 1700000000, 100, 98765.43);
  // Repeating the anchored call gives identical opens, so anchored history is deterministic too.
  EXPECT_EQ(again.open, anchored.open);
}

}  // namespace
