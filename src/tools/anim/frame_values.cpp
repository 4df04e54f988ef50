/*
 * Turns NAME=EXPR arguments into the small scene text for one frame. An argument is parsed once,
 * its expression is evaluated anew for each frame, and the results are printed ahead of the
 * include. Values and assignments are matched by position, so both steps need the same list in the
 * same order.
 */
#include "tools/anim/frame_values.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "language/lexer.h"
#include "scene_limits.h"
#include "tools/anim/anim_error.h"

namespace {

// Plain ASCII ranges, so the locale has no say and bytes above 0x7f are refused.
bool is_word_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_word_char(char c) { return is_word_start(c) || (c >= '0' && c <= '9'); }

void check_name(const std::string& name, const std::string& arg) {
    if (name.empty()) throw AnimError(arg + ": a name is missing before the =");
    bool word = is_word_start(name[0]);
    for (char c : name) word = word && is_word_char(c);
    if (!word)
        throw AnimError(arg + ": " + name +
                        " is not a name kessa reads (a letter or _, then letters, digits and _)");
    for (const char* keyword : keyword_names)
        if (name == keyword) throw AnimError(arg + ": " + name + " is a keyword of the scene language");
    // kessa would keep only the first max_name_length characters, and the
    // scene's use of the whole name would then not find it.
    if (name.size() > max_name_length)
        throw AnimError(arg + ": " + name + " is longer than " + std::to_string(max_name_length) +
                        " characters");
}

}  // namespace

Assignment parse_assignment(const std::string& arg) {
    // The first = splits: "a=b=c" gives the name "a" and leaves "b=c" to the expression parser.
    size_t eq = arg.find('=');
    if (eq == std::string::npos) throw AnimError(arg + ": expected NAME=EXPR");
    Assignment a;
    a.name = arg.substr(0, eq);
    a.text = arg.substr(eq + 1);
    check_name(a.name, arg);
    try {
        a.expr = frame_expr_parse(a.text);
    } catch (const FrameExprError& e) {
        throw AnimError(arg + ": " + e.what());
    }
    return a;
}

std::vector<double> frame_values(const std::vector<Assignment>& assignments, int k, int frames) {
    FrameVars vars;
    vars.frame = k;
    vars.frames = frames;
    // The cast prevents integer division: frame 1 of 4 gives 0.25, where 1 / 4 would give 0. With
    // k from 0 to frames - 1, t stays below 1.
    vars.t = static_cast<double>(k) / frames;
    std::vector<double> values;
    for (const Assignment& a : assignments) {
        double v = frame_expr_eval(a.expr, vars);
        // Caught here because number_text would write such a value as a word like "inf" or "nan".
        if (!std::isfinite(v))
            throw AnimError(a.name + "=" + a.text + " is " + (std::isnan(v) ? "not a number" : "infinite") +
                            " at frame " + std::to_string(k) + " (t = " + number_text(vars.t) + ")");
        values.push_back(v);
    }
    return values;
}

std::string number_text(double value) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    (void)ec;  // 64 characters hold any double
    // to_chars writes no closing zero, so the string is built from the range.
    return std::string(buf, end);
}

// With x=t*2, frame 1 of 4 gives a comment line, "set_value x 0.5" and then the include; the
// values come first so that the scene finds them defined.
std::string frame_wrapper(const std::vector<Assignment>& assignments, const std::vector<double>& values,
                          int k, int frames, const std::string& scene_name) {
    std::string text = "; frame " + std::to_string(k) + " of " + std::to_string(frames) + ", t = " +
                       number_text(static_cast<double>(k) / frames) + "\n";
    for (size_t i = 0; i < assignments.size(); ++i)
        text += "set_value " + assignments[i].name + " " + number_text(values[i]) + "\n";
    text += "include \"" + scene_name + "\"\n";
    return text;
}
