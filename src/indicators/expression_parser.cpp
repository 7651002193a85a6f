/*
 * Turns an expression text into a tree of Node values by recursive descent over the tokens from
 * tokenize. Tokens are read through peek and take, which never move past the final token. Each
 * node records a character span from its first token's begin to last_end_, the end of the last
 * token taken, and describe later quotes the source from that span. The grammar accepts forms
 * beyond + - * / %, such as boolean runs, not, the bitwise operators and comparisons, so they
 * become nodes that can be refused by kind. Nesting bounds recursion depth, while runs of one
 * operator strength and runs of prefix signs are built in loops to keep the tree shallow.
 */
#include "indicators/expression_parser.hpp"

#include <algorithm>
#include <array>

#include "host/user_error.hpp"
#include "indicators/expression_tokenizer.hpp"
#include "json/fields.hpp"
#include "json/number_format.hpp"

namespace indicators {

namespace {

// describe quotes at most this many characters of a node's source and adds "..." when the source
// is longer.
constexpr size_t MAX_DESCRIBED_CHARS = 100;

// Words that can never be names.
constexpr std::string_view KEYWORDS[] = {
    "and",    "as",   "assert", "async",  "await",  "break",   "class",    "continue",
    "def",    "del",  "elif",   "else",   "except", "finally", "for",      "from",
    "global", "if",   "import", "in",     "is",     "lambda",  "nonlocal", "not",
    "or",     "pass", "raise",  "return", "try",    "while",   "with",     "yield"};

// Pairs an operator spelling with its Operator value. Both the binary levels and the comparison
// table use it.
struct LevelOperator {
  std::string_view symbol;
  Operator op;
};

// The binary levels between a comparison and a prefix sign, loosest first; only + - * / % are
// part of the language, the others are parsed so that they can be refused by name.
const std::array<std::vector<LevelOperator>, 6> BINARY_LEVELS = {{
    {{"|", Operator::BitOr}},
    {{"^", Operator::BitXor}},
    {{"&", Operator::BitAnd}},
    {{"<<", Operator::ShiftLeft}, {">>", Operator::ShiftRight}},
    {{"+", Operator::Add}, {"-", Operator::Subtract}},
    {{"*", Operator::Multiply},
     {"/", Operator::Divide},
     {"%", Operator::Remainder},
     {"//", Operator::FloorDivide},
     {"@", Operator::MatrixMultiply}},
}};

// Each entry matches only a token whose whole text equals the symbol. The word comparisons in, not
// in, is and is not are handled separately in take_comparison.
constexpr LevelOperator COMPARISONS[] = {{"<", Operator::Less},    {"<=", Operator::LessEqual},
                                         {">", Operator::Greater}, {">=", Operator::GreaterEqual},
                                         {"==", Operator::Equal},  {"!=", Operator::NotEqual}};

bool is_keyword(std::string_view word) {
  return std::find(std::begin(KEYWORDS), std::end(KEYWORDS), word) != std::end(KEYWORDS);
}

// LABELS is indexed by the enum's numeric value, so its order must follow NodeKind's declaration
// order. Some labels appear twice, so several kinds share one label.
const char* kind_label(NodeKind kind) {
  static constexpr const char* LABELS[] = {"Constant",  "Name",      "UnaryOp", "BinOp",   "BinOp",
                                           "Compare",   "Call",      "BoolOp",  "UnaryOp", "IfExp",
                                           "Attribute", "Subscript", "List",    "Tuple",   "Set",
                                           "Dict",      "Lambda",    "Starred"};
  return LABELS[static_cast<int>(kind)];
}

class Parser {
 public:
  // The whole text is tokenized at construction, so tokenizer errors are raised before any parsing
  // starts.
  explicit Parser(std::string_view text) : tokens_(tokenize(text)) {}

  // Empty input is a syntax error. Tokens left over after a complete expression list are reported
  // at the first of them.
  NodePtr parse() {
    if (peek().kind == TokenKind::End) syntax_error("the expression is empty");
    NodePtr node = expression_list();
    if (peek().kind != TokenKind::End) unexpected();
    return node;
  }

 private:
  // Counts one level of nesting for as long as it lives.
  class Nesting {
   public:
    // Counts before checking. When depth_ already equals MAX_NESTING, the next level makes it
    // MAX_NESTING + 1 and throws UserError, which leaves parse.
    explicit Nesting(size_t& depth) : depth_(depth) {
      if (++depth_ > MAX_NESTING) {
        throw UserError("Expression is nested too deeply (more than " +
                        json::format_int(int64_t(MAX_NESTING)) + " levels).");
      }
    }
    ~Nesting() { --depth_; }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;

