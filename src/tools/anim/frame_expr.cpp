/*
 * Turns the text of an arithmetic expression into a flat list of nodes and computes its value for
 * given frame variables. The parser descends by precedence, from sums through products, signs and
 * powers to single values, and each parsing step returns the index of the node that holds its
 * result. A node is added after its operands, so the list is in evaluation order and its last node
 * is the whole expression. frame_expr_eval relies on that order to work in one forward pass, and
 * can be run again with other variables without parsing anew. Errors in the text end the parse
 * with a FrameExprError.
 */
#include "tools/anim/frame_expr.h"

#include <charconv>
#include <cmath>
#include <numbers>

namespace {

// The deepest nesting of parentheses, signs and powers a text may hold; the
// parser recurses once per level.
constexpr int max_nesting = 200;

// A call node stores its function's position in the table below, not its name, so parser and
// evaluator must use the same table.
struct Function {
    const char* name;
    int arity;
    double (*fn)(double, double, double);
};

// The lower bound is tested first, so with crossed bounds clamp(1, 5, 2) gives 5 while clamp(6, 5,
// 2) gives 2. A not-a-number x fails both tests and comes back unchanged.
double clamp_of(double x, double lo, double hi) { return x < lo ? lo : (x > hi ? hi : x); }

// Each entry takes three arguments and uses the first arity of them, so one
// table holds every function.
const Function functions[] = {
    {"abs", 1, [](double x, double, double) { return std::fabs(x); }},
    {"sqrt", 1, [](double x, double, double) { return std::sqrt(x); }},
    {"cbrt", 1, [](double x, double, double) { return std::cbrt(x); }},
    {"exp", 1, [](double x, double, double) { return std::exp(x); }},
    {"log", 1, [](double x, double, double) { return std::log(x); }},
    {"log2", 1, [](double x, double, double) { return std::log2(x); }},
    {"log10", 1, [](double x, double, double) { return std::log10(x); }},
    {"sin", 1, [](double x, double, double) { return std::sin(x); }},
    {"cos", 1, [](double x, double, double) { return std::cos(x); }},
    {"tan", 1, [](double x, double, double) { return std::tan(x); }},
    {"asin", 1, [](double x, double, double) { return std::asin(x); }},
    {"acos", 1, [](double x, double, double) { return std::acos(x); }},
    {"atan", 1, [](double x, double, double) { return std::atan(x); }},
    {"sinh", 1, [](double x, double, double) { return std::sinh(x); }},
    {"cosh", 1, [](double x, double, double) { return std::cosh(x); }},
    {"tanh", 1, [](double x, double, double) { return std::tanh(x); }},
    {"floor", 1, [](double x, double, double) { return std::floor(x); }},
    {"ceil", 1, [](double x, double, double) { return std::ceil(x); }},
    {"round", 1, [](double x, double, double) { return std::round(x); }},
    {"trunc", 1, [](double x, double, double) { return std::trunc(x); }},
    {"atan2", 2, [](double y, double x, double) { return std::atan2(y, x); }},
    {"pow", 2, [](double x, double y, double) { return std::pow(x, y); }},
    {"hypot", 2, [](double x, double y, double) { return std::hypot(x, y); }},
    {"min", 2, [](double x, double y, double) { return std::fmin(x, y); }},
    {"max", 2, [](double x, double y, double) { return std::fmax(x, y); }},
    {"mod", 2, [](double x, double y, double) { return std::fmod(x, y); }},
    {"clamp", 3, clamp_of},
    {"lerp", 3, [](double a, double b, double t) { return a + (b - a) * t; }},
};
constexpr int function_count = sizeof functions / sizeof functions[0];

// Plain ASCII ranges keep the grammar independent of the locale, and a negative char is simply no
// letter.
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads one text once: parse moves the node list out at the end. Blanks are skipped before a token
// is looked at, so pos_ stands on the offending character when a message is made.
class Parser {
public:
    explicit Parser(const std::string& text) : text_(text) {}

    FrameExpr parse() {
        skip_blanks();
        if (pos_ == text_.size()) fail("the expression is empty");
        parse_sum();
        skip_blanks();
        // parse_sum stops at the first thing it cannot continue with, so leftovers show up here:
        // "2 3" fails at character 3, and "2pi" at character 2, as there is no implied
        // multiplication.
        if (pos_ != text_.size()) fail(describe_here() + " not expected");
        // The move is spelled out because a member, unlike a local variable, is not moved by a
        // plain return.
        return std::move(expr_);
    }

private:
    // Held by reference, so the text must outlive the parser.
    const std::string& text_;
    size_t pos_ = 0;
    int depth_ = 0;
    FrameExpr expr_;

    [[noreturn]] void fail(const std::string& message) const { throw FrameExprError(message); }

    // "character 5 (+)" or "the end", for messages; characters count from 1.
    std::string describe_here() const {
        if (pos_ >= text_.size()) return "the end";
        return "\"" + std::string(1, text_[pos_]) + "\" at character " + std::to_string(pos_ + 1);
    }

    void skip_blanks() {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
    }

