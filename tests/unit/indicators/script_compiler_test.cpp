#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "host/user_error.hpp"
#include "indicators/script_compiler.hpp"
#include "json/parser.hpp"
#include "json/writer.hpp"
#include "test_support.hpp"

namespace indicators {
namespace {

using testing::candles_of;

const CandleSeries CANDLES = candles_of({1, 5, 3, 4}, {2, 4, 3, 6});

// The answer read back as plain JSON, so that raw plot values can be inspected.
json::Value compile(const std::string& script) {
  return json::parse(json::to_json(compile_indicator(script, CANDLES)));
}

std::string failure(const std::string& script) {
  try {
    compile(script);
  } catch (const UserError& e) {
    return e.what();
  }
  return "(no UserError)";
}

std::string plot_json(const std::string& script, size_t index = 0) {
  return json::to_json(compile(script)["plots"].as_array().at(index));
}

TEST(ScriptCompiler, CompilesAScriptWithEveryStatementForm) {
  const json::Value result = compile(
      "//@version=5\r\n"
      "indicator('Trend \"kit\"', overlay = TRUE)\n"
      "\n"
      "length = input.int(2, 'Length', minval=1)\n"
      "[m, s, h] = ta.macd(close, 2, 3, 2)\n"
      "var spread := close - open  // body\n"
      "plot(spread, title='Body', color=color.purple, style=plot.style_histogram, linewidth=3)\n"
      "plot(ta.sma(close, length))\n"
      "hline(70, 'Overbought', color=color.red)\n");
  EXPECT_EQ(json::to_json(result),
            "{\"title\":\"Trend \",\"overlay\":true,\"plots\":["
            "{\"title\":\"Body\",\"color\":\"#a78bfa\",\"style\":\"histogram\",\"width\":3,"
            "\"values\":[1.0,-1.0,0.0,2.0]},"
            "{\"title\":\"Plot 2\",\"color\":\"#2dd4bf\",\"style\":\"line\",\"width\":2,"
            "\"values\":[null,3.0,3.5,4.5]}],"
            "\"levels\":[{\"value\":70.0,\"title\":\"Plot 3\",\"color\":\"#f43f5e\"}]}");
}

TEST(ScriptCompiler, ReadsHeaders) {
  const std::pair<const char*, const char*> cases[] = {
      {"indicator('RSI', overlay=true)", "RSI true"},
      {"indicator()", "Custom indicator false"},
      {"study(\"It's mine\")", "It false"},
      {"indicator('A', overlay=true)\nindicator('B')", "B false"},
      {"indicator('', overlay = true)", "Custom indicator true"},
      {"indicator(title='X', overlay=yes, OVERLAY=True)", "X true"},
  };
  for (const auto& [header, expected] : cases) {
    const json::Value r = compile(std::string(header) + "\nplot(1)");
    EXPECT_EQ(r["title"].as_string() + (r["overlay"].as_bool() ? " true" : " false"), expected)
        << header;
  }
}

TEST(ScriptCompiler, PlotsAndLevelsTakeTheirOptions) {
  const std::pair<const char*, const char*> cases[] = {
      {"plot(50)",
       "{\"title\":\"Plot 1\",\"color\":\"#2dd4bf\",\"style\":\"line\",\"width\":2,"
       "\"values\":[50.0,50.0,50.0,50.0]}"},
      {"plot(close > open, \"ignored\", color.red, title=\"Up\", color='#ff8800', linewidth=abc)",
       "{\"title\":\"Up\",\"color\":\"#ff8800\",\"style\":\"line\",\"width\":2,"
       "\"values\":[true,false,false,true]}"},
      {"plot(close / (close - 3), color=color.RED, linewidth=2.9, style=line)",
       "{\"title\":\"Plot 1\",\"color\":\"#2dd4bf\",\"style\":\"line\",\"width\":2,"
       "\"values\":[-2.0,4.0,null,2.0]}"},
      {"plot(5 / 0, color=color.new(color.red, 50), title=a=b, title='last')",
       "{\"title\":\"last\",\"color\":\"#2dd4bf\",\"style\":\"line\",\"width\":2,"
       "\"values\":[null,null,null,null]}"},
      {"plot('x', color=\"color.gray\", linewidth=-4)",
       "{\"title\":\"Plot 1\",\"color\":\"#94a3b8\",\"style\":\"line\",\"width\":-4,"
       "\"values\":[\"x\",\"x\",\"x\",\"x\"]}"},
  };
  for (const auto& [script, expected] : cases) EXPECT_EQ(plot_json(script), expected) << script;

  const json::Value levels =
      compile("plot(1)\nhline('42.5')\nhline(True, title=\"Mid\")\nhline(close)")["levels"];
  EXPECT_EQ(json::to_json(levels),
            "[{\"value\":42.5,\"title\":\"Plot 2\",\"color\":\"#2dd4bf\"},"
            "{\"value\":1.0,\"title\":\"Mid\",\"color\":\"#2dd4bf\"},"
            "{\"value\":0.0,\"title\":\"Plot 2\",\"color\":\"#2dd4bf\"}]");
}

TEST(ScriptCompiler, BindsInputsAndAssignmentsInLineOrder) {
  const std::pair<const char*, const char*> cases[] = {
      {"n = input.int(14.7)\nplot(n)", "14.7"},
      {"n = input.float(ta.sma(close, 4), 'x')\nplot(n)", "null"},
      {"var x := close * 2\nplot(x)", "4.0"},
      {"var = 5\nplot(var)", "5.0"},
      {"variable=6\nplot(variable)", "6.0"},
      {"close = hl2\nplot(close)", "1.5"},
      {"ta_sma = 3\nplot(ta.sma)", "3.0"},
      {"f = ta.sma\nplot(f(close, 1))", "2.0"},
      {"[a, a, b] = ta.macd(close, 1, 1, 1)\nplot(a)", "0.0"},
  };
  for (const auto& [script, first_value] : cases) {
    const json::Value values = compile(script)["plots"].as_array().at(0)["values"];
    EXPECT_EQ(json::to_json(values.as_array().at(0)), first_value) << script;
  }
}

TEST(ScriptCompiler, FailsWithTheMessageOfTheFirstFailingLine) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "No plot() or hline() found."},
      {"// only\n   // comments\nx = 1", "No plot() or hline() found."},
      {"[m, s] = ta.macd(close, 12, 26, 9)", "Line 1: tuple assignment mismatch"},
      {"\n\n[m] = close\nplot(m)", "Line 3: tuple assignment mismatch"},
      {"plot(1)\n\nif close > open", "Line 3: unsupported statement `if close > open`"},
      {"plot(x)", "Unsupported expression: Name(x)"},
      {"a == b", "Syntax error in expression: unexpected '=' at character 1"},
      {"x = input.bool(true)\nplot(x)", "Unsupported expression: Call(input.bool(True))"},
      {"plot(close)\n" + std::string(150, 'z') + "!",
       "Line 2: unsupported statement `" + std::string(100, 'z') + "`"},
      {"plot(ta.macd(close, 1, 2, 3))", "plot() needs a series or a single value, not a triple."},
      {"plot(close * 1e308 * 10)", "Out of range float values are not JSON compliant: inf"},
      {"x = 1 // the rest is a comment\nplot(x, title='a // b')",
       "Line 2: unsupported statement `plot(x, title='a`"},
  };
  for (const auto& [script, expected] : cases) EXPECT_EQ(failure(script), expected) << script;
}