   private:
    size_t& depth_;
  };

  // Lookahead is clamped to the last token, so peeking past the end keeps seeing that final token,
  // which the parser treats as End.
  const Token& peek(size_t ahead = 0) const {
    return tokens_[std::min(position_ + ahead, tokens_.size() - 1)];
  }
  [[gnu::noinline]] bool at_operator(std::string_view op, size_t ahead = 0) const {
    const Token& t = peek(ahead);
    return t.kind == TokenKind::Operator && t.text == op;
  }
  [[gnu::noinline]] bool at_word(std::string_view word, size_t ahead = 0) const {
    const Token& t = peek(ahead);
    return t.kind == TokenKind::Name && t.text == word;
  }
  // At End the position stays where it is, so repeated calls return End again. last_end_ is still
  // updated, which keeps node spans ending there.
  [[gnu::noinline]] const Token& take() {
    const Token& t = tokens_[position_];
    if (t.kind != TokenKind::End) ++position_;
    last_end_ = t.end;
    return t;
  }
  [[gnu::noinline]] bool take_operator(std::string_view op) {
    if (!at_operator(op)) return false;
    take();
    return true;
  }
  void expect_operator(std::string_view op) {
    if (!take_operator(op)) unexpected();
  }
  void expect_word(std::string_view word) {
    if (!at_word(word)) unexpected();
    take();
  }

  // Reports a 1-based character position, so a token at offset 0 is shown as character 1. A text
  // token is named only as "text" and its contents are not quoted.
  [[noreturn]] void unexpected() const {
    const Token& t = peek();
    if (t.kind == TokenKind::End) syntax_error("unexpected end of expression");
    const std::string shown = t.kind == TokenKind::Text ? "text" : "'" + t.text + "'";
    syntax_error("unexpected " + shown + " at character " + json::format_int(int64_t(t.begin) + 1));
  }

  // Completes a node whose text runs from `begin` to the last token taken.
  [[gnu::noinline]] NodePtr finish(NodePtr n, NodeKind kind, size_t begin) const {
    n->kind = kind;
    n->begin = begin;
    n->end = last_end_;
    return n;
  }

  // end is set from last_end_ at creation time. Callers therefore create the node after taking its
  // tokens, or fix end later, as factor does.
  NodePtr node(NodeKind kind, size_t begin) const {
    auto n = std::make_unique<Node>();
    n->kind = kind;
    n->begin = begin;
    n->end = last_end_;
    return n;
  }

  // expression (',' expression)* [','] : several make a tuple.
  NodePtr expression_list() {
    const size_t begin = peek().begin;
    NodePtr first = expression();
    if (!at_operator(",")) return first;
    std::vector<NodePtr> items;
    items.push_back(std::move(first));
    while (take_operator(",")) {
      if (peek().kind == TokenKind::End || at_operator(")")) break;
      items.push_back(expression());
    }
    NodePtr tuple = node(NodeKind::Tuple, begin);
    tuple->children = std::move(items);
    return tuple;
  }

  // Nesting is counted here and in power. Every bracket, call argument and nested operand passes
  // through expression, so each bracket level costs one level.
  NodePtr expression() {
    Nesting level(depth_);
    if (at_word("lambda")) return lambda();
    const size_t begin = peek().begin;
    NodePtr body = logical();
    if (!at_word("if")) return body;
    return conditional(std::move(body), begin);
  }

  // body if condition else otherwise, after the body.
  [[gnu::noinline]] NodePtr conditional(NodePtr body, size_t begin) {
    expect_word("if");
    NodePtr n = std::make_unique<Node>();
    n->children.push_back(std::move(body));
    n->children.push_back(logical());
    expect_word("else");
    n->children.push_back(expression());
    return finish(std::move(n), NodeKind::IfExp, begin);
  }

  // Parameters, their defaults and star forms are parsed only to check the syntax and are then
  // dropped. The Lambda node keeps the body alone.
  [[gnu::noinline]] NodePtr lambda() {
    const size_t begin = take().begin;
    while (!at_operator(":")) {
      // A "*" or "**" may stand on its own or be followed by a non-keyword name.
      if (take_operator("*") || take_operator("**")) {
        if (peek().kind == TokenKind::Name && !is_keyword(peek().text)) take();
      } else {
        plain_name();
        if (take_operator("=")) expression();
      }
      if (!take_operator(",")) break;
    }
    expect_operator(":");
    NodePtr body = expression();
    NodePtr n = node(NodeKind::Lambda, begin);
    n->children.push_back(std::move(body));
    return n;
  }

