/*
 * Unit tests for SafeExpression, the evaluator of indicator formulas. A fixture binds open and
 * close series for three candles and the series functions, evaluates each text with a fresh
 * evaluator and renders the result as text. Its helpers separate a UserError, a refusal the user
 * should see, from a plain runtime_error fault of the evaluator. The cases cover precedence and
 * broadcasting, refused syntax and operands, non-finite results, rewriting of dotted names, late
 * bindings, the nesting limit of 200 and stack use on a small thread.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>

#include "host/user_error.hpp"
#include "indicators/safe_expression.hpp"
#include "indicators/series_functions.hpp"
#include "test_support.hpp"

namespace indicators {
namespace {

using testing::candles_of;
using testing::render;

class Expressions : public ::testing::Test {
 protected:
  void SetUp() override {
    // Opens are 1, 5, 3 and closes are 2, 4, 3, so close - open is [1, -1, 0].
    env["open"] = series_value(Series::of_numbers(candles.open));
    env["close"] = series_value(Series::of_numbers(candles.close));
    // The series functions are bound against the same candles as the series.
    bind_series_functions(env, candles);
  }

  std::string eval(const std::string& text) {
    // A new evaluator per call shares env, so bindings added inside a test are seen.
    SafeExpression evaluator(env, candles.size());
    return render(evaluator.eval(text));
  }

  // The message of the UserError the expression fails with.
  std::string user_error(const std::string& text) {
    try {
      eval(text);
    } catch (const UserError& e) {
      return e.what();
    }
    return "(no UserError)";
  }

  // The message of an evaluator fault: a runtime_error outside the UserError family.
  std::string fault(const std::string& text) {
    // UserError is caught first and tagged, so a refusal is never reported as a fault.
    try {
      eval(text);
    } catch (const UserError& e) {
      return std::string("(UserError) ") + e.what();
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    return "(no error)";
  }

  CandleSeries candles = candles_of({1, 5, 3}, {2, 4, 3});
  Environment env;
};

TEST_F(Expressions, EvaluateWithPrecedenceAssociativityAndBroadcasting) {
  const std::pair<const char*, const char*> cases[] = {
      {"-2 ** 2", "-4.0"},
      {"2 ** -1", "0.5"},
      {"2 ** 3 ** 2", "512.0"},
      {"10 - 4 - 3", "3.0"},
      {"2 * 3 + 4 * 5", "26.0"},
      {"(1 + 2) * 3", "9.0"},
      {"7 / 2", "3.5"},
      {"7 % -3", "-2.0"},
      {"-7 % 3", "2.0"},
      {"-7.5 % 2", "0.5"},
      {"--2", "2.0"},
      {"- -+-2", "-2.0"},
      {"+True", "1.0"},
      {"True + True", "2.0"},
      {".5 + 5. + 1e-3 + 2.5E+4", "25005.501"},
      {"TRUE", "true"},
      {"tRuE == 1", "true"},
      {"False", "false"},
      {"1 < 2", "true"},
      {"'a' + 'b'", "'ab'"},
      {"'ta.x'", "'ta_x'"},
      {"'it\\'s' + \"\\x41\"", "'it'sA'"},
      {"'a' == 1", "false"},
      {"'a' != 'a'", "false"},
      {"'abc' < 'abd'", "true"},
      {"5 / 0", "null"},
      {"5 / False", "null"},
      {"close - open", "[1.0,-1.0,0.0]"},
      {"close > open", "[true,false,false]"},
      {"(close > open) * 1", "[1.0,0.0,0.0]"},
      {"close > open + 1", "[false,false,false]"},
      {"-close", "[-2.0,-4.0,-3.0]"},
      {"close / 0", "[null,null,null]"},
      {"close / (close - open)", "[2.0,-4.0,null]"},
      {"close / (close - open) + 1", "[3.0,-3.0,null]"},
      {"1 + close / (close - open)", "[3.0,-3.0,null]"},
      {"close + 5 / 0", "[null,null,null]"},
      {"close == 'x'", "[false,false,false]"},
      {"close != 'x'", "[true,true,true]"},
      {"close ** 2", "[4.0,16.0,9.0]"},
      {"ta.sma(close, 2)", "[null,3.0,3.5]"},
      {"ta.sma(close, 2,)", "[null,3.0,3.5]"},
      {"ta.sma(close, '2')", "[null,3.0,3.5]"},
      {"ta.sma(close, 2.9)", "[null,3.0,3.5]"},
      {"(ta.sma)(close, True + 1)", "[null,3.0,3.5]"},
      {"math.abs(-3)", "3.0"},
      {"math.abs(open - close)", "[1.0,1.0,0.0]"},
      {"ta.highest(close > open, 1)", "[true,false,false]"},
      {"ta.change(close)", "[null,2.0,-1.0]"},
      {"ta.change(close, 0)", "[0.0,0.0,0.0]"},
      {"ta.change(7, 3)", "[null,null,null]"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(eval(text), expected) << text;
}

TEST_F(Expressions, RefuseConstructsOutsideTheLanguage) {
  const std::pair<const char*, const char*> cases[] = {
      {"foo + 1", "Unsupported expression: Name(foo)"},
      {"foo in open", "Unsupported expression: Name(foo)"},
      {"1 < close < 2", "Unsupported expression: Compare(1 < close < 2)"},
      {"close == open == close", "Unsupported expression: Compare(close == open == close)"},
      {"close in open", "Comparison not supported"},
      {"close not in open", "Comparison not supported"},
      {"close is open", "Comparison not supported"},
      {"close is not open", "Comparison not supported"},
      {"foo // 2", "Unsupported expression: BinOp(foo // 2)"},
      {"1 + 2 // 3 * 4", "Unsupported expression: BinOp(2 // 3)"},
      {"1 & 2", "Unsupported expression: BinOp(1 & 2)"},
      {"1 | 2", "Unsupported expression: BinOp(1 | 2)"},
      {"1 ^ 2", "Unsupported expression: BinOp(1 ^ 2)"},
      {"1 << 2", "Unsupported expression: BinOp(1 << 2)"},
      {"1 >> 2", "Unsupported expression: BinOp(1 >> 2)"},
      {"close @ open", "Unsupported expression: BinOp(close @ open)"},
      {"-~1", "Unsupported expression: UnaryOp(~1)"},
      {"1 and 2", "Unsupported expression: BoolOp(1 and 2)"},
      {"close or open", "Unsupported expression: BoolOp(close or open)"},
      {"not close", "Unsupported expression: UnaryOp(not close)"},
      {"1 if close else 2", "Unsupported expression: IfExp(1 if close else 2)"},
      {"close.x", "Unsupported expression: Attribute(close.x)"},
      {"input.int(3)", "Unsupported expression: Call(input.int(3))"},
      {"close[1]", "Unsupported expression: Subscript(close[1])"},
      {"close[1:2]", "Unsupported expression: Subscript(close[1:2])"},
      {"close[::2]", "Unsupported expression: Subscript(close[::2])"},
      {"[1, 2]", "Unsupported expression: List([1, 2])"},
      {"(1, 2)", "Unsupported expression: Tuple((1, 2))"},
      {"()", "Unsupported expression: Tuple(())"},
      {"1, 2", "Unsupported expression: Tuple(1, 2)"},
      {"{1, 2}", "Unsupported expression: Set({1, 2})"},
      {"{1: 2}", "Unsupported expression: Dict({1: 2})"},
      {"{}", "Unsupported expression: Dict({})"},
      {"lambda: 1", "Unsupported expression: Lambda(lambda: 1)"},
      {"lambda x, y=2, *a, **k: x", "Unsupported expression: Lambda(lambda x, y=2, *a, **k: x)"},
      {"ta.sma(*close)", "Unsupported expression: Starred(*close)"},
      {"ta.sma(**close)", "Unsupported expression: Starred(**close)"},
      {"ta.macd(close, 1, 2, 3)(1)", "Unsupported expression: Call(ta_macd(close, 1, 2, 3)(1))"},
      {"close(1)", "Unsupported expression: Call(close(1))"},
      {"foo(1)", "Unsupported expression: Call(foo(1))"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(user_error(text), expected) << text;
}

TEST_F(Expressions, AnswerMalformedTextWithAParseError) {
  const char* cases[] = {"",          "   ",          "(1 + 2", "1 +",     "1 2",
                         "1 +* 2",    "'abc",         "1 $ 2",  "1..2",    "1e",
                         "f(a=1, 2)", "= b",          "x = 1",  "close[]", ")",
                         "1 ! 2",     "ta.sma(close", "'\\x4'", "for",     "lambda 1: 2"};
  for (const char* text : cases) {
    // Every malformed text gives the syntax-error prefix. Positions count from 1, so in "1 2" the
    // 2 is at character 3.
    EXPECT_EQ(user_error(text).rfind("Syntax error in expression: ", 0), 0u)
        << text << " -> " << user_error(text);
  }
  EXPECT_EQ(user_error("1 2"), "Syntax error in expression: unexpected '2' at character 3");
  EXPECT_EQ(user_error("(1"), "Syntax error in expression: unexpected end of expression");
}

TEST_F(Expressions, RefuseOperandsTheOperatorsDoNotAccept) {
  const std::pair<const char*, const char*> cases[] = {
      {"(5 / 0) + 1", "Unsupported operand types for +: null and number"},
      {"'a' + 1", "Unsupported operand types for +: text and number"},
      {"'a' * 2", "Unsupported operand types for *: text and number"},
      {"'a' < 1", "Unsupported operand types for <: text and number"},
      {"close + 'a'", "Unsupported operand types for +: number and text"},
      {"-'a'", "Unsupported operand types for -: number and text"},
      {"ta.sma + 1", "Unsupported operand types for +: function and number"},
      {"ta.macd(close, 1, 2, 3) + close", "Unsupported operand types for +: triple and number"},
      {"ta.sma(close, length=14)", "ta.sma takes 2 arguments (1 given)."},
      {"ta.sma(close, 2, 3)", "ta.sma takes 2 arguments (3 given)."},
      {"ta.atr(1, 2)", "ta.atr takes 0 to 1 arguments (2 given)."},
      {"ta.sma(5, 2)", "ta.sma needs a series, not a number."},
      {"ta.sma(close, 'abc')", "ta.sma: the length must be a whole number, not a text."},
      {"ta.sma(close, close)", "ta.sma: the length must be a whole number, not a series."},
      {"ta.sma(close, (-8) ** 0.5)", "ta.sma: the length is not a number."},
      {"ta.sma(close / 0, 1)", "ta.sma needs numbers, but its series holds a null."},
      {"ta.change(5)", "ta.change needs a series, not a number."},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(user_error(text), expected) << text;
}

TEST_F(Expressions, FaultsOfTheEvaluatorAreNotUserErrors) {
  const std::pair<const char*, const char*> cases[] = {
      {"5 % 0", "remainder by zero"},
      {"close % (close - close)", "remainder by zero"},
      {"0 ** -1", "zero cannot be raised to a negative power"},
      {"False ** -2", "zero cannot be raised to a negative power"},
      {"10 ** 400", "the power 10.0 ** 400.0 overflows"},
      {"close ** 2000", "the power 2.0 ** 2000.0 overflows"},
      {"ta.sma(close, 1e400)", "ta.sma: infinite length"},
      {"ta.change(close, -1)", "ta.change with length -1 reads past the end of the series"},
      {"ta.change(close, -9223372036854775807 - 1)",
       "ta.change with length -9223372036854775808 reads past the end of the series"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(fault(text), expected) << text;
}

TEST_F(Expressions, KeepNonFiniteResultsForTheAnswerWriterToRefuse) {
  SafeExpression evaluator(env, candles.size());
  // NaN and infinity are returned as doubles rather than refused here.
  EXPECT_TRUE(std::isnan(std::get<double>(evaluator.eval("(-8) ** 0.5"))));
  EXPECT_TRUE(std::isinf(std::get<double>(evaluator.eval("1e308 * 10"))));
  EXPECT_TRUE(std::isinf(std::get<double>(evaluator.eval("1e400"))));
}

TEST_F(Expressions, RewritesTouchWholeWordsOnlyAndPlainPrefixes) {
  // Only whole words are rewritten: true_range and istrue stay, while TRUE and fAlSe become True
  // and False. Any name.member becomes name_member, including beta.z.
  EXPECT_EQ(rewrite_expression("TRUE or true_range or istrue or fAlSe"),
            "True or true_range or istrue or False");
  EXPECT_EQ(rewrite_expression("ta.sma(x) + math.abs(y) + beta.z"),
            "ta_sma(x) + math_abs(y) + beta_z");
  env["true_range"] = 4.0;
  // true_range must stay a plain name for this binding to resolve.
  EXPECT_EQ(eval("true_range + 1"), "5.0");
}

TEST_F(Expressions, BindingsMadeAfterConstructionAreSeen) {
  SafeExpression evaluator(env, candles.size());
  // The binding is added after construction and read at eval time.
  env["later"] = 2.0;
  EXPECT_EQ(render(evaluator.eval("later * 3")), "6.0");
}

TEST_F(Expressions, BoundNestingAndLongRunsOfOperators) {
  // 199 levels pass and 200 fail. Unclosed brackets, call runs, ** chains and conditionals hit the
  // same limit.
  const std::string too_deep = "Expression is nested too deeply (more than 200 levels).";
  auto nested = [](size_t depth) {
    return std::string(depth, '(') + "1" + std::string(depth, ')');
  };
  EXPECT_EQ(eval(nested(199)), "1.0");
  EXPECT_EQ(user_error(nested(200)), too_deep);
  EXPECT_EQ(user_error(nested(10000)), too_deep);
  EXPECT_EQ(user_error(std::string(20000, '(')), too_deep);
  EXPECT_EQ(user_error(std::string(20000, '[')), too_deep);
  EXPECT_EQ(user_error(std::string(6000, 'f') + std::string(6000, '(')), too_deep);
  std::string powers;
  for (int k = 0; k < 5000; ++k) powers += "1**";
  EXPECT_EQ(user_error(powers + "1"), too_deep);
  std::string nots;
  for (int k = 0; k < 5000; ++k) nots += "not ";
  EXPECT_EQ(user_error(nots + "1").rfind("Unsupported expression: UnaryOp(not not not", 0), 0u);
  std::string conditionals;
  for (int k = 0; k < 5000; ++k) conditionals += "1 if 1 else ";
  EXPECT_EQ(user_error(conditionals + "1"), too_deep);

  // Left-associative + chains and unary minus runs do not count as nesting. 1 plus 10000 ones
  // gives 10001.
  std::string sum = "1";
  for (int k = 0; k < 10000; ++k) sum += "+1";
  EXPECT_EQ(eval(sum), "10001.0");
  std::string series_sum = "close";
  // close minus 2000 closes is -1999 * close: 2 gives -3998, 4 gives -7996 and 3 gives -5997.
  for (int k = 0; k < 2000; ++k) series_sum += "-close";
  EXPECT_EQ(eval(series_sum), "[-3998.0,-7996.0,-5997.0]");
  // 20000 minus signs is an even count, so the result is 1.0.
  EXPECT_EQ(eval(std::string(20000, '-') + "1"), "1.0");
  EXPECT_EQ(user_error(std::string(20000, '~') + "1").rfind("Unsupported expression: ", 0), 0u);
  EXPECT_EQ(user_error("1" + std::string(20000, '+')),
            "Syntax error in expression: unexpected end of expression");
  std::string chain = "1";
  for (int k = 0; k < 10000; ++k) chain += "<1";
  // A long comparison chain is refused as one Compare node rather than by depth.
  EXPECT_EQ(user_error(chain).rfind("Unsupported expression: Compare(1<1<1", 0), 0u);
}

// Runs `work` on a thread with a stack of `bytes`, as a request thread would.
void on_small_stack(size_t bytes, std::function<void()> work) {
  // work lives on the caller's stack until pthread_join returns, so passing its address to the
  // thread is valid.
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, bytes);
  pthread_t thread;
  // A captureless lambda converts to the function pointer pthread_create needs.
  auto run = [](void* argument) -> void* {
    (*static_cast<std::function<void()>*>(argument))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, run, &work), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

// The deepest expressions allowed fit well inside a 4 MB stack even under the sanitizers.
TEST_F(Expressions, DeepestAllowedNestingNeedsLittleStack) {
  // Each text nests 198 levels, which is just under the limit of 200.
  std::string calls, powers;
  for (int k = 0; k < 198; ++k) calls += "math.abs(";
  calls += "-close" + std::string(198, ')');
  for (int k = 0; k < 198; ++k) powers += "1 ** ";
  const std::string parentheses = std::string(198, '(') + "close" + std::string(198, ')');
  std::string results;
  on_small_stack(size_t(4) << 20, [&] {
    for (const std::string& text : {calls, powers + "close", parentheses}) {
      results += eval(text) + " ";
    }
  });
  // math.abs(-close) gives the closes, a ** chain ending in close gives 1 for each bar, and the
  // parentheses give close unchanged.
  EXPECT_EQ(results, "[2.0,4.0,3.0] [1.0,1.0,1.0] [2.0,4.0,3.0] ");
}

}  // namespace
}  // namespace indicators