TEST(ScriptCompiler, AcceptsScriptsUpToTwentyThousandCharacters) {
  std::string script = "plot(close)\n//";
  script += std::string(20000 - script.size() - 1, ' ') + "é";  // counted as one character
  EXPECT_NO_THROW(compile(script));
  EXPECT_EQ(failure(script + " "), "Script is too large (20 KB maximum).");
}

TEST(ScriptCompiler, AnswersHostileLinesWithoutCrashing) {
  std::string parentheses = "plot(" + std::string(9990, '(') + "1" + std::string(9990, ')') + ")";
  EXPECT_EQ(failure(parentheses), "Expression is nested too deeply (more than 200 levels).");
  std::string operators = "plot(1";
  for (int k = 0; k < 9990; ++k) operators += "+1";
  EXPECT_NE(plot_json(operators + ")").find("\"values\":[9991.0,"), std::string::npos);
  std::string signs = "plot(" + std::string(19000, '-') + "close)";
  EXPECT_NO_THROW(compile(signs));
  EXPECT_THROW(compile("plot(close % 0)"), std::runtime_error);
}

TEST(ScriptCompiler, SplitsArgumentsAtTopLevelCommas) {
  using Args = std::vector<std::string>;
  EXPECT_EQ(split_args("close, 'a,b', f(1, 2)"), (Args{"close", "'a,b'", "f(1, 2)"}));
  EXPECT_EQ(split_args(""), (Args{""}));
  EXPECT_EQ(split_args("a,"), (Args{"a", ""}));
  EXPECT_EQ(split_args(" x[1, 2] , {a, b}"), (Args{"x[1, 2]", "{a", "b}"}));
  EXPECT_EQ(split_args("'it\\'s, ok', \"q\""), (Args{"'it\\'s, ok'", "\"q\""}));
  EXPECT_EQ(split_args("a), b, (c"), (Args{"a), b, (c"}));  // the depth went below 0
}

}  // namespace
}  // namespace indicators