  const Token& plain_name() {
    if (peek().kind != TokenKind::Name || is_keyword(peek().text)) unexpected();
    return take();
  }

  // A run of and / or, kept flat: the evaluator refuses it whole, so its inner grouping does not
  // matter.
  NodePtr logical() {
    const size_t begin = peek().begin;
    NodePtr first = not_test();
    if (!at_word("and") && !at_word("or")) return first;
    NodePtr n = std::make_unique<Node>();
    n->children.push_back(std::move(first));
    while (at_word("and") || at_word("or")) {
      n->ops.push_back(take().text == "and" ? Operator::And : Operator::Or);
      n->children.push_back(not_test());
    }
    return finish(std::move(n), NodeKind::BoolOp, begin);
  }

  // Leading nots are collected in a loop, as one refused node over the whole operand.
  NodePtr not_test() {
    const size_t begin = peek().begin;
    bool negated = false;
    while (at_word("not")) {
      take();
      negated = true;
    }
    NodePtr operand = comparison();
    if (!negated) return operand;
    NodePtr n = std::make_unique<Node>();
    n->children.push_back(std::move(operand));
    return finish(std::move(n), NodeKind::Not, begin);
  }

  // The comparison operator at the current token, consumed; false when there is none.
  [[gnu::noinline]] bool take_comparison(Operator& op) {
    for (const auto& c : COMPARISONS) {
      if (at_operator(c.symbol)) {
        take();
        op = c.op;
        return true;
      }
    }
    if (at_word("in")) {
      take();
      op = Operator::In;
      return true;
    }
    if (at_word("not") && at_word("in", 1)) {
      take();
      take();
      op = Operator::NotIn;
      return true;
    }
    if (at_word("is")) {
      take();
      op = Operator::Is;
      if (at_word("not")) {
        take();
        op = Operator::IsNot;
      }
      return true;
    }
    return false;
  }

  // Chained comparisons stay in one node: "a < b <= c" gives a Compare with children a, b, c and
  // ops Less, LessEqual.
  NodePtr comparison() {
    const size_t begin = peek().begin;
    NodePtr first = binary(1);
    Operator op;
    if (!take_comparison(op)) return first;
    NodePtr n = std::make_unique<Node>();
    n->children.push_back(std::move(first));
    do {
      n->ops.push_back(op);
      n->children.push_back(binary(1));
    } while (take_comparison(op));
    return finish(std::move(n), NodeKind::Compare, begin);
  }

  // The strength (1 = loosest) of the binary operator at the current token, or 0.
  [[gnu::noinline]] size_t operator_strength(Operator& op) const {
    const Token& t = peek();
    if (t.kind != TokenKind::Operator) return 0;
    for (size_t level = 0; level < BINARY_LEVELS.size(); ++level) {
      for (const auto& candidate : BINARY_LEVELS[level]) {
        if (t.text == candidate.symbol) {
          op = candidate.op;
          return level + 1;
        }
      }
    }
    return 0;
  }

  // The binary operators of strength `weakest` and above, by precedence climbing.
  NodePtr binary(size_t weakest) {
    const size_t begin = peek().begin;
    return climb(factor(), weakest, begin);
  }

  // A run of one strength is kept flat (a + b - c is one node), so a long line of operators never
  // turns into a deep tree; the recursion goes at most one call per strength deep.
  NodePtr climb(NodePtr left, size_t weakest, size_t begin) {
    Operator op;
    for (size_t strength = operator_strength(op); strength > 0 && strength >= weakest;
         strength = operator_strength(op)) {
      NodePtr run = std::make_unique<Node>();
      run->children.push_back(std::move(left));
      while (operator_strength(op) == strength) {
        take();
        run->ops.push_back(op);
        const size_t operand_begin = peek().begin;
        NodePtr right = factor();
        Operator next;
        // Passing strength + 1 makes the inner climb stop at the next operator of this strength,
        // so that operator is added to this flat run.
        if (operator_strength(next) > strength) {
          right = climb(std::move(right), strength + 1, operand_begin);
        }
        run->children.push_back(std::move(right));
      }
      // begin is the start of the whole left operand, so each wider run's span covers the runs
      // nested inside it.
      left = finish(std::move(run), NodeKind::BinOp, begin);
    }
    return left;
  }

