/*
 * Tests line_up_trend, which moves a remote trend answer later by an offset of bars. It puts that
 * many leading nulls on each plot's values and colors arrays. It adds the offset to numeric index
 * fields of signals, and other shapes pass through unchanged.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "json/parser.hpp"
#include "json/writer.hpp"
#include "remote/kestrion_remote.hpp"

namespace {

TEST(LineUpTrend, PadsPlotsAndShiftsNumericIndices) {
  json::Value answer = json::parse(
      R"({"plots":[{"values":[1,2],"colors":["a"]},{"values":null},{"name":"x"},7],)"
      R"("signals":[{"index":0,"confirmationIndex":2.5,"readyIndex":null},{"index":"3"},)"
      R"({"readyIndex":9223372036854775807}],"extra":{"index":1}})");
  // Offset 2: index 0 becomes 2 and 2.5 becomes 4.5, while "3", null and "extra" stay.
  // 9223372036854775807 comes out as ...809, with no wraparound.
  line_up_trend(answer, 2);
  EXPECT_EQ(json::to_json(answer),
            R"({"plots":[{"values":[null,null,1,2],"colors":[null,null,"a"]},{"values":null},)"
            R"({"name":"x"},7],"signals":[{"index":2,"confirmationIndex":4.5,"readyIndex":null},)"
            R"({"index":"3"},{"readyIndex":9223372036854775809}],"extra":{"index":1}})");
}

TEST(LineUpTrend, NoOffsetOrOtherShapesLeaveTheAnswerAlone) {
  const char* texts[] = {R"({"plots":[{"values":[1]}],"signals":[{"index":1}]})",
                         R"({"plots":{"values":[1]},"signals":"none"})", "[1,2]"};
  for (const char* text : texts) {
    json::Value answer = json::parse(text);
    line_up_trend(answer, 0);
    EXPECT_EQ(json::to_json(answer), text);
  }
  json::Value odd = json::parse(texts[1]);
  // Plots that are not an array and signals given as text stay as they are even with an offset of
  // 5.
  line_up_trend(odd, 5);
  EXPECT_EQ(json::to_json(odd), texts[1]);
}

}  // namespace
