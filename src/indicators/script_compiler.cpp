/*
 * Runs an indicator script line by line over a candle series and builds the JSON for its plots and
 * horizontal levels. compile_indicator splits the script at newlines, removes carriage returns,
 * "//" comments and surrounding blanks, and passes each non-empty line to one ScriptRun. ScriptRun
 * matches statements by pattern and not by grammar, trying header, input, bracketed multiple
 * assignment, assignment, plot and hline in that order, and the first match wins. Expressions go
 * to a SafeExpression that reads the same Environment the run writes its bindings into, so later
 * lines see earlier names. result then assembles title, overlay flag, plots and levels.
 */
#include "indicators/script_compiler.hpp"

#include <map>
#include <optional>
#include <stdexcept>

#include "candles/numbers.hpp"
#include "host/user_error.hpp"
#include "indicators/safe_expression.hpp"
#include "indicators/series_functions.hpp"
#include "indicators/values.hpp"
#include "json/fields.hpp"
#include "json/number_format.hpp"
#include "json/writer.hpp"

namespace indicators {

namespace {

// Kept when no header line has a quoted title.
constexpr std::string_view DEFAULT_TITLE = "Custom indicator";
// Used when the color option is neither a name in COLORS nor a text starting with '#'.
constexpr std::string_view DEFAULT_COLOR = "#2dd4bf";
// A refused line is quoted in its error message cut to at most this many characters.
constexpr size_t SHOWN_LINE_CHARS = 100;

// ASCII word characters, and non-ASCII bytes as parts of letters.
bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}
bool is_name_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool is_space(char c) {
  // Includes '\n' but not '\r'. Lines that reach here contain neither, because compile_indicator
  // splits at '\n' and erases '\r'.
  return c == ' ' || c == '\t' || c == '\f' || c == '\v' || c == '\n';
}
bool is_quote(char c) {
  return c == '"' || c == '\'';
}

size_t skip_spaces(std::string_view line, size_t at) {
  while (at < line.size() && is_space(line[at])) ++at;
  return at;
}

// A name at `at` (ASCII letter or underscore, then word characters); its end, or npos.
size_t name_end(std::string_view line, size_t at) {
  if (at >= line.size() || !is_name_start(line[at])) return std::string_view::npos;
  ++at;
  while (at < line.size() && is_word_char(line[at])) ++at;
  return at;
}

size_t count_characters(std::string_view text) {
  size_t count = 0;
  // Counts UTF-8 code points by skipping continuation bytes (10xxxxxx), so "é", two bytes, counts
  // as one.
  for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

bool starts_with_ignoring_case(std::string_view text, size_t at, std::string_view lower) {
  // `at` comes from skip_spaces, so it never exceeds text.size() and the subtraction cannot wrap.
  if (text.size() - at < lower.size()) return false;
  return json::to_lower_ascii(text.substr(at, lower.size())) == lower;
}

std::string strip_quotes(std::string_view text) {
  while (!text.empty() && is_quote(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_quote(text.back())) text.remove_suffix(1);
  return std::string(text);
}

// The text inside `prefix(` ... `)` when the line is exactly that call.
std::optional<std::string_view> call_arguments(std::string_view line, std::string_view prefix) {
  // The prefix includes the opening parenthesis. "plot(close, color=color.red)" with "plot(" gives
  // "close, color=color.red".
  if (!line.starts_with(prefix) || line.size() < prefix.size() + 1 || line.back() != ')') {
    return std::nullopt;
  }
  return line.substr(prefix.size(), line.size() - prefix.size() - 1);
}

// The first run of non-quote characters that stands between two quotes.
std::optional<std::string> quoted_title(std::string_view line) {
  // A quote of either kind closes the run. An empty pair moves the search on from its closing
  // quote.
  size_t open = line.find_first_of("\"'");
  while (open != std::string_view::npos) {
    const size_t close = line.find_first_of("\"'", open + 1);
    if (close == std::string_view::npos) return std::nullopt;
    if (close > open + 1) return std::string(line.substr(open + 1, close - open - 1));
    open = close;
  }
  return std::nullopt;
}

// overlay, optional blanks, "=", optional blanks, then true or false, ignoring case.
bool overlay_setting(std::string_view line) {
  // The line is lowered once, so "Overlay = TRUE" counts. Each occurrence is tried in turn, so
  // "overlay" inside a title, with no '=' after it, does not end the search.
  const std::string lower = json::to_lower_ascii(line);
  for (size_t at = lower.find("overlay"); at != std::string::npos;
       at = lower.find("overlay", at + 1)) {
    size_t k = skip_spaces(lower, at + 7);
    if (k >= lower.size() || lower[k] != '=') continue;
    k = skip_spaces(lower, k + 1);
    // This is a prefix test: the value only has to start with true or false.
    if (starts_with_ignoring_case(lower, k, "true")) return true;
    if (starts_with_ignoring_case(lower, k, "false")) return false;
  }
  return false;
}

struct Binding {
  std::string name;
  std::string_view expression;
};

// name = input.int( ... ) or name = input.float( ... ): the argument text.
std::optional<Binding> input_statement(std::string_view line) {
  const size_t end = name_end(line, 0);
  if (end == std::string_view::npos) return std::nullopt;
  size_t at = skip_spaces(line, end);
  if (at >= line.size() || line[at] != '=') return std::nullopt;
  at = skip_spaces(line, at + 1);
  const std::string_view rest = line.substr(at);
  // The call must fill the rest of the line, so "x = input.int(5) * 2" is not an input statement
  // and goes on to the later patterns.
  for (std::string_view prefix : {"input.int(", "input.float("}) {
    if (auto args = call_arguments(rest, prefix))
      return Binding{std::string(line.substr(0, end)), *args};
  }
  return std::nullopt;
}

// "=" with optional blanks around it, then a non-empty rest; the rest, or nullopt.
std::optional<std::string_view> after_equals(std::string_view line, size_t at, bool walrus) {
  at = skip_spaces(line, at);
  // ":=" is accepted only when `walrus` is set, so a multiple assignment needs a plain "=".
  if (walrus && line.substr(at, 2) == ":=") {
    at += 2;
  } else if (at < line.size() && line[at] == '=') {
    at += 1;
  } else {
    return std::nullopt;
  }
  at = skip_spaces(line, at);
  // An '=' with nothing after it matches no pattern, so the line ends as an unsupported statement.
  if (at >= line.size()) return std::nullopt;
  return line.substr(at);
}

struct MultipleBinding {
  std::vector<std::string> names;
  std::string_view expression;
};

std::optional<MultipleBinding> multiple_assignment(std::string_view line) {
  if (line.empty() || line[0] != '[') return std::nullopt;
  const size_t close = line.find(']');
  // close == 1 rejects "[]". The names are only trimmed and kept as written.
  if (close == std::string_view::npos || close == 1) return std::nullopt;
  const auto expression = after_equals(line, close + 1, false);
  if (!expression) return std::nullopt;
  MultipleBinding out{{}, *expression};
  const std::string_view inside = line.substr(1, close - 1);
  size_t begin = 0;
  while (true) {
    const size_t comma = inside.find(',', begin);
    // On the last name comma is npos, so comma - begin wraps, and substr clamps it to the end of
    // the text.
    out.names.emplace_back(json::trim(inside.substr(begin, comma - begin)));
    if (comma == std::string_view::npos) break;
    begin = comma + 1;
  }
  return out;
}

// [var ]name = expression or [var ]name := expression.
std::optional<Binding> assignment(std::string_view line) {
  auto attempt = [&](size_t at) -> std::optional<Binding> {
    const size_t end = name_end(line, at);
    if (end == std::string_view::npos) return std::nullopt;
    const auto expression = after_equals(line, end, true);
    if (!expression) return std::nullopt;
    return Binding{std::string(line.substr(at, end - at)), *expression};
  };
  // "var" counts as a keyword only when a blank follows. If the rest is not an assignment, the
  // line is tried again from the start, so "var = 3" binds a name "var".
  if (line.starts_with("var") && line.size() > 3 && is_space(line[3])) {
    if (auto found = attempt(skip_spaces(line, 3))) return found;
  }
  return attempt(0);
}

json::Value level_number(const Value& v) {
  if (const double* d = std::get_if<double>(&v)) return finite(json::Value(*d));
  if (const bool* b = std::get_if<bool>(&v)) return finite(json::Value(*b));
  if (const auto* t = std::get_if<std::string>(&v)) return finite(json::Value(*t));
  // Any other value, such as a series or a function, gives a level of 0.
  return 0.0;
}

void write_entry(json::Writer& writer, const Series& s, size_t i) {
  // Booleans are stored in the number array, where non-zero means true. Other entry kinds are
  // written as null.
  switch (s.kind[i]) {
    case EntryKind::Number:
      writer.number(s.number[i]);
      break;
    case EntryKind::Boolean:
      writer.boolean(s.number[i] != 0.0);
      break;
    default:
      writer.null();
      break;
  }
}

// One entry per candle: the series itself, or a single value repeated.
json::Value plot_values(const Value& v, size_t size) {
  std::string out;
  if (const auto* s = std::get_if<SeriesPtr>(&v)) {
    out.reserve((*s)->size() * 20 + 2);
    json::Writer writer(out);
    writer.begin_array();
    for (size_t i = 0; i < (*s)->size(); ++i) write_entry(writer, **s, i);
    writer.end_array();
    return json::RawJson{std::move(out)};
  }
  // A single value is written once and its JSON repeated once per candle: 2.5 over three candles
  // gives [2.5,2.5,2.5].
  std::string one;
  json::Writer writer(one);
  if (const double* d = std::get_if<double>(&v)) {
    writer.number(*d);
  } else if (const bool* b = std::get_if<bool>(&v)) {
    writer.boolean(*b);
  } else if (const auto* t = std::get_if<std::string>(&v)) {
    writer.string(*t);
  } else if (std::holds_alternative<Null>(v)) {
    writer.null();
  } else {
    throw UserError(std::string("plot() needs a series or a single value, not a ") + kind_name(v) +
                    ".");
  }
  // Room for each copy and its comma, plus the two brackets.
  out.reserve(size * (one.size() + 1) + 2);
  out.push_back('[');
  for (size_t i = 0; i < size; ++i) {
    if (i) out.push_back(',');
    out += one;
  }
  out.push_back(']');
  return json::RawJson{std::move(out)};
}

std::string color_of(const std::map<std::string, std::string>& options) {
  const auto found = options.find("color");
  // Every "color." is removed and then the quotes, so color.red, "red" and 'red' all look up red
  // in COLORS. An unknown name survives only when it starts with '#'.
  std::string text = found == options.end() ? "color.aqua" : found->second;
  for (size_t at = text.find("color."); at != std::string::npos; at = text.find("color.", at)) {
    text.erase(at, 6);
  }
  text = strip_quotes(text);
  for (const NamedColor& c : COLORS) {
    if (c.name == text) return std::string(c.hex);
  }
  return text.starts_with('#') ? text : std::string(DEFAULT_COLOR);
}

// value_at is called once for each index from 0 to n-1, so every candle field it reads needs at
// least n entries.
Series price_series(size_t n, auto value_at) {
  std::vector<double> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = value_at(i);
  return Series::of_numbers(std::move(out));
}

Environment script_environment(const CandleSeries& c) {
  Environment env;
  const size_t n = c.size();
  env["open"] = series_value(Series::of_numbers(c.open));
  env["high"] = series_value(Series::of_numbers(c.high));
  env["low"] = series_value(Series::of_numbers(c.low));
  env["close"] = series_value(Series::of_numbers(c.close));
  env["volume"] = series_value(Series::of_numbers(c.volume));
  // Derived prices are computed per candle. hl2 with high 12 and low 8 is 10.
  env["hl2"] = series_value(price_series(n, [&](size_t i) { return (c.high[i] + c.low[i]) / 2; }));
  env["hlc3"] = series_value(
      price_series(n, [&](size_t i) { return (c.high[i] + c.low[i] + c.close[i]) / 3; }));
  env["ohlc4"] = series_value(price_series(
      n, [&](size_t i) { return (c.open[i] + c.high[i] + c.low[i] + c.close[i]) / 4; }));
  bind_series_functions(env, c);
  return env;
}

// The state of one run of a script.
class ScriptRun {
 public:
  // Members are built in declaration order. evaluator_ holds a reference to env_, which is
  // declared before it and so is built first. A copy of a ScriptRun would keep that reference to
  // the original env_.
  explicit ScriptRun(const CandleSeries& candles)
      : size_(candles.size()),
        env_(script_environment(candles)),
        evaluator_(env_, size_),
        plots_(json::Value::array()),
        levels_(json::Value::array()) {}

  void run_line(std::string_view line, size_t number) {
    // Matched by prefix only. A later header replaces the title only when it has a quoted title,
    // but it always sets overlay_ again, false when no setting is found.
    if (line.starts_with("indicator(") || line.starts_with("study(")) return header(line);
    // Input is tried before plain assignment. Otherwise "x = input.int(5)" would be evaluated as
    // an expression and refused.
    if (auto input = input_statement(line)) {
      const std::vector<std::string> args = split_args(input->expression);
      // Only the first argument, the default value, is evaluated. split_args always returns at
      // least one entry, so args[0] exists even for an empty call.
      env_[input->name] = evaluator_.eval(args[0]);
      return;
    }
    if (auto multiple = multiple_assignment(line)) return unpack(*multiple, number);
    if (auto binding = assignment(line)) {
      // The right side is evaluated before the binding changes, so "x = x + 1" reads the old x.
      Value v = evaluator_.eval(binding->expression);
      env_[binding->name] = std::move(v);
      return;
    }
    if (auto args = call_arguments(line, "plot(")) return plot(*args);
    if (auto args = call_arguments(line, "hline(")) return hline(*args);
    // The line number is 1-based and counts blank and comment lines too.
    throw UserError("Line " + json::format_int(int64_t(number)) + ": unsupported statement `" +
                    json::cut_text(line, SHOWN_LINE_CHARS) + "`");
  }

  json::Value result() const {
    // A script that only binds names is refused.
    if (plots_.size() == 0 && levels_.size() == 0) throw UserError("No plot() or hline() found.");
    return json::Value{
        {"title", title_}, {"overlay", overlay_}, {"plots", plots_}, {"levels", levels_}};
  }

 private:
  void header(std::string_view line) {
    if (auto title = quoted_title(line)) title_ = *title;
    overlay_ = overlay_setting(line);
  }

  void unpack(const MultipleBinding& binding, size_t number) {
    const Value v = evaluator_.eval(binding.expression);
    const auto* triple = std::get_if<TriplePtr>(&v);
    // The counts must match exactly: three names for a two-member result throw.
    if (!triple || (*triple)->members.size() != binding.names.size()) {
      throw UserError("Line " + json::format_int(int64_t(number)) + ": tuple assignment mismatch");
    }
    for (size_t k = 0; k < binding.names.size(); ++k) {
      env_[binding.names[k]] = (*triple)->members[k];
    }
  }

  struct Drawing {
    Value value;
    std::map<std::string, std::string> options;
    std::string title;
    std::string color;
  };

  // The first argument is the value. The others count only as key=value with trimmed sides, so a
  // bare extra argument is ignored, and for a repeated key the last one wins.
  Drawing drawing(std::string_view argument_text) {
    const std::vector<std::string> args = split_args(argument_text);
    Drawing d;
    d.value = evaluator_.eval(args[0]);
    for (size_t k = 1; k < args.size(); ++k) {
      const size_t equals = args[k].find('=');
      if (equals == std::string::npos) continue;
      d.options[std::string(json::trim(std::string_view(args[k]).substr(0, equals)))] =
          std::string(json::trim(std::string_view(args[k]).substr(equals + 1)));
    }
    const auto title = d.options.find("title");
    // The default title numbers by how many plots exist, so an hline without a title is also named
    // "Plot N".
    d.title = strip_quotes(title == d.options.end()
                               ? "Plot " + json::format_int(int64_t(plots_.size() + 1))
                               : title->second);
    d.color = color_of(d.options);
    return d;
  }

  void plot(std::string_view argument_text) {
    Drawing d = drawing(argument_text);
    const auto style = d.options.find("style");
    // Any style text containing "histogram", such as plot.style_histogram, gives a histogram.
    // Everything else is a line.
    const bool histogram =
        style != d.options.end() && style->second.find("histogram") != std::string::npos;
    const auto width = d.options.find("linewidth");
    // Without a linewidth option the width is 2.
    const double width_number =
        width == d.options.end() ? 2.0 : finite(json::Value(width->second), 2.0);
    plots_.push_back(json::Value{{"title", d.title},
                                 {"color", d.color},
                                 {"style", histogram ? "histogram" : "line"},
                                 {"width", truncate(width_number)},
                                 {"values", plot_values(d.value, size_)}});
  }

  void hline(std::string_view argument_text) {
    Drawing d = drawing(argument_text);
    levels_.push_back(
        json::Value{{"value", level_number(d.value)}, {"title", d.title}, {"color", d.color}});
  }

  // The candle count. A single plotted value is repeated this many times.
  size_t size_;
  Environment env_;
  SafeExpression evaluator_;
  std::string title_{DEFAULT_TITLE};
  bool overlay_ = false;
  json::Value plots_;
  json::Value levels_;
};

}  // namespace

json::Value compile_indicator(std::string_view script, const CandleSeries& candles) {
  // The size is measured in code points, not bytes.
  if (count_characters(script) > MAX_SCRIPT_CHARS) {
    throw UserError("Script is too large (20 KB maximum).");
  }
  ScriptRun run(candles);
  size_t line_number = 0;
  size_t begin = 0;
  // `<=` makes the text after the last newline get processed. A trailing '\n' gives a final empty
  // line, which is skipped, and an empty script ends in result's "No plot()" error.
  while (begin <= script.size()) {
    const size_t end = std::min(script.find('\n', begin), script.size());
    ++line_number;
    std::string line(script.substr(begin, end - begin));
    std::erase(line, '\r');
    std::string_view code = line;
    // Everything from the first "//" on the line is cut away, wherever it stands.
    code = json::trim(code.substr(0, code.find("//")));
    if (!code.empty()) run.run_line(code, line_number);
    begin = end + 1;
  }
  return run.result();
}

// Splits at commas outside quotes and brackets. Braces are not counted. The result always has at
// least one entry: empty text gives one empty argument.
std::vector<std::string> split_args(std::string_view text) {
  std::vector<std::string> out;
  std::string current;
  int depth = 0;
  char quote = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quote) {
      current.push_back(c);
      // A quote that follows a backslash does not close the text, so 'it\'s' stays inside one
      // argument.
      if (c == quote && (i == 0 || text[i - 1] != '\\')) quote = 0;
      continue;
    }
    if (is_quote(c)) {
      quote = c;
    } else if (c == '(' || c == '[') {
      ++depth;
    } else if (c == ')' || c == ']') {
      --depth;
    } else if (c == ',' && depth == 0) {
      out.emplace_back(json::trim(current));
      current.clear();
      continue;
    }
    current.push_back(c);
  }
  out.emplace_back(json::trim(current));
  return out;
}

}  // namespace indicators