  // Prefix signs, collected in a loop: a run of them costs no nesting.
  NodePtr factor() {
    NodePtr signs = prefix_signs();
    NodePtr operand = power();
    if (!signs) return operand;
    signs->children.push_back(std::move(operand));
    // The span end is set again here because prefix_signs created the node before its operand was
    // read.
    signs->end = last_end_;
    return signs;
  }

  // The signs before an operand as a node still without its operand; null when there are none.
  // Kept out of line (as are the other leaves) so that the frames of the recursive path stay
  // small and deep nesting needs little stack.
  [[gnu::noinline]] NodePtr prefix_signs() {
    if (!at_operator("+") && !at_operator("-") && !at_operator("~")) return nullptr;
    NodePtr n = node(NodeKind::UnaryOp, peek().begin);
    while (at_operator("+") || at_operator("-") || at_operator("~")) {
      const Token& t = take();
      n->ops.push_back(t.text == "+"   ? Operator::Plus
                       : t.text == "-" ? Operator::Minus
                                       : Operator::Invert);
      n->op_begin.push_back(t.begin);
    }
    return n;
  }

  // The exponent is parsed through factor, which allows "2 ** -1" and makes "a ** b ** c" nest to
  // the right. Each "**" costs one Nesting level.
  NodePtr power() {
    const size_t begin = peek().begin;
    NodePtr base = primary();
    if (!take_operator("**")) return base;
    Nesting level(depth_);
    NodePtr exponent = factor();
    return pair(NodeKind::Power, begin, std::move(base), std::move(exponent));
  }

  [[gnu::noinline]] NodePtr pair(NodeKind kind, size_t begin, NodePtr first, NodePtr second) {
    NodePtr n = std::make_unique<Node>();
    n->children.push_back(std::move(first));
    n->children.push_back(std::move(second));
    return finish(std::move(n), kind, begin);
  }

  // Calls, subscripts and attributes chain left to right, as in f(x)[0].y. Each one wraps the
  // previous node and shares its begin, so every span starts at the atom.
  NodePtr primary() {
    const size_t begin = peek().begin;
    NodePtr n = atom();
    while (true) {
      if (take_operator("(")) {
        n = call(std::move(n), begin);
      } else if (take_operator("[")) {
        n = subscript(std::move(n), begin);
      } else if (take_operator(".")) {
        n = attribute(std::move(n), begin);
      } else {
        return n;
      }
    }
  }

  // The attribute name is checked to be a plain name but is not stored. The node keeps only its
  // target.
  [[gnu::noinline]] NodePtr attribute(NodePtr target, size_t begin) {
    plain_name();
    NodePtr n = std::make_unique<Node>();
    n->children.push_back(std::move(target));
    return finish(std::move(n), NodeKind::Attribute, begin);
  }

  // Keyword arguments are parsed and then dropped, and a positional argument after one is refused.
  // Starred arguments become Starred children after the callee.
  [[gnu::noinline]] NodePtr call(NodePtr callee, size_t begin) {
    NodePtr n = std::make_unique<Node>();
    n->children.push_back(std::move(callee));
    bool after_keyword = false;
    while (!at_operator(")")) {
      if (at_operator("*") || at_operator("**")) {
        n->children.push_back(starred());
      } else if (peek().kind == TokenKind::Name && at_operator("=", 1)) {
        plain_name();
        take();
        expression();  // keyword arguments are checked for syntax, then dropped
        after_keyword = true;
      } else {
        if (after_keyword) syntax_error("positional argument follows keyword argument");
        n->children.push_back(expression());
      }
      if (!take_operator(",")) break;
    }
    expect_operator(")");
    return finish(std::move(n), NodeKind::Call, begin);
  }

  [[gnu::noinline]] NodePtr starred() {
    const size_t begin = take().begin;
    NodePtr operand = expression();
    NodePtr n = node(NodeKind::Starred, begin);
    n->children.push_back(std::move(operand));
    return n;
  }

  // Slice bounds and steps are parsed and then dropped. Only an expression standing before any
  // colon becomes a child, and "x[]" is refused outright.
  [[gnu::noinline]] NodePtr subscript(NodePtr target, size_t begin) {
    NodePtr n = std::make_unique<Node>();
    n->children.push_back(std::move(target));
    if (at_operator("]")) unexpected();
    do {
      if (at_operator("]")) break;
      if (!at_operator(":")) n->children.push_back(expression());
      if (take_operator(":")) {
        if (!at_operator("]") && !at_operator(",") && !at_operator(":")) expression();
        if (take_operator(":") && !at_operator("]") && !at_operator(",")) expression();
      }
    } while (take_operator(","));
    expect_operator("]");
    return finish(std::move(n), NodeKind::Subscript, begin);
  }

