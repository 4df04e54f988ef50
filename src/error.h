// Every error ends the program with one line. The reporters format that line
// and throw it as a KessaError; main catches it once, prints it on standard
// error and exits with status 1, so the library stays testable.
#pragma once

#include <stdexcept>
#include <string>

struct Lexer;

// The finished message line, without its newline: "kessa: can't open x.scn"
// or "a.scn(3): expected )".
class KessaError : public std::runtime_error {
public:
    explicit KessaError(const std::string& line) : std::runtime_error(line) {}
};

inline constexpr const char* program_name = "kessa";

[[noreturn]] void fatal_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void scene_error(const Lexer& lx, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Allocation results of the scene language pass through here: a null result
// ends the program with "out of memory".
template <typename Pointer>
Pointer check_alloc(Pointer p) {
    if (p == nullptr) fatal_error("out of memory");
    return p;
}

// A caller-owned copy of a NUL-terminated text.
std::string dup_string(const char* text);
