#include "indicators/expression_parser.hpp"

#include <algorithm>
#include <array>

#include "host/user_error.hpp"
#include "indicators/expression_tokenizer.hpp"
#include "json/fields.hpp"
#include "json/number_format.hpp"

namespace indicators {

namespace {

constexpr size_t MAX_DESCRIBED_CHARS = 100;

// Words that can never be names.
constexpr std::string_view KEYWORDS[] = {
    "and",    "as",   "assert", "async",  "await",  "break",   "class",    "continue",
    "def",    "del",  "elif",   "else",   "except", "finally", "for",      "from",
    "global", "if",   "import", "in",     "is",     "lambda",  "nonlocal", "not",
    "or",     "pass", "raise",  "return", "try",    "while",   "with",     "yield"};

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

constexpr LevelOperator COMPARISONS[] = {{"<", Operator::Less},    {"<=", Operator::LessEqual},
                                         {">", Operator::Greater}, {">=", Operator::GreaterEqual},
                                         {"==", Operator::Equal},  {"!=", Operator::NotEqual}};

bool is_keyword(std::string_view word) {
  return std::find(std::begin(KEYWORDS), std::end(KEYWORDS), word) != std::end(KEYWORDS);
}

const char* kind_label(NodeKind kind) {
  static constexpr const char* LABELS[] = {"Constant",  "Name",      "UnaryOp", "BinOp",   "BinOp",
                                           "Compare",   "Call",      "BoolOp",  "UnaryOp", "IfExp",
                                           "Attribute", "Subscript", "List",    "Tuple",   "Set",
                                           "Dict",      "Lambda",    "Starred"};
  return LABELS[static_cast<int>(kind)];
}

class Parser {
 public:
  explicit Parser(std::string_view text) : tokens_(tokenize(text)) {}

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

