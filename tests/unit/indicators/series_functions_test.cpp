#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/user_error.hpp"
#include "indicators/series_functions.hpp"
#include "test_support.hpp"

namespace indicators {
namespace {

using testing::render;
using testing::series_of;

constexpr double NUL = std::numeric_limits<double>::quiet_NaN();

// Entries rounded to 4 decimals, for the worked cases given to that precision.
std::string rounded(const Series& s) {
  Series r = s;
  for (size_t i = 0; i < r.size(); ++i) {
    if (r.kind[i] == EntryKind::Number) r.number[i] = std::round(r.number[i] * 1e4) / 1e4;
  }
  return render(series_value(std::move(r)));
}

std::string shown(const Series& s) {
  return render(series_value(s));
}

TEST(SeriesFunctions, MovingAveragesFollowTheWorkedCases) {
  EXPECT_EQ(shown(sma(series_of({1, 2, 3, 4}), 2)), "[null,1.5,2.5,3.5]");
  EXPECT_EQ(shown(sma(series_of({1, 2, 3, 4}), 0)), "[1.0,2.0,3.0,4.0]");
  EXPECT_EQ(shown(sma(series_of({1, 2, 3, 4}), -5)), "[1.0,2.0,3.0,4.0]");
  EXPECT_EQ(shown(sma(series_of({1, 2}), 5)), "[null,null]");
  EXPECT_EQ(rounded(ema(series_of({1, 2, 3}), 2)), "[null,1.6667,2.5556]");
  EXPECT_EQ(rounded(ema(series_of({NUL, NUL, 3, 4}), 2)), "[null,null,3.0,3.6667]");
  EXPECT_EQ(shown(ema(series_of({NUL, NUL, NUL}), 1)), "[null,null,null]");
  EXPECT_THROW(ema(series_of({1, NUL, 3}), 2), UserError);
  EXPECT_THROW(sma(series_of({1, NUL, 3}), 2), UserError);
}

TEST(SeriesFunctions, RsiSeedsWithTheZeroAtTheFirstEntry) {
  EXPECT_EQ(rounded(rsi(series_of({1, 2, 1}), 2)), "[null,100.0,33.3333]");
  EXPECT_EQ(shown(rsi(series_of({5, 5, 5, 5}), 2)), "[null,100.0,100.0,100.0]");
  EXPECT_EQ(shown(rsi(series_of({1, 2, 3, 4}), 3)), "[null,null,100.0,100.0]");
  EXPECT_EQ(shown(rsi(series_of({NUL}), 1)), "[100.0]");
  EXPECT_THROW(rsi(series_of({1, NUL}), 1), UserError);
}

TEST(SeriesFunctions, ChangeLooksBackAndNeverReadsOutsideTheSeries) {
  const Series close = series_of({10, 12, 11, 15});
  EXPECT_EQ(shown(change(close, 1, 4)), "[null,2.0,-1.0,4.0]");
  EXPECT_EQ(shown(change(close, 0, 4)), "[0.0,0.0,0.0,0.0]");
  EXPECT_EQ(shown(change(close, 4, 4)), "[null,null,null,null]");
  EXPECT_EQ(shown(change(close, std::numeric_limits<int64_t>::max(), 4)), "[null,null,null,null]");
  EXPECT_THROW(change(close, -1, 4), std::runtime_error);
  EXPECT_THROW(change(close, std::numeric_limits<int64_t>::min(), 4), std::runtime_error);
  EXPECT_THROW(change(series_of({1, NUL, 3}), 1, 3), UserError);
  EXPECT_EQ(shown(change(series_of({NUL, 1, 3}), 3, 3)), "[null,null,null]");
  EXPECT_THROW(change(series_of({NUL, 1, 3}), 1, 3), UserError);
}

TEST(SeriesFunctions, MacdFollowsTheWorkedCase) {
  const Triple t = macd(series_of({1, 2, 3, 4, 5, 6}), 2, 3, 2);
  ASSERT_EQ(t.members.size(), 3u);
  EXPECT_EQ(rounded(*t.members[0]), "[null,null,0.3056,0.3935,0.4437,0.4708]");
  EXPECT_EQ(rounded(*t.members[1]), "[null,0.0,0.2037,0.3302,0.4059,0.4492]");
  EXPECT_EQ(rounded(*t.members[2]), "[null,null,0.1019,0.0633,0.0378,0.0216]");
}

TEST(SeriesFunctions, WindowExtremesKeepTheirEntries) {
  const Series values = series_of({1, 3, 2, 5, 4, 4, 1});
  EXPECT_EQ(shown(highest(values, 2)), "[null,3.0,3.0,5.0,5.0,4.0,4.0]");
  EXPECT_EQ(shown(lowest(values, 2)), "[null,1.0,2.0,2.0,4.0,4.0,1.0]");
  EXPECT_EQ(shown(highest(values, 3)), "[null,null,3.0,5.0,5.0,5.0,4.0]");
  EXPECT_EQ(shown(lowest(values, 7)), "[null,null,null,null,null,null,1.0]");
  EXPECT_EQ(shown(highest(values, 8)), "[null,null,null,null,null,null,null]");
  EXPECT_EQ(shown(highest(series_of({2, NUL, 1}), 1)), "[2.0,null,1.0]");
  EXPECT_THROW(highest(series_of({2, NUL, 1}), 2), UserError);
  EXPECT_THROW(lowest(series_of({2, 1, NUL}), 3), UserError);
  // Booleans stay booleans, and of equal entries the earliest answers.
  Series mixed(3);
  mixed.set_boolean(0, true);
  mixed.set_number(1, 1.0);
  mixed.set_boolean(2, false);
  EXPECT_EQ(shown(highest(mixed, 2)), "[null,true,1.0]");
  EXPECT_EQ(shown(lowest(mixed, 2)), "[null,true,false]");
}

TEST(SeriesFunctions, StdevIsThePopulationDeviation) {
  EXPECT_EQ(shown(stdev(series_of({2, 4, 4, 4, 5, 5, 7, 9}), 8)),
            "[null,null,null,null,null,null,null,2.0]");
  EXPECT_EQ(shown(stdev(series_of({0.1, 0.1, 0.1, 0.1}), 3)), "[null,null,0.0,0.0]");
  EXPECT_EQ(shown(stdev(series_of({1, 3}), 1)), "[0.0,0.0]");
  EXPECT_EQ(shown(stdev(series_of({1, 3, 5}), 2)), "[null,1.0,1.0]");
  EXPECT_EQ(shown(stdev(series_of({NUL, 3}), 3)), "[null,null]");
  EXPECT_THROW(stdev(series_of({NUL, 3, 4}), 2), UserError);
  const double inf = std::numeric_limits<double>::infinity();
  const Series with_infinity = stdev(series_of({1, 3, inf, 3, 5}), 2);
  EXPECT_EQ(with_infinity.number[1], 1.0);
  EXPECT_TRUE(std::isnan(with_infinity.number[2]));
  EXPECT_EQ(with_infinity.number[4], 1.0);
}

// Equal values give exactly 0, which the two passes need not reproduce (their mean is rounded).
double two_pass_deviation(const std::vector<double>& x, size_t end, size_t window) {
  if (std::all_of(x.begin() + (end - window), x.begin() + end,
                  [&](double v) { return v == x[end - 1]; })) {
    return 0.0;
  }
  double total = 0.0;
  for (size_t k = end - window; k < end; ++k) total += x[k];
  const double mean = total / double(window);
  double squares = 0.0;
  for (size_t k = end - window; k < end; ++k) squares += (x[k] - mean) * (x[k] - mean);
  return std::sqrt(squares / double(window));
}

// Prices near 2000 moving by cents, with a jump and a flat stretch: the sliding sums must agree
// with each window computed on its own.
TEST(SeriesFunctions, StdevAgreesWithTheTwoPassComputationOnPriceLikeData) {
  std::mt19937_64 random(20261215);
  std::uniform_int_distribution<int> cents(-40, 40);
  std::vector<double> prices;
  double price = 2000.0;
  for (int i = 0; i < 12000; ++i) {
    if (i == 5000) price += 350.0;
    if (i < 8000 || i > 8600) price += cents(random) / 100.0;
    prices.push_back(price);
  }
  for (int64_t length : {2, 20, 200, 1000}) {
    const Series result = stdev(Series::of_numbers(prices), length);
    for (size_t i = size_t(length) - 1; i < prices.size(); ++i) {
      const double expected = two_pass_deviation(prices, i + 1, size_t(length));
      const double got = result.number[i];
      if (expected == 0.0) {
        ASSERT_EQ(got, 0.0) << "length " << length << " at " << i;
      } else {
        ASSERT_LE(std::fabs(got - expected), 1e-12 * expected)
            << "length " << length << " at " << i;
      }
    }
  }
}

TEST(SeriesFunctions, LengthsAreWholeNumbers) {
  EXPECT_EQ(length_argument(14.9, "f"), 14);
  EXPECT_EQ(length_argument(-2.5, "f"), -2);
  EXPECT_EQ(length_argument(true, "f"), 1);
  EXPECT_EQ(length_argument(std::string(" 21 "), "f"), 21);
  EXPECT_EQ(length_argument(std::string("-3"), "f"), -3);
  EXPECT_THROW(length_argument(std::string("2.5"), "f"), UserError);
  EXPECT_THROW(length_argument(Null{}, "f"), UserError);
  EXPECT_THROW(length_argument(std::numeric_limits<double>::quiet_NaN(), "f"), UserError);
  try {
    length_argument(-std::numeric_limits<double>::infinity(), "f");
    FAIL() << "no error";
  } catch (const UserError&) {
    FAIL() << "an infinite length is a fault, not a UserError";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "f: infinite length");
  }
}

TEST(SeriesFunctions, AtrIsWildersAverageOfTheTrueRange) {
  CandleSeries c;
  c.push(json::Value(0), 10, 12, 9, 11, 1);   // range 3
  c.push(json::Value(1), 11, 13, 10, 12, 1);  // range 3
  c.push(json::Value(2), 12, 18, 12, 17, 1);  // range 6
  c.push(json::Value(3), 17, 17, 14, 15, 1);  // range 3
  Environment env;
  bind_series_functions(env, c);
  const Function& atr = *std::get<FunctionPtr>(env.at("ta_atr"));
  const std::vector<Value> two{2.0};
  EXPECT_EQ(render(atr.call(two)), "[null,3.0,4.5,3.75]");
  EXPECT_EQ(render(atr.call({})), "[null,null,null,null]");
}

}  // namespace
}  // namespace indicators
