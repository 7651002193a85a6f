#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "host/user_error.hpp"
#include "json/fields.hpp"
#include "json/number_format.hpp"
#include "json/parser.hpp"
#include "json/writer.hpp"

namespace {

TEST(NumberFormat, WritesTheShortestRoundTripFormWithItsLayoutRules) {
  const std::pair<double, const char*> cases[] = {
      {2365.0, "2365.0"},
      {0.1, "0.1"},
      {0.1 + 0.2, "0.30000000000000004"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {1.5e-7, "1.5e-07"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
      {123456.789, "123456.789"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {1e22, "1e+22"},
      {1e23, "1e+23"},
      {9999999999999998.0, "9999999999999998.0"},
      {-12.5, "-12.5"},
      {1.2345e-100, "1.2345e-100"},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(json::format_number(value), expected);
}

TEST(NumberFormat, RandomDoublesReadBackExactly) {
  std::mt19937_64 rng(7);
  for (int i = 0; i < 200000; ++i) {
    uint64_t bits = rng();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    if (!std::isfinite(d)) continue;
    const std::string text = json::format_number(d);
    double back = 0;
    std::from_chars(text.data(), text.data() + text.size(), back);
    ASSERT_EQ(std::memcmp(&back, &d, sizeof d), 0) << text;
    const bool exponent = text.find('e') != std::string::npos;
    const double m = std::fabs(d);
    ASSERT_EQ(exponent, m != 0 && (m < 1e-4 || m >= 1e16)) << text;
    if (!exponent) {
      ASSERT_NE(text.find('.'), std::string::npos) << text;
    }
  }
}

TEST(Writer, CompactAsciiKeysInOrderAndEscapes) {
  json::Value v{{"b", 1},
                {"a", json::Value(json::Array{json::Value(1.0), json::Value(nullptr), true})},
                {"s", "x\"\\\n\t\x01 · ₹ 😀"}};
  EXPECT_EQ(json::to_json(v),
            R"({"b":1,"a":[1.0,null,true],"s":"x\"\\\n\t\u0001 \u00b7 \u20b9 \ud83d\ude00"})");
}

TEST(Writer, RefusesNonFiniteNumbersUnlessLenient) {
  for (double bad : {std::nan(""), double(INFINITY), -double(INFINITY)}) {
    json::Value v{{"x", json::Value(json::Array{json::Value(bad)})}};
    EXPECT_THROW(json::to_json(v), NonFiniteNumber);
  }
  json::Value v(
      json::Array{json::Value(std::nan("")), json::Value(INFINITY), json::Value(-INFINITY)});
  EXPECT_EQ(json::to_json_lenient(v), "[NaN,Infinity,-Infinity]");
}

TEST(Parser, KeepsIntegersAndDoublesDistinctAndRoundTrips) {
  const std::string text =
      R"({"time":1700000000,"p":100.0,"big":18446744073709551615,"neg":-9223372036854775808,)"
      R"("s":"\u00b7\ud83d\ude00","a":[],"o":{},"n":null,"t":true,"f":false,"e":1e-7})";
  const json::Value v = json::parse(text);
  EXPECT_EQ(v["time"].kind(), json::Kind::Int);
  EXPECT_EQ(v["p"].kind(), json::Kind::Double);
  EXPECT_EQ(v["big"].kind(), json::Kind::UInt);
  EXPECT_EQ(json::to_json(v), text.substr(0, text.find("\"e\"")) + "\"e\":1e-07}");
}

TEST(Parser, RepeatedKeyKeepsFirstPlaceAndLaterValue) {
  EXPECT_EQ(json::to_json(json::parse(R"({"a":1,"b":2,"a":3})")), R"({"a":3,"b":2})");
  std::string many = "{";
  for (int i = 0; i < 40; ++i)
    many += "\"k" + std::to_string(i % 20) + "\":" + std::to_string(i) + ",";
  many.back() = '}';
  const json::Value v = json::parse(many);
  EXPECT_EQ(v.size(), 20u);
  EXPECT_EQ(v["k0"].as_int(), 20);
}

TEST(Parser, RefusesBadInputWithAUserError) {
  const std::string cases[] = {"",
                               "{",
                               "[1,]",
                               "{'a':1}",
                               "NaN",
                               "1e400",
                               "123456789012345678901234",
                               "\"\xff\"",
                               "[" + std::string(5000, '[')};
  for (const std::string& text : cases) EXPECT_THROW(json::parse(text), JsonSyntaxError) << text;
}

TEST(Fields, TextOfFollowsTheFrontEndsReading) {
  EXPECT_EQ(json::text_of(json::Value(5)), "5");
  EXPECT_EQ(json::text_of(json::Value(5.0)), "5.0");
  EXPECT_EQ(json::text_of(json::Value(true)), "True");
  EXPECT_EQ(json::text_of(json::Value()), "");
  json::Value body{{"a", ""}, {"b", nullptr}, {"c", "x"}};
  EXPECT_EQ(json::field_text(body, "a", "d"), "d");
  EXPECT_EQ(json::field_text(body, "b", "d"), "d");
  EXPECT_EQ(json::field_text(body, "c", "d"), "x");
  EXPECT_EQ(json::field_text(body, "zz", "d"), "d");
  EXPECT_EQ(json::cut_text("a·b·c", 3), "a·b");
}

}  // namespace