  const Token& peek(size_t ahead = 0) const {
    return tokens_[std::min(position_ + ahead, tokens_.size() - 1)];
  }
  bool at_operator(std::string_view op, size_t ahead = 0) const {
    const Token& t = peek(ahead);
    return t.kind == TokenKind::Operator && t.text == op;
  }
  bool at_word(std::string_view word, size_t ahead = 0) const {
    const Token& t = peek(ahead);
    return t.kind == TokenKind::Name && t.text == word;
  }
  const Token& take() {
    const Token& t = tokens_[position_];
    if (t.kind != TokenKind::End) ++position_;
    last_end_ = t.end;
    return t;
  }
  bool take_operator(std::string_view op) {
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

  [[noreturn]] void unexpected() const {
    const Token& t = peek();
    if (t.kind == TokenKind::End) syntax_error("unexpected end of expression");
    const std::string shown = t.kind == TokenKind::Text ? "text" : "'" + t.text + "'";
    syntax_error("unexpected " + shown + " at character " + json::format_int(int64_t(t.begin) + 1));
  }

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

  NodePtr expression() {
    Nesting level(depth_);
    if (at_word("lambda")) return lambda();
    const size_t begin = peek().begin;
    NodePtr body = or_test();
    if (!at_word("if")) return body;
    take();
    NodePtr condition = or_test();
    expect_word("else");
    NodePtr otherwise = expression();
    NodePtr n = node(NodeKind::IfExp, begin);
    n->children.push_back(std::move(body));
    n->children.push_back(std::move(condition));
    n->children.push_back(std::move(otherwise));
    return n;
  }

  NodePtr lambda() {
    const size_t begin = take().begin;
    while (!at_operator(":")) {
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

  NodePtr boolean_run(std::string_view word, Operator op, NodePtr (Parser::*operand)()) {
    const size_t begin = peek().begin;
    NodePtr first = (this->*operand)();
    if (!at_word(word)) return first;
    NodePtr n = std::make_unique<Node>();
    n->children.push_back(std::move(first));
    while (at_word(word)) {
      take();
      n->ops.push_back(op);
      n->children.push_back((this->*operand)());
    }
    n->kind = NodeKind::BoolOp;
    n->begin = begin;
    n->end = last_end_;
    return n;
  }

  NodePtr or_test() { return boolean_run("or", Operator::Or, &Parser::and_test); }
  NodePtr and_test() { return boolean_run("and", Operator::And, &Parser::not_test); }

  NodePtr not_test() {
    if (!at_word("not")) return comparison();
    Nesting level(depth_);
    const size_t begin = take().begin;
    NodePtr operand = not_test();
    NodePtr n = node(NodeKind::Not, begin);
    n->children.push_back(std::move(operand));
    return n;
  }

  // The comparison operator at the current token, consumed; false when there is none.
  bool take_comparison(Operator& op) {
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

  NodePtr comparison() {
    const size_t begin = peek().begin;
    NodePtr first = binary_level(0);
    Operator op;
    if (!take_comparison(op)) return first;
    NodePtr n = std::make_unique<Node>();
    n->children.push_back(std::move(first));
    do {
      n->ops.push_back(op);
      n->children.push_back(binary_level(0));
    } while (take_comparison(op));
    n->kind = NodeKind::Compare;
    n->begin = begin;
    n->end = last_end_;
    return n;
  }

  bool take_level_operator(size_t level, Operator& op) {
    for (const auto& candidate : BINARY_LEVELS[level]) {
      if (at_operator(candidate.symbol)) {
        take();
        op = candidate.op;
        return true;
      }
    }
    return false;
  }

  // One left-associative level, kept as a flat run so that a long line of operators never turns
  // into a deep tree.
  NodePtr binary_level(size_t level) {
    const size_t begin = peek().begin;
    auto operand = [&] {
      return level + 1 < BINARY_LEVELS.size() ? binary_level(level + 1) : factor();
    };
    NodePtr first = operand();
    Operator op;
    if (!take_level_operator(level, op)) return first;
    NodePtr n = std::make_unique<Node>();
    n->children.push_back(std::move(first));
    do {
      n->ops.push_back(op);
      n->children.push_back(operand());
    } while (take_level_operator(level, op));
    n->kind = NodeKind::BinOp;
    n->begin = begin;
    n->end = last_end_;
    return n;
  }

  // Prefix signs, collected in a loop: a run of them costs no nesting.
  NodePtr factor() {
    const size_t begin = peek().begin;
    std::vector<Operator> ops;
    std::vector<size_t> positions;
    while (at_operator("+") || at_operator("-") || at_operator("~")) {
      const Token& t = take();
      ops.push_back(t.text == "+"   ? Operator::Plus
                    : t.text == "-" ? Operator::Minus
                                    : Operator::Invert);
      positions.push_back(t.begin);
    }
    NodePtr operand = power();
    if (ops.empty()) return operand;
    NodePtr n = node(NodeKind::UnaryOp, begin);
    n->ops = std::move(ops);
    n->op_begin = std::move(positions);
    n->children.push_back(std::move(operand));
    return n;
  }

  NodePtr power() {
    const size_t begin = peek().begin;
    NodePtr base = primary();
    if (!take_operator("**")) return base;
    Nesting level(depth_);
    NodePtr exponent = factor();
    NodePtr n = node(NodeKind::Power, begin);
    n->children.push_back(std::move(base));
    n->children.push_back(std::move(exponent));
    return n;
  }

  NodePtr primary() {
    const size_t begin = peek().begin;
    NodePtr n = atom();
    while (true) {
      if (take_operator("(")) {
        n = call(std::move(n), begin);
      } else if (take_operator("[")) {
        NodePtr sub = std::make_unique<Node>();
        sub->children.push_back(std::move(n));
        subscript(*sub);
        sub->kind = NodeKind::Subscript;
        sub->begin = begin;
        sub->end = last_end_;
        n = std::move(sub);
      } else if (take_operator(".")) {
        plain_name();
        NodePtr attribute = node(NodeKind::Attribute, begin);
        attribute->children.push_back(std::move(n));
        n = std::move(attribute);
      } else {
        return n;
      }
    }
  }

  NodePtr call(NodePtr callee, size_t begin) {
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
    n->kind = NodeKind::Call;
    n->begin = begin;
    n->end = last_end_;
    return n;
  }

  NodePtr starred() {
    const size_t begin = take().begin;
    NodePtr operand = expression();
    NodePtr n = node(NodeKind::Starred, begin);
    n->children.push_back(std::move(operand));
    return n;
  }

  void subscript(Node& target) {
    if (at_operator("]")) unexpected();
    do {
      if (at_operator("]")) break;
      if (!at_operator(":")) target.children.push_back(expression());
      if (take_operator(":")) {
        if (!at_operator("]") && !at_operator(",") && !at_operator(":")) expression();
        if (take_operator(":") && !at_operator("]") && !at_operator(",")) expression();
      }
    } while (take_operator(","));
    expect_operator("]");
  }

  NodePtr element() { return at_operator("*") ? starred() : expression(); }

  // Elements up to the closing bracket, separated by commas, a trailing comma allowed.
  void elements(Node& target, std::string_view closing) {
    while (!at_operator(closing)) {
      target.children.push_back(element());
      if (!take_operator(",")) break;
    }
    expect_operator(closing);
  }

  NodePtr atom() {
    const Token& t = peek();
    const size_t begin = t.begin;
    if (t.kind == TokenKind::Number) {
      take();
      NodePtr n = node(NodeKind::Literal, begin);
      n->literal = t.number;
      return n;
    }
    if (t.kind == TokenKind::Text) {
      std::string joined;
      while (peek().kind == TokenKind::Text) joined += take().text;
      NodePtr n = node(NodeKind::Literal, begin);
      n->literal = std::move(joined);
      return n;
    }
    if (t.kind == TokenKind::Name) {
      if (t.text == "True" || t.text == "False") {
        take();
        NodePtr n = node(NodeKind::Literal, begin);
        n->literal = t.text == "True";
        return n;
      }
      const Token& name = plain_name();
      NodePtr n = node(NodeKind::Name, begin);
      n->name = name.text;
      return n;
    }
    if (take_operator("(")) return parenthesised(begin);
    if (take_operator("[")) {
      NodePtr n = std::make_unique<Node>();
      elements(*n, "]");
      n->kind = NodeKind::List;
      n->begin = begin;
      n->end = last_end_;
      return n;
    }
    if (take_operator("{")) return braces(begin);
    unexpected();
  }

  NodePtr parenthesised(size_t begin) {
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
    n->kind = NodeKind::Tuple;
    n->begin = begin;
    n->end = last_end_;
    return n;
  }

  NodePtr braces(size_t begin) {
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

NodePtr parse_expression(std::string_view text) {
  return Parser(text).parse();
}

std::string describe(const Node& node, std::string_view text) {
  const std::string_view source = json::trim(text.substr(node.begin, node.end - node.begin));
  std::string shown = json::cut_text(source, MAX_DESCRIBED_CHARS);
  if (shown.size() < source.size()) shown += "...";
  return std::string(kind_label(node.kind)) + "(" + shown + ")";
}

}  // namespace indicators