  NodePtr element() { return at_operator("*") ? starred() : expression(); }

  // Elements up to the closing bracket, separated by commas, a trailing comma allowed.
  [[gnu::noinline]] void elements(Node& target, std::string_view closing) {
    while (!at_operator(closing)) {
      target.children.push_back(element());
      if (!take_operator(",")) break;
    }
    expect_operator(closing);
  }

  [[gnu::noinline]] NodePtr atom() {
    const size_t begin = peek().begin;
    if (take_operator("(")) return parenthesised(begin);
    if (take_operator("[")) {
      NodePtr n = std::make_unique<Node>();
      elements(*n, "]");
      return finish(std::move(n), NodeKind::List, begin);
    }
    if (take_operator("{")) return braces(begin);
    return leaf();
  }

  // A number, a text (adjacent texts joined), a boolean or a name.
  [[gnu::noinline]] NodePtr leaf() {
    const Token& t = peek();
    const size_t begin = t.begin;
    NodePtr n = std::make_unique<Node>();
    if (t.kind == TokenKind::Number) {
      n->literal = take().number;
    } else if (t.kind == TokenKind::Text) {
      std::string joined;
      while (peek().kind == TokenKind::Text) joined += take().text;
      n->literal = std::move(joined);
    } else if (t.kind == TokenKind::Name && (t.text == "True" || t.text == "False")) {
      n->literal = take().text == "True";
    } else {
      n->name = plain_name().text;
      return finish(std::move(n), NodeKind::Name, begin);
    }
    return finish(std::move(n), NodeKind::Literal, begin);
  }

  // "(x)" returns x itself, with no node and its own span. "()" is an empty Tuple and "(x,)" a
  // one-item Tuple. "(*x)" fails at the comma check, while "(*x,)" is accepted.
  [[gnu::noinline]] NodePtr parenthesised(size_t begin) {
    NodePtr n = std::make_unique<Node>();
    if (!at_operator(")")) {
      n->children.push_back(element());
      if (at_operator(")") && n->children[0]->kind != NodeKind::Starred) {
        take();
        return std::move(n->children[0]);
      }
      expect_operator(",");
      elements(*n, ")");
    } else {
      take();
    }
    return finish(std::move(n), NodeKind::Tuple, begin);
  }

  // The first element decides the kind. "{}" is an empty Dict, "{1}" a Set and "{1: 2}" a Dict. A
  // Dict holds keys and values as alternating children, and "**m" is a single Starred child with
  // no value.
  [[gnu::noinline]] NodePtr braces(size_t begin) {
    NodePtr n = std::make_unique<Node>();
    n->kind = NodeKind::Dict;
    if (!at_operator("}")) {
      const bool dictionary = at_operator("**") || !at_operator("*");
      NodePtr first = at_operator("**") ? starred() : element();
      if (dictionary && first->kind != NodeKind::Starred && !at_operator(":")) {
        n->kind = NodeKind::Set;
      }
      n->children.push_back(std::move(first));
      if (n->kind == NodeKind::Dict && n->children[0]->kind != NodeKind::Starred) {
        expect_operator(":");
        n->children.push_back(expression());
      }
      while (take_operator(",") && !at_operator("}")) {
        if (n->kind == NodeKind::Set) {
          n->children.push_back(element());
        } else if (at_operator("**")) {
          n->children.push_back(starred());
        } else {
          n->children.push_back(expression());
          expect_operator(":");
          n->children.push_back(expression());
        }
      }
    }
    expect_operator("}");
    // The span is set directly because the kind was chosen before the contents were parsed.
    n->begin = begin;
    n->end = last_end_;
    return n;
  }

  std::vector<Token> tokens_;
  size_t position_ = 0;
  size_t last_end_ = 0;
  size_t depth_ = 0;
};

}  // namespace

// Each call builds a fresh Parser, so no token position or depth carries over between texts.
NodePtr parse_expression(std::string_view text) {
  return Parser(text).parse();
}

// The node must come from parsing this same text, or its span would not index into it. For
// example, a BinOp spanning " a + b " is trimmed and shown as "BinOp(a + b)".
std::string describe(const Node& node, std::string_view text) {
  const std::string_view source = json::trim(text.substr(node.begin, node.end - node.begin));
  std::string shown = json::cut_text(source, MAX_DESCRIBED_CHARS);
  if (shown.size() < source.size()) shown += "...";
  return std::string(kind_label(node.kind)) + "(" + shown + ")";
}

}  // namespace indicators
