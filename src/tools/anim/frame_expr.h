// The arithmetic kessa-anim computes a frame's values with: numbers, the
// names t, frame, frames, pi and e, + - * / % ^, parentheses and a fixed set
// of mathematical functions. The text is parsed once into a FrameExpr and
// evaluated for every frame; nothing in it can name a file, a program or any
// code, so the evaluator is safe on whatever text it is given.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

// A parse error, with the message to print after "NAME=EXPR: ".
class FrameExprError : public std::runtime_error {
public:
    explicit FrameExprError(const std::string& message) : std::runtime_error(message) {}
};

// What the names of an expression stand for in one frame.
struct FrameVars {
    double t = 0;       // frame / frames
    double frame = 0;   // 0, 1, ..., frames - 1
    double frames = 1;  // the frame count
};

enum class FrameOp {
    number,
    var_t,
    var_frame,
    var_frames,
    neg,
    add,
    sub,
    mul,
    div,
    mod,
    pow,
    call,
};

// A node: an operation on nodes before it in FrameExpr::nodes.
struct FrameNode {
    FrameOp op;
    double number = 0;         // for number
    int a = -1, b = -1, c = -1;  // operand nodes; c only for a call of three
    int function = -1;         // index into the function table, for call
};

struct FrameExpr {
    std::vector<FrameNode> nodes;  // the root is the last one
};

// Parses text; throws FrameExprError naming what is wrong and where.
FrameExpr frame_expr_parse(const std::string& text);

// The value of the expression in one frame: an IEEE result, which may be
// infinite or not a number (the caller decides what it accepts).
double frame_expr_eval(const FrameExpr& expr, const FrameVars& vars);

// The functions an expression may call, for messages and documentation.
std::vector<std::string> frame_expr_function_names();