    // Consumes c if it is the next character after blanks. When it is not, the blanks stay
    // skipped, which is harmless between tokens.
    bool take(char c) {
        skip_blanks();
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    int add(FrameNode node) {
        expr_.nodes.push_back(node);
        return static_cast<int>(expr_.nodes.size()) - 1;
    }

    int binary(FrameOp op, int a, int b) {
        FrameNode n{op};
        n.a = a;
        n.b = b;
        return add(n);
    }

    // Counts one level of nesting for as long as it lives.
    struct Level {
        Parser& p;
        explicit Level(Parser& parser) : p(parser) {
            // If this throws, the destructor does not run and depth_ stays one too high. That does
            // no harm, as the exception ends the whole parse.
            if (++p.depth_ > max_nesting)
                p.fail("nested more than " + std::to_string(max_nesting) + " levels deep");
        }
        ~Level() { --p.depth_; }
    };

    // sum -> product { ( + | - ) product }
    int parse_sum() {
        // The loop makes equal operators group to the left: 8-3-2 becomes sub(sub(8, 3), 2), which
        // is 3. A long chain therefore adds no depth.
        int left = parse_product();
        for (;;) {
            if (take('+')) left = binary(FrameOp::add, left, parse_product());
            else if (take('-')) left = binary(FrameOp::sub, left, parse_product());
            else return left;
        }
    }

    // product -> signed { ( * | / | % ) signed }
    int parse_product() {
        int left = parse_signed();
        for (;;) {
            skip_blanks();
            // "**" is the power, read by parse_power.
            if (pos_ + 1 < text_.size() && text_[pos_] == '*' && text_[pos_ + 1] == '*') return left;
            if (take('*')) left = binary(FrameOp::mul, left, parse_signed());
            else if (take('/')) left = binary(FrameOp::div, left, parse_signed());
            else if (take('%')) left = binary(FrameOp::mod, left, parse_signed());
            else return left;
        }
    }

    // signed -> ( - | + ) signed | power. A sign binds less tightly than a
    // power, so -2^2 is -4, as written in mathematics.
    int parse_signed() {
        // The one place where nesting is counted. Parentheses, call arguments, repeated signs and
        // exponents all recurse through here, so this bounds the stack for each of them; the 1 in
        // ((1)) is read at level 3.
        Level level(*this);
        if (take('-')) {
            FrameNode n{FrameOp::neg};
            n.a = parse_signed();
            return add(n);
        }
        // A plus sign changes nothing and gets no node.
        if (take('+')) return parse_signed();
        return parse_power();
    }

    // power -> primary [ ( ^ | ** ) signed ], to the right: 2^3^2 is 2^9.
    int parse_power() {
        int base = parse_primary();
        skip_blanks();
        // The exponent is read as a signed value, which allows 2^-1 and also makes powers group to
        // the right, since parse_signed comes back to parse_power for the rest of the chain.
        if (take('^')) return binary(FrameOp::pow, base, parse_signed());
        if (pos_ + 1 < text_.size() && text_[pos_] == '*' && text_[pos_ + 1] == '*') {
            pos_ += 2;
            return binary(FrameOp::pow, base, parse_signed());
        }
        return base;
    }

    // primary -> number | name | function ( sum { , sum } ) | ( sum )
    int parse_primary() {
        skip_blanks();
        if (pos_ < text_.size() && (is_digit(text_[pos_]) || text_[pos_] == '.')) return parse_number();
        if (pos_ < text_.size() && is_letter(text_[pos_])) return parse_name();
        if (take('(')) {
            // Parentheses add no node: the order of the nodes already expresses the grouping.
            int inner = parse_sum();
            if (!take(')')) fail("expected ) at " + describe_here());
            return inner;
        }
        fail("expected a number, a name or ( at " + describe_here());
    }

    // number -> digits [ . digits ] [ ( e | E ) [ + | - ] digits ], or one
    // starting with the point.
    int parse_number() {
        // The extent of the number is found first and pos_ moves only once the conversion has
        // succeeded, so a message made before that points at the number's start.
        const size_t start = pos_;
        size_t end = pos_;
        while (end < text_.size() && is_digit(text_[end])) ++end;
        if (end < text_.size() && text_[end] == '.') {
            ++end;
            while (end < text_.size() && is_digit(text_[end])) ++end;
        }
        // A point needs a digit on at least one side: "5." and ".5" are numbers, "." alone is not.
        if (end == start + 1 && text_[start] == '.') fail("expected a number at " + describe_here());
        if (end < text_.size() && (text_[end] == 'e' || text_[end] == 'E')) {
            size_t exp = end + 1;
            if (exp < text_.size() && (text_[exp] == '+' || text_[exp] == '-')) ++exp;
            // The exponent is taken only if a digit follows. In "2e" the number is just 2, and
            // parse then reports the "e" at character 2.
            if (exp < text_.size() && is_digit(text_[exp])) {
                while (exp < text_.size() && is_digit(text_[exp])) ++exp;
                end = exp;
            }
        }
        double value = 0;
        // from_chars reads as the C locale does, whatever the environment says.
        auto [ptr, ec] = std::from_chars(text_.data() + start, text_.data() + end, value);
        // Reached by a number such as 1e999, which no double can hold.
        if (ec == std::errc::result_out_of_range)
            fail("the number " + text_.substr(start, end - start) + " is out of range");
        // The second test insists that from_chars used the whole scanned range, so that no
        // character is dropped unnoticed.
        if (ec != std::errc() || ptr != text_.data() + end)
            fail("expected a number at " + describe_here());
        pos_ = end;
        FrameNode n{FrameOp::number};
        n.number = value;
        return add(n);
    }

    // Digits may follow the first letter, so log2 and atan2 are read as whole names. What comes
    // next decides the meaning: with a ( it is a call, even for t, which then fails as an unknown
    // function.
    int parse_name() {
        const size_t start = pos_;
        while (pos_ < text_.size() && (is_letter(text_[pos_]) || is_digit(text_[pos_]))) ++pos_;
        const std::string name = text_.substr(start, pos_ - start);
        skip_blanks();
        if (pos_ < text_.size() && text_[pos_] == '(') return parse_call(name);
        // pi and e become ordinary number nodes here, so only t, frame and frames are looked up at
        // evaluation.
        FrameNode n{FrameOp::number};
        if (name == "t") n.op = FrameOp::var_t;
        else if (name == "frame") n.op = FrameOp::var_frame;
        else if (name == "frames") n.op = FrameOp::var_frames;
        else if (name == "pi") n.number = std::numbers::pi;
        else if (name == "e") n.number = std::numbers::e;
        else {
            for (const Function& f : functions)
                if (name == f.name) fail(name + " is a function: write " + name + " ( ... )");
            fail("unknown name " + name + " (the names are t, frame, frames, pi and e)");
        }
        return add(n);
    }

    int parse_call(const std::string& name) {
        int index = -1;
        for (int i = 0; i < function_count; ++i)
            if (name == functions[i].name) index = i;
        if (index < 0) fail("unknown function " + name);
        // parse_name has already seen this parenthesis, so the result needs no check.
        take('(');
        // At least one argument is read, so "min()" fails at its closing parenthesis rather than
        // with a count of 0.
        std::vector<int> args{parse_sum()};
        while (take(',')) args.push_back(parse_sum());
        if (!take(')')) fail("expected , or ) at " + describe_here());
        const int arity = functions[index].arity;
        // Counted only after the closing parenthesis, so the message can give the full number:
        // "min(1, 2, 3)" reports that min takes 2 arguments, not 3.
        if (static_cast<int>(args.size()) != arity)
            fail(name + " takes " + std::to_string(arity) +
                 (arity == 1 ? " argument, not " : " arguments, not ") + std::to_string(args.size()));
        FrameNode n{FrameOp::call};
        n.function = index;
        n.a = args[0];
        if (arity > 1) n.b = args[1];
        if (arity > 2) n.c = args[2];
        return add(n);
    }
};

}  // namespace

FrameExpr frame_expr_parse(const std::string& text) { return Parser(text).parse(); }

// expr must hold at least one node, as one from frame_expr_parse does. Nothing is checked for
// range here: 1/0 gives infinity and sqrt(-1) not-a-number, and both reach the caller.
double frame_expr_eval(const FrameExpr& expr, const FrameVars& vars) {
    // Operands come before the nodes that use them, so one pass in order
    // finds every value without recursion.
    std::vector<double> value(expr.nodes.size());
    // For 1+2*3 the nodes are 1, 2, 3, mul(1, 2) and add(0, 3), the operands being indices; the
    // values run 1, 2, 3, 6, 7.
    for (size_t i = 0; i < expr.nodes.size(); ++i) {
        const FrameNode& n = expr.nodes[i];
        // A negative index means the node has no such operand. It then reads as 0, which an
        // operation of fewer operands ignores.
        const double a = n.a >= 0 ? value[n.a] : 0;
        const double b = n.b >= 0 ? value[n.b] : 0;
        const double c = n.c >= 0 ? value[n.c] : 0;
        double v = 0;
        switch (n.op) {
        case FrameOp::number: v = n.number; break;
        case FrameOp::var_t: v = vars.t; break;
        case FrameOp::var_frame: v = vars.frame; break;
        case FrameOp::var_frames: v = vars.frames; break;
        case FrameOp::neg: v = -a; break;
        case FrameOp::add: v = a + b; break;
        case FrameOp::sub: v = a - b; break;
        case FrameOp::mul: v = a * b; break;
        case FrameOp::div: v = a / b; break;
        // The result takes the sign of the left operand: -7 % 3 is -1, not 2.
        case FrameOp::mod: v = std::fmod(a, b); break;
        case FrameOp::pow: v = std::pow(a, b); break;
        case FrameOp::call: v = functions[n.function].fn(a, b, c); break;
        }
        value[i] = v;
    }
    // The root is the last node, because each operation is added after everything below it.
    return value.back();
}

// The names come in table order, so a function added to the table appears here without further
// change.
std::vector<std::string> frame_expr_function_names() {
    std::vector<std::string> names;
    for (const Function& f : functions) names.push_back(f.name);
    return names;
}
