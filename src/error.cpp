/*
 * Turns printf-style arguments into one message and throws it as a KessaError, prefixed with the
 * program's name or with the lexer's file name and current line.
 */
#include "error.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "language/lexer.h"

namespace {

// printf into a std::string of whatever length the message needs.
std::string vformat(const char* format, va_list args) {
    va_list again;
    // Measuring the length uses up args, so the second pass needs its own copy.
    va_copy(again, args);
    int length = std::vsnprintf(nullptr, 0, format, args);
    std::string text;
    // An empty message or a formatting error (negative length) gives an empty text.
    if (length > 0) {
        // One extra byte for the terminating NUL, which the assign leaves out.
        std::vector<char> buffer(static_cast<size_t>(length) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, again);
        text.assign(buffer.data(), static_cast<size_t>(length));
    }
    va_end(again);
    return text;
}

}  // namespace

void fatal_error(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string message = vformat(format, args);
    va_end(args);
    throw KessaError(std::string(program_name) + ": " + message);
}

void scene_error(const Lexer& lx, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string message = vformat(format, args);
    va_end(args);
    throw KessaError(lx.name + "(" + std::to_string(lx.line) + "): " + message);
}

std::string dup_string(const char* text) { return std::string(text); }
