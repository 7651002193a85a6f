#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "candles/numbers.hpp"
#include "fixtures.hpp"
#include "host/user_error.hpp"
#include "transforms/built_bar.hpp"
#include "transforms/heikin_ashi.hpp"
#include "transforms/kagi.hpp"
#include "transforms/line_break.hpp"
#include "transforms/point_and_figure.hpp"
#include "transforms/range_bars.hpp"
#include "transforms/renko.hpp"

namespace {

constexpr int NONE = 99;  // bars_of's mark for a series without a direction column

struct NamedBuilder {
  std::string name;
  std::function<CandleSeries(const CandleSeries&)> build;
};

std::vector<NamedBuilder> all_builders() {
  return {
      {"heikin_ashi", [](const CandleSeries& c) { return heikin_ashi(c); }},
      {"renko", [](const CandleSeries& c) { return renko(c, 10); }},
      {"range_bars", [](const CandleSeries& c) { return range_bars(c, 10); }},
      {"line_break", [](const CandleSeries& c) { return line_break(c, 3); }},
      {"kagi", [](const CandleSeries& c) { return kagi(c, 10); }},
      {"point_and_figure", [](const CandleSeries& c) { return point_and_figure(c, 10, 3); }},
  };
}

TEST(Builders, EmptyInputGivesAnEmptySeries) {
  for (const auto& b : all_builders()) EXPECT_TRUE(b.build(CandleSeries{}).empty()) << b.name;
}

TEST(Builders, OneCandle) {
  const CandleSeries one = closes({105});
  for (const auto& b : all_builders()) {
    const auto out = bars_of(b.build(one));
    if (b.name == "renko" || b.name == "range_bars" || b.name == "point_and_figure") {
      EXPECT_TRUE(out.empty()) << b.name;
    } else if (b.name == "line_break" || b.name == "kagi") {
      EXPECT_EQ(out, bars_of(one)) << b.name;  // unchanged, no direction column
    }
  }
}

TEST(Builders, FlatClosesEmitNothingButTheLineBreakSeed) {
  const CandleSeries flat = closes({100, 100, 100, 100});
  for (const auto& b : all_builders()) {
    if (b.name == "heikin_ashi") continue;
    const auto out = bars_of(b.build(flat));
    if (b.name == "line_break")
      EXPECT_EQ(out, (std::vector<Bar>{{1000, 100, 100, 100, 100, 10, 0}}));
    else
      EXPECT_TRUE(out.empty()) << b.name;
  }
}

TEST(HeikinAshi, SmoothsFromTheFirstBarsMidBody) {
  CandleSeries c;
  c.push(json::Value(1), 10, 14, 8, 12, 5);
  c.push(json::Value(2), 12, 13, 9, 10, 6);
  c.buy = {2.5, NOT_A_NUMBER};
  const CandleSeries ha = heikin_ashi(c);
  // First: open (10 + 12) / 2 = 11, close (10 + 14 + 8 + 12) / 4 = 11.
  // Second: open (11 + 11) / 2 = 11, close (12 + 13 + 9 + 10) / 4 = 11; high 13, low 9.
  EXPECT_EQ(bars_of(ha),
            (std::vector<Bar>{{1, 11, 14, 8, 11, 5, NONE}, {2, 11, 13, 9, 11, 6, NONE}}));
  EXPECT_EQ(ha.buy.size(), 2u);  // the rest of the record is the source's
  EXPECT_EQ(ha.buy[0], 2.5);

  const auto single = bars_of(heikin_ashi(closes({7})));
  ASSERT_EQ(single.size(), 1u);
  EXPECT_EQ(single[0].open, 7);

  CandleSeries raised;  // HA open above the bar's own high raises the high
  raised.push(json::Value(1), 20, 20, 20, 20, 1);
  raised.push(json::Value(2), 10, 11, 9, 10, 1);
  const auto out = bars_of(heikin_ashi(raised));
  EXPECT_EQ(out[1].open, 20);
  EXPECT_EQ(out[1].high, 20);
  EXPECT_EQ(out[1].close, 10);
  EXPECT_EQ(out[1].low, 9);
}

TEST(Renko, SnapsTheFirstCloseToTheGridTiesToEven) {
  struct Case {
    double close, box, snapped;
  };
  const Case cases[] = {{103, 10, 100}, {105, 10, 100}, {115, 10, 120}, {125, 10, 120},
                        {-15, 10, -20}, {2.5, 1, 2},    {3.5, 1, 4},    {99.99, 0.5, 100}};
  for (const Case& c : cases) EXPECT_EQ(snap_to_grid(c.close, c.box), c.snapped) << c.close;
  // The grid decides where the first brick starts: 115 snaps to 120, so 130 gives one brick.
  EXPECT_EQ(bars_of(renko(closes({115, 130}), 10)),
            (std::vector<Bar>{{1001, 120, 130, 120, 130, 20, 1}}));
}

TEST(Renko, ReversalNeedsTwoBoxesAndStartsAtThePreviousOpen) {
  // 100, 110: one up brick 100 -> 110, last close 110.
  const std::vector<Bar> up = {{1001, 100, 110, 100, 110, 20, 1}};
  EXPECT_EQ(bars_of(renko(closes({100, 110, 91}), 10)), up);
  auto down = up;
  down.push_back({1002, 100, 100, 90, 90, 30, -1});
  EXPECT_EQ(bars_of(renko(closes({100, 110, 90}), 10)), down);
  down.push_back({1002, 90, 90, 80, 80, 30, -1});  // same bar, full volume on each brick
  EXPECT_EQ(bars_of(renko(closes({100, 110, 80}), 10)), down);
}

TEST(Renko, ContinuationCountsWholeBoxes) {
  EXPECT_EQ(bars_of(renko(closes({100, 110}), 10)).size(), 1u);
  const auto three = bars_of(renko(closes({100, 135}), 10));
  EXPECT_EQ(three, (std::vector<Bar>{{1001, 100, 110, 100, 110, 20, 1},
                                     {1001, 110, 120, 110, 120, 20, 1},
                                     {1001, 120, 130, 120, 130, 20, 1}}));
  EXPECT_EQ(bars_of(renko(closes({100, 109.99}), 10)).size(), 0u);
  EXPECT_EQ(bars_of(renko(closes({100, 75}), 10)).size(), 2u);  // first move down: no reversal
}

TEST(Renko, ReversalToleranceIsAbsoluteOneInATrillion) {
  // Last brick up, closing at 110: the reversal needs a close at 90 give or take 1e-12.
  EXPECT_EQ(bars_of(renko(closes({100, 110, 90 + 5e-13}), 10)).size(), 2u);
  EXPECT_EQ(bars_of(renko(closes({100, 110, 90 + 3e-12}), 10)).size(), 1u);
}

TEST(Renko, RefusesABoxThatWouldEmitWithoutEnd) {
  // 1e-09 boxes over a move of 100 would be 1e11 bricks.
  EXPECT_THROW(renko(closes({100, 200}), 1e-09), UserError);
  // At 1e9 a 1e-09 box is below the spacing of doubles: the brick would never move.
  EXPECT_THROW(renko(closes({1e9, 1e9 + 1}), 1e-09), UserError);
  EXPECT_EQ(renko(closes({0, double(MAX_BUILT_BARS)}), 1).size(), MAX_BUILT_BARS);
}

TEST(RangeBars, FixedSizeBarsFromTheUnsnappedFirstClose) {
  EXPECT_EQ(bars_of(range_bars(closes({100, 112, 104}), 5)),
            (std::vector<Bar>{{1001, 100, 105, 100, 105, 20, 1},
                              {1001, 105, 110, 105, 110, 20, 1},
                              {1002, 110, 110, 105, 105, 30, -1}}));
  EXPECT_EQ(bars_of(range_bars(closes({101, 106}), 5)),
            (std::vector<Bar>{{1001, 101, 106, 101, 106, 20, 1}}));
  EXPECT_TRUE(range_bars(closes({101, 105.9}), 5).empty());
  EXPECT_THROW(range_bars(closes({1e9, 1e9 + 1}), 1e-09), UserError);
}

TEST(LineBreak, BreaksTheBodiesOfTheLastLinesStrictly) {
  CandleSeries c;
  c.push(json::Value(1000), 90, 110, 85, 100, 7);  // seed: body 90..100, keeps its own prices
  for (double close : {102.0, 104.0, 95.0, 90.0, 106.0, 99.0, 106.0, 107.0})
    c.push(json::Value(int64_t(1000 + c.size())), close, close, close, close, 1.0 * c.size());
  EXPECT_EQ(bars_of(line_break(c, 3)),
            (std::vector<Bar>{
                {1000, 90, 110, 85, 100, 7, 0},
                {1001, 100, 102, 100, 102, 1, 1},
                {1002, 102, 104, 102, 104, 2, 1},
                // 95: inside 90..104 while the seed still counts; 90 equals the support.
                {1005, 104, 106, 104, 106, 5, 1},
                // Three later lines: support is now 100, so 99 breaks down from 106.
                {1006, 106, 106, 99, 99, 6, -1},
                // 106 equals the resistance of the last three lines; 107 breaks it.
                {1008, 99, 107, 99, 107, 8, 1},
            }));
}

TEST(LineBreak, ClampsTheLineCountToOneThroughTen) {
  CandleSeries stairs = closes({100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112});
  stairs.push(json::Value(2000), 102.5, 102.5, 102.5, 102.5, 1);
  // Support over the last 10 lines is 102, over 9 lines 103.
  EXPECT_EQ(line_break(stairs, 10).size(), 13u);
  EXPECT_EQ(line_break(stairs, 9).size(), 14u);
  EXPECT_EQ(bars_of(line_break(stairs, 25)), bars_of(line_break(stairs, 10)));
  EXPECT_EQ(bars_of(line_break(stairs, 0)), bars_of(line_break(stairs, 1)));
  EXPECT_EQ(bars_of(line_break(stairs, -7)), bars_of(line_break(stairs, 1)));
}

TEST(Kagi, ExtendsWhilePriceKeepsItsWayAndReversesFromTheExtreme) {
  EXPECT_EQ(bars_of(kagi(closes({100, 105, 112, 120, 109, 105, 116}), 10)),
            (std::vector<Bar>{
                {1002, 100, 120, 100, 120, 30, 1},   // started by 112, extended to 120
                {1004, 120, 120, 105, 105, 50, -1},  // 109 reverses, 105 extends
                {1006, 105, 116, 105, 116, 70, 1},
            }));
  // The first line may go down; a turn smaller than the reversal does nothing.
  EXPECT_EQ(bars_of(kagi(closes({100, 90, 95, 99.99}), 10)),
            (std::vector<Bar>{{1001, 100, 100, 90, 90, 20, -1}}));
}

TEST(PointAndFigure, WholeBoxColumnsOnTheGrid) {
  EXPECT_EQ(bars_of(point_and_figure(closes({100.4, 103, 105.7, 102.5, 102, 99.2, 103}), 1, 3)),
            (std::vector<Bar>{
                {1001, 100, 105, 100, 105, 20, 1},   // X from 100, extended by 105.7 to 105
                {1004, 105, 105, 100, 100, 50, -1},  // O from the X top, extended by 99.2
                {1006, 100, 103, 100, 103, 70, 1},   // X from the O bottom
            }));
  // Unmoved direction: the downward start works too.
  EXPECT_EQ(bars_of(point_and_figure(closes({100, 96.5}), 1, 3)),
            (std::vector<Bar>{{1001, 100, 100, 97, 97, 20, -1}}));
}

TEST(PointAndFigure, ReversalOfLessThanOneBoxCountsAsOne) {
  const CandleSeries c = closes({100, 99.5, 101, 100.2, 98, 103});
  const auto one = bars_of(point_and_figure(c, 1, 1));
  EXPECT_EQ(one, (std::vector<Bar>{{1002, 100, 101, 100, 101, 30, 1},
                                   {1004, 101, 101, 98, 98, 50, -1},
                                   {1005, 98, 103, 98, 103, 60, 1}}));
  EXPECT_EQ(bars_of(point_and_figure(c, 1, 0)), one);
  EXPECT_EQ(bars_of(point_and_figure(c, 1, -2)), one);
  for (const Bar& b : bars_of(point_and_figure(c, 1, -2))) EXPECT_LE(b.low, b.high);
}

}  // namespace
